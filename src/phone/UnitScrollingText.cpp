/*
 * Draws a line of text that runs across the control, with the costly work kept out of the
 * animation. BuildStrips renders the images whenever text, colours, font, layout or size change; a
 * timer tick then only moves fOffset, and paintEvent lays the ready images over each other. The
 * offset range depends on the strip's width, so the strips must be built before ResetOffset or
 * Tick uses it.
 */
#include "phone/UnitScrollingText.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QTimer>
#include <cmath>
#include <stdexcept>
#include <string>

QColor Fade(const QColor& c1, const QColor& c2, int k, int n)
{
    // With n = 0 every k fails this test, so the division below is not reached.
    if (k < 1 || k > n)
        throw std::out_of_range("ColorIndex can't be less than 1 or greater than " + std::to_string(n));
    if (n == 1)
        return c1;
    auto mix = [k, n](int a, int b) {
        // Works for rising and falling channels alike. From 0 to 3 with n = 15, column 8 gives 7 *
        // 3 / 14 = 1.5, rounded to 2; the double keeps the fraction until then.
        return a + static_cast<int>(std::lround(double(k - 1) * (b - a) / (n - 1)));
    };
    return QColor(mix(c1.red(), c2.red()), mix(c1.green(), c2.green()), mix(c1.blue(), c2.blue()));
}

TALScrollingText::TALScrollingText(QWidget* parent) : QWidget(parent)
{
    fBackgroundColor = palette().color(QPalette::Button);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, palette().color(QPalette::Text));
    setPalette(pal);
    // Qt no longer clears the widget before painting, so paintEvent has to cover its whole area;
    // the work strip has that size.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(50, 18);
    fTimer = new QTimer(this);
    fTimer->setInterval(fSpeed);
    connect(fTimer, &QTimer::timeout, this, &TALScrollingText::Tick);
    fTimer->start();
    // Qt holds back the resize event of a hidden widget until it is shown, so the strips for the
    // size set above are built here.
    BuildStrips();
}

TALScrollingText::~TALScrollingText() = default;

void TALScrollingText::SetText(const QString& text)
{
    if (text == fText)
        return;
    // The offset is left alone: a new text carries on from the current position instead of
    // starting over.
    fText = text;
    BuildStrips();
}

void TALScrollingText::SetSpeed(int ms)
{
    if (ms == fSpeed)
        return;
    fSpeed = ms;
    fTimer->setInterval(ms);
}

void TALScrollingText::SetBackgroundColor(const QColor& colour)
{
    if (colour == fBackgroundColor)
        return;
    fBackgroundColor = colour;
    BuildStrips();
}

void TALScrollingText::SetEdgeFadeWidth(int width)
{
    if (width == fEdgeFadeWidth)
        return;
    fEdgeFadeWidth = width;
    BuildStrips();
}

void TALScrollingText::SetLayout(TTextLayout layout)
{
    if (layout == fLayout)
        return;
    fLayout = layout;
    BuildStrips();
}

void TALScrollingText::SetTextDirection(TTextDirection direction)
{
    if (direction == fTextDirection)
        return;
    fTextDirection = direction;
    BuildStrips();
    ResetOffset();
}

void TALScrollingText::SetVisible(bool value)
{
    // Compares with its own flag, not isVisible(), which is also false while a parent is hidden.
    if (value == fVisible)
        return;
    fVisible = value;
    // Disabling also stops the timer, by way of changeEvent and FollowEnabled.
    setEnabled(value);
    setVisible(value);
}

void TALScrollingText::Loaded()
{
    BuildStrips();
    ResetOffset();
}

void TALScrollingText::ResetOffset()
{
    // With a control 50 wide and a text of 30 the strip is 130. Right to left starts at 0, the
    // text just beyond the right edge at x = 50; left to right starts at 50 - 130 = -80, the text
    // ending at the left edge.
    fOffset = fTextDirection == tdRightToLeft ? 0 : width() - StripWidth();
}

void TALScrollingText::BuildStrips()
{
    // At least one pixel each way, because an image of size zero cannot be painted on.
    const int w = std::max(1, width());
    const int h = std::max(1, height());
    const QFontMetrics fm(font());
    fTextWidth = fText.isEmpty() ? 0 : fm.horizontalAdvance(fText);
    const QColor ink = palette().color(QPalette::WindowText);

    // The background with the text cut out: where the text's pixels are,
    // the strip is clear and the fade strip under it shows.
    fTextStrip = QImage(w + fTextWidth + w, h, QImage::Format_ARGB32_Premultiplied);
    fTextStrip.fill(fBackgroundColor);
    if (!fText.isEmpty()) {
        QPainter p(&fTextStrip);
        p.setFont(font());
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        const int textHeight = fm.height();
        int y = 0;
        if (fLayout == tlCenter)
            y = h / 2 - textHeight / 2;
        else if (fLayout == tlBottom)
            y = h - textHeight;
        // drawText takes the baseline, hence the added ascent. Starting at w leaves one control
        // width of plain background before the text, and the strip's width leaves as much after
        // it.
        p.drawText(w, y + fm.ascent(), fText);
    }

    fFadeStrip = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    fFadeStrip.fill(ink);
    {
        QPainter p(&fFadeStrip);
        for (int i = 0; i < fEdgeFadeWidth; ++i) {
            // Column 0 gets k = 1, the pure background, and the innermost fade column gets the
            // pure ink; the right edge mirrors this. A width of 0 skips the loop, so there is no
            // fade.
            const QColor c = Fade(fBackgroundColor, ink, i + 1, fEdgeFadeWidth);
            p.fillRect(QRect(i, 0, 1, h), c);
            p.fillRect(QRect(w - 1 - i, 0, 1, h), c);
        }
    }
    fWorkStrip = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
    update();
}

void TALScrollingText::Tick()
{
    if (!isEnabled())
        return;
    // For the control of 50 and text of 30 this is -80. At -80 and at 0 alike the control shows
    // only background, so the jump between the two ends cannot be seen.
    const int limit = width() - StripWidth();
    if (fTextDirection == tdRightToLeft) {
        fOffset -= fPixelJump;
        // Tests for reaching or passing the end, since a PixelJump above 1 can step over the exact
        // value.
        if (fOffset <= limit)
            fOffset = 0;
    } else {
        fOffset += fPixelJump;
        if (fOffset >= 0)
            fOffset = limit;
    }
    update();
}

void TALScrollingText::paintEvent(QPaintEvent*)
{
    if (fWorkStrip.size() != fFadeStrip.size())
        fWorkStrip = QImage(fFadeStrip.size(), QImage::Format_ARGB32_Premultiplied);
    {
        QPainter work(&fWorkStrip);
        // Source mode replaces the last frame's pixels outright, so nothing of the earlier text
        // position remains.
        work.setCompositionMode(QPainter::CompositionMode_Source);
        work.drawImage(0, 0, fFadeStrip);
        work.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // For offsets between the limit and 0 the strip covers the full width, so bare ink shows
        // nowhere but through the text.
        work.drawImage(fOffset, 0, fTextStrip);
    }
    QPainter p(this);
    p.drawImage(0, 0, fWorkStrip);
}

void TALScrollingText::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    BuildStrips();
}

void TALScrollingText::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A rebuild reads the ink anew from the palette; the background is a stored colour and changes
    // only through SetBackgroundColor.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        BuildStrips();
    else if (event->type() == QEvent::EnabledChange)
        FollowEnabled();
}

void TALScrollingText::FollowEnabled()
{
    // A disabled ticker stands still: its timer need not wake the program
    // meanwhile. It resumes where it stopped.
    if (isEnabled())
        fTimer->start();
    else
        fTimer->stop();
}

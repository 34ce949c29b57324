/*
 * Draws the skin's button faces, title bars, icons and splash onto pixmaps with QPainter, in the
 * palette's colours. Button pictures come from ImageButtonPicture or ToolbarSlices, and on a light
 * ground both build on PaintFace. The two Apply functions hand them to a control, as a callback
 * that draws a look on request or as finished slices. Toolbar slices and title-bar pieces sit in
 * process-wide caches without a lock, so these calls belong on the GUI thread. The splash is split
 * into a still picture and a moving overlay that must agree on the same coordinates.
 */
#include "ui/SkinPictures.h"

#include <QApplication>
#include <QHash>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <utility>
#include <vector>

#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

namespace skin {

// Starts from the application font, so the family follows it. The size is in pixels, not points,
// so text keeps its proportion to the fixed pixel rectangles whatever the screen's logical DPI.
QFont Font(int pixelSize, bool bold)
{
    QFont f = QApplication::font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

namespace {

QPixmap Transparent(const QSize& size)
{
    // A pixmap with a zero side is null and cannot be painted on, so each side is raised to at
    // least 1: 0 by 20 becomes 1 by 20. The fill is needed because a new pixmap's pixels are
    // undefined.
    QPixmap pm(size.expandedTo(QSize(1, 1)));
    pm.fill(Qt::transparent);
    return pm;
}

// A rounded, gradient-filled face with a light inner top line.
void PaintFace(QPainter& p, const QRectF& outer, int look, qreal radius)
{
    const Face& f = FaceOf(look);
    // The 1-wide pen is centred on the path, so half a pixel of inset puts it squarely on the
    // outermost pixels. Without it the edge would be half cut off and blurred.
    const QRectF r = outer.adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, f.Top);
    g.setColorAt(1, f.Bottom);
    p.setPen(QPen(f.Edge, 1));
    p.setBrush(g);
    p.drawRoundedRect(r, radius, radius);
    // Only the raised looks get the gloss; pressed and disabled faces stay flat. It lies one pixel
    // inside the edge line and stops a radius short of each side, so it does not run into the
    // rounded corners.
    if (look == zwLookNormal || look == zwLookOver) {
        p.setPen(QPen(kFaceGloss, 1));
        p.drawLine(QPointF(r.left() + radius, r.top() + 1), QPointF(r.right() - radius, r.top() + 1));
    }
}

} // namespace

GlyphPainter CloseGlyph()
{
    return [](QPainter& p, const QRectF& r, const QColor& ink) {
        // For a 20 by 20 rectangle s is 7.2 and the stroke about 2 wide. The floor of 1.5 keeps
        // the cross visible on buttons smaller than about 15 pixels.
        const qreal s = qMin(r.width(), r.height()) * 0.36;
        const QPointF c = r.center();
        p.setPen(QPen(ink, qMax<qreal>(1.5, s * 0.28), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c + QPointF(-s / 2, -s / 2), c + QPointF(s / 2, s / 2));
        p.drawLine(c + QPointF(-s / 2, s / 2), c + QPointF(s / 2, -s / 2));
    };
}

GlyphPainter MinimizeGlyph()
{
    return [](QPainter& p, const QRectF& r, const QColor& ink) {
        const qreal s = qMin(r.width(), r.height()) * 0.4;
        // The bar sits below the middle: in a 20 by 20 rectangle s is 8, so it is 8 long and 2.8
        // under the centre.
        const QPointF c = r.center() + QPointF(0, s * 0.35);
        p.setPen(QPen(ink, qMax<qreal>(1.5, s * 0.25), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c + QPointF(-s / 2, 0), c + QPointF(s / 2, 0));
    };
}

GlyphPainter TextGlyph(const QString& text)
{
    // The text is captured by value, because the painter function is called after the caller's
    // string may be gone.
    return [text](QPainter& p, const QRectF& r, const QColor& ink) {
        QFont f = p.font();
        f.setBold(true);
        // The product is cut to a whole number and held at 8 or more: a height of 40 gives 18, a
        // height of 16 gives 7 and so 8.
        f.setPixelSize(qMax(8, int(r.height() * 0.45)));
        p.setFont(f);
        p.setPen(ink);
        p.drawText(r, Qt::AlignCenter, text);
    };
}

QPixmap ImageButtonPicture(const QSize& size, int look, const GlyphPainter& glyph, Ground ground)
{
    QPixmap pm = Transparent(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Measured from the pixmap, not from the size argument, since Transparent may have enlarged
    // it.
    const QRectF r(QPointF(0, 0), QSizeF(pm.size()));
    // A quarter of the shorter side caps the radius, so a small button keeps straight edges: with
    // a shorter side of 12 the radius is at most 3.
    const qreal radius = qMin<qreal>(kFaceRadius, qMin(r.width(), r.height()) / 4);
    QColor ink;
    // On a title bar the normal and disabled looks get no background at all, so the bar shows
    // through around the glyph; hover and press only lay a veil over it.
    if (ground == Ground::TitleBar) {
        if (look == zwLookOver || look == zwLookPress) {
            p.setPen(Qt::NoPen);
            p.setBrush(look == zwLookOver ? kTitleVeilOver : kTitleVeilPress);
            p.drawRoundedRect(r, radius, radius);
        }
        ink = look == zwLookDisable ? kTitleInkDisabled : kInkOnDark;
    } else {
        PaintFace(p, r, look, radius);
        ink = look == zwLookDisable ? kInkDisabled : (look == zwLookPress ? kAccentDark : kInk);
    }
    // Calling an empty std::function throws, so a button without a glyph simply keeps its bare
    // background.
    if (glyph)
        glyph(p, r, ink);
    return pm;
}

void ApplyImageButtonSkin(TzwImageBtn* button, const GlyphPainter& glyph, Ground ground)
{
    // At the size it has now, drawn when first shown.
    const QSize size = button->size();
    // The callback holds its own copies of size, glyph and ground, so the caller's glyph may go
    // away. It does not follow a later resize; the skin must be applied again for the new size.
    button->SetPictureSource(
        [size, glyph, ground](int look) { return ImageButtonPicture(size, look, glyph, ground); });
}

namespace {
Slices DrawToolbarSlices(int look, int height)
{
    // One whole face, cut into the corners and a middle column that the
    // button stretches; so the slices always join without a seam.
    const int whole = 40;
    QPixmap full = Transparent(QSize(whole, qMax(4, height)));
    {
        // The inner block ends the painter, so the drawing is finished before the face is cut up
        // below.
        QPainter p(&full);
        p.setRenderHint(QPainter::Antialiasing);
        PaintFace(p, QRectF(0, 0, whole, full.height()), look, 3.5);
    }
    Slices s;
    // The face is 40 wide and its curves end at x 4 and x 36. Left takes columns 0 to 3, Right
    // takes 35 to 39 and so holds its whole curve, and Middle takes 12 to 27, where all columns
    // are alike and can be stretched.
    s.Left = full.copy(0, 0, 4, full.height());
    s.Middle = full.copy(12, 0, 16, full.height());
    s.Right = full.copy(whole - 5, 0, 5, full.height());
    return s;
}
} // namespace

Slices ToolbarSlices(int look, int height)
{
    // Every captioned button of a height shares its slices: many windows
    // made at start have rows of them. The palette never changes at run
    // time, so a cached picture never goes stale. GUI thread only; kept to
    // the end of the process (no picture may outlive the application object
    // in a static's destructor).
    static auto* cache = new QHash<qint64, Slices>;
    // The look fills the upper 32 bits and the height the lower: look 2 at height 22 gives 2 *
    // 2^32 + 22. The cast to unsigned keeps a negative height from spreading its sign bits over
    // the look.
    const qint64 key = (qint64(look) << 32) | quint32(height);
    const auto hit = cache->constFind(key);
    if (hit != cache->constEnd())
        return *hit;
    // Returned by value, so a caller's slices stay valid when the hash grows; the pixmaps share
    // their data, which makes the copy cheap.
    return (*cache)[key] = DrawToolbarSlices(look, height);
}

// The button's image height must be set before this call, because the slices are cut for it. After
// a change of height the skin has to be applied again.
void ApplyToolbarButtonSkin(TzwToolbarBtn* button)
{
    // Relies on the four look values being consecutive, from disabled to pressed.
    for (int look = zwLookDisable; look <= zwLookPress; ++look) {
        const Slices s = ToolbarSlices(look, button->ImageHeight());
        button->SetPicture(look, 0, s.Left);
        button->SetPicture(look, 1, s.Middle);
        button->SetPicture(look, 2, s.Right);
    }
    QLabel* caption = button->CaptionChild;
    button->SetCaptionFont(Font(kCaptionPixelSize, true));
    QPalette pal = caption->palette();
    // The groups are set one by one because the disabled caption has its own ink; setColor without
    // a group would give all three the same.
    pal.setColor(QPalette::Active, QPalette::WindowText, kInk);
    pal.setColor(QPalette::Inactive, QPalette::WindowText, kInk);
    pal.setColor(QPalette::Disabled, QPalette::WindowText, kInkDisabled);
    caption->setPalette(pal);
}

QPixmap MessageIcon(int icon, int size)
{
    QPixmap pm = Transparent(QSize(size, size));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // A value other than 1 or 2 falls through to the information icon, here and in the drawing
    // below.
    const IconColours& c = icon == 2 ? kIconWarning : icon == 1 ? kIconQuestion : kIconInformation;
    QLinearGradient g(0, 0, 0, s);
    g.setColorAt(0, c.Top);
    g.setColorAt(1, c.Bottom);
    if (icon == 2) {
        // Warning: an amber triangle with a dark mark.
        QPainterPath tri;
        tri.moveTo(s / 2, s * 0.06);
        tri.lineTo(s * 0.96, s * 0.90);
        tri.lineTo(s * 0.04, s * 0.90);
        tri.closeSubpath();
        p.setPen(QPen(c.Edge, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(g);
        p.drawPath(tri);
        p.setPen(QPen(c.Mark, s * 0.1, Qt::SolidLine, Qt::RoundCap));
        // The stroke and its dot must not touch: at size 32 the bar with its round cap ends near y
        // 21.4 and the dot begins at 22.4.
        p.drawLine(QPointF(s / 2, s * 0.36), QPointF(s / 2, s * 0.62));
        p.setPen(Qt::NoPen);
        p.setBrush(c.Mark);
        p.drawEllipse(QPointF(s / 2, s * 0.76), s * 0.06, s * 0.06);
        return pm;
    }
    // Information and question: a filled disc with a white mark.
    p.setPen(QPen(c.Edge, 1));
    p.setBrush(g);
    p.drawEllipse(QRectF(1, 1, s - 2, s - 2));
    if (icon == 1) {
        QPainterPath q;
        const QRectF arc(s * 0.35, s * 0.22, s * 0.30, s * 0.28);
        // Angles run counter-clockwise from three o'clock, so a sweep of -250 from 160 goes
        // clockwise over the top and ends at -90, the bottom of the ellipse. That point is at half
        // the width and half the height, so the line after it drops straight down as the stem.
        // Without arcMoveTo the path would begin with a line from the origin.
        q.arcMoveTo(arc, 160);
        q.arcTo(arc, 160, -250);
        q.lineTo(s / 2, s * 0.60);
        p.setPen(QPen(c.Mark, s * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The disc's gradient brush is still set, and drawPath would fill the open hook with it.
        p.setBrush(Qt::NoBrush);
        p.drawPath(q);
        p.setPen(Qt::NoPen);
        p.setBrush(c.Mark);
        p.drawEllipse(QPointF(s / 2, s * 0.76), s * 0.06, s * 0.06);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(c.Mark);
        p.drawEllipse(QPointF(s / 2, s * 0.28), s * 0.065, s * 0.065);
        p.setPen(QPen(c.Mark, s * 0.12, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s / 2, s * 0.45), QPointF(s / 2, s * 0.74));
    }
    return pm;
}

QPixmap AppIcon(int size)
{
    QPixmap pm = Transparent(QSize(size, size));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kAppIconDisc);
    p.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
    QPainterPath handset;
    // The curve is laid out on a 16-unit grid and scaled: at size 32 s is 2, so it starts at (9,
    // 7) with a pen 5.2 wide.
    const double s = size / 16.0;
    handset.moveTo(4.5 * s, 3.5 * s);
    handset.cubicTo(2.5 * s, 8 * s, 7 * s, 13 * s, 12 * s, 11.5 * s);
    p.setPen(QPen(kAppIconHandset, 2.6 * s, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(handset);
    return pm;
}

namespace {
QPixmap DrawTitleBar(const QSize& size, TitlePart part)
{
    QPixmap pm = Transparent(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient spans the full height with the same stops for each part, so pieces of equal
    // height meet without a step in colour.
    QLinearGradient g(0, 0, 0, pm.height());
    g.setColorAt(0, kTitleTop);
    g.setColorAt(1, kTitleBottom);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    const qreal w = pm.width();
    const qreal h = pm.height();
    const qreal rad = kTitleCornerRadius;
    QPainterPath path;
    if (part == TitlePart::Center) {
        path.addRect(0, 0, w, h);
    } else {
        // Round only the outer top corner: draw a wider rounded rect and
        // clip it to the piece.
        const QRectF wide = part == TitlePart::Left ? QRectF(0, 0, w + rad * 2, h + rad * 2)
                                                    : QRectF(-rad * 2, 0, w + rad * 2, h + rad * 2);
        // The extra two radii push the unwanted corners outside the clip. With a radius of 6, a
        // left piece of 10 by 26 uses a rectangle of 22 by 38, so only its top-left curve lies
        // inside the piece.
        path.addRoundedRect(wide, rad, rad);
        p.setClipRect(QRectF(0, 0, w, h));
    }
    p.drawPath(path);
    p.setClipping(false);
    // A thin dark line under the bar sets it off from the client area; it
    // is drawn without smoothing so that it is exactly the palette's line.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRect(0, pm.height() - 1, pm.width(), 1), kTitleLine);
    return pm;
}
} // namespace

QPixmap TitleBar(const QSize& size, TitlePart part)
{
    // Every window's corners are the same pictures; kept like the slices.
    struct Key {
        QSize size;
        TitlePart part;
        bool operator==(const Key& o) const { return size == o.size && part == o.part; }
    };
    static auto* cache = new std::vector<std::pair<Key, QPixmap>>;
    const Key key{size, part};
    for (const auto& [k, pm] : *cache)
        if (k == key)
            return pm;
    QPixmap pm = DrawTitleBar(size, part);
    // The limit keeps a run of differing sizes from growing the cache without end. Entries are not
    // evicted; once 64 are held, a new size is drawn on each call.
    if (cache->size() < 64)
        cache->emplace_back(key, pm);
    return pm;
}

QPixmap Line(const QSize& size, const QColor& colour)
{
    QPixmap pm(size.expandedTo(QSize(1, 1)));
    pm.fill(colour);
    return pm;
}

void StyleTitleLabel(QLabel* label)
{
    label->setFont(Font(kCaptionPixelSize, true));
    StyleLabel(label, kInkOnDark);
    // The label must not paint its own background, or it would cover the title-bar picture beneath
    // it.
    label->setAutoFillBackground(false);
}

void StyleLabel(QLabel* label, const QColor& ink)
{
    QPalette pal = label->palette();
    // Without a colour group the ink applies to all of them, so a disabled label keeps this colour
    // too.
    pal.setColor(QPalette::WindowText, ink);
    label->setPalette(pal);
}

void StyleBand(QLabel* label)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, kInkOnDark);
    pal.setColor(QPalette::Window, kBandBack);
    label->setPalette(pal);
    // The Window colour is painted only when the label fills its background, so the palette change
    // alone would not show a band.
    label->setAutoFillBackground(true);
    label->setContentsMargins(4, 0, 4, 0);
}

namespace {
// Shared by the still disc and the moving rings, in logical pixels from the splash's top-left
// corner.
const QPointF kWaveCentre(96, 104);
} // namespace

QPixmap SplashBackground(const QSize& size, qreal dpr)
{
    QPixmap pm(size * dpr);
    // Set before the painter opens, so the drawing below works in logical pixels: 400 by 240 at a
    // ratio of 1.5 gives a pixmap of 600 by 360, while r stays 400 by 240.
    pm.setDevicePixelRatio(dpr);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(QPointF(0, 0), QSizeF(size));

    QLinearGradient bg(r.topLeft(), r.bottomRight());
    bg.setColorAt(0, kSplashMid);
    bg.setColorAt(1, kSplashDeep);
    p.fillRect(r, bg);

    const QPointF centre = kWaveCentre;
    QRadialGradient disc(centre, 36);
    disc.setColorAt(0, kSplashDiscLight);
    disc.setColorAt(1, kSplashAccent.darker(130));
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(centre, 34, 34);

    // A handset drawn as one stroked curve.
    QPainterPath handset;
    handset.moveTo(centre + QPointF(-15, -16));
    handset.cubicTo(centre + QPointF(-26, 2), centre + QPointF(-6, 22), centre + QPointF(14, 16));
    p.setPen(QPen(kSplashTitle, 9, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(handset);

    QFont title = Font(34, true);
    p.setFont(title);
    p.setPen(kSplashTitle);
    // The texts have fixed places that reach to x 400, and the track ends at y 216, so a smaller
    // splash would cut them off; only the background, the track's length and the border follow the
    // size.
    p.drawText(QRectF(178, 70, 220, 44), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Vocantra"));
    p.setFont(Font(13));
    p.setPen(kSplashSubtitle);
    p.drawText(QRectF(180, 112, 220, 20), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("IP softphone"));

    // PaintSplashMotion repeats this rectangle for its running light; change both together.
    const QRectF track(13, 212, r.width() - 26, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(kSplashTrack);
    p.drawRoundedRect(track, 2, 2);

    p.setPen(QPen(kSplashBorder, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
    return pm;
}

// Nothing is erased here, so the background has to be repainted before each frame. Only the width
// of r is used: the painter's origin must be the splash's top-left corner. The phase must not be
// negative, since fmod would then give a negative t. The painter's pen, brush and render hint are
// left changed.
void PaintSplashMotion(QPainter& p, const QRect& r, double phase)
{
    p.setRenderHint(QPainter::Antialiasing);
    // Sound waves leaving the handset, one ring moving outwards per cycle.
    const QPointF centre = kWaveCentre;
    for (int i = 0; i < 3; ++i) {
        // The rings are a third of a cycle apart: phase 0.5 gives t of 0.5, 0.83 and 0.17, so
        // radii of 55, 65 and 45 with opacities of 0.3, 0.1 and 0.5. Each has faded out by the
        // time it reaches radius 70 and starts again at 40, just clear of the disc.
        const double t = std::fmod(phase + i / 3.0, 1.0);
        const double radius = 40 + t * 30;
        QColor c = kSplashAccent;
        c.setAlphaF(0.6 * (1.0 - t));
        p.setPen(QPen(c, 3, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree; this is the quarter circle facing right,
        // towards the title. The widest ring ends near x 168, short of the text at 178.
        p.drawArc(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), -45 * 16,
                  90 * 16);
    }
    // A light running along the progress track.
    const QRectF track(13, 212, r.width() - 26, 4);
    const double w = track.width() * 0.25;
    // The sine swings the light both ways and ends where it began, so the cycle repeats without a
    // jump. At width 400 the track is 374 long and the light 93.5: x is 153.25 at phase 0, 293.5
    // at 0.25 and 13 at 0.75.
    const double x = track.left() + (track.width() - w) * (0.5 + 0.5 * std::sin(phase * 2 * M_PI));
    QColor clear = kSplashAccent;
    clear.setAlpha(0);
    // The gradient is laid over the light's own span, so its bright middle travels with it and
    // both ends melt into the track.
    QLinearGradient glow(x, 0, x + w, 0);
    glow.setColorAt(0, clear);
    glow.setColorAt(0.5, kSplashAccent);
    glow.setColorAt(1, clear);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawRoundedRect(QRectF(x, track.top(), w, track.height()), 2, 2);
}

} // namespace skin

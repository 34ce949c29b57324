/*
 * Paints the pictures of the buttons, message icons and title bars into fresh pixmaps and hands
 * them to the widgets. Both kinds of button face come from PaintFace, which takes its colours from
 * FaceOf, so a change there reaches picture buttons and captioned buttons alike. The two Apply
 * functions draw for the button's size or image height at the time of the call and keep no link to
 * it, so they must run again when that changes. Nothing is cached between calls.
 */
#include "phone/zwSkin.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "phone/zwImageBtn.h"
#include "phone/zwToolbarBtn.h"

namespace skin {

QColor Accent()
{
    return QColor(0x3b, 0x78, 0xc9);
}
// Serves as the pressed edge, the pressed glyph ink, the line under the title bar and the lower
// colour of the information icon, so changing it moves all of them.
QColor AccentDark()
{
    return QColor(0x2a, 0x5b, 0x9c);
}
QColor Ink()
{
    return QColor(0x1f, 0x2a, 0x37);
}
QColor InkDisabled()
{
    return QColor(0x9c, 0xa5, 0xb0);
}
QColor WindowBack()
{
    return QColor(0xff, 0xff, 0xff);
}
QColor FrameLine()
{
    return QColor(0xb4, 0xc0, 0xd0);
}

namespace {

// Face colours of a button look: top and bottom of the gradient, edge.
struct Face {
    QColor Top;
    QColor Bottom;
    QColor Edge;
};

Face FaceOf(int look)
{
    switch (look) {
    case zwLookOver:
        return {QColor(0xff, 0xff, 0xff), QColor(0xd6, 0xe6, 0xf9), Accent()};
    case zwLookPress:
        // The gradient runs from darker to lighter here, the reverse of the other looks, which
        // makes the face seem pushed in.
        return {QColor(0xc3, 0xd7, 0xf1), QColor(0xdc, 0xe8, 0xf8), AccentDark()};
    case zwLookDisable:
        return {QColor(0xf4, 0xf5, 0xf7), QColor(0xec, 0xee, 0xf1), QColor(0xcf, 0xd4, 0xdb)};
    default:
        // Normal, and also any value that is not a look.
        return {QColor(0xfd, 0xfd, 0xfe), QColor(0xe3, 0xe8, 0xef), QColor(0xa6, 0xb2, 0xc3)};
    }
}

QPixmap Transparent(const QSize& size)
{
    // At least one pixel each way, since a painter cannot start on a null pixmap: 0 x 20 becomes 1
    // x 20. A new pixmap's content is undefined until it is filled.
    QPixmap pm(size.expandedTo(QSize(1, 1)));
    pm.fill(Qt::transparent);
    return pm;
}

// A rounded, gradient-filled face with a light inner top line.
void PaintFace(QPainter& p, const QRectF& outer, int look, qreal radius)
{
    const Face f = FaceOf(look);
    // A one pixel pen is centred on its path, so the half pixel inset puts the straight edges
    // exactly on a pixel row or column. A width of 40 gives a path from 0.5 to 39.5.
    const QRectF r = outer.adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, f.Top);
    g.setColorAt(1, f.Bottom);
    p.setPen(QPen(f.Edge, 1));
    p.setBrush(g);
    p.drawRoundedRect(r, radius, radius);
    // The line starts and ends one radius in, so it stays clear of the rounded corners. The
    // pressed and disabled looks go without it and seem flatter.
    if (look == zwLookNormal || look == zwLookOver) {
        p.setPen(QPen(QColor(255, 255, 255, 200), 1));
        p.drawLine(QPointF(r.left() + radius, r.top() + 1), QPointF(r.right() - radius, r.top() + 1));
    }
}

} // namespace

GlyphPainter CloseGlyph()
{
    return [](QPainter& p, const QRectF& r, const QColor& ink) {
        // For a 20 x 20 button s is 7.2, so the cross runs from 6.4 to 13.6 on both axes with a
        // pen about 2 wide. The floor of 1.5 keeps the strokes visible on small buttons.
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
        // The bar sits below the middle: at 20 x 20 s is 8 and the centre moves down 2.8, to y
        // 12.8.
        const QPointF c = r.center() + QPointF(0, s * 0.35);
        p.setPen(QPen(ink, qMax<qreal>(1.5, s * 0.25), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c + QPointF(-s / 2, 0), c + QPointF(s / 2, 0));
    };
}

GlyphPainter TextGlyph(const QString& text)
{
    // The text is captured by value because the painter is called after this function has
    // returned.
    return [text](QPainter& p, const QRectF& r, const QColor& ink) {
        QFont f = p.font();
        f.setBold(true);
        // Height 20 gives 9 pixels; height 16 would give 7 and is raised to 8.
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
    // Taken from the pixmap, not from the size argument, which may have been raised to one pixel.
    const QRectF r(QPointF(0, 0), QSizeF(pm.size()));
    // A quarter of the shorter side, at most 4: a 12 pixel button gets 3, a 20 pixel one gets 4.
    const qreal radius = qMin<qreal>(4, qMin(r.width(), r.height()) / 4);
    QColor ink;
    if (ground == Ground::TitleBar) {
        // Hover lays a translucent white over the bar and pressed a translucent black, so the
        // bar's own gradient shows through. The normal and disabled looks get the glyph alone.
        if (look == zwLookOver || look == zwLookPress) {
            p.setPen(Qt::NoPen);
            p.setBrush(look == zwLookOver ? QColor(255, 255, 255, 70) : QColor(0, 0, 0, 60));
            p.drawRoundedRect(r, radius, radius);
        }
        ink = look == zwLookDisable ? QColor(255, 255, 255, 110) : QColor(255, 255, 255);
    } else {
        PaintFace(p, r, look, radius);
        ink = look == zwLookDisable ? InkDisabled() : (look == zwLookPress ? AccentDark() : Ink());
    }
    // An empty glyph is allowed and leaves just the ground; calling an empty std::function would
    // throw.
    if (glyph)
        glyph(p, r, ink);
    return pm;
}

void ApplyImageButtonSkin(TzwImageBtn* button, const GlyphPainter& glyph, Ground ground)
{
    const QSize size = button->size();
    button->SetPictureOver(ImageButtonPicture(size, zwLookOver, glyph, ground));
    button->SetPicturePress(ImageButtonPicture(size, zwLookPress, glyph, ground));
    button->SetPictureDisable(ImageButtonPicture(size, zwLookDisable, glyph, ground));
    // Set last because SetPictureNormal shows its picture at once, replacing one that
    // SetPictureDisable may have put up.
    button->SetPictureNormal(ImageButtonPicture(size, zwLookNormal, glyph, ground));
}

Slices ToolbarSlices(int look, int height)
{
    // One whole face, cut into the corners and a middle column that the
    // button stretches; so the slices always join without a seam.
    const int whole = 40;
    QPixmap full = Transparent(QSize(whole, qMax(4, height)));
    {
        // The inner scope ends the painter before the slices are copied out of the pixmap.
        QPainter p(&full);
        p.setRenderHint(QPainter::Antialiasing);
        PaintFace(p, QRectF(0, 0, whole, full.height()), look, 3.5);
    }
    Slices s;
    s.Left = full.copy(0, 0, 4, full.height());
    // The left corner's curve ends at x 4 (0.5 inset plus 3.5 radius), just where the left slice
    // stops. Columns 12 to 27 lie on the straight part and are all alike, so stretching them shows
    // no distortion. The right slice takes columns 35 to 39.
    s.Middle = full.copy(12, 0, 16, full.height());
    s.Right = full.copy(whole - 5, 0, 5, full.height());
    return s;
}

void ApplyToolbarButtonSkin(TzwToolbarBtn* button)
{
    for (int look = zwLookDisable; look <= zwLookPress; ++look) {
        const Slices s = ToolbarSlices(look, button->ImageHeight());
        button->SetPicture(look, 0, s.Left);
        button->SetPicture(look, 1, s.Middle);
        button->SetPicture(look, 2, s.Right);
    }
    QLabel* caption = button->CaptionChild;
    QFont f = caption->font();
    f.setPixelSize(12);
    f.setBold(true);
    caption->setFont(f);
    QPalette pal = caption->palette();
    // Set for each group, so the caption keeps its ink when the window loses focus and turns grey
    // when the button is disabled. A setColor without a group would overwrite all three.
    pal.setColor(QPalette::Active, QPalette::WindowText, Ink());
    pal.setColor(QPalette::Inactive, QPalette::WindowText, Ink());
    pal.setColor(QPalette::Disabled, QPalette::WindowText, InkDisabled());
    caption->setPalette(pal);
}

QPixmap MessageIcon(int icon, int size)
{
    QPixmap pm = Transparent(QSize(size, size));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // The one pixel margin leaves room for the outer half of the pen.
    const QRectF r(1, 1, s - 2, s - 2);
    if (icon == 2) {
        // Warning: an amber triangle with a dark mark.
        QPainterPath tri;
        // Points are fractions of the size, so the icon scales: at 32 the tip is at y 1.92 and the
        // base at y 28.8.
        tri.moveTo(s / 2, s * 0.06);
        tri.lineTo(s * 0.96, s * 0.90);
        tri.lineTo(s * 0.04, s * 0.90);
        tri.closeSubpath();
        QLinearGradient g(0, 0, 0, s);
        g.setColorAt(0, QColor(0xf8, 0xc4, 0x4f));
        g.setColorAt(1, QColor(0xe3, 0x95, 0x25));
        p.setPen(QPen(QColor(0xc0, 0x7a, 0x14), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(g);
        p.drawPath(tri);
        const QColor mark(0x3a, 0x2a, 0x10);
        p.setPen(QPen(mark, s * 0.1, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s / 2, s * 0.36), QPointF(s / 2, s * 0.62));
        p.setPen(Qt::NoPen);
        p.setBrush(mark);
        p.drawEllipse(QPointF(s / 2, s * 0.76), s * 0.06, s * 0.06);
        return pm;
    }
    // Information and question: a filled disc with a white mark.
    QLinearGradient g(0, 0, 0, s);
    // Any value other than 1 or 2 is drawn as information.
    if (icon == 1) {
        g.setColorAt(0, QColor(0x4c, 0xb8, 0x92));
        g.setColorAt(1, QColor(0x2b, 0x85, 0x66));
        p.setPen(QPen(QColor(0x23, 0x6e, 0x54), 1));
    } else {
        g.setColorAt(0, QColor(0x5a, 0x9b, 0xe6));
        g.setColorAt(1, AccentDark());
        p.setPen(QPen(QColor(0x24, 0x50, 0x8a), 1));
    }
    p.setBrush(g);
    p.drawEllipse(r);
    const QColor mark(Qt::white);
    if (icon == 1) {
        QPainterPath q;
        const QRectF arc(s * 0.35, s * 0.22, s * 0.30, s * 0.28);
        // Without this move the arc would be joined by a line from the path's origin. Angles grow
        // counterclockwise, so the sweep of -250 from 160 goes clockwise over the top and ends at
        // -90, the bottom of the ellipse at (s / 2, s * 0.50). The stem then drops straight down
        // from there.
        q.arcMoveTo(arc, 160);
        q.arcTo(arc, 160, -250);
        q.lineTo(s / 2, s * 0.60);
        p.setPen(QPen(mark, s * 0.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(q);
        p.setPen(Qt::NoPen);
        p.setBrush(mark);
        p.drawEllipse(QPointF(s / 2, s * 0.76), s * 0.06, s * 0.06);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(mark);
        p.drawEllipse(QPointF(s / 2, s * 0.28), s * 0.065, s * 0.065);
        p.setPen(QPen(mark, s * 0.12, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s / 2, s * 0.45), QPointF(s / 2, s * 0.74));
    }
    return pm;
}

QPixmap TitleBar(const QSize& size, TitlePart part)
{
    QPixmap pm = Transparent(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, pm.height());
    g.setColorAt(0, QColor(0x4d, 0x8b, 0xda));
    g.setColorAt(1, Accent());
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    const qreal w = pm.width();
    const qreal h = pm.height();
    const qreal rad = 5;
    QPainterPath path;
    if (part == TitlePart::Center) {
        path.addRect(0, 0, w, h);
    } else {
        // Round only the outer top corner: draw a wider rounded rect and
        // clip it to the piece.
        const QRectF wide = part == TitlePart::Left ? QRectF(0, 0, w + rad * 2, h + rad * 2)
                                                    : QRectF(-rad * 2, 0, w + rad * 2, h + rad * 2);
        // With a piece 8 wide, Left spans 0 to 18 and Right spans -10 to 8. The extra 10 pushes
        // the inner and lower corners beyond the clip, so one rounded corner remains.
        path.addRoundedRect(wide, rad, rad);
        p.setClipRect(QRectF(0, 0, w, h));
    }
    p.drawPath(path);
    p.setClipping(false);
    // A thin dark line under the bar sets it off from the client area.
    p.setPen(QPen(AccentDark(), 1));
    // Half a pixel up from the bottom edge, so the line fills exactly the last row.
    p.drawLine(QPointF(0, h - 0.5), QPointF(w, h - 0.5));
    return pm;
}

QPixmap Line(const QSize& size, const QColor& colour)
{
    // A line of zero thickness still gets one pixel.
    QPixmap pm(size.expandedTo(QSize(1, 1)));
    pm.fill(colour);
    return pm;
}

void StyleTitleLabel(QLabel* label)
{
    QFont f = label->font();
    f.setBold(true);
    f.setPixelSize(12);
    label->setFont(f);
    QPalette pal = label->palette();
    // No group is given, so the text stays white in inactive and disabled windows too.
    pal.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(pal);
    label->setAutoFillBackground(false);
}

} // namespace skin

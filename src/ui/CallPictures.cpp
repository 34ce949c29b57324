/*
 * Paints call pictures as vector shapes whose measures are mostly shares of the requested size, so
 * the same code serves small and large pictures. Most picture functions go through Drawn, which
 * supplies a transparent pixmap and a smoothing painter and hands the whole rectangle to a lambda;
 * there Square picks the drawing area, and the disc, arrow, person and handset painters fill it.
 * The glyph functions paint nothing themselves: they return a painter that runs later with its
 * caller's rectangle and ink. No state is kept between calls.
 */
#include "ui/CallPictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <functional>

namespace skin {

namespace {

QRectF Square(const QRectF& r, qreal share)
{
    return CentredSquare(r, share);
}

QPen Stroke(const QColor& ink, qreal width)
{
    return RoundStroke(ink, width);
}

// A picture of size on a transparent ground, painted by paint over its
// whole rectangle with smoothed edges.
QPixmap Drawn(const QSize& size, const std::function<void(QPainter& p, const QRectF& r)>& paint)
{
    QPixmap pm = TransparentPicture(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p, QRectF(QPointF(0, 0), QSizeF(size)));
    return pm;
}

// An arrow along the diagonal of q: into the lower left corner (inbound)
// or out of it to the upper right.
void DrawDiagonalArrow(QPainter& p, const QRectF& q, const QColor& ink, bool inbound)
{
    // In a box 100 wide at the origin, low is (12, 88) and high is (88, 12); the 0.12 margin keeps
    // the round line ends inside the box.
    const qreal s = q.width();
    const QPointF low(q.left() + 0.12 * s, q.bottom() - 0.12 * s);
    const QPointF high(q.right() - 0.12 * s, q.top() + 0.12 * s);
    const QPointF tip = inbound ? low : high;
    const QPointF tail = inbound ? high : low;
    // The width floor keeps the arrow visible in tiny pictures: it applies when the box is
    // narrower than about 10.7.
    p.setPen(Stroke(ink, std::max<qreal>(1.5, s * 0.14)));
    p.setBrush(Qt::NoBrush);
    p.drawLine(tail, tip);
    // The sign of d turns the head's two strokes back towards the tail. In the 100 wide box an
    // inbound tip at (12, 88) gets strokes to (50, 88) and (12, 50).
    const qreal d = s * 0.38 * (inbound ? -1 : 1);
    p.drawLine(tip, QPointF(tip.x() - d, tip.y()));
    p.drawLine(tip, QPointF(tip.x(), tip.y() + d));
}

// A disc of colour c filling r, lighter at the top, with a thin darker edge.
void DrawDisc(QPainter& p, const QRectF& r, const QColor& c)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, c.lighter(125));
    g.setColorAt(1, c);
    p.setPen(QPen(c.darker(125), 1));
    p.setBrush(g);
    // Half a pixel comes off each side because the edge pen is centred on the outline; without it
    // half of the edge would fall outside r.
    p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
}

void DrawPerson(QPainter& p, const QRectF& q, const QColor& ink)
{
    const qreal s = q.width();
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    // The head spans 0.05 to 0.49 of the height and the shoulders start at 0.56, which leaves a
    // gap between the two filled shapes.
    p.drawEllipse(QPointF(q.center().x(), q.top() + 0.27 * s), 0.22 * s, 0.22 * s);
    QPainterPath body;
    body.moveTo(q.left() + 0.08 * s, q.bottom());
    body.quadTo(q.left() + 0.08 * s, q.top() + 0.56 * s, q.center().x(), q.top() + 0.56 * s);
    body.quadTo(q.right() - 0.08 * s, q.top() + 0.56 * s, q.right() - 0.08 * s, q.bottom());
    body.closeSubpath();
    p.drawPath(body);
}

// A person at the left of r with a plus or a minus beside it.
GlyphPainter PersonWithSign(bool plus)
{
    return [plus](QPainter& p, const QRectF& r, const QColor& ink) {
        const QRectF q = Square(r, 0.66);
        const qreal s = q.width();
        // The person reaches from 0.15 s left of q to 0.65 s inside it, and the sign's right arm
        // ends 0.12 s beyond the right edge. Both overhang q, so its share of r must stay well
        // below 1.
        DrawPerson(p, QRectF(q.left() - 0.15 * s, q.top(), 0.8 * s, 0.8 * s).translated(0, 0.2 * s), ink);
        p.setPen(Stroke(ink, std::max<qreal>(1.6, s * 0.14)));
        const QPointF c(q.right() - 0.08 * s, q.top() + 0.3 * s);
        p.drawLine(QPointF(c.x() - 0.2 * s, c.y()), QPointF(c.x() + 0.2 * s, c.y()));
        if (plus)
            p.drawLine(QPointF(c.x(), c.y() - 0.2 * s), QPointF(c.x(), c.y() + 0.2 * s));
    };
}

} // namespace

QPixmap GlyphPicture(const QSize& size, const GlyphPainter& glyph, const QColor& ink)
{
    return Drawn(size, [&](QPainter& p, const QRectF& r) {
        // An empty glyph leaves the picture fully transparent instead of calling an empty
        // function.
        if (glyph)
            glyph(p, r, ink);
    });
}

GlyphPainter PersonGlyph()
{
    return [](QPainter& p, const QRectF& r, const QColor& ink) { DrawPerson(p, Square(r, 0.9), ink); };
}

GlyphPainter PhoneGlyph()
{
    // The call keys' handset in the ink it is given, filling the square.
    return [](QPainter& p, const QRectF& r, const QColor& ink) {
        // Widening r by a fifth on each side makes the handset's rectangle 1.4 times as large, for
        // example 28 wide for a 20 wide r, to make up for the margin the glyph leaves.
        HandsetGlyph(ink, false)(
            p, r.adjusted(-r.width() * 0.2, -r.height() * 0.2, r.width() * 0.2, r.height() * 0.2), ink);
    };
}

GlyphPainter PersonAddGlyph()
{
    return PersonWithSign(true);
}

GlyphPainter PersonRemoveGlyph()
{
    return PersonWithSign(false);
}

QPixmap CallDirectionPicture(const QSize& size, bool inbound)
{
    return Drawn(size, [inbound](QPainter& p, const QRectF& whole) {
        const QRectF r = Square(whole, 1.0);
        DrawDisc(p, r, inbound ? kKeyAnswer : kAccent);
        const QRectF q = Square(r, 0.62);
        // The handset moves left and down to free the upper right for the arrow: with q 62 wide,
        // by about 7 and 6.
        HandsetGlyph(kInkOnDark, false)(p, q.translated(-q.width() * 0.12, q.width() * 0.1), kInkOnDark);
        const qreal a = q.width() * 0.5;
        // The arrow's box is half as wide as q, sits at its right edge and rises a tenth of its
        // own size above the top.
        DrawDiagonalArrow(p, QRectF(q.right() - a, q.top() - a * 0.1, a, a), kInkOnDark, inbound);
    });
}

QPixmap CallListPicture(int index, const QSize& size)
{
    return Drawn(size, [index](QPainter& p, const QRectF& r) {
        const QRectF q = Square(r, 0.86);
        const qreal s = q.width();
        switch (index) {
        case 0:
            // The handset takes the whole picture plus 2 pixels on each side, not the reduced
            // square q the other marks use.
            HandsetGlyph(kInk, false)(p, r.adjusted(-2, -2, 2, 2), kInk);
            break;
        case 1:
            // An outside line: a globe.
            p.setPen(Stroke(kAccent, std::max<qreal>(1.1, s * 0.09)));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(q.adjusted(0.5, 0.5, -0.5, -0.5));
            // The narrow ellipse is the globe's meridian and the line after it the equator. Its
            // height of s - 1 matches the outline, which is inset by half a pixel at top and
            // bottom.
            p.drawEllipse(QRectF(q.center().x() - 0.2 * s, q.top() + 0.5, 0.4 * s, s - 1));
            p.drawLine(QPointF(q.left() + 0.5, q.center().y()), QPointF(q.right() - 0.5, q.center().y()));
            break;
        case 2: {
            // A video call: a camera.
            p.setPen(Qt::NoPen);
            p.setBrush(kAccent);
            p.drawRoundedRect(QRectF(q.left(), q.top() + 0.25 * s, 0.64 * s, 0.5 * s), 0.08 * s, 0.08 * s);
            QPainterPath lens;
            // The lens is a triangle whose point touches the middle of the body's right side and
            // which opens to the body's full height at the edge of q.
            lens.moveTo(q.left() + 0.64 * s, q.center().y());
            lens.lineTo(q.right(), q.top() + 0.25 * s);
            lens.lineTo(q.right(), q.top() + 0.75 * s);
            lens.closeSubpath();
            p.drawPath(lens);
            break;
        }
        default:
            break;
        }
    });
}

QPixmap CallStatePicture(int index, const QSize& size)
{
    return Drawn(size, [index](QPainter& p, const QRectF& r) {
        // Index 0 selects both the answer colour and the inward arrow; index 1 gets the accent
        // colour and the outward one.
        if (index == 0 || index == 1)
            DrawDiagonalArrow(p, Square(r, 0.9), index == 0 ? kKeyAnswer : kAccent, index == 0);
        else if (index == 2)
            HandsetGlyph(kKeyAnswer, false)(p, r.adjusted(-2, -2, 2, 2), kKeyAnswer);
    });
}

QPixmap FavouriteRowPicture(const QSize& size)
{
    return GlyphPicture(size, FavouritesGlyph(), kKeyLit);
}

QPixmap GraphicPopupPicture(const QSize& size)
{
    return Drawn(size, [](QPainter& p, const QRectF& whole) {
        // The half pixel inset puts the 1 pixel border on whole pixels and keeps it inside the
        // picture.
        const QRectF r = whole.adjusted(0.5, 0.5, -0.5, -0.5);
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, kLcdPanelBack.lighter(125));
        g.setColorAt(1, kLcdPanelBack);
        p.setPen(QPen(kLcdPanelEdge, 1));
        p.setBrush(g);
        p.drawRoundedRect(r, 14, 14);
        // A light line inside the top edge.
        QColor gloss = kInkOnDark;
        gloss.setAlpha(60);
        p.setPen(QPen(gloss, 1));
        // The line starts and ends 14 in from the sides, the corner radius, so it stays on the
        // straight part of the top edge.
        p.drawLine(QPointF(r.left() + 14, r.top() + 1.5), QPointF(r.right() - 14, r.top() + 1.5));
    });
}

QPixmap PopupFacePicture(const QSize& size)
{
    return Drawn(size, [](QPainter& p, const QRectF& whole) {
        const QRectF r = Square(whole, 1.0);
        DrawDisc(p, r, kKeyAnswer);
        // With no arrow to make room for, the handset is centred and takes 0.9 of the disc,
        // against 0.62 in CallDirectionPicture.
        HandsetGlyph(kInkOnDark, false)(p, Square(r, 0.9), kInkOnDark);
    });
}

QPixmap LcdPanelPicture(const QSize& size)
{
    // PaintLcdPanel takes a whole-pixel QRect, so this picture does without Drawn and its
    // smoothing hint.
    QPixmap pm = TransparentPicture(size);
    QPainter p(&pm);
    PaintLcdPanel(p, QRect(QPoint(0, 0), size));
    return pm;
}

} // namespace skin

/*
 * Draws the phone's symbols and display pictures from paths and gradients, in three kinds of
 * function. The glyph functions return a painter closure that captures its settings by value and
 * draws later, when called with a painter, a rectangle and an ink colour. The picture functions
 * draw at once into a new transparent pixmap, and the Paint functions draw at once into the
 * caller's painter and restore its state. Glyphs are laid out in fractions of a centred square, so
 * they scale with the rectangle they are given. They set no antialiasing themselves and mostly
 * leave their pen and brush on the painter, so the caller sets the hint and must not count on its
 * old pen.
 */
#include "ui/PhoneGlyphs.h"

#include <QFontDatabase>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>

namespace skin {

namespace {

QPixmap Transparent(const QSize& size)
{
    // Raised to at least 1 by 1 because a painter cannot begin on a null pixmap: a size of 0 by 12
    // becomes 1 by 12.
    QPixmap pm(size.expandedTo(QSize(1, 1)));
    pm.fill(Qt::transparent);
    return pm;
}

// The square in the middle of r that glyphs are drawn into, s on a side.
QRectF Square(const QRectF& r, qreal share)
{
    // The shorter side decides, so nothing is stretched. For a rectangle of 40 by 24 and a share
    // of 0.5, s is 12 and the square starts 14 from the left and 6 from the top.
    const qreal s = std::min(r.width(), r.height()) * share;
    return QRectF(r.center().x() - s / 2, r.center().y() - s / 2, s, s);
}

QPen Stroke(const QColor& ink, qreal width)
{
    // Round caps and joins matter to the callers: they give the handset its rounded ends and turn
    // drawPoint into a round dot as wide as the pen.
    return QPen(ink, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A handset across square q: two ear pieces joined by a curved grip.
QPainterPath HandsetPath(const QRectF& q)
{
    const qreal s = q.width();
    QPainterPath path;
    // The path is one open curve, and its thickness comes from the pen alone. Callers set no
    // brush, because filling would close the curve with a straight line and paint the area
    // between.
    path.moveTo(q.left() + 0.18 * s, q.top() + 0.12 * s);
    path.cubicTo(q.left() - 0.02 * s, q.top() + 0.45 * s, q.left() + 0.40 * s, q.top() + 0.98 * s,
                 q.left() + 0.88 * s, q.top() + 0.84 * s);
    return path;
}

} // namespace

// Lets other files use the local helper, including its minimum size of 1 by 1.
QPixmap TransparentPicture(const QSize& size)
{
    return Transparent(size);
}

QRectF CentredSquare(const QRectF& r, qreal share)
{
    return Square(r, share);
}

QPen RoundStroke(const QColor& ink, qreal width)
{
    return Stroke(ink, width);
}

QFont LcdFont(int pixelSize, bool bold)
{
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The hint only guides the choice of a substitute when the system's fixed font cannot be
    // matched.
    f.setStyleHint(QFont::Monospace, QFont::PreferAntialias);
    f.setFixedPitch(true);
    // The size must be above zero; QFont refuses other values and keeps its former size.
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

void StyleTextLabel(QLabel* label, const QColor& ink, const QFont& font)
{
    // A QLabel guesses the format by default, so a text with tags in it would be shown as rich
    // text; plain text shows it letter by letter.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    label->setFont(font);
    label->setAutoFillBackground(false);
    label->setAttribute(Qt::WA_TranslucentBackground);
    StyleLabel(label, ink);
}

// One curve serves both the answering and the hanging up key; hangUp only turns it.
GlyphPainter HandsetGlyph(const QColor& accent, bool hangUp)
{
    return [accent, hangUp](QPainter& p, const QRectF& r, const QColor& ink) {
        // A disabled key keeps its grey ink; otherwise the handset's colour.
        const QColor c = ink == kInkDisabled ? ink : accent;
        const QRectF q = Square(r, 0.62);
        p.save();
        if (hangUp) {
            // Moving to the centre and back makes the handset turn about its own middle. Without
            // the two moves it would swing around the painter's origin and leave the key. The save
            // and restore around it keep the rotation from whatever is drawn next.
            p.translate(q.center());
            p.rotate(135);
            p.translate(-q.center());
        }
        // The floor of 2.4 keeps the handset solid on small keys. It applies while the square is
        // under 12 wide; a square of 20 gives a stroke of 4.
        p.setPen(Stroke(c, std::max<qreal>(2.4, q.width() * 0.2)));
        p.setBrush(Qt::NoBrush);
        p.drawPath(HandsetPath(q));
        p.restore();
    };
}

GlyphPainter HoldGlyph()
{
    return [](QPainter& p, const QRectF& r, const QColor& ink) {
        const QRectF q = Square(r, 0.5);
        // In a square of 20 the bars are 5.6 wide and stand at 2 to 7.6 and 12.4 to 18, which
        // leaves a gap of 4.8 between them.
        const qreal w = q.width() * 0.28;
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawRoundedRect(QRectF(q.left() + q.width() * 0.1, q.top(), w, q.height()), 1, 1);
        p.drawRoundedRect(QRectF(q.right() - q.width() * 0.1 - w, q.top(), w, q.height()), 1, 1);
    };
}

GlyphPainter TransferGlyph()
{
    return [](QPainter& p, const QRectF& r, const QColor& ink) {
        const QRectF q = Square(r, 0.56);
        const qreal s = q.width();
        p.setPen(Stroke(ink, std::max<qreal>(1.8, s * 0.13)));
        p.setBrush(Qt::NoBrush);
        // An arrow leaving to the right over a bent line.
        p.drawLine(QPointF(q.left(), q.top() + 0.65 * s), QPointF(q.right(), q.top() + 0.65 * s));
        // The two strokes of the arrowhead start 0.27 above and below the shaft, at 0.38 and 0.92,
        // and meet at its right end at 0.65.
        p.drawLine(QPointF(q.right() - 0.3 * s, q.top() + 0.38 * s), QPointF(q.right(), q.top() + 0.65 * s));
        p.drawLine(QPointF(q.right() - 0.3 * s, q.top() + 0.92 * s), QPointF(q.right(), q.top() + 0.65 * s));
        // The bend: a line rising from the shaft's left end.
        p.drawLine(QPointF(q.left(), q.top() + 0.65 * s), QPointF(q.left(), q.top() + 0.1 * s));
    };
}

GlyphPainter ConferenceGlyph()
{
    return [](QPainter& p, const QRectF& r, const QColor& ink) {
        const QRectF q = Square(r, 0.62);
        const qreal s = q.width();
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // Three people: heads and shoulders, the middle one in front.
        for (int i : {0, 2, 1}) {
            // The centres lie at 0.2, 0.5 and 0.8 of the square. Each body reaches 0.2 to either
            // side, so the three together fill the width exactly and neighbours overlap by 0.1.
            const qreal cx = q.left() + s * (0.2 + 0.3 * i);
            // The middle figure stands 0.1 higher than the others, while all three bodies end at
            // the square's bottom, so it also looks taller.
            const qreal top = q.top() + (i == 1 ? 0.12 : 0.22) * s;
            p.drawEllipse(QPointF(cx, top + 0.12 * s), 0.12 * s, 0.12 * s);
            QPainterPath body;
            body.moveTo(cx - 0.2 * s, q.bottom());
            // The shoulders start 0.3 below the top and the head ends at 0.24, so a thin gap
            // separates the two.
            body.quadTo(cx - 0.2 * s, top + 0.3 * s, cx, top + 0.3 * s);
            body.quadTo(cx + 0.2 * s, top + 0.3 * s, cx + 0.2 * s, q.bottom());
            body.closeSubpath();
            p.drawPath(body);
        }
    };
}

GlyphPainter KeypadGlyph()
{
    return [](QPainter& p, const QRectF& r, const QColor& ink) {
        const QRectF q = Square(r, 0.7);
        // Each key takes 0.7 of its cell with a margin of 0.15 all round. A square of 21 gives
        // cells of 7, keys of 4.9 and gaps of 2.1.
        const qreal step = q.width() / 3;
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                p.drawRoundedRect(QRectF(q.left() + col * step + step * 0.15,
                                         q.top() + row * step + step * 0.15, step * 0.7, step * 0.7),
                                  1, 1);
    };
}

GlyphPainter SpeakerGlyph()
{
    return [](QPainter& p, const QRectF& r, const QColor& ink) {
        const QRectF q = Square(r, 0.6);
        const qreal s = q.width();
        QPainterPath cone;
        cone.moveTo(q.left(), q.top() + 0.35 * s);
        cone.lineTo(q.left() + 0.22 * s, q.top() + 0.35 * s);
        cone.lineTo(q.left() + 0.5 * s, q.top() + 0.1 * s);
        cone.lineTo(q.left() + 0.5 * s, q.top() + 0.9 * s);
        cone.lineTo(q.left() + 0.22 * s, q.top() + 0.65 * s);
        cone.lineTo(q.left(), q.top() + 0.65 * s);
        cone.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPath(cone);
        p.setPen(Stroke(ink, std::max<qreal>(1.4, s * 0.08)));
        p.setBrush(Qt::NoBrush);
        for (int i = 1; i <= 2; ++i) {
            // The waves are centred on the cone's mouth with radii of 0.2 and 0.4. drawArc counts
            // in sixteenths of a degree, so the arc runs from 45 degrees below to 45 degrees above
            // the horizontal, opening to the right.
            const qreal rad = s * 0.2 * i;
            p.drawArc(QRectF(q.left() + 0.5 * s - rad, q.center().y() - rad, 2 * rad, 2 * rad), -45 * 16,
                      90 * 16);
        }
    };
}

GlyphPainter MicGlyph()
{
    return [](QPainter& p, const QRectF& r, const QColor& ink) {
        const QRectF q = Square(r, 0.66);
        const qreal s = q.width();
        // A capsule on a stand.
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        const QRectF head(q.center().x() - 0.17 * s, q.top(), 0.34 * s, 0.58 * s);
        // The corner radius is half the head's width, which makes both ends full half circles.
        p.drawRoundedRect(head, 0.17 * s, 0.17 * s);
        p.setPen(Stroke(ink, std::max<qreal>(1.2, s * 0.09)));
        p.setBrush(Qt::NoBrush);
        // Starting at 180 degrees and going on counterclockwise for 180 draws the lower half of
        // the ellipse. Its lowest point is at 0.2 + 0.55 = 0.75, just where the stand's line
        // begins.
        p.drawArc(QRectF(q.center().x() - 0.3 * s, q.top() + 0.2 * s, 0.6 * s, 0.55 * s), 180 * 16, 180 * 16);
        p.drawLine(QPointF(q.center().x(), q.top() + 0.75 * s), QPointF(q.center().x(), q.bottom()));
    };
}

GlyphPainter VolumeGlyph(bool up)
{
    return [up](QPainter& p, const QRectF& r, const QColor& ink) {
        const QRectF q = Square(r, 0.45);
        QPainterPath tri;
        if (up) {
            // The tip and the base are both inset by 0.15, so the triangle is 0.7 of the square
            // high and stays centred: from 3 to 17 in a square of 20. The other direction mirrors
            // these heights.
            tri.moveTo(q.center().x(), q.top() + q.height() * 0.15);
            tri.lineTo(q.right(), q.bottom() - q.height() * 0.15);
            tri.lineTo(q.left(), q.bottom() - q.height() * 0.15);
        } else {
            tri.moveTo(q.center().x(), q.bottom() - q.height() * 0.15);
            tri.lineTo(q.right(), q.top() + q.height() * 0.15);
            tri.lineTo(q.left(), q.top() + q.height() * 0.15);
        }
        tri.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPath(tri);
    };
}

// Adds the lit bar to another glyph. The inner painter is copied into the closure, so the argument
// need not outlive the call; an empty one gives the bar alone.
GlyphPainter LitGlyph(const GlyphPainter& inner)
{
    return [inner](QPainter& p, const QRectF& r, const QColor& ink) {
        if (inner)
            inner(p, r.adjusted(0, 0, 0, -3), ink);
        // The bar follows the disabled ink, so a disabled key does not look lit.
        const QColor bar = ink == kInkDisabled ? ink : kKeyLit;
        p.setPen(Qt::NoPen);
        p.setBrush(bar);
        const qreal w = r.width() * 0.5;
        // In a key 30 high the bar lies from 25 to 28. The inner glyph is given only the upper 27,
        // which lifts its centre from 15 to 13.5 and makes room for the bar.
        p.drawRoundedRect(QRectF(r.center().x() - w / 2, r.bottom() - 5, w, 3), 1.5, 1.5);
    };
}

GlyphPainter CaptionedGlyph(const GlyphPainter& icon, const QString& caption)
{
    return [icon, caption](QPainter& p, const QRectF& r, const QColor& ink) {
        // The height limits the icon on wide keys and the width on narrow ones. A key of 100 by 24
        // has an icon of 24 and leaves the caption 27 to 98; a key of 40 by 24 has one of 16, set
        // 4 down to stay centred.
        const qreal iconSide = std::min(r.height(), r.width() * 0.4);
        const QRectF iconRect(r.left() + 3, r.top() + (r.height() - iconSide) / 2, iconSide, iconSide);
        if (icon)
            icon(p, iconRect, ink);
        QFont f = Font(kTextPixelSize, true);
        p.setFont(f);
        p.setPen(ink);
        p.drawText(QRectF(iconRect.right(), r.top(), r.right() - iconRect.right() - 2, r.height()),
                   Qt::AlignCenter, caption);
    };
}

GlyphPainter DialKeyGlyph(const QString& digit, const QString& letters)
{
    return [digit, letters](QPainter& p, const QRectF& r, const QColor& ink) {
        // Below a height of 26 there is no room for two legible lines, so the letters are dropped
        // and the digit is centred on the whole key.
        const bool small = letters.isEmpty() || r.height() < 26;
        // A key 40 high gets a digit of 19 pixels, a key 24 high one of 13. The lower limit of 10
        // keeps the digit readable on very low keys.
        QFont big = Font(std::max(10, int(r.height() * (small ? 0.55 : 0.48))), true);
        p.setFont(big);
        p.setPen(ink);
        if (small) {
            p.drawText(r, Qt::AlignCenter, digit);
            return;
        }
        // The digit sits on the bottom of the upper 0.64 of the key, right above its letters. At a
        // height of 40 this part runs from 1 to 26.6, and the letters have the rest down to 39.
        const QRectF top(r.left(), r.top() + 1, r.width(), r.height() * 0.64);
        p.drawText(top, Qt::AlignHCenter | Qt::AlignBottom, digit);
        QFont f = Font(std::max(7, int(r.height() * 0.24)));
        p.setFont(f);
        QColor dim = ink;
        // This sets the alpha outright, on a scale to 255, so the letters come out at about two
        // thirds strength whatever alpha the ink had.
        dim.setAlpha(170);
        p.setPen(dim);
        p.drawText(QRectF(r.left(), top.bottom(), r.width(), r.bottom() - top.bottom() - 1), Qt::AlignCenter,
                   letters);
    };
}

GlyphPainter FavouritesGlyph()
{
    return [](QPainter& p, const QRectF& r, const QColor& ink) {
        const QRectF q = Square(r, 0.62);
        QPainterPath star;
        for (int i = 0; i < 10; ++i) {
            // The ten points are 36 degrees apart, starting at -90, which is straight up because y
            // grows downwards. Even points are the tips at radius 0.5, odd ones the notches at
            // 0.22.
            const qreal a = -M_PI / 2 + i * M_PI / 5;
            const qreal rad = (i % 2 ? 0.22 : 0.5) * q.width();
            const QPointF pt(q.center().x() + rad * std::cos(a), q.center().y() + rad * std::sin(a));
            if (i == 0)
                star.moveTo(pt);
            else
                star.lineTo(pt);
        }
        star.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPath(star);
    };
}

GlyphPainter CallListGlyph()
{
    return [](QPainter& p, const QRectF& r, const QColor& ink) {
        const QRectF q = Square(r, 0.62);
        const qreal s = q.width();
        p.setPen(Stroke(ink, std::max<qreal>(1.5, s * 0.12)));
        for (int i = 0; i < 3; ++i) {
            const qreal y = q.top() + s * (0.2 + 0.3 * i);
            // The round pen makes the bullet, a dot as wide as the line beside it is thick.
            p.drawPoint(QPointF(q.left() + 0.08 * s, y));
            p.drawLine(QPointF(q.left() + 0.32 * s, y), QPointF(q.right(), y));
        }
    };
}

GlyphPainter VoiceMailGlyph()
{
    return [](QPainter& p, const QRectF& r, const QColor& ink) {
        const QRectF q = Square(r, 0.7);
        const qreal s = q.width();
        const qreal rad = s * 0.2;
        const qreal y = q.center().y();
        p.setPen(Stroke(ink, std::max<qreal>(1.4, s * 0.11)));
        p.setBrush(Qt::NoBrush);
        // The two reels stand against the square's left and right edges. In a square of 20 they
        // have a radius of 4 and centres at 4 and 16, and the tape below joins their lowest
        // points.
        p.drawEllipse(QPointF(q.left() + rad, y), rad, rad);
        p.drawEllipse(QPointF(q.right() - rad, y), rad, rad);
        p.drawLine(QPointF(q.left() + rad, y + rad), QPointF(q.right() - rad, y + rad));
    };
}

GlyphPainter SmsGlyph()
{
    return [](QPainter& p, const QRectF& r, const QColor& ink) {
        const QRectF q = Square(r, 0.7);
        // The envelope is 0.64 of the square high with 0.18 left above and below, so it is wider
        // than high and centred.
        const QRectF env(q.left(), q.top() + q.height() * 0.18, q.width(), q.height() * 0.64);
        p.setPen(Stroke(ink, std::max<qreal>(1.3, q.width() * 0.09)));
        p.setBrush(Qt::NoBrush);
        p.drawRect(env);
        // Both lines of the flap must end at the same point, a tenth of the envelope's height
        // below its middle.
        p.drawLine(env.topLeft(), QPointF(env.center().x(), env.center().y() + env.height() * 0.1));
        p.drawLine(env.topRight(), QPointF(env.center().x(), env.center().y() + env.height() * 0.1));
    };
}

GlyphPainter MissedCallGlyph()
{
    return [](QPainter& p, const QRectF& r, const QColor& ink) {
        const QRectF q = Square(r, 0.72);
        const qreal s = q.width();
        p.setPen(Stroke(ink, std::max<qreal>(1.6, s * 0.12)));
        p.setBrush(Qt::NoBrush);
        // A bent arrow over a handset turned down.
        p.drawLine(QPointF(q.left() + 0.1 * s, q.top() + 0.1 * s),
                   QPointF(q.left() + 0.45 * s, q.top() + 0.42 * s));
        p.drawLine(QPointF(q.left() + 0.45 * s, q.top() + 0.42 * s),
                   QPointF(q.right() - 0.1 * s, q.top() + 0.1 * s));
        // The arrowhead is drawn with this stroke only, running back along the top from the tip.
        p.drawLine(QPointF(q.right() - 0.1 * s, q.top() + 0.1 * s),
                   QPointF(q.right() - 0.3 * s, q.top() + 0.1 * s));
        // The ellipse reaches below the square, but only its upper part from 20 to 160 degrees is
        // drawn, and that ends at about 0.78 of the height.
        p.drawArc(QRectF(q.left() + 0.05 * s, q.top() + 0.55 * s, 0.9 * s, 0.7 * s), 20 * 16, 140 * 16);
    };
}

// Chooses the symbol by a toolbar tag. A tag without a case gives an empty painter, which must be
// tested before it is called, as LitGlyph and CaptionedGlyph do.
GlyphPainter ToolbarGlyph(int tag)
{
    switch (tag) {
    case 1: // phonebook: a book with a spine
        return [](QPainter& p, const QRectF& r, const QColor& ink) {
            const QRectF q = Square(r, 0.64);
            p.setPen(Stroke(ink, 1.6));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(q.adjusted(q.width() * 0.15, 0, -q.width() * 0.1, 0), 2, 2);
            p.drawLine(QPointF(q.left() + q.width() * 0.3, q.top()),
                       QPointF(q.left() + q.width() * 0.3, q.bottom()));
            p.drawLine(QPointF(q.left() + q.width() * 0.45, q.top() + q.height() * 0.3),
                       QPointF(q.right() - q.width() * 0.22, q.top() + q.height() * 0.3));
        };
    case 2: // call log: a clock face
        return [](QPainter& p, const QRectF& r, const QColor& ink) {
            const QRectF q = Square(r, 0.64);
            p.setPen(Stroke(ink, 1.6));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(q);
            // The hands stand at three o'clock, the upright one slightly longer than the one to
            // the right.
            p.drawLine(q.center(), QPointF(q.center().x(), q.top() + q.height() * 0.22));
            p.drawLine(q.center(), QPointF(q.right() - q.width() * 0.25, q.center().y()));
        };
    case 3: // scheduled dial: a calendar page with a handset mark
        return [](QPainter& p, const QRectF& r, const QColor& ink) {
            const QRectF q = Square(r, 0.64);
            p.setPen(Stroke(ink, 1.6));
            p.setBrush(Qt::NoBrush);
            p.drawRect(q);
            p.drawLine(QPointF(q.left(), q.top() + q.height() * 0.28),
                       QPointF(q.right(), q.top() + q.height() * 0.28));
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            p.drawEllipse(QPointF(q.center().x(), q.top() + q.height() * 0.64), q.width() * 0.12,
                          q.width() * 0.12);
        };
    case 5: // recordings: a record mark in a ring
        return [](QPainter& p, const QRectF& r, const QColor& ink) {
            const QRectF q = Square(r, 0.64);
            p.setPen(Stroke(ink, 1.6));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(q);
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            p.drawEllipse(q.center(), q.width() * 0.22, q.width() * 0.22);
        };
    case 6:
        return ConferenceGlyph();
    case 7: // on-screen phone: a desk phone's body with its display
        return [](QPainter& p, const QRectF& r, const QColor& ink) {
            const QRectF q = Square(r, 0.66);
            p.setPen(Stroke(ink, 1.6));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(q, 2, 2);
            p.drawRect(QRectF(q.left() + q.width() * 0.2, q.top() + q.height() * 0.18, q.width() * 0.6,
                              q.height() * 0.2));
            p.setPen(Qt::NoPen);
            p.setBrush(ink);
            // The keys sit at 0.3, 0.5 and 0.7 of the width. Their radius is fixed at 1.4, so they
            // do not shrink away in a small button.
            for (int i = 0; i < 3; ++i)
                p.drawEllipse(QPointF(q.left() + q.width() * (0.3 + 0.2 * i), q.top() + q.height() * 0.68),
                              1.4, 1.4);
        };
    case 8: // flex buttons: a column of keys with lamps
        return [](QPainter& p, const QRectF& r, const QColor& ink) {
            const QRectF q = Square(r, 0.64);
            p.setPen(Stroke(ink, 1.4));
            p.setBrush(Qt::NoBrush);
            for (int i = 0; i < 3; ++i) {
                // The keys start at 0.05, 0.38 and 0.71 and are 0.24 high, so the last ends at
                // 0.95. Each lamp dot is set 0.12 lower than its key's top, level with the key's
                // middle.
                const qreal y = q.top() + q.height() * (0.05 + 0.33 * i);
                p.drawRect(QRectF(q.left() + q.width() * 0.25, y, q.width() * 0.75, q.height() * 0.24));
                p.drawPoint(QPointF(q.left() + q.width() * 0.05, y + q.height() * 0.12));
            }
        };
    default:
        return {};
    }
}

GlyphPainter ClockIconGlyph()
{
    return ToolbarGlyph(2);
}

GlyphPainter CalendarIconGlyph()
{
    return [](QPainter& p, const QRectF& r, const QColor& ink) {
        const QRectF q = Square(r, 0.7);
        p.setPen(Stroke(ink, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(q);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawRect(QRectF(q.left(), q.top(), q.width(), q.height() * 0.28));
        // The day marks begin at 0.14, 0.42 and 0.7 across and are 0.16 wide, so the last ends at
        // 0.86 and both side margins are 0.14. The two rows start at 0.45 and 0.72, clear of the
        // filled header.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 2; ++j)
                p.drawRect(QRectF(q.left() + q.width() * (0.14 + 0.28 * i),
                                  q.top() + q.height() * (0.45 + 0.27 * j), q.width() * 0.16,
                                  q.height() * 0.14));
    };
}

GlyphPainter GripGlyph()
{
    return [](QPainter& p, const QRectF& r, const QColor& ink) {
        p.setPen(QPen(ink, 1));
        for (int i = -1; i <= 1; ++i) {
            // The lines keep a fixed distance of 3 around the centre and stop 2.5 short of both
            // ends, so the rectangle should be more than 5 high.
            const qreal x = r.center().x() + i * 3;
            p.drawLine(QPointF(x, r.top() + 2.5), QPointF(x, r.bottom() - 2.5));
        }
    };
}

QPixmap LampPicture(const QSize& size, bool lit)
{
    QPixmap pm = Transparent(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the shorter side as corner radius makes a square lamp round and a long one a capsule:
    // 30 by 10 shrinks to 29 by 9 and gets a radius of 4.5.
    const qreal rad = std::min(r.width(), r.height()) / 2;
    if (lit) {
        QLinearGradient g(r.topLeft(), r.topRight());
        g.setColorAt(0, kLampLitGlow);
        g.setColorAt(0.45, kLampLitCore);
        g.setColorAt(1, kLampLitEdge);
        p.setPen(QPen(kLampLitEdge, 1));
        p.setBrush(g);
    } else {
        QLinearGradient g(r.topLeft(), r.topRight());
        g.setColorAt(0, kLampDarkCore.lighter(120));
        g.setColorAt(1, kLampDarkCore);
        p.setPen(QPen(kLampDarkEdge, 1));
        p.setBrush(g);
    }
    p.drawRoundedRect(r, rad, rad);
    return pm;
}

QPixmap ClockDigitPicture(int digit)
{
    // Segments a (top) b (upper right) c (lower right) d (bottom) e (lower
    // left) f (upper left) g (middle), one bit each from bit 0.
    static const int kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    // Anything but 0 to 9 lights no segment and so gives a blank digit, still showing its unlit
    // segments.
    const int on = digit >= 0 && digit <= 9 ? kSegments[digit] : 0;
    QPixmap pm = Transparent(kClockDigitSize);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = kClockDigitSize.width();
    const qreal h = kClockDigitSize.height();
    const qreal t = 3;              // segment thickness
    const qreal x0 = 2, x1 = w - 2; // left and right edges of the digit
    const qreal y0 = 2, ym = h / 2, y1 = h - 2;
    // Builds a flat bar centred on y with pointed ends. The points keep 0.6 of the thickness, 1.8
    // here, away from the digit's edges, which leaves a thin gap to the upright segments at the
    // corners.
    auto horizontal = [&](qreal y) {
        QPainterPath s;
        s.moveTo(x0 + t * 0.6, y);
        s.lineTo(x0 + t * 1.1, y - t / 2);
        s.lineTo(x1 - t * 1.1, y - t / 2);
        s.lineTo(x1 - t * 0.6, y);
        s.lineTo(x1 - t * 1.1, y + t / 2);
        s.lineTo(x0 + t * 1.1, y + t / 2);
        s.closeSubpath();
        return s;
    };
    // The same shape standing upright at x between ya and yb, with its points 1.8 inside both
    // ends.
    auto vertical = [&](qreal x, qreal ya, qreal yb) {
        QPainterPath s;
        s.moveTo(x, ya + t * 0.6);
        s.lineTo(x + t / 2, ya + t * 1.1);
        s.lineTo(x + t / 2, yb - t * 1.1);
        s.lineTo(x, yb - t * 0.6);
        s.lineTo(x - t / 2, yb - t * 1.1);
        s.lineTo(x - t / 2, ya + t * 1.1);
        s.closeSubpath();
        return s;
    };
    // The order must match the bits described above, since the loop lights entry i by bit i. The
    // outer segments are centred half a thickness inside the digit's edges, so their sides lie on
    // those edges.
    const QPainterPath segs[7]
        = {horizontal(y0 + t / 2), vertical(x1 - t / 2, y0, ym), vertical(x1 - t / 2, ym, y1),
           horizontal(y1 - t / 2), vertical(x0 + t / 2, ym, y1), vertical(x0 + t / 2, y0, ym),
           horizontal(ym)};
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 7; ++i) {
        // Unlit segments are drawn too, in their own colour, as on a real segment display.
        p.setBrush((on >> i) & 1 ? kClockSegmentOn : kClockSegmentOff);
        p.drawPath(segs[i]);
    }
    return pm;
}

QPixmap ClockMeridiemPicture(bool am)
{
    QPixmap pm = Transparent(kClockMeridiemSize);
    QPainter p(&pm);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(Font(10, true));
    p.setPen(kClockSegmentOn);
    p.drawText(QRectF(QPointF(0, 0), QSizeF(kClockMeridiemSize)), Qt::AlignCenter,
               am ? QStringLiteral("AM") : QStringLiteral("PM"));
    return pm;
}

QPixmap ClockColonPicture()
{
    // As high as a digit, so it lines up when placed beside one; the dots sit near one and two
    // thirds of that height.
    QPixmap pm = Transparent(QSize(6, kClockDigitSize.height()));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kClockSegmentOn);
    p.drawEllipse(QPointF(3, kClockDigitSize.height() * 0.33), 1.8, 1.8);
    p.drawEllipse(QPointF(3, kClockDigitSize.height() * 0.67), 1.8, 1.8);
    return pm;
}

QPixmap RecordMarkPicture(const QSize& size, bool on)
{
    QPixmap pm = Transparent(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Both states use the same rectangle, so the mark stays in place when it changes between disc
    // and ring.
    const QRectF r = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(1.5, 1.5, -1.5, -1.5);
    if (on) {
        p.setPen(Qt::NoPen);
        p.setBrush(kRecordMark);
    } else {
        p.setPen(QPen(kLcdPanelInkDim, 1.2));
        p.setBrush(Qt::NoBrush);
    }
    p.drawEllipse(r);
    return pm;
}

// Draws one frame of a looping animation. Each whole step of phase brings the same picture again,
// so a caller can run it from 0 to 1 and start over without a jump.
QPixmap CallAnimationFrame(const QSize& size, double phase)
{
    QPixmap pm = Transparent(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(QPointF(0, 0), QSizeF(size));
    // The handset shakes a little and rings spread from it.
    const QRectF q = Square(r, 0.55).translated(std::sin(phase * 2 * M_PI * 3) * 1.5, 0);
    p.setPen(Stroke(kLcdPanelInk, std::max<qreal>(2.4, q.width() * 0.2)));
    p.setBrush(Qt::NoBrush);
    p.drawPath(HandsetPath(q));
    for (int i = 0; i < 2; ++i) {
        // The rings are half a cycle apart, so one is always under way while the other fades. At
        // phase 0.25 t is 0.25 and 0.75, which gives alphas of 0.6 and 0.2.
        const double t = std::fmod(phase + i * 0.5, 1.0);
        QColor c = kLcdPanelInk;
        c.setAlphaF(0.8 * (1 - t));
        p.setPen(Stroke(c, 1.5));
        // A ring grows from 0.3 to 0.48 of the width, just short of the picture's side, and has
        // faded out by the time it starts again.
        const qreal rad = r.width() * (0.3 + 0.18 * t);
        p.drawArc(QRectF(r.center().x() - rad, r.center().y() - rad, 2 * rad, 2 * rad), 20 * 16, 50 * 16);
    }
    return pm;
}

QPixmap CallConnectedPicture(const QSize& size)
{
    QPixmap pm = Transparent(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(QPointF(0, 0), QSizeF(size));
    // The same square and stroke as in CallAnimationFrame, so the handset does not change size or
    // place when this picture follows the animation.
    const QRectF q = Square(r, 0.55);
    p.setPen(Stroke(kCalendarTodayInk, std::max<qreal>(2.4, q.width() * 0.2)));
    p.setBrush(Qt::NoBrush);
    p.drawPath(HandsetPath(q));
    return pm;
}

QPixmap TrackPicture(const QSize& size)
{
    QPixmap pm = Transparent(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kTrack);
    const QRectF r(QPointF(0, 0), QSizeF(size));
    // Half the height as radius rounds the track's ends fully.
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    return pm;
}

void PaintLcdPanel(QPainter& p, const QRect& r)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, kLcdPanelBack.lighter(112));
    g.setColorAt(1, kLcdPanelBack);
    p.setPen(QPen(kLcdPanelEdge, 1));
    p.setBrush(g);
    // A pen is centred on its outline, so the inset of half a pixel keeps the 1 pixel edge inside
    // r and sharp on the straight sides.
    p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    p.restore();
}

void PaintLcdGlass(QPainter& p, const QRect& r)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, kLcdGlassTop);
    g.setColorAt(1, kLcdGlassBottom);
    p.setPen(QPen(kLcdGlassEdge, 1.5));
    p.setBrush(g);
    // The thicker edge of 1.5 reaches 0.75 outwards, so a full pixel of inset is used here.
    p.drawRoundedRect(QRectF(r).adjusted(1, 1, -1, -1), 4, 4);
    p.restore();
}

void PaintPhoneBody(QPainter& p, const QRect& r)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kPhoneBodyEdge, 1));
    p.setBrush(kPhoneBody);
    p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.restore();
}

void PaintLevelBar(QPainter& p, const QRect& r, int value, int maximum)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kSeparator);
    p.drawRoundedRect(QRectF(r), 2, 2);
    // A maximum of zero or less leaves the empty bar and avoids a division by zero; so does a
    // value of zero or less.
    if (maximum > 0 && value > 0) {
        // Multiplying first keeps the fraction in whole numbers: 3 of 10 on a width of 120 gives
        // 36. The product must fit an int. A value above the maximum fills the bar and no more,
        // and a very small one can round down to no fill.
        const int w = std::min(r.width(), r.width() * value / maximum);
        p.setBrush(kTrackFill);
        p.drawRoundedRect(QRectF(r.left(), r.top(), w, r.height()), 2, 2);
    }
    p.restore();
}

} // namespace skin

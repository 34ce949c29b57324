/*
 * Draws each picture from plain shapes whenever it is asked for and keeps no cache or other state
 * between calls. The two picture functions start from a cleared pixmap, paint into it with a
 * painter of their own and return it. The two ground functions paint into the caller's painter
 * instead and put its state back afterwards. The badge symbols on the tray icons come from the
 * shared glyph painters, so they match the ones on the phone's keys.
 */
#include "ui/DesktopPictures.h"

#include "ui/PhoneGlyphs.h"
#include "ui/SkinPictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace skin {

namespace {

QPixmap Clear(const QSize& size)
{
    QPixmap pm(size);
    // A new pixmap's pixels are undefined until filled, so without this the corners around the
    // round shapes would show garbage.
    pm.fill(Qt::transparent);
    return pm;
}

} // namespace

QPixmap TrayPicture(int index, int size)
{
    QPixmap pm = Clear(QSize(size, size));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Shapes are laid out on a 16 unit grid: at size 32 s is 2, so the handset starts at (9, 7).
    const double s = size / 16.0;
    // The program's handset on a disc: grey while offline.
    p.setPen(Qt::NoPen);
    p.setBrush(index >= 1 && index <= 4 ? kAppIconDisc : kTrayOfflineDisc);
    p.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
    QPainterPath handset;
    handset.moveTo(4.5 * s, 3.5 * s);
    handset.cubicTo(2.5 * s, 8 * s, 7 * s, 13 * s, 12 * s, 11.5 * s);
    p.setPen(QPen(kAppIconHandset, 2.6 * s, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(handset);
    // The mark is painted last so that it covers disc and handset. Index 0 and unknown indexes get
    // none.
    if (index == 1) {
        p.setPen(QPen(kAppIconHandset, 1.0 * s));
        p.setBrush(kTrayOnlineMark);
        p.drawEllipse(QRectF(10 * s, 1 * s, 5.5 * s, 5.5 * s));
    } else if (index >= 2 && index <= 4) {
        // The news as a badge in the upper right quarter.
        const QRectF badge(7.5 * s, 0.2 * s, 8.3 * s, 8.3 * s);
        p.setPen(Qt::NoPen);
        p.setBrush(kTrayBadgeBack);
        p.drawRoundedRect(badge, 2 * s, 2 * s);
        const GlyphPainter glyph
            = index == 2 ? VoiceMailGlyph() : (index == 3 ? SmsGlyph() : MissedCallGlyph());
        // The glyph is inset by 0.6 units on each side, which leaves a rim of the badge's back
        // around it.
        glyph(p, badge.adjusted(0.6 * s, 0.6 * s, -0.6 * s, -0.6 * s), index == 4 ? kInkAlert : kAccentDark);
    }
    return pm;
}

QPixmap FlexLampPicture(int state, const QSize& size)
{
    QPixmap pm = Clear(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(1, 1, -1, -1);
    switch (state) {
    case 2:
        p.setPen(QPen(kLampDarkEdge, 1));
        p.setBrush(kFlexLampIdle);
        p.drawEllipse(r);
        break;
    case 3: {
        QRadialGradient g(r.center(), r.width() / 2);
        g.setColorAt(0, kLampLitGlow);
        g.setColorAt(0.45, kLampLitCore);
        g.setColorAt(1, kLampLitEdge);
        p.setPen(QPen(kLampLitEdge, 1));
        p.setBrush(g);
        p.drawEllipse(r);
        break;
    }
    case 4:
    case 5:
        p.setPen(QPen(kLampDarkEdge, 1));
        p.setBrush(state == 4 ? kFlexLampFwd : kFlexLampDnd);
        p.drawEllipse(r);
        break;
    default:
        p.setPen(QPen(kLampDarkEdge, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(r);
        break;
    }
    return pm;
}

void PaintCallBar(QPainter& p, const QRect& r)
{
    // The painter belongs to the caller, so the hint, pen and brush set here must not leak into
    // later drawing.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, kFloatBackLight);
    g.setColorAt(1, kFloatBack);
    p.setPen(QPen(kFloatEdge, 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.restore();
}

void PaintDialerGround(QPainter& p, const QRect& r)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, kFloatBackLight);
    g.setColorAt(1, kFloatBack);
    p.setPen(QPen(kFloatEdge, 1.2));
    p.setBrush(g);
    // The inset is half the 1.2 pen width, which keeps the whole edge inside r.
    p.drawRoundedRect(QRectF(r).adjusted(0.6, 0.6, -0.6, -0.6), 12, 12);
    p.restore();
}

} // namespace skin

// The pictures of the desktop side of the telephone, drawn in code like
// the rest of the skin: the five tray icons, the flex buttons' lamps and
// the grounds of the floating call bar and favourites dialer.
#pragma once
#include <QColor>
#include <QPixmap>
#include <QSize>

class QPainter;
class QRect;

namespace skin {

// Tray pictures by index: 0 offline, 1 online, 2 new voice mail, 3 new
// SMS, 4 missed call (another index: offline).
QPixmap TrayPicture(int index, int size);

// A flex button's lamp: 1 empty, 2 idle, 3 busy, 4 forwarded, 5 do not
// disturb (another state: empty).
QPixmap FlexLampPicture(int state, const QSize& size);

// The call bar's ground (a rounded bar with its own edge) and the
// dialer's; both are drawn on a transparent window.
void PaintCallBar(QPainter& p, const QRect& r);
void PaintDialerGround(QPainter& p, const QRect& r);

// The flex window's pictures behind the grid and the corner grip.
inline constexpr QColor kFlexGridBack{0xf1, 0xf4, 0xf8};
// Lamps: idle grey, busy red (the lit LED), forwarded amber, do not
// disturb violet.
inline constexpr QColor kFlexLampIdle{0x9a, 0xa3, 0xae};
inline constexpr QColor kFlexLampFwd{0xf0, 0xa0, 0x1e};
inline constexpr QColor kFlexLampDnd{0x8e, 0x4c, 0xc7};
// The tray's state marks.
inline constexpr QColor kTrayOfflineDisc{0x8d, 0x96, 0xa1};
inline constexpr QColor kTrayOnlineMark{0x2e, 0xb8, 0x4f};
inline constexpr QColor kTrayBadgeBack{0xff, 0xff, 0xff};
// The floating bar and dialer: a dark ground with a light edge.
inline constexpr QColor kFloatBack{0x2c, 0x3e, 0x57};
inline constexpr QColor kFloatBackLight{0x3f, 0x5a, 0x80};
inline constexpr QColor kFloatEdge{0x8a, 0xa6, 0xcc};

} // namespace skin

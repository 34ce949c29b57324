// The pictures of calls, drawn from the palette like the rest of the skin:
// the call pop-up's direction, name and number marks, its graphic card and
// answer face, the marks of the multi-call list, and the row pictures of
// the main window's favourites and connected-call lists.
#pragma once
#include <QPixmap>
#include <QSize>

#include "ui/PhoneGlyphs.h"

namespace skin {

// A glyph drawn alone on a transparent ground in one ink.
QPixmap GlyphPicture(const QSize& size, const GlyphPainter& glyph, const QColor& ink);

// Head and shoulders: a person's name.
GlyphPainter PersonGlyph();
// A handset alone: a number.
GlyphPainter PhoneGlyph();
// A person with a plus / a minus: add or delete a favourite.
GlyphPainter PersonAddGlyph();
GlyphPainter PersonRemoveGlyph();

// The direction of a call: a disc (green for an incoming call, blue for an
// outgoing one) holding a handset and an arrow into or out of it.
QPixmap CallDirectionPicture(const QSize& size, bool inbound);

// The connected-call list's pictures by index: 0 an internal call, 1 an
// outside-line call, 2 a video call; another index gives an empty picture.
QPixmap CallListPicture(int index, const QSize& size);
// The multi-call list's marks by index: 0 incoming, 1 outgoing, 2
// connected; another index gives an empty picture.
QPixmap CallStatePicture(int index, const QSize& size);
// A favourite's row mark.
QPixmap FavouriteRowPicture(const QSize& size);

// The graphic pop-up: a card with rounded corners (transparent outside it,
// so the window takes its shape) and the answer face on it.
QPixmap GraphicPopupPicture(const QSize& size);
QPixmap PopupFacePicture(const QSize& size);
// The multi-call style's LCD panel, as the main window's LCD panel looks.
QPixmap LcdPanelPicture(const QSize& size);
// Inks on the graphic card.
inline constexpr QColor kPopupCardInk = kLcdPanelInk;
inline constexpr QColor kPopupCardInkDim = kLcdPanelInkDim;

} // namespace skin

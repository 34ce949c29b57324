// The telephone's pictures, drawn in code from the palette like the rest of
// the skin: the glyphs of the call keys, the dial pad, the counters and the
// tool bar, the lamps, the clock's segment digits, the LCD glass and panel,
// the volume track, the recording mark and the call animation. The main
// window, the on-screen phone and the pop-up keypad take their look from
// here and from SkinPictures.h only.
#pragma once
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QSize>
#include <QString>

#include "ui/SkinPictures.h"

class QLabel;
class QPainter;
class QPen;
class QRect;
class QRectF;

namespace skin {

// Drawing helpers the glyphs share: an empty picture of a size, the square
// of side share x the shorter side in the middle of r, a round-ended pen.
QPixmap TransparentPicture(const QSize& size);
QRectF CentredSquare(const QRectF& r, qreal share);
QPen RoundStroke(const QColor& ink, qreal width);

// A fixed-pitch font, so that the LCD's 24 or 32 cells line up as the PBX
// placed them.
QFont LcdFont(int pixelSize, bool bold = false);

// A label that shows outside text (the PBX's LCD lines, names, numbers):
// plain text always (never rich text, an "&" shows as itself), one line,
// in the given ink and font, on a transparent ground.
void StyleTextLabel(QLabel* label, const QColor& ink, const QFont& font);

// Glyphs of the call keys. The handset takes its colour from accent (the
// answer key green, the hang-up key red, turned down); the others draw in
// the look's ink.
GlyphPainter HandsetGlyph(const QColor& accent, bool hangUp);
GlyphPainter HoldGlyph();
GlyphPainter TransferGlyph();
GlyphPainter ConferenceGlyph();
GlyphPainter KeypadGlyph();
GlyphPainter SpeakerGlyph();
GlyphPainter MicGlyph();
// up: a triangle pointing up (volume up), else down.
GlyphPainter VolumeGlyph(bool up);
// A glyph with an amber bar under it: the twin of a key whose lamp is lit.
GlyphPainter LitGlyph(const GlyphPainter& inner);
// A key and a short caption beside it (the call keys: a picture alone
// would not say which is which).
GlyphPainter CaptionedGlyph(const GlyphPainter& icon, const QString& caption);
// A dial-pad key: the digit large, the letters small under it.
GlyphPainter DialKeyGlyph(const QString& digit, const QString& letters);

// The list switch and the message counters.
GlyphPainter FavouritesGlyph();
GlyphPainter CallListGlyph();
GlyphPainter VoiceMailGlyph();
GlyphPainter SmsGlyph();
GlyphPainter MissedCallGlyph();

// The bottom tool bar, by the Tag of its button (1 phonebook, 2 call log,
// 3 scheduled dial, 5 recordings, 6 conference rooms, 7 on-screen phone,
// 8 flex buttons); another Tag draws nothing.
GlyphPainter ToolbarGlyph(int tag);
// The clock and calendar icons of the LCD panel.
GlyphPainter ClockIconGlyph();
GlyphPainter CalendarIconGlyph();
// The grip of the volume tab.
GlyphPainter GripGlyph();

// A lamp of the on-screen phone, lit or dark.
QPixmap LampPicture(const QSize& size, bool lit);
// A digit 0..9 of the LCD clock in seven segments (17 x 31); another value
// shows all segments unlit.
QPixmap ClockDigitPicture(int digit);
constexpr QSize kClockDigitSize{17, 31};
// The AM / PM mark beside the clock.
QPixmap ClockMeridiemPicture(bool am);
constexpr QSize kClockMeridiemSize{22, 12};
// The colon between the clock's hours and minutes.
QPixmap ClockColonPicture();
// The recording mark: a red dot (on) or an empty ring (off).
QPixmap RecordMarkPicture(const QSize& size, bool on);
// One frame of the ringing handset of the call view; phase 0 .. 1.
QPixmap CallAnimationFrame(const QSize& size, double phase);
// The connected picture of the call view.
QPixmap CallConnectedPicture(const QSize& size);
// The volume slider's track.
QPixmap TrackPicture(const QSize& size);

// Grounds painted by the windows themselves.
void PaintLcdPanel(QPainter& p, const QRect& r);  // the main window's LCD panel
void PaintLcdGlass(QPainter& p, const QRect& r);  // the on-screen phone's LCD
void PaintPhoneBody(QPainter& p, const QRect& r); // the on-screen phone's key field
// A level bar: the filled part of r for value of maximum.
void PaintLevelBar(QPainter& p, const QRect& r, int value, int maximum);

} // namespace skin

// The skin's pictures, drawn in code from the palette (SkinPalette.h), so
// every window shares the same faces, corners and line weights and nothing
// has to be decoded before the first frame. A window that wants a picture
// of its own still sets it on the control directly.
#pragma once
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <functional>

#include "ui/SkinPalette.h"

class QPainter;
class QRect;
class QRectF;
class QLabel;
class TzwImageBtn;
class TzwToolbarBtn;

namespace skin {

// The skin's font at a pixel size (texts use kTextPixelSize, captions and
// titles kCaptionPixelSize, bold).
QFont Font(int pixelSize, bool bold = false);

// Paints a glyph into r in the given ink.
using GlyphPainter = std::function<void(QPainter& p, const QRectF& r, const QColor& ink)>;

GlyphPainter CloseGlyph();
GlyphPainter MinimizeGlyph();
GlyphPainter TextGlyph(const QString& text);

// Where a picture button sits: on a light client area, or on a title bar
// (no face in the normal look, light ink).
enum class Ground { Light, TitleBar };

// One look (0 disabled, 1 normal, 2 hover, 3 pressed) of a picture button.
QPixmap ImageButtonPicture(const QSize& size, int look, const GlyphPainter& glyph,
                           Ground ground = Ground::Light);
// Gives a picture button its four pictures at its present size.
void ApplyImageButtonSkin(TzwImageBtn* button, const GlyphPainter& glyph, Ground ground = Ground::Light);

// The left, middle and right slices of one look of a captioned button.
struct Slices {
    QPixmap Left;
    QPixmap Middle;
    QPixmap Right;
};
Slices ToolbarSlices(int look, int height);
// Gives a captioned button its twelve slices at its ImageHeight and the
// caption font and colours.
void ApplyToolbarButtonSkin(TzwToolbarBtn* button);

// The message icons: 0 information, 1 question, 2 warning.
QPixmap MessageIcon(int icon, int size);

// The program's icon (window, tray, title bars).
QPixmap AppIcon(int size);

// Pieces of a borderless window's frame: the title bar (with its rounded
// top corners when it reaches them) and plain edge and separator lines.
enum class TitlePart { Left, Center, Right };
QPixmap TitleBar(const QSize& size, TitlePart part);
QPixmap Line(const QSize& size, const QColor& colour);

// A label's text in the title bar's look (white, bold).
void StyleTitleLabel(QLabel* label);
// A label's ink and, for a band, its background (auto-filled).
void StyleLabel(QLabel* label, const QColor& ink);
void StyleBand(QLabel* label);

// The splash picture: what stands still, drawn once at the device pixel
// ratio, and what moves (sound waves and a light on the progress track) at
// a phase from 0 to 1 of the animation's cycle.
QPixmap SplashBackground(const QSize& size, qreal dpr);
void PaintSplashMotion(QPainter& p, const QRect& r, double phase);

} // namespace skin

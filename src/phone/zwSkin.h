// The program's one look. Every skinned picture is drawn here in code, so
// all windows share the same colours, corners and line weights; a window
// that wants a picture of its own still sets it on the button directly.
#pragma once
#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <functional>

class QPainter;
class QRectF;
class QLabel;
class TzwImageBtn;
class TzwToolbarBtn;

namespace skin {

// Colours of the look.
QColor Accent(); // title bars, focus and hover edges
QColor AccentDark();
QColor Ink(); // captions and glyphs
QColor InkDisabled();
QColor WindowBack(); // client areas
QColor FrameLine();  // window edges and separators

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

// Pieces of a borderless window's frame: the title bar (with its rounded
// top corners when it reaches them) and plain edge and separator lines.
enum class TitlePart { Left, Center, Right };
QPixmap TitleBar(const QSize& size, TitlePart part);
QPixmap Line(const QSize& size, const QColor& colour);

// A label's text in the title bar's look (white, bold).
void StyleTitleLabel(QLabel* label);

} // namespace skin

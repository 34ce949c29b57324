// The controls every window makes alike, in the skin: each is named (so
// tests and the hover reset find it by its component name), placed at its
// designed rectangle and given the skin's font and inks. The skinned
// buttons come with their pictures and are loaded; a borderless window's
// frame comes with its title bar, title label, close button and drag.
#pragma once
#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QString>

#include "ui/SkinPictures.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;
class TTitleBarDrag;
class TzwImageBtn;
class TzwToolbarBtn;

namespace ui {

// A new child of parent of type W, named and placed.
template <class W> W* Make(QWidget* parent, const char* name, const QRect& r)
{
    auto* w = new W(parent);
    w->setObjectName(QLatin1String(name));
    w->setGeometry(r);
    return w;
}

// Puts a dialog in the middle of the main window (the visible top-level
// window named "FormDialbeamMain"), or of the screen when there is none.
void CentreOnMainWindow(QWidget* dialog);

// A window's client area in the skin: background, ink and text font.
void StyleClient(QWidget* window, const QColor& background = skin::kWindowBack);

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QRect& r,
                  const QColor& ink = skin::kInk);
// A picture stretched over r.
QLabel* MakeImage(QWidget* parent, const char* name, const QPixmap& picture, const QRect& r);
QLineEdit* MakeEdit(QWidget* parent, const char* name, int maxLength, const QRect& r);
QCheckBox* MakeCheck(QWidget* parent, const char* name, const QString& text, const QRect& r);
QRadioButton* MakeRadio(QWidget* parent, const char* name, const QString& text, const QRect& r,
                        const QColor& ink = skin::kInk);

// A captioned skinned button filling r (its slices as high as r allows).
TzwToolbarBtn* MakeToolbarButton(QWidget* parent, const char* name, const QRect& r,
                                 const QString& caption = QString());
// A picture button filling r, its four looks drawn around glyph.
TzwImageBtn* MakeImageButton(QWidget* parent, const char* name, const QRect& r,
                             const skin::GlyphPainter& glyph, skin::Ground ground = skin::Ground::Light);

// The keyboard stand-in of a skinned button (which cannot take the focus):
// a tiny standard push button, to be hidden behind a cover.
QPushButton* MakeFocusButton(QWidget* parent, const char* name, int x, int y);
// A disabled panel of the client's colour that hides the focus buttons.
QWidget* MakeCover(QWidget* parent, const char* name, const QRect& r);

// The three pieces of a title bar across width at the top of parent; the
// names get suffix ("ImageMain_top_center" + suffix).
struct TTitleBarPieces {
    QLabel* Left = nullptr;
    QLabel* Center = nullptr;
    QLabel* Right = nullptr;
};
TTitleBarPieces MakeTitleBar(QWidget* parent, int width, const QString& suffix = QString());

// The title-bar buttons at the right end of a title bar width wide.
QRect TitleCloseButtonRect(int width);
QRect TitleMinimizeButtonRect(int width);

// The frame of a borderless window: title bar, edges, title label, close
// button and the title-bar drag on the title image and label.
struct TSkinFrame {
    QLabel* ImageMain_top_left = nullptr;
    QLabel* ImageMain_top_center = nullptr;
    QLabel* ImageMain_top_right = nullptr;
    QLabel* ImageMain_left = nullptr;
    QLabel* ImageMain_right = nullptr;
    QLabel* ImageMain_bottom_left = nullptr;
    QLabel* ImageMain_bottom = nullptr;
    QLabel* ImageMain_bottom_right = nullptr;
    QLabel* LabelTitle = nullptr;
    TzwImageBtn* zwImageBtnClose = nullptr;
    TTitleBarDrag* TitleDrag = nullptr;

    // Places the pieces for a window of that size (again after a resize).
    void Layout(const QSize& size);
    // Puts the title label and the close button above the client's controls.
    void Raise() const;
};
TSkinFrame MakeSkinFrame(QWidget* window);

} // namespace ui

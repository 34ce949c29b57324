/*
 * Creates child controls through Make, then adds the skin's inks, pictures or behaviour. Each
 * control is parented on creation, so the parent deletes it and the returned pointers own nothing.
 * Font and unset colours are inherited from the window, which StyleClient prepares. MakeSkinFrame
 * combines these helpers into a whole window frame, whose Layout and Raise the window calls again
 * when its size or its controls change.
 */
#include "ui/WidgetFactory.h"

#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include "ui/TitleBarDrag.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

namespace ui {

using namespace skin;

namespace {

void SetInk(QWidget* w, const QColor& ink)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, ink);
    w->setPalette(pal);
}

// The font is left to inheritance from the parent; only the ink is set here. As with any Qt child,
// a control made on a window that is already visible stays hidden until it is shown.
template <class W>
W* MakeWithText(QWidget* parent, const char* name, const QString& text, const QRect& r, const QColor& ink)
{
    auto* w = Make<W>(parent, name, r);
    w->setText(text);
    SetInk(w, ink);
    return w;
}

} // namespace

void CentreOnMainWindow(QWidget* dialog)
{
    QRect area;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // The dialog itself and a hidden main window are passed over, so neither can serve as the
        // place to centre on.
        if (w != dialog && w->objectName() == QLatin1String("FormDialbeamMain") && w->isVisible()) {
            area = w->frameGeometry();
            break;
        }
    }
    if (area.isEmpty()) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            area = screen->availableGeometry();
    }
    // The dialog needs its final size before this call. For a main window of 800 by 600 at (100,
    // 100) the centre is (499, 399), so a 300 by 200 dialog goes to (349, 299). With no window and
    // no screen it stays where it is.
    if (!area.isEmpty())
        dialog->move(area.center() - QPoint(dialog->width() / 2, dialog->height() / 2));
}

void StyleClient(QWidget* window, const QColor& background)
{
    window->setAutoFillBackground(true);
    QPalette pal = window->palette();
    pal.setColor(QPalette::Window, background);
    pal.setColor(QPalette::WindowText, kInk);
    // Base and Text are the colours of input fields; MakeEdit sets none itself and takes these
    // from the window. They stay the same whatever background is passed.
    pal.setColor(QPalette::Base, kWindowBack);
    pal.setColor(QPalette::Text, kInk);
    window->setPalette(pal);
    window->setFont(Font(kTextPixelSize));
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QRect& r, const QColor& ink)
{
    return MakeWithText<QLabel>(parent, name, text, r, ink);
}

QLabel* MakeImage(QWidget* parent, const char* name, const QPixmap& picture, const QRect& r)
{
    auto* l = Make<QLabel>(parent, name, r);
    l->setPixmap(picture);
    // Scaling lets a tiny picture fill any rectangle, which the one-pixel frame lines and the
    // narrow title-bar middle depend on.
    l->setScaledContents(true);
    return l;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, int maxLength, const QRect& r)
{
    auto* e = Make<QLineEdit>(parent, name, r);
    e->setMaxLength(maxLength);
    return e;
}

QCheckBox* MakeCheck(QWidget* parent, const char* name, const QString& text, const QRect& r)
{
    return MakeWithText<QCheckBox>(parent, name, text, r, kInk);
}

QRadioButton* MakeRadio(QWidget* parent, const char* name, const QString& text, const QRect& r,
                        const QColor& ink)
{
    return MakeWithText<QRadioButton>(parent, name, text, r, ink);
}

TzwToolbarBtn* MakeToolbarButton(QWidget* parent, const char* name, const QRect& r, const QString& caption)
{
    auto* b = Make<TzwToolbarBtn>(parent, name, r);
    // The height comes first because ApplyToolbarButtonSkin reads it back to pick the slices. The
    // floor of 4 matches the lowest face DrawToolbarSlices paints.
    b->SetImageHeight(qMax(4, r.height() - 2 * kSliceInset));
    ApplyToolbarButtonSkin(b);
    if (!caption.isEmpty())
        b->SetCaption(caption);
    // Called last, when geometry, pictures and caption are all in place.
    b->Loaded();
    return b;
}

TzwImageBtn* MakeImageButton(QWidget* parent, const char* name, const QRect& r, const GlyphPainter& glyph,
                             Ground ground)
{
    auto* b = Make<TzwImageBtn>(parent, name, r);
    // Make has already set the geometry, so the skin captures the button's real size.
    ApplyImageButtonSkin(b, glyph, ground);
    b->Loaded();
    return b;
}

QPushButton* MakeFocusButton(QWidget* parent, const char* name, int x, int y)
{
    auto* b = Make<QPushButton>(parent, name, QRect(x, y, 3, 3));
    b->setFocusPolicy(Qt::StrongFocus);
    // Inside a dialog this lets Enter press the button while it has the focus.
    b->setAutoDefault(true);
    return b;
}

// Covering is used instead of hiding because a hidden widget cannot hold the keyboard focus. The
// colour is read from the parent once, so style the parent first. The raise only beats siblings
// that exist by now; make the focus buttons before their cover.
QWidget* MakeCover(QWidget* parent, const char* name, const QRect& r)
{
    auto* cover = Make<QWidget>(parent, name, r);
    cover->setAutoFillBackground(true);
    QPalette pal = cover->palette();
    pal.setColor(QPalette::Window, parent->palette().color(QPalette::Window));
    cover->setPalette(pal);
    cover->setEnabled(false);
    cover->raise();
    return cover;
}

namespace {
constexpr int kTitleCenterPictureWidth = 8;
} // namespace

TTitleBarPieces MakeTitleBar(QWidget* parent, int width, const QString& suffix)
{
    const int h = kTitleBarHeight;
    const int corner = kTitleCornerWidth;
    // Returns a byte array by value; it lives until the end of the call that uses its constData,
    // and Make copies the name into a QString by then.
    auto name = [&suffix](const char* base) { return (QLatin1String(base) + suffix).toLatin1(); };
    TTitleBarPieces t;
    t.Left = MakeImage(parent, name("ImageMain_top_left").constData(),
                       TitleBar(QSize(corner, h), TitlePart::Left), QRect(0, 0, corner, h));
    // The middle is the same in every column: a narrow picture, stretched,
    // serves every width (and every window).
    t.Center = MakeImage(parent, name("ImageMain_top_center").constData(),
                         TitleBar(QSize(kTitleCenterPictureWidth, h), TitlePart::Center),
                         QRect(corner, 0, width - 2 * corner, h));
    t.Right = MakeImage(parent, name("ImageMain_top_right").constData(),
                        TitleBar(QSize(corner, h), TitlePart::Right), QRect(width - corner, 0, corner, h));
    return t;
}

QRect TitleCloseButtonRect(int width)
{
    return QRect(width - kTitleButtonMargin - kTitleButtonSize, kTitleButtonTop, kTitleButtonSize,
                 kTitleButtonSize);
}

QRect TitleMinimizeButtonRect(int width)
{
    // Derived from the close button, so both move together when the width or the margins change.
    return TitleCloseButtonRect(width).translated(-(kTitleButtonSize + kTitleButtonGap), 0);
}

TSkinFrame MakeSkinFrame(QWidget* window)
{
    const QSize size = window->size();
    TSkinFrame f;
    const TTitleBarPieces bar = MakeTitleBar(window, size.width());
    f.ImageMain_top_left = bar.Left;
    f.ImageMain_top_center = bar.Center;
    f.ImageMain_top_right = bar.Right;
    const QPixmap line = Line(QSize(1, 1), kFrameLine);
    // The edges start with empty rectangles and get their real ones from Layout below.
    f.ImageMain_left = MakeImage(window, "ImageMain_left", line, QRect());
    f.ImageMain_right = MakeImage(window, "ImageMain_right", line, QRect());
    f.ImageMain_bottom_left = MakeImage(window, "ImageMain_bottom_left", line, QRect());
    f.ImageMain_bottom = MakeImage(window, "ImageMain_bottom", line, QRect());
    f.ImageMain_bottom_right = MakeImage(window, "ImageMain_bottom_right", line, QRect());
    f.LabelTitle = Make<QLabel>(window, "LabelTitle", QRect());
    StyleTitleLabel(f.LabelTitle);
    f.zwImageBtnClose = MakeImageButton(window, "zwImageBtnClose", TitleCloseButtonRect(size.width()),
                                        CloseGlyph(), Ground::TitleBar);
    f.TitleDrag = new TTitleBarDrag(window);
    f.TitleDrag->AddHandle(f.ImageMain_top_center);
    // The label lies over the middle image as its sibling, so a press on it would not reach the
    // image; it needs the filter itself. The corner pieces are not handles.
    f.TitleDrag->AddHandle(f.LabelTitle);
    // Layout uses the pieces without checking for null, so it can run only after all of them
    // exist.
    f.Layout(size);
    // Controls the window adds later are stacked above the frame, so Raise is needed again after
    // them.
    f.Raise();
    return f;
}

void TSkinFrame::Layout(const QSize& size)
{
    const int w = size.width();
    const int h = size.height();
    const int bar = kTitleBarHeight;
    const int corner = kTitleCornerWidth;
    const int line = kFrameLineWidth;
    ImageMain_top_left->setGeometry(0, 0, corner, bar);
    ImageMain_top_center->setGeometry(corner, 0, w - 2 * corner, bar);
    ImageMain_top_right->setGeometry(w - corner, 0, corner, bar);
    // The sides run from under the title bar to the window's bottom and overlap the bottom pieces
    // at the corners; all of them share one colour, so it does not show.
    ImageMain_left->setGeometry(0, bar, line, h - bar);
    ImageMain_right->setGeometry(w - line, bar, line, h - bar);
    ImageMain_bottom_left->setGeometry(0, h - line, corner, line);
    ImageMain_bottom->setGeometry(corner, h - line, w - 2 * corner, line);
    ImageMain_bottom_right->setGeometry(w - corner, h - line, corner, line);
    const QRect close = TitleCloseButtonRect(w);
    // The rectangle moves with the width but keeps its size, so the pictures drawn for the button
    // still fit.
    zwImageBtnClose->setGeometry(close);
    // The title takes what is left up to 8 pixels before the close button.
    LabelTitle->setGeometry(kTitleLabelLeft, kTitleLabelTop, close.left() - kTitleLabelLeft - 8, 15);
}

void TSkinFrame::Raise() const
{
    LabelTitle->raise();
    zwImageBtnClose->raise();
}

} // namespace ui

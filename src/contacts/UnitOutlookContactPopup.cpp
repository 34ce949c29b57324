/*
 * Shows one caller's card in a small frameless window that stays on top, leaving the keyboard
 * where it was. CreateFormOutlookContactPopup supplies the one shared window, and ShowContact
 * fills its labels, places it and shows it. Closing merely hides it, so the next call uses the
 * same object again with new texts.
 */
#include "contacts/UnitOutlookContactPopup.h"

#include "platform/VCardBook.h"
#include "ui/SkinPalette.h"
#include "ui/SkinPictures.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

TFormOutlookContactPopup* FormOutlookContactPopup = nullptr;

namespace {
constexpr int kWidth = 260;
constexpr int kHeight = 124;
constexpr int kBand = skin::kTitleBarHeight;
constexpr int kMargin = 10; // from the screen's work area

void SetLine(QLabel* label, const QString& text)
{
    // Texts from a card are shown as they are, never as markup.
    label->setText(text);
    label->setToolTip(text);
}
} // namespace

// Two settings work together: WA_ShowWithoutActivating keeps show() from activating the window,
// and WindowDoesNotAcceptFocus keeps a click from doing so.
TFormOutlookContactPopup::TFormOutlookContactPopup(QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setObjectName("FormOutlookContactPopup");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    ui::StyleClient(this, skin::kWindowBack);
    resize(kWidth, kHeight);
    LabelName = ui::MakeLabel(this, "LabelName", QString(), QRect(10, 5, kWidth - 40, 18), skin::kInkOnDark);
    LabelName->setFont(skin::Font(13, true));
    zwImageBtnClose = ui::MakeImageButton(this, "zwImageBtnClose", ui::TitleCloseButtonRect(kWidth),
                                          skin::CloseGlyph(), skin::Ground::TitleBar);
    zwImageBtnClose->OnClick = [this] { hide(); };
    LabelCompany = ui::MakeLabel(this, "LabelCompany", QString(), QRect(10, kBand + 6, kWidth - 20, 16));
    LabelNumber = ui::MakeLabel(this, "LabelNumber", QString(), QRect(10, kBand + 24, kWidth - 20, 18));
    LabelNumber->setFont(skin::Font(13, true));
    LabelEmail = ui::MakeLabel(this, "LabelEmail", QString(), QRect(10, kBand + 44, kWidth - 20, 16));
    LabelNote = ui::MakeLabel(this, "LabelNote", QString(), QRect(10, kBand + 62, kWidth - 20, 16),
                              skin::kInkMuted);
    // By default a QLabel guesses whether its text is rich text; with PlainText, angle brackets in
    // a card's name or note are drawn as characters.
    for (QLabel* l : {LabelName, LabelCompany, LabelNumber, LabelEmail, LabelNote})
        l->setTextFormat(Qt::PlainText);
}

// Clears the shared pointer only if it names this object, so the next Create call makes a new
// window.
TFormOutlookContactPopup::~TFormOutlookContactPopup()
{
    if (FormOutlookContactPopup == this)
        FormOutlookContactPopup = nullptr;
}

// Sets all five labels, empty ones included, so nothing of the previous caller's card remains.
void TFormOutlookContactPopup::ShowContact(const vplat::PimContact& contact, const QString& number)
{
    namespace F = vplat::VCardField;
    const vplat::VCard& c = contact.card;
    SetLine(LabelName, contact.FullName());
    QStringList org;
    // Empty parts are left out, so a card with just a department shows that alone, without a stray
    // " / ".
    for (int id : {int(F::Company), int(F::Department)})
        if (const QString t = vplat::GetVCardField(c, id); !t.isEmpty())
            org << t;
    SetLine(LabelCompany, org.join(QStringLiteral(" / ")));
    SetLine(LabelNumber, number);
    SetLine(LabelEmail, vplat::GetVCardField(c, F::Email));
    // The text up to the first line break, or the whole note if it has none; the label is one line
    // high.
    SetLine(LabelNote, vplat::GetVCardField(c, F::Note).section(QLatin1Char('\n'), 0, 0));
    // The lower right of the work area of the screen the program is on.
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        // QRect::right() is the last pixel inside, hence the + 1. In a work area 1920 wide
        // starting at 0, x is 1919 - 260 - 10 + 1 = 1650; the window covers 1650 to 1909 and
        // leaves 10 pixels free.
        move(area.right() - kWidth - kMargin + 1, area.bottom() - kHeight - kMargin + 1);
    }
    show();
    // show() does nothing for a window that is already visible, so raise() brings it to the front
    // when a second call replaces the card.
    raise();
}

// Clicks on the labels arrive here too, since a plain-text QLabel passes mouse events on to its
// parent.
void TFormOutlookContactPopup::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        hide();
}

void TFormOutlookContactPopup::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(QRect(0, 0, width(), kBand), skin::kAccent);
    p.setPen(skin::kFrameLine);
    // With a one-pixel pen, drawRect reaches one pixel past the rectangle's width and height;
    // without the - 1 the right and bottom lines would fall outside the window.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

TFormOutlookContactPopup* CreateFormOutlookContactPopup()
{
    if (!FormOutlookContactPopup)
        FormOutlookContactPopup = new TFormOutlookContactPopup();
    return FormOutlookContactPopup;
}

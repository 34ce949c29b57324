// The main window's part of station SMS, instant messages and fixed-line
// SMS: the two slider buttons on the left edge that slide the SMS/IM panel
// out and back, the Tools menu's fixed-line SMS item with its availability
// switch (which also shows the favourites' and the phonebook's items), and
// the favourites' fixed-line SMS item.
#include "phone/UnitDialbeamMain.h"

#include "core/UnitLanguage.h"
#include "core/UnitSessionTimer.h"
#include "messaging/UnitFixedLineSMS.h"
#include "messaging/UnitLeftSlider.h"
#include "phone/UnitCallAssistance.h"
#include "phone/UnitF1Keypad.h"
#include "ui/SkinPictures.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"

#include <QAction>
#include <QLabel>
#include <QMenu>

namespace {
// Below the main window's title and menu bars, where the panel hangs.
constexpr int kSliderTop = 78;
// Both slider buttons take this place, 7 pixels wide and 60 high, and the two edge lines lie in
// its leftmost pixel column. One button and one line must therefore be hidden at any time.
const QRect kSliderButtonRect(1, 96, 7, 60);
const QColor kEdgeOpen(0x4a, 0x7c, 0xc0);

} // namespace

// Runs after AddOptionMenuItems, which makes the Tools menu that the SMS item is added to. The
// page starts with the closed look: the open line and the second button are hidden.
void TFormDialbeamMain::AddMessagingItems()
{
    QWidget* page = cxTabSheetAfterLogin;
    ImageCrack1 = ui::MakeImage(
        page, "ImageCrack1", skin::Line(QSize(1, 60), skin::kInk.lighter(250)),
        QRect(kSliderButtonRect.left(), kSliderButtonRect.top(), 1, kSliderButtonRect.height()));
    ImageLeft1 = ui::MakeImage(
        page, "ImageLeft1", skin::Line(QSize(1, 60), kEdgeOpen),
        QRect(kSliderButtonRect.left(), kSliderButtonRect.top(), 1, kSliderButtonRect.height()));
    ImageLeft1->hide();
    zwImageBtnLeftSlider = ui::MakeImageButton(page, "zwImageBtnLeftSlider", kSliderButtonRect,
                                               skin::TextGlyph(QStringLiteral("\u2039")));
    zwImageBtnLeftSlider2 = ui::MakeImageButton(page, "zwImageBtnLeftSlider2", kSliderButtonRect,
                                                skin::TextGlyph(QStringLiteral("\u203A")));
    zwImageBtnLeftSlider2->hide();
    zwImageBtnLeftSlider->OnClick = [this] { zwImageBtnLeftSliderClick(); };
    // Both buttons share one handler; the panel's visibility, not the button pressed, decides
    // which way it slides.
    zwImageBtnLeftSlider2->OnClick = [this] { zwImageBtnLeftSliderClick(); };

    dxBarFixedLineSMS = new QAction(QStringLiteral("Fixed Line SMS(Window)"), this);
    dxBarFixedLineSMS->setObjectName(QStringLiteral("dxBarFixedLineSMS"));
    connect(dxBarFixedLineSMS, &QAction::triggered, this, &TFormDialbeamMain::dxBarFixedLineSMSClick);
    dxBarSubItemMenuTools->addAction(dxBarFixedLineSMS);
    // Hidden until the PBX offers the service.
    dxBarFixedLineSMS->setVisible(false);
    ApplyMessagingCaptions();
}

void TFormDialbeamMain::ApplyMessagingCaptions()
{
    // The guard lets a caption change come before AddMessagingItems has made the item.
    if (dxBarFixedLineSMS)
        dxBarFixedLineSMS->setText(GetText("menu_tools_fixed_line_sms"));
}

void TFormDialbeamMain::zwImageBtnLeftSliderClick()
{
    TFormLeftSlider* panel = CreateFormLeftSlider();
    // A click may come in mid-slide. The running timer is stopped first, so that the old slide
    // does not go on beside the new one.
    panel->TimerLeftSlider->stop();
    raise();
    if (!panel->isVisible()) {
        OpenLeftSlider();
        return;
    }
    panel->StartClosing();
    zwImageBtnLeftSlider->show();
    zwImageBtnLeftSlider2->hide();
}

void TFormDialbeamMain::OpenLeftSlider()
{
    TFormLeftSlider* panel = CreateFormLeftSlider();
    // The edge takes its open look as the slide begins, not when it ends.
    ShowLeftSliderOpenLook(true);
    panel->StartOpening();
}

void TFormDialbeamMain::ShowLeftSliderOpenLook(bool open)
{
    // AddMessagingItems makes the two lines and the two buttons together, so this one pointer
    // answers for all four.
    if (!zwImageBtnLeftSlider)
        return;
    ImageCrack1->setVisible(!open);
    ImageLeft1->setVisible(open);
    zwImageBtnLeftSlider->setVisible(!open);
    zwImageBtnLeftSlider2->setVisible(open);
}

void TFormDialbeamMain::RestoreTopmostAfterSlide()
{
    // The main window goes back to what Stay On Top says, and counts as unchecked while that item
    // does not exist. The F1 keypad is set topmost whatever the item says.
    SetWindowTopmost(this, dxBarSubItemStayOnTop && dxBarSubItemStayOnTop->isChecked());
    if (FormF1Keypad)
        SetWindowTopmost(FormF1Keypad, true);
}

// Moves only a panel that is fully out and at rest, because during a slide the timer is still at
// work on it. With the main window at (500, 200) and a panel 300 wide, the panel goes to (200,
// 278).
void TFormDialbeamMain::KeepLeftSliderBeside()
{
    if (FormLeftSlider && FormLeftSlider->isVisible() && FormLeftSlider->Opened
        && !FormLeftSlider->TimerLeftSlider->isActive())
        FormLeftSlider->move(x() - FormLeftSlider->width(), y() + kSliderTop);
}

// Closes without a slide and never creates the panel. Opened and SlideStep are reset with the
// hiding, so no half-finished slide is left in them.
void TFormDialbeamMain::CloseLeftSliderNow()
{
    if (!FormLeftSlider)
        return;
    FormLeftSlider->TimerLeftSlider->stop();
    if (FormLeftSlider->isVisible()) {
        FormLeftSlider->hide();
        FormLeftSlider->Opened = false;
        FormLeftSlider->SlideStep = 0;
    }
    ShowLeftSliderOpenLook(false);
}

void TFormDialbeamMain::dxBarFixedLineSMSClick()
{
    TFormFixedLineSMS* w = CreateFormFixedLineSMS();
    w->show();
    w->raise();
    w->activateWindow();
}

void TFormDialbeamMain::dxBarButton_Friend_FixedSMSAddClick()
{
    TFormFixedLineSMS* w = CreateFormFixedLineSMS();
    QString number;
    // Without a selected favourite the window still opens, just with no target added.
    if (SelectedFavoriteNumber(number))
        w->AddFixedSMSTarget(number);
    w->show();
    w->raise();
}

void TFormDialbeamMain::SetFixedLineSmsAvailable(bool available, int maxLength)
{
    for (QAction* a : {dxBarFixedLineSMS, dxBarButton_Friend_FixedSMSAdd})
        if (a)
            a->setVisible(available);
    ShowPhonebookFixedSmsItem(available);
    // The SMS window is created here only when the service is offered; otherwise maxLength is
    // ignored.
    if (available)
        CreateFormFixedLineSMS()->SetMessageMaxLength(maxLength);
}

// The main window's share of the option windows: the twelve actions whose
// shortcuts come from the hot-key file, the menu items that open the option
// windows at their places in the menu tree, the log-in page's network
// button, and the connection dialog the registration timer asks for.
#include "phone/UnitDialbeamMain.h"

#include "phone/UnitAutoTuningWizard.h"

#include "core/Udebug.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitLanguage.h"
#include "phone/UnitAbout.h"
#include "phone/UnitAudioSetting.h"
#include "phone/UnitAutoTuningWizard.h"
#include "phone/UnitDialingRules.h"
#include "phone/UnitForwardSetting.h"
#include "phone/UnitHotkeySetting.h"
#include "phone/UnitNetConnection.h"
#include "phone/UnitNetSettingSimple.h"
#include "phone/UnitPasswordChange.h"
#include "phone/UnitPopupSetting.h"
#include "phone/UnitRingFileSetting.h"
#include "platform/VirtualKeys.h"
#include "ui/zwToolbarBtn.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>

namespace {

// The PBX keys of the last four rows (transfer, conference, hold, speaker).
constexpr uint8_t kRowKeys[] = {kKeyTransfer, kKeyConference, kKeyHold, kKeySpeaker};
// Rows from 8 on index kRowKeys after subtracting 8: row 10 gives kRowKeys[2], the hold key. The
// order there must match the last four actions of HotkeyAction.
constexpr int kFirstKeyRow = 8;

// The parent owns the action. It has no text until ApplyOptionCaptions gives it one.
QAction* NamedAction(QObject* parent, const char* name)
{
    auto* a = new QAction(parent);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

// Shows an option window that is not modal, or brings it forward.
void ShowOptionWindow(QWidget* window)
{
    if (!window)
        return;
    // Centred only while hidden, so a window the user has moved stays where it is when its menu
    // item is chosen again.
    if (!window->isVisible())
        ui::CentreOnMainWindow(window);
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace

// The one place that ties a row to its action. The order must follow kHotkeyTable, since captions,
// shortcuts and RunHotkeyAction all go by the same row number. A row out of range gives null.
QAction* TFormDialbeamMain::HotkeyAction(int row) const
{
    QAction* const actions[kHotkeyRows]
        = {Action_loginout, Action_gototray,    Action_exit,         Action_ipphone,
           Action_flexbtn,  Action_voicerecord, Action_videodisplay, Action_appsharing,
           Action_transfer, Action_conference,  Action_hold,         Action_speaker};
    return row >= 0 && row < kHotkeyRows ? actions[row] : nullptr;
}

void TFormDialbeamMain::CreateOptionActions()
{
    // The File menu's three items are the actions of the first rows.
    Action_loginout = dxBarLogOut;
    Action_gototray = dxBarGoTray;
    Action_exit = dxBarExit;
    // Holds the addresses of the members, so that the loop can fill them in. Entry i belongs to
    // row 3 + i: Action_transfer, at index 5, is row 8. A new entry must keep to the table's
    // order.
    QAction** own[] = {&Action_ipphone,      &Action_flexbtn,    &Action_voicerecord,
                       &Action_videodisplay, &Action_appsharing, &Action_transfer,
                       &Action_conference,   &Action_hold,       &Action_speaker};
    for (int i = 0; i < int(std::size(own)); ++i) {
        const int row = 3 + i;
        *own[i] = NamedAction(this, kHotkeyTable[row].Action);
        // The row is captured by value, as the loop variable is gone when the action fires. Rows 0
        // to 2 get no such connection, because RunHotkeyAction does nothing for them.
        connect(*own[i], &QAction::triggered, this, [this, row] { RunHotkeyAction(row); });
    }
    // Window-wide: the shortcuts work on both pages, before the menus exist.
    for (int row = 0; row < kHotkeyRows; ++row) {
        QAction* a = HotkeyAction(row);
        a->setShortcutContext(Qt::WindowShortcut);
        // Qt heeds an action's shortcut only once the action belongs to a widget, so each is added
        // to the window itself.
        addAction(a);
        SetHotkeyShortcut(row, 0);
    }

    dxBarConnection = NamedAction(this, "dxBarConnection");
    dxBarPWChange = NamedAction(this, "dxBarPWChange");
    dxBarDialRules = NamedAction(this, "dxBarDialRules");
    dxBarPopup = NamedAction(this, "dxBarPopup");
    dxBarSubItemShortCutManager = NamedAction(this, "dxBarSubItemShortCutManager");
    dxBarForward = NamedAction(this, "dxBarForward");
    dxBarAbout = NamedAction(this, "dxBarAbout");
    dxBarDifRing = NamedAction(this, "dxBarDifRing");
    dxBarAudio = NamedAction(this, "dxBarAudio");
    connect(dxBarDifRing, &QAction::triggered, this, &TFormDialbeamMain::dxBarDifRingClick);
    connect(dxBarAudio, &QAction::triggered, this, &TFormDialbeamMain::dxBarAudioClick);
    connect(dxBarConnection, &QAction::triggered, this, &TFormDialbeamMain::dxBarConnectionClick);
    connect(dxBarPWChange, &QAction::triggered, this, &TFormDialbeamMain::dxBarPWChangeClick);
    connect(dxBarDialRules, &QAction::triggered, this, &TFormDialbeamMain::dxBarDialRulesClick);
    connect(dxBarPopup, &QAction::triggered, this, &TFormDialbeamMain::dxBarPopupClick);
    connect(dxBarSubItemShortCutManager, &QAction::triggered, this,
            &TFormDialbeamMain::dxBarSubItemShortCutManagerClick);
    connect(dxBarForward, &QAction::triggered, this, &TFormDialbeamMain::dxBarForwardClick);
    connect(dxBarAbout, &QAction::triggered, this, &TFormDialbeamMain::dxBarAboutClick);

    connect(zwToolbarBtnNetSetting, &TzwToolbarBtn::clicked, this,
            &TFormDialbeamMain::zwToolbarBtnNetSettingClick);
}

// Needs the actions of CreateOptionActions and the language and call log sub-menus. Items inserted
// before the same anchor keep the order of the calls, so Connection comes first, then Change
// Password, then the language.
void TFormDialbeamMain::AddOptionMenuItems()
{
    // File, Setting: Connection and Change Password before the language,
    // Dialing Rules and Popup between the language and the call log.
    QAction* language = dxBarSubItemLang->menuAction();
    dxBarSubItemSetting->insertAction(language, dxBarConnection);
    dxBarSubItemSetting->insertAction(language, dxBarPWChange);
    QAction* callLog = dxBarSubItemCallLogOnOff->menuAction();
    dxBarSubItemSetting->insertAction(callLog, dxBarDialRules);
    dxBarSubItemSetting->insertAction(callLog, dxBarPopup);
    // Differential Ring and Audio after the call log.
    dxBarSubItemSetting->addAction(dxBarDifRing);
    dxBarSubItemSetting->addAction(dxBarAudio);

    // The English titles stand only until ApplyOptionCaptions replaces them.
    dxBarSubItemMenuTools = dxBarDockControl->addMenu(QStringLiteral("Tools"));
    dxBarSubItemMenuTools->setObjectName(QStringLiteral("dxBarSubItemMenuTools"));
    dxBarSubItemMenuTools->addAction(dxBarSubItemShortCutManager);
    dxBarSubItemMenuTools->addAction(dxBarForward);
    dxBarAudioWizard = AddAudioWizardMenuItem(dxBarSubItemMenuTools, this);
    dxBarSubItemMenuHelp = dxBarDockControl->addMenu(QStringLiteral("Help"));
    dxBarSubItemMenuHelp->setObjectName(QStringLiteral("dxBarSubItemMenuHelp"));
    // About must be in the Help menu before AddDesktopMenuItems runs, which inserts the user guide
    // in front of it.
    dxBarSubItemMenuHelp->addAction(dxBarAbout);
}

// CreateOptionActions must have run, as its actions are used unguarded. The two menus and the
// wizard item come later, from AddOptionMenuItems, and are skipped while null.
void TFormDialbeamMain::ApplyOptionCaptions()
{
    dxBarConnection->setText(GetText("menu_file_connection"));
    dxBarPWChange->setText(GetText("menu_file_chg_password"));
    dxBarDialRules->setText(GetText("menu_file_dialing_rules"));
    dxBarPopup->setText(GetText("menu_file_popup"));
    dxBarSubItemShortCutManager->setText(GetText("menu_tools_shortcut_manage"));
    dxBarForward->setText(GetText("menu_tools_forward"));
    if (dxBarAudioWizard)
        dxBarAudioWizard->setText(GetText("audio_wizard_title"));
    dxBarAbout->setText(GetText("menu_help_about"));
    dxBarDifRing->setText(GetText("menu_file_differential_ring"));
    dxBarAudio->setText(GetText("menu_file_audio"));
    // Starts at row 3: the first three rows are the File menu's own items and get no text here.
    for (int row = 3; row < kHotkeyRows; ++row)
        HotkeyAction(row)->setText(GetText(kHotkeyTable[row].TextKey));
    if (dxBarSubItemMenuTools)
        dxBarSubItemMenuTools->setTitle(GetText("menu_tools"));
    if (dxBarSubItemMenuHelp)
        dxBarSubItemMenuHelp->setTitle(GetText("menu_help"));
}

void TFormDialbeamMain::SetHotkeyShortcut(int row, uint16_t value)
{
    QAction* a = HotkeyAction(row);
    if (!a)
        return;
    const QKeyCombination key = vplat::KeyOfShortCut(EffectiveHotkey(row, value));
    // A value that yields no known key clears the shortcut, so the action's previous key does not
    // stay in force.
    a->setShortcut(key.key() == Qt::Key_unknown ? QKeySequence() : QKeySequence(key));
}

// A disabled action answers neither its shortcut nor its menu item, so Log Out, Go to Tray and
// Exit are also greyed in the File menu meanwhile.
void TFormDialbeamMain::SuspendHotkeyActions(bool suspend)
{
    for (int row = 0; row < kHotkeyRows; ++row)
        HotkeyAction(row)->setEnabled(!suspend);
}

// Passes a row on to the handler that the matching on-screen button uses. Row 9 presses
// kRowKeys[1], the conference key; row 3 becomes tool bar button 7; row 6 becomes LCD label 3.
void TFormDialbeamMain::RunHotkeyAction(int row)
{
    if (row >= kFirstKeyRow && row < kHotkeyRows) {
        // The call keys: as the call panel's buttons press them.
        btnMainCallFunctionClick(kRowKeys[row - kFirstKeyRow]);
        return;
    }
    switch (row) {
    case 3: // the on-screen phone and the flex buttons: the bottom tool bar's
    case 4: // buttons 7 and 8
        ToolbarClick(row + 4);
        return;
    case 5: // recording, video, sharing: the LCD's action labels 2 to 4
    case 6:
    case 7:
        cxLabelMainBtnClick(row - 3);
        return;
    // Rows 0 to 2 end here, as do numbers outside the table.
    default:
        return;
    }
}

void TFormDialbeamMain::zwToolbarBtnNetSettingClick()
{
    ToggleNetSettingUnder(zwToolbarBtnNetSetting);
}

// This and the handlers below read their form pointer at the click. While the form does not exist
// the click does nothing, as ShowOptionWindow returns on null.
void TFormDialbeamMain::dxBarConnectionClick()
{
    ShowOptionWindow(FormNetConnection);
}

void TFormDialbeamMain::dxBarPWChangeClick()
{
    ShowOptionWindow(FormPasswordChange);
}

void TFormDialbeamMain::dxBarDialRulesClick()
{
    ShowOptionWindow(FormDialingRules);
}

void TFormDialbeamMain::dxBarPopupClick()
{
    ShowOptionWindow(FormPopupSetting);
}

void TFormDialbeamMain::dxBarSubItemShortCutManagerClick()
{
    ShowOptionWindow(FormHotkeySetting);
}

void TFormDialbeamMain::dxBarForwardClick()
{
    ShowOptionWindow(FormForwardSetting);
}

void TFormDialbeamMain::dxBarDifRingClick()
{
    ShowOptionWindow(FormRingFileSetting);
}

void TFormDialbeamMain::dxBarAudioClick()
{
    ShowOptionWindow(FormAudioSetting);
}

// About opens like the option windows, not modal, so a second click brings the same window
// forward.
void TFormDialbeamMain::dxBarAboutClick()
{
    ShowOptionWindow(FormAbout);
}

// The main window's menu tree as a whole: the items no other area of the
// window makes (IP bridge, preferred codec, the messaging product's plug-in,
// the tool window's pages, mail, the hidden sub-menu of the shortcut
// actions), the order every item takes in its menu, the items each PBX
// system type has, and the handlers that do more than open a window.
#include "phone/UnitDialbeamMain.h"

#include "contacts/UnitPhonebookFiles.h"
#include "contacts/UnitToolbarWin.h"
#include "core/SettingKeys.h"
#include "core/UnitCommonProc.h"
#include "core/UnitDisplayProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitRegisterTimer.h"
#include "core/UnitRequests.h"
#include "phone/UnitSametime.h"
#include "platform/Registry.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <initializer_list>

namespace {

// The parent owns the action. The object name matters beyond debugging: OrderItems and
// SetItemVisible find items by it.
QAction* MenuItem(QObject* parent, const char* name, bool checkable = false)
{
    auto* a = new QAction(parent);
    a->setObjectName(QString::fromLatin1(name));
    a->setCheckable(checkable);
    return a;
}

// The name goes to the menu, not to the action that stands for it in the parent menu, which is why
// ItemName looks through to the menu.
QMenu* SubMenu(QWidget* parent, const char* name)
{
    auto* m = new QMenu(parent);
    m->setObjectName(QString::fromLatin1(name));
    return m;
}

// An item's name in the tree: a sub-menu goes by its menu's name.
QString ItemName(const QAction* a)
{
    return a->menu() ? a->menu()->objectName() : a->objectName();
}

// Puts the named items of a menu (or of the bar) in the given order; items
// the list does not name keep their order after them.
void OrderItems(QWidget* menu, std::initializer_list<const char*> order)
{
    // Each name moves its first match from rest to ordered, and what is left follows. A menu of a,
    // b, c, x ordered by {c, a} becomes c, a, b, x. A name that is not in the menu is skipped, so
    // the lists may name items that are not there.
    QList<QAction*> rest = menu->actions();
    QList<QAction*> ordered;
    for (const char* name : order) {
        for (qsizetype i = 0; i < rest.size(); ++i) {
            if (ItemName(rest[i]) == QLatin1String(name)) {
                ordered << rest.takeAt(i);
                break;
            }
        }
    }
    ordered << rest;
    // removeAction only detaches an action and does not delete it, so the same objects can go back
    // in their new order.
    for (QAction* a : ordered)
        menu->removeAction(a);
    menu->addActions(ordered);
}

// Only the menu's pointer is kept in the window, so its entries are looked up again by name. An
// entry that is not found is left as a null pointer.
TPhonebookMenu PhonebookMenuOf(QMenu* m)
{
    TPhonebookMenu p;
    p.dxBarSubItemPhoneBookManager = m;
    p.dxBarNew = m->findChild<QAction*>(QStringLiteral("dxBarNew"));
    p.dxBarOpen = m->findChild<QAction*>(QStringLiteral("dxBarOpen"));
    p.dxBarSaveAs = m->findChild<QAction*>(QStringLiteral("dxBarSaveAs"));
    p.dxBarImport = m->findChild<QAction*>(QStringLiteral("dxBarImport"));
    p.dxBarExport = m->findChild<QAction*>(QStringLiteral("dxBarExport"));
    p.dxBarSync = m->findChild<QAction*>(QStringLiteral("dxBarSync"));
    return p;
}

void SetItemVisible(QObject* window, const char* name, bool shown)
{
    // The menu is tried first because a sub-menu is hidden through its menuAction(), not through
    // the menu itself. The search covers all descendants of the window; an unknown name changes
    // nothing.
    if (auto* m = window->findChild<QMenu*>(QLatin1String(name)))
        m->menuAction()->setVisible(shown);
    else if (auto* a = window->findChild<QAction*>(QLatin1String(name)))
        a->setVisible(shown);
}

} // namespace

// Makes the items but places none in the menu bar's tree; AddMenuTreeItems does that and needs
// them to exist.
void TFormDialbeamMain::CreateMenuTreeActions()
{
    dxBarIPBridge = MenuItem(this, "dxBarIPBridge", true);
    connect(dxBarIPBridge, &QAction::triggered, this, &TFormDialbeamMain::dxBarIPBridgeClick);
    dxBarCodecSel = SubMenu(this, "dxBarCodecSel");
    const char* const codecNames[3] = {"dxBarCodecSelSystem", "dxBarCodecSel711", "dxBarCodecSel729"};
    // The tag, not the position, is sent and remembered: the item at position 2 carries tag 4.
    // dxBarCodecSelPopup translates the same values back to positions.
    const int codecTags[3] = {0, 1, 4};
    for (int i = 0; i < 3; ++i) {
        QAction* a = MenuItem(this, codecNames[i], true);
        a->setProperty("Tag", codecTags[i]);
        const int tag = codecTags[i];
        // The tag is captured by value, as the loop's variables are gone when the item is chosen.
        connect(a, &QAction::triggered, this, [this, tag] { dxBarCodecSel_Common(tag); });
        dxBarCodecSel->addAction(a);
        dxBarCodecSelItems[i] = a;
    }
    connect(dxBarCodecSel, &QMenu::aboutToShow, this, &TFormDialbeamMain::dxBarCodecSelPopup);
    // Both hidden until the PBX's system type is known.
    dxBarIPBridge->setVisible(false);
    // Hiding the menu's action takes the whole sub-menu out of its parent. AdaptMenusToSystemType
    // shows it again.
    dxBarCodecSel->menuAction()->setVisible(false);

    dxBarSametime = SubMenu(this, "dxBarSametime");
    dxBarButtonInstallSametime = MenuItem(this, "dxBarButtonInstallSametime");
    dxBarButtonRemoveSametime = MenuItem(this, "dxBarButtonRemoveSametime");
    dxBarSametime->addAction(dxBarButtonInstallSametime);
    dxBarSametime->addAction(dxBarButtonRemoveSametime);
    // Stays hidden until DetectSametime finds the product.
    dxBarSametime->menuAction()->setVisible(false);
    connect(dxBarButtonInstallSametime, &QAction::triggered, this,
            &TFormDialbeamMain::dxBarButtonInstallSametimeClick);
    connect(dxBarButtonRemoveSametime, &QAction::triggered, this,
            &TFormDialbeamMain::dxBarButtonRemoveSametimeClick);

    // The tool window's pages by their tool-bar tags.
    const std::pair<QAction**, int> pages[] = {{&dxBarToolPhoneBook, 1},
                                               {&dxBarToolCallLog, 2},
                                               {&dxBarToolRecoredList, 5},
                                               {&dxBarToolSchDial, 3},
                                               {&dxBarToolConfRoom, 6}};
    const char* const pageNames[] = {"dxBarToolPhoneBook", "dxBarToolCallLog", "dxBarToolRecoredList",
                                     "dxBarToolSchDial", "dxBarToolConfRoom"};
    for (int i = 0; i < int(std::size(pages)); ++i) {
        *pages[i].first = MenuItem(this, pageNames[i]);
        const int tag = pages[i].second;
        connect(*pages[i].first, &QAction::triggered, this, [this, tag] { ToolbarClick(tag); });
    }
    dxBarEmail = MenuItem(this, "dxBarEmail");
    connect(dxBarEmail, &QAction::triggered, this, &TFormDialbeamMain::dxBarEmailClick);

    // The shortcut actions without a visible item of their own.
    dxBarSubItemEvent = SubMenu(this, "dxBarSubItemEvent");
    // The pointers are copied into the list here, so these actions must have been made before this
    // method runs.
    dxBarSubItemEvent->addActions(
        {Action_transfer, Action_conference, Action_hold, Action_speaker, Action_Debug});
    dxBarSubItemEvent->menuAction()->setVisible(false);
}

// Runs after CreateMenuTreeActions and after the other areas have added their items: OrderItems
// only places what is already in a menu, and an item added later lands at the end.
void TFormDialbeamMain::AddMenuTreeItems()
{
    dxBarSubItemPhoneBookManager
        = AddPhonebookManagementMenu(dxBarSubItemMenuTools).dxBarSubItemPhoneBookManager;
    dxBarSubItemSetting->addAction(dxBarIPBridge);
    dxBarSubItemSetting->addMenu(dxBarCodecSel);
    dxBarSubItemSetting->addMenu(dxBarSametime);
    connect(dxBarSubItemSetting, &QMenu::aboutToShow, this, &TFormDialbeamMain::dxBarSubItemSettingPopup);
    dxBarSubItemView->addActions({dxBarToolPhoneBook, dxBarToolCallLog, dxBarToolRecoredList,
                                  dxBarToolSchDial, dxBarToolConfRoom, Action_ipphone});
    dxBarSubItemMenuTools->addActions(
        {Action_voicerecord, Action_videodisplay, Action_appsharing, dxBarEmail});
    dxBarDockControl->addMenu(dxBarSubItemEvent);

    // Every item at its place, whichever area of the window made it.
    OrderItems(dxBarDockControl,
               {"dxBarSubItemFile", "dxBarSubItemView", "dxBarSubItemMenuTools", "dxBarSubItemMenuHelp",
                "dxBarSubItemEvent"});
    OrderItems(dxBarSubItemFile,
               {"dxBarLogOut", "dxBarSubItemSetting", "dxBarSubItemStayOnTop", "dxBarSubItemTransparent",
                "dxBarSubItemWinOption", "dxBarGoTray", "dxBarExit"});
    // Names items made here and elsewhere alike. The codec sub-menu, for example, was appended
    // above but moves to the place before the languages.
    OrderItems(dxBarSubItemSetting,
               {"dxBarConnection", "dxBarPWChange", "dxBarIPBridge", "dxBarCodecSel", "dxBarSubItemLang",
                "dxBarDialRules", "dxBarPopup", "dxBarSubItemCallLogOnOff", "dxBarDifRing", "dxBarAudio",
                "dxBarAudioHookSwitch", "dxBarSametime"});
    OrderItems(dxBarSubItemView,
               {"dxBarToolPhoneBook", "dxBarToolCallLog", "dxBarToolRecoredList", "dxBarToolSchDial",
                "dxBarToolConfRoom", "Action_ipphone", "Action_flexbtn", "dxBarViewToolbar"});
    // The same happens to dxBarEmail, which was appended last and now stands between forwarding
    // and the fixed-line SMS.
    OrderItems(dxBarSubItemMenuTools,
               {"dxBarSubItemPhoneBookManager", "dxBarSubItemShortCutManager", "dxBarSubItemCallAssistance",
                "dxBarSubItemCallAssistance2", "Action_voicerecord", "Action_videodisplay",
                "Action_appsharing", "dxBarForward", "dxBarEmail", "dxBarFixedLineSMS", "dxBarLdapSearch",
                "dxBarAudioWizard"});
    OrderItems(dxBarSubItemMenuHelp, {"Action_Help", "dxBarAbout"});
}

// Can be called again after a change of language, as it only sets texts. The items of
// CreateMenuTreeActions must exist, since they are used unchecked.
void TFormDialbeamMain::ApplyMenuTreeCaptions()
{
    dxBarIPBridge->setText(GetText("menu_file_ip_bridge"));
    dxBarCodecSel->setTitle(GetText("menu_file_prefer_codec"));
    const char* const codecKeys[3] = {"menu_file_codec_system", "menu_file_codec_711", "menu_file_codec_729"};
    for (int i = 0; i < 3; ++i)
        dxBarCodecSelItems[i]->setText(GetText(QLatin1String(codecKeys[i])));
    dxBarSametime->setTitle(GetText("st_751_plugin"));
    dxBarButtonInstallSametime->setText(GetText("st_751_plugin_install"));
    dxBarButtonRemoveSametime->setText(GetText("st_751_plugin_remove"));
    dxBarToolPhoneBook->setText(GetText("menu_view_phonebook"));
    dxBarToolCallLog->setText(GetText("menu_view_call_log"));
    dxBarToolRecoredList->setText(GetText("menu_view_recorded_list"));
    dxBarToolSchDial->setText(GetText("menu_view_scheduled_dial"));
    dxBarToolConfRoom->setText(GetText("menu_view_conferenc_room"));
    dxBarEmail->setText(GetText("menu_tools_email"));
    dxBarSubItemEvent->setTitle(GetText("menu_hotkey_event"));
    // This menu is made only in AddMenuTreeItems, so it is checked, unlike the others.
    if (dxBarSubItemPhoneBookManager)
        ApplyPhonebookMenuLanguage(PhonebookMenuOf(dxBarSubItemPhoneBookManager));
}

void TFormDialbeamMain::AdaptMenusToSystemType(int systemType, bool newerGeneration)
{
    // Types 1, 4 and 6 forward nowhere; of them only 4 changes passwords.
    const bool small = systemType == 1 || systemType == 4 || systemType == 6;
    // Type 1 loses both entries, type 4 loses forwarding but keeps the password change, and type 5
    // keeps both.
    dxBarForward->setVisible(!small);
    dxBarPWChange->setVisible(!small || systemType == 4);
    // The newest generation of type 5, and type 7.
    const bool newest = newerGeneration && (systemType == 5 || systemType == 7);
    // Looked up by name because the list mixes a sub-menu with plain actions, some of them made by
    // other areas of the window.
    for (const char* name : {"dxBarIPBridge", "dxBarCodecSel", "dxBarLdapSearch", "dxBarAudioWizard"})
        SetItemVisible(this, name, newest);
}

void TFormDialbeamMain::DetectSametime()
{
    const vplat::Registry registry;
    // Without the product's key the sub-menu stays hidden and the window keeps its title.
    if (!sametime::ProductKeyExists(registry))
        return;
    gSametimeInstalled = true;
    dxBarSametime->menuAction()->setVisible(true);
    // The plug-in finds the window by this title.
    setWindowTitle(QStringLiteral("*FormDialbeamMain*"));
}

void TFormDialbeamMain::dxBarIPBridgeClick(bool checked)
{
    // The timer is stopped while the setting and the registration cycle change, and is started
    // again only when both are in place.
    TSessionTimer* timer = RegisterTimer();
    timer->SetEnabled(false);
    WriteSetting(ipkts::IPBRIDGE, checked ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    // A new registration at once, with the new setting in it.
    gRegistrationCycle = {.attempts = 1};
    timer->SetInterval(100);
    timer->SetEnabled(true);
}

void TFormDialbeamMain::dxBarSubItemSettingPopup()
{
    // The stored setting decides the check mark each time the menu opens; anything but exactly
    // "TRUE", a missing value included, shows it unchecked. setChecked() does not emit triggered,
    // so this does not start a new registration.
    dxBarIPBridge->setChecked(ReadSetting(ipkts::IPBRIDGE) == QLatin1String("TRUE"));
}

void TFormDialbeamMain::dxBarCodecSel_Common(int tag)
{
    SendCodecPreference(static_cast<uint8_t>(tag));
    // Kept in memory for dxBarCodecSelPopup; this method writes no setting.
    gCodecPreference = tag;
}

void TFormDialbeamMain::dxBarCodecSelPopup()
{
    // A checkable action toggles itself when chosen, and these three are not grouped, so the marks
    // are set afresh on each opening. Exactly one ends up checked: 4 marks the third item, and any
    // value other than 1 or 4 marks the system's choice.
    const int v = gCodecPreference;
    dxBarCodecSelItems[1]->setChecked(v == 1);
    dxBarCodecSelItems[2]->setChecked(v == 4);
    dxBarCodecSelItems[0]->setChecked(v != 1 && v != 4);
}

void TFormDialbeamMain::dxBarEmailClick()
{
    // Without the tool window the menu item does nothing. The empty strings open no particular
    // recipient or text.
    if (FormToolbarWin)
        FormToolbarWin->SendEmail(QString(), QString(), QString(), QString(), QString());
}

namespace {

void ShowPluginResult(const sametime::TResult& r)
{
    // TextKey is a key into the language texts, not the message itself. The last argument tells a
    // failure (2) from a success (0).
    ShowMsg(GetText(QLatin1String(r.TextKey)), QString(), r.Error ? 2 : 0);
}

} // namespace

void TFormDialbeamMain::dxBarButtonInstallSametimeClick()
{
    vplat::Registry registry;
    // The folder is worked out on first need and kept in the global for later callers.
    if (gAppFolder.isEmpty())
        gAppFolder = GetAppFolder();
    const sametime::TResult r = sametime::InstallPlugin(registry, gAppFolder);
    ShowPluginResult(r);
    // A failed installation leaves the pop-up settings below as they were.
    if (r.Error)
        return;
    // The plug-in shows calls in the graphic pop-up with its rings.
    WriteSetting(ipkts::POPUPSIMPLE_GRAPHIC, QStringLiteral("TRUE"));
    // The three POPUPSIMPLE settings are written together so that the graphic one alone is TRUE,
    // whatever was chosen before.
    WriteSetting(ipkts::POPUPSIMPLE_SIMPLE, QStringLiteral("FALSE"));
    WriteSetting(ipkts::POPUPSIMPLE_MULTI, QStringLiteral("FALSE"));
    WriteSetting(ipkts::POPUPRINGING, QStringLiteral("TRUE"));
    WriteSetting(ipkts::POPUPRINGBACK, QStringLiteral("TRUE"));
}

void TFormDialbeamMain::dxBarButtonRemoveSametimeClick()
{
    // Success and failure are both reported. The pop-up settings written by the installation are
    // not put back.
    ShowPluginResult(sametime::RemovePlugin(vplat::Registry()));
}

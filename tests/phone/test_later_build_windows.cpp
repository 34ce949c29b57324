// The telephone windows the start-up makes but does not show build their
// controls later: made at start they wait unbuilt; every way in from
// outside works on them as on a window built at once (same result); showing
// builds them; their picture is the same as that of one built at once; and
// one closed before it was built keeps the place the user left it at.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/SettingKeys.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCallTable.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitRegister.h"
#include "phone/PhoneTestKit.h"
#include "phone/UnitAudioSetting.h"
#include "phone/UnitAutoTuningWizard.h"
#include "phone/UnitCallAssistance.h"
#include "phone/UnitDesktopShortCut.h"
#include "phone/UnitDialingRules.h"
#include "phone/UnitFlexButtonSet.h"
#include "phone/UnitFlexButtons.h"
#include "phone/UnitForwardSetting.h"
#include "phone/UnitHookSwitchSetting.h"
#include "phone/UnitHotKeyEdit.h"
#include "phone/UnitHotkeySetting.h"
#include "phone/UnitIPPhone.h"
#include "phone/UnitLCDShortCutFriend.h"
#include "phone/UnitNetConnection.h"
#include "phone/UnitNetSettingSimple.h"
#include "phone/UnitPopupSetting.h"
#include "phone/UnitProfileSetting.h"
#include "phone/UnitRingFileSetting.h"
#include "phone/UnitSimplePopup.h"
#include "ui/LaterBuild.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

using phonetest::KeyWorker;
using phonetest::RecordingLink;

namespace {

// One way in from outside, and what it leaves to see (a caption, a flag,
// the keys it sent).
struct TEntry {
    // Appears in the failure message, next to the window's name, to tell which entry differed.
    const char* name;
    // Gets the window as a plain QWidget and returns what can be seen afterwards as text. Only the
    // equality of two such texts is tested, so an entry needs no expected value and may return
    // something that depends on the machine.
    std::function<std::string(QWidget*)> call;
};

// One window with the means to make it, to tell whether it is built, and to use it from outside.
struct TWindowCase {
    // Also becomes the test's name and part of the render's file name, so it must be unique and
    // made of letters and digits only.
    const char* window;
    // Makes the window unbuilt or built, depending on whether a TBuildLaterScope is alive during
    // the call. The caller deletes the result.
    std::function<QWidget*()> make;
    // A control only the build makes.
    const char* control;
    // Every entry gets a new pair of windows, so none can lean on a window another one has used.
    // The settings, however, stay for the whole test, and what an entry writes is there for the
    // entries after it.
    std::vector<TEntry> entries;
};

std::string Str(const QString& s)
{
    return s.toStdString();
}

// A word rather than a number, so that it can be appended to other text and still be read in a
// failure message.
std::string Flag(bool on)
{
    return on ? "yes" : "no";
}

// Wraps a function for one window class so that it fits TEntry. The cast back is not checked at
// run time, so W must be exactly the class that the case's make function creates.
template <class W> TEntry On(const char* name, std::function<std::string(W*)> call)
{
    return {name, [call](QWidget* w) { return call(static_cast<W*>(w)); }};
}

// Returns the stored hotkeys as raw bytes. A missing file gives "(none)", which keeps it apart
// from a file that exists but is empty.
std::string HotkeyFileText()
{
    QFile f(AppFile(QStringLiteral("\\Hotkey")));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string("(none)");
}

// The entries are made without captures before any fixture exists, so they reach the running
// test's link and worker through these two pointers. SetUp sets them and TearDown clears them;
// Sent() may only be called in between.
RecordingLink* gLink = nullptr;
KeyWorker* gWorker = nullptr;

// The keys an entry point sent to the PBX.
std::string Sent()
{
    // The keys wait in the worker until it runs, so the text would be incomplete if it were read
    // first.
    gWorker->Run();
    const std::string s = gLink->Text();
    gLink->Clear();
    return s;
}

// Called while the tests are being registered, before any SetUp. It may therefore only put
// functions together; a window or a setting touched here directly would come too early. Each alias
// stands for one window class and goes with On<> in that window's entries.
std::vector<TWindowCase> Cases()
{
    using F = TFormFlexButtons;
    using P = TFormSimplePopup;
    using I = TFormIPPhone;
    using S = TFormFlexButtonSet;
    using H = TFormHookSwitchSetting;
    using K = TFormHotkeySetting;
    using W = TFormAutoTuningWizard;
    using D = TFormDesktopShortCut;
    using N = TFormNetSettingSimple;
    using A = TFormCallAssistance;
    using R = TFormDialingRules;
    using O = TFormPopupSetting;
    using C = TFormNetConnection;
    using G = TFormRingFileSetting;
    using V = TFormForwardSetting;
    using L = TFormProfileSetting;
    using U = TFormAudioSetting;
    using E = TFormLCDShortCutFriend;
    return {
        {
            "TFormFlexButtons",
            [] { return static_cast<QWidget*>(CreateFormFlexButtons()); },
            "Panel_FlexWindow",
            {
                On<F>("label from the PBX",
                      [](F* w) {
                          // The label arrives from the PBX and may come before the window is
                          // built, so it has to be stored or has to cause the build.
                          w->SetFlexButtonLabel(3, "STASPD 12");
                          return Str(w->Button(3)->FlexPbxLabel->text());
                      }),
                On<F>("lamp",
                      [](F* w) {
                          w->SetFlexButtonLamp(5, 3);
                          return std::to_string(w->Button(5)->LampState);
                      }),
                On<F>("grid for a width", [](F* w) { return std::to_string(w->ArrangeFlexButtons(300)); }),
                On<F>("columns", [](F* w) { return std::to_string(w->ColumnCount()); }),
                On<F>("button look",
                      [](F* w) {
                          w->PaintFlexButton(2, 2);
                          return std::to_string(w->Button(2)->Look);
                      }),
                On<F>("click presses the key",
                      [](F* w) {
                          // The order of a real click: the pointer enters, presses, releases and
                          // leaves. The keys sent are the result.
                          w->OverlayEnter(4);
                          w->OverlayDown(4, Qt::LeftButton);
                          w->OverlayUp(4, Qt::LeftButton, true);
                          w->OverlayLeave(4);
                          return Sent();
                      }),
                On<F>("clear",
                      [](F* w) {
                          w->ClearFlexButton(12);
                          return Sent();
                      }),
                On<F>("menu",
                      [](F* w) {
                          w->PopupMenuFlexButtonPopup();
                          return Flag(w->FlexSetAttribute->isVisible());
                      }),
                On<F>("language",
                      [](F* w) {
                          w->ApplyLanguage();
                          // A change of language leaves a waiting window unbuilt, so the label
                          // must be made before it is read. In this order the entry also shows
                          // that the later build takes up the language. On a window built at once
                          // the call should change nothing.
                          w->EnsureBuilt();
                          return Str(w->LabelTitle->text());
                      }),
                On<F>("made again", [](F*) { return Flag(CreateFormFlexButtons()->LabelTitle != nullptr); }),
            },
        },
        {"TFormSimplePopup",
         [] { return static_cast<QWidget*>(CreateFormSimplePopup()); },
         "cxPageControlPopup",
         {
             On<P>("call pop-up",
                   [](P* w) {
                       // Stored before the call so that both windows choose the same kind of
                       // pop-up.
                       WriteSetting("POPUPSIMPLE_SIMPLE", "TRUE");
                       w->ShowCallPopup("301", "KIM, MINJI", true);
                       return Str(w->LabelTitle->text() + "|" + w->LabelRealName->text() + "|"
                                  + w->LabelRealNumber->text())
                           + Flag(w->isVisible());
                   }),
             On<P>("refresh while hidden",
                   [](P* w) {
                       // The window is hidden here, and the result is whether a refresh starts the
                       // close timer.
                       w->RefreshPopup();
                       return Flag(w->TimerCloseTimer->isActive());
                   }),
             On<P>("multi-call list",
                   [](P* w) {
                       w->FillMultiCallList();
                       // The list may not exist yet after the fill, so the window is built before
                       // its rows are counted.
                       w->EnsureBuilt();
                       return std::to_string(w->ListViewCallActivate->topLevelItemCount());
                   }),
             On<P>("LCD lines while hidden",
                   [](P* w) {
                       w->ShowLcdLines(" A ", " B ");
                       return Str(w->Label_LCD1->text());
                   }),
             On<P>("speaker lamp",
                   [](P* w) {
                       w->ShowSpeakerLamp(true);
                       // Asks whether the buttons would show if the window did. isVisible() would
                       // be false for both as long as the window is hidden, and the entry would
                       // prove nothing.
                       return Flag(w->btnHangup->isVisibleTo(w)) + Flag(w->btnAnswer1->isVisibleTo(w));
                   }),
             On<P>("name and number parts",
                   [](P* w) {
                       const QList<QWidget*> parts = w->NameAndNumberParts();
                       // The count alone would not reveal controls that are not made yet, so the
                       // list is also searched for null pointers.
                       return std::to_string(parts.size()) + Flag(!parts.contains(nullptr));
                   }),
             On<P>("close check",
                   [](P* w) {
                       w->TimerCloseTimerTimer();
                       return Flag(w->LabelRealName->isVisibleTo(w));
                   }),
             On<P>("speaker key",
                   [](P* w) {
                       w->btnSpeakerClick();
                       return Sent();
                   }),
             On<P>("captions",
                   [](P* w) {
                       w->FormShow();
                       return Str(w->LabelTitleMultiCall->text());
                   }),
             On<P>("made again", [](P*) { return Flag(CreateFormSimplePopup()->LabelTitle != nullptr); }),
         }},
        {
            "TFormIPPhone",
            [] { return static_cast<QWidget*>(CreateFormIPPhone()); },
            "PanelPhoneLCD",
            {
                On<I>("LCD lines",
                      [](I* w) {
                          w->ShowLcdLines("LINE ONE", "LINE TWO");
                          return Str(w->cxLabelPhoneLCD1->text() + "|" + w->cxLabelPhoneLCD2->text());
                      }),
                On<I>("feature lamp",
                      [](I* w) {
                          w->ShowLamp(24, true);
                          // Compares the lamp's picture with the lit one, because the lamp's state
                          // shows in nothing else that can be read here.
                          return Flag(w->LampImage(24)->pixmap().toImage()
                                      == w->ImageLedOn->pixmap().toImage());
                      }),
                On<I>("lamp image", [](I* w) { return Flag(w->LampImage(35) != nullptr); }),
                On<I>("speaker and hold lamps",
                      [](I* w) {
                          w->ShowLamp(36, true);
                          w->ShowLamp(37, true);
                          return Flag(w->zwBtnSPKOn->isVisibleTo(w)) + Flag(w->zwBtnHoldOn->isVisibleTo(w));
                      }),
                On<I>("key",
                      [](I* w) {
                          // The two calls count differently: KeyClick takes an index on the dial
                          // pad, while 100 lies in the feature keys' range of codes, 98 to 109.
                          w->KeyClick(5);
                          w->FeatureKeyUp(100);
                          return Sent();
                      }),
                On<I>("double click",
                      [](I* w) {
                          // The speaker key is passed as an argument and read from the window
                          // before KeyDblClick starts, so the call cannot build it in time and
                          // would pass on a null pointer.
                          w->EnsureBuilt();
                          w->KeyDblClick(w->zwBtnSPK);
                          return Sent();
                      }),
                On<I>("language",
                      [](I* w) {
                          w->ApplyLanguage();
                          w->EnsureBuilt();
                          return Str(w->LabelTitle->text() + "|" + w->zwBtnFWD->toolTip());
                      }),
                // The main window's tool bar writes the title of the window it
                // gets back.
                On<I>("made again", [](I*) { return Flag(CreateFormIPPhone()->LabelTitle != nullptr); }),
            },
        },
        {"TFormHookSwitchSetting",
         [] { return static_cast<QWidget*>(CreateFormHookSwitchSetting()); },
         "cxComboBoxHeadsetLists",
         {
             On<H>("headset calls",
                   [](H* w) {
                       // These calls come from the telephone and not from the dialog, so they must
                       // work without its controls. The result is the headset's own state, which
                       // has to be the same either way.
                       w->SetHeadsetLink(true);
                       w->SetHeadsetMute(true);
                       w->SetHeadsetAudio(true);
                       w->ResetHeadset();
                       return std::to_string(w->ActiveType) + Flag(w->HookSwitchEnabled);
                   }),
             On<H>("listed type", [](H* w) { return std::to_string(w->ListedType()); }),
             On<H>("layout for the flash numbers",
                   [](H* w) {
                       // Type 2 is the one with the flash numbers, so a right answer is the tall
                       // layout with the panel shown.
                       w->LayoutForType(2);
                       return std::to_string(w->height()) + Flag(w->Panel1->isVisibleTo(w));
                   }),
             On<H>("list change",
                   [](H* w) {
                       w->cxComboBoxHeadsetListsChange();
                       return Flag(w->CheckBoxEnableHookSwitch->isChecked());
                   }),
             On<H>("save",
                   [](H* w) {
                       // Saves a dialog the user never opened. The values must come from the
                       // stored settings, not from controls that do not exist yet, otherwise the
                       // save would overwrite them.
                       w->btnSaveClick();
                       return Str(ReadSetting("HEADSET_TYPE") + "|" + ReadSetting("HEADSET_INJECT"));
                   }),
             On<H>("language",
                   [](H* w) {
                       w->ApplyLanguage();
                       w->EnsureBuilt();
                       return Str(w->LabelTitle->text());
                   }),
             On<H>("made again",
                   [](H*) { return Flag(CreateFormHookSwitchSetting()->LabelTitle != nullptr); }),
         }},
        {"TFormFlexButtonSet",
         [] { return static_cast<QWidget*>(CreateFormFlexButtonSet()); },
         "CheckBoxCoCheck",
         {
             On<S>("open for a button",
                   [](S* w) {
                       // Opens the editor for one button. All its fields are filled in the same
                       // call, so the controls have to exist before the first of them is written.
                       w->ShowFlexButtonSet(7, "desk", "STA 205", "205", -1);
                       return Str(w->LabelTitle->text() + "|" + w->EditPhoneNumber->text() + "|"
                                  + w->EditDescription->text())
                           + Flag(w->isVisible());
                   }),
             On<S>("outside-line box",
                   [](S* w) {
                       // The check box has not been touched, so the handler works with whatever
                       // state the build gives it.
                       w->CheckBoxCoCheckClick();
                       return Flag(w->ComboBoxSpeedNum->isEnabled());
                   }),
             On<S>("save without a number", [](S* w) { return Flag(w->btnOKClick()) + Sent(); }),
             On<S>("language",
                   [](S* w) {
                       w->ApplyLanguage();
                       w->EnsureBuilt();
                       return Str(w->CheckBoxCoCheck->text());
                   }),
             On<S>("made again", [](S*) { return Flag(CreateFormFlexButtonSet()->LabelTitle != nullptr); }),
         }},
        {"TFormHotkeySetting",
         [] { return static_cast<QWidget*>(new TFormHotkeySetting()); },
         "HotKey1",
         {
             On<K>("load",
                   [](K* w) {
                       w->LoadHotkeys();
                       // Loading may only note the keys, so the edit fields are built before the
                       // first is read.
                       w->EnsureBuilt();
                       return std::to_string(w->HotKeys[0]->HotKey());
                   }),
             On<K>("duplicate", [](K* w) { return Flag(w->IsHotkeyDuplicate(3)); }),
             On<K>("save",
                   [](K* w) {
                       // Saving from an unbuilt window must write the same file as saving from a
                       // built one. Hotkeys missing from the file here would be lost for the user.
                       w->SaveHotkeys();
                       return HotkeyFileText();
                   }),
             On<K>("defaults",
                   [](K* w) {
                       // The button's result is read back from the file and not from the fields,
                       // so the entry also shows whether the defaults are stored.
                       w->btnDefaultClick();
                       return HotkeyFileText();
                   }),
             On<K>("assign",
                   [](K* w) {
                       w->SpeedButtonClick(2);
                       return HotkeyFileText();
                   }),
         }},
        {"TFormAutoTuningWizard",
         [] { return CreateFormAutoTuningWizard(); },
         "cxPageControlWizard",
         {
             On<W>("page", [](W* w) { return std::to_string(w->CurrentPage()); }),
             On<W>("opening",
                   [](W* w) {
                       w->FormShow();
                       // The number of sound devices depends on the machine, but both windows see
                       // the same ones.
                       return std::to_string(w->CurrentPage()) + "|"
                           + std::to_string(w->combo_spk_list->count());
                   }),
             On<W>("next",
                   [](W* w) {
                       w->btnNextClick();
                       return std::to_string(w->CurrentPage());
                   }),
             On<W>("auto start switch",
                   [](W* w) {
                       w->CheckBoxAutoEnableClick();
                       return Flag(w->CheckBoxAutoEnable->isChecked());
                   }),
             On<W>("level meters",
                   [](W* w) {
                       // The timer handler is called directly, as if the timer had fired on a
                       // window that has no sliders yet.
                       w->TimerGainShowTimer();
                       return std::to_string(w->TrackBarMic->value());
                   }),
             On<W>("language",
                   [](W* w) {
                       // The opposite order to the telephone windows above: the controls come
                       // first and the language is applied to them, so this covers the change on
                       // an existing window.
                       w->EnsureBuilt();
                       w->ApplyLanguage();
                       return Str(w->LabelIntro_Intro->text());
                   }),
         }},
        {"TFormDesktopShortCut",
         [] { return static_cast<QWidget*>(CreateFormDesktopShortCut()); },
         "ListViewDesktopList",
         {
             On<D>("rows",
                   [](D* w) {
                       // Mixes the calls on purpose: one row is added before the list is loaded
                       // and one after it. The final count shows whether the load treats the first
                       // row the same way in both windows.
                       w->InitDesktopList();
                       w->AddDesktopItem("Adam", "300");
                       w->LoadDesktopList();
                       w->AddDesktopItem("Zoe", "301");
                       return std::to_string(w->ListViewDesktopList->topLevelItemCount());
                   }),
             On<D>("selected number", [](D* w) { return Str(w->SelectedNumber()); }),
             On<D>("call and transfer without a row",
                   [](D* w) {
                       // No row is selected, so there is no number to call, and both menu items
                       // must cope with that.
                       w->menu_make_callClick();
                       w->menu_transferClick(kBtnKindTransferScreened);
                       return Sent();
                   }),
             On<D>("language",
                   [](D* w) {
                       // The menu text is read without EnsureBuilt(), so the menu item has to
                       // exist even while the window is still waiting.
                       w->ApplyLanguage();
                       return Str(w->menu_make_call->text());
                   }),
         }},
        {"TFormNetSettingSimple",
         [] { return static_cast<QWidget*>(new TFormNetSettingSimple()); },
         "cxComboboxProfile",
         {
             On<N>("profiles",
                   [](N* w) {
                       // Gives the address field a known content that does not depend on the
                       // folder's state.
                       WriteSetting(ipkts::ZAROIPADDRESS, "10.1.2.3");
                       w->LoadProfiles();
                       return Str(w->EditSystemIP->text());
                   }),
             On<N>("opening",
                   [](N* w) {
                       w->FormShow();
                       return std::to_string(w->ComboBoxMacAddrList->currentIndex());
                   }),
             On<N>("adapter row",
                   [](N* w) {
                       w->ComboBoxMacAddrListChange();
                       // The address comes from the machine's network adapters, which is why it is
                       // compared between the two windows and not with a fixed text.
                       return Str(w->LabelYourCurIPReal->text());
                   }),
             On<N>("profile change",
                   [](N* w) {
                       w->cxComboboxProfilePropertiesChange();
                       return Str(w->Edit_UserID->text());
                   }),
             On<N>("cancel",
                   [](N* w) {
                       // The window was never shown, so Cancel has nothing to close and must still
                       // be harmless.
                       w->btnCancelClick();
                       return Flag(w->isVisible());
                   }),
             On<N>("language",
                   [](N* w) {
                       w->EnsureBuilt();
                       w->ApplyLanguage();
                       return Str(w->LabelProfile->text());
                   }),
         }},
        {"TFormCallAssistance",
         [] { return static_cast<QWidget*>(CreateFormCallAssistance()); },
         "cxComboBoxList",
         {
             On<A>("list",
                   [](A* w) {
                       w->LoadCallAssistList();
                       return std::to_string(w->cxComboBoxList->count());
                   }),
             On<A>("call as typed",
                   [](A* w) {
                       // The test itself writes into the combo box on the next line, so here it
                       // has to ask for the build first.
                       w->EnsureBuilt();
                       w->cxComboBoxList->setEditText("205");
                       w->btnMakeCallClick();
                       return Sent();
                   }),
             On<A>("LCD lines",
                   [](A* w) {
                       w->ShowLcdLines("ONE", "TWO");
                       return Str(w->LabelAssLCD1->text() + "|" + w->LabelAssLCD2->text());
                   }),
             On<A>("speaker lamp",
                   [](A* w) {
                       w->ShowSpeakerLamp(true);
                       return Flag(w->btnSpkOn->isVisibleTo(w));
                   }),
             On<A>("LCD switch",
                   [](A* w) {
                       w->MenuDisplayLCDClick();
                       // The height shows whether the switch added or removed the LCD part,
                       // whichever state it started from.
                       return std::to_string(w->height());
                   }),
             On<A>("language",
                   [](A* w) {
                       w->ApplyLanguage();
                       w->EnsureBuilt();
                       return Str(w->MenuReloadPhonebook->text());
                   }),
             On<A>("made again",
                   [](A*) { return Flag(CreateFormCallAssistance()->cxComboBoxList != nullptr); }),
         }},
        {"TFormDialingRules",
         [] { return static_cast<QWidget*>(new TFormDialingRules()); },
         "GroupBoxAccess",
         {
             On<R>("opening",
                   [](R* w) {
                       // Stored before the opening, since FormShow() is expected to put it into
                       // the field.
                       WriteSetting(ipkts::COACCESSCODE, "9");
                       w->FormShow();
                       return Str(w->EditCoAccessCode->text());
                   }),
             On<R>("save",
                   [](R* w) {
                       // FormShow() has not run here, so what is stored comes from the state that
                       // the build or the constructor leaves.
                       w->btnSaveClick();
                       return Str(ReadSetting(ipkts::PAUSETIME));
                   }),
             On<R>("language",
                   [](R* w) {
                       w->EnsureBuilt();
                       w->ApplyLanguage();
                       return Str(w->GroupBoxAccess->title());
                   }),
         }},
        {"TFormPopupSetting",
         [] { return static_cast<QWidget*>(new TFormPopupSetting()); },
         "GroupBoxPopupWindow",
         {
             On<O>("opening",
                   [](O* w) {
                       w->FormShow();
                       return Flag(w->RadioSimple->isChecked()) + Flag(w->CheckBoxUseOwnPopup->isChecked());
                   }),
             On<O>("save",
                   [](O* w) {
                       // Two settings are read back together, so an error in either one shows up
                       // as a difference.
                       w->btnSaveClick();
                       return Str(ReadSetting(ipkts::POPUPSIMPLE) + "|" + ReadSetting(ipkts::USEOUTLOOK));
                   }),
             On<O>("language",
                   [](O* w) {
                       w->EnsureBuilt();
                       w->ApplyLanguage();
                       return Str(w->GroupBoxPopupWindow->title());
                   }),
         }},
        {"TFormNetConnection",
         [] { return static_cast<QWidget*>(new TFormNetConnection()); },
         "cxComboboxProfile",
         {
             On<C>("profiles",
                   [](C* w) {
                       // The same address as for the simple dialog, read here from this window's
                       // own field.
                       WriteSetting(ipkts::ZAROIPADDRESS, "10.1.2.3");
                       w->LoadProfiles();
                       return Str(w->EditCurrentSystemIP->text());
                   }),
             On<C>("opening",
                   [](C* w) {
                       w->FormShow();
                       return std::to_string(w->ComboBoxMacAddrList->count());
                   }),
             On<C>("adapter row",
                   [](C* w) {
                       w->ComboBoxMacAddrListChange();
                       return Str(w->LabelYourCurIPReal->text());
                   }),
             On<C>("profile change",
                   [](C* w) {
                       w->cxComboboxProfilePropertiesChange();
                       return Str(w->Edit_UserID->text());
                   }),
             On<C>("close",
                   [](C* w) {
                       // Closing must not fail because nothing was built, and the window stays
                       // hidden in both runs.
                       w->btnCloseClick();
                       return Flag(w->isVisible());
                   }),
         }},
        {"TFormRingFileSetting",
         [] { return static_cast<QWidget*>(new TFormRingFileSetting()); },
         "EditRing1",
         {
             On<G>("opening",
                   [](G* w) {
                       w->FormShow();
                       return Str(w->EditRing[0]->text()) + Flag(w->EditRing[1]->isEnabled());
                   }),
             On<G>("file chosen",
                   [](G* w) {
                       // Replaces the file dialog, which would otherwise wait for a user and hang
                       // the test.
                       w->OpenDialogRingfile = [](const QString&) { return QStringLiteral("/tmp/ring.wav"); };
                       // The buttons count the rows from 1 and EditRing counts from 0, so button 2
                       // fills EditRing[1].
                       w->btnRingClick(2);
                       return Str(w->EditRing[1]->text());
                   }),
             On<G>("listen without a file",
                   [](G* w) {
                       // No file is set for the row, and PlayingRow tells whether the window
                       // believes that something is playing.
                       w->btnListenClick(1);
                       return std::to_string(w->PlayingRow);
                   }),
             On<G>("save",
                   [](G* w) {
                       w->btnSaveClick();
                       return Flag(w->isVisible());
                   }),
         }},
        {"TFormForwardSetting",
         [] { return static_cast<QWidget*>(new TFormForwardSetting()); },
         "cxChkRemote",
         {
             On<V>("OK clears the forwarding",
                   [](V* w) {
                       // Nothing was chosen before OK, so the keys sent are those for the
                       // selection the dialog has at the start.
                       w->btnOKClick();
                       return Sent();
                   }),
             On<V>("language",
                   [](V* w) {
                       w->EnsureBuilt();
                       w->ApplyLanguage();
                       return Str(w->cxRadioClear->text());
                   }),
         }},
        {"TFormProfileSetting",
         [] { return static_cast<QWidget*>(new TFormProfileSetting()); },
         "EditProfileName",
         {
             On<L>("reset",
                   [](L* w) {
                       w->ResetFields();
                       return Str(w->EditSystemIP->text()) + Flag(w->radioLocal->isChecked());
                   }),
             On<L>("fill",
                   [](L* w) {
                       // A profile with every shown field filled. The mode is text in the profile
                       // but a pair of radio buttons in the window, so the button is checked as
                       // well.
                       TLoginProfile p;
                       p.Name = "home";
                       p.UserID = "205";
                       p.Mode = "REMOTE";
                       p.SystemIP = "10.0.0.9";
                       w->Fill(p);
                       return Str(w->EditProfileName->text() + "|" + w->Edit_UserID->text() + "|"
                                  + w->EditSystemIP->text())
                           + Flag(w->radioRemote->isChecked());
                   }),
             On<L>("OK without a name",
                   [](L* w) {
                       // Without a name the result must stay the same in both windows, and OK must
                       // not depend on the name field already being there.
                       w->btnOKClick();
                       return Str(w->Result.Name) + Flag(w->isVisible());
                   }),
         }},
        {"TFormAudioSetting",
         [] { return static_cast<QWidget*>(new TFormAudioSetting()); },
         "ComboBoxOutRing",
         {
             On<U>("opening",
                   [](U* w) {
                       w->FormShow();
                       // Only the counts are compared, because the devices found differ from one
                       // machine to another.
                       return std::to_string(w->ComboBoxOutRing->count()) + "|"
                           + std::to_string(w->ComboBoxIn->count());
                   }),
             On<U>("save",
                   [](U* w) {
                       w->btnSaveClick();
                       return Flag(w->isVisible());
                   }),
         }},
        {"TFormLCDShortCutFriend",
         [] { return static_cast<QWidget*>(CreateFormLCDShortCutFriend()); },
         "EditName",
         {
             On<E>("fill",
                   [](E* w) {
                       // Fills an editor that is still hidden. The check box is part of the answer
                       // because the first argument may decide its state.
                       w->FillFavoriteEditor(false, "Adam", "300");
                       return Str(w->EditName->text() + "|" + w->EditPhoneNumber->text())
                           + Flag(w->chkUpdate->isChecked());
                   }),
             On<E>("OK without a name", [](E* w) { return Flag(w->btnOKClick()); }),
             On<E>("language",
                   [](E* w) {
                       w->ApplyLanguage();
                       w->EnsureBuilt();
                       return Str(w->LabelTitle->text());
                   }),
             On<E>("made again",
                   [](E*) { return Flag(CreateFormLCDShortCutFriend()->LabelTitle != nullptr); }),
         }},
    };
}

// Makes the window the way the start-up does. The scope object ends when the function returns, so
// windows made later are built at once again, and the waiting one can be built by whatever uses
// it.
QWidget* MadeAtStart(const TWindowCase& c)
{
    ui::TBuildLaterScope later;
    return c.make();
}

// Searches the whole tree of children for the case's control by its object name. The name has to
// be set in the build for this to work, and a wrong name would make every window look unbuilt.
bool Built(QWidget* w, const TWindowCase& c)
{
    return w->findChild<QObject*>(QLatin1String(c.control)) != nullptr;
}

// Runs each test once per window, with its own folders, link and worker.
class LaterBuiltWindows : public ::testing::TestWithParam<TWindowCase> {
protected:
    void SetUp() override
    {
        phonetest::FreshFolders();
        LoadLanguageFileFrom(gAppFolder + "/Language.txt");
        // Both globals get a fixed value, since the keys a window sends can depend on them.
        // TearDown puts the system type back to 0 for the tests outside this suite.
        gSystemType = 5;
        gSpeakerOn = false;
        gLink = &link;
        worker = std::make_unique<KeyWorker>(link);
        gWorker = worker.get();
    }
    void TearDown() override
    {
        worker.reset();
        // Cleared together with the worker, so that no entry can reach an object that is gone.
        gWorker = nullptr;
        gLink = nullptr;
        gSystemType = 0;
    }
    // Declared before the worker, which keeps using it until it is destroyed.
    RecordingLink link;
    std::unique_ptr<KeyWorker> worker;
};

// Runs each entry twice, first on a waiting window and then on one built at once, and compares the
// two texts. Nothing says what the right text is, so an error common to both windows would not be
// noticed here.
TEST_P(LaterBuiltWindows, EveryWayInWorksAsOnAWindowBuiltAtOnce)
{
    const TWindowCase& c = GetParam();
    for (const TEntry& e : c.entries) {
        QWidget* later = MadeAtStart(c);
        // The entry would prove nothing if the window were already built, so this is checked
        // before the call and ends the test.
        ASSERT_FALSE(Built(later, c)) << c.window;
        const std::string lazily = e.call(later);
        // Deleted before the second window is made, so that a make function that keeps its window
        // in a global does not hand back this one.
        delete later;
        // Throws away keys that the entry did not read or that the window sent while being
        // deleted. Left in the link, they would turn up in the second run's result.
        Sent();

        QWidget* now = c.make();
        ASSERT_TRUE(Built(now, c));
        const std::string atOnce = e.call(now);
        delete now;
        Sent();
        EXPECT_EQ(lazily, atOnce) << c.window << ": " << e.name;
    }
}

// Building late only helps the start-up if nothing builds the window by accident. An early build
// would go unnoticed by the other tests, because the window would still work.
TEST_P(LaterBuiltWindows, TurnsOfTheEventLoopAndAChangeOfLanguageLeaveItWaiting)
{
    const TWindowCase& c = GetParam();
    std::unique_ptr<QWidget> w(MadeAtStart(c));
    // Until the main window's first paint the start-up's event loop turns
    // (Qt's own polish request of a new window among its events).
    QCoreApplication::processEvents();
    // A second turn, for events that were posted while the first one was running.
    QCoreApplication::processEvents();
    EXPECT_FALSE(Built(w.get(), c));
    // Applies the language already in use, so the call goes through all the windows without
    // changing a text.
    ApplyLanguage(gLanguageMode);
    EXPECT_FALSE(Built(w.get(), c));
}

// Shows one window to see that this builds it, then compares the pictures of two others that are
// never shown. The shown one is not used for the picture, because being on the screen may change
// how it looks.
TEST_P(LaterBuiltWindows, ShowingBuildsItAndItsPictureIsTheSame)
{
    const TWindowCase& c = GetParam();
    std::unique_ptr<QWidget> shown(MadeAtStart(c));
    EXPECT_FALSE(Built(shown.get(), c));
    shown->show();
    EXPECT_TRUE(Built(shown.get(), c));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown.get()));
    // Gone before the next window is made, so the two cannot be the same object.
    shown.reset();

    std::unique_ptr<QWidget> later(MadeAtStart(c));
    // Noted before the build, because the code that places a window needs its final size while it
    // is still waiting.
    const QSize unbuiltSize = later->size();
    // The polish before a first paint builds it; the events its controls
    // posted (scroll bars, layouts) are handled before the paint, as they
    // are for the window built at once.
    later->ensurePolished();
    EXPECT_TRUE(Built(later.get(), c));
    // Done for both windows at the same point, so that their pictures are taken in the same state.
    QCoreApplication::processEvents();
    const QImage lazily = later->grab().toImage();
    later.reset();
    std::unique_ptr<QWidget> now(c.make());
    QCoreApplication::processEvents();
    const QImage atOnce = now->grab().toImage();
    now.reset();

    phonetest::SaveRenders(lazily, QStringLiteral("later_built_") + QLatin1String(c.window));
    EXPECT_EQ(unbuiltSize, atOnce.size()) << c.window << ": the size is there before the controls";
    EXPECT_EQ(lazily.size(), atOnce.size()) << c.window;
    // An exact comparison of every pixel, without any tolerance.
    EXPECT_TRUE(lazily == atOnce) << c.window;
    if (!(lazily == atOnce)) // to look at the difference
        phonetest::SaveRenders(atOnce, QStringLiteral("later_built_") + QLatin1String(c.window) + "_at_once");
}

// The child windows the main window places: one closed before it was built
// keeps the place the user left it at; shown and closed, it writes its own.
TEST_F(LaterBuiltWindows, ClosedBeforeItWasBuiltItKeepsTheRememberedPlace)
{
    // This test takes no parameter, although its fixture has one, and therefore brings its own
    // table. The layout function casts back to the real class, because Layout() is not part of
    // QWidget.
    struct {
        const char* window;
        std::function<QWidget*()> make;
        std::function<TChildLayout*(QWidget*)> layout;
    } cases[] = {
        {"TFormFlexButtons", [] { return static_cast<QWidget*>(CreateFormFlexButtons()); },
         [](QWidget* w) { return &static_cast<TFormFlexButtons*>(w)->Layout(); }},
        {"TFormIPPhone", [] { return static_cast<QWidget*>(CreateFormIPPhone()); },
         [](QWidget* w) { return &static_cast<TFormIPPhone*>(w)->Layout(); }},
    };
    for (const auto& c : cases) {
        std::unique_ptr<QWidget> w;
        {
            // The scope covers only the making, so that show() further down can build the window.
            ui::TBuildLaterScope later;
            w.reset(c.make());
        }
        TChildLayout* l = c.layout(w.get());
        *l = TChildLayout{};
        // Four different values that no window would take by itself, so that any overwriting
        // shows.
        l->RememberedLeft = 310;
        l->RememberedTop = 220;
        l->RememberedWidth = 500;
        l->RememberedHeight = 400;
        // Qt sends the close event to a hidden window too, so the code that remembers the place
        // runs here. It must notice that this window never had a place of its own.
        w->close();
        EXPECT_EQ(w->findChild<QObject*>("LabelTitle"), nullptr) << c.window << ": a close does not build it";
        EXPECT_EQ(l->RememberedLeft, 310) << c.window;
        EXPECT_EQ(l->RememberedTop, 220) << c.window;
        EXPECT_EQ(l->RememberedWidth, 500) << c.window;
        EXPECT_EQ(l->RememberedHeight, 400) << c.window;

        // The counterpart: once shown, the window does write its place. Without this part, a close
        // that never stored anything would pass the test.
        w->show();
        w->move(40, 50);
        w->close();
        EXPECT_EQ(l->RememberedLeft, 40) << c.window;
        EXPECT_EQ(l->RememberedTop, 50) << c.window;
    }
}

// The bars read their place from the options when they show; one never
// shown (built later or not at all) leaves the stored place alone at the end.
TEST(LaterBuiltBars, NeverShownTheyKeepTheStoredPlace)
{
    // This test has no fixture, so it sets up its own empty folders and needs no worker.
    phonetest::FreshFolders();
    struct {
        const char* window;
        const char* x;
        std::function<QWidget*()> make;
    } cases[] = {
        {"TFormCallAssistance", "CallAssistance1_x",
         [] { return static_cast<QWidget*>(CreateFormCallAssistance()); }},
        {"TFormDesktopShortCut", "CallAssistance2_x",
         [] { return static_cast<QWidget*>(CreateFormDesktopShortCut()); }},
    };
    for (const auto& c : cases) {
        // The place the user left the bar at in an earlier session, which a bar that was never
        // shown must not replace.
        WriteOption(c.x, "123");
        {
            ui::TBuildLaterScope later;
            // The result is not kept, since making it again below reaches the same window through
            // its global, and that call's result is deleted.
            c.make();
        }
        delete c.make(); // made again it is built, still never shown
        EXPECT_EQ(ReadOption(c.x), "123") << c.window;

        QWidget* shown = c.make();
        shown->show();
        shown->move(40, 50);
        // Deleted without being closed, so the place must be written by the time the destructor
        // has finished.
        delete shown;
        EXPECT_EQ(ReadOption(c.x), "40") << c.window << ": shown, it writes its place";
    }
}

// Runs the parameterised tests for each window in Cases(). ValuesIn copies the list, so the
// temporary vector may go.
INSTANTIATE_TEST_SUITE_P(Phone, LaterBuiltWindows, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<TWindowCase>& info) {
                             // Names each test after its window, so a failure or a filter can
                             // refer to TFormIPPhone and not to a number.
                             return std::string(info.param.window);
                         });

} // namespace

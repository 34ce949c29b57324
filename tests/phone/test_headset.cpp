// The headset on the fake headset layer: what starts it, the two families'
// buttons as PBX keys, the lamps the terminal drives, attach and detach,
// the settings dialog's layouts and what its Save restarts; renders of
// both layouts.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <gtest/gtest.h>

#include <memory>

#include "common/TestEnv.h"
#include "core/Services.h"
#include "core/Udebug.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "phone/PhoneTestKit.h"
#include "phone/UnitHookSwitchSetting.h"
#include "platform/Headset.h"

using phonetest::KeyWorker;
using phonetest::RecordingLink;
using vplat::HeadsetControl;
using vplat::HeadsetLamp;
namespace FakeHeadset = vplat::FakeHeadset;

namespace {

// Runs the headset settings window over a fake device layer and watches it from three sides.
// Start() stores the two settings and makes the window, then FakeHeadset::Attach, Set and Press
// play the device. The results come back as key text from Sent(), as message counts from Traced()
// and as lamp states from FakeHeadset::Lamp. The fake layer and the trace window outlive a single
// test, so SetUp and TearDown bring them to a known state around each one. The window itself is
// deleted through the global FormHookSwitchSetting, before the layer is reset.
class Headset : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LoadLanguageFileFrom(vtest::SourceDir() + "/resources/Language.txt"); }
    void SetUp() override
    {
        phonetest::FreshFolders();
        ASSERT_TRUE(vplat::SelectHeadsetBackend("fake"));
        FakeHeadset::Reset();
        worker = std::make_unique<KeyWorker>(link);
        trace = EnsureTraceWindow();
        // Traced() counts over the whole memo, so text left by an earlier test would spoil the
        // counts.
        trace->Memo1->clear();
        trace->show();
        trace->SetStarted(true);
    }
    // The window goes first, because the port count below is only meaningful once its destructor
    // has run and before Reset() clears the fake layer. WhatStartsTheHeadset deletes its windows
    // itself, so this relies on the global pointer being null by then.
    void TearDown() override
    {
        delete FormHookSwitchSetting;
        EXPECT_EQ(FakeHeadset::OpenPorts(), 0) << "the window takes its headset along";
        trace->SetStarted(false);
        trace->hide();
        worker.reset();
        FakeHeadset::Reset();
        // The choice of the fake layer is process-wide and must not reach the tests that follow.
        vplat::ForgetHeadsetChoice();
        gRegistered = false;
    }
    // Both settings are written before the window is made, because its state right after creation
    // is what the tests compare with them. The caller gets a borrowed pointer, which TearDown
    // deletes through the global.
    TFormHookSwitchSetting* Start(const char* inject, const char* type)
    {
        WriteSetting(QStringLiteral("HEADSET_INJECT"), QString::fromLatin1(inject));
        WriteSetting(QStringLiteral("HEADSET_TYPE"), QString::fromLatin1(type));
        return CreateFormHookSwitchSetting();
    }
    // Lets the worker handle the queued keys, then takes the link's text and empties it, so each
    // call returns only what was sent since the previous one. A key shows as "k" and its code, and
    // an empty string means nothing went out.
    std::string Sent()
    {
        worker->Run();
        const std::string s = link.Text();
        link.Clear();
        return s;
    }
    // Counts occurrences since SetUp, not since the last call, so a test that expects one more
    // message has to add it to the earlier ones.
    int Traced(const char* text) const { return int(trace->Memo1->toPlainText().count(QLatin1String(text))); }

    // Declared before the worker that is built on it, so it is destroyed after the worker.
    RecordingLink link;
    std::unique_ptr<KeyWorker> worker;
    // Borrowed: TearDown stops and hides the trace window but does not delete it.
    Tfmdebug* trace = nullptr;
};

TEST_F(Headset, WhatStartsTheHeadset)
{
    // The type text gives the active number even when the headset is off: "FALSE" with "910" is
    // still type 1 but opens no port. "YES" and "x" switch it on just as "TRUE" does, while
    // "FALSE" and an empty text do not. An unlisted type such as "930" gives 0, and then "TRUE"
    // alone is not enough to start anything.
    const struct {
        const char* inject;
        const char* type;
        int active;
        bool enabled;
    } cases[] = {
        {"TRUE", "910", 1, true},  {"YES", "50/60", 2, true},  {"x", "8120", 3, true},
        {"TRUE", "9330", 4, true}, {"FALSE", "910", 1, false}, {"", "8120", 3, false},
        {"TRUE", "", 0, false},    {"TRUE", "930", 0, false},
    };
    for (const auto& c : cases) {
        TFormHookSwitchSetting* h = Start(c.inject, c.type);
        EXPECT_EQ(h->ActiveType, c.active) << c.inject << " " << c.type;
        EXPECT_EQ(h->HookSwitchEnabled, c.enabled) << c.inject << " " << c.type;
        EXPECT_EQ(FakeHeadset::OpenPorts(), c.enabled ? 1 : 0) << c.inject << " " << c.type;
        // True in the 9330 row alone, where the headset is on and the type is 4.
        EXPECT_EQ(h->GnNoMuteKey, c.enabled && c.active == 4);
        // Without this the next row would count this window's port as well as its own.
        delete h;
    }
}

TEST_F(Headset, PlantronicsTalkFlashAndSmart)
{
    // The number the flash button is expected to dial. It is stored before the window is made.
    WriteSetting(QStringLiteral("CS50_NUM_1"), QStringLiteral("205"));
    TFormHookSwitchSetting* h = Start("TRUE", "50/60");
    // Connected and attached are separate states: the first holds as soon as the headset is
    // started, the second only between Attach() and Detach().
    EXPECT_TRUE(h->DeviceConnected);
    EXPECT_FALSE(h->DeviceAttached);
    FakeHeadset::Attach();
    EXPECT_TRUE(h->DeviceAttached);
    EXPECT_EQ(Traced("OnDeviceAttached"), 1);

    // Off hook and on hook: one talk press each.
    FakeHeadset::Set(HeadsetControl::HookSwitch, true);
    EXPECT_EQ(Sent(), "k110");
    FakeHeadset::Set(HeadsetControl::HookSwitch, false);
    EXPECT_EQ(Sent(), "k110");
    EXPECT_EQ(Traced("OnTalkPressed"), 2);

    FakeHeadset::Press(HeadsetControl::Flash);
    // The flash keys are taken out of the link before the same number is sent directly, otherwise
    // both runs would end up in one text. Comparing the two avoids writing the dial codes here,
    // and the check for a non-empty text keeps two silent runs from passing as equal.
    const std::string flash = Sent();
    SendKeyEvent(kBtnModeDialKeys, 0, QStringLiteral("205"), 1, kBtnKindPlain);
    EXPECT_EQ(flash, Sent());
    EXPECT_FALSE(flash.empty());
    EXPECT_EQ(Traced("OnFlashPressed 1"), 1);

    // The Plantronics family ignores the mute button.
    FakeHeadset::Press(HeadsetControl::PhoneMute);
    EXPECT_EQ(Sent(), "");
    // The smart button is traced but sends no key.
    FakeHeadset::Press(HeadsetControl::Programmable);
    EXPECT_EQ(Traced("OnSmartPressed"), 1);
    EXPECT_EQ(Sent(), "");

    // The link and mute lamps are the GN family's.
    h->SetHeadsetLink(true);
    h->SetHeadsetMute(true);
    EXPECT_FALSE(FakeHeadset::Lamp(HeadsetLamp::OffHook));
    EXPECT_FALSE(FakeHeadset::Lamp(HeadsetLamp::Mute));

    FakeHeadset::Detach();
    EXPECT_FALSE(h->DeviceAttached);
    EXPECT_EQ(Traced("OnDeviceDetached"), 1);
}

TEST_F(Headset, TheRingSwitchesThePlantronicsAudio)
{
    TFormHookSwitchSetting* h = Start("TRUE", "910");
    h->SetHeadsetAudio(true); // not attached: nothing
    EXPECT_FALSE(h->AudioRequested);
    FakeHeadset::Attach();
    h->SetHeadsetAudio(true);
    // The request and the enabled state are two flags, and a successful switch-on sets both and
    // lights the ring lamp.
    EXPECT_TRUE(h->AudioRequested);
    EXPECT_TRUE(h->AudioEnabled);
    EXPECT_TRUE(FakeHeadset::Lamp(HeadsetLamp::Ring));
    EXPECT_EQ(Traced("bAudioEnabled = true"), 1);
    h->SetHeadsetAudio(true); // already on: nothing
    EXPECT_EQ(Traced("bAudioEnabled = true"), 1);
    // Talk switches the audio off and presses the speaker key.
    FakeHeadset::Set(HeadsetControl::HookSwitch, true);
    EXPECT_FALSE(h->AudioRequested);
    EXPECT_FALSE(FakeHeadset::Lamp(HeadsetLamp::Ring));
    EXPECT_EQ(Sent(), "k110");
    // The second way to end the audio: the caller switches it off and no talk press is involved.
    h->SetHeadsetAudio(true);
    h->SetHeadsetAudio(false);
    EXPECT_FALSE(h->AudioEnabled);
    EXPECT_FALSE(FakeHeadset::Lamp(HeadsetLamp::Ring));
}

TEST_F(Headset, GnHookMuteAndTheLampsOfType3)
{
    TFormHookSwitchSetting* h = Start("TRUE", "8120");
    FakeHeadset::Attach();
    FakeHeadset::Set(HeadsetControl::HookSwitch, true);
    EXPECT_EQ(Sent(), "k110");
    FakeHeadset::Press(HeadsetControl::PhoneMute);
    EXPECT_EQ(Sent(), "k104");
    FakeHeadset::Press(HeadsetControl::Flash); // no meaning for this family
    EXPECT_EQ(Sent(), "");

    // Both lamps are seen lit first, so that finding them dark after ResetHeadset() proves the
    // reset.
    h->SetHeadsetLink(true);
    EXPECT_TRUE(FakeHeadset::Lamp(HeadsetLamp::OffHook));
    h->SetHeadsetMute(true);
    EXPECT_TRUE(FakeHeadset::Lamp(HeadsetLamp::Mute));
    h->ResetHeadset();
    EXPECT_FALSE(FakeHeadset::Lamp(HeadsetLamp::OffHook));
    EXPECT_FALSE(FakeHeadset::Lamp(HeadsetLamp::Mute));
}

TEST_F(Headset, Type9330RunsTheCallbackOnlyAndItsMuteButtonDoesNothing)
{
    TFormHookSwitchSetting* h = Start("TRUE", "9330");
    FakeHeadset::Attach();
    FakeHeadset::Set(HeadsetControl::HookSwitch, true);
    EXPECT_EQ(Sent(), "k110");
    FakeHeadset::Press(HeadsetControl::PhoneMute);
    EXPECT_EQ(Sent(), "");
    // The same two calls light both lamps on type 3, whereas here they must leave them dark.
    h->SetHeadsetLink(true);
    h->SetHeadsetMute(true);
    EXPECT_FALSE(FakeHeadset::Lamp(HeadsetLamp::OffHook));
    EXPECT_FALSE(FakeHeadset::Lamp(HeadsetLamp::Mute));
}

TEST_F(Headset, TheDialogsLayoutsAndWhatSaveRestarts)
{
    TFormHookSwitchSetting* h = Start("TRUE", "910");
    FakeHeadset::Attach();
    EXPECT_EQ(Traced("OnDeviceAttached"), 1);
    h->show();
    // For types 1 to 3 the list entry has the same number as the type, and entry 0 means no
    // headset.
    EXPECT_EQ(h->cxComboBoxHeadsetLists->currentIndex(), 1);
    EXPECT_TRUE(h->CheckBoxEnableHookSwitch->isChecked());
    EXPECT_EQ(h->height(), 154);

    // Only entry 2 shows the flash panel, which makes the window 70 pixels taller, and only entry
    // 0 disables the check box. The order matters: entry 1 comes last, so the list is back on the
    // stored type 910 when the save below expects no restart.
    const struct {
        int entry;
        int height;
        bool flash;
        bool enable;
    } layouts[]
        = {{2, 224, true, true}, {0, 154, false, false}, {3, 154, false, true}, {1, 154, false, true}};
    for (const auto& l : layouts) {
        // Checked again in every round, as the handler is expected to uncheck it and an unchecked
        // box would show nothing.
        h->CheckBoxEnableHookSwitch->setChecked(true);
        h->cxComboBoxHeadsetLists->setCurrentIndex(l.entry);
        // Called by hand, so the test does not depend on whether setting the index from code runs
        // the handler.
        h->cxComboBoxHeadsetListsChange();
        EXPECT_FALSE(h->CheckBoxEnableHookSwitch->isChecked()) << "a change unchecks the box";
        EXPECT_EQ(h->height(), l.height) << l.entry;
        EXPECT_EQ(h->Panel1->isVisible(), l.flash) << l.entry;
        EXPECT_EQ(h->CheckBoxEnableHookSwitch->isEnabled(), l.enable) << l.entry;
    }
    // The same type, still on: nothing restarts.
    h->CheckBoxEnableHookSwitch->setChecked(true);
    h->btnSaveClick();
    EXPECT_FALSE(h->isVisible());
    // Still the one message from the first Attach(): the running headset was left alone.
    EXPECT_EQ(Traced("OnDeviceAttached"), 1);
    EXPECT_EQ(ReadSetting(QStringLiteral("HEADSET_INJECT")), "TRUE");
    EXPECT_EQ(ReadSetting(QStringLiteral("HEADSET_TYPE")), "910");

    // Another type: the old one stops, the new one starts.
    h->show();
    h->cxComboBoxHeadsetLists->setCurrentIndex(3);
    h->cxComboBoxHeadsetListsChange();
    h->CheckBoxEnableHookSwitch->setChecked(true);
    h->btnSaveClick();
    EXPECT_EQ(h->ActiveType, 3);
    // The two families have their own connected flags, so a change from type 1 to type 3 clears
    // one and sets the other. A port count of 1 shows that the old headset was closed.
    EXPECT_FALSE(h->DeviceConnected);
    EXPECT_TRUE(h->GnConnected);
    EXPECT_EQ(FakeHeadset::OpenPorts(), 1);
    EXPECT_EQ(ReadSetting(QStringLiteral("HEADSET_TYPE")), "8120");

    // Off: stopped, the type kept.
    h->show();
    h->CheckBoxEnableHookSwitch->setChecked(false);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Return must act as the Save button does. sendEvent delivers the key before it returns, so
    // the results can be checked at once.
    QApplication::sendEvent(h, &enter);
    EXPECT_FALSE(h->isVisible());
    EXPECT_FALSE(h->HookSwitchEnabled);
    EXPECT_EQ(h->ActiveType, 3);
    EXPECT_EQ(FakeHeadset::OpenPorts(), 0);
    EXPECT_EQ(ReadSetting(QStringLiteral("HEADSET_INJECT")), "FALSE");
}

TEST_F(Headset, AStored9330SurvivesSaveUnlessAnotherEntryIsPicked)
{
    // The blanks are stored on purpose: the box must show the number trimmed, and the save must
    // write it back as "206".
    WriteSetting(QStringLiteral("CS50_NUM_2"), QStringLiteral(" 206 "));
    TFormHookSwitchSetting* h = Start("TRUE", "9330");
    h->show();
    // The list has no entry for 9330, so nothing is selected and ListedType() must still answer 4.
    // Otherwise a plain Save would lose the stored type.
    EXPECT_EQ(h->cxComboBoxHeadsetLists->currentIndex(), -1);
    EXPECT_EQ(h->ListedType(), 4);
    EXPECT_EQ(h->EditFlashNum2->currentText(), "206");
    h->btnSaveClick();
    EXPECT_EQ(ReadSetting(QStringLiteral("HEADSET_TYPE")), "9330");
    EXPECT_EQ(ReadSetting(QStringLiteral("CS50_NUM_2")), "206");
    EXPECT_TRUE(h->GnNoMuteKey);

    h->show();
    h->cxComboBoxHeadsetLists->setCurrentIndex(0);
    h->cxComboBoxHeadsetListsChange();
    h->btnSaveClick();
    // Entry 0 is stored as an empty type text.
    EXPECT_TRUE(ReadSetting(QStringLiteral("HEADSET_TYPE")).isEmpty());
    EXPECT_EQ(h->ActiveType, 0);
    EXPECT_FALSE(h->HookSwitchEnabled);
}

TEST_F(Headset, EscapeClosesWithoutSaving)
{
    TFormHookSwitchSetting* h = Start("TRUE", "910");
    h->show();
    // Makes a change that a save would store as "FALSE", so the unchanged "TRUE" below shows that
    // Escape dropped it.
    h->CheckBoxEnableHookSwitch->setChecked(false);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(h, &esc);
    EXPECT_FALSE(h->isVisible());
    EXPECT_TRUE(h->HookSwitchEnabled);
    EXPECT_EQ(ReadSetting(QStringLiteral("HEADSET_INJECT")), "TRUE");
}

TEST_F(Headset, ADoubleClickInAFlashBoxConfirmsItsNumber)
{
    struct Confirming : ContactsServices {
        bool ConfirmNumber(const QString& number, const QPoint&, QString& confirmed) override
        {
            asked = number;
            // Differs from the number asked for, so the test can tell that the box takes over the
            // confirmed text.
            confirmed = QStringLiteral("+82 (31) 555-0001");
            return true;
        }
        QString asked;
    } contacts;
    // Points to an object on this test's stack, so it is set back to null before the test ends.
    gContactsServices = &contacts;
    WriteSetting(QStringLiteral("CS50_NUM_1"), QStringLiteral(" 0315550001 "));
    TFormHookSwitchSetting* h = Start("TRUE", "50/60");
    h->show();
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    // The event goes to the line edit inside the combo box, which is the widget the user really
    // clicks.
    QApplication::sendEvent(h->EditFlashNum1->lineEdit(), &dbl);
    gContactsServices = nullptr;
    EXPECT_EQ(contacts.asked, "0315550001");
    EXPECT_EQ(h->EditFlashNum1->currentText(), "+82 (31) 555-0001");
    EXPECT_TRUE(h->EditFlashNum2->currentText().isEmpty());
}

TEST_F(Headset, RendersBothLayouts)
{
    WriteSetting(QStringLiteral("CS50_NUM_1"), QStringLiteral("205"));
    WriteSetting(QStringLiteral("CS50_NUM_2"), QStringLiteral("0315551234"));
    TFormHookSwitchSetting* h = Start("TRUE", "50/60");
    h->show();
    // Lets the posted layout and polish events take effect before the window is grabbed.
    QApplication::processEvents();
    QImage img = h->grab().toImage();
    EXPECT_EQ(img.size(), QSize(300, 224));
    phonetest::SaveRenders(img, QStringLiteral("headset_flash"));
    h->cxComboBoxHeadsetLists->setCurrentIndex(3);
    h->cxComboBoxHeadsetListsChange();
    QApplication::processEvents();
    img = h->grab().toImage();
    EXPECT_EQ(img.size(), QSize(300, 154));
    phonetest::SaveRenders(img, QStringLiteral("headset_plain"));
}

} // namespace

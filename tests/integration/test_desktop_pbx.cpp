// The desktop windows against the test PBX on loopback: the flex keys'
// labels and lamps the PBX sends appear on the flex window, a click on
// button 12 presses key 43, programming a key (station number, outside-line
// speed dial) and clearing it reach the PBX as its key sequences, the call
// bar and the dialer dial a favourite, and the fake headset's hook switch
// answers a ringing call with the speaker key.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>
#include <string>

#include "common/TestEnv.h"
#include "core/UIpkts.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitRegister.h"
#include "integration/LoginFixture.h"
#include "pbx/TestPbxDisplay.h"
#include "phone/UnitCallAssistance.h"
#include "phone/UnitDesktopShortCut.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitFlexButtonSet.h"
#include "phone/UnitFlexButtons.h"
#include "phone/UnitHookSwitchSetting.h"
#include "phone/UnitPhoneServices.h"
#include "platform/Headset.h"

using namespace testpbx;

namespace {

class DesktopPbx : public logintest::LoginTest {
protected:
    void SetUp() override
    {
        LoginTest::SetUp();
        InstallPhoneWindowServices();
        ASSERT_TRUE(vplat::SelectHeadsetBackend("fake"));
        vplat::FakeHeadset::Reset();
        for (const auto& [key, value] : {std::pair{"bUserID", "TRUE"},
                                         {"UserID", "alice"},
                                         {"bUserPW", "TRUE"},
                                         {"UserPW", "s3cret"},
                                         {"bAutoLogin", "TRUE"}})
            AccessIniValue(false, QString::fromLatin1(key), QString::fromLatin1(value),
                           QStringLiteral("LOGIN"));
        WriteSetting(QStringLiteral("HEADSET_INJECT"), QStringLiteral("TRUE"));
        WriteSetting(QStringLiteral("HEADSET_TYPE"), QStringLiteral("910"));
        window = new TFormDialbeamMain();
        CreateFormFlexButtons();
        CreateFormFlexButtonSet();
        CreateFormCallAssistance();
        CreateFormDesktopShortCut();
        CreateFormHookSwitchSetting();
    }
    void TearDown() override
    {
        gBtnEventThread = nullptr;
        if (worker)
            worker->Stop();
        if (!window->CloseDone())
            window->close();
        delete FormHookSwitchSetting;
        delete FormDesktopShortCut;
        delete FormCallAssistance;
        delete FormFlexButtonSet;
        delete FormFlexButtons;
        delete window;
        vplat::FakeHeadset::Reset();
        vplat::ForgetHeadsetChoice();
        LoginTest::TearDown();
    }
    void ShowAndLogIn()
    {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        Advance(200);
        vtest::WaitUntil([] { return gSendQueue.load() > 0; });
        Advance(300);
        ASSERT_TRUE(WaitRegistered());
        // The keys go through a worker on the test's clock.
        StopBtnEventWorker();
        worker = std::make_unique<TThreadBtnStrEvent>(PbxKeyLink(), &clock);
        worker->Start();
        gBtnEventThread = worker.get();
        gSystemType = 5;
        gLastP5System = true;
        pbx.ClearReceived();
        m_sentBefore = Sent();
    }
    // Runs the worker to its end and gives what reached the PBX since the
    // last call: "k107 k235 d205".
    std::string Keys()
    {
        auto arrived = [&] { return pbx.ReceivedCount() >= size_t(Sent() - m_sentBefore); };
        for (int guard = 0; guard < 400; ++guard) {
            EXPECT_TRUE(vtest::WaitUntil([&] { return worker->Idle() || worker->WaitDueUs() >= 0; }));
            EXPECT_TRUE(vtest::WaitUntil(arrived));
            if (worker->Idle())
                break;
            const int64_t due = worker->WaitDueUs();
            clock.SetUs(due);
            EXPECT_TRUE(vtest::WaitUntil([&] { return worker->WaitDueUs() != due || worker->Idle(); }));
        }
        const std::string keys = KeyEventText(KeyEvents(pbx.Received()));
        pbx.ClearReceived();
        m_sentBefore = Sent();
        return keys;
    }
    void Clear() { Keys(); }
    // The presses of keys, each followed by its release.
    static std::string Presses(std::initializer_list<int> codes)
    {
        std::string s;
        for (int c : codes)
            s += (s.empty() ? "k" : " k") + std::to_string(c) + " k" + std::to_string(c + 128);
        return s;
    }
    // A number key by key.
    static std::string Digits(const char* digits)
    {
        std::string s;
        for (const char* p = digits; *p; ++p) {
            const int code = *p == '0' ? 25 : 16 + (*p - '1');
            s += (s.empty() ? "k" : " k") + std::to_string(code) + " k" + std::to_string(code + 128);
        }
        return s;
    }

    TFormDialbeamMain* window = nullptr;
    std::unique_ptr<TThreadBtnStrEvent> worker;

private:
    uint64_t m_sentBefore = 0;
};

TEST_F(DesktopPbx, FlexLabelsAndLampsAppearAndButton12PressesKey43)
{
    ShowAndLogIn();
    std::vector<QByteArray> labels(48, QByteArray("EMPTY"));
    labels[0] = "STASPD01";
    labels[1] = "SPD 02";
    labels[11] = "STA 212";
    labels[47] = "CO 05";
    ASSERT_TRUE(pbx.Send(FlexLabels(0x105, labels)));
    TFormFlexButtons* flex = FormFlexButtons;
    ASSERT_TRUE(vtest::WaitUntil([flex] { return flex->Button(48)->FlexPbxLabel->text() == "CO 05"; }));
    EXPECT_EQ(flex->Button(1)->FlexPbxLabel->text(), "SPD01");
    EXPECT_EQ(flex->Button(2)->FlexPbxLabel->text(), "SPD 02");
    EXPECT_EQ(flex->Button(12)->FlexPbxLabel->text(), "STA 212");
    EXPECT_TRUE(flex->Button(3)->FlexPbxLabel->text().isEmpty());

    ASSERT_TRUE(pbx.Send(LampMessage(0x105, FlexLeds({1, 24, 25, 48}))));
    ASSERT_TRUE(vtest::WaitUntil([flex] { return flex->Button(48)->LampState == 3; }));
    for (int n : {1, 24, 25})
        EXPECT_EQ(flex->Button(n)->LampState, 3) << n;
    EXPECT_EQ(flex->Button(2)->LampState, 2) << "a dark LED";
    ASSERT_TRUE(pbx.Send(LampMessage(0x105, FlexLeds({}))));
    ASSERT_TRUE(vtest::WaitUntil([flex] { return flex->Button(48)->LampState == 2; }));

    Clear();
    window->ToolbarClick(8);
    ASSERT_TRUE(flex->isVisible());
    QTest::mouseClick(flex->Button(12)->FlexOverlay, Qt::LeftButton);
    EXPECT_EQ(Keys(), Presses({43}));
}

TEST_F(DesktopPbx, ProgrammingAndClearArriveAsThePbxsSequences)
{
    ShowAndLogIn();
    gCoNumPlan = QStringLiteral("00");
    WriteSetting(QStringLiteral("COACCESSCODE"), QStringLiteral("9"));
    WriteSetting(QStringLiteral("PBXACCESSCODE"), QString());
    std::vector<QByteArray> labels(48, QByteArray("EMPTY"));
    labels[0] = "SPD 00";
    labels[4] = "SPD 01";
    ASSERT_TRUE(pbx.Send(FlexLabels(0x105, labels)));
    TFormFlexButtons* flex = FormFlexButtons;
    ASSERT_TRUE(vtest::WaitUntil([flex] { return flex->Button(5)->FlexPbxLabel->text() == "SPD 01"; }));
    Clear();

    // A station number on button 12.
    flex->SelectedButton = 12;
    flex->FlexSetAttribute->trigger();
    TFormFlexButtonSet* set = FormFlexButtonSet;
    ASSERT_TRUE(set->isVisible());
    set->EditPhoneNumber->setText(QStringLiteral("205"));
    ASSERT_TRUE(set->btnOKClick());
    EXPECT_EQ(Keys(), Presses({107, 43}) + " " + Digits("205") + " " + Presses({109, 110}));

    // An outside-line speed dial on button 5, in its own bin.
    flex->SelectedButton = 5;
    flex->FlexSetAttributeClick();
    EXPECT_TRUE(set->CheckBoxCoCheck->isChecked());
    EXPECT_EQ(set->ComboBoxSpeedNum->currentText(), "01");
    set->EditPhoneNumber->setText(QStringLiteral("5551234"));
    ASSERT_TRUE(set->btnOKClick());
    EXPECT_EQ(Keys(),
              Presses({107, 108}) + " " + Digits("0195551234") + " " + Presses({109, 110, 107, 36, 108}) + " "
                  + Digits("01") + " " + Presses({109, 110}));

    // Clear of button 12.
    flex->SelectedButton = 12;
    flex->FlexClear->trigger();
    EXPECT_EQ(Keys(), Presses({107, 43, 108, 109, 110}));
}

TEST_F(DesktopPbx, TheCallBarAndTheDialerDialAFavourite)
{
    ShowAndLogIn();
    window->AddOrUpdateFavorite(QStringLiteral("Bob"), QStringLiteral("205"), true);
    window->AddOrUpdateFavorite(QStringLiteral("Carol"), QStringLiteral("0311234567"), true);
    Clear();

    window->dxBarSubItemMenuCallAssist->trigger();
    TFormCallAssistance* bar = FormCallAssistance;
    ASSERT_TRUE(bar->isVisible());
    ASSERT_EQ(bar->cxComboBoxList->count(), 2);
    bar->cxComboBoxList->setCurrentIndex(1);
    bar->btnMakeCallClick();
    EXPECT_EQ(Keys(), "d0311234567");

    window->dxBarSubItemMenuCallAssist2->trigger();
    TFormDesktopShortCut* dialer = FormDesktopShortCut;
    ASSERT_TRUE(dialer->isVisible());
    ASSERT_EQ(dialer->ListViewDesktopList->topLevelItemCount(), 2);
    dialer->ListViewDesktopList->topLevelItem(0)->setSelected(true);
    dialer->menu_make_callClick();
    EXPECT_EQ(Keys(), "d205");
}

TEST_F(DesktopPbx, TheHeadsetsHookSwitchAnswersARingingCall)
{
    ShowAndLogIn();
    vplat::FakeHeadset::Attach();
    ASSERT_TRUE(FormHookSwitchSetting->DeviceAttached);
    Clear();
    // The speaker key goes at once, without the worker's pacing.
    vplat::FakeHeadset::Set(vplat::HeadsetControl::HookSwitch, true);
    EXPECT_EQ(Keys(), Presses({110}));
    std::vector<uint8_t> lamps(72, 0);
    lamps[36] = LampByte(0, 1);
    ASSERT_TRUE(pbx.Send(LampMessage(0x105, lamps)));
    ASSERT_TRUE(vtest::WaitUntil([] { return gSpeakerOn; }));
    // On hook again: the speaker key once more.
    vplat::FakeHeadset::Set(vplat::HeadsetControl::HookSwitch, false);
    EXPECT_EQ(Keys(), Presses({110}));
}

} // namespace

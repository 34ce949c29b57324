// The menu items the PBX hears of, against the test PBX: after the log-in
// the system type shows the items of the newest PBX, the IP-bridge switch
// registers the station again within 100 ms, and a codec choice is sent at
// once.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMenu>
#include <QTest>

#include "common/TestEnv.h"
#include "core/SettingKeys.h"
#include "core/UIpkts.h"
#include "core/UnitCommonProc.h"
#include "core/UnitDisplayProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitRegisterTimer.h"
#include "integration/LoginFixture.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitPhoneServices.h"

namespace {

class MenusPbx : public logintest::LoginTest {
protected:
    void SetUp() override
    {
        LoginTest::SetUp();
        // The newest generation of type 5.
        session.SetSystem(QByteArray("VP5-E.10"), 5);
        InstallPhoneWindowServices();
        window = new TFormDialbeamMain();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    void TearDown() override
    {
        window->close();
        delete window;
        LoginTest::TearDown();
    }
    void LogIn()
    {
        window->cxTextEditUserID->setText(QStringLiteral("bob"));
        window->cxTextEditPW->setText(QStringLiteral("pw42"));
        window->zwToolbarBtnLogInClick();
        Advance(200);
        vtest::WaitUntil([] { return gSendQueue.load() > 0; });
        Advance(300);
        ASSERT_TRUE(WaitRegistered());
    }
    TFormDialbeamMain* window = nullptr;
};

TEST_F(MenusPbx, TheNewestPbxShowsItsItemsAndTheBridgeRegistersAgainAt100Ms)
{
    EXPECT_FALSE(window->dxBarIPBridge->isVisible());
    LogIn();
    ASSERT_TRUE(vtest::WaitUntil([this] { return window->dxBarIPBridge->isVisible(); }));
    EXPECT_TRUE(window->dxBarCodecSel->menuAction()->isVisible());

    const int before = RegistrationsSeen();
    window->dxBarIPBridge->trigger();
    EXPECT_EQ(QStringLiteral("TRUE"), ReadSetting(ipkts::IPBRIDGE));
    EXPECT_FALSE(gRegistered);
    Advance(99);
    EXPECT_EQ(before, RegistrationsSeen()) << "not before 100 ms";
    Advance(1);
    ASSERT_TRUE(WaitRegistrations(before + 1)) << "a new registration at 100 ms";
    ASSERT_TRUE(WaitRegistered());
    // The station's information after it carries the bridge switch on.
    ASSERT_TRUE(vtest::WaitUntil([this] {
        for (const testpbx::Message& m : pbx.Received())
            for (const testpbx::Element& e : m.elements)
                if (e.id == 0x7F && e.value == QByteArray("\x05\x01\x01", 3))
                    return true;
        return false;
    }));
}

TEST_F(MenusPbx, ACodecChoiceIsSentAtOnce)
{
    LogIn();
    // Type 77 carries other requests too (a dial string): the codec's
    // preference is the one with element 12.
    auto preference = [this] {
        return pbx.Next(std::chrono::milliseconds(3000),
                        [](const testpbx::Message& m) { return m.type == 77 && m.Has(12); });
    };
    window->dxBarCodecSelItems[2]->trigger(); // G.729
    auto sent = preference();
    ASSERT_TRUE(sent);
    EXPECT_EQ(QByteArray("\x04", 1), sent->Value(12));
    EXPECT_EQ(4, gCodecPreference);
    window->dxBarCodecSelItems[1]->trigger(); // G.711
    sent = preference();
    ASSERT_TRUE(sent);
    EXPECT_EQ(QByteArray("\x01", 1), sent->Value(12));
    window->dxBarCodecSelItems[0]->trigger(); // the system's default
    sent = preference();
    ASSERT_TRUE(sent);
    EXPECT_EQ(QByteArray("\x00", 1), sent->Value(12));
}

TEST_F(MenusPbx, VoiceRecordAsksThePbxToRecordTheCall)
{
    LogIn();
    pbx.ClearReceived();
    // No voice channel: nothing to record, nothing asked.
    window->Action_voicerecord->trigger();
    // With the call's voice up, the PBX is asked (and starts the recording
    // when it says so).
    gVoiceChannels.store(1);
    window->Action_voicerecord->trigger();
    gVoiceChannels.store(0);
    auto request = pbx.NextOfType(165);
    ASSERT_TRUE(request);
    int asked = 0;
    for (const testpbx::Message& m : pbx.Received())
        asked += m.type == 165 ? 1 : 0;
    EXPECT_EQ(1, asked);
}

} // namespace

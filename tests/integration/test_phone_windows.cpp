// The telephone windows against the test PBX on loopback: the main window
// logs in by its remembered values at its first showing (no click), the
// LCD text and lamps the PBX sends show on the call panel and the
// on-screen phone, a number typed in the call box and the on-screen
// phone's keys reach the PBX as key and dial messages in order and paced,
// and the call box's history goes to its file at the close.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>
#include <optional>
#include <string>

#include "common/TestEnv.h"
#include "core/UIpkts.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitLamp.h"
#include "core/UnitRegister.h"
#include "core/UnitSessionTimer.h"
#include "integration/LoginFixture.h"
#include "pbx/TestPbxDisplay.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitF1Keypad.h"
#include "phone/UnitIPPhone.h"
#include "phone/UnitMessageDlg.h"
#include "phone/UnitPhoneServices.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

using namespace testpbx;

namespace {

class PhoneWindows : public logintest::LoginTest {
protected:
    void SetUp() override
    {
        LoginTest::SetUp();
        InstallPhoneWindowServices();
        for (const auto& [key, value] : {std::pair{"bUserID", "TRUE"},
                                         {"UserID", "alice"},
                                         {"bUserPW", "TRUE"},
                                         {"UserPW", "s3cret"},
                                         {"bAutoLogin", "TRUE"}})
            AccessIniValue(false, QString::fromLatin1(key), QString::fromLatin1(value),
                           QStringLiteral("LOGIN"));
        window = new TFormDialbeamMain();
        CreateFormIPPhone();
        CreateFormF1Keypad();
    }
    void TearDown() override
    {
        gBtnEventThread = nullptr;
        if (worker)
            worker->Stop();
        if (!window->CloseDone())
            window->close();
        delete FormIPPhone;
        delete FormF1Keypad;
        delete window;
        LoginTest::TearDown();
    }
    // Shown: the remembered log-in runs by itself.
    void ShowAndLogIn()
    {
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_TRUE(LogInDelayTimer()->Enabled()) << "auto log-in pressed Login";
        Advance(200);
        vtest::WaitUntil([] { return gSendQueue.load() > 0; });
        Advance(300);
        auto reg = pbx.NextOfType(31);
        ASSERT_TRUE(reg);
        EXPECT_EQ(QByteArray("alice"), reg->Value(0x6A));
        ASSERT_TRUE(WaitRegistered());
        ASSERT_TRUE(vtest::WaitUntil([this] {
            return window->LabelTitle && window->LabelTitle->text() == QStringLiteral("Vocantra - 200");
        }));
        // The keys go through a worker on the test's clock.
        StopBtnEventWorker();
        worker = std::make_unique<TThreadBtnStrEvent>(PbxKeyLink(), &clock);
        worker->Start();
        gBtnEventThread = worker.get();
        pbx.SetArrivalClock([this] { return clock.NowUs(); });
    }
    // What reached the PBX from the start: "k17 k145 d205" and the arrival
    // times in milliseconds after start.
    std::pair<std::string, std::string> Keys(int64_t startUs)
    {
        const std::vector<KeyEvent> events = KeyEvents(pbx.Received());
        std::string times;
        for (const KeyEvent& e : events)
            times += (times.empty() ? "" : " ") + std::to_string((e.arrivalUs - startUs) / 1000);
        return {KeyEventText(events), times};
    }

    TFormDialbeamMain* window = nullptr;
    std::unique_ptr<TThreadBtnStrEvent> worker;
};

TEST_F(PhoneWindows, RegistersByItselfAndShowsTheLcdAndLamps)
{
    ShowAndLogIn();
    EXPECT_EQ(window->cxPageControlMain->currentWidget(), window->cxTabSheetAfterLogin);
    // The lamp timer's first step after the log-in has painted every lamp
    // dark (a lamp lit in mode 0 before that step would look unchanged).
    ASSERT_TRUE(vtest::WaitUntil([] { return gLampPainted[36] == kLampDark; }));
    using namespace lcd;
    ASSERT_TRUE(pbx.Send(LcdMessage(
        0x105, Clear(0) + Text(" 200 ALICE & BOB") + Cursor(uint8_t(gLcdLine2Start)) + Text(" ON HOLD"))));
    std::vector<uint8_t> lamps(72, 0);
    lamps[36] = LampByte(0, 1); // speaker: a call is up
    lamps[37] = LampByte(1, 3); // hold, flashing
    lamps[25] = LampByte(1, 1); // REDIAL's lamp
    ASSERT_TRUE(pbx.Send(LampMessage(0x105, lamps)));
    // The lamp timer paints what the message set.
    ASSERT_TRUE(vtest::WaitUntil([this] { return !window->btnHangup->isHidden(); }));
    ASSERT_TRUE(vtest::WaitUntil(
        [this] { return window->LabelLCDInfo0->text() == QStringLiteral("200 ALICE & BOB"); }));
    EXPECT_EQ(window->LabelLCDInfo1->text(), "ON HOLD");
    // A call is up (the speaker lamp): the LCD panel shows the PBX's lines.
    EXPECT_FALSE(window->LcdIdleViewShowing());
    EXPECT_TRUE(window->LabelLCDInfo0->isVisible());
    EXPECT_FALSE(window->LabelMyNumber->isVisible());
    EXPECT_TRUE(FormIPPhone->cxLabelPhoneLCD1->text().startsWith(" 200 ALICE & BOB"));
    EXPECT_TRUE(FormIPPhone->cxLabelPhoneLCD2->text().startsWith(" ON HOLD"));
    EXPECT_TRUE(window->btnAnswer1->isHidden());
    EXPECT_FALSE(FormIPPhone->zwBtnSPKOn->isHidden());
    EXPECT_EQ(FormIPPhone->LampImage(25)->pixmap().toImage(), FormIPPhone->ImageLedOn->pixmap().toImage());
    // The flashing hold lamp lights its key in one step and darkens it in
    // another.
    ASSERT_TRUE(vtest::WaitUntil([this] { return !window->BtnHoldOn->isHidden(); }));
    ASSERT_TRUE(vtest::WaitUntil([this] { return window->BtnHoldOn->isHidden(); }));
    // The speaker lamp off again.
    lamps[36] = 0;
    ASSERT_TRUE(pbx.Send(LampMessage(0x105, lamps)));
    ASSERT_TRUE(vtest::WaitUntil([this] { return window->btnHangup->isHidden(); }));
    EXPECT_FALSE(gSpeakerOn);
    EXPECT_TRUE(window->LcdIdleViewShowing()) << "no call left: the idle view";
    EXPECT_TRUE(window->LabelMyNumber->isVisible());
}

TEST_F(PhoneWindows, CallBoxAndOnScreenPhoneKeysReachThePbxInOrder)
{
    ShowAndLogIn();
    gLastP5System = false; // an older PBX: the number goes key by key
    pbx.ClearReceived();
    uint64_t sentBefore = Sent();
    int64_t start = clock.NowUs();
    QLineEdit* box = window->cxComboBoxCallBox->lineEdit();
    QTest::keyClicks(box, QStringLiteral(" 205"));
    QTest::keyClick(box, Qt::Key_Return);
    StepKeyWorker(*worker, sentBefore);
    auto [keys, times] = Keys(start);
    EXPECT_EQ(keys, "k17 k145 k25 k153 k20 k148");
    EXPECT_EQ(times, "190 190 380 380 570 570");

    // The newest PBX takes the number as one dial message.
    gLastP5System = true;
    pbx.ClearReceived();
    sentBefore = Sent();
    start = clock.NowUs();
    window->cxComboBoxCallBox->setEditText(QStringLiteral("0311234567"));
    QTest::mouseClick(window->zwToolbarBtnCall->CaptionChild, Qt::LeftButton);
    StepKeyWorker(*worker, sentBefore);
    std::tie(keys, times) = Keys(start);
    EXPECT_EQ(keys, "d0311234567");
    EXPECT_EQ(times, "0");

    // The on-screen phone: a digit, the hold key, a feature key on its
    // release, and the speaker key at once.
    window->ToolbarClick(7);
    ASSERT_TRUE(FormIPPhone->isVisible());
    pbx.ClearReceived();
    sentBefore = Sent();
    start = clock.NowUs();
    QTest::mouseClick(FormIPPhone->zwImageBtnKey1, Qt::LeftButton);
    QTest::mouseClick(FormIPPhone->zwBtnHold, Qt::LeftButton);
    QTest::mousePress(FormIPPhone->zwBtnTrans->CaptionChild, Qt::LeftButton);
    QTest::mouseRelease(FormIPPhone->zwBtnTrans->CaptionChild, Qt::LeftButton);
    StepKeyWorker(*worker, sentBefore);
    std::tie(keys, times) = Keys(start);
    EXPECT_EQ(keys, "k16 k144 k111 k239 k98 k226");
    EXPECT_EQ(times, "190 190 380 380 570 570");
    // The pop-up keypad presses at once and echoes into the call box.
    pbx.ClearReceived();
    sentBefore = Sent();
    start = clock.NowUs();
    window->cxComboBoxCallBox->setEditText(QString());
    window->zwImageBtnPadClick();
    QTest::mouseClick(FormF1Keypad->zwImageBtnKeyP, Qt::LeftButton);
    StepKeyWorker(*worker, sentBefore);
    std::tie(keys, times) = Keys(start);
    EXPECT_EQ(keys, "k27 k155");
    EXPECT_EQ(window->cxComboBoxCallBox->currentText(), "#");
    for (const Message& m : pbx.Received()) {
        EXPECT_TRUE(m.wellFormed);
        EXPECT_EQ(m.stationId, 0x105u);
    }

    // The history, newest first, goes to its file at the close.
    EXPECT_EQ(window->CallBoxHistory(), QStringList({"0311234567", "205"}));
    window->close();
    EXPECT_EQ(ParseCallBoxHistory(vtest::ReadFileBytes(gAppFolder + "/Database/MainCallList")),
              QStringList({"0311234567", "205"}));
}

TEST_F(PhoneWindows, CloseSendsTheSpeakerKeyFirstWhileACallIsUp)
{
    ShowAndLogIn();
    std::vector<uint8_t> lamps(72, 0);
    lamps[36] = LampByte(0, 1);
    ASSERT_TRUE(pbx.Send(LampMessage(0x105, lamps)));
    ASSERT_TRUE(vtest::WaitUntil([] { return gSpeakerOn; }));
    pbx.ClearReceived();
    window->close();
    ASSERT_TRUE(vtest::WaitUntil([this] { return pbx.ReceivedCount() >= 3; }));
    const std::vector<Message> got = pbx.Received();
    EXPECT_EQ(KeyEventText(KeyEvents({got[0], got[1]})), "k110 k238") << "the speaker key before the rest";
    bool logout = false;
    for (const Message& m : got)
        logout = logout || m.type == 30;
    EXPECT_TRUE(logout);
    // Only once: the log-out found the speaker already released.
    EXPECT_EQ(KeyEventText(KeyEvents(got)), "k110 k238");
}

TEST_F(PhoneWindows, RefusedLogInShowsTheLogInPageWithTheReason)
{
    session.SetLoginResult(1, 3);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    Advance(200);
    vtest::WaitUntil([] { return gSendQueue.load() > 0; });
    Advance(300);
    ASSERT_TRUE(vtest::WaitUntil([] { return FormMessageDlg && FormMessageDlg->isVisible(); }));
    EXPECT_TRUE(window->LoginPageShowing()) << "logged out before the box shows";
    EXPECT_EQ(window->size(), QSize(423, 200));
    EXPECT_TRUE(FormMessageDlg->LabelDisplayText->text().endsWith(QStringLiteral("(3)")));
    FormMessageDlg->close();
}

} // namespace

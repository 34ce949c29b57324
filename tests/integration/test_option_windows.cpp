// The option windows against the test PBX on loopback, the session timers
// on a virtual clock: the connection dialog's Retry to another PBX address
// and Multicast to a PBX that answers in the multicast group, with STUN
// asked for only when it is on and not under way; call forwarding reaching
// the PBX as the key sequence while the trace dump masks the password's
// keys; and a password change masked in the dump, answered and refused.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <atomic>

#include "common/Coturn.h"
#include "common/TestEnv.h"
#include "core/UIpktsCore.h"
#include "core/Udebug.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitProfileStore.h"
#include "core/UnitRegisterTimer.h"
#include "core/UnitSessionTimer.h"
#include "integration/LoginFixture.h"
#include "pbx/TestPbxOptions.h"
#include "phone/UnitForwardSetting.h"
#include "phone/UnitNetConnection.h"
#include "phone/UnitPasswordChange.h"
#include "sigtrel/Sigtrel.h"
#include "ui/zwToolbarBtn.h"

#include <QRegularExpression>
#include <QTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace testpbx;
using logintest::LoginTest;

namespace {

void Click(TzwToolbarBtn* b)
{
    QTest::mouseClick(b->CaptionChild, Qt::LeftButton);
}

// The trace window on and empty; Text() is what it got since.
class Trace {
public:
    Trace()
    {
        w = EnsureTraceWindow();
        w->show();
        w->SetStarted(true);
        w->ClearLines();
    }
    ~Trace()
    {
        w->SetStarted(false);
        w->hide();
    }
    // A dump is lines of ten bytes: joined, a message's bytes run on.
    QString Text() const { return w->Memo1->toPlainText().remove(QLatin1Char('\n')); }
    Tfmdebug* w;
};

class OptionWindowsPbx : public LoginTest {
protected:
    void LogIn()
    {
        PressLogin();
        Advance(300);
        ASSERT_TRUE(WaitRegistered());
    }
    // Runs the key queue to its end, stepping the clock over each wait.
    bool DrainKeys()
    {
        return vtest::WaitUntil([this] {
            const int64_t due = gBtnEventThread->WaitDueUs();
            if (due >= 0)
                Advance(std::max<int64_t>(1, (due - clock.NowUs() + 999) / 1000));
            return gBtnEventThread->Idle();
        });
    }
    bool WaitKeys(size_t n)
    {
        return vtest::WaitUntil([this, n] { return PressedKeys(pbx.Received(), 0x105).size() >= n; });
    }
};

TEST_F(OptionWindowsPbx, RetryRegistersAtAnotherAddress)
{
    LogIn();
    TestPbx other;
    SessionPbx otherSession(other);
    ASSERT_TRUE(other.Ok());
    otherSession.SetNumberFor(0x105, "777");
    TFormNetConnection w;
    w.show();
    w.EditCurrentSystemIP->setText(QString::fromStdString(other.Address()));
    Click(w.btnRetry);
    EXPECT_EQ(0, otherSession.Registrations()) << "the registration waits for its timer";
    Advance(500);
    ASSERT_TRUE(vtest::WaitUntil([&] { return otherSession.Registrations() == 1; }));
    ASSERT_TRUE(WaitRegistered());
    EXPECT_EQ(other.AddressHost(), sigtrel::PbxAddress());
    EXPECT_EQ(QString::fromStdString(other.Address()), ReadSetting("ZAROIPADDRESS"));
    EXPECT_EQ(1, RegistrationsSeen()) << "the first PBX got no new registration";
    ASSERT_TRUE(vtest::WaitUntil([this] { return phone.title == QStringLiteral("Vocantra - 777"); }));
}

TEST_F(OptionWindowsPbx, MulticastRegistersWithThePbxInTheGroup)
{
    const uint32_t group = 0xEFFE0000u | (ParseAddress(RandomLoopbackAddress()) & 0xFFFF);
    TestPbx other("", 5588, group);
    SessionPbx otherSession(other);
    ASSERT_TRUE(other.Ok());
    ASSERT_TRUE(other.InGroup());
    WriteSetting("MULTICASTADDRESS", QString::fromStdString(AddressText(group)));
    WriteSetting("MULTICASTPORT", "5588");
    WriteLoginProfile(1, {"Office", "LOCAL", QString::fromStdString(pbx.Address()), "alice", "s3cret"});
    SetCurrentProfileKey("Profile1");
    LogIn();

    TFormNetConnection w;
    w.show();
    ASSERT_EQ("Office", w.cxComboboxProfile->currentText());
    Click(w.btnMultiCast);
    EXPECT_EQ(kNoStationId, gStationId.load());
    Advance(500);
    ASSERT_TRUE(vtest::WaitUntil([&] { return otherSession.Registrations() == 1; }));
    auto reg = other.NextOfType(31);
    ASSERT_TRUE(reg);
    EXPECT_EQ(kNoStationId, reg->stationId);
    ASSERT_TRUE(WaitRegistered());
    EXPECT_EQ(other.AddressHost(), sigtrel::PbxAddress()) << "the PBX that answered in the group";
    EXPECT_EQ(1, RegistrationsSeen());
    TLoginProfile p;
    ASSERT_TRUE(ReadLoginProfile(1, p));
    EXPECT_TRUE(p.SystemIP.isEmpty()) << "a multicast profile from now on";
}

TEST_F(OptionWindowsPbx, RetryWithStunOffAsksForNone)
{
    LogIn();
    std::atomic<int> stunRequests{0};
    // A STUN request's byte 6 is the cookie's 0xA4, which the test PBX takes
    // for the message type.
    pbx.OnRequest(0xA4, [&stunRequests](const Message&) {
        ++stunRequests;
        return std::vector<QByteArray>{};
    });
    TFormNetConnection w;
    w.show();
    Click(w.btnRetry);
    Advance(500);
    ASSERT_TRUE(WaitRegistrations(2));
    EXPECT_EQ(0, stunRequests.load());
}

class OptionWindowsStun : public OptionWindowsPbx { };

TEST_F(OptionWindowsStun, RetryStartsStunOnlyWhenItIsOnAndNotUnderWay)
{
    vtest::Coturn turn;
    ASSERT_TRUE(turn.started) << "turnserver (coturn) must be installed";
    // The PBX hands STUN to coturn while answering is on.
    std::atomic<bool> answerStun{true};
    std::atomic<int> stunRequests{0};
    int relay = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(relay, 0);
    pbx.OnRequest(0xA4, [&](const Message& m) {
        ++stunRequests;
        if (!answerStun.load())
            return std::vector<QByteArray>{};
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(0x7F000001);
        to.sin_port = htons(turn.port);
        sendto(relay, m.raw.constData(), m.raw.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        pollfd pf{relay, POLLIN, 0};
        if (poll(&pf, 1, 500) <= 0)
            return std::vector<QByteArray>{};
        char buf[1500];
        const ssize_t n = recv(relay, buf, sizeof buf, 0);
        return n > 0 ? std::vector<QByteArray>{QByteArray(buf, int(n))} : std::vector<QByteArray>{};
    });
    WriteSetting("USESTUN", "TRUE");
    PressLogin();
    ASSERT_TRUE(dllPktCmnCheckSTUNEnabled());
    for (int ticks = 0; RegistrationsSeen() == 0 && ticks < 100; ++ticks) {
        Advance(300);
        vtest::WaitUntil([] { return false; }, std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(WaitRegistered());
    ASSERT_EQ(PT_PKT_CMN_STUN_TEST_STATE_MAPPED, dllPktCmnGetSTUNProcState());

    // Not under way: a Retry starts a STUN run at once.
    const int before = stunRequests.load();
    answerStun = false;
    TFormNetConnection w;
    w.show();
    Click(w.btnRetry);
    ASSERT_TRUE(vtest::WaitUntil([&] { return stunRequests.load() == before + 1; }));
    EXPECT_EQ(PT_PKT_CMN_STUN_TEST_STATE_PROCEEDING, dllPktCmnGetSTUNProcState());
    // Under way: a second Retry starts none.
    w.show();
    Click(w.btnRetry);
    vtest::WaitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(before + 1, stunRequests.load());
    close(relay);
}

TEST_F(OptionWindowsPbx, ForwardKeysReachThePbxAndTheDumpMasksThePassword)
{
    LogIn();
    StartBtnEventWorker();
    ASSERT_NE(nullptr, gBtnEventThread);
    pbx.ClearReceived();
    Trace trace;
    TFormForwardSetting w;
    w.show();
    w.cxChkRemote->setChecked(true);
    w.EditPwd->setText("1234");
    Click(w.btnOK);
    ASSERT_TRUE(DrainKeys());
    ASSERT_TRUE(WaitKeys(8));
    EXPECT_EQ((std::vector<int>{110, 100, 25, 16, 17, 18, 19, 27}), PressedKeys(pbx.Received(), 0x105));

    // Set: busy to 205, remote, with a password whose keys no other key of
    // the sequence has.
    pbx.ClearReceived();
    w.cxRadioBusy->click();
    w.EditPwd->setText("9898");
    w.EditNumber->setText("205");
    Click(w.btnOK);
    ASSERT_TRUE(DrainKeys());
    ASSERT_TRUE(WaitKeys(11));
    EXPECT_EQ((std::vector<int>{110, 100, 25, 24, 23, 24, 23, 17, 17, 25, 20}),
              PressedKeys(pbx.Received(), 0x105));
    StopBtnEventWorker();

    // Each password key went masked, press and release, in both sequences;
    // no dump names one of its codes.
    // A key message: type A0, the area's length, the terminal kind 91 and
    // the code.
    QString text;
    auto keys = [&text](const QString& codes) {
        return text.count(QRegularExpression(QStringLiteral("A0 00 [0-9A-F]{2} 91 (") + codes + ") "));
    };
    // The worker's dumps reach the trace by the UI thread's queue.
    EXPECT_TRUE(vtest::WaitUntil([&] {
        text = trace.Text();
        return keys(QStringLiteral("..")) == 2 * 19;
    })) << text.toStdString();
    EXPECT_EQ(16, keys(QStringLiteral("\\*\\*")));
    // 0x11 (17) is also the busy key and the digit 2 of the number.
    EXPECT_EQ(0, keys(QStringLiteral("10|12|13|17|18|90|92|93|97|98"))) << "no dump names a password key";
    EXPECT_EQ(2, keys(QStringLiteral("64"))) << "the forward key is no secret";
    EXPECT_EQ(3, keys(QStringLiteral("19"))) << "nor the digit before the password, nor the number's 0";
}

TEST_F(OptionWindowsPbx, APasswordChangeIsMaskedAnsweredAndRefused)
{
    PasswordDesk desk(pbx, "alice", "s3cret");
    LogIn();
    Trace trace;
    TFormPasswordChange w;
    w.show();
    w.EditCurrentPW->setText("s3cret");
    w.EditNewPW->setText("n3wpw");
    w.EditConfirmNewPW->setText("n3wpw");
    Click(w.btnOK);
    EXPECT_FALSE(w.isVisible());
    auto request = pbx.NextOfType(26);
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->wellFormed);
    EXPECT_EQ(0x105u, request->stationId);
    EXPECT_EQ(QByteArray("alice"), request->Value(0x6A));
    EXPECT_EQ(QByteArray("s3cret"), request->Value(0x6B));
    EXPECT_EQ(QByteArray("n3wpw"), request->Value(0x69));
    EXPECT_EQ(Bytes({0x91}), request->Value(0x06));
    EXPECT_EQ(6, request->Value(0x01).size());
    ASSERT_TRUE(vtest::WaitUntil([this] {
        for (const auto& b : phone.boxes)
            if (b.text == GetText("password_change_ok"))
                return true;
        return false;
    }));
    EXPECT_EQ(0, phone.boxes.back().kind);
    EXPECT_EQ("n3wpw", gLoginPassword);
    EXPECT_EQ(QByteArray("n3wpw"), desk.Password("alice"));
    const QString text = trace.Text();
    EXPECT_FALSE(text.contains(QStringLiteral("73 33 63 72 65 74"))) << "s3cret";
    EXPECT_FALSE(text.contains(QStringLiteral("6E 33 77 70 77"))) << "n3wpw";
    EXPECT_TRUE(text.contains(QStringLiteral("6B 06 ** ** ** ** ** ** 69 05 ** ** ** ** **")));

    // Changed elsewhere meanwhile: the PBX refuses, the log-in password stays.
    desk.SetPassword("alice", "operator");
    phone.boxes.clear();
    w.show();
    w.EditCurrentPW->setText("n3wpw");
    w.EditNewPW->setText("other");
    w.EditConfirmNewPW->setText("other");
    Click(w.btnOK);
    ASSERT_TRUE(vtest::WaitUntil([this] { return !phone.boxes.empty(); }));
    EXPECT_EQ(GetText("password_change_failed"), phone.boxes[0].text);
    EXPECT_EQ(2, phone.boxes[0].kind);
    EXPECT_EQ("n3wpw", gLoginPassword);
    EXPECT_EQ(1, desk.Refusals());
}

} // namespace

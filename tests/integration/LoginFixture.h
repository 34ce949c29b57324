// The terminal without windows against the test PBX on loopback: settings
// for a loopback log-in, recording stand-ins for the phone window's and the
// media engine's services, the session timers on a manual clock.
#pragma once
#include <gtest/gtest.h>

#include <QString>
#include <vector>

#include "core/Services.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitLogin.h"
#include "pbx/TestPbxSession.h"
#include "platform/Clock.h"

namespace logintest {

class RecordingPhone : public PhoneWindowServices {
public:
    int ExecuteMessageDlg(const QString& caption, const QString& text, int action, bool modal, int buttons,
                          int kind) override;
    bool ReadLoginPage(LoginRequest& r) override
    {
        r = request;
        return true;
    }
    void ShowBeforeLoginLayout() override { ++beforeLogin; }
    void ShowAfterLoginLayout() override { ++afterLogin; }
    void SetTrayState(bool animate, int iconIndex, const QString& tip) override;
    void SetMainTitle(const QString& text) override { title = text; }
    void SetStationLabel(const QString& text, bool isStatus) override
    {
        station = text;
        stationIsStatus = isStatus;
    }

    struct Box {
        QString caption;
        QString text;
        int kind;
    };
    std::vector<Box> boxes;
    int beforeLogin = 0;
    int afterLogin = 0;
    QString title;
    QString station;
    bool stationIsStatus = false;
    int trayIcon = -1;
    QString trayTip;
    // What the log-in page holds.
    LoginRequest request;
};

// The media engine as the log-in sees it, without an engine: every start
// succeeds; the stops and the ToS are counted.
class RecordingMedia : public MediaServices {
public:
    bool InitVoiceEngine(uint32_t, int) override { return true; }
    void TerminateVoiceEngine() override { }
    bool StartUdpRelay(uint32_t) override { return true; }
    void StopUdpRelay() override { }
    void StopVoiceChannels() override { ++voiceStops; }
    void SetSendTos(uint8_t value) override { tos = value; }
    void SetMicMute(int, bool) override { }
    VoicePorts GetVoicePorts() override { return {}; }

    int voiceStops = 0;
    int tos = -1;
};

// The state of the terminal a log-in starts from: not registered, nothing
// started yet, the first start of the program.
void ResetSessionState();

class LoginTest : public ::testing::Test {
protected:
    LoginTest();
    void SetUp() override;
    void TearDown() override;

    // Presses Login and runs the 200 ms delay on the manual clock.
    void PressLogin();
    // Steps the session timers' clock.
    void Advance(int64_t ms);
    // Waits (real time, for UDP) until the terminal is registered as station.
    bool WaitRegistered(uint32_t station = 0x105);
    // Registration requests the PBX has received so far.
    int RegistrationsSeen() const;
    // Waits for the PBX to hold n registration requests.
    bool WaitRegistrations(int n);
    uint64_t Sent() const;
    // Steps the manual clock from wait to wait until the key worker has
    // nothing left; before each step every datagram the terminal sent since
    // sentBefore has arrived, so each carries the time it was sent at.
    void StepKeyWorker(TThreadBtnStrEvent& worker, uint64_t sentBefore);

    testpbx::TestPbx pbx;
    testpbx::SessionPbx session;
    vplat::ManualClock clock;
    RecordingPhone phone;
    RecordingMedia media;
    LoginRequest& request = phone.request;
    int& voiceStops = media.voiceStops;
};

} // namespace logintest

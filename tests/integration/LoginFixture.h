// The terminal without windows against the test PBX on loopback: settings
// for a loopback log-in, a recording stand-in for the phone window's
// services, the session timers on a virtual clock.
#pragma once
#include <gtest/gtest.h>

#include <QString>
#include <vector>

#include "core/Services.h"
#include "core/UnitLogin.h"
#include "pbx/TestPbxSession.h"

namespace logintest {

class RecordingPhone : public PhoneWindowServices {
public:
    int ExecuteMessageDlg(const QString& caption, const QString& text, int action, bool modal, int buttons,
                          int kind) override;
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
};

class LoginTest : public ::testing::Test {
protected:
    LoginTest();
    void SetUp() override;
    void TearDown() override;

    // Presses Login and runs the 200 ms delay on the virtual clock.
    void PressLogin();
    // Waits (real time, for UDP) until the terminal is registered as station.
    bool WaitRegistered(uint32_t station = 0x105);
    // Registration requests the PBX has received so far.
    int RegistrationsSeen() const;
    // Waits for the PBX to hold n registration requests.
    bool WaitRegistrations(int n);
    uint64_t Sent() const;

    testpbx::TestPbx pbx;
    testpbx::SessionPbx session;
    RecordingPhone phone;
    LoginRequest request;
    int voiceStops = 0;
};

} // namespace logintest

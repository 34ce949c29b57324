// The session steps that the virtual telephone changed: the configuration
// message's ready step once per registration, the acknowledgement's PBX
// address on line 1, and the recording messages' key lock-out.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/Services.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitLcd.h"
#include "core/UnitRegister.h"
#include "core/UnitRegisterTimer.h"

namespace {

class MicMedia : public MediaServices {
public:
    bool InitVoiceEngine(uint32_t, int) override { return true; }
    void TerminateVoiceEngine() override { }
    bool StartUdpRelay(uint32_t) override { return true; }
    void StopUdpRelay() override { }
    void StopVoiceChannels() override { }
    void SetSendTos(uint8_t) override { }
    void SetMicMute(int, bool mute) override { unmutes += mute ? 0 : 1; }
    VoicePorts GetVoicePorts() override { return {}; }
    int unmutes = 0;
};

class LineWindows : public PhoneWindowServices {
public:
    int ExecuteMessageDlg(const QString&, const QString&, int, bool, int, int) override { return 0; }
    void ShowLcdLines(const QString& a, const QString&) override { line1 = a; }
    QString line1;
};

std::vector<uint8_t> Received(uint32_t station, uint8_t type, const std::vector<uint8_t>& area)
{
    std::vector<uint8_t> m(16, 0);
    const uint8_t h[] = {uint8_t(station >> 24),
                         uint8_t(station >> 16),
                         uint8_t(station >> 8),
                         uint8_t(station),
                         0,
                         2,
                         type,
                         uint8_t(area.size() >> 8),
                         uint8_t(area.size())};
    m.insert(m.end(), h, h + 9);
    m.insert(m.end(), area.begin(), area.end());
    return m;
}

class Mends : public ::testing::Test {
protected:
    void SetUp() override
    {
        gMediaServices = &media;
        gPhoneWindowServices = &windows;
        InstallEventProcessor();
        gStationId = 0x105;
        g_bSetCadence = false;
    }
    void TearDown() override
    {
        gMediaServices = nullptr;
        gPhoneWindowServices = nullptr;
        gStationId = pbx::kUnassignedStationId;
        g_bSetCadence = false;
        SetPbxRecording(false, false);
    }
    void Deliver(uint8_t type, const std::vector<uint8_t>& area)
    {
        auto m = Received(0x105, type, area);
        ProcessPbxBytes(m.data(), int(m.size()));
    }
    MicMedia media;
    LineWindows windows;
};

TEST_F(Mends, FlexNumbersRunTheReadyStepOncePerRegistration)
{
    std::vector<uint8_t> area = {52, 2};
    for (const char* n : {"00002031", "00002032"})
        area.insert(area.end(), n, n + 8);
    Deliver(7, area);
    EXPECT_TRUE(g_bSetCadence.load());
    EXPECT_EQ(media.unmutes, 2);
    EXPECT_EQ(memcmp(gFlexNumbers[1], "00002032", 8), 0);

    // Later copies store the numbers but unmute nothing and leave the
    // silence count alone (the message itself counts as a sign of life).
    gSilentTicks = 40;
    area[2 + 15] = '9';
    Deliver(7, area);
    EXPECT_EQ(media.unmutes, 2);
    EXPECT_EQ(gSilentTicks, 1);
    EXPECT_EQ(gFlexNumbers[1][7], '9');

    // A new registration cycle runs it again.
    g_bSetCadence = false;
    Deliver(7, area);
    EXPECT_EQ(media.unmutes, 4);
    EXPECT_EQ(gSilentTicks, 0);
}

TEST_F(Mends, AcknowledgedPbxAddressShowsOnLineOne)
{
    g_bSetCallID = false;
    gSoftRestart = false;
    SetLcdMetrics(2);
    const uint8_t area[] = {0x24, 4, 10, 1, 2, 3};
    ApplySystemInfo(int(sizeof area), area);
    EXPECT_EQ(LcdRowBytes(0), QByteArray("ZARO:10.1.2.3"));
    EXPECT_EQ(windows.line1, QStringLiteral("ZARO:10.1.2.3"));
}

TEST_F(Mends, RecordingMessagesLockAndUnlockTheKeys)
{
    // Element 12 without 17: another party's call only.
    Deliver(182, {12, 3, '2', '0', '5'});
    EXPECT_TRUE(IsThirdPartyRecording());
    // The end lifts the lock-out, whether or not a voice channel ran.
    gVoiceChannels = 0;
    Deliver(192, {});
    EXPECT_FALSE(IsThirdPartyRecording());
    // With element 17 the station's own call is recorded: no lock-out.
    Deliver(182, {12, 3, '2', '0', '5', 17, 1, 1});
    EXPECT_FALSE(IsThirdPartyRecording());
    EXPECT_TRUE(gPbxRecording.load());
    Deliver(182, {});
    EXPECT_FALSE(gPbxRecording.load());
}

} // namespace

// The phone's sounds against the test PBX on loopback, the fake sound
// devices on the session's manual clock: after the log-in the wave mixer
// and the mixer stand on the ring device; a ring command of the display
// message makes the fake speaker play the muted ring and a stop command
// ends it; the volume-up key followed by the PBX's volume step raises the
// ring level on the mixer and the slider; a digit key plays its key tone
// (the digit's two frequencies) on the ring device and the tone ends on the
// window's timer.
#include <gtest/gtest.h>

#include <QSlider>
#include <QTest>
#include <cmath>
#include <complex>
#include <memory>

#include "common/TestEnv.h"
#include "core/SettingKeys.h"
#include "core/UIpkts.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitSessionTimer.h"
#include "integration/LoginFixture.h"
#include "media/AMixer.h"
#include "media/UnitTones.h"
#include "pbx/TestPbxSession.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitF1Keypad.h"
#include "phone/UnitIPPhone.h"
#include "phone/UnitPhoneServices.h"
#include "platform/SoundDevice.h"
#include "platform/SoundMixer.h"
#include "platform/WaveMixer.h"

using namespace testpbx;

namespace {

constexpr uint32_t kStation = 0x105;

// The strength of one frequency in a stretch of samples (Goertzel).
double Power(const std::vector<int16_t>& pcm, size_t from, size_t n, int rate, int channels, double hz)
{
    const double w = 2 * 3.14159265358979 * hz / rate;
    double s1 = 0, s2 = 0;
    for (size_t i = 0; i < n; ++i) {
        const double x = pcm[(from + i) * size_t(channels)];
        const double s = x + 2 * std::cos(w) * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
}

int Loud(const std::vector<int16_t>& pcm)
{
    int n = 0;
    for (int16_t s : pcm)
        n += std::abs(int(s)) > 1000;
    return n;
}

class SoundPbx : public logintest::LoginTest {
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
        WriteSetting(ipkts::CURRENTRINGLEVEL, QStringLiteral("4"));
        vplat::FakeSound::SetClock(&clock);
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
        vplat::FakeSound::SetClock(nullptr);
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
        StopBtnEventWorker();
        worker = std::make_unique<TThreadBtnStrEvent>(PbxKeyLink(), &clock);
        worker->Start();
        gBtnEventThread = worker.get();
    }
    // The PBX's message handled: a log-in result with a fresh number is
    // the marker behind it.
    void Settle()
    {
        static int n = 300;
        const QByteArray number = QByteArray::number(++n);
        ASSERT_TRUE(pbx.Send(LoginResult(kStation, -1, -1, number)));
        ASSERT_TRUE(vtest::WaitUntil([number] { return gMyNumber == QString::fromLatin1(number); }));
    }
    // Runs the key worker's waits until it has nothing left, the session
    // timers, the fake devices and the UI thread's events stepped 10 ms at
    // a time meanwhile.
    void RunWorker()
    {
        for (int guard = 0; guard < 100 && !worker->Idle(); ++guard) {
            ASSERT_TRUE(vtest::WaitUntil([&] {
                QCoreApplication::processEvents();
                return worker->Idle() || worker->WaitDueUs() >= 0;
            }));
            if (worker->Idle())
                break;
            const int64_t due = worker->WaitDueUs();
            while (clock.NowUs() < due) {
                Advance(10);
                vplat::FakeSound::RunDue();
                QCoreApplication::processEvents();
            }
            vtest::WaitUntil([&] { return worker->WaitDueUs() != due || worker->Idle(); });
        }
        QCoreApplication::processEvents();
    }
    // Plays the fake devices for ms of the session clock.
    void Play(int ms)
    {
        for (int t = 0; t < ms; t += 10) {
            Advance(10);
            vplat::FakeSound::RunDue();
        }
    }

    TFormDialbeamMain* window = nullptr;
    std::unique_ptr<TThreadBtnStrEvent> worker;
};

TEST_F(SoundPbx, RingCommandPlaysOnTheRingDeviceAndAStopEndsIt)
{
    ShowAndLogIn();
    EXPECT_EQ(gAudioPath, kRingPath);
    EXPECT_EQ(gRingLevel, 4) << "the stored ring level";
    EXPECT_EQ(window->WaveMix1->CurrentDevice(), gRingOutDevice);
    EXPECT_GE(window->AudioMixer->MixerId(), 0);

    vplat::FakeSound::ClearPlayed();
    ASSERT_TRUE(pbx.Send(testpbx::Display(kStation, 1, Bytes({0x70, 16}))));
    Settle();
    EXPECT_TRUE(window->WaveMix1->ChannelPlaying(1));
    Play(500);
    EXPECT_GT(Loud(vplat::FakeSound::Played(0)), 1000) << "the fake speaker rings";

    ASSERT_TRUE(pbx.Send(testpbx::Display(kStation, 1, Bytes({0x70, 24}))));
    Settle();
    EXPECT_FALSE(window->WaveMix1->ChannelPlaying(1));
    Play(300);
    vplat::FakeSound::ClearPlayed();
    Play(300);
    EXPECT_EQ(Loud(vplat::FakeSound::Played(0)), 0);
}

TEST_F(SoundPbx, VolumeKeyAndThePbxsStepRaiseTheRingLevel)
{
    ShowAndLogIn();
    ASSERT_EQ(gRingLevel, 4);
    SendKeyEvent(kBtnModeKey, kKeyVolumeUp);
    RunWorker();
    ASSERT_TRUE(vtest::WaitUntil([] { return gVolumeUpPending.load(); }));
    ASSERT_TRUE(pbx.Send(testpbx::Build(kStation, 163, QByteArray())));
    Settle();
    EXPECT_EQ(gRingLevel, 5);
    EXPECT_EQ(window->TrackBarSpk->value(), 5);
    long raw = -1;
    long max = 0;
    for (const vplat::FakeSoundCard& card : vplat::FakeMixer::Cards())
        for (const vplat::FakeMixerElement& e : card.elements)
            if (e.name == "PCM")
                max = e.playbackMax;
    ASSERT_TRUE(vplat::FakeMixer::ElementVolume(0, "PCM", false, 0, &raw));
    EXPECT_NEAR(double(raw) / double(max), 0.5, 0.02) << "level 5 of 10 on the wave-out line";
    // A step without a pending key changes nothing.
    ASSERT_TRUE(pbx.Send(testpbx::Build(kStation, 163, QByteArray())));
    Settle();
    EXPECT_EQ(gRingLevel, 5);
}

TEST_F(SoundPbx, DigitKeyPlaysItsTonePairOnTheRingDevice)
{
    ShowAndLogIn();
    vplat::FakeSound::ClearPlayed();
    SendKeyEvent(kBtnModeKey, 1 /* the digit 1 */, QString(), 1, kBtnKindPlain);
    RunWorker();
    Play(200);
    EXPECT_FALSE(gKeyTonePlaying) << "ended by the 110 ms timer";
    EXPECT_FALSE(window->DtmfTimer->isActive());
    const std::vector<int16_t> played = vplat::FakeSound::Played(0);
    const vplat::SoundFormat f = vplat::FakeSound::PlayedFormat(0);
    ASSERT_GT(played.size(), size_t(f.channels) * 2400) << "the key tone played";
    const size_t n = size_t(f.sampleRate) / 25; // 40 ms
    // Find the tone's first loud stretch and test its frequencies there.
    size_t from = 0;
    while ((from + 1) * size_t(f.channels) < played.size()
           && std::abs(int(played[from * size_t(f.channels)])) < 500)
        ++from;
    ASSERT_LT((from + n) * size_t(f.channels), played.size());
    const double low = Power(played, from, n, f.sampleRate, f.channels, 697);
    const double high = Power(played, from, n, f.sampleRate, f.channels, 1209);
    const double other = Power(played, from, n, f.sampleRate, f.channels, 941);
    EXPECT_GT(low, 20 * other);
    EXPECT_GT(high, 20 * other);
}

} // namespace

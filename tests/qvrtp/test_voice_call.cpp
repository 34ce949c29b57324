// Two engines in a call over fake sound devices, stepped on one manual
// clock over real loopback sockets: every codec, mute, volumes and scale,
// processing, recordings, files into the call, device failure and the
// conference mix; and one call on the real clock with real media threads.
#include "VoiceTestUtil.h"

#include "common/TestEnv.h"
#include "platform/ByteOrder.h"
#include "platform/SoundDevice.h"
#include "platform/Trace.h"
#include "platform/WavFile.h"
#include "qvrtp/VoiceEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <tuple>

using qvrtp::VoiceEngine;

namespace {

// Two engines, A at index 0 and B at index 1, each with one channel and the fake sound device of
// its own index. Tests call Connect, let time pass with Run and judge the result by what a speaker
// played. Nothing moves between calls to Run, so a check right after one sees a settled state.
class VoiceCall : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The backend and its state are global, so they are chosen and cleared before an engine
        // exists that could open a device.
        ASSERT_TRUE(vplat::SelectSoundBackend("fake"));
        vplat::FakeSound::Reset();
        // Three of each kind: two for the fixture's engines and one left over for a third engine
        // or a change of device.
        vplat::FakeSound::SetDeviceCounts(3, 3);
        dir_ = vtest::MakeTempFolder("call").toStdString();
        // The stepper comes first because the engines take their options from it.
        step_ = std::make_unique<vtvoice::Stepper>();
        for (int i = 0; i < 2; ++i) {
            e_[i] = std::make_unique<VoiceEngine>(step_->EngineOptions());
            step_->Add(*e_[i]);
            ASSERT_EQ(e_[i]->Init(), 0);
            ASSERT_EQ(e_[i]->SetSoundDevices(i, i), 0);
            ch_[i] = e_[i]->CreateChannel();
            // Port 0 lets the system pick, so tests running at the same time don't compete for a
            // number. Connect reads the result through LocalRtpPort.
            ASSERT_EQ(e_[i]->SetRecPort(ch_[i], 0, nullptr, "127.0.0.1", 0), 0);
        }
    }
    void TearDown() override
    {
        // Engines stop before the stepper they were built on goes away. The null check covers a
        // SetUp that failed before both engines existed.
        for (auto& e : e_)
            if (e)
                e->Terminate();
        step_.reset();
        vplat::FakeSound::Reset();
    }
    // Joins the engines in both directions, 1 - i being the other side. It may be called again
    // during a test to change the codec, so the start calls have to return 0 even where listening
    // or playout is already on.
    void Connect(int codecIndex)
    {
        VoiceCodecRecord r;
        VoiceEngine::GetCodec(codecIndex, &r);
        for (int i = 0; i < 2; ++i) {
            auto& e = *e_[i];
            ASSERT_EQ(e.SetSendCodec(ch_[i], &r), 0);
            // The receiving side is told the payload type as well, because a number such as 97 for
            // L16 has no fixed meaning in RTP.
            ASSERT_EQ(e.SetRecPayloadType(ch_[i], &r), 0);
            ASSERT_EQ(e.SetSendPort(ch_[i], e_[1 - i]->LocalRtpPort(ch_[1 - i]), 0), 0);
            ASSERT_EQ(e.SetSendIP(ch_[i], "127.0.0.1"), 0);
            ASSERT_EQ(e.StartListen(ch_[i]), 0);
            ASSERT_EQ(e.StartPlayout(ch_[i]), 0);
            ASSERT_EQ(e.StartSend(ch_[i]), 0);
        }
    }
    // What speaker `dev` played, brought from 48 kHz to 8 kHz.
    static std::vector<int16_t> Heard(int dev)
    {
        auto p = vplat::FakeSound::Played(dev);
        std::vector<int16_t> v;
        // 48000 / 8000 is 6, so one sample in six is kept. No filter is applied, which is enough
        // for comparing levels and shapes.
        for (size_t i = 0; i < p.size(); i += 6)
            v.push_back(p[i]);
        return v;
    }
    // Nothing played, or a start beyond the end, gives 0 instead of a division by zero, so a
    // silent speaker and one that never ran look alike to the checks.
    static double Rms(const std::vector<int16_t>& v, size_t from = 0)
    {
        double s = 0;
        for (size_t i = from; i < v.size(); ++i)
            s += double(v[i]) * v[i];
        return v.size() > from ? std::sqrt(s / double(v.size() - from)) : 0;
    }
    void Run(int ms) { step_->Run(ms); }
    std::unique_ptr<vtvoice::Stepper> step_;
    std::string dir_;
    std::unique_ptr<VoiceEngine> e_[2];
    int ch_[2] = {};
};

// G.711 and L16 keep the waveform, so the heard signal must match closely. G.729 and G.723 rebuild
// speech from a model, and a sound copy may still follow the original shape only loosely, hence
// 0.3.
TEST_F(VoiceCall, VoiceCrossesWithEveryCodec)
{
    struct Case {
        int index;
        double minCorr;
    } cases[] = {{5, 0.95}, {6, 0.95}, {3, 0.95}, {8, 0.3}, {9, 0.3}};
    auto src = vtvoice::TestSignal(8000, 1000, 3);
    for (auto& c : cases) {
        SCOPED_TRACE(c.index);
        vplat::FakeSound::SetMicrophone(0, src, 8000, 1, true);
        Connect(c.index);
        // The first 250 ms let the call start up and are thrown away. The next 700 ms would be
        // 5600 samples at 8 kHz, and requiring 4000 leaves some slack.
        Run(250);
        vplat::FakeSound::ClearPlayed();
        Run(700);
        auto heard = Heard(1);
        ASSERT_GT(heard.size(), 4000u);
        EXPECT_GT(Rms(heard), 500.0);
        double corr = vtvoice::MedianWindowCorrelation(src, heard, 800);
        EXPECT_GT(corr, c.minCorr);
        EXPECT_GT(e_[1]->GetOutputLevel(-1), 0);
        EXPECT_GT(e_[0]->GetInputLevel(), 0);
        EXPECT_EQ(e_[1]->GetChannelStats(ch_[1]).malformed, 0u);
        // Sending stops and the line runs on for 250 ms, so voice in the old codec has played out
        // before the next round sets another.
        for (int i = 0; i < 2; ++i)
            e_[i]->StopSend(ch_[i]);
        Run(250);
    }
}

// Levels are compared with a base measured in the same call, so the limits don't depend on the
// absolute level of the signal. Each row undoes its change, otherwise a mute would silence the
// rows after it.
TEST_F(VoiceCall, MuteVolumesAndScale)
{
    auto src = vtvoice::TestSignal(8000, 1000, 5);
    vplat::FakeSound::SetMicrophone(0, src, 8000, 1, true);
    Connect(5);
    Run(400);
    vplat::FakeSound::ClearPlayed();
    Run(600);
    double base = Rms(Heard(1));
    // Fatal, because later results are divided by this value.
    ASSERT_GT(base, 500.0);
    struct Case {
        const char* what;
        std::function<void()> apply, undo;
        // Silence allows 1 percent of the base. Volume 128 of 255 is 0.502, inside 0.4 to 0.6; a
        // scale of 2 may lie 20 percent to either side.
        double lo, hi; // heard level relative to the base
    } cases[] = {
        {"mute", [&] { e_[0]->MuteMic(ch_[0], 1); }, [&] { e_[0]->MuteMic(ch_[0], 0); }, 0.0, 0.01},
        {"mic volume 0", [&] { e_[0]->SetMicVolume(0); }, [&] { e_[0]->SetMicVolume(255); }, 0.0, 0.01},
        {"wave-out volume 0", [&] { e_[1]->SetWaveOutVolume(0); }, [&] { e_[1]->SetWaveOutVolume(255); }, 0.0,
         0.01},
        {"half wave-out", [&] { e_[1]->SetWaveOutVolume(128); }, [&] { e_[1]->SetWaveOutVolume(255); }, 0.4,
         0.6},
        {"scale 2", [&] { e_[1]->SetChannelOutputVolumeScale(ch_[1], 2.0f); },
         [&] { e_[1]->SetChannelOutputVolumeScale(ch_[1], 1.0f); }, 1.6, 2.4},
        {"playout stopped", [&] { e_[1]->StopPlayout(ch_[1]); }, [&] { e_[1]->StartPlayout(ch_[1]); }, 0.0,
         0.01},
    };
    for (auto& c : cases) {
        c.apply();
        // Voice already buffered when the setting changes still plays at the old level. These 200
        // ms let it pass, and also cover the recovery from the previous row's undo.
        Run(200);
        vplat::FakeSound::ClearPlayed();
        Run(300);
        double r = Rms(Heard(1)) / base;
        EXPECT_GE(r, c.lo) << c.what;
        EXPECT_LE(r, c.hi) << c.what;
        c.undo();
    }
}

TEST_F(VoiceCall, ProcessingOnStillCarriesVoice)
{
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(e_[i]->SetECStatus(1), 0);
        ASSERT_EQ(e_[i]->SetNRStatus(1), 0);
        ASSERT_EQ(e_[i]->SetAGCStatus(1), 0);
        ASSERT_EQ(e_[i]->SetNRpolicy(2), 0);
    }
    // A full second passes before measuring, so that gain, echo and noise control can settle. The
    // limit of 300 is below the 500 of the unprocessed call because these stages may lower the
    // level.
    vplat::FakeSound::SetMicrophone(0, vtvoice::TestSignal(8000, 1000, 9), 8000, 1, true);
    Connect(5);
    Run(1000);
    vplat::FakeSound::ClearPlayed();
    Run(500);
    EXPECT_GT(Rms(Heard(1)), 300.0);
}

TEST_F(VoiceCall, RecordingsAreValidWhileRunningAndAfterStop)
{
    // Both parties need a signal: A's own microphone feeds one recording, while the one made on
    // A's channel gets its sound from B.
    vplat::FakeSound::SetMicrophone(0, vtvoice::TestSignal(8000, 1000, 4), 8000, 1, true);
    vplat::FakeSound::SetMicrophone(1, vtvoice::TestSignal(8000, 1000, 8), 8000, 1, true);
    Connect(6);
    VoiceCodecRecord l16;
    // Takes the PCMU entry for its 8000 Hz and 160 samples and changes the name alone, so the
    // files hold 16-bit samples although the call itself runs in PCMA.
    VoiceEngine::GetCodec(5, &l16);
    std::memset(l16.plname, 0, sizeof l16.plname);
    std::strcpy(l16.plname, "L16");
    std::string mic = dir_ + "/_Head.wav", call = dir_ + "/_Voice.wav", rx = dir_ + "/_VoiceRx.wav";
    ASSERT_EQ(e_[0]->StartRecordingMicrophone(mic.c_str(), &l16), 0);
    ASSERT_EQ(e_[0]->StartRecordingCall(call.c_str(), &l16), 0);
    ASSERT_EQ(e_[0]->StartRecording(ch_[0], rx.c_str(), &l16), 0);
    Run(1600);
    // The header is brought up to date every second: valid while recording.
    for (auto& f : {mic, call, rx}) {
        vplat::WavInfo info;
        ASSERT_TRUE(vplat::ReadWavInfo(f, info)) << f;
        // After 1600 ms the last header update is the one at about one second. The file may hold
        // more than its header admits, so only 900 ms are required.
        EXPECT_GE(info.DurationMs(), 900) << f;
        EXPECT_EQ(info.sampleRate, 8000);
    }
    ASSERT_EQ(e_[0]->StopRecordingMicrophone(), 0);
    ASSERT_EQ(e_[0]->StopRecordingCall(), 0);
    ASSERT_EQ(e_[0]->StopRecording(ch_[0]), 0);
    for (auto& f : {mic, call, rx}) {
        auto bytes = vtest::ReadFileBytes(QString::fromStdString(f));
        ASSERT_GT(bytes.size(), 44);
        const auto* raw = reinterpret_cast<const uint8_t*>(bytes.constData());
        // Stopping must leave exact sizes. In a WAV header of 44 bytes the RIFF size omits the
        // first 8 and the data size omits all 44: 25600 bytes of samples give a file of 25644,
        // with 25636 and 25600 in the two fields.
        const uint32_t riff = vplat::GetLE32(raw + 4), data = vplat::GetLE32(raw + 40);
        EXPECT_EQ(riff, uint32_t(bytes.size()) - 8) << f;
        EXPECT_EQ(data, uint32_t(bytes.size()) - 44) << f;
        EXPECT_GT(Rms(vtvoice::ReadWav(f)), 300.0) << f;
    }
}

TEST_F(VoiceCall, FilesIntoTheCall)
{
    auto tone = vtvoice::TestSignal(16000, 700, 12); // not the engine's rate: resampled
    std::string file = dir_ + "/f.wav";
    ASSERT_TRUE(vtvoice::WriteWav(file, tone, 16000));
    EXPECT_EQ(VoiceEngine::GetFileDuration(file.c_str(), 1), 700);
    Connect(5);
    // As the microphone of A: B hears it; without loop it ends by itself.
    ASSERT_EQ(e_[0]->PlayPCMAsMicrophone(-1, file.c_str(), 0, 0, 1, 1.0f), 0);
    EXPECT_EQ(e_[0]->IsPlayingFileAsMicrophone(-1), 1);
    // Measures from 300 to 600 ms, which still lies within the 700 ms file played once.
    Run(300);
    vplat::FakeSound::ClearPlayed();
    Run(300);
    EXPECT_GT(Rms(Heard(1)), 300.0);
    EXPECT_TRUE(step_->RunUntil([&] { return e_[0]->IsPlayingFileAsMicrophone(-1) == 0; }));
    // Looped, then stopped.
    ASSERT_EQ(e_[0]->PlayPCMAsMicrophone(-1, file.c_str(), 0, 1, 1, 1.0f), 0);
    // Longer than the 700 ms file, so it can still be playing only because it started over.
    Run(1000);
    EXPECT_EQ(e_[0]->IsPlayingFileAsMicrophone(-1), 1);
    // No time passes before the next check, so the stop has to take effect within the call itself.
    ASSERT_EQ(e_[0]->StopPlayingFileAsMicrophone(-1), 0);
    EXPECT_EQ(e_[0]->IsPlayingFileAsMicrophone(-1), 0);
    // Into the local playout of a channel: heard on the own speaker.
    Run(300);
    vplat::FakeSound::ClearPlayed();
    // B's microphone has no signal in this test, so whatever A's speaker plays now comes from the
    // file.
    ASSERT_EQ(e_[0]->PlayPCM(ch_[0], file.c_str(), 0, 1, 1.0f, 0, 0), 0);
    Run(400);
    EXPECT_GT(Rms(Heard(0)), 300.0);
    ASSERT_EQ(e_[0]->StopPlayingFile(ch_[0]), 0);
}

TEST_F(VoiceCall, DeviceFailureMidCallIsTracedAndTheCallGoesOn)
{
    // The sink can be called from a thread other than the test's, so the list is guarded.
    std::mutex m;
    std::vector<std::string> lines;
    vplat::SetTraceSink([&](const std::string& l) {
        std::lock_guard<std::mutex> g(m);
        lines.push_back(l);
    });
    vplat::FakeSound::SetMicrophone(1, vtvoice::TestSignal(8000, 1000, 2), 8000, 1, true);
    Connect(5);
    Run(300);
    // The two calls take one kind of device each, so A loses both its microphone and its speaker
    // while B's stay in order.
    vplat::FakeSound::FailDevice(false, 0);
    vplat::FakeSound::FailDevice(true, 0);
    auto before = e_[0]->GetChannelStats(ch_[0]);
    Run(400);
    auto after = e_[0]->GetChannelStats(ch_[0]);
    // 400 ms hold about 20 packets of 20 ms in each direction; more than 10 shows that neither
    // direction stalled with its device.
    EXPECT_GT(after.packetsSent, before.packetsSent + 10); // still sending (silence)
    EXPECT_GT(after.packetsReceived, before.packetsReceived + 10);
    // The sink refers to locals of this test, so it is removed before they go. The list can then
    // be read without the lock.
    vplat::SetTraceSink(nullptr);
    int failures = 0;
    for (auto& l : lines)
        failures += l.find("failed") != std::string::npos;
    // One trace line for each of the two failed devices is the least that must appear.
    EXPECT_GE(failures, 2);
    // A new device choice brings the voice back.
    vplat::FakeSound::SetDeviceCounts(3, 3);
    EXPECT_EQ(e_[0]->SetSoundDevices(2, 2), 0);
    // Three devices exist, so index 5 is out of range and must be reported as a device error.
    EXPECT_EQ(e_[0]->SetSoundDevices(5, 0), -1);
    EXPECT_EQ(e_[0]->GetLastError(), kQvrtpDeviceError);
}

TEST_F(VoiceCall, ConferenceMixesTheOtherPartyIntoEachSend)
{
    // A third engine C, also in a call with A on A's second channel.
    VoiceEngine c(step_->EngineOptions());
    step_->Add(c);
    ASSERT_EQ(c.Init(), 0);
    ASSERT_EQ(c.SetSoundDevices(2, 2), 0);
    int cc = c.CreateChannel();
    ASSERT_EQ(c.SetRecPort(cc, 0, nullptr, "127.0.0.1", 0), 0);
    int a2 = e_[0]->CreateChannel();
    // Numbers are handed out in order, so A's second channel is 1 and its first stays 0.
    ASSERT_EQ(a2, 1);
    ASSERT_EQ(e_[0]->SetRecPort(a2, 0, nullptr, "127.0.0.1", 0), 0);
    Connect(5);
    for (auto [e, ch, peer] :
         {std::tuple{e_[0].get(), a2, c.LocalRtpPort(cc)}, std::tuple{&c, cc, e_[0]->LocalRtpPort(a2)}}) {
        ASSERT_EQ(e->SetSendPort(ch, peer, 0), 0);
        ASSERT_EQ(e->SetSendIP(ch, "127.0.0.1"), 0);
        ASSERT_EQ(e->StartListen(ch), 0);
        ASSERT_EQ(e->StartPlayout(ch), 0);
        ASSERT_EQ(e->StartSend(ch), 0);
    }
    // Only B talks; A's own microphone is silent.
    vplat::FakeSound::SetMicrophone(1, vtvoice::TestSignal(8000, 1000, 6), 8000, 1, true);
    // Off comes first: C has to hear nothing of B then, which shows that the voice in the second
    // round arrives through the conference and not by some leak between A's channels.
    for (int on : {0, 1}) {
        // Both of A's channels join, as the mix passes only between members.
        e_[0]->AddToConference(ch_[0], on);
        e_[0]->AddToConference(a2, on);
        Run(300);
        vplat::FakeSound::ClearPlayed();
        Run(500);
        double atC = Rms(Heard(2));
        if (on) {
            EXPECT_GT(atC, 300.0);
        } else {
            EXPECT_LT(atC, 30.0);
        }
        EXPECT_GT(Rms(Heard(0)), 300.0); // A hears B either way
    }
    // The test's own engine has to be stopped here: it is a local that is gone before TearDown,
    // which stops only the fixture's two.
    c.Terminate();
}

TEST_F(VoiceCall, IdleEnginesCloseTheirDevicesAndWakeForACall)
{
    // Listening channels with nothing to play: no device runs.
    for (auto& e : e_)
        ASSERT_EQ(e->StartListen(0), 0);
    Run(50);
    EXPECT_TRUE(e_[0]->IsIdle());
    EXPECT_TRUE(e_[1]->IsIdle());
    // The count covers both engines, so zero means that neither keeps a stream open merely for
    // listening.
    EXPECT_EQ(vplat::FakeSound::RunningStreams(), 0);
    // Each thing that keeps an engine awake, and its end.
    VoiceCodecRecord l16;
    VoiceEngine::GetCodec(5, &l16);
    std::snprintf(l16.plname, sizeof l16.plname, "L16");
    const std::string rec = dir_ + "/idle.wav";
    // Start and stop are paired so that each reason to stay awake is tested from idle and back to
    // idle.
    struct Case {
        const char* what;
        std::function<int()> start, stop;
    } cases[] = {
        {"playout", [&] { return e_[0]->StartPlayout(ch_[0]); }, [&] { return e_[0]->StopPlayout(ch_[0]); }},
        {"recording", [&] { return e_[0]->StartRecordingMicrophone(rec.c_str(), &l16); },
         [&] { return e_[0]->StopRecordingMicrophone(); }},
    };
    for (auto& c : cases) {
        ASSERT_EQ(c.start(), 0) << c.what;
        Run(20);
        EXPECT_FALSE(e_[0]->IsIdle()) << c.what;
        // Two streams run even when only one is used, as with the microphone recording. B is still
        // idle and adds none.
        EXPECT_EQ(vplat::FakeSound::RunningStreams(), 2) << c.what; // A's microphone and speaker
        ASSERT_EQ(c.stop(), 0) << c.what;
        Run(20);
        EXPECT_TRUE(e_[0]->IsIdle()) << c.what;
        EXPECT_EQ(vplat::FakeSound::RunningStreams(), 0) << c.what;
    }
    // A call wakes both; voice crosses at once.
    vplat::FakeSound::SetMicrophone(0, vtvoice::TestSignal(8000, 1000, 3), 8000, 1, true);
    Connect(5);
    Run(300);
    vplat::FakeSound::ClearPlayed();
    Run(300);
    EXPECT_GT(Rms(Heard(1)), 500.0);
}

// The one call on the real clock: real media threads, the fake devices in
// real time; rebinding a receive port mid-call, and a stop that joins at once.
TEST(VoiceCallRealTime, VoiceCrossesRebindsAndTerminatesQuickly)
{
    ASSERT_TRUE(vplat::SelectSoundBackend("fake"));
    vplat::FakeSound::Reset();
    vplat::FakeSound::SetDeviceCounts(2, 2);
    std::unique_ptr<VoiceEngine> e[2];
    int ch[2] = {};
    for (int i = 0; i < 2; ++i) {
        // Default options, unlike in the fixture: no manual clock, so results have to be waited
        // for.
        e[i] = std::make_unique<VoiceEngine>();
        ASSERT_EQ(e[i]->Init(), 0);
        ASSERT_EQ(e[i]->SetSoundDevices(i, i), 0);
        ch[i] = e[i]->CreateChannel();
        ASSERT_EQ(e[i]->SetRecPort(ch[i], 0, nullptr, "127.0.0.1", 0), 0);
    }
    // A separate loop, because each side needs the other's port and both are known only once both
    // engines are bound.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(e[i]->SetSendPort(ch[i], e[1 - i]->LocalRtpPort(ch[1 - i]), 0), 0);
        ASSERT_EQ(e[i]->SetSendIP(ch[i], "127.0.0.1"), 0);
        ASSERT_EQ(e[i]->StartListen(ch[i]), 0);
        ASSERT_EQ(e[i]->StartPlayout(ch[i]), 0);
        ASSERT_EQ(e[i]->StartSend(ch[i]), 0);
    }
    auto src = vtvoice::TestSignal(8000, 1000, 1);
    vplat::FakeSound::SetMicrophone(0, src, 8000, 1, true);
    auto heard = [] {
        auto p = vplat::FakeSound::Played(1);
        double s = 0;
        // Looks at the last 4800 samples, 100 ms at 48 kHz, so the silence before the call began
        // doesn't pull the level down. The comparison guards the unsigned subtraction while fewer
        // have been played.
        const size_t from = p.size() > 4800 ? p.size() - 4800 : 0;
        for (size_t i = from; i < p.size(); ++i)
            s += double(p[i]) * p[i];
        return p.size() > from ? std::sqrt(s / double(p.size() - from)) : 0.0;
    };
    EXPECT_TRUE(vtest::WaitUntil([&] { return heard() > 500; }));
    // A new receive port while the media thread waits on the old socket.
    ASSERT_EQ(e[1]->SetRecPort(ch[1], 0, nullptr, "127.0.0.1", 0), 0);
    // The system chose a new port, and A would keep sending to the old one without this.
    ASSERT_EQ(e[0]->SetSendPort(ch[0], e[1]->LocalRtpPort(ch[1]), 0), 0);
    // Read after the change, so the packets awaited next are further ones and not those of the old
    // socket.
    uint64_t before = e[1]->GetChannelStats(ch[1]).packetsReceived;
    EXPECT_TRUE(vtest::WaitUntil([&] { return e[1]->GetChannelStats(ch[1]).packetsReceived > before + 5; }));
    for (auto& x : e) {
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(x->Terminate(), 0);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
    }
    // The fake devices are global; clearing them keeps this test's signal out of the next one.
    vplat::FakeSound::Reset();
}

} // namespace

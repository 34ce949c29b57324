// The sound layer: registry, fake backend (virtual clock, recording,
// microphone sources, failures, buffered playback) and ALSA enumeration.
#include "common/TestEnv.h"
#include "platform/Clock.h"
#include "platform/SoundDevice.h"
#include "platform/WavFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

using namespace vplat;

namespace {

// Drives the sound layer mostly through a fake backend whose time moves only when a test advances
// a manual clock, so callbacks, recordings and microphone input can be checked to the exact frame.
// The fake's state is static and shared by the tests, so the fixture resets it on both sides of
// each one. The reset has to come before the clock and device counts are set, because it puts the
// counts back to their defaults. The last two tests leave the manual clock: one plays in real
// time, the other selects ALSA and then returns to the fake.
class FakeSoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SelectSoundBackend("fake"));
        FakeSound::Reset();
        FakeSound::SetClock(&clock_);
        FakeSound::SetDeviceCounts(2, 2);
    }
    void TearDown() override { FakeSound::Reset(); }
    ManualClock clock_;
};

TEST_F(FakeSoundTest, DeviceCountsIncludingZero)
{
    struct {
        int outs, ins;
    } cases[] = {{0, 0}, {1, 0}, {0, 3}, {2, 2}};
    for (auto c : cases) {
        FakeSound::SetDeviceCounts(c.outs, c.ins);
        EXPECT_EQ(SoundOutputDeviceCount(), c.outs);
        EXPECT_EQ(SoundInputDeviceCount(), c.ins);
        auto outs = SoundOutputDevices();
        for (int i = 0; i < c.outs; ++i) {
            EXPECT_EQ(outs[size_t(i)].index, i);
            EXPECT_FALSE(outs[size_t(i)].name.empty());
        }
        std::string err;
        auto out = OpenSoundOutput(c.outs, SoundFormat{}, &err); // one past the end
        EXPECT_EQ(out, nullptr);
        EXPECT_FALSE(err.empty());
        // The default device needs an output to stand for: with 0 outputs and 3 inputs the open
        // still fails.
        EXPECT_EQ(OpenSoundOutput(kDefaultSoundDevice, SoundFormat{}) != nullptr, c.outs > 0);
    }
}

TEST_F(FakeSoundTest, DeviceCountsFromTheEnvironment)
{
    // A value that is not two acceptable numbers is dropped whole: "-1,2" gives 1 and 1, not 1 and
    // 2.
    struct Case {
        const char* value;
        int outs, ins;
    } cases[] = {{"0,0", 0, 0}, {"3,1", 3, 1}, {"2", 1, 1}, {"x,y", 1, 1}, {"-1,2", 1, 1}, {"999,1", 1, 1}};
    for (auto& c : cases) {
        setenv("VOCANTRA_FAKE_AUDIO_DEVICES", c.value, 1);
        // Drops the 2, 2 set by the fixture, so that the variable decides the counts.
        FakeSound::Reset();
        EXPECT_EQ(SoundOutputDeviceCount(), c.outs) << c.value;
        EXPECT_EQ(SoundInputDeviceCount(), c.ins) << c.value;
    }
    unsetenv("VOCANTRA_FAKE_AUDIO_DEVICES");
    FakeSound::Reset();
    EXPECT_EQ(SoundOutputDeviceCount(), 1);
}

TEST_F(FakeSoundTest, BadFormatsAreRefused)
{
    // Each entry spoils one field: rate 0, three channels, a 15 ms period, rate 400000. Device 0
    // exists, so only the format can be the reason for refusal.
    SoundFormat bad[] = {{0, 1, 10}, {8000, 3, 10}, {8000, 1, 15}, {400000, 1, 10}};
    for (auto& f : bad)
        EXPECT_EQ(OpenSoundOutput(0, f), nullptr);
}

TEST_F(FakeSoundTest, CallbackOutputIsRecordedAtItsFormat)
{
    auto out = OpenSoundOutput(1, {8000, 1, 10});
    ASSERT_NE(out, nullptr);
    // Runs on across callbacks, so a lost, repeated or swapped period shows up as a wrong value at
    // its index.
    int16_t next = 0;
    ASSERT_TRUE(out->Start([&](int16_t* pcm, size_t n) {
        // 8000 Hz for 10 ms is 80 frames; the 100 ms below make ten such calls, 800 samples.
        EXPECT_EQ(n, 80u);
        for (size_t i = 0; i < n; ++i)
            pcm[i] = next++;
    }));
    FakeSound::Advance(100);
    auto played = FakeSound::Played(1);
    ASSERT_EQ(played.size(), 800u);
    for (size_t i = 0; i < played.size(); ++i)
        ASSERT_EQ(played[i], int16_t(i));
    EXPECT_EQ(FakeSound::PlayedFormat(1).sampleRate, 8000);
    EXPECT_TRUE(FakeSound::Played(0).empty());
    out->Stop();
    FakeSound::Advance(50);
    EXPECT_EQ(FakeSound::Played(1).size(), 800u); // nothing after Stop
}

TEST_F(FakeSoundTest, BufferedWriterDoneCallbacksResetAndWaits)
{
    auto out = OpenSoundOutput(0, {8000, 2, 20});
    ASSERT_NE(out, nullptr);
    std::mutex m;
    std::vector<std::pair<uint64_t, bool>> done;
    out->SetDoneCallback([&](uint64_t tag, bool played) {
        std::lock_guard<std::mutex> l(m);
        done.emplace_back(tag, played);
    });
    std::vector<int16_t> buf(160 * 2, 1000); // 20 ms stereo
    // Lengths are in frames, not samples: 160 stereo frames are 320 values, and three writes queue
    // 480 frames.
    for (uint64_t t = 1; t <= 3; ++t)
        ASSERT_TRUE(out->Write(buf.data(), 160, t));
    EXPECT_EQ(out->QueuedFrames(), 480u);
    EXPECT_FALSE(out->WaitIdle(20)); // nothing plays without the clock
    FakeSound::Advance(40);          // two 20 ms periods
    {
        // Held only while looking at the list. Reset below reports through the callback that takes
        // this same mutex, so keeping it locked until then would deadlock.
        std::lock_guard<std::mutex> l(m);
        ASSERT_EQ(done.size(), 2u);
        EXPECT_EQ(done[0], std::make_pair(uint64_t(1), true));
    }
    // 480 frames less the 320 played leave 160, already below 200.
    EXPECT_TRUE(out->WaitQueueBelow(200, 10));
    // The third buffer is dropped, and its tag is reported as not played before Reset returns.
    out->Reset();
    {
        std::lock_guard<std::mutex> l(m);
        ASSERT_EQ(done.size(), 3u);
        EXPECT_EQ(done[2], std::make_pair(uint64_t(3), false));
    }
    EXPECT_TRUE(out->WaitIdle(10));
    // The recording counts samples: 320 frames in two channels, without the dropped buffer.
    EXPECT_EQ(FakeSound::Played(0).size(), 320u * 2);
    // Reset from inside a done callback must not deadlock.
    out->SetDoneCallback([&](uint64_t, bool played) {
        // Dropped buffers come back here with played false; without this test each of them would
        // call Reset again.
        if (played)
            out->Reset();
    });
    for (uint64_t t = 10; t < 13; ++t)
        out->Write(buf.data(), 160, t);
    // One period finishes tag 10, whose callback drops 11 and 12. Without that Reset 320 frames
    // would remain.
    FakeSound::Advance(20);
    EXPECT_EQ(out->QueuedFrames(), 0u);
    // Buffered and callback modes do not mix.
    EXPECT_FALSE(out->Start([](int16_t*, size_t) {}));
}

TEST_F(FakeSoundTest, MicrophoneFromBufferAndWavFile)
{
    std::vector<int16_t> src(800);
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = int16_t(i * 10);
    FakeSound::SetMicrophone(1, src, 8000, 1, false);
    auto in = OpenSoundInput(1, {16000, 1, 10});
    ASSERT_NE(in, nullptr);
    std::vector<int16_t> got;
    ASSERT_TRUE(in->Start([&](const int16_t* p, size_t n) { got.insert(got.end(), p, p + n); }));
    // 150 ms at 16 kHz is 2400 samples. The source lasts 100 ms, so it fills the first 1600, and
    // index 1599 is source sample 799, worth 7990.
    FakeSound::Advance(150);
    ASSERT_EQ(got.size(), 2400u);
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[2], 10); // 16 kHz from 8 kHz: each source sample twice
    EXPECT_EQ(got[1599], 7990);
    EXPECT_EQ(got[1700], 0); // silence after the end without loop
    // A WAV file as the microphone, looped.
    std::string path = (vtest::MakeTempFolder() + "/mic.wav").toStdString();
    WavWriter w;
    ASSERT_TRUE(w.Open(path, 8000, 1));
    // 160 samples at 8 kHz last 20 ms, or 320 samples at the stream's 16 kHz, so index 320 starts
    // the second round.
    ASSERT_TRUE(w.Write(src.data(), 160));
    ASSERT_TRUE(w.Close());
    // The stream opened above stays open and takes its sound from the new source.
    ASSERT_TRUE(FakeSound::SetMicrophoneWav(1, path, true));
    EXPECT_FALSE(FakeSound::SetMicrophoneWav(1, path + ".missing", true));
    got.clear();
    FakeSound::Advance(50);
    ASSERT_EQ(got.size(), 800u);
    EXPECT_EQ(got[320], 0); // looped after 20 ms
}

TEST_F(FakeSoundTest, FailedOrRemovedDeviceEndsTheStreamQuietly)
{
    // The first pass makes device 1 fail in both directions; the second removes it by lowering the
    // counts to one, which leaves only index 0.
    for (int how = 0; how < 2; ++how) {
        FakeSound::SetDeviceCounts(2, 2);
        auto out = OpenSoundOutput(1, {8000, 1, 10});
        auto in = OpenSoundInput(1, {8000, 1, 10});
        ASSERT_TRUE(out && in);
        std::atomic<int> calls{0};
        out->Start([&](int16_t*, size_t) { ++calls; });
        in->Start([&](const int16_t*, size_t) { ++calls; });
        FakeSound::Advance(10);
        EXPECT_EQ(calls, 2);
        if (how == 0) {
            FakeSound::FailDevice(true, 1);
            FakeSound::FailDevice(false, 1);
        } else {
            FakeSound::SetDeviceCounts(1, 1);
        }
        FakeSound::Advance(30);
        // Live streams would have added six calls in these 30 ms, three each.
        EXPECT_EQ(calls, 2);
        EXPECT_TRUE(out->Failed());
        EXPECT_TRUE(in->Failed());
        EXPECT_FALSE(out->Write(nullptr, 0, 0));
        EXPECT_FALSE(out->WaitIdle(1000)); // returns at once
        FakeSound::Reset();
        FakeSound::SetClock(&clock_);
    }
}

TEST_F(FakeSoundTest, RealTimeClockRunsOnItsOwn)
{
    FakeSound::SetClock(nullptr);
    auto out = OpenSoundOutput(0, {8000, 1, 10});
    ASSERT_NE(out, nullptr);
    std::vector<int16_t> buf(800, 5);
    // 800 frames at 8000 Hz take 100 ms of real time; the 3 s limit is only leeway.
    ASSERT_TRUE(out->Write(buf.data(), 800, 1));
    EXPECT_TRUE(out->WaitIdle(3000));
    EXPECT_TRUE(vtest::WaitUntil([] { return FakeSound::Played(0).size() >= 800u; }));
}

TEST(SoundRegistry, NamesSelectionAndAlsaEnumeration)
{
    auto names = SoundBackendNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "alsa"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "fake"), names.end());
    EXPECT_FALSE(SelectSoundBackend("nosuch"));
    ASSERT_TRUE(SelectSoundBackend("alsa"));
    EXPECT_EQ(CurrentSoundBackendName(), "alsa");
    // Whatever the machine has, listing must not crash, and indexes are dense.
    auto outs = SoundOutputDevices();
    for (size_t i = 0; i < outs.size(); ++i)
        EXPECT_EQ(outs[i].index, int(i));
    // Past the end whatever the machine has, even with no devices at all.
    EXPECT_EQ(OpenSoundOutput(int(outs.size()) + 5, SoundFormat{}), nullptr);
    if (!CurrentSoundBackend().Works()) {
        EXPECT_EQ(SoundOutputDeviceCount() + SoundInputDeviceCount() >= 0, true);
    } else if (!outs.empty()) {
        // A real card: a short buffered write must finish or fail, never hang.
        auto out = OpenSoundOutput(0, {48000, 1, 10});
        // A listed card may still refuse to open, which is accepted here.
        if (out) {
            std::vector<int16_t> buf(480, 0);
            out->Write(buf.data(), 480, 1);
            out->WaitIdle(2000);
            out->Stop();
        }
    }
    // The selection outlasts this test, so the fake is put back for whatever runs next.
    ASSERT_TRUE(SelectSoundBackend("fake"));
}

} // namespace

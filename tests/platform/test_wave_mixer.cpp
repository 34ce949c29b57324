// The wave mixer on the fake devices and a manual clock: loop counts, the
// key-tone flag and the queue, mixing and clipping, freeing and stopping,
// the device held only while something plays, activation, device choice and
// failure, and waves converted to the mixer's rate.
#include "common/TestEnv.h"
#include "platform/Clock.h"
#include "platform/SoundDevice.h"
#include "platform/WavFile.h"
#include "platform/WaveMixer.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vplat;

namespace {

// Small flat waves are written to disk, opened in a TWaveMix and played on a fake device whose
// time moves only through FakeSound::Advance. The tests then count sample values in what the
// device recorded, which works because each mix of flat waves gives a distinct sum. The fake's
// state is global, so the fixture resets it around each test, and ClearPlayed separates the phases
// within one. Device counts have to be set before a mixer is built, since it keeps the list it
// found then.
constexpr double kPi = 3.14159265358979323846;

// Holds the manual clock and the temporary folder, and makes the wave files. Each test builds its
// own mixers, so these are destroyed at the end of the test body, before TearDown resets the fake
// device.
class WaveMixerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SelectSoundBackend("fake"));
        FakeSound::Reset();
        // The fake is given the address of a fixture member; TearDown resets the fake while that
        // clock still exists.
        FakeSound::SetClock(&clock_);
        FakeSound::SetDeviceCounts(2, 1);
        dir_ = vtest::MakeTempFolder("wavemix").toStdString();
    }
    void TearDown() override { FakeSound::Reset(); }

    // A wave of one value (mono, or a left and a right value).
    std::string Flat(int ms, int16_t left, int rate = 48000, int16_t right = 0, bool stereo = false)
    {
        // Length in frames: 20 ms at 48000 is 960, 10 ms is 480. The expected counts in the tests
        // rest on these numbers.
        const size_t frames = size_t(rate) * size_t(ms) / 1000;
        std::vector<int16_t> pcm;
        for (size_t i = 0; i < frames; ++i) {
            pcm.push_back(left);
            if (stereo)
                pcm.push_back(right);
        }
        // For mono the right value is never stored, so it has no effect unless stereo is set.
        return Write(pcm, rate, stereo ? 2 : 1);
    }
    std::string Sine(int ms, double hz, int rate)
    {
        std::vector<int16_t> pcm(size_t(rate) * size_t(ms) / 1000);
        // The peak of 10000 stays far below the 16-bit limit, so conversion to another rate has
        // headroom and clipping cannot disturb the measurement.
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = int16_t(std::lround(10000 * std::sin(2 * kPi * hz * double(i) / rate)));
        return Write(pcm, rate, 1);
    }
    std::string Write(const std::vector<int16_t>& pcm, int rate, int channels)
    {
        // A fresh number for each wave keeps files written earlier in the test unchanged.
        const std::string path = dir_ + "/w" + std::to_string(next_++) + ".wav";
        WavWriter w;
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this method
        // has to return the path.
        EXPECT_TRUE(w.Open(path, rate, channels));
        EXPECT_TRUE(w.Write(pcm.data(), pcm.size()));
        EXPECT_TRUE(w.Close());
        return path;
    }
    // Left samples of what device `dev` played (48 kHz stereo).
    static std::vector<int16_t> Left(int dev = 0)
    {
        auto played = FakeSound::Played(dev);
        std::vector<int16_t> left;
        // The record is interleaved left, right, left, right, so every second value from index 0
        // is the left side.
        for (size_t i = 0; i < played.size(); i += 2)
            left.push_back(played[i]);
        return left;
    }
    static size_t Count(const std::vector<int16_t>& s, int16_t v)
    {
        // Exact matching suits flat 48 kHz waves. A wave that goes through rate conversion needs a
        // tolerance instead, as the last test uses.
        return size_t(std::count(s.begin(), s.end(), v));
    }
    // Lets the posted idle close run.
    static bool Released()
    {
        // The idle close is posted and not done inside Advance, so a single look at the count
        // could come too early.
        return vtest::WaitUntil([] { return FakeSound::RunningStreams() == 0; });
    }

    ManualClock clock_;
    std::string dir_;
    int next_ = 0;
};

TEST_F(WaveMixerTest, LoopCountsPlayOnePlusLoopsTimes)
{
    struct Case {
        int loops;
        size_t passes;
    } cases[] = {{0, 1}, {1, 2}, {2, 3}, {5, 6}};
    for (auto c : cases) {
        // The fake's record outlives the mixer of the previous round and would add to this count.
        FakeSound::ClearPlayed();
        TWaveMix mix;
        ASSERT_TRUE(mix.Activate(true));
        const auto w = mix.OpenWave(Flat(20, 1000));
        ASSERT_TRUE(mix.Play(0, w, c.loops, kWaveMixQueue));
        // 400 ms is more than the longest case needs: 5 loops are 6 passes of 20 ms, or 120 ms.
        // Any surplus pass would therefore be heard and counted.
        FakeSound::Advance(400);
        EXPECT_EQ(Count(Left(), 1000), c.passes * 960) << c.loops;
        EXPECT_FALSE(mix.ChannelPlaying(0));
    }
    // 65535: until stopped.
    FakeSound::ClearPlayed();
    TWaveMix mix;
    ASSERT_TRUE(mix.Activate(true));
    const auto w = mix.OpenWave(Flat(20, 1000));
    ASSERT_TRUE(mix.Play(0, w, kWaveMixLoopForever, kWaveMixQueue));
    FakeSound::Advance(3000);
    // The wave covers all 3 seconds without a gap: 3 * 48000 = 144000 samples.
    EXPECT_EQ(Count(Left(), 1000), size_t(3 * 48000));
    EXPECT_TRUE(mix.ChannelPlaying(0));
    ASSERT_TRUE(mix.StopChannel(0));
    FakeSound::Advance(100);
    // The same total as before the stop: the further 100 ms added nothing.
    EXPECT_EQ(Count(Left(), 1000), size_t(3 * 48000));
    // An empty wave looped for ever is over at once (and hangs nothing).
    const auto empty = mix.OpenWave(Write({}, 48000, 1));
    // Handle 0 means that opening failed. A file without samples is still a valid wave and gets a
    // real handle.
    ASSERT_NE(empty, 0u);
    ASSERT_TRUE(mix.Play(0, empty, kWaveMixLoopForever, kWaveMixQueue));
    FakeSound::Advance(20);
    EXPECT_FALSE(mix.ChannelPlaying(0));
}

TEST_F(WaveMixerTest, ChannelsAreSummedAndClipped)
{
    TWaveMix mix;
    ASSERT_TRUE(mix.Activate(true));
    const auto ring = mix.OpenWave(Flat(30, 1000));
    const auto key = mix.OpenWave(Flat(10, 2000));
    ASSERT_TRUE(mix.Play(1, ring, kWaveMixLoopForever, kWaveMixQueue));
    ASSERT_TRUE(mix.Play(0, key, 0, kWaveMixPlayNow));
    // 50 ms are 2400 frames. In the first 480 the ring and the key tone add up to 1000 + 2000 =
    // 3000; in the other 1920 the ring is alone.
    FakeSound::Advance(50);
    auto left = Left();
    ASSERT_EQ(left.size(), 2400u);
    EXPECT_EQ(Count(left, 3000), 480u); // both, for the key tone's 10 ms
    EXPECT_EQ(Count(left, 1000), 1920u);
    // The key tone ended: the ring on the other channel goes on.
    EXPECT_TRUE(mix.ChannelPlaying(1));
    EXPECT_FALSE(mix.ChannelPlaying(0));
    // Loud waves meet the ends of the sample range, never wrap round.
    const auto loud = mix.OpenWave(Flat(10, 30000));
    const auto low = mix.OpenWave(Flat(10, -30000));
    FakeSound::ClearPlayed();
    ASSERT_TRUE(mix.Play(0, loud, kWaveMixLoopForever, kWaveMixPlayNow));
    ASSERT_TRUE(mix.Play(2, loud, kWaveMixLoopForever, kWaveMixPlayNow));
    // The ring still runs on channel 1, so the sum is 30000 + 30000 + 1000 = 61000, held at 32767.
    FakeSound::Advance(10);
    EXPECT_EQ(Count(Left(), 32767), 480u);
    mix.StopChannel(1);
    // Play now replaces the endless loud waves. Queued behind them, the low ones would never get
    // their turn. The sum is then -60000, held at -32768.
    mix.Play(0, low, kWaveMixLoopForever, kWaveMixPlayNow);
    mix.Play(2, low, kWaveMixLoopForever, kWaveMixPlayNow);
    FakeSound::ClearPlayed();
    FakeSound::Advance(10);
    EXPECT_EQ(Count(Left(), -32768), 480u);
}

TEST_F(WaveMixerTest, QueueBehindOrPlayNow)
{
    TWaveMix mix;
    ASSERT_TRUE(mix.Activate(true));
    const auto a = mix.OpenWave(Flat(20, 1000));
    const auto b = mix.OpenWave(Flat(10, 2000));
    const auto c = mix.OpenWave(Flat(10, 3000));
    ASSERT_TRUE(mix.Play(0, a, 0, kWaveMixQueue));
    ASSERT_TRUE(mix.Play(0, b, 0, kWaveMixQueue)); // behind a
    FakeSound::Advance(40);
    auto left = Left();
    // 40 ms are 1920 frames: the first wave fills 0 to 959, the second 960 to 1439, and silence
    // follows. Sample 960 shows that there is no gap and no overlap between the two.
    ASSERT_EQ(left.size(), 1920u);
    EXPECT_EQ(left[0], 1000);
    EXPECT_EQ(left[959], 1000);
    EXPECT_EQ(left[960], 2000);
    EXPECT_EQ(left[1439], 2000);
    EXPECT_EQ(left[1440], 0);
    // Play now drops the endless wave and what was queued behind it.
    FakeSound::ClearPlayed();
    ASSERT_TRUE(mix.Play(0, a, kWaveMixLoopForever, kWaveMixQueue));
    // Queued behind an endless wave, this one can only be heard if that wave ends, which is how
    // the test notices that play now also clears the queue.
    ASSERT_TRUE(mix.Play(0, b, 0, kWaveMixQueue));
    FakeSound::Advance(10);
    ASSERT_TRUE(mix.Play(0, c, 0, kWaveMixPlayNow));
    FakeSound::Advance(30);
    left = Left();
    // Only the 10 ms before play now carry the endless wave: 480 samples of it, then 480 of the
    // new wave, then silence.
    EXPECT_EQ(Count(left, 1000), 480u);
    EXPECT_EQ(Count(left, 3000), 480u);
    EXPECT_EQ(Count(left, 2000), 0u);
}

TEST_F(WaveMixerTest, FreeingAWaveStopsItEverywhere)
{
    TWaveMix mix;
    ASSERT_TRUE(mix.Activate(true));
    const auto a = mix.OpenWave(Flat(10, 1000));
    const auto b = mix.OpenWave(Flat(10, 2000));
    ASSERT_TRUE(mix.Play(0, a, kWaveMixLoopForever, kWaveMixQueue));
    ASSERT_TRUE(mix.Play(1, a, kWaveMixLoopForever, kWaveMixQueue));
    ASSERT_TRUE(mix.Play(2, b, kWaveMixLoopForever, kWaveMixQueue));
    FakeSound::Advance(10);
    // One wave sounds on two channels here, and a single call has to end both while the other wave
    // keeps the device open.
    ASSERT_TRUE(mix.FreeWave(a));
    FakeSound::ClearPlayed();
    FakeSound::Advance(10);
    EXPECT_EQ(Count(Left(), 2000), 480u);
    EXPECT_FALSE(mix.ChannelPlaying(0));
    EXPECT_FALSE(mix.ChannelPlaying(1));
    // A freed handle stays invalid: freeing it again and playing it are both refused.
    EXPECT_FALSE(mix.FreeWave(a));
    EXPECT_FALSE(mix.Play(0, a, 0, kWaveMixQueue));
    // The last wave freed: the device is given back at once.
    EXPECT_EQ(FakeSound::RunningStreams(), 1);
    ASSERT_TRUE(mix.FreeWave(b));
    // Checked without waiting: freeing the last wave closes the stream inside the call, unlike the
    // posted close after a wave has played out.
    EXPECT_FALSE(mix.StreamOpen());
    EXPECT_EQ(FakeSound::RunningStreams(), 0);
}

TEST_F(WaveMixerTest, BadArgumentsAreRefused)
{
    TWaveMix mix;
    ASSERT_TRUE(mix.Activate(true));
    const auto w = mix.OpenWave(Flat(10, 1000));
    ASSERT_NE(w, 0u);
    EXPECT_EQ(mix.ChannelCount(), 8);
    // Each row breaks one rule. Channels run from 0 to 7; handle 0 is the failure value, and w + 7
    // was never handed out, as only one wave is open. Loops go from 0 to 65535, the top value
    // meaning for ever, so -1 and 65536 lie just outside. The last three carry flag values that
    // Play does not take.
    const struct {
        int channel;
        TWaveMix::WaveHandle wave;
        int loops, flags;
    } bad[] = {{-1, w, 0, 0},    {8, w, 0, 0}, {0, 0, 0, 0}, {0, w + 7, 0, 0}, {0, w, -1, 0},
               {0, w, 65536, 0}, {0, w, 0, 1}, {0, w, 0, 2}, {0, w, 0, 8}};
    for (auto& b : bad)
        EXPECT_FALSE(mix.Play(b.channel, b.wave, b.loops, b.flags))
            << b.channel << " " << b.loops << " " << b.flags;
    EXPECT_FALSE(mix.StopChannel(8));
    EXPECT_FALSE(mix.ChannelPlaying(-1));
    // Refused calls must not open the device on their way out.
    EXPECT_EQ(FakeSound::RunningStreams(), 0);
    std::string err;
    EXPECT_EQ(mix.OpenWave(dir_ + "/none.wav", &err), 0u);
    EXPECT_FALSE(err.empty());
    const std::string junk = dir_ + "/junk.wav";
    // The text has RIFF and WAVE in the right places but no usable chunk after them, so a check of
    // the first 12 bytes alone would accept it.
    vtest::WriteFileBytes(QString::fromStdString(junk), "RIFF....WAVEjunk");
    EXPECT_EQ(mix.OpenWave(junk), 0u);
}

TEST_F(WaveMixerTest, TheDeviceIsHeldOnlyWhileSomethingPlays)
{
    TWaveMix mix;
    ASSERT_TRUE(mix.Activate(true));
    EXPECT_EQ(FakeSound::RunningStreams(), 0); // the switch-on only tried the device
    const auto w = mix.OpenWave(Flat(20, 1000));
    ASSERT_TRUE(mix.Play(0, w, 0, kWaveMixQueue));
    EXPECT_EQ(FakeSound::RunningStreams(), 1);
    // Played out: released once the device's buffer has been heard.
    FakeSound::Advance(60);
    // The 20 ms wave has ended by now, yet the stream must stay open: closing at once would cut
    // off what the device still holds in its buffer.
    EXPECT_EQ(FakeSound::RunningStreams(), 1);
    FakeSound::Advance(100);
    EXPECT_TRUE(Released());
    // Stopping a channel gives it back at once.
    ASSERT_TRUE(mix.Play(0, w, kWaveMixLoopForever, kWaveMixQueue));
    FakeSound::Advance(10);
    ASSERT_TRUE(mix.StopChannel(0));
    // No waiting here: StopChannel closes the stream before it returns, since nothing else plays.
    EXPECT_EQ(FakeSound::RunningStreams(), 0);
}

TEST_F(WaveMixerTest, DeactivationPausesEveryChannel)
{
    TWaveMix mix;
    ASSERT_TRUE(mix.Activate(true));
    const auto ring = mix.OpenWave(Flat(10, 1000));
    ASSERT_TRUE(mix.Play(1, ring, kWaveMixLoopForever, kWaveMixQueue));
    FakeSound::Advance(20);
    ASSERT_TRUE(mix.Activate(false));
    EXPECT_EQ(FakeSound::RunningStreams(), 0);
    // Switching off gives up the device but keeps the channel's wave, so a paused channel still
    // counts as playing.
    EXPECT_TRUE(mix.ChannelPlaying(1));
    // Queued while off: heard once on again.
    const auto key = mix.OpenWave(Flat(10, 2000));
    // Accepted although no stream is open. This differs from a failed device, where Play is
    // refused and queues nothing.
    ASSERT_TRUE(mix.Play(0, key, 0, kWaveMixPlayNow));
    FakeSound::ClearPlayed();
    FakeSound::Advance(50);
    EXPECT_TRUE(FakeSound::Played(0).empty());
    ASSERT_TRUE(mix.Activate(true));
    FakeSound::Advance(20);
    auto left = Left();
    // Both channels start together after the switch-on: 10 ms of ring and key tone at 3000, then
    // 10 ms of the ring alone at 1000. Had the key tone run on during the 50 ms off, the first
    // count would be 0.
    EXPECT_EQ(Count(left, 3000), 480u);
    EXPECT_EQ(Count(left, 1000), 480u);
}

TEST_F(WaveMixerTest, DeviceChoiceFromTheListTakenAtStart)
{
    TWaveMix mix;
    FakeSound::SetDeviceCounts(3, 1); // later devices are not the mixer's
    // The third device was added after the mixer was built, so its list still has two entries.
    // Index 2 therefore has no name and cannot be chosen.
    EXPECT_EQ(mix.DeviceCount(), 2);
    EXPECT_EQ(mix.DeviceName(1), "Fake Sound Card");
    EXPECT_EQ(mix.DeviceName(2), "");
    EXPECT_FALSE(mix.SetCurrentDevice(2));
    EXPECT_FALSE(mix.SetCurrentDevice(-2));
    // The two refused choices leave the earlier setting in place.
    EXPECT_EQ(mix.CurrentDevice(), kDefaultSoundDevice);
    ASSERT_TRUE(mix.SetCurrentDevice(0));
    ASSERT_TRUE(mix.Activate(true));
    const auto w = mix.OpenWave(Flat(10, 1000));
    ASSERT_TRUE(mix.Play(0, w, kWaveMixLoopForever, kWaveMixQueue));
    FakeSound::Advance(20);
    // Moved while playing: the wave goes on on the other device.
    ASSERT_TRUE(mix.SetCurrentDevice(1));
    FakeSound::ClearPlayed();
    FakeSound::Advance(20);
    EXPECT_TRUE(FakeSound::Played(0).empty());
    // 20 ms without a gap on the new device: 960 samples.
    EXPECT_EQ(Count(Left(1), 1000), 960u);
    // One stream, not two: the old device was closed in the move.
    EXPECT_EQ(FakeSound::RunningStreams(), 1);
}

TEST_F(WaveMixerTest, AFailedDeviceEndsItsStreamAndIsTriedAgain)
{
    TWaveMix mix;
    ASSERT_TRUE(mix.SetCurrentDevice(0));
    ASSERT_TRUE(mix.Activate(true));
    const auto w = mix.OpenWave(Flat(10, 1000));
    ASSERT_TRUE(mix.Play(0, w, kWaveMixLoopForever, kWaveMixQueue));
    FakeSound::Advance(20);
    FakeSound::FailDevice(true, 0); // unplugged
    // The failure is noticed as time moves on, so this step has to come before the checks on the
    // closed stream.
    FakeSound::Advance(20);
    EXPECT_EQ(FakeSound::RunningStreams(), 0);
    EXPECT_FALSE(mix.Play(1, w, 0, kWaveMixQueue)); // cannot be heard: nothing queued
    EXPECT_FALSE(mix.ChannelPlaying(1));
    EXPECT_FALSE(mix.StreamOpen());
    // Choosing another device is the way out of the failure. Channel 0 kept its endless wave and
    // goes on there.
    ASSERT_TRUE(mix.SetCurrentDevice(1));
    ASSERT_TRUE(mix.Play(1, w, 0, kWaveMixQueue));
    FakeSound::ClearPlayed();
    FakeSound::Advance(20);
    // In the first 10 ms channel 0 and the new wave add up to 2000; after that only the endless
    // wave is left at 1000.
    EXPECT_EQ(Count(Left(1), 2000), 480u); // the endless wave of channel 0 and the new one
    // No device at all: switching on says so.
    FakeSound::SetDeviceCounts(0, 0);
    // A second mixer is needed, because the first keeps the device list it took when it was built.
    TWaveMix none;
    EXPECT_EQ(none.DeviceCount(), 0);
    EXPECT_FALSE(none.Activate(true));
}

TEST_F(WaveMixerTest, WavesAreConvertedToTheMixersRate)
{
    TWaveMix mix;
    ASSERT_TRUE(mix.Activate(true));
    // 1 kHz at 8 kHz: one second, still 1 kHz at 48 kHz.
    const auto sine = mix.OpenWave(Sine(1000, 1000, 8000));
    ASSERT_TRUE(mix.Play(0, sine, 0, kWaveMixQueue));
    FakeSound::Advance(1200);
    auto left = Left();
    // 1200 ms at 48 kHz: 48000 frames of tone, then 9600 that should be near silence.
    ASSERT_EQ(left.size(), size_t(57600));
    size_t loud = 0, rises = 0;
    double power1k = 0, power3k = 0;
    // The window of 46000 samples leaves out the start and the end, where the conversion filter
    // has fewer neighbours to work with.
    for (size_t i = 1000; i < 47000; ++i) {
        loud += std::abs(left[i]) > 100;
        // Counts upward zero crossings, one for each period of 48 samples: 46000 / 48 is about
        // 958. A wave played at the wrong speed would miss this by far.
        rises += left[i - 1] < 0 && left[i] >= 0;
        const double t = 2 * kPi * double(i) / 48000;
        // Multiplying by a sine of the same frequency adds up, while products with another
        // frequency nearly cancel. The comparison shows that the tone stayed at 1 kHz and gained
        // little at 3 kHz.
        power1k += left[i] * std::sin(1000 * t);
        power3k += left[i] * std::sin(3000 * t);
    }
    EXPECT_NEAR(double(rises), 46000.0 / 48, 2); // 1000 zero crossings up a second
    EXPECT_GT(loud, 40000u);
    EXPECT_GT(std::abs(power1k), 100 * std::abs(power3k));
    // The first 100 samples after the nominal end at 48000 are left free for the filter to die
    // away.
    for (size_t i = 48100; i < left.size(); ++i)
        ASSERT_LT(std::abs(left[i]), 200) << i; // ended on time
    // Stereo keeps its sides.
    FakeSound::ClearPlayed();
    const auto stereo = mix.OpenWave(Flat(20, 1000, 16000, -1000, true));
    ASSERT_TRUE(mix.Play(0, stereo, 0, kWaveMixQueue));
    FakeSound::Advance(20);
    auto played = FakeSound::Played(0);
    ASSERT_GE(played.size(), 960u);
    // Values 400 and 401 are the left and right of frame 200, well inside the 960 frames that 320
    // frames at 16 kHz become. The tolerance of 20 allows for ripple from the conversion.
    EXPECT_NEAR(played[400], 1000, 20);
    EXPECT_NEAR(played[401], -1000, 20);
}

} // namespace

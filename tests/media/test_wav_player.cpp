// TWavPlayer on the fake devices and a manual clock: what is played, mode,
// position and length, pause, stop, rewind, the end notice, the device
// choice and failures.
#include "common/TestEnv.h"
#include "media/WavPlayer.h"
#include "platform/Clock.h"
#include "platform/SoundDevice.h"
#include "platform/WavFile.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

using namespace vplat;

namespace {

// Plays through the fake sound devices, which take sound only when a test calls
// FakeSound::Advance, so each position below is exact and nothing waits for real time. The fake
// devices hold a pointer to clock_, so TearDown resets them while the clock still exists.
class WavPlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SelectSoundBackend("fake"));
        FakeSound::Reset();
        FakeSound::SetClock(&clock_);
        // Two playback devices, numbered 0 and 1, let a test choose one and check that the other
        // stayed silent.
        FakeSound::SetDeviceCounts(2, 0);
        dir_ = vtest::MakeTempFolder("wavplayer");
        // 300 ms at 8 kHz: sample i is i, so what was played tells where from.
        std::vector<int16_t> pcm(2400);
        // The value is the index plus one, so no sample is 0 and silence cannot pass for sound. 8
        // samples make a millisecond: playing on from 150 ms must begin with 150 * 8 + 1 = 1201.
        for (size_t i = 0; i < pcm.size(); ++i)
            pcm[i] = int16_t(i + 1);
        file_ = Write("ramp.wav", pcm, 8000, 1);
        player_.SetFileName(file_);
        player_.OnNotify = [this](TWavPlayer* sender) {
            EXPECT_EQ(sender, &player_);
            ++notices_;
        };
    }
    void TearDown() override
    {
        // The player lets go of its stream before the fake devices are reset.
        player_.Close();
        FakeSound::Reset();
    }
    // pcm holds the channels interleaved, and its size counts single samples, not frames: {10,
    // -10, 20, -20} in stereo is two frames. The checks are EXPECT because an ASSERT cannot be
    // used in a function that returns a value.
    QString Write(const char* name, const std::vector<int16_t>& pcm, int rate, int channels)
    {
        const QString path = dir_ + "/" + name;
        WavWriter w;
        EXPECT_TRUE(w.Open(path.toStdString(), rate, channels));
        EXPECT_TRUE(w.Write(pcm.data(), pcm.size()));
        EXPECT_TRUE(w.Close());
        return path;
    }
    static void Events() { QCoreApplication::processEvents(); }

    ManualClock clock_;
    QString dir_, file_;
    TWavPlayer player_;
    int notices_ = 0;
};

TEST_F(WavPlayerTest, PlaysTheFileToTheEndAndSaysSo)
{
    EXPECT_EQ(player_.Mode(), TWavPlayerMode::NotReady);
    EXPECT_FALSE(player_.Play());
    ASSERT_TRUE(player_.Open()) << player_.LastError().toStdString();
    EXPECT_EQ(player_.Mode(), TWavPlayerMode::Stopped);
    // 2400 samples at 8000 a second are 300 ms.
    EXPECT_EQ(player_.Length(), 300);
    EXPECT_EQ(player_.Position(), 0);
    ASSERT_TRUE(player_.Play());
    EXPECT_EQ(player_.Mode(), TWavPlayerMode::Playing);
    FakeSound::Advance(120);
    EXPECT_EQ(player_.Position(), 120);
    FakeSound::Advance(180);
    EXPECT_EQ(player_.Position(), 300);
    EXPECT_EQ(player_.Mode(), TWavPlayerMode::Playing); // the device's buffer is still being heard
    // The position stands at the end already, but the mode follows only when the device has played
    // out what it was handed; 60 ms more are enough for that.
    FakeSound::Advance(60);
    EXPECT_EQ(player_.Mode(), TWavPlayerMode::Stopped);
    EXPECT_EQ(notices_, 0); // on the player's thread
    // The mode changed without the event loop, but the notice is queued and reaches the handler
    // only when events are processed.
    Events();
    EXPECT_EQ(notices_, 1);
    EXPECT_EQ(FakeSound::RunningStreams(), 0);
    EXPECT_EQ(player_.Position(), 300);
    // Every sample, in order, at the file's own rate.
    auto played = FakeSound::Played(0);
    EXPECT_EQ(FakeSound::PlayedFormat(0).sampleRate, 8000);
    // The device ran for 360 ms, which is room for 2880 samples, so more than the file's 2400 may
    // be recorded. Only the file's own are compared.
    ASSERT_GE(played.size(), 2400u);
    for (size_t i = 0; i < 2400; ++i)
        ASSERT_EQ(played[i], int16_t(i + 1)) << i;
    // Played again from the end: from the beginning.
    FakeSound::ClearPlayed();
    ASSERT_TRUE(player_.Play());
    FakeSound::Advance(10);
    EXPECT_EQ(FakeSound::Played(0).front(), 1);
}

TEST_F(WavPlayerTest, PauseStopAndRewind)
{
    ASSERT_TRUE(player_.Open());
    ASSERT_TRUE(player_.Play());
    FakeSound::Advance(100);
    player_.Pause();
    EXPECT_EQ(player_.Mode(), TWavPlayerMode::Paused);
    FakeSound::Advance(500);
    EXPECT_EQ(player_.Position(), 100);
    // 100 ms at 8 samples each. The 500 ms spent paused added neither sound nor position.
    EXPECT_EQ(FakeSound::Played(0).size(), 800u);
    ASSERT_TRUE(player_.Play()); // resumes
    FakeSound::Advance(50);
    EXPECT_EQ(player_.Position(), 150);
    // Index 800 is the first sample after the pause, and 801 is the value that follows the 800
    // played before it: the resume skips nothing and repeats nothing.
    EXPECT_EQ(FakeSound::Played(0)[800], 801);
    // Stop keeps the place and frees the device.
    player_.Stop();
    EXPECT_EQ(player_.Mode(), TWavPlayerMode::Stopped);
    EXPECT_EQ(FakeSound::RunningStreams(), 0);
    FakeSound::Advance(100);
    EXPECT_EQ(player_.Position(), 150);
    FakeSound::ClearPlayed();
    ASSERT_TRUE(player_.Play());
    FakeSound::Advance(10);
    // Stopped at 150 ms, after 1200 samples, so the next play begins with the 1201st.
    EXPECT_EQ(FakeSound::Played(0).front(), 1201);
    // Rewind: stopped at 0.
    player_.Rewind();
    EXPECT_EQ(player_.Mode(), TWavPlayerMode::Stopped);
    EXPECT_EQ(player_.Position(), 0);
    // A play stopped just before its end sends no notice.
    ASSERT_TRUE(player_.Play());
    // 340 ms lies past the 300 ms of sound but before the 360 ms at which the first test sees the
    // play end, so Stop comes while the buffer is still being heard.
    FakeSound::Advance(340);
    player_.Stop();
    Events();
    EXPECT_EQ(notices_, 0);
    player_.Close();
    EXPECT_EQ(player_.Mode(), TWavPlayerMode::NotReady);
    EXPECT_EQ(player_.Length(), 0);
}

TEST_F(WavPlayerTest, ChosenDefaultAndMissingDevices)
{
    ASSERT_TRUE(player_.Open());
    // The device is set on a player that is already open; the next Play uses it without a new
    // Open.
    player_.SetDeviceID(1);
    ASSERT_TRUE(player_.Play());
    FakeSound::Advance(20);
    EXPECT_EQ(FakeSound::Played(1).size(), 160u);
    EXPECT_TRUE(FakeSound::Played(0).empty());
    player_.Stop();
    player_.SetDeviceID(kDefaultSoundDevice);
    ASSERT_TRUE(player_.Play());
    FakeSound::Advance(20);
    // Device 0 had played nothing until now, so the count is this play's alone: 20 ms * 8 = 160.
    EXPECT_EQ(FakeSound::Played(0).size(), 160u);
    player_.Stop();
    player_.SetDeviceID(5); // a headset unplugged since it was chosen
    EXPECT_FALSE(player_.Play());
    EXPECT_FALSE(player_.LastError().isEmpty());
    // A failed Play leaves the file open: the mode is Stopped, not NotReady.
    EXPECT_EQ(player_.Mode(), TWavPlayerMode::Stopped);
}

TEST_F(WavPlayerTest, ADeviceThatFailsEndsThePlayWithoutANotice)
{
    ASSERT_TRUE(player_.Open());
    ASSERT_TRUE(player_.Play());
    FakeSound::Advance(50);
    FakeSound::FailDevice(true, 0);
    FakeSound::Advance(50);
    EXPECT_EQ(player_.Mode(), TWavPlayerMode::Stopped);
    // The position stays where the device failed, at 50 ms, and does not run on with the clock to
    // 100.
    EXPECT_EQ(player_.Position(), 50);
    Events();
    EXPECT_EQ(notices_, 0);
    EXPECT_FALSE(player_.Play()); // still gone
    player_.SetDeviceID(1);
    EXPECT_TRUE(player_.Play());
    FakeSound::Advance(10);
    // 50 ms * 8 = 400 samples were played on device 0, so device 1 goes on with the 401st.
    EXPECT_EQ(FakeSound::Played(1).front(), 401);
}

TEST_F(WavPlayerTest, FilesThatCannotBePlayed)
{
    struct Case {
        const char* what;
        QString path;
    } cases[] = {
        {"missing", dir_ + "/none.wav"},
        {"not a WAVE file",
         [this] {
             vtest::WriteFileBytes(dir_ + "/text.wav", "this is no sound");
             return dir_ + "/text.wav";
         }()},
        {"an MP3 named .wav",
         [this] {
             // The length is given because the bytes contain zeros, and a plain C string would end
             // at the first of them.
             vtest::WriteFileBytes(dir_ + "/mp3.wav", QByteArray("ID3\x03\x00\x00\x00\x00\x00\x00", 10));
             return dir_ + "/mp3.wav";
         }()},
    };
    // One player goes through all the cases, so a failed Open must not keep the next file from
    // being tried.
    for (auto& c : cases) {
        player_.SetFileName(c.path);
        EXPECT_FALSE(player_.Open()) << c.what;
        EXPECT_FALSE(player_.LastError().isEmpty()) << c.what;
        EXPECT_EQ(player_.Mode(), TWavPlayerMode::NotReady) << c.what;
        EXPECT_FALSE(player_.Play()) << c.what;
    }
    // A rate the devices do not take opens but does not play.
    player_.SetFileName(Write("slow.wav", std::vector<int16_t>(200, 1), 2000, 1));
    ASSERT_TRUE(player_.Open());
    EXPECT_EQ(player_.Length(), 100);
    EXPECT_FALSE(player_.Play());
    // Stereo plays as stereo.
    player_.SetFileName(Write("stereo.wav", {10, -10, 20, -20}, 16000, 2));
    ASSERT_TRUE(player_.Open());
    ASSERT_TRUE(player_.Play());
    FakeSound::Advance(10);
    // No earlier Play in this test succeeded, so the record of device 0 begins with the stereo
    // file. Index 3 is the right channel of its second frame.
    auto played = FakeSound::Played(0);
    ASSERT_GE(played.size(), 4u);
    EXPECT_EQ(FakeSound::PlayedFormat(0).channels, 2);
    EXPECT_EQ(played[3], -20);
}

} // namespace

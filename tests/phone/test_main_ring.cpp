// The main window's MP3 ring: a ring file repeats until it is stopped, a
// file the decoder refuses ends the ring with a trace line, and the ring
// plays on the ring device of the settings. The fake devices run on a
// manual clock that the tests step.
#include "common/TestEnv.h"
#include "core/UnitCommonProc.h"
#include "phone/UnitDialbeamMain.h"
#include "platform/Clock.h"
#include "platform/SoundDevice.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

bool MakeMp3(const QString& path)
{
    if (QStandardPaths::findExecutable("sox").isEmpty() || QStandardPaths::findExecutable("lame").isEmpty())
        return false;
    const QString wav = path + ".wav";
    QProcess sox;
    sox.start("sox", {"-n", "-r", "22050", "-c", "1", "-b", "16", wav, "synth", "0.25", "sine", "440"});
    if (!sox.waitForFinished(30000) || sox.exitCode() != 0)
        return false;
    QProcess lame;
    lame.start("lame", {"--quiet", "-b", "64", wav, path});
    return lame.waitForFinished(30000) && lame.exitCode() == 0;
}

class MainRing : public ::testing::Test {
protected:
    std::optional<vtest::FreshProgramFolders> m_folders;
    void SetUp() override
    {
        m_folders.emplace("ring");
        setenv("VOCANTRA_AUDIO", "fake", 1);
        vplat::FakeSound::SetClock(&clock);
        w = std::make_unique<TFormDialbeamMain>();
        ASSERT_NE(w->MP3Player1, nullptr);
        EXPECT_EQ(w->MP3Player1->objectName(), "MP3Player1");
        w->MP3Player1->OnEndPlay = [this](mp3::TMP3Player*, mp3::TMP3EndPlayReason r) {
            reasons.push_back(r);
            w->MP3Player1EndPlay(r);
        };
    }
    void TearDown() override
    {
        w->PlayMp3RingFile(false, QString());
        w.reset();
        vplat::FakeSound::SetClock(nullptr);
    }
    // Plays the devices 10 ms a step, the UI thread's events between (the
    // player's worker threads get a millisecond each step), until pred
    // holds or maxMs of audio have played.
    bool PlayUntil(const std::function<bool()>& pred, int maxMs)
    {
        QElapsedTimer wall;
        wall.start();
        for (int ms = 0; ms <= maxMs && wall.elapsed() < 20000; ms += 10) {
            if (pred())
                return true;
            vplat::FakeSound::Advance(10);
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        return pred();
    }
    void PlayFor(int ms)
    {
        PlayUntil([] { return false; }, ms);
    }
    vplat::ManualClock clock;
    std::unique_ptr<TFormDialbeamMain> w;
    std::vector<mp3::TMP3EndPlayReason> reasons;
};

TEST_F(MainRing, RingRepeatsUntilStopped)
{
    const QString file = vtest::MakeTempFolder("ring") + "/ring.mp3";
    ASSERT_TRUE(MakeMp3(file)) << "sox and lame are needed";
    w->PlayMp3RingFile(true, file);
    ASSERT_TRUE(PlayUntil([&] { return reasons.size() >= 2; }, 5000));
    for (auto r : reasons)
        EXPECT_EQ(r, mp3::merSuccessful);
    EXPECT_TRUE(w->MP3Player1->IsOpen());

    w->PlayMp3RingFile(false, QString());
    EXPECT_FALSE(w->MP3Player1->IsOpen());
    const size_t ended = reasons.size();
    PlayFor(600);
    // Stopped: at most the stop's own notice, never another restart.
    for (size_t i = ended; i < reasons.size(); ++i)
        EXPECT_NE(reasons[i], mp3::merSuccessful);
    EXPECT_FALSE(w->MP3Player1->IsOpen());
}

TEST_F(MainRing, RefusedFileEndsTheRing)
{
    const QString file = vtest::MakeTempFolder("ring") + "/bad.mp3";
    vtest::WriteFileBytes(file, QByteArray(4096, '\x5a'));
    w->PlayMp3RingFile(true, file);
    PlayFor(300);
    EXPECT_FALSE(w->MP3Player1->IsOpen());
    for (auto r : reasons)
        EXPECT_NE(r, mp3::merSuccessful);
}

TEST_F(MainRing, RingPlaysOnTheRingDeviceOfTheSettings)
{
    const QString file = vtest::MakeTempFolder("ring") + "/ring.mp3";
    ASSERT_TRUE(MakeMp3(file)) << "sox and lame are needed";
    vplat::FakeSound::SetDeviceCounts(2, 1);
    struct Case {
        const char* setting;
        int device;
    };
    for (const Case& c : {Case{"1", 1}, Case{"", 0}, Case{"0", 0}}) {
        SCOPED_TRACE(c.setting);
        WriteSetting("AUDIOOUTRING", c.setting);
        vplat::FakeSound::ClearPlayed();
        w->PlayMp3RingFile(true, file);
        EXPECT_EQ(w->MP3Player1->AudioID(), c.device);
        auto loud = [](int dev) {
            for (int16_t v : vplat::FakeSound::Played(dev))
                if (v != 0)
                    return true;
            return false;
        };
        ASSERT_TRUE(PlayUntil([&] { return loud(c.device); }, 2000));
        w->PlayMp3RingFile(false, QString());
        EXPECT_FALSE(loud(1 - c.device)) << "nothing on the other device";
    }
}

} // namespace

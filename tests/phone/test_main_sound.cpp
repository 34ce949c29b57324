// The main window's sound timers on the program's clock, stepped by the
// test: the key-tone end after 110 ms (restarted by each key tone), the call
// levels back 50 ms after key-by-key dialling, the playout timer that stops
// itself, the level meter every 100 ms while the loop-back test runs, and
// the date check every 5 s; the window's wave mixer and mixer component in
// the media engine's hands; the speaker slider following the level.
#include <QMenu>
#include <QSlider>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "common/TestEnv.h"
#include "core/SettingKeys.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLamp.h"
#include "core/UnitLanguage.h"
#include "core/UnitSessionTimer.h"
#include "media/AMixer.h"
#include "media/UnitAudioHandle.h"
#include "media/UnitTones.h"
#include "media/VoiceChannelTestUtil.h"
#include "phone/PhoneTestKit.h"
#include "phone/UnitAudioSetting.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitPhoneServices.h"
#include "phone/UnitRingFileSetting.h"
#include "platform/Clock.h"
#include "platform/SoundDevice.h"
#include "platform/WaveMixer.h"
#include "qvrtp/Gipsve.h"

namespace {

// The tests run a real main window over the fake sound backend and a single manual clock, so its
// session timers move when a test calls Advance and not with real time. SetUp installs backend and
// clock, builds the window, then gives the shared globals for levels, path and mute known values,
// and the numbers in the tests rest on these. Each test acts through window methods, free sound
// functions or the globals, and reads the effect back from timers, globals and widgets. TearDown
// closes the window before it takes the clock away.
class MainSound : public ::testing::Test {
protected:
    void SetUp() override
    {
        phonetest::FreshFolders();
        gAppFolder.clear();
        InitProgramFolders();
        ASSERT_TRUE(vplat::SelectSoundBackend("fake"));
        vplat::FakeSound::Reset();
        // The clock goes in before the window is built, because TimerReadSchedule is already
        // active after construction and the date test counts exactly 5000 ms from there.
        vplat::SetDefaultClock(&clock);
        vplat::FakeSound::SetClock(&clock);
        InstallPhoneWindowServices();
        w = std::make_unique<TFormDialbeamMain>();
        w->show();
        w->ShowAfterLoginLayout();
        gNoSoundDevice = false;
        gVoiceChannels.store(0);
        gUnmuteCountdown = 0;
        gAudioPath = kRingPath;
        gRingOutDevice = 0;
        gVoiceOutDevice = 0;
        gRingLevel = 2;
        gVolumeLevel = 6;
        gCoVolumeLevel = 4;
        gCoCallActive = false;
        ResetToneState();
        ASSERT_TRUE(w->WaveMix1->Activate(true));
    }
    void TearDown() override
    {
        // Any tone is stopped while the window and its WaveMix1 still exist.
        PlayToneByType(false, 0);
        if (w && !w->CloseDone())
            w->close();
        w.reset();
        gPhoneWindowServices = nullptr;
        gClosing = false;
        vplat::FakeSound::SetClock(nullptr);
        // Both clock pointers refer to a member of this fixture, which dies after TearDown, so
        // they are cleared here before the session timers are armed again.
        vplat::SetDefaultClock(nullptr);
        RearmSessionTimers();
        vplat::FakeSound::Reset();
    }
    void Advance(int ms) { AdvanceSessionTimers(clock, ms); }

    vplat::ManualClock clock{5'000'000};
    std::unique_ptr<TFormDialbeamMain> w;
};

TEST_F(MainSound, TheWindowsSoundPartsAreTheMediaEnginesAndNoTimerRunsAtCreation)
{
    EXPECT_EQ(SoundComponents().WaveMix1, w->WaveMix1);
    EXPECT_EQ(SoundComponents().AudioMixer, w->AudioMixer);
    EXPECT_EQ(SoundComponents().MP3Player1, w->MP3Player1);
    struct Case {
        TSessionTimer* timer;
        int ms;
    };
    const Case cases[] = {{w->DtmfTimer, 110},
                          {w->TimerRecoverVolDelay, 50},
                          {w->TimerRecoverSendPlayOut, 500},
                          {w->TimerGetOutputLevel, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timer->objectName().toStdString());
        EXPECT_EQ(c.timer->interval(), c.ms);
        EXPECT_FALSE(c.timer->isActive());
    }
    // The date check stays out of the table above because it is active from creation; here just
    // its interval is checked.
    EXPECT_EQ(w->TimerReadSchedule->interval(), 5000);
    // The window gone, the engine forgets its parts.
    w->close();
    w.reset();
    EXPECT_EQ(SoundComponents().WaveMix1, nullptr);
}

TEST_F(MainSound, KeyToneEndsAfterTheLastKeyAndTheMicrophoneUnmutesLater)
{
    gVoiceChannels.store(1);
    PlayToneByType(true, 11); // the dial tone the keys interrupt
    const QString dial = gPlayingSoundFile;
    w->SetPendingKeyTone(ReadSetting(ipkts::NUM_1));
    w->PlayPendingKeyTone();
    EXPECT_TRUE(gKeyTonePlaying);
    EXPECT_TRUE(w->DtmfTimer->isActive());
    Advance(100);
    // A second key restarts the 110 ms.
    PlayKeyTone(ReadSetting(ipkts::NUM_2));
    // This reaches 200 ms after the first key, which alone would have ended the tone at 110. The
    // next 10 ms reach 210, that is 100 for the second key plus its own 110.
    Advance(100);
    EXPECT_TRUE(gKeyTonePlaying);
    Advance(10);
    EXPECT_FALSE(gKeyTonePlaying);
    EXPECT_FALSE(w->DtmfTimer->isActive()) << "once";
    EXPECT_EQ(gPlayingSoundFile, dial);
    EXPECT_TRUE(w->WaveMix1->ChannelPlaying(0)) << "the dial tone goes on";
    // The end of the key tone only loads the countdown. It is still at its full value because the
    // clock has not moved since.
    EXPECT_EQ(gUnmuteCountdown, kUnmuteCountdownTicks);
}

TEST_F(MainSound, CallLevelsComeBackAfterKeyByKeyDialling)
{
    // Both levels drop to 2 for the keys while 6 and 4 from SetUp are kept aside for the timer to
    // put back.
    w->SaveVolumeForKeys();
    EXPECT_TRUE(gDialVolumeActive);
    EXPECT_EQ(gVolumeLevel, 2);
    EXPECT_EQ(gCoVolumeLevel, 2);
    w->StartRecoverVolDelay();
    Advance(49);
    EXPECT_EQ(gVolumeLevel, 2);
    Advance(1);
    EXPECT_EQ(gVolumeLevel, 6);
    EXPECT_EQ(gCoVolumeLevel, 4);
    EXPECT_FALSE(gDialVolumeActive);
    EXPECT_EQ(gSavedVolumeLevel, kNoSavedLevel);
    EXPECT_FALSE(w->TimerRecoverVolDelay->isActive());
    // Nothing saved: the levels stay.
    gVolumeLevel = 9;
    // With gSavedVolumeLevel at kNoSavedLevel the timer still runs out but must not write, or 9
    // would be replaced by an old level or by the mark itself.
    w->StartRecoverVolDelay();
    Advance(50);
    EXPECT_EQ(gVolumeLevel, 9);

    // The playout timer restarts with each key and stops itself.
    w->RestartRecoverSendPlayOut();
    // Without the restart the timer would end at 500 ms. Restarted at 400, it is still active at
    // 800 and stops at 900.
    Advance(400);
    w->RestartRecoverSendPlayOut();
    Advance(400);
    EXPECT_TRUE(w->TimerRecoverSendPlayOut->isActive());
    Advance(100);
    EXPECT_FALSE(w->TimerRecoverSendPlayOut->isActive());
}

TEST_F(MainSound, VolumeSliderFollowsTheLevel)
{
    SetVolumeLevel(7);
    EXPECT_EQ(w->TrackBarSpk->value(), 7);
    w->TrackBarSpk->setValue(3);
    EXPECT_EQ(gRingLevel, 3) << "the slider sets the level of the path";
    // With this flag set, -1 is no level but a request for one step up, so 3 becomes 4.
    gVolumeUpPending = true;
    SetVolumeLevel(-1);
    EXPECT_EQ(w->TrackBarSpk->value(), 4);
}

TEST_F(MainSound, LevelMeterShowsTheLoopbackTestsLevels)
{
    vtch::SteppedEngine engine; // the engine on a clock of its own, stepped below
    ASSERT_EQ(_GIPSVE_Init(), 0);
    std::vector<int16_t> tone(48000);
    // One second of 800 Hz at 48000 samples a second holds 800 whole cycles, so the end of the
    // buffer meets its start without a jump.
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t(15000 * std::sin(2 * 3.14159265358979 * 800 * double(i) / 48000));
    vplat::FakeSound::SetMicrophone(0, tone, 48000, 1, true);
    w->TimerGetOutputLevel->start();
    Advance(100);
    EXPECT_EQ(w->cxProgressBarInput->Position(), 0) << "no call, no test: nothing";
    const std::string address = vtch::DottedText(vtest::RandomLoopback()).toStdString();
    ASSERT_TRUE(SetLoopbackTestAt(0, 0, true, address.c_str(), vtch::RandomPortBase()));
    // Advance does not move the engine, which has its own clock. It must be stepped until it
    // reports an input level before the meter's next 100 ms tick can show one.
    EXPECT_TRUE(engine.StepUntil([] { return _GIPSVE_GetInputLevel() > 0; }, 1000));
    Advance(100);
    EXPECT_GT(w->cxProgressBarInput->Position(), 0);
    EXPECT_GT(w->LastInputLevel, 0);
    SetLoopbackTestAt(0, 0, false, address.c_str(), 0);
    Advance(100);
    EXPECT_EQ(w->LastInputLevel, 0);
    EXPECT_EQ(w->LastOutputLevel, 0);
    _GIPSVE_Terminate();
    // Stopped at log-out through the phone services.
    gPhoneWindowServices->SetOutputLevelTimer(false);
    EXPECT_FALSE(w->TimerGetOutputLevel->isActive());
}

TEST_F(MainSound, TheDateCheckRunsEveryFiveSecondsAndRebuildsTheCalendar)
{
    ASSERT_TRUE(w->TimerReadSchedule->isActive());
    // No month has a day 0, so the check sees a changed day whatever the date of the test run.
    gTodayDay = 0; // as if the day had changed since
    Advance(4999);
    EXPECT_EQ(gTodayDay, 0);
    Advance(1);
    EXPECT_EQ(gTodayDay, QDate::currentDate().day());
    EXPECT_TRUE(w->TimerReadSchedule->isActive()) << "it goes on";
}

TEST_F(MainSound, TheMenuItemsFollowTheCallLogAndOpenTheirWindows)
{
    const QList<QAction*> setting = w->dxBarSubItemSetting->actions();
    const qsizetype callLog = setting.indexOf(w->dxBarSubItemCallLogOnOff->menuAction());
    ASSERT_GE(callLog, 0);
    ASSERT_GT(setting.size(), callLog + 2);
    EXPECT_EQ(setting[callLog + 1], w->dxBarDifRing);
    EXPECT_EQ(setting[callLog + 2], w->dxBarAudio);
    EXPECT_EQ(w->dxBarDifRing->text(), GetText("menu_file_differential_ring"));
    EXPECT_EQ(w->dxBarAudio->text(), GetText("menu_file_audio"));

    w->dxBarSubItemSetting->popup(w->mapToGlobal(QPoint(10, 30)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w->dxBarSubItemSetting));
    phonetest::SaveRenders(w->dxBarSubItemSetting->grab().toImage(), "main_menu_setting");
    w->dxBarSubItemSetting->hide();

    // The actions must show these existing windows and not make others, since visibility is read
    // from these very pointers.
    auto* ring = new TFormRingFileSetting();
    auto* audio = new TFormAudioSetting();
    w->dxBarDifRing->trigger();
    EXPECT_TRUE(ring->isVisible());
    w->dxBarAudio->trigger();
    EXPECT_TRUE(audio->isVisible());
    delete ring;
    delete audio;
}

} // namespace

// Tones, rings, key tones and volume steps on the fake sound devices of two
// fake cards: the tone table over every type (file, loop count, status
// word), the audio path between the call and the ring device, key tones
// that stop only what they replaced and unmute the microphone afterwards,
// the PBX's volume steps and levels kept in range, the muted rings of the
// display command, ring files that cannot play, and device indexes from the
// settings that are no longer there.
#include "FakeSoundCards.h"
#include "VoiceChannelTestUtil.h"
#include "common/TestEnv.h"
#include "core/Services.h"
#include "core/SettingKeys.h"
#include "core/Udebug.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLamp.h"
#include "media/AMixer.h"
#include "media/UnitTones.h"
#include "platform/SoundDevice.h"
#include "platform/SoundMixer.h"
#include "platform/WaveMixer.h"
#include "qvrtp/Gipsve.h"

#include <QFile>
#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace vplat;

namespace {

// The phone window as the tones see it: the station label, the key-tone
// end timer and the volume slider.
class WindowRecorder : public PhoneWindowServices {
public:
    // Keeps the text and answers 0 at once, so a message box raised during a test cannot hold it
    // up.
    int ExecuteMessageDlg(const QString&, const QString& text, int, bool, int, int) override
    {
        boxes.append(text);
        return 0;
    }
    // Keeps the flag beside the text, because the tests tell a tone's status word from the
    // station's own label by isStatus and not by wording.
    void SetStationLabel(const QString& text, bool isStatus) override
    {
        label = text;
        labelIsStatus = isStatus;
    }
    void RestartDtmfTimer() override { ++dtmfRestarts; }
    void MoveVolumeSlider(int level) override { slider = level; }
    QString label;
    bool labelIsStatus = false;
    int dtmfRestarts = 0;
    // Levels run from 0 to 10, so -1 means that no call has moved the slider yet.
    int slider = -1;
    QStringList boxes;
};

// Stands in for the voice engine's services. Only SetMicMute leaves a trace; the start calls
// report success and the rest do nothing, so a tone test can set gVoiceChannels without a running
// engine.
class MediaRecorder : public MediaServices {
public:
    bool InitVoiceEngine(uint32_t, int) override { return true; }
    void TerminateVoiceEngine() override { }
    bool StartUdpRelay(uint32_t) override { return true; }
    void StopUdpRelay() override { }
    void StopVoiceChannels() override { }
    void SetSendTos(uint8_t) override { }
    void SetMicMute(int channel, bool mute) override { micMuted[channel] = mute; }
    VoicePorts GetVoicePorts() override { return {}; }
    // Last mute state asked for, by channel. A channel without an entry was never touched, which
    // is what an empty() check relies on; reading with [] adds an entry of false, so clear the map
    // before such a check.
    std::map<int, bool> micMuted;
};

// With 10 as the argument, the raw PCM value equals the phone's volume level: after
// SetVolumeLevel(3) the tests read back 3, with no scaling in between.
FakeSoundCard Card(const std::string& name)
{
    return soundtest::PlaybackCard(name, 10);
}

// Starts from -1, which is no valid level, so a failed read also fails the caller's comparison
// instead of passing as level 0.
long PcmRaw(int card)
{
    long v = -1;
    EXPECT_TRUE(FakeMixer::ElementVolume(card, "PCM", false, 0, &v));
    return v;
}

// Puts the tone code on two fake cards, with the ring on device 0 and the call on device 1, and
// sets the globals it works with to known values. These globals outlive a test, so state that a
// new test depends on belongs in SetUp.
class Tones : public ::testing::Test {
protected:
    void SetUp() override
    {
        gAppFolder.clear();
        InitProgramFolders();
        // The fake backend has to be chosen before the wave and audio mixers are created below, so
        // that they are built on the fake cards and not on the machine's own devices.
        ASSERT_TRUE(SelectSoundBackend("fake"));
        FakeSound::Reset();
        FakeSound::SetClock(&clock);
        FakeMixer::SetCards({Card("CardA"), Card("CardB")});
        mix = std::make_unique<TWaveMix>();
        mixer = std::make_unique<TAudioMixer>();
        // Only raw pointers are handed over; the fixture keeps ownership. TearDown therefore
        // installs an empty set before it destroys the two objects.
        InstallSoundComponents({mix.get(), mixer.get(), nullptr});
        ResetToneState();
        savedWindow = gPhoneWindowServices;
        savedMedia = gMediaServices;
        gPhoneWindowServices = &window;
        gMediaServices = &media;
        gNoSoundDevice = false;
        gVoiceChannels.store(0);
        gMicMutedByPbx = false;
        gUnmuteCountdown = 0;
        gCoCallActive = false;
        // The call levels start at 5 and the ring level at 2, so a step applied to the wrong one
        // gives a different number.
        gVolumeLevel = 5;
        gCoVolumeLevel = 5;
        gRingLevel = 2;
        gVolumeUpPending = false;
        gVolumeDownPending = false;
        gAudioPath = kRingPath;
        gRingOutDevice = 0;
        gVoiceOutDevice = 1;
        ASSERT_TRUE(mix->Activate(true));
        PointSoundAtDevice(gRingOutDevice);
    }
    void TearDown() override
    {
        // Stops the tone while the mixers and the recording window are still installed, since
        // stopping uses the channel and writes the station label.
        PlayToneByType(false, 0);
        InstallSoundComponents({});
        mixer.reset();
        mix.reset();
        gPhoneWindowServices = savedWindow;
        gMediaServices = savedMedia;
        gUnmuteCountdown = 0;
        FakeSound::Reset();
        FakeMixer::Reset();
        gAppFolder.clear();
    }
    // A copy of a tone file under another name.
    QString CopyOf(const char* toneKey, const QString& name)
    {
        // toneKey is a setting key, not a path: the source is whatever file the settings name for
        // that tone. The size check wants more than the 44 bytes of a plain WAV header, so the
        // copy holds samples too.
        const QString path = folders.Home() + "/" + name;
        const QByteArray bytes = vtest::ReadFileBytes(ReadSetting(toneKey));
        EXPECT_GT(bytes.size(), 44) << ReadSetting(toneKey).toStdString();
        vtest::WriteFileBytes(path, bytes);
        return path;
    }
    // A file that is no WAV at all.
    QString BrokenFile(const QString& name)
    {
        // The file exists but cannot be decoded, which takes another route than a stored path with
        // no file behind it.
        const QString path = folders.Home() + "/" + name;
        vtest::WriteFileBytes(path, "not a sound file");
        return path;
    }

    // Declared first, so the folders exist before the other members are built and are destroyed
    // after them.
    vtest::FreshProgramFolders folders{"tones"};
    ManualClock clock{1'000'000};
    std::unique_ptr<TWaveMix> mix;
    std::unique_ptr<TAudioMixer> mixer;
    WindowRecorder window;
    MediaRecorder media;
    PhoneWindowServices* savedWindow = nullptr;
    MediaServices* savedMedia = nullptr;
};

// One row of expectations shared by all the types it lists. For example, types 2 and 16 both play
// the ERRORTONE file, loop 65535 times and show a status word.
struct ToneCase {
    std::vector<int> types;
    const char* key; // nullptr: the type plays nothing
    int loops;
    const char* status; // the station label's status word, nullptr none
};

const std::vector<ToneCase>& ToneCases()
{
    // Static, because the test keeps pointers to these rows in a map; a table built anew for each
    // call would leave them dangling.
    static const std::vector<ToneCase> cases = {
        {{1}, "BUSYTONE", 65535, "BUSY"},
        {{2, 16}, "ERRORTONE", 65535, "ERROR"},
        {{3}, "DNDTONE", 65535, "DND"},
        {{4, 13}, "CONFTONE", 2, nullptr},
        {{5, 17}, "RINGBACKTONE", 65535, "RINGBACK"},
        {{6, 7, 9}, "CONFIRMTONE", 1, nullptr},
        {{8, 18}, "WARNINGTONE", 2, nullptr},
        {{10}, "WARNINGTONE", 5, nullptr},
        {{11, 19, 37}, "DIALTONE", 65535, "ACTIVATED"},
        {{12}, "DIALWARNINGTONE", 65535, nullptr},
        {{14, 21}, "CONFTONE", 1, nullptr},
        {{15}, "HOLDTONE", 65535, "HOLD"},
        {{20}, "DNDTONE", 65535, nullptr},
        {{22, 23, 28, 32, 61, 62, 63, 64}, "RINGFILE1", 65535, nullptr},
        {{24}, "ALARMTONE", 65535, nullptr},
        {{25}, "CONFIRMTONE", 0, nullptr},
        {{26}, "QUEUETONE", 65535, nullptr},
        {{27}, "ALARMTONE", 0, nullptr},
        {{29, 33}, "RINGFILE2", 65535, nullptr},
        {{30, 34}, "RINGFILE3", 65535, nullptr},
        {{31, 35}, "RINGFILE4", 65535, nullptr},
    };
    return cases;
}

TEST_F(Tones, EveryToneTypeHasItsFileLoopsAndStatusWord)
{
    // Turns the rows round to look up by type. A type listed in two rows would silently keep the
    // later one, so list each type once.
    std::map<int, const ToneCase*> byType;
    for (const ToneCase& c : ToneCases())
        for (int t : c.types)
            byType[t] = &c;
    // Goes past the listed types on purpose: 0, 36, 38 to 60 and 65 to 80 have no row and must be
    // refused without sound or label change.
    for (int type = 0; type <= 80; ++type) {
        SCOPED_TRACE(type);
        window.label = "untouched";
        PlayToneByType(false, 0);
        // Set again because switching the tone off may write the station's own label; from here
        // on, a changed label can only come from the tone under test.
        window.label = "untouched";
        const auto it = byType.find(type);
        TToneEntry entry;
        if (it == byType.end()) {
            EXPECT_FALSE(ToneEntryOfType(type, entry));
            PlayToneByType(true, type);
            EXPECT_FALSE(mix->ChannelPlaying(0));
            EXPECT_EQ(window.label, "untouched");
            continue;
        }
        const ToneCase& c = *it->second;
        ASSERT_TRUE(ToneEntryOfType(type, entry));
        EXPECT_STREQ(entry.settingKey, c.key);
        EXPECT_EQ(entry.loops, c.loops);
        PlayToneByType(true, type);
        EXPECT_TRUE(mix->ChannelPlaying(0)) << c.key;
        EXPECT_EQ(gToneLoops, c.loops);
        // The last character of the key picks the built-in ring: RINGFILE3 gives "3" and so
        // /Sound/ring3.wav. Other keys give an empty string and take the branches below.
        const QString ring = QString(c.key).startsWith("RINGFILE") ? QString(c.key).right(1) : QString();
        if (!ring.isEmpty())
            // No ring file stored yet: the built-in ring of the row.
            EXPECT_TRUE(gPlayingSoundFile.endsWith("/Sound/ring" + ring + ".wav"))
                << gPlayingSoundFile.toStdString();
        else if (c.loops == kToneLoopForever)
            EXPECT_EQ(gPlayingSoundFile.toStdString(), ReadSetting(c.key).toStdString());
        else
            EXPECT_TRUE(gPlayingSoundFile.isEmpty()) << "a one-shot tone is not resumed";
        if (c.status)
            EXPECT_TRUE(window.labelIsStatus && !window.label.isEmpty() && window.label != "untouched");
        else
            EXPECT_EQ(window.label, "untouched");
    }
    // Off stops every tone and clears the label.
    PlayToneByType(true, 1);
    PlayToneByType(false, 0);
    EXPECT_FALSE(mix->ChannelPlaying(0));
    EXPECT_FALSE(window.labelIsStatus) << "the station's own label is back";
    EXPECT_EQ(gToneLoops, 0);
}

TEST_F(Tones, TheSameContinuousToneIsNotRestartedAndNothingPlaysWithoutADevice)
{
    PlayToneByType(true, 11);
    // The wave handle serves as the identity of the playing sound: the same handle means it was
    // left running, a new one means it was started again.
    const uint32_t wave = gAudio.toneWave;
    ASSERT_NE(wave, 0u);
    PlayToneByType(true, 19); // the same dial tone file
    EXPECT_EQ(gAudio.toneWave, wave);
    PlayToneByType(true, 1);
    EXPECT_NE(gAudio.toneWave, wave);
    PlayToneByType(false, 0);

    // The tone was stopped just before, so a playing channel here could only come from the call
    // made with the flag set.
    gNoSoundDevice = true;
    PlayToneByType(true, 1);
    EXPECT_FALSE(mix->ChannelPlaying(0));
    EXPECT_EQ(gAudio.toneWave, 0u);
}

TEST_F(Tones, DistinctiveRingPlaysTheStoredFileOrFallsBackToTheBuiltInRing)
{
    // Ring type 29 is row 2: the file stored for it plays.
    const QString mine = CopyOf(ipkts::BUSYTONE, "mine.wav");
    WriteSetting(ipkts::RINGFILE2, mine);
    PlayToneByType(true, 29);
    EXPECT_EQ(gPlayingSoundFile, mine);
    EXPECT_TRUE(mix->ChannelPlaying(0));
    PlayToneByType(false, 0);

    // A file that cannot be played: the built-in ring of its row, and why.
    const QString broken = BrokenFile("broken.wav");
    WriteSetting(ipkts::RINGFILE3, broken);
    // Capture starts before the tone, since the reason for the fallback is written while the ring
    // is being started.
    vtch::StartTraceCapture();
    PlayToneByType(true, 30);
    EXPECT_TRUE(gPlayingSoundFile.endsWith("ring3.wav")) << gPlayingSoundFile.toStdString();
    EXPECT_TRUE(mix->ChannelPlaying(0));
    EXPECT_TRUE(vtch::TraceText().contains("broken.wav cannot be played")) << vtch::TraceText().toStdString();
    vtch::StopTraceCapture();
    PlayToneByType(false, 0);

    // A stored file that is gone: the built-in ring, written back.
    WriteSetting(ipkts::RINGFILE4, folders.Home() + "/gone.wav");
    PlayToneByType(true, 31);
    EXPECT_TRUE(gPlayingSoundFile.endsWith("ring4.wav"));
    EXPECT_TRUE(ReadSetting(ipkts::RINGFILE4).endsWith("ring4.wav"));
}

TEST_F(Tones, AnMp3RingThatFailsOnTheDecoderFallsBackOnce)
{
    const QString mine = CopyOf(ipkts::BUSYTONE, "ring.wav");
    WriteSetting(ipkts::RINGFILE1, mine);
    PlayToneByType(true, 22);
    ASSERT_EQ(gPlayingSoundFile, mine);
    // Plays the part of a decoder that reports an error after playback began. The file name is
    // matched with gPlayingSoundFile, which is why the second report below, made once ring1.wav
    // has replaced the file, is ignored and cannot cause another fallback.
    RingFileFailed(mine, "decoder failed");
    EXPECT_TRUE(gPlayingSoundFile.endsWith("ring1.wav"));
    EXPECT_TRUE(mix->ChannelPlaying(0));
    // A failure of a file no longer playing changes nothing.
    const uint32_t wave = gAudio.toneWave;
    RingFileFailed(mine, "decoder failed");
    EXPECT_EQ(gAudio.toneWave, wave);
}

TEST_F(Tones, AudioPathMovesSoundsAndLevelsBetweenTheRingAndTheCallDevice)
{
    EXPECT_EQ(mix->CurrentDevice(), 0);
    EXPECT_EQ(mixer->MixerId(), 0);
    EXPECT_EQ(MixerIdOfWaveDevice(1), 1);
    EXPECT_EQ(MixerIdOfWaveDevice(0), 0);
    // On the ring path a level goes to gRingLevel and card 0. After the switch below the same call
    // sets gVolumeLevel and card 1, and the ring's 3 must survive the call's 8.
    SetVolumeLevel(3);
    EXPECT_EQ(gRingLevel, 3);
    EXPECT_EQ(PcmRaw(0), 3);

    SwitchAudioPath(kVoicePath);
    EXPECT_EQ(gAudioPath, kVoicePath);
    EXPECT_EQ(mix->CurrentDevice(), 1);
    EXPECT_EQ(mixer->MixerId(), 1);
    SetVolumeLevel(8);
    EXPECT_EQ(gVolumeLevel, 8);
    EXPECT_EQ(gRingLevel, 3);
    EXPECT_EQ(PcmRaw(1), 8);
    EXPECT_EQ(PcmRaw(0), 3);
    EXPECT_EQ(window.slider, 8);
    // The second call's level while it is the active one.
    gCoCallActive = true;
    // gCoCallActive redirects the level to gCoVolumeLevel, so the first call's 8 is still there
    // when the flag is cleared.
    SetVolumeLevel(6);
    EXPECT_EQ(gCoVolumeLevel, 6);
    EXPECT_EQ(gVolumeLevel, 8);
    gCoCallActive = false;

    SwitchAudioPath(kRingPath);
    EXPECT_EQ(mix->CurrentDevice(), 0);
    EXPECT_EQ(mixer->MixerId(), 0);
}

TEST_F(Tones, PbxVolumeStepsStayInRange)
{
    struct Step {
        int from;
        bool up;
        int to;
    };
    const Step steps[]
        = {{5, true, 6}, {5, false, 4}, {10, true, 10}, {0, false, 0}, {9, true, 10}, {1, false, 0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.from);
        SetVolumeLevel(s.from);
        (s.up ? gVolumeUpPending : gVolumeDownPending) = true;
        // -1 is no level but the request to apply a pending key. From 9 with up pending the result
        // is 10; from 10 it stays 10, and from 0 with down pending it stays 0.
        SetVolumeLevel(-1);
        EXPECT_EQ(gRingLevel, s.to);
        EXPECT_EQ(PcmRaw(0), s.to);
        EXPECT_FALSE(gVolumeUpPending.load() || gVolumeDownPending.load()) << "the pending key is used up";
    }
    // No pending key: nothing changes.
    SetVolumeLevel(4);
    SetVolumeLevel(-1);
    EXPECT_EQ(gRingLevel, 4);
    // Out of range asks are clamped.
    SetVolumeLevel(42);
    EXPECT_EQ(gRingLevel, 10);
    // Only -1 has the special meaning; another negative value such as -7 is an ordinary level and
    // is clamped to 0.
    SetVolumeLevel(-7);
    EXPECT_EQ(gRingLevel, 0);
}

TEST_F(Tones, KeyToneStopsOnlyWhatItReplacedAndUnmutesTheMicrophoneLater)
{
    // A muted ring on channel 1 and a dial tone on channel 0.
    const uint8_t mutedRing[] = {0x70, 16};
    HandleRingMuteDisplay(2, mutedRing);
    ASSERT_TRUE(mix->ChannelPlaying(1));
    PlayToneByType(true, 11);
    const QString dial = gPlayingSoundFile;
    ASSERT_FALSE(dial.isEmpty());
    // A voice channel and the call path are needed here: the first makes the key tone mute the
    // microphone, the second gives a device to leave and come back to.
    gVoiceChannels.store(1);
    gAudioPath = kVoicePath;
    PointSoundAtDevice(gVoiceOutDevice);

    // The key tone takes channel 0 from the dial tone, so the channel 0 check below sees the key
    // tone. gPlayingSoundFile still names the dial tone, and EndKeyTone resumes from it.
    PlayKeyTone(ReadSetting(ipkts::NUM_1));
    EXPECT_TRUE(gKeyTonePlaying);
    EXPECT_EQ(window.dtmfRestarts, 1);
    EXPECT_TRUE(media.micMuted[0]) << "the key tone is not sent to the far end";
    EXPECT_EQ(mix->CurrentDevice(), gRingOutDevice) << "key tones sound on the ring device";
    EXPECT_TRUE(mix->ChannelPlaying(0));
    EXPECT_TRUE(mix->ChannelPlaying(1));

    EndKeyTone();
    EXPECT_FALSE(gKeyTonePlaying);
    EXPECT_TRUE(mix->ChannelPlaying(1)) << "the muted ring plays on";
    EXPECT_TRUE(mix->ChannelPlaying(0)) << "the dial tone resumes";
    EXPECT_EQ(gPlayingSoundFile, dial);
    EXPECT_EQ(mix->CurrentDevice(), gVoiceOutDevice);
    // The microphone is not opened by EndKeyTone itself; it only starts the countdown.
    EXPECT_EQ(gUnmuteCountdown, kUnmuteCountdownTicks);

    // Without a voice channel no countdown starts.
    gUnmuteCountdown = 0;
    gVoiceChannels.store(0);
    PlayKeyTone(ReadSetting(ipkts::NUM_2));
    EndKeyTone();
    EXPECT_EQ(gUnmuteCountdown, 0);
}

TEST_F(Tones, KeyToneLeavesAMicrophoneThePbxMutedAlone)
{
    gVoiceChannels.store(3);
    const uint8_t mute[] = {0x60, 1};
    HandleRingMuteDisplay(2, mute);
    EXPECT_TRUE(gMicMutedByPbx);
    EXPECT_TRUE(media.micMuted[0] && media.micMuted[1]);
    // Forgets the PBX's own mute calls, so an empty map afterwards proves that the key tone made
    // no SetMicMute call.
    media.micMuted.clear();
    PlayKeyTone(ReadSetting(ipkts::NUM_5));
    EXPECT_TRUE(media.micMuted.empty());
    const uint8_t unmute[] = {0x60, 0};
    HandleRingMuteDisplay(2, unmute);
    EXPECT_FALSE(gMicMutedByPbx);
    EXPECT_FALSE(media.micMuted[0] || media.micMuted[1]);
}

TEST_F(Tones, MutedRingsOfTheDisplayCommand)
{
    struct Case {
        uint8_t value;
        bool plays;
    };
    const Case cases[] = {{16, true}, {17, true},  {18, true}, {19, true}, {20, true},
                          {23, true}, {24, false}, {2, false}, {99, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.value));
        // Each case begins with a ring already sounding, so a value such as 24 has to stop it and
        // not merely fail to start one.
        const uint8_t start[] = {0x70, 16};
        HandleRingMuteDisplay(2, start);
        const uint8_t data[] = {0x7F, c.value}; // the low nibble is not the command's
        HandleRingMuteDisplay(2, data);
        EXPECT_EQ(mix->ChannelPlaying(1), c.plays);
        EXPECT_EQ(gAudio.mutedRingWave != 0, c.plays);
    }
    // Short or absent data is dropped.
    HandleRingMuteDisplay(1, nullptr);
    const uint8_t one[] = {0x70};
    HandleRingMuteDisplay(1, one);
}

TEST_F(Tones, DeviceIndexesFromTheSettings)
{
    // count is the number of devices present, so valid indexes run from 0 to count - 1: "1" of 2
    // is device 1, while "2" of 2 gives -1, the default device.
    struct Case {
        const char* value;
        int count;
        int device;
    };
    const Case cases[] = {{"0", 2, 0},  {"1", 2, 1},  {"2", 2, -1},  {"-1", 2, -1},
                          {"7", 0, -1}, {"x", 2, -1}, {" 1 ", 2, 1}, {"-5", 2, -1}};
    vtch::StartTraceCapture();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Emptied for each case, or a fallback message from an earlier one would be found again.
        fmdebug->ClearLines();
        EXPECT_EQ(DeviceIndexFromSetting(c.value, c.count, "Ring output"), c.device);
        // A stored "-1" asks for the default device and is no fallback, so it leaves no message;
        // "-5", "x" and an index beyond the count do.
        const bool fellBack = c.device == -1 && QString(c.value).trimmed() != "-1";
        EXPECT_EQ(vtch::TraceText().contains("the default device is used"), fellBack);
    }
    vtch::StopTraceCapture();
    // A device that is gone: the default device plays.
    PointSoundAtDevice(5);
    EXPECT_EQ(mix->CurrentDevice(), kDefaultSoundDevice);
}

TEST_F(Tones, SelectedDevicesAreStoredAndTheActivePathFollows)
{
    // The voice engine not started: it refuses, and nothing changes.
    EXPECT_NE(SelectAudioDevices(1, 1, 0), 0);
    EXPECT_TRUE(ReadSetting(ipkts::AUDIOOUTVOICE).isEmpty());
    EXPECT_EQ(gRingOutDevice, 0);
    EXPECT_EQ(mix->CurrentDevice(), 0);

    vtch::SteppedEngine engine;
    ASSERT_EQ(_GIPSVE_Init(), 0);
    EXPECT_EQ(SelectAudioDevices(1, 1, 0), 0);
    // The engine can be ended before the checks, because the stored settings, the globals and the
    // mixers keep the selection without it.
    _GIPSVE_Terminate();
    EXPECT_EQ(ReadSetting(ipkts::AUDIOOUTVOICE), "1");
    EXPECT_EQ(ReadSetting(ipkts::AUDIOOUTRING), "1");
    EXPECT_EQ(ReadSetting(ipkts::AUDIOINMIC), "0");
    EXPECT_EQ(gRingOutDevice, 1);
    EXPECT_EQ(mix->CurrentDevice(), 1) << "the ring path is active";
    EXPECT_EQ(mixer->MixerId(), 1);
}

} // namespace

// The sound devices by name on fake cards: full and product names by
// index, the mixer of a wave device, speaker and microphone levels and
// mutes written on the right card, a WAV file on a chosen device, and the
// loop-back echo test through the voice engine on a loopback address: the
// microphone is heard on the speaker, and nothing is left after it ends.
#include "VoiceChannelTestUtil.h"
#include "common/TestEnv.h"
#include "core/Services.h"
#include "core/UnitCommonProc.h"
#include "core/UnitCompanion.h"
#include "core/UnitGlobals.h"
#include "media/UnitAudioHandle.h"
#include "media/UnitGipsVoiceEngineLib.h"
#include "media/UnitTones.h"
#include "platform/CompanionSocketRecords.h"
#include "platform/SoundDevice.h"
#include "platform/SoundMixer.h"
#include "qvrtp/Gipsve.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vplat;

namespace {

// Gives an element both a volume and a switch on one side, playback or capture, and leaves the
// other side without either.
FakeMixerElement Volume(const char* name, long max, bool capture = false)
{
    FakeMixerElement e;
    e.name = name;
    if (capture) {
        e.captureVolume = e.captureSwitch = true;
        e.captureMax = max;
    } else {
        e.playbackVolume = e.playbackSwitch = true;
        e.playbackMax = max;
    }
    return e;
}

// Master and PCM for playback (raw range 10: the raw value is the level),
// a Capture volume and an input source list of Line and Mic.
FakeSoundCard Card(const std::string& name, int outputs = 1)
{
    // Output names are numbered from 1, so the fixture's first card has Onboard Output 1 and
    // Onboard Output 2, while each card has exactly one input.
    FakeSoundCard c;
    c.name = name;
    for (int i = 0; i < outputs; ++i)
        c.outputs.push_back(name + " Output " + std::to_string(i + 1));
    c.inputs = {name + " Microphone"};
    FakeMixerElement source;
    source.name = "Input Source";
    source.channels = 1;
    // Line comes first, so a microphone selected for recording shows as item 1.
    source.enumItems = {"Line", "Mic"};
    source.enumCapture = true;
    c.elements = {Volume("Master", 10), Volume("PCM", 10), Volume("Capture", 10, true), source};
    return c;
}

long Raw(int card, const char* element, bool capture = false)
{
    long v = -1;
    EXPECT_TRUE(FakeMixer::ElementVolume(card, element, capture, 0, &v)) << element;
    return v;
}

class AudioHandle : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SelectSoundBackend("fake"));
        FakeSound::Reset();
        FakeMixer::SetCards({Card("Onboard", 2), Card("Headset")});
        // The cards must be in place before the device tables are loaded, and the release in
        // between drops whatever tables an earlier test took.
        LoadEndpointApi(false);
        LoadEndpointApi(true);
    }
    void TearDown() override
    {
        // Playback stops before the fake devices under it are reset.
        StopWaveFile();
        LoadEndpointApi(false);
        FakeSound::Reset();
        FakeMixer::Reset();
    }
};

TEST_F(AudioHandle, DeviceNamesAndMixersByIndex)
{
    // Outputs are counted across the cards: Onboard has 0 and 1 and Headset has 2, so an output
    // index is not a card index.
    EXPECT_EQ(RenderDeviceCount(), 3);
    EXPECT_EQ(CaptureDeviceCount(), 2);
    struct Case {
        int index;
        const char* render;
        int mixer;
    };
    // An index outside the table gives an empty name and mixer 0, which cannot be told from the
    // first card by the number alone.
    const Case cases[] = {{0, "Onboard Output 1", 0},
                          {1, "Onboard Output 2", 0},
                          {2, "Headset Output 1", 1},
                          {3, "", 0},
                          {-1, "", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(GetRenderDeviceName(c.index), c.render);
        EXPECT_EQ(MixerOfWaveOutDevice(c.index), c.mixer);
    }
    EXPECT_EQ(GetCaptureDeviceName(1), "Headset Microphone");
    EXPECT_EQ(GetCaptureDeviceName(2), "");
    EXPECT_EQ(MixerOfWaveInDevice(1), 1);
    // Part of a name is enough to find the full one on the chosen side; a name that matches
    // nothing comes back unchanged.
    EXPECT_EQ(FindEndpointName(true, "Headset"), "Headset Output 1");
    EXPECT_EQ(FindEndpointName(false, "Onboard"), "Onboard Microphone");
    EXPECT_EQ(FindEndpointName(true, "Nothing"), "Nothing");
    // The tables stay as they were taken until they are released.
    FakeMixer::SetCards({Card("Other")});
    EXPECT_EQ(GetRenderDeviceName(2), "Headset Output 1");
    LoadEndpointApi(false);
    LoadEndpointApi(true);
    EXPECT_EQ(GetRenderDeviceName(0), "Other Output 1");
    EXPECT_EQ(RenderDeviceCount(), 1);
}

TEST_F(AudioHandle, LevelsAndMutesGoToTheDevicesCard)
{
    // Both channels are muted first, so the switch found on further down was turned on by the
    // volume call.
    FakeMixer::SetElementSwitch(1, "PCM", false, 0, false);
    FakeMixer::SetElementSwitch(1, "PCM", false, 1, false);
    // After device and level come the flag that keeps the volumes and the flag that includes the
    // speakers line. Output 2 belongs to card 1, so only that card's PCM moves to 7.
    ASSERT_TRUE(SetSpeakerDeviceVolume(2, 7, false, false));
    EXPECT_EQ(Raw(1, "PCM"), 7);
    EXPECT_EQ(Raw(1, "Master"), 0) << "the speakers line only when asked";
    EXPECT_EQ(Raw(0, "PCM"), 0) << "the other card is untouched";
    bool on = false;
    FakeMixer::ElementSwitch(1, "PCM", false, 0, &on);
    EXPECT_TRUE(on) << "the mute on the way is cleared";
    // Levels end at 10, and with a raw range of 10 the 12 asked for becomes 10.
    ASSERT_TRUE(SetSpeakerDeviceVolume(2, 12, false, true));
    EXPECT_EQ(Raw(1, "Master"), 10) << "clamped";
    ASSERT_TRUE(SetSpeakerDeviceVolume(2, 3, true, true));
    EXPECT_EQ(Raw(1, "Master"), 10) << "keep leaves the volumes";

    ASSERT_TRUE(SetMicDeviceVolume(0, 4, false));
    EXPECT_EQ(Raw(0, "Capture", true), 4);
    int item = -1;
    ASSERT_TRUE(SetMicDeviceMute(0, true));
    FakeMixer::ElementEnumItem(0, "Input Source", &item);
    EXPECT_EQ(item, 1) << "the microphone is selected for recording";
}

// The companion programs' audio commands reach the device through the
// media services the voice engine installs.
TEST_F(AudioHandle, CompanionAudioCommandsReachTheDevice)
{
    // The hooks replace a global that outlives the test, so the old value is kept and put back at
    // the end.
    MediaServices* before = gMediaServices;
    InstallVoiceChannelHooks();
    // Packs a command as a companion program's record and hands it to the frame handler, so the
    // decoding is tested together with the effect.
    auto command = [](int number, std::array<int32_t, 4> v) {
        vplat::ExternalCommand c;
        c.command = number;
        for (int i = 0; i < 4; ++i)
            c.values[size_t(i)] = v[size_t(i)];
        vplat::CompanionFrame f;
        f.kind = vplat::kExternalCommandKind;
        f.record = *vplat::EncodeExternalCommand(c);
        HandleCompanionFrame(f);
    };
    // The four values follow the order of SetSpeakerDeviceVolume: device 2, level 6, do not keep,
    // speakers line included, which is why both PCM and Master reach 6.
    command(122, {2, 6, 0, 1});
    EXPECT_EQ(Raw(1, "PCM"), 6);
    EXPECT_EQ(Raw(1, "Master"), 6);
    // Here the values are input 0 and level 3, and they land on the first card's Capture.
    command(123, {0, 3, 0, 0});
    EXPECT_EQ(Raw(0, "Capture", true), 3);
    command(125, {0, 1, 0, 0});
    int item = -1;
    FakeMixer::ElementEnumItem(0, "Input Source", &item);
    EXPECT_EQ(item, 1);
    gMediaServices = before;
}

TEST_F(AudioHandle, WaveFilePlaysOnTheChosenDevice)
{
    vtest::FreshProgramFolders folders("handle");
    // With the folder emptied, InitProgramFolders works it out afresh for this test's own folders;
    // it is emptied again at the end so that later tests do not inherit it.
    gAppFolder.clear();
    InitProgramFolders();
    vtch::SteppedEngine clock; // the fake devices on a manual clock
    ASSERT_TRUE(PlayWaveFileOnDevice(2, ReadSetting("BUSYTONE")));
    EXPECT_TRUE(WaveFilePlaying());
    EXPECT_FALSE(PlayWaveFileOnDevice(0, ReadSetting("DIALTONE"))) << "one file at a time";
    // The manual clock moves in twenty steps of 10 ms, and nothing is played without them.
    clock.Step(200);
    auto loud = [](const std::vector<int16_t>& pcm) {
        for (int16_t s : pcm)
            if (std::abs(int(s)) > 1000)
                return true;
        return false;
    };
    EXPECT_TRUE(loud(FakeSound::Played(2)));
    // Silence on output 0 shows both that the file went to the chosen device and that the refused
    // second file never started.
    EXPECT_FALSE(loud(FakeSound::Played(0)));
    StopWaveFile();
    EXPECT_FALSE(WaveFilePlaying());
    // No file is playing any more, so this refusal is due to the missing file and not to the limit
    // of one at a time.
    EXPECT_FALSE(PlayWaveFileOnDevice(0, folders.Home() + "/none.wav"));
    gAppFolder.clear();
}

TEST_F(AudioHandle, LoopbackTestEchoesTheMicrophoneAndLeavesNothingBehind)
{
    // Comes before the engine is initialised because its options, without a media thread and on
    // the manual clock, have to be set before the start.
    vtch::SteppedEngine engine;
    ASSERT_EQ(_GIPSVE_Init(), 0);
    // A loud 1 kHz tone as the microphone of device 0.
    std::vector<int16_t> tone(48000);
    // One second at 48000 samples holds 1000 whole cycles of 48 samples, so the end joins the
    // beginning without a click; sample 12 is the first peak, at 12000.
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t(12000 * std::sin(2 * 3.14159265358979 * 1000 * double(i) / 48000));
    FakeSound::SetMicrophone(0, tone, 48000, 1, true);
    const std::string address = vtch::DottedText(vtest::RandomLoopback()).toStdString();
    // Takes the microphone of input 0 to output 2, so the echo is looked for on a different card
    // from the one it was recorded on.
    ASSERT_TRUE(SetLoopbackTestAt(0, 2, true, address.c_str(), vtch::RandomPortBase()));
    EXPECT_TRUE(gLoopbackTestActive);
    EXPECT_EQ(gAudioPath, kVoicePath);
    EXPECT_NE(gLoopbackChannel, -1);
    EXPECT_TRUE(SetLoopbackTestAt(0, 2, true, address.c_str(), 0)) << "a second start is the running one";

    const bool heard = engine.StepUntil(
        [] {
            // More than 200 samples above 2000 are needed, so a single click does not pass for the
            // tone.
            const std::vector<int16_t> played = FakeSound::Played(2);
            int loud = 0;
            for (int16_t s : played)
                loud += std::abs(int(s)) > 2000;
            return loud > 200;
        },
        5000);
    EXPECT_TRUE(heard) << "the microphone comes back on the speaker";
    // The meters take their peaks every 100 ms.
    EXPECT_TRUE(engine.StepUntil([] { return _GIPSVE_GetInputLevel() > 0; }, 300));
    EXPECT_TRUE(engine.StepUntil([] { return _GIPSVE_GetOutputLevel(-1) > 0; }, 300));

    ASSERT_TRUE(SetLoopbackTestAt(0, 2, false, address.c_str(), 0));
    EXPECT_FALSE(gLoopbackTestActive);
    EXPECT_EQ(gLoopbackChannel, -1);
    EXPECT_EQ(gAudioPath, kRingPath);
    engine.Step(200); // what the device had buffered plays out
    // Cleared only after the buffered sound has run out, so the count below covers just the 300 ms
    // that follow.
    FakeSound::ClearPlayed();
    engine.Step(300);
    int loud = 0;
    for (int16_t s : FakeSound::Played(2))
        loud += std::abs(int(s)) > 2000;
    EXPECT_EQ(loud, 0) << "nothing plays after the end";
    // The engine ends here while its manual clock still exists; the stepped engine gives the
    // options and clock back when it goes out of scope.
    _GIPSVE_Terminate();
}

} // namespace

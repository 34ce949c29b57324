// The audio tuning wizard on two fake sound cards and the voice engine on a
// stepped clock: every page walked with Next and Back, the devices listed
// by name and chosen by position, the ring file heard on the chosen ring
// device with its level on that card's mixer, the microphone selected in
// the recording list, a tone into the fake microphone moving the input
// meter while the loop-back plays through the chosen output, the echo and
// noise switches reaching the engine and the settings, Finish handing the
// devices to the calls; an active call left alone; each page rendered.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <cmath>
#include <cstring>

#include "common/TestEnv.h"
#include "core/SettingKeys.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitRegister.h"
#include "core/UnitSessionTimer.h"
#include "media/FakeSoundCards.h"
#include "media/UnitGipsVoiceEngineLib.h"
#include "media/UnitTones.h"
#include "media/VoiceChannelTestUtil.h"
#include "media/WavPlayer.h"
#include "phone/OptionWindowsTest.h"
#include "phone/UnitAutoTuningWizard.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitProgramStart.h"
#include "platform/SoundDevice.h"
#include "platform/SoundMixer.h"
#include "platform/WavFile.h"
#include "qvrtp/Gipsve.h"
#include "ui/SkinProbe.h"
#include "ui/zwToolbarBtn.h"

using namespace optiontest;
using namespace vplat;

namespace {

// A card whose recording source is an enumerated list, Line first.
FakeSoundCard Card(const std::string& name)
{
    FakeSoundCard c = soundtest::PlaybackCard(name, 10);
    FakeMixerElement capture;
    capture.name = "Capture";
    capture.captureVolume = capture.captureSwitch = true;
    capture.captureMax = 31;
    FakeMixerElement source;
    source.name = "Input Source";
    source.enumItems = {"Line", "Mic"};
    source.enumCapture = true;
    c.elements.push_back(capture);
    c.elements.push_back(source);
    return c;
}

std::vector<int16_t> Tone(int rate, int ms, double amplitude = 8000)
{
    std::vector<int16_t> pcm(size_t(rate) * size_t(ms) / 1000);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(amplitude * std::sin(2 * M_PI * 440 * double(i) / rate));
    return pcm;
}

void WriteWav(const QString& path, const std::vector<int16_t>& pcm, int rate, int formatTag = 1)
{
    std::vector<uint8_t> h = CanonicalWavHeader(rate, 1, uint32_t(pcm.size() * 2));
    h[20] = uint8_t(formatTag);
    QByteArray bytes(reinterpret_cast<const char*>(h.data()), qsizetype(h.size()));
    bytes.append(reinterpret_cast<const char*>(pcm.data()), qsizetype(pcm.size() * 2));
    vtest::WriteFileBytes(path, bytes);
}

double Rms(const std::vector<int16_t>& p, size_t last = 4800)
{
    const size_t from = p.size() > last ? p.size() - last : 0;
    double s = 0;
    for (size_t i = from; i < p.size(); ++i)
        s += double(p[i]) * p[i];
    return p.size() > from ? std::sqrt(s / double(p.size() - from)) : 0.0;
}

long Raw(int card, const char* element)
{
    long raw = -1;
    FakeMixer::ElementVolume(card, element, false, 0, &raw);
    return raw;
}

class AudioWizard : public OptionWindows {
protected:
    void SetUp() override
    {
        OptionWindows::SetUp();
        setenv("VOCANTRA_AUDIO", "fake", 1);
        ASSERT_TRUE(SelectSoundBackend("fake"));
        FakeSound::Reset();
        FakeMixer::SetCards({Card("Desk Speaker"), Card("USB Headset")});
        engine = std::make_unique<vtch::SteppedEngine>();
        local = vtch::RandomLoopback();
        gLocalIp = local;
        gVoiceChannels.store(0);
        for (CallInfo& c : gCallInfos)
            c.dwCallID = 0;
        ResetToneState();
        ringFile = AppFile(QStringLiteral("\\Sound\\ring1.wav"));
        WriteWav(ringFile, Tone(8000, 500), 8000);
        WriteSetting(ipkts::AUDIOOUTRING, "7"); // not a device: device 0
        WriteSetting(ipkts::AUDIOOUTVOICE, "1");
        WriteSetting(ipkts::TW_NOISETYPE, "7"); // not a mode: the normal one
        StartEngine();
        w = std::make_unique<TFormAutoTuningWizard>();
    }
    void TearDown() override
    {
        w.reset();
        TerminateVoiceEngine();
        engine.reset();
        FakeSound::Reset();
        FakeMixer::Reset();
        gVoiceChannels.store(0);
        OptionWindows::TearDown();
    }
    void StartEngine()
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (InitVoiceEngine(local, 2, vtch::RandomPortBase()))
                return;
            TerminateVoiceEngine();
        }
        FAIL() << "no engine start";
    }
    QStringList Items(const QComboBox* list)
    {
        QStringList all;
        for (int i = 0; i < list->count(); ++i)
            all << list->itemText(i);
        return all;
    }
    void Render(const char* file)
    {
        QApplication::processEvents();
        const QImage img = w->grab().toImage();
        ASSERT_EQ(QSize(337, 328), img.size());
        skinprobe::SaveRender(img, file);
    }
    // Steps the devices and the engine, the level timer firing each 100 ms.
    bool StepUntil(const std::function<bool()>& pred)
    {
        int t = 0;
        return engine->StepUntil([&] {
            if ((t += 10) % 100 == 0 && w->TimerGainShow->Enabled())
                w->TimerGainShow->Fire();
            return pred();
        });
    }

    std::unique_ptr<vtch::SteppedEngine> engine;
    std::unique_ptr<TFormAutoTuningWizard> w;
    uint32_t local = 0;
    QString ringFile;
};

TEST_F(AudioWizard, WalksEveryPage)
{
    w->show();
    EXPECT_EQ(TFormAutoTuningWizard::kPageIntro, w->CurrentPage());
    EXPECT_EQ(GetText("com_btn_cancel"), w->btnPrev->Caption());
    Render("audio_wizard_intro.png");

    // Devices: listed by name, the stored choices (7 is no device).
    Click(w->btnNext);
    ASSERT_EQ(TFormAutoTuningWizard::kPageDevices, w->CurrentPage());
    const QStringList outs{"Desk Speaker Analog Stereo", "USB Headset Analog Stereo"};
    EXPECT_EQ(outs, Items(w->combo_pc_spk_list));
    EXPECT_EQ(outs, Items(w->combo_spk_list));
    EXPECT_EQ(QStringList({"Desk Speaker Analog Mic", "USB Headset Analog Mic"}), Items(w->combo_mic_list));
    EXPECT_EQ(0, w->combo_pc_spk_list->currentIndex());
    EXPECT_EQ(1, w->combo_spk_list->currentIndex());
    EXPECT_EQ(0, w->combo_mic_list->currentIndex());
    // The position is the device.
    w->combo_pc_spk_list->setCurrentIndex(1);
    w->combo_mic_list->setCurrentIndex(1);
    EXPECT_EQ(1, w->RingDevice);
    EXPECT_EQ(1, w->MicDevice);
    EXPECT_EQ("1", ReadSetting(ipkts::AUDIOOUTRING));
    EXPECT_EQ("1", ReadSetting(ipkts::AUDIOINMIC));
    Render("audio_wizard_devices.png");

    // Ring level: the stored default 2 on the ring card's speakers line and
    // wave-out source, and the ring file looping on the ring device.
    FakeSound::ClearPlayed();
    Click(w->btnNext);
    ASSERT_EQ(TFormAutoTuningWizard::kPagePcSpk, w->CurrentPage());
    EXPECT_EQ(2, w->TrackBarPCSpk->value());
    EXPECT_EQ("2", ReadSetting(ipkts::CURRENTRINGLEVEL));
    EXPECT_EQ(2, Raw(1, "PCM"));
    EXPECT_NEAR(17.4, double(Raw(1, "Master")), 1.0); // 2/10 of 87 raw steps
    EXPECT_EQ(0, Raw(0, "PCM")) << "the other card is left alone";
    EXPECT_EQ(2, w->SpeakerVolume(1, 0, true, false));
    EXPECT_TRUE(StepUntil([] { return Rms(FakeSound::Played(1)) > 1000; }));
    engine->Step(600); // past the file's end: it starts again
    QApplication::processEvents();
    engine->Step(200);
    EXPECT_GT(Rms(FakeSound::Played(1), 800), 1000);
    EXPECT_EQ(0.0, Rms(FakeSound::Played(0), 1u << 30));
    w->TrackBarPCSpk->setValue(6);
    EXPECT_EQ("6", ReadSetting(ipkts::CURRENTRINGLEVEL));
    EXPECT_EQ(6, Raw(1, "PCM"));
    Render("audio_wizard_ring.png");

    // Speaker and microphone: the call level on the call card (the master
    // line kept), the microphone selected, the test after 500 ms.
    Click(w->btnNext);
    ASSERT_EQ(TFormAutoTuningWizard::kPageMic, w->CurrentPage());
    EXPECT_FALSE(w->RingPlayer->IsOpen());
    EXPECT_EQ(5, w->TrackBarSpk->value());
    EXPECT_EQ("5", ReadSetting(ipkts::CURRENTVOLLEVEL));
    EXPECT_EQ("5", ReadSetting(ipkts::CURRENTCOVOLLEVEL));
    EXPECT_EQ(5, Raw(1, "PCM"));
    EXPECT_NEAR(52.2, double(Raw(1, "Master")), 1.0) << "the ring level 6 on the master stays";
    int source = -1;
    FakeMixer::ElementEnumItem(1, "Input Source", &source);
    EXPECT_EQ(1, source) << "Mic selected";
    EXPECT_FALSE(w->LabelCallActive->isVisible());
    EXPECT_TRUE(w->TimerCloseAndPrepare->Enabled());
    EXPECT_FALSE(w->MicTestRunning());

    FakeSound::SetMicrophone(1, Tone(8000, 1000), 8000, 1, true);
    FakeSound::ClearPlayed();
    w->TimerCloseAndPrepare->Fire();
    ASSERT_TRUE(w->MicTestRunning());
    EXPECT_EQ(1, _GIPSVE_GetECStatus()) << "no echo control during the test";
    EXPECT_TRUE(StepUntil([&] { return w->barMicSoundValue->value() >= 3000; }))
        << w->barMicSoundValue->value();
    EXPECT_TRUE(StepUntil([] { return Rms(FakeSound::Played(1)) > 300; })) << Rms(FakeSound::Played(1));
    EXPECT_TRUE(StepUntil([&] { return w->barSpkSoundValue->value() > 0; }));
    EXPECT_EQ(0.0, Rms(FakeSound::Played(0), 1u << 30)) << "only the chosen output";
    Render("audio_wizard_mic.png");

    // Options: the stored switches (mode 7 shows the normal mode).
    Click(w->btnNext);
    ASSERT_EQ(TFormAutoTuningWizard::kPageOptions, w->CurrentPage());
    EXPECT_FALSE(w->MicTestRunning());
    EXPECT_EQ(0, _GIPSVE_GetECStatus()) << "echo control back on";
    EXPECT_TRUE(w->CheckBoxEnableEcho->isChecked());
    EXPECT_TRUE(w->CheckBoxEnableNoise->isChecked());
    EXPECT_TRUE(w->RadioButton[0]->isChecked());
    EXPECT_EQ("0", ReadSetting(ipkts::TW_NOISETYPE));
    EXPECT_FALSE(w->CheckBoxAutoEnable->isVisible());
    w->CheckBoxEnableEcho->click();
    EXPECT_EQ("FALSE", ReadSetting(ipkts::TW_ECHOON));
    EXPECT_EQ(1, _GIPSVE_GetECStatus());
    w->RadioButton[2]->click();
    EXPECT_EQ("2", ReadSetting(ipkts::TW_NOISETYPE));
    w->CheckBoxEnableNoise->click();
    EXPECT_EQ("FALSE", ReadSetting(ipkts::TW_NOISEON));
    EXPECT_FALSE(w->GroupBoxNoiseMode->isEnabled());
    w->CheckBoxEnableNoise->click();
    EXPECT_EQ("TRUE", ReadSetting(ipkts::TW_NOISEON));
    Render("audio_wizard_options.png");

    Click(w->btnNext);
    ASSERT_EQ(TFormAutoTuningWizard::kPageFinish, w->CurrentPage());
    EXPECT_EQ(GetText("audio_wizard_finish"), w->btnNext->Caption());
    Render("audio_wizard_finish.png");

    // Finish: the calls take the devices; a call now plays on device 1.
    gVoiceOutDevice = 0;
    gMicDevice = 0;
    Click(w->btnNext);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(1, gVoiceOutDevice);
    EXPECT_EQ(1, gRingOutDevice);
    EXPECT_EQ(1, gMicDevice);
    WriteSetting("AUTOMODE", "FALSE");
    SelectCodec(0, 8, true);
    SelectCodec(1, 8, false);
    StartVoicePlayout(1);
    SetVoiceReceiveSource(1, local);
    StartVoiceSend(0, local, gRtpPorts[1]);
    FakeSound::ClearPlayed();
    EXPECT_TRUE(engine->StepUntil([] { return Rms(FakeSound::Played(1)) > 300; }));
    EXPECT_EQ(0.0, Rms(FakeSound::Played(0), 1u << 30));
    StopVoiceSend(0, false);
    StopVoicePlayout(1, false);
}

TEST_F(AudioWizard, BackStopsWhatThePageStarted)
{
    w->show();
    Click(w->btnNext);
    Click(w->btnNext);
    ASSERT_TRUE(w->RingPlayer->IsOpen());
    Click(w->btnPrev);
    EXPECT_EQ(TFormAutoTuningWizard::kPageDevices, w->CurrentPage());
    EXPECT_FALSE(w->RingPlayer->IsOpen());

    // Page 3 left within 500 ms: no test, no engine channel.
    Click(w->btnNext);
    Click(w->btnNext);
    ASSERT_EQ(TFormAutoTuningWizard::kPageMic, w->CurrentPage());
    Click(w->btnPrev);
    EXPECT_EQ(TFormAutoTuningWizard::kPagePcSpk, w->CurrentPage());
    EXPECT_FALSE(w->TimerCloseAndPrepare->Enabled());
    EXPECT_FALSE(w->MicTestRunning());
    EXPECT_TRUE(w->RingPlayer->IsOpen()) << "the ring plays again";

    // Closing from a running test stops it and puts echo control back.
    Click(w->btnNext);
    w->TimerCloseAndPrepare->Fire();
    ASSERT_TRUE(w->MicTestRunning());
    w->close();
    EXPECT_FALSE(w->MicTestRunning());
    EXPECT_FALSE(w->TimerGainShow->Enabled());
    EXPECT_EQ(0, _GIPSVE_GetECStatus());

    // The next opening starts at page 0; Cancel there closes.
    w->show();
    EXPECT_EQ(TFormAutoTuningWizard::kPageIntro, w->CurrentPage());
    Click(w->btnPrev);
    EXPECT_FALSE(w->isVisible());
}

TEST_F(AudioWizard, AnActiveCallKeepsItsDevicesAndEchoControl)
{
    gVoiceChannels.store(1);
    gVoiceOutDevice = 0;
    gMicDevice = 0;
    w->show();
    Click(w->btnNext);
    w->combo_spk_list->setCurrentIndex(1);
    w->combo_mic_list->setCurrentIndex(1);
    Click(w->btnNext);
    Click(w->btnNext);
    ASSERT_EQ(TFormAutoTuningWizard::kPageMic, w->CurrentPage());
    EXPECT_TRUE(w->LabelCallActive->isVisible());
    EXPECT_FALSE(w->TimerCloseAndPrepare->Enabled());
    int source = -1;
    FakeMixer::ElementEnumItem(1, "Input Source", &source);
    EXPECT_EQ(0, source) << "the call's recording source stays";
    w->StartMicTest(true);
    EXPECT_FALSE(w->MicTestRunning());
    Render("audio_wizard_mic_call_active.png");

    Click(w->btnNext);
    const int ec = _GIPSVE_GetECStatus();
    w->CheckBoxEnableEcho->click();
    EXPECT_EQ(w->CheckBoxEnableEcho->isChecked() ? "TRUE" : "FALSE", ReadSetting(ipkts::TW_ECHOON));
    EXPECT_EQ(ec, _GIPSVE_GetECStatus()) << "the call's echo control is untouched";
    Click(w->btnNext);
    Click(w->btnNext);
    EXPECT_EQ(0, gVoiceOutDevice) << "the call keeps its devices";
    EXPECT_EQ(0, gMicDevice);
    EXPECT_EQ("1", ReadSetting(ipkts::AUDIOOUTVOICE)) << "stored for the next start";
    EXPECT_EQ("1", ReadSetting(ipkts::AUDIOINMIC));
}

TEST_F(AudioWizard, DevicesAndFilesThatAreNotThere)
{
    // No wave-in device: an empty microphone list, the wizard still opens.
    w.reset();
    FakeSound::SetDeviceCounts(2, 0);
    w = std::make_unique<TFormAutoTuningWizard>();
    w->show();
    EXPECT_EQ(TFormAutoTuningWizard::kPageIntro, w->CurrentPage());
    EXPECT_EQ(0, w->combo_mic_list->count());
    EXPECT_EQ(0, w->MicDevice);
    EXPECT_EQ(2, w->combo_spk_list->count());

    // A ring file in another format than PCM does not play.
    WriteWav(ringFile, Tone(8000, 500), 8000, 6);
    Click(w->btnNext);
    Click(w->btnNext);
    EXPECT_FALSE(w->RingPlayer->IsOpen());
    EXPECT_TRUE(w->barMicSoundValue->isVisibleTo(w->cxTabSheetMicControl));
}

TEST_F(AudioWizard, MicrophoneSelectionResults)
{
    // Already selected: nothing to change.
    FakeMixer::SetElementEnumItem(0, "Input Source", 1);
    EXPECT_EQ(0, w->SelectMicrophone(0, true));
    // Line selected: the microphone is selected instead, once applied.
    FakeMixer::SetElementEnumItem(0, "Input Source", 0);
    EXPECT_EQ(2, w->SelectMicrophone(0, false));
    int item = -1;
    FakeMixer::ElementEnumItem(0, "Input Source", &item);
    EXPECT_EQ(0, item) << "not applied";
    EXPECT_EQ(2, w->SelectMicrophone(0, true));
    FakeMixer::ElementEnumItem(0, "Input Source", &item);
    EXPECT_EQ(1, item);
}

class AudioWizardMenu : public OptionWindows { };

TEST_F(AudioWizardMenu, ToolsItemFollowsThePbxAndOpensTheWizard)
{
    gSystemType = 0;
    gLastP5System = false;
    auto main = std::make_unique<TFormDialbeamMain>();
    auto wizard = std::make_unique<TFormAutoTuningWizard>();
    main->show();
    main->ShowAfterLoginLayout();
    QAction* item = main->dxBarAudioWizard;
    ASSERT_NE(nullptr, item);
    EXPECT_EQ("dxBarAudioWizard", item->objectName());
    EXPECT_TRUE(main->dxBarSubItemMenuTools->actions().contains(item));
    EXPECT_FALSE(item->isVisible()) << "hidden until the terminal shows it";
    EXPECT_EQ(GetText("audio_wizard_title"), item->text());
    const struct {
        int type;
        bool newer;
        bool shown;
    } cases[] = {{1, false, false}, {4, false, false}, {5, false, false},
                 {5, true, true},   {6, false, false}, {7, true, true}};
    for (const auto& c : cases) {
        main->AdaptToSystemType(c.type, c.newer);
        EXPECT_EQ(c.shown, item->isVisible()) << c.type << " " << c.newer;
    }
    item->trigger();
    EXPECT_TRUE(wizard->isVisible());
    EXPECT_EQ(TFormAutoTuningWizard::kPageIntro, wizard->CurrentPage());
    wizard->close();
    main->close();

    bool row = false;
    for (const TStartupForm& r : StartupFormList())
        if (std::strcmp(r.FormClass, "TFormAutoTuningWizard") == 0)
            row = r.Create != nullptr;
    EXPECT_TRUE(row) << "created at start-up";

    // A menu built after the PBX was known starts as the PBX says.
    main.reset();
    gSystemType = 7;
    gLastP5System = true;
    main = std::make_unique<TFormDialbeamMain>();
    main->ShowAfterLoginLayout();
    EXPECT_TRUE(main->dxBarAudioWizard->isVisible());
    main->close();
    gSystemType = 0;
    gLastP5System = false;
}

} // namespace

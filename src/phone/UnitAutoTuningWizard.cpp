/*
 * Runs a six-page wizard that picks the sound devices, sets the ring and voice volume, lets the
 * user hear the own microphone and switches echo and noise control. The Next and Previous buttons
 * drive it: a handler stops what the old page had running, calls ShowPage, then calls the Enter
 * method of the new page, which loads the stored values and starts the ring file or the microphone
 * test. Choices are written to the settings as soon as they change, so Cancel does not take them
 * back, and Finish only hands the chosen devices on. RingDevice, VoiceDevice and MicDevice carry
 * the selection from the lists to the volume, playing and test code. An active call blocks the
 * microphone test, the echo switch and the final device change.
 */
#include "phone/UnitAutoTuningWizard.h"

#include "core/SettingKeys.h"
#include "core/Udebug.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitRegister.h"
#include "core/UnitSessionTimer.h"
#include "media/UnitGipsVoiceEngineLib.h"
#include "media/UnitTones.h"
#include "media/WavPlayer.h"
#include "platform/SoundDevice.h"
#include "platform/SoundMixer.h"
#include "qvrtp/Gipsve.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <algorithm>
#include <functional>

TFormAutoTuningWizard* FormAutoTuningWizard = nullptr;

namespace {

constexpr int kWidth = 337;
constexpr int kHeight = 328;
constexpr int kPageWidth = 321;
// Full scale of the level bars. TimerGainShowTimer multiplies an engine level by 1000, so a level
// of 9 fills the bar.
constexpr int kLevelBarMax = 9000;
constexpr int kRingLevelDefault = 2;
constexpr int kVoiceLevelDefault = 5;
// The test tries even ports only, 8500, 8502 and so on; with 50 tries the last one is 8598.
constexpr int kTestPortBase = 8500;
constexpr int kTestPortTries = 50;
constexpr int kTestCodec = 5;
// Upper bound on the controls and list entries looked at on one mixer line, whatever number the
// driver reports.
constexpr int kMaxControlsRead = 50;
constexpr int kVolumeFull = 65535;
const char kLoopback[] = "127.0.0.1";

QString Setting(const char* key)
{
    return ReadSetting(QLatin1String(key));
}

void Store(const char* key, const QString& value)
{
    WriteSetting(QLatin1String(key), value);
}

// A stored level 0..10, or the default when it is not a number.
int StoredLevel(const char* key, int fallback)
{
    // A number outside the range is pulled to the nearer end, so a stored 14 gives 10 and -3 gives
    // 0. The fallback is used only for text that does not parse.
    bool ok = false;
    const int v = Setting(key).toInt(&ok);
    return ok ? std::clamp(v, 0, 10) : fallback;
}

// A stored device index: 0 unless it names one of count devices.
int StoredDevice(const char* key, int count)
{
    bool ok = false;
    const int v = Setting(key).toInt(&ok);
    return ok && v >= 0 && v < count ? v : 0;
}

QLabel* PageLabel(QWidget* page, const char* name, const QRect& r, bool heading = false)
{
    // The label starts without text; ApplyLanguage fills it. Wrapping and top alignment let a
    // longer translation run on to further lines inside the fixed rectangle.
    QLabel* l = ui::MakeLabel(page, name, QString(), r);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (heading) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}

QSlider* TrackBar(QWidget* parent, const char* name, const QRect& r, int max)
{
    auto* s = ui::Make<QSlider>(parent, name, r);
    // One tick and one page step are one level, so a click beside the handle moves the volume by a
    // single level.
    s->setOrientation(Qt::Horizontal);
    s->setRange(0, max);
    s->setTickPosition(QSlider::TicksBelow);
    s->setTickInterval(1);
    s->setPageStep(1);
    return s;
}

QProgressBar* LevelBar(QWidget* parent, const char* name, const QRect& r)
{
    auto* b = ui::Make<QProgressBar>(parent, name, r);
    b->setRange(0, kLevelBarMax);
    b->setValue(0);
    b->setTextVisible(false);
    return b;
}

// The device names of one kind: the full name, else the short product
// name, none when both are empty; at most six.
QStringList DeviceNames(const std::vector<vplat::SoundDeviceInfo>& devices)
{
    QStringList names;
    for (const vplat::SoundDeviceInfo& d : devices) {
        // Tested before adding, so the list stops at exactly kMaxDevices names; nameless devices
        // do not use up a place.
        if (names.size() >= TFormAutoTuningWizard::kMaxDevices)
            break;
        const std::string& n = !d.name.empty() ? d.name : d.productName;
        if (!n.empty())
            names << QString::fromStdString(n);
    }
    return names;
}

// The volume and mute controls of a line; the volume becomes or gives the
// value, the mute is cleared. False when a read or write failed.
bool HandleLineLevel(vplat::MixerDevice& mixer, const vplat::MixerLine& line, bool readOnly, bool write,
                     int32_t& value, bool& handled)
{
    // The value goes both ways: with readOnly it receives the first volume found, with write it is
    // what gets set. The handled flag tells the caller that a volume control was met at all; a
    // line with only a mute leaves it untouched.
    std::vector<vplat::MixerControl> controls;
    if (!mixer.LineControls(line.lineId, &controls))
        return false;
    if (controls.size() > size_t(kMaxControlsRead))
        controls.resize(kMaxControlsRead);
    for (const vplat::MixerControl& c : controls) {
        std::vector<int32_t> v;
        if (c.type == vplat::kMixerControlVolume) {
            // The volume is read even when it is about to be written, so a control that cannot be
            // read ends the work before anything is set on it.
            if (!mixer.GetValues(c.controlId, 1, &v) || v.empty())
                return false;
            if (readOnly)
                value = v[0];
            // Without write the control is left as it is, yet still counts as handled.
            // SpeakerVolume uses this to leave the master volume alone.
            if (write && !mixer.SetValues(c.controlId, 1, {value}))
                return false;
            handled = true;
        } else if (c.type == vplat::kMixerControlMute) {
            if (!mixer.SetValues(c.controlId, 1, {0}))
                return false;
        }
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// The window

TFormAutoTuningWizard::TFormAutoTuningWizard()
    : TOptionForm("FormAutoTuningWizard", "TFormAutoTuningWizard", {kWidth, kHeight})
{
    // Two timers run the microphone test: this one refreshes the meters every 100 ms while it
    // runs, the other delays its start by 500 ms after the page is entered.
    TimerGainShow = new TSessionTimer(QStringLiteral("TimerGainShow"), 100, [this] { TimerGainShowTimer(); });
    TimerGainShow->setParent(this);
    TimerCloseAndPrepare = new TSessionTimer(QStringLiteral("TimerCloseAndPrepare"), 500,
                                             [this] { TimerCloseAndPrepareTimer(); });
    TimerCloseAndPrepare->setParent(this);
    RingPlayer = new TWavPlayer(this);
    // The ring file repeats until the page is left.
    RingPlayer->OnNotify = [](TWavPlayer* player) {
        player->Rewind();
        player->Play();
    };

    // The device tables need no widgets, so they are read at once, while Build may run later. That
    // is why the handlers and page methods call EnsureBuilt before they touch a widget.
    LoadDeviceTables();
    FormAutoTuningWizard = this;
    FinishFormLater([this] { Build(); });
}

void TFormAutoTuningWizard::Build()
{
    cxPageControlWizard
        = ui::Make<QStackedWidget>(this, "cxPageControlWizard", QRect(8, 30, kPageWidth, kHeight - 30 - 44));
    // A page's index is its place in the order of these calls. The kPage constants used by
    // ShowPage and the button handlers must follow the same order, and btnNextClick relies on it
    // when it adds 1 to the current page.
    auto page = [this](const char* name) {
        auto* w = new QWidget(cxPageControlWizard);
        w->setObjectName(QLatin1String(name));
        cxPageControlWizard->addWidget(w);
        return w;
    };
    const int w = kPageWidth - 16;

    QWidget* p = cxTabSheetIntro = page("cxTabSheetIntro");
    LabelIntro_Intro = PageLabel(p, "LabelIntro_Intro", QRect(8, 12, w, 20), true);
    LabelIntro_Description1 = PageLabel(p, "LabelIntro_Description1", QRect(8, 44, w, 80));
    LabelIntro_Description2 = PageLabel(p, "LabelIntro_Description2", QRect(8, 132, w, 40));

    p = cxTabSheetDeviceSelection = page("cxTabSheetDeviceSelection");
    LabelDeviceSelection_Intro = PageLabel(p, "LabelDeviceSelection_Intro", QRect(8, 4, w, 34));
    GroupBoxPCSound = ui::Make<QGroupBox>(p, "GroupBoxPCSound", QRect(8, 40, w, 56));
    LabelDeviceSelection_PCSpk
        = PageLabel(GroupBoxPCSound, "LabelDeviceSelection_PCSpk", QRect(10, 26, 80, 18));
    combo_pc_spk_list = ui::Make<QComboBox>(GroupBoxPCSound, "combo_pc_spk_list", QRect(92, 22, w - 102, 24));
    LabelDeviceSelection_Intro2 = PageLabel(p, "LabelDeviceSelection_Intro2", QRect(8, 104, w, 18));
    GroupBoxCommunication = ui::Make<QGroupBox>(p, "GroupBoxCommunication", QRect(8, 124, w, 88));
    LabelDeviceSelection_Spk
        = PageLabel(GroupBoxCommunication, "LabelDeviceSelection_Spk", QRect(10, 26, 80, 18));
    combo_spk_list = ui::Make<QComboBox>(GroupBoxCommunication, "combo_spk_list", QRect(92, 22, w - 102, 24));
    LabelDeviceSelection_Mic
        = PageLabel(GroupBoxCommunication, "LabelDeviceSelection_Mic", QRect(10, 58, 80, 18));
    combo_mic_list = ui::Make<QComboBox>(GroupBoxCommunication, "combo_mic_list", QRect(92, 54, w - 102, 24));
    // One handler serves the three lists and tells them apart by pointer. FillDeviceList blocks
    // this signal while it fills a list.
    for (QComboBox* c : {combo_pc_spk_list, combo_spk_list, combo_mic_list})
        connect(c, &QComboBox::currentIndexChanged, this, [this, c] { DeviceListChanged(c); });

    p = cxTabSheetPcSpkControl = page("cxTabSheetPcSpkControl");
    LabelPCSpkControl_Intro = PageLabel(p, "LabelPCSpkControl_Intro", QRect(8, 4, w, 20), true);
    LabelPcSpkControl_Description = PageLabel(p, "LabelPcSpkControl_Description", QRect(8, 26, w, 36));
    GroupBox_PCSpkVolume = ui::Make<QGroupBox>(p, "GroupBox_PCSpkVolume", QRect(8, 64, w, 60));
    TrackBarPCSpk = TrackBar(GroupBox_PCSpkVolume, "TrackBarPCSpk", QRect(10, 22, w - 20, 30), 10);
    connect(TrackBarPCSpk, &QSlider::valueChanged, this, [this] { TrackBarPCSpkChange(); });
    LabelPCSpkControl_Status = PageLabel(p, "LabelPCSpkControl_Status", QRect(8, 132, w, 18));
    const char* checkNames[]
        = {"LabelPCSpkControl_check1", "LabelPCSpkControl_check2", "LabelPCSpkControl_check3"};
    for (int i = 0; i < 3; ++i)
        LabelPCSpkControl_check[i] = PageLabel(p, checkNames[i], QRect(16, 152 + 22 * i, w - 8, 20));

    p = cxTabSheetMicControl = page("cxTabSheetMicControl");
    LabelMicControl_Intro = PageLabel(p, "LabelMicControl_Intro", QRect(8, 4, w, 20), true);
    LabelMicControl_Description = PageLabel(p, "LabelMicControl_Description", QRect(8, 24, w, 32));
    GroupBox_MicVolume = ui::Make<QGroupBox>(p, "GroupBox_MicVolume", QRect(8, 56, w, 80));
    // Display only: TimerGainShowTimer moves this slider to show the engine's microphone volume,
    // so it is disabled and has no change handler.
    TrackBarMic = TrackBar(GroupBox_MicVolume, "TrackBarMic", QRect(10, 20, 130, 28), 15);
    TrackBarMic->setEnabled(false);
    CheckBoxAGC = ui::MakeCheck(GroupBox_MicVolume, "CheckBoxAGC", QString(), QRect(146, 22, w - 152, 22));
    CheckBoxAGC->setTristate(true);
    CheckBoxAGC->setCheckState(Qt::PartiallyChecked);
    CheckBoxAGC->setEnabled(false);
    barMicSoundValue = LevelBar(GroupBox_MicVolume, "barMicSoundValue", QRect(10, 54, w - 20, 14));
    GroupBox_SpkVolume = ui::Make<QGroupBox>(p, "GroupBox_SpkVolume", QRect(8, 142, w, 76));
    TrackBarSpk = TrackBar(GroupBox_SpkVolume, "TrackBarSpk", QRect(10, 20, w - 20, 28), 10);
    connect(TrackBarSpk, &QSlider::valueChanged, this, [this] { TrackBarSpkChange(); });
    barSpkSoundValue = LevelBar(GroupBox_SpkVolume, "barSpkSoundValue", QRect(10, 52, w - 20, 14));
    LabelCallActive = ui::MakeLabel(p, "LabelCallActive", QString(), QRect(8, 222, w, 18), skin::kAccent);
    LabelCallActive->hide();

    p = cxTabSheetOptions = page("cxTabSheetOptions");
    LabelOptions = PageLabel(p, "LabelOptions", QRect(8, 4, w, 20), true);
    CheckBoxAutoEnable = ui::MakeCheck(p, "CheckBoxAutoEnable", QString(), QRect(16, 28, w - 16, 22));
    // Hidden, and in nearly the same place as the echo box below it. EnterOptionsPage still brings
    // it in line with its setting.
    CheckBoxAutoEnable->hide();
    CheckBoxEnableEcho = ui::MakeCheck(p, "CheckBoxEnableEcho", QString(), QRect(16, 32, w - 16, 22));
    CheckBoxEnableNoise = ui::MakeCheck(p, "CheckBoxEnableNoise", QString(), QRect(16, 58, w - 16, 22));
    GroupBoxNoiseMode = ui::Make<QGroupBox>(p, "GroupBoxNoiseMode", QRect(16, 86, w - 16, 122));
    const char* radioNames[] = {"RadioButton1", "RadioButton2", "RadioButton3", "RadioButton4"};
    // The position of a button is the value stored as the noise type and passed to the engine, so
    // reordering the buttons would change the meaning of settings already saved.
    for (int i = 0; i < 4; ++i) {
        RadioButton[i]
            = ui::MakeRadio(GroupBoxNoiseMode, radioNames[i], QString(), QRect(12, 20 + 24 * i, 240, 22));
        connect(RadioButton[i], &QRadioButton::clicked, this, [this, i] { RadioButtonClick(i); });
    }
    // The clicked signal comes from the user only; setChecked does not raise it. EnterOptionsPage
    // therefore calls these handlers itself when it changes a box.
    connect(CheckBoxEnableEcho, &QCheckBox::clicked, this, [this] { CheckBoxEnableEchoClick(); });
    connect(CheckBoxEnableNoise, &QCheckBox::clicked, this, [this] { CheckBoxEnableNoiseClick(); });
    connect(CheckBoxAutoEnable, &QCheckBox::clicked, this, [this] { CheckBoxAutoEnableClick(); });

    p = cxTabSheetFinish = page("cxTabSheetFinish");
    LabelFinish_intro = PageLabel(p, "LabelFinish_intro", QRect(8, 12, w, 40), true);
    LabelFinish_Description = PageLabel(p, "LabelFinish_Description", QRect(8, 60, w, 60));

    btnPrev = ui::MakeToolbarButton(this, "btnPrev", QRect(kWidth - 2 * 80 - 18, kHeight - 38, 80, 27));
    btnNext = ui::MakeToolbarButton(this, "btnNext", QRect(kWidth - 80 - 10, kHeight - 38, 80, 27));
    btnPrev->OnClick = [this] { btnPrevClick(); };
    btnNext->OnClick = [this] { btnNextClick(); };
    zwImageBtnClose->OnClick = [this] { close(); };
    cxPageControlWizard->setCurrentIndex(kPageIntro);
}

TFormAutoTuningWizard::~TFormAutoTuningWizard()
{
    // Stopping here as well as in closeEvent covers a window destroyed without being closed: the
    // test channel is deleted and the echo state put back. Neither call touches a page widget, so
    // this also works when Build never ran.
    StopWaveFile();
    StartMicTest(false);
    // Cleared only when it still points here, so that destroying this window cannot drop another
    // instance from the global.
    if (FormAutoTuningWizard == this)
        FormAutoTuningWizard = nullptr;
}

bool TFormAutoTuningWizard::CallActive()
{
    // Either sign is enough: an open voice channel, or a call slot with a nonzero call ID even if
    // no voice runs yet.
    if (gVoiceChannels.load() != 0)
        return true;
    for (const CallInfo& c : gCallInfos)
        if (c.dwCallID != 0)
            return true;
    return false;
}

void TFormAutoTuningWizard::LoadDeviceTables()
{
    const std::vector<vplat::SoundDeviceInfo> outs = vplat::SoundOutputDevices();
    const std::vector<vplat::SoundDeviceInfo> ins = vplat::SoundInputDevices();
    // The counts cover the system's full lists, while the name lists stop at kMaxDevices. With
    // eight outputs the count is 8 but there are six names, which is why FillDeviceList limits the
    // index a second time.
    OutDeviceCount = int(outs.size());
    InDeviceCount = int(ins.size());
    OutDeviceNames = DeviceNames(outs);
    InDeviceNames = DeviceNames(ins);
    // A mixer goes by its card's product name, which every wave device of
    // the card carries too.
    MixerDeviceCount = vplat::MixerDeviceCount();
    MixerDeviceNames.clear();
    for (int i = 0; i < MixerDeviceCount && MixerDeviceNames.size() < kMaxDevices; ++i) {
        vplat::MixerCaps caps;
        if (vplat::MixerDeviceCaps(i, &caps) && !caps.productName.empty())
            MixerDeviceNames << QString::fromStdString(caps.productName);
    }
}

int TFormAutoTuningWizard::MixerOfWaveOut(int device) const
{
    const std::vector<vplat::SoundDeviceInfo> outs = vplat::SoundOutputDevices();
    // The devices are listed afresh on each call and may have changed since the constructor
    // counted them, so the index must fit both the old count and the new list. Otherwise device 0
    // stands in.
    if (device < 0 || device >= OutDeviceCount || device >= int(outs.size()))
        device = 0;
    if (outs.empty())
        return 0;
    // indexOf gives -1 when no mixer carries the card's name; the maximum turns that into mixer 0,
    // so the caller always gets an index it can try to open.
    return std::max(0,
                    int(MixerDeviceNames.indexOf(QString::fromStdString(outs[size_t(device)].productName))));
}

int TFormAutoTuningWizard::MixerOfWaveIn(int device) const
{
    const std::vector<vplat::SoundDeviceInfo> ins = vplat::SoundInputDevices();
    // Same rule as for the outputs: an index that fits only one of the two lists falls back to the
    // first input device.
    if (device < 0 || device >= InDeviceCount || device >= int(ins.size()))
        device = 0;
    if (ins.empty())
        return 0;
    return std::max(0,
                    int(MixerDeviceNames.indexOf(QString::fromStdString(ins[size_t(device)].productName))));
}

void TFormAutoTuningWizard::ApplyLanguage()
{
    // The texts go straight to the widgets, so the window must be built before this runs; FormShow
    // sees to that with EnsureBuilt.
    auto t = [](const char* key) { return GetText(QString::fromLatin1(key)); };
    LabelTitle->setText(t("audio_wizard_title"));
    LabelIntro_Intro->setText(t("audio_wizard_intro"));
    LabelIntro_Description1->setText(t("audio_wizard_intro_info1"));
    LabelIntro_Description2->setText(t("audio_wizard_intro_info2"));
    LabelDeviceSelection_Intro->setText(t("audio_wizard_device"));
    LabelDeviceSelection_Intro2->setText(t("audio_wizard_device_use") + QLatin1Char(':'));
    LabelDeviceSelection_PCSpk->setText(t("audio_wizard_device_spk") + QLatin1Char(':'));
    LabelDeviceSelection_Spk->setText(t("audio_wizard_device_spk") + QLatin1Char(':'));
    LabelDeviceSelection_Mic->setText(t("audio_wizard_device_mic") + QLatin1Char(':'));
    GroupBoxPCSound->setTitle(t("audio_device_for_ring_dtmf"));
    GroupBoxCommunication->setTitle(t("audio_device_for_comm"));
    LabelPCSpkControl_Intro->setText(t("audio_wizard_pc_spk_ctrl"));
    LabelPcSpkControl_Description->setText(t("audio_wizard_pc_spk_info"));
    LabelPCSpkControl_Status->setText(t("audio_wizard_spk_status"));
    const char* checks[]
        = {"audio_wizard_check_mute", "audio_wizard_check_zero", "audio_wizard_check_headset"};
    // The numbering is added here and not in the translations, giving "1. " to "3. " in front of
    // the three hints.
    for (int i = 0; i < 3; ++i)
        LabelPCSpkControl_check[i]->setText(QString::number(i + 1) + QStringLiteral(". ") + t(checks[i]));
    GroupBox_PCSpkVolume->setTitle(t("audio_wizard_spk_vol"));
    GroupBox_SpkVolume->setTitle(t("audio_wizard_spk_vol"));
    LabelMicControl_Intro->setText(t("audio_wizard_mic_ctrl"));
    LabelMicControl_Description->setText(t("audio_wizard_mic_ctrl_info"));
    GroupBox_MicVolume->setTitle(t("audio_wizard_mic_vol"));
    CheckBoxAGC->setText(t("audio_wizard_agc"));
    LabelCallActive->setText(t("audio_wizard_call_active"));
    LabelOptions->setText(t("audio_wizard_auto_start"));
    CheckBoxAutoEnable->setText(t("audio_wizard_auto_start"));
    CheckBoxEnableEcho->setText(t("audio_wizard_echo_on"));
    CheckBoxEnableNoise->setText(t("audio_wizard_noise_on"));
    const char* modes[]
        = {"audio_wizard_normal", "audio_wizard_medium", "audio_wizard_strong", "audio_wizard_v_string"};
    for (int i = 0; i < 4; ++i)
        RadioButton[i]->setText(t(modes[i]));
    LabelFinish_intro->setText(t("audio_wizard_finish_info1"));
    LabelFinish_Description->setText(t("audio_wizard_finish_info2"));
    // Shows the same page again just to redo the captions of the two buttons, which depend on the
    // page as well as on the language.
    ShowPage(CurrentPage());
}

void TFormAutoTuningWizard::FillDeviceList(QComboBox* list, const QStringList& names, const char* key,
                                           int count, int& field)
{
    // Clearing and filling a list changes its current index. Without the blocker DeviceListChanged
    // would take that for a choice and could overwrite the stored device with the first one.
    const QSignalBlocker quiet(list);
    list->clear();
    list->addItems(names);
    if (count > 0 && !names.isEmpty()) {
        // StoredDevice checks against the full device count, then the index is limited to the
        // names shown. With 8 devices, 6 names and a stored 7 the result is min(7, 5) = 5. With no
        // devices or no names the field keeps its old value.
        field = std::min(StoredDevice(key, count), int(names.size()) - 1);
        list->setCurrentIndex(field);
    }
}

void TFormAutoTuningWizard::FormShow()
{
    // The order matters: the widgets must exist before they get texts, and the lists are filled
    // from the settings before the user can leave the intro page. Showing the window always starts
    // at that page.
    EnsureBuilt();
    ApplyLanguage();
    FillDeviceList(combo_pc_spk_list, OutDeviceNames, ipkts::AUDIOOUTRING, OutDeviceCount, RingDevice);
    FillDeviceList(combo_spk_list, OutDeviceNames, ipkts::AUDIOOUTVOICE, OutDeviceCount, VoiceDevice);
    FillDeviceList(combo_mic_list, InDeviceNames, ipkts::AUDIOINMIC, InDeviceCount, MicDevice);
    ShowPage(kPageIntro);
}

void TFormAutoTuningWizard::showEvent(QShowEvent* e)
{
    TOptionForm::showEvent(e);
    ui::CentreOnMainWindow(this);
    FormShow();
}

void TFormAutoTuningWizard::closeEvent(QCloseEvent* e)
{
    // Cancel, the close button and the last page's button come through here, so a ring file or
    // test that is still running ends with the window, whatever page it was on.
    StopWaveFile();
    StartMicTest(false);
    TOptionForm::closeEvent(e);
}

// ---------------------------------------------------------------------------
// Pages

int TFormAutoTuningWizard::CurrentPage() const
{
    // EnsureBuilt is not const, so the cast lets this const query build the pages first if that
    // has not happened yet.
    const_cast<TFormAutoTuningWizard*>(this)->EnsureBuilt();
    return cxPageControlWizard->currentIndex();
}

void TFormAutoTuningWizard::ShowPage(int page)
{
    // Changes only the visible page and the button captions. Sounds and tests are started and
    // stopped by the button handlers, so a direct call here does neither.
    EnsureBuilt();
    cxPageControlWizard->setCurrentIndex(page);
    auto t = [](const char* key) { return GetText(QString::fromLatin1(key)); };
    btnPrev->SetCaption(page == kPageIntro ? t("com_btn_cancel") : t("audio_wizard_prev"));
    btnNext->SetCaption(page == kPageFinish ? t("audio_wizard_finish") : t("audio_wizard_next"));
}

void TFormAutoTuningWizard::btnNextClick()
{
    EnsureBuilt();
    switch (CurrentPage()) {
    case kPageIntro:
    case kPageOptions:
        ShowPage(CurrentPage() + 1);
        break;
    case kPageDevices:
        ShowPage(kPagePcSpk);
        EnterPcSpkPage();
        break;
    case kPagePcSpk:
        // The ring stops before the microphone page starts its test, so that it does not play on
        // while the user listens to the own voice.
        StopWaveFile();
        ShowPage(kPageMic);
        EnterMicPage();
        break;
    case kPageMic:
        // Also cancels a test that is still waiting for its 500 ms delay; otherwise it would start
        // after the page was left.
        StartMicTest(false);
        ShowPage(kPageOptions);
        EnterOptionsPage();
        break;
    case kPageFinish:
        // Finish comes before close, so the devices are handed on while the window is still open.
        Finish();
        close();
        break;
    default:
        break;
    }
}

void TFormAutoTuningWizard::btnPrevClick()
{
    EnsureBuilt();
    switch (CurrentPage()) {
    case kPageIntro:
        close();
        break;
    case kPageDevices:
        ShowPage(kPageIntro);
        break;
    case kPagePcSpk:
        StopWaveFile();
        ShowPage(kPageDevices);
        break;
    case kPageMic:
        ShowPage(kPagePcSpk);
        EnterPcSpkPage();
        // Ends the running test or the pending start and restores the echo state it changed.
        StartMicTest(false);
        break;
    case kPageOptions:
        ShowPage(kPageMic);
        EnterMicPage();
        break;
    case kPageFinish:
        ShowPage(kPageOptions);
        EnterOptionsPage();
        break;
    default:
        break;
    }
}

void TFormAutoTuningWizard::EnterPcSpkPage()
{
    const int level = StoredLevel(ipkts::CURRENTRINGLEVEL, kRingLevelDefault);
    // A slider signals only a real change of value. If it already stands at the stored level, say
    // 2 and 2, setValue would do nothing and the mixer would not be set, so the handler is called
    // directly.
    if (TrackBarPCSpk->value() == level)
        TrackBarPCSpkChange(); // as a move to the same place would
    else
        TrackBarPCSpk->setValue(level);
    PlayWaveFile(RingDevice, AppFile(QStringLiteral("\\Sound\\ring1.wav")));
}

void TFormAutoTuningWizard::EnterMicPage()
{
    // The volume is set before the check for a call, so entering this page applies the stored
    // voice level during a call too; only the microphone selection and the test are left out.
    const int level = StoredLevel(ipkts::CURRENTVOLLEVEL, kVoiceLevelDefault);
    if (TrackBarSpk->value() == level)
        TrackBarSpkChange();
    else
        TrackBarSpk->setValue(level);
    barMicSoundValue->setValue(0);
    barSpkSoundValue->setValue(0);
    // A call keeps its devices, its recording source and its echo control:
    // no test meanwhile.
    const bool busy = CallActive();
    LabelCallActive->setVisible(busy);
    if (busy)
        return;
    // Makes the microphone the recording source first, then gives it 500 ms before the test opens
    // the devices. Restart begins the delay anew if the page is entered again.
    SelectMicrophone(MicDevice, true);
    TimerCloseAndPrepare->Restart();
}

void TFormAutoTuningWizard::EnterOptionsPage()
{
    // Each switch that changes here writes and applies its value, as a
    // click does.
    auto sync = [](QAbstractButton* b, bool on, const std::function<void()>& click) {
        if (b->isChecked() != on) {
            b->setChecked(on);
            click();
        }
    };
    // The defaults differ: automatic start is on only when the setting says TRUE, while echo and
    // noise control are on unless it says FALSE. A missing setting thus leaves the first off and
    // the other two on.
    sync(CheckBoxAutoEnable, Setting(ipkts::TW_AUTOSTART) == QLatin1String("TRUE"),
         [this] { CheckBoxAutoEnableClick(); });
    sync(CheckBoxEnableEcho, Setting(ipkts::TW_ECHOON) != QLatin1String("FALSE"),
         [this] { CheckBoxEnableEchoClick(); });
    const bool noise = Setting(ipkts::TW_NOISEON) != QLatin1String("FALSE");
    sync(CheckBoxEnableNoise, noise, [this] { CheckBoxEnableNoiseClick(); });
    // Needed apart from the click handler, which does not run when the box already has the right
    // state.
    GroupBoxNoiseMode->setEnabled(noise);
    bool ok = false;
    int mode = Setting(ipkts::TW_NOISETYPE).toInt(&ok);
    // Anything but 0 to 3 would index past the four buttons, so it becomes 0, the first mode.
    if (!ok || mode < 0 || mode > 3)
        mode = 0;
    // On the first visit no button is checked, so the mode is stored and sent to the engine; on
    // later visits an unchanged mode does nothing.
    if (!RadioButton[mode]->isChecked()) {
        RadioButton[mode]->setChecked(true);
        RadioButtonClick(mode);
    }
}

void TFormAutoTuningWizard::Finish()
{
    // The settings hold every choice already; without a call the devices
    // go to the calls, the tones and the voice engine now.
    if (CallActive())
        return;
    // A nonzero result is only traced. The wizard closes all the same, and the choices remain in
    // the settings.
    if (SelectAudioDevices(VoiceDevice, RingDevice, MicDevice) != 0)
        AddTrace(QStringLiteral("Audio wizard: the voice engine kept its devices"));
}

// ---------------------------------------------------------------------------
// Choices

void TFormAutoTuningWizard::DeviceListChanged(QComboBox* list)
{
    EnsureBuilt();
    const int index = list->currentIndex();
    // An emptied list reports -1, which must not be stored as a device.
    if (index < 0)
        return;
    // The microphone is the starting case; the two tests below replace it for the output lists.
    // Field and key must change together, or a device would be stored under the wrong setting.
    int* field = &MicDevice;
    const char* key = ipkts::AUDIOINMIC;
    if (list == combo_pc_spk_list) {
        field = &RingDevice;
        key = ipkts::AUDIOOUTRING;
    } else if (list == combo_spk_list) {
        field = &VoiceDevice;
        key = ipkts::AUDIOOUTVOICE;
    }
    if (index == *field)
        return;
    *field = index;
    Store(key, QString::number(index));
}

void TFormAutoTuningWizard::TrackBarPCSpkChange()
{
    EnsureBuilt();
    const int p = TrackBarPCSpk->value();
    // The handle warns of loud levels: 0 to 2 keep the button colour, 3 and 4 turn fuchsia, 5 to
    // 10 red.
    const char* colour = p >= 5 ? "red" : (p >= 3 ? "fuchsia" : "palette(button)");
    TrackBarPCSpk->setStyleSheet(
        QStringLiteral("QSlider::handle:horizontal { background: %1; border: 1px solid "
                       "silver; width: 10px; margin: -6px 0; border-radius: 2px; }"
                       "QSlider::groove:horizontal { height: 4px; background: silver; }")
            .arg(QLatin1String(colour)));
    // The last argument also writes the speaker line's master volume, so this slider affects
    // everything played through that output and not just the wave source.
    SpeakerVolume(RingDevice, p, false, true);
    Store(ipkts::CURRENTRINGLEVEL, QString::number(p));
    gRingLevel = uint8_t(p);
}

void TFormAutoTuningWizard::TrackBarSpkChange()
{
    EnsureBuilt();
    const int p = TrackBarSpk->value();
    // Here the master volume is left alone and only the wave-out source is set, unlike with the
    // ring slider.
    SpeakerVolume(VoiceDevice, p, false, false);
    // One slider stands for two levels: both settings and both globals get the same number and
    // must stay equal here.
    Store(ipkts::CURRENTVOLLEVEL, QString::number(p));
    Store(ipkts::CURRENTCOVOLLEVEL, QString::number(p));
    gVolumeLevel = uint8_t(p);
    gCoVolumeLevel = uint8_t(p);
}

void TFormAutoTuningWizard::CheckBoxEnableEchoClick()
{
    EnsureBuilt();
    const bool on = CheckBoxEnableEcho->isChecked();
    // Stored before the check for a call, so a change made during one is kept even though the
    // engine is not touched.
    Store(ipkts::TW_ECHOON, on ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    // A call's echo control stays as it is; the next engine start reads
    // the setting.
    if (CallActive())
        return;
    if (_GIPSVE_SetECStatus(on ? 1 : 0) == -1)
        AddTrace(on ? QStringLiteral("GIPSVE_SetECStatus On Failed")
                    : QStringLiteral("GIPSVE_SetECStatus Off Failed"));
}

void TFormAutoTuningWizard::CheckBoxEnableNoiseClick()
{
    EnsureBuilt();
    const bool on = CheckBoxEnableNoise->isChecked();
    GroupBoxNoiseMode->setEnabled(on);
    Store(ipkts::TW_NOISEON, on ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    // Unlike echo control, noise reduction is switched at once even during a call.
    if (_GIPSVE_SetNRStatus(on ? 1 : 0) == -1)
        AddTrace(on ? QStringLiteral("GIPSVE_SetNRStatus ON Failed")
                    : QStringLiteral("GIPSVE_SetNRStatus Off Failed"));
}

void TFormAutoTuningWizard::RadioButtonClick(int tag)
{
    Store(ipkts::TW_NOISETYPE, QString::number(tag));
    if (_GIPSVE_SetNRpolicy(tag) == -1)
        AddTrace(QStringLiteral("GIPSVE_SetNRpolicy Failed"), tag);
}

void TFormAutoTuningWizard::CheckBoxAutoEnableClick()
{
    EnsureBuilt();
    Store(ipkts::TW_AUTOSTART,
          CheckBoxAutoEnable->isChecked() ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
}

// ---------------------------------------------------------------------------
// The mixer

int TFormAutoTuningWizard::SpeakerVolume(int device, int level, bool readOnly, bool writeMaster)
{
    // Sets or reads the level through the speaker line and its wave-out sources. When the mixer
    // does not open or a step fails, the caller gets its own level back; what was already written
    // by then stays.
    int32_t value = 0;
    if (!readOnly)
        value = vplat::MixerLevelValue(level);
    std::unique_ptr<vplat::MixerDevice> mixer = vplat::OpenMixerDevice(MixerOfWaveOut(device));
    if (!mixer)
        return level;
    bool handled = false;
    for (uint32_t d = 0; d < mixer->Caps().destinations; ++d) {
        vplat::MixerLine line;
        if (!mixer->DestinationLine(d, &line))
            break;
        // Only speaker destinations count; recording lines and other outputs on the same card are
        // passed over.
        if (line.componentType != vplat::kMixerDstSpeakers)
            continue;
        if (!HandleLineLevel(*mixer, line, readOnly, writeMaster, value, handled))
            return level;
        // Stops after 101 sources, however many connections the driver reports.
        for (uint32_t s = 0; s < line.connections && s <= 100; ++s) {
            vplat::MixerLine source;
            if (!mixer->SourceLine(d, s, &source))
                return level;
            if (source.componentType == vplat::kMixerSrcWaveOut
                && !HandleLineLevel(*mixer, source, readOnly, true, value, handled))
                return level;
        }
    }
    // Turns 0 to 65535 back into 0 to 10. The added 5 offsets rounding loss: 32767 gives 327675 /
    // 65535 = 5, where without it the division would give 4. A full 65535 gives 10.
    return handled ? (value * 10 + 5) / kVolumeFull : level;
}

int TFormAutoTuningWizard::SelectMicrophone(int device, bool apply)
{
    // Returns 2 when the microphone was off in the list, 3 when the list has no microphone, and 0
    // when it was already on or a step failed. With apply false the mixer is only examined.
    std::unique_ptr<vplat::MixerDevice> mixer = vplat::OpenMixerDevice(MixerOfWaveIn(device));
    if (!mixer)
        return 0;
    vplat::MixerLine line;
    std::vector<vplat::MixerControl> controls;
    if (!mixer->LineByComponentType(vplat::kMixerDstWaveIn, &line)
        || !mixer->LineControls(line.lineId, &controls))
        return 0;
    if (controls.size() > size_t(kMaxControlsRead))
        controls.resize(kMaxControlsRead);
    // Takes the first control whose type holds 7 in its top four bits; its entries are then read
    // as a list of sources.
    const auto list = std::find_if(controls.begin(), controls.end(),
                                   [](const vplat::MixerControl& c) { return (c.type >> 28) == 7; });
    if (list == controls.end())
        return 0;
    // A mux allows one source at a time, so the others must be cleared when the microphone is set.
    // In other list controls the remaining sources keep their state.
    const bool single = list->type == vplat::kMixerControlMux;
    std::vector<vplat::MixerListItem> items;
    std::vector<int32_t> values;
    if (!mixer->ListItems(list->controlId, &items) || !mixer->GetValues(list->controlId, 1, &values))
        return 0;
    // Entries and values come from separate calls and may differ in number; the smallest size
    // keeps both indexes in range.
    const size_t n = std::min({items.size(), values.size(), size_t(kMaxControlsRead)});
    int result = 0;
    bool found = false;
    for (size_t i = 0; i < n; ++i) {
        const bool mic = items[i].componentType == vplat::kMixerSrcMicrophone;
        // Only the first microphone entry is switched on. For a mux with values 1, 0 and the
        // microphone second, the first becomes 0, the second 1, and the result is 2.
        if (mic && !found) {
            found = true;
            if (values[i] == 0)
                result = 2;
            values[i] = 1;
        } else if (single) {
            values[i] = 0;
        }
    }
    if (!found)
        return 3;
    if (apply && !mixer->SetValues(list->controlId, 1, values))
        return 0;
    return result;
}

// ---------------------------------------------------------------------------
// The ring file and the loop-back test

void TFormAutoTuningWizard::PlayWaveFile(int device, const QString& file)
{
    // A file that is playing is left alone, with its old device and name. To hear another device
    // the caller must stop the player first, as the button handlers do when leaving the ring page.
    if (RingPlayer->Mode() == TWavPlayerMode::Playing)
        return;
    RingPlayer->SetFileName(file);
    RingPlayer->SetDeviceID(device);
    // A file that is no PCM WAV, or a device that does not open, plays
    // nothing and says nothing.
    if (!RingPlayer->Open() || !RingPlayer->Play())
        RingPlayer->Close();
}

void TFormAutoTuningWizard::StopWaveFile()
{
    if (RingPlayer && RingPlayer->IsOpen()) {
        RingPlayer->Stop();
        RingPlayer->Close();
    }
}

void TFormAutoTuningWizard::StartMicTest(bool start)
{
    if (!start) {
        // Stopping may be repeated at any time: the channel is deleted only if there is one, and
        // echo control is restored only if the test changed it. The meter timer goes first so that
        // it does not query a test being taken down.
        TimerGainShow->SetEnabled(false);
        if (TestChannel >= 0) {
            _GIPSVE_StopPlayout(TestChannel);
            _GIPSVE_StopListen(TestChannel);
            _GIPSVE_DeleteChannel(TestChannel);
            TestChannel = -1;
        }
        if (EchoTouched) {
            _GIPSVE_SetECStatus(EchoRestoreOn ? 1 : 0);
            EchoTouched = false;
        }
        TimerCloseAndPrepare->SetEnabled(false);
        return;
    }
    // One test at a time, and none during a call. The check is needed again here because a call
    // may have begun during the 500 ms delay.
    if (TestChannel >= 0 || CallActive())
        return;
    SelectSoundDevices(VoiceDevice, MicDevice);
    const int ch = _GIPSVE_CreateChannel();
    if (ch == -1) {
        AddTrace(QStringLiteral("Test Channel Create Failed"), ch);
        return;
    }
    // Kept in the field before the remaining steps, so that StartMicTest(false) can delete the
    // channel if one of them fails.
    TestChannel = ch;
    int port = -1;
    for (int i = 0; i < kTestPortTries && port < 0; ++i) {
        const int candidate = kTestPortBase + 2 * i;
        // The first port the engine accepts ends the loop. A refused one is traced and the next
        // even number is tried.
        if (_GIPSVE_SetRecPort(ch, candidate, nullptr, kLoopback, 0) != -1)
            port = candidate;
        else
            AddTrace(QStringLiteral("m_nTestChannel GIPSVE_SetRecPort Failed With "), candidate);
    }
    if (port < 0 || _GIPSVE_StartListen(ch) == -1) {
        if (port >= 0)
            AddTrace(QStringLiteral("m_nTestChannel GIPSVE_StartListen Failed With ==> "));
        // Cleans up through the normal stop path. EchoTouched is still false at this point, so the
        // echo setting is not written.
        StartMicTest(false);
        return;
    }
    // The user hears the own voice: no echo control during the test.
    EchoRestoreOn = _GIPSVE_GetECStatus() == 0;
    // Set before echo control is switched off, so that a later stop knows it has a state to
    // restore.
    EchoTouched = true;
    _GIPSVE_SetECStatus(0);
    StartVoicePlayout(ch);
    VoiceCodecRecord codec{};
    if (_GIPSVE_GetCodec(kTestCodec, &codec) != -1)
        _GIPSVE_SetSendCodec(ch, &codec);
    // Sends to the port the same channel listens on, at the loop-back address; this is how the
    // microphone comes back through the speaker.
    _GIPSVE_SetSendPort(ch, port, 0);
    _GIPSVE_SetSendIP(ch, kLoopback);
    _GIPSVE_StartSend(ch);
    // Started last, so the meters move only once the test is set up.
    TimerGainShow->SetEnabled(true);
}

void TFormAutoTuningWizard::TimerCloseAndPrepareTimer()
{
    // Turned off first to make it fire once; otherwise the test would be asked for again every 500
    // ms.
    TimerCloseAndPrepare->SetEnabled(false);
    StartMicTest(true);
}

void TFormAutoTuningWizard::TimerGainShowTimer()
{
    EnsureBuilt();
    // A negative level, as on an engine error, shows as 0; others are scaled by 1000 and held at
    // the end of the bar. So -1 gives 0, 4 gives 4000 and 12 gives 9000.
    auto level = [](int v) { return std::clamp(v < 0 ? 0 : v * 1000, 0, kLevelBarMax); };
    barSpkSoundValue->setValue(level(_GIPSVE_GetOutputLevel(-1)));
    barMicSoundValue->setValue(level(_GIPSVE_GetInputLevel()));
    const int mic = _GIPSVE_GetMicVolume();
    // Dividing by 17 fits the volume to the slider's 16 positions: 255 gives 15, the right end,
    // and 100 gives 5.
    TrackBarMic->setValue(mic < 0 ? 0 : mic / 17);
}

// ---------------------------------------------------------------------------
// Start-up and the menu

QWidget* CreateFormAutoTuningWizard()
{
    // The constructor stores the new window in the global, so the result of new need not be kept.
    // An existing window is reused and built now if that is still due.
    if (!FormAutoTuningWizard)
        new TFormAutoTuningWizard(); // built now, or after the start when made by it
    else
        FormAutoTuningWizard->EnsureBuilt();
    return FormAutoTuningWizard;
}

QAction* AddAudioWizardMenuItem(QMenu* tools, QObject* owner)
{
    auto* a = new QAction(GetText(QStringLiteral("audio_wizard_title")), owner);
    a->setObjectName(QStringLiteral("dxBarAudioWizard"));
    // The menu may be built after the terminal adapted the windows to the
    // PBX: it starts as that adaptation left it.
    a->setVisible(gLastP5System && (gSystemType == 5 || gSystemType == 7));
    // The window is made on the first click, not with the menu. Naming the owner as context ends
    // the connection when the owner is destroyed.
    QObject::connect(a, &QAction::triggered, owner, [] {
        if (QWidget* w = CreateFormAutoTuningWizard()) {
            w->show();
            w->raise();
            w->activateWindow();
        }
    });
    tools->addAction(a);
    return a;
}

// The audio tuning wizard: six pages (tabs hidden) that walk the user
// through the sound devices (ring and key tones, call output, call input),
// the ring level tried out with the looping ring file, the call speaker
// level and the microphone tried out with a live loop-back through the
// voice engine (level meters from the engine), and the voice processing
// (echo cancellation, noise suppression and its strength). Every choice is
// written to the settings at once; Finish hands the devices to the calls.
//
// Devices are the sound layer's: the item at position i of a list is
// device i of the list it was filled from. While a call is active the
// wizard touches neither the call's devices nor its echo control: the
// loop-back test and the microphone's selection in the card's recording
// list wait (the page says a call is active), the echo switch is stored
// for the next engine start, and Finish only stores.
//
// Levels go to the card's mixer (the mixer whose product name is the
// device's): the speakers line and its wave-out source, unmuted.
//
// Created at start-up and hidden; each opening starts at page 0. UI thread.
#pragma once
#include "phone/UnitOptionForm.h"

#include <QString>
#include <QStringList>
#include <array>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QProgressBar;
class QRadioButton;
class QSlider;
class QStackedWidget;
class TSessionTimer;
class TWavPlayer;

class TFormAutoTuningWizard : public TOptionForm {
    Q_OBJECT
public:
    TFormAutoTuningWizard();
    ~TFormAutoTuningWizard() override;

    enum Page { kPageIntro, kPageDevices, kPagePcSpk, kPageMic, kPageOptions, kPageFinish };
    // At most this many devices of a kind are listed.
    static constexpr int kMaxDevices = 6;

    QStackedWidget* cxPageControlWizard = nullptr;
    QWidget* cxTabSheetIntro = nullptr;
    QWidget* cxTabSheetDeviceSelection = nullptr;
    QWidget* cxTabSheetPcSpkControl = nullptr;
    QWidget* cxTabSheetMicControl = nullptr;
    QWidget* cxTabSheetOptions = nullptr;
    QWidget* cxTabSheetFinish = nullptr;
    QLabel* LabelIntro_Intro = nullptr;
    QLabel* LabelIntro_Description1 = nullptr;
    QLabel* LabelIntro_Description2 = nullptr;
    QLabel* LabelDeviceSelection_Intro = nullptr;
    QLabel* LabelDeviceSelection_Intro2 = nullptr;
    QGroupBox* GroupBoxPCSound = nullptr;
    QLabel* LabelDeviceSelection_PCSpk = nullptr;
    QComboBox* combo_pc_spk_list = nullptr;
    QGroupBox* GroupBoxCommunication = nullptr;
    QLabel* LabelDeviceSelection_Spk = nullptr;
    QComboBox* combo_spk_list = nullptr;
    QLabel* LabelDeviceSelection_Mic = nullptr;
    QComboBox* combo_mic_list = nullptr;
    QLabel* LabelPCSpkControl_Intro = nullptr;
    QLabel* LabelPcSpkControl_Description = nullptr;
    QGroupBox* GroupBox_PCSpkVolume = nullptr;
    QSlider* TrackBarPCSpk = nullptr;
    QLabel* LabelPCSpkControl_Status = nullptr;
    std::array<QLabel*, 3> LabelPCSpkControl_check{};
    QLabel* LabelMicControl_Intro = nullptr;
    QLabel* LabelMicControl_Description = nullptr;
    QGroupBox* GroupBox_MicVolume = nullptr;
    QSlider* TrackBarMic = nullptr;
    QProgressBar* barMicSoundValue = nullptr;
    QCheckBox* CheckBoxAGC = nullptr;
    QGroupBox* GroupBox_SpkVolume = nullptr;
    QSlider* TrackBarSpk = nullptr;
    QProgressBar* barSpkSoundValue = nullptr;
    QLabel* LabelCallActive = nullptr;
    QLabel* LabelOptions = nullptr;
    QCheckBox* CheckBoxAutoEnable = nullptr; // hidden
    QCheckBox* CheckBoxEnableEcho = nullptr;
    QCheckBox* CheckBoxEnableNoise = nullptr;
    QGroupBox* GroupBoxNoiseMode = nullptr;
    std::array<QRadioButton*, 4> RadioButton{}; // Tags 0..3
    QLabel* LabelFinish_intro = nullptr;
    QLabel* LabelFinish_Description = nullptr;
    TzwToolbarBtn* btnPrev = nullptr;
    TzwToolbarBtn* btnNext = nullptr;
    TSessionTimer* TimerGainShow = nullptr;        // 100 ms
    TSessionTimer* TimerCloseAndPrepare = nullptr; // 500 ms, once
    TWavPlayer* RingPlayer = nullptr;

    // The chosen devices: ring and key tones out, call out, call in.
    int RingDevice = 0;
    int VoiceDevice = 0;
    int MicDevice = 0;
    // The names read at creation (at most six of each kind).
    QStringList OutDeviceNames, InDeviceNames, MixerDeviceNames;
    int OutDeviceCount = 0, InDeviceCount = 0, MixerDeviceCount = 0;
    // The loop-back test's engine channel (-1 none) and whether echo
    // control was on when it started.
    int TestChannel = -1;
    bool EchoRestoreOn = false;
    // The test reached the engine's echo control (it is put back at the stop).
    bool EchoTouched = false;

    // Reads the device and mixer names (creation; tests call it again
    // after changing the devices).
    void LoadDeviceTables();
    void ApplyLanguage() override;
    // Captions, lists and stored choices, page 0: each opening.
    void FormShow();
    void btnNextClick();
    void btnPrevClick();
    int CurrentPage() const;

    // The level 0..10 on the device's speakers line and wave-out source;
    // readOnly reads it instead; writeMaster also sets the speakers line.
    // Returns the level read back, or the one passed when no volume
    // control was reached.
    int SpeakerVolume(int device, int level, bool readOnly, bool writeMaster);
    // Selects the microphone in the recording list of the wave-in device's
    // mixer: 0 nothing to change or no list, 2 changed, 3 no microphone.
    int SelectMicrophone(int device, bool apply);
    int MixerOfWaveOut(int device) const;
    int MixerOfWaveIn(int device) const;
    void PlayWaveFile(int device, const QString& file);
    void StopWaveFile();
    void StartMicTest(bool start);
    bool MicTestRunning() const { return TestChannel >= 0; }
    void TimerGainShowTimer();
    void TimerCloseAndPrepareTimer();

    void DeviceListChanged(QComboBox* list);
    void TrackBarPCSpkChange();
    void TrackBarSpkChange();
    void CheckBoxEnableEchoClick();
    void CheckBoxEnableNoiseClick();
    void RadioButtonClick(int tag);
    void CheckBoxAutoEnableClick();

    // A voice call is up (the wizard then leaves the engine's call alone).
    static bool CallActive();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void Build();
    void ShowPage(int page);
    void EnterPcSpkPage();
    void EnterMicPage();
    void EnterOptionsPage();
    void Finish();
    void FillDeviceList(QComboBox* list, const QStringList& names, const char* key, int count, int& field);
};

extern TFormAutoTuningWizard* FormAutoTuningWizard;

// The start-up's row: creates FormAutoTuningWizard.
QWidget* CreateFormAutoTuningWizard();
// The Tools menu's "Audio Wizard" item (hidden until the terminal shows it),
// appended to tools; it opens the wizard.
QAction* AddAudioWizardMenuItem(QMenu* tools, QObject* owner);

// "Audio Setting": the sound devices. One output device for rings and key
// tones, and one output and one input device for calls. The lists hold the
// system's default device first, then every device with a name (its item
// data is the device index); a chosen device that is no longer there (a
// headset unplugged) shows as the default device, which is what plays.
// OK applies and stores; the close button and Cancel change nothing.
#pragma once
#include "phone/UnitOptionForm.h"

class QComboBox;
class QGroupBox;

class TFormAudioSetting : public TOptionForm {
    Q_OBJECT
public:
    TFormAudioSetting();
    ~TFormAudioSetting() override;

    QGroupBox* GroupBoxAudioOut = nullptr;
    QLabel* LabelRingTone = nullptr;
    QComboBox* ComboBoxOutRing = nullptr;
    QLabel* LabelCurrentRingTone = nullptr;
    QGroupBox* GroupBoxAudioIn = nullptr;
    QLabel* LabelVoiceOut = nullptr;
    QComboBox* ComboBoxOutVoice = nullptr;
    QLabel* LabelCurrentVoiceOut = nullptr;
    QLabel* LabelVoiceIn = nullptr;
    QComboBox* ComboBoxIn = nullptr;
    QLabel* LabelCurrentAudioIn = nullptr;
    TzwToolbarBtn* btnSave = nullptr;
    TzwToolbarBtn* btnCancel = nullptr;

    void ApplyLanguage() override;
    // Fills the lists and selects the devices in use.
    void FormShow();
    void btnSaveClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void Build();
};

// The device index an item of a list stands for (-1 the default device).
int AudioListDevice(const QComboBox* list);
// Selects the item of a device; the default device's item when the list
// has none for it.
void SelectAudioListDevice(QComboBox* list, int device);

extern TFormAudioSetting* FormAudioSetting;

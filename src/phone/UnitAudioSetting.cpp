/*
 * Lets the user choose the devices for ringing, for call voice and for the microphone. FormShow
 * fills three lists, each entry carrying its device index as item data, and selects the devices in
 * use; btnSaveClick reads the indexes back and passes them on together. The controls are built
 * later than the form, so both methods call EnsureBuilt before they touch a list.
 */
#include "phone/UnitAudioSetting.h"

#include "core/UnitLanguage.h"
#include "media/AMixer.h"
#include "media/UnitAudioHandle.h"
#include "media/UnitTones.h"
#include "platform/SoundDevice.h"
#include "platform/WaveMixer.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>

TFormAudioSetting* FormAudioSetting = nullptr;

namespace {

QComboBox* MakeList(QWidget* parent, const char* name, const QRect& r)
{
    auto* list = ui::Make<QComboBox>(parent, name, r);
    list->setEditable(false);
    return list;
}

// The label under a list shows the chosen device's name.
void FollowList(QComboBox* list, QLabel* label)
{
    // The label is the connection's context object, so the connection ends when the label is
    // destroyed and the lambda cannot reach a deleted label.
    QObject::connect(list, &QComboBox::currentIndexChanged, label,
                     [list, label] { label->setText(list->currentText()); });
}

// The lists' bounds: the wave mixer's device count and the mixer
// component's wave-in count, as taken when they started.
int OutputCount()
{
    const TSoundComponents& c = SoundComponents();
    // Without a wave mixer to ask, the count comes from RenderDeviceCount instead.
    return c.WaveMix1 ? c.WaveMix1->DeviceCount() : RenderDeviceCount();
}

int InputCount()
{
    const TSoundComponents& c = SoundComponents();
    return c.AudioMixer ? c.AudioMixer->WaveInDeviceCount() : CaptureDeviceCount();
}

} // namespace

int AudioListDevice(const QComboBox* list)
{
    const QVariant v = list->currentData();
    // The data is invalid when no entry is selected, as in an empty list; the default device is
    // the answer then.
    return v.isValid() ? v.toInt() : vplat::kDefaultSoundDevice;
}

void SelectAudioListDevice(QComboBox* list, int device)
{
    const int at = list->findData(device);
    // A device in use may have no entry, for instance because it has no name. The default entry is
    // selected in its place, so saving then switches to the default device.
    list->setCurrentIndex(at >= 0 ? at : list->findData(vplat::kDefaultSoundDevice));
}

TFormAudioSetting::TFormAudioSetting() : TOptionForm("FormAudioSetting", "TFormAudioSetting", {299, 281})
{
    // Enter saves. The handler can be set before the controls exist because btnSaveClick builds
    // them first.
    OnEnter = [this] { btnSaveClick(); };
    FormAudioSetting = this;
    FinishFormLater([this] { Build(); });
}

void TFormAudioSetting::Build()
{
    GroupBoxAudioOut = ui::Make<QGroupBox>(this, "GroupBoxAudioOut", QRect(10, 32, 279, 76));
    LabelRingTone = ui::MakeLabel(GroupBoxAudioOut, "LabelRingTone", QString(), QRect(10, 24, 70, 20));
    ComboBoxOutRing = MakeList(GroupBoxAudioOut, "ComboBoxOutRing", QRect(84, 22, 185, 24));
    LabelCurrentRingTone = ui::MakeLabel(GroupBoxAudioOut, "LabelCurrentRingTone", QString(),
                                         QRect(10, 50, 259, 18), skin::kAccent);

    GroupBoxAudioIn = ui::Make<QGroupBox>(this, "GroupBoxAudioIn", QRect(10, 112, 279, 124));
    LabelVoiceOut = ui::MakeLabel(GroupBoxAudioIn, "LabelVoiceOut", QString(), QRect(10, 24, 70, 20));
    ComboBoxOutVoice = MakeList(GroupBoxAudioIn, "ComboBoxOutVoice", QRect(84, 22, 185, 24));
    LabelCurrentVoiceOut = ui::MakeLabel(GroupBoxAudioIn, "LabelCurrentVoiceOut", QString(),
                                         QRect(10, 50, 259, 18), skin::kAccent);
    LabelVoiceIn = ui::MakeLabel(GroupBoxAudioIn, "LabelVoiceIn", QString(), QRect(10, 76, 70, 20));
    ComboBoxIn = MakeList(GroupBoxAudioIn, "ComboBoxIn", QRect(84, 74, 185, 24));
    LabelCurrentAudioIn = ui::MakeLabel(GroupBoxAudioIn, "LabelCurrentAudioIn", QString(),
                                        QRect(10, 102, 259, 18), skin::kAccent);
    // Comes after the lists and labels are made, since each connection needs both objects.
    FollowList(ComboBoxOutRing, LabelCurrentRingTone);
    FollowList(ComboBoxOutVoice, LabelCurrentVoiceOut);
    FollowList(ComboBoxIn, LabelCurrentAudioIn);

    btnSave = ui::MakeToolbarButton(this, "btnSave", QRect(63, 244, 80, 27));
    btnCancel = ui::MakeToolbarButton(this, "btnCancel", QRect(156, 244, 80, 27));
    btnSave->OnClick = [this] { btnSaveClick(); };
    btnCancel->OnClick = [this] { close(); };
    zwImageBtnClose->OnClick = [this] { close(); };
}

TFormAudioSetting::~TFormAudioSetting()
{
    if (FormAudioSetting == this)
        FormAudioSetting = nullptr;
}

void TFormAudioSetting::ApplyLanguage()
{
    LabelTitle->setText(GetText("menu_file_audio"));
    GroupBoxAudioOut->setTitle(GetText("audio_device_for_ring_dtmf"));
    LabelRingTone->setText(GetText("speaker"));
    GroupBoxAudioIn->setTitle(GetText("audio_device_for_comm"));
    LabelVoiceOut->setText(GetText("speaker"));
    LabelVoiceIn->setText(GetText("microphone_abbr"));
    btnSave->SetCaption(GetText("com_btn_ok"));
    btnCancel->SetCaption(GetText("com_btn_cancel"));
    // The default entry's text depends on the language, so a visible window refills its lists.
    // That also drops a choice not yet saved, because FormShow selects the devices in use.
    if (isVisible())
        FormShow();
}

void TFormAudioSetting::showEvent(QShowEvent* e)
{
    TOptionForm::showEvent(e);
    FormShow();
}

void TFormAudioSetting::FormShow()
{
    EnsureBuilt();
    for (QComboBox* list : {ComboBoxOutRing, ComboBoxOutVoice, ComboBoxIn}) {
        // Emptied first, or each showing would add the devices again. The default entry is always
        // added, which gives SelectAudioListDevice something to fall back on.
        list->clear();
        list->addItem(GetText("audio_default_device"), vplat::kDefaultSoundDevice);
    }
    // A device without a name is left out; the item data keeps the index.
    for (int i = 0; i < OutputCount(); ++i) {
        const QString name = GetRenderDeviceName(i);
        // With devices 0, 1 and 2 and no name for 1, the rows are default, 0 and 2. Row 1 then
        // stands for device 0, so a row number must not be used as a device index.
        if (name.isEmpty())
            continue;
        ComboBoxOutRing->addItem(name, i);
        ComboBoxOutVoice->addItem(name, i);
    }
    for (int i = 0; i < InputCount(); ++i) {
        const QString name = GetCaptureDeviceName(i);
        if (!name.isEmpty())
            ComboBoxIn->addItem(name, i);
    }
    SelectAudioListDevice(ComboBoxOutVoice, gVoiceOutDevice);
    SelectAudioListDevice(ComboBoxOutRing, gRingOutDevice);
    SelectAudioListDevice(ComboBoxIn, gMicDevice);
    // The signal fires only when an index changes, so the labels are set here from the final
    // selection, whatever the refill sent.
    LabelCurrentRingTone->setText(ComboBoxOutRing->currentText());
    LabelCurrentVoiceOut->setText(ComboBoxOutVoice->currentText());
    LabelCurrentAudioIn->setText(ComboBoxIn->currentText());
}

void TFormAudioSetting::btnSaveClick()
{
    EnsureBuilt();
    const int voiceOut = AudioListDevice(ComboBoxOutVoice);
    const int ringOut = AudioListDevice(ComboBoxOutRing);
    const int mic = AudioListDevice(ComboBoxIn);
    // The three devices go in one call. Any result but 0 shows a message and leaves the window
    // open with the choices made, so that another device can be picked.
    if (SelectAudioDevices(voiceOut, ringOut, mic) != 0) {
        ShowMsg(GetText("error_mic_spk_change"), QString(), 0);
        return;
    }
    close();
}

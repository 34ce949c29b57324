// The audio and ring-file windows on two fake sound cards: the device lists
// with their names and indexes, a stored device that is gone shown as the
// default device, the engine's refusal and a stored choice; the ring files
// chosen in upper case, the one-ring systems, the preview's listen and stop,
// what OK stores; both rendered offscreen to PNG files.
#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>

#include "core/SettingKeys.h"
#include "core/UnitRegister.h"
#include "media/AMixer.h"
#include "media/FakeSoundCards.h"
#include "media/UnitAudioHandle.h"
#include "media/UnitTones.h"
#include "media/VoiceChannelTestUtil.h"
#include "media/WavPlayer.h"
#include "phone/OptionWindowsTest.h"
#include "phone/UnitAudioSetting.h"
#include "phone/UnitRingFileSetting.h"
#include "platform/SoundDevice.h"
#include "platform/SoundMixer.h"
#include "platform/WaveMixer.h"
#include "qvrtp/Gipsve.h"
#include "ui/SkinProbe.h"

using namespace optiontest;
using namespace vplat;

namespace {

FakeSoundCard Card(const std::string& name)
{
    return soundtest::PlaybackCard(name, 87);
}

class SoundWindows : public OptionWindows {
protected:
    void SetUp() override
    {
        OptionWindows::SetUp();
        // Parks the pointer in the corner of the screen, so that a window opened elsewhere does
        // not have it resting on a control and no hover look gets into the rendered pictures.
        QCursor::setPos(QGuiApplication::primaryScreen()->availableGeometry().bottomRight());
        // A failed assertion here leaves SetUp and skips the test body, but TearDown still runs;
        // it then meets empty mix and mixer pointers, for which reset() does nothing.
        ASSERT_TRUE(SelectSoundBackend("fake"));
        FakeSound::Reset();
        // The order of the cards fixes the device indexes the tests rely on: Desk Speaker is 0 and
        // USB Headset is 1, for the outputs as well as the microphones.
        FakeMixer::SetCards({Card("Desk Speaker"), Card("USB Headset")});
        LoadEndpointApi(false);
        LoadEndpointApi(true);
        mix = std::make_unique<TWaveMix>();
        mixer = std::make_unique<TAudioMixer>();
        // Only raw pointers are handed over; the fixture stays the owner, so both objects must
        // outlive their installation.
        InstallSoundComponents({mix.get(), mixer.get(), nullptr});
        ResetToneState();
        gAudioPath = kRingPath;
        // Voice and ring start on different devices, so a window that mixed up the two lists would
        // fail the checks.
        gVoiceOutDevice = 1;
        gRingOutDevice = 0;
        gMicDevice = 1;
        gSystemType = 0;
    }
    // The order matters: the installed pointers are cleared before the objects behind them are
    // destroyed, so nothing can reach a dead mixer through them. The base class is torn down last,
    // the reverse of SetUp.
    void TearDown() override
    {
        InstallSoundComponents({});
        mixer.reset();
        mix.reset();
        LoadEndpointApi(false);
        FakeSound::Reset();
        FakeMixer::Reset();
        OptionWindows::TearDown();
    }
    // Flattens a list into "text=device" strings, so that one comparison covers order, names and
    // indexes. An entry without item data would read as 0, the same as the first device.
    QStringList Items(const QComboBox* list)
    {
        QStringList all;
        for (int i = 0; i < list->count(); ++i)
            all << QString("%1=%2").arg(list->itemText(i)).arg(list->itemData(i).toInt());
        return all;
    }
    void Render(QWidget* w, const char* file)
    {
        // Lets pending layout and paint events run before the picture is taken.
        QApplication::processEvents();
        const QImage img = w->grab().toImage();
        skinprobe::SaveRender(img, file);
        // grab() returns device pixels, so this equality holds only at a scale factor of 1.
        EXPECT_EQ(img.size(), w->size()) << file;
        skinprobe::ExpectSkinFrame(img, 150);
    }

    std::unique_ptr<TWaveMix> mix;
    std::unique_ptr<TAudioMixer> mixer;
};

TEST_F(SoundWindows, AudioWindowListsTheDevicesAndShowsAGoneOneAsTheDefault)
{
    gMicDevice = 4; // a headset's microphone that is no longer plugged in
    TFormAudioSetting form;
    form.show();
    EXPECT_EQ(form.size(), QSize(299, 281));
    const QString def = GetText("audio_default_device");
    // The default entry takes row 0 with device -1, so a device sits one row below its index: row
    // 2 is device 1. The setCurrentIndex calls in these tests count rows, while settings and
    // globals hold device indexes.
    const QStringList outs{def + "=-1", "Desk Speaker Analog Stereo=0", "USB Headset Analog Stereo=1"};
    EXPECT_EQ(Items(form.ComboBoxOutRing), outs);
    EXPECT_EQ(Items(form.ComboBoxOutVoice), outs);
    EXPECT_EQ(Items(form.ComboBoxIn),
              (QStringList{def + "=-1", "Desk Speaker Analog Mic=0", "USB Headset Analog Mic=1"}));
    EXPECT_EQ(AudioListDevice(form.ComboBoxOutRing), 0);
    EXPECT_EQ(AudioListDevice(form.ComboBoxOutVoice), 1);
    // With two cards only 0 and 1 exist; the stored 4 matches no entry, so the selection falls
    // back to -1 and the label shows the default's name.
    EXPECT_EQ(AudioListDevice(form.ComboBoxIn), -1);
    EXPECT_EQ(form.LabelCurrentRingTone->text(), "Desk Speaker Analog Stereo");
    EXPECT_EQ(form.LabelCurrentVoiceOut->text(), "USB Headset Analog Stereo");
    EXPECT_EQ(form.LabelCurrentAudioIn->text(), def);
    // A choice shows in its label at once.
    form.ComboBoxOutRing->setCurrentIndex(2);
    EXPECT_EQ(form.LabelCurrentRingTone->text(), "USB Headset Analog Stereo");
    // Row 1 is device 0, the ring device the window opened with, so the picture shows the opening
    // state.
    form.ComboBoxOutRing->setCurrentIndex(1);
    EXPECT_EQ(form.LabelTitle->text(), GetText("menu_file_audio"));
    Render(&form, "audio_setting.png");
}

TEST_F(SoundWindows, AudioWindowStoresOnlyWhatTheEngineTakes)
{
    auto* form = new TFormAudioSetting();
    // The form is read and shown again after OK has closed it, so closing must not free it; the
    // test deletes it at the end.
    form->setAttribute(Qt::WA_DeleteOnClose, false);
    form->show();
    // Rows 2, 1 and 2 mean ring device 1, voice device 0 and microphone 1; ring and voice thereby
    // swap their values from SetUp.
    form->ComboBoxOutRing->setCurrentIndex(2);
    form->ComboBoxOutVoice->setCurrentIndex(1);
    form->ComboBoxIn->setCurrentIndex(2);
    // The engine is not running: it refuses; nothing is stored, the window
    // stays.
    Click(form->btnSave);
    EXPECT_TRUE(phone.Shown("error_mic_spk_change"));
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(ReadSetting(ipkts::AUDIOOUTRING).isEmpty());
    EXPECT_EQ(gRingOutDevice, 0);

    vtch::SteppedEngine engine;
    ASSERT_EQ(_GIPSVE_Init(), 0);
    // The refused choices are still selected, so the same click is repeated with only the engine's
    // state changed.
    Click(form->btnSave);
    _GIPSVE_Terminate();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(ReadSetting(ipkts::AUDIOOUTRING), "1");
    EXPECT_EQ(ReadSetting(ipkts::AUDIOOUTVOICE), "0");
    EXPECT_EQ(ReadSetting(ipkts::AUDIOINMIC), "1");
    EXPECT_EQ(gRingOutDevice, 1);
    EXPECT_EQ(gVoiceOutDevice, 0);
    EXPECT_EQ(gMicDevice, 1);
    // SetUp chose the ring path, so the wave mixer has to follow the ring device 1 and not the
    // voice device 0.
    EXPECT_EQ(mix->CurrentDevice(), 1) << "the ring path's device";
    EXPECT_EQ(mixer->MixerId(), 1);

    // Cancel changes nothing.
    form->show();
    // Row 1 is device 0, unlike the stored "1", so a Cancel that stored anything would show.
    form->ComboBoxOutRing->setCurrentIndex(1);
    Click(form->btnCancel);
    EXPECT_EQ(ReadSetting(ipkts::AUDIOOUTRING), "1");
    delete form;
}

TEST_F(SoundWindows, RingFileWindowChoosesListensAndStores)
{
    const QString ring1 = ReadSetting(ipkts::BUSYTONE); // any WAV file
    const QString ring2 = ReadSetting(ipkts::DIALTONE);
    // Written before the window is made, since its rows are checked without any further load.
    WriteSetting(ipkts::RINGFILE1, ring1);
    WriteSetting(ipkts::RINGFILE2, ring2);
    TFormRingFileSetting form;
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    form.show();
    EXPECT_EQ(form.size(), QSize(346, 197));
    EXPECT_EQ(form.EditRing[0]->text(), ring1);
    // With the cursor at the end, a path too long for the field shows its file name rather than
    // its first folders.
    EXPECT_EQ(form.EditRing[0]->cursorPosition(), ring1.size());
    EXPECT_TRUE(form.EditRing[0]->isReadOnly());
    EXPECT_EQ(form.LabelRing[2]->text(), GetText("com_ring") + " 3");

    // Listen: stop on the same row, switch on another.
    form.btnListenClick(1);
    // PlayingRow and the click methods count rows from 1, with 0 for no preview; the control
    // arrays count from 0, so row 1 is btnListen[0].
    EXPECT_EQ(form.PlayingRow, 1);
    EXPECT_EQ(form.btnListen[0]->Caption(), GetText("com_stop"));
    EXPECT_TRUE(form.MediaPlayer1->IsOpen());
    EXPECT_EQ(form.MediaPlayer1->FileName(), ring1);
    EXPECT_EQ(form.MediaPlayer1->DeviceID(), gRingOutDevice);
    form.btnListenClick(2);
    EXPECT_EQ(form.PlayingRow, 2);
    EXPECT_EQ(form.btnListen[0]->Caption(), GetText("com_listen"));
    EXPECT_EQ(form.btnListen[1]->Caption(), GetText("com_stop"));
    form.btnListenClick(2);
    EXPECT_EQ(form.PlayingRow, 0);
    EXPECT_EQ(form.btnListen[1]->Caption(), GetText("com_listen"));
    // An empty row plays nothing.
    form.btnListenClick(3);
    EXPECT_EQ(form.PlayingRow, 0);

    // The file choice: only WAV and MP3 by name, in any case; the path is
    // kept as it is (file names here tell upper from lower case).
    form.OpenDialogRingfile = [](const QString& filter) {
        EXPECT_EQ(filter, kRingFileFilter);
        return QStringLiteral("/home/me/Rings/Bell.Wav");
    };
    form.btnRingClick(3);
    EXPECT_EQ(form.EditRing[2]->text(), "/home/me/Rings/Bell.Wav");
    // The dialog's filter is not relied on: the returned name is checked too, so a .txt file
    // leaves row 4 empty.
    form.OpenDialogRingfile = [](const QString&) { return QStringLiteral("/home/me/notes.txt"); };
    form.btnRingClick(4);
    EXPECT_TRUE(form.EditRing[3]->text().isEmpty());
    form.OpenDialogRingfile = [](const QString&) { return QStringLiteral("/home/me/bell.MP3"); };
    form.btnRingClick(2);
    EXPECT_EQ(form.EditRing[1]->text(), "/home/me/bell.MP3");
    // An empty path stands for a cancelled dialog.
    form.OpenDialogRingfile = [](const QString&) { return QString(); };
    form.btnRingClick(3);
    EXPECT_EQ(form.EditRing[2]->text(), "/home/me/Rings/Bell.Wav") << "a cancelled choice keeps the row";
    EXPECT_TRUE(ReadSetting(ipkts::RINGFILE3).isEmpty()) << "nothing is stored before OK";

    // Starts a preview so that closing through OK has something to stop.
    form.btnListenClick(1);
    Render(&form, "ring_file_setting.png");
    Click(form.btnSave);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.PlayingRow, 0) << "closing stops the preview";
    EXPECT_FALSE(form.MediaPlayer1->IsOpen());
    EXPECT_EQ(ReadSetting(ipkts::RINGFILE3), "/home/me/Rings/Bell.Wav");
    EXPECT_EQ(ReadSetting(ipkts::RINGFILE1), ring1);
    EXPECT_EQ(ReadSetting(ipkts::RINGFILE2), "/home/me/bell.MP3");
    EXPECT_TRUE(ReadSetting(ipkts::RINGFILE4).isEmpty()) << "an empty row keeps its stored value";
}

TEST_F(SoundWindows, OneRingSystemsOfferRingOneOnly)
{
    // Types 1 and 6 are the one-ring systems; 2 is the counter-example, where all four rows must
    // stay enabled.
    for (int type : {1, 6, 2}) {
        SCOPED_TRACE(type);
        // Set before the form is constructed, and each type gets a new form, so no enabled state
        // carries over from the previous pass.
        gSystemType = uint8_t(type);
        TFormRingFileSetting form;
        form.show();
        const bool one = type != 2;
        EXPECT_TRUE(form.EditRing[0]->isEnabled());
        EXPECT_TRUE(form.btnListen[0]->isEnabled());
        for (int row = 1; row < 4; ++row) {
            EXPECT_EQ(form.EditRing[row]->isEnabled(), !one);
            EXPECT_EQ(form.btnRing[row]->isEnabled(), !one);
            EXPECT_EQ(form.btnListen[row]->isEnabled(), !one);
        }
        form.close();
    }
}

} // namespace

// The main window's timers: the mouse-leave check with the hover repair
// it runs, and the MP3 player of ring and tone files.
#include "core/Services.h"
#include "phone/UnitDialbeamMain.h"

#include "core/SettingKeys.h"
#include "core/Udebug.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QCursor>
#include <QTimer>

bool TFormDialbeamMain::IsCursorOutside(const QWidget* control)
{
    const QRect r(control->mapToGlobal(QPoint(0, 0)), control->size());
    return !r.contains(QCursor::pos());
}

void TFormDialbeamMain::ResetButtonHover(QWidget* container)
{
    if (!container)
        return;
    for (QObject* o : container->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || !w->isVisible())
            continue;
        if (auto* ib = qobject_cast<TzwImageBtn*>(w)) {
            if (!ib->StateHeld() && ib->CurrentState() == 2 && IsCursorOutside(ib)) {
                ib->SetCurrentState(1);
                ib->PutPictureUp(1);
            }
        } else if (auto* tb = qobject_cast<TzwToolbarBtn*>(w)) {
            if (!tb->StateHeld() && tb->CurrentState() == 2 && IsCursorOutside(tb))
                tb->SetState(1);
        }
    }
}

void TFormDialbeamMain::TimerCheckMouseLeaveTimer()
{
    TimerCheckMouseLeave->stop();
    if (gClosing || !isVisible())
        return;
    ResetButtonHover(cxTabSheetAfterLogin);
    ResetButtonHover(PanelBottomToolbar);
    for (const char* name : {"PanelCallMainList", "PanelCallMain_LCD"})
        ResetButtonHover(findChild<QWidget*>(QString::fromLatin1(name)));
    TimerCheckMouseLeave->start();
}

// ---------------------------------------------------------------------------
// Rings and tones

void TFormDialbeamMain::MP3Player1EndPlay(mp3::TMP3EndPlayReason reason)
{
    if (reason == mp3::merSuccessful && MP3Player1 && MP3Player1->IsOpen())
        MP3Player1->Play();
}

void TFormDialbeamMain::PlayMp3RingFile(bool play, const QString& file)
{
    if (!MP3Player1)
        return;
    if (MP3Player1->IsOpen()) {
        MP3Player1->Stop();
        MP3Player1->Close();
    }
    // The headset's ring lamp follows the ring.
    if (gPhoneWindowServices)
        gPhoneWindowServices->SetHeadsetAudio(play);
    if (!play)
        return;
    // The ring plays on the ring device the user chose ("AUDIOOUTRING", a
    // wave-out index; none yet is device 0).
    MP3Player1->SetAudioID(ReadSetting(ipkts::AUDIOOUTRING).toInt());
    try {
        MP3Player1->SetFileName(file);
    } catch (const std::exception& e) {
        // A file the decoder refuses ends the ring here, with a trace line.
        AddTrace(
            QStringLiteral("MP3 ring file refused: %1 (%2)").arg(file, QString::fromLocal8Bit(e.what())));
        return;
    }
    MP3Player1->SetPosition(0);
    if (MP3Player1->Capabilities() & 4)
        MP3Player1->Play();
}

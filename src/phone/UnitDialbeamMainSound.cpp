// The main window's sound: the wave mixer and the system mixer it hands to
// the media engine, the key-tone end (DtmfTimer), the call levels and the
// voice playout recovered after key tones, and the level meter under the
// volume slider. The timers run on the program's clock, so a test steps
// them.
#include "phone/UnitDialbeamMain.h"

#include "core/Udebug.h"
#include "core/UnitGlobals.h"
#include "core/UnitLamp.h"
#include "core/UnitSessionTimer.h"
#include "media/AMixer.h"
#include "media/UnitAudioHandle.h"
#include "media/UnitGipsVoiceEngineLib.h"
#include "media/UnitTones.h"
#include "platform/WaveMixer.h"
#include "qvrtp/Gipsve.h"

#include <QLabel>
#include <QSlider>

#include <algorithm>

namespace {

// The level meter's gain marker: 6 pixels a microphone step from x 59.
constexpr int kGainMarkerLeft = 59;
constexpr int kGainMarkerStep = 6;

} // namespace

void TFormDialbeamMain::CreateSoundParts()
{
    LoadEndpointApi(true);
    WaveMix1 = new vplat::TWaveMix(this);
    WaveMix1->setObjectName(QStringLiteral("WaveMix1"));
    AudioMixer = new TAudioMixer(this);
    AudioMixer->setObjectName(QStringLiteral("AudioMixer"));
    InstallSoundComponents({WaveMix1, AudioMixer, MP3Player1});

    auto timer = [this](const char* name, int ms, void (TFormDialbeamMain::*handler)()) {
        auto* t = new TSessionTimer(QLatin1String(name), ms, [this, handler] { (this->*handler)(); });
        t->setParent(this);
        return t;
    };
    DtmfTimer = timer("DtmfTimer", kDtmfTimerMs, &TFormDialbeamMain::DtmfTimerTimer);
    TimerRecoverVolDelay = timer("TimerRecoverVolDelay", 50, &TFormDialbeamMain::TimerRecoverVolDelayTimer);
    TimerRecoverSendPlayOut
        = timer("TimerRecoverSendPlayOut", 500, &TFormDialbeamMain::TimerRecoverSendPlayOutTimer);
    TimerGetOutputLevel = timer("TimerGetOutputLevel", 100, &TFormDialbeamMain::TimerGetOutputLevelTimer);
    // The media engine forgets the components when they go with this
    // window: the MP3 player, made first, goes first.
    connect(MP3Player1, &QObject::destroyed, [mix = WaveMix1] {
        if (SoundComponents().WaveMix1 == mix)
            InstallSoundComponents({});
    });
}

// ---------------------------------------------------------------------------
// Key tones

void TFormDialbeamMain::SetPendingKeyTone(const QString& file)
{
    m_pendingKeyTone = file;
}

void TFormDialbeamMain::PlayPendingKeyTone()
{
    if (!m_pendingKeyTone.isEmpty())
        PlayKeyTone(m_pendingKeyTone);
}

void TFormDialbeamMain::DtmfTimerTimer()
{
    if (gClosing.load())
        return;
    DtmfTimer->stop();
    EndKeyTone();
}

// ---------------------------------------------------------------------------
// The call levels and the playout after key tones

void TFormDialbeamMain::SaveVolumeForKeys()
{
    gDialVolumeActive = true;
    gSavedVolumeLevel = gVolumeLevel;
    gSavedCoVolumeLevel = gCoVolumeLevel;
    gVolumeLevel = gRingLevel;
    gCoVolumeLevel = gRingLevel;
}

void TFormDialbeamMain::StartRecoverVolDelay()
{
    TimerRecoverVolDelay->start();
}

void TFormDialbeamMain::TimerRecoverVolDelayTimer()
{
    TimerRecoverVolDelay->stop();
    if (gSavedVolumeLevel < kNoSavedLevel) {
        gVolumeLevel = gSavedVolumeLevel;
        gCoVolumeLevel = gSavedCoVolumeLevel;
        if (gPlayoutPending) {
            StartVoicePlayout(gPlayoutPendingChannel - 1);
            AddTrace(QStringLiteral("TimerRecoverVolDelay"));
        }
        if (gAudioPath == kVoicePath) {
            PointSoundAtDevice(gVoiceOutDevice);
            SetVolumeLevel(gCoCallActive ? gCoVolumeLevel : gVolumeLevel);
        }
    }
    gPlayoutPending = false;
    gDialVolumeActive = false;
    gSavedVolumeLevel = kNoSavedLevel;
    gSavedCoVolumeLevel = kNoSavedLevel;
}

void TFormDialbeamMain::RestartRecoverSendPlayOut()
{
    TimerRecoverSendPlayOut->start();
}

void TFormDialbeamMain::TimerRecoverSendPlayOutTimer()
{
    TimerRecoverSendPlayOut->stop();
    if (gVoiceChannels.load() != 0) {
        _GIPSVE_StartPlayout(0);
        AddTrace(QStringLiteral("TimerRecoverSendPlayOut"));
    }
}

// ---------------------------------------------------------------------------
// The speaker slider and the level meter

void TFormDialbeamMain::MoveVolumeSlider(int level)
{
    if (!TrackBarSpk || level < 0 || level > 10)
        return;
    // The track bar's change sets the level once more (the same one) and
    // moves the tab; an unchanged position moves the tab here.
    if (TrackBarSpk->value() == level)
        SetVolumeSlider(level);
    TrackBarSpk->setValue(level);
}

void TFormDialbeamMain::TimerGetOutputLevelTimer()
{
    if (gClosing.load())
        return;
    int input = 0;
    int output = 0;
    if (gVoiceChannels.load() != 0 || gLoopbackTestActive) {
        input = std::max(0, _GIPSVE_GetInputLevel());
        output = std::max(0, _GIPSVE_GetOutputLevel(-1));
    }
    // The meter lives on the telephone page, which is built at its first
    // showing. Only a changed value touches the bar or the marker: an
    // unchanged level repaints nothing.
    if (!cxProgressBarInput || !PanelGain)
        return;
    if (input != LastInputLevel)
        cxProgressBarInput->SetPosition(input);
    if (output != LastOutputLevel)
        cxProgressBarInput->SetPosition(output);
    LastInputLevel = input;
    LastOutputLevel = output;
    const int mic = GetMicLevel();
    if (mic != LastMicLevel)
        PanelGain->move(kGainMarkerStep * mic + kGainMarkerLeft, PanelGain->y());
    LastMicLevel = mic;
}

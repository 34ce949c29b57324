/*
 * Turns tone numbers, ring rows and key presses into sound files on wave mixer channel 0 or the
 * MP3 player, puts muted rings on channel 1, and sets output device and level for the audio path.
 * A tone request goes through the tone table to a setting, from there to a file, and then to mixer
 * or player by the file's ending. gAudio holds what plays and is shared with the key-tone code:
 * PlayKeyTone takes over channel 0, a continuous WAV tone asked for meanwhile is just noted, and
 * EndKeyTone starts or resumes it. Components have to be installed before sounds can start.
 */
#include "media/UnitTones.h"

#include "core/PbxProtocol.h"
#include "core/Services.h"
#include "core/SettingKeys.h"
#include "core/UIpkts.h"
#include "core/Udebug.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitLamp.h"
#include "core/UnitLanguage.h"
#include "core/UnitLogin.h"
#include "core/UnitRequests.h"
#include "media/AMixer.h"
#include "media/MP3Plyr.h"
#include "media/UnitGipsVoiceEngineLib.h"
#include "platform/SoundMixer.h"
#include "platform/WaveMixer.h"

#include <algorithm>
#include <exception>

TAudioState gAudio;

namespace {

TSoundComponents gComponents;

// What the last tone request asked for and which ring row it was: a request
// for the same file does not restart it, also when a fallback plays in its
// place. UI thread.
struct TToneRequest {
    // The file as asked for, not the fallback; empty after a stop or a one-shot tone, so the next
    // request starts afresh.
    QString file;
    // 1..4 for a ring, 0 for a plain tone. RingFileFailed takes the row from here because it is
    // told just the file name.
    int ringRow = 0;
};
TToneRequest gRequest;

// Compares the last three characters without regard to case, so "ring.mp3" goes to the MP3 player
// and whatever does not end that way goes to the wave mixer.
bool IsMp3(const QString& file)
{
    return file.right(3).toUpper() == QLatin1String("MP3");
}

// The wave of channel 0 freed, with the mixer off and on around it, as the
// wave mixer wants while it changes what a channel holds.
void FreeToneWave()
{
    vplat::TWaveMix* mix = gComponents.WaveMix1;
    if (!mix)
        return;
    mix->Activate(false);
    if (gAudio.toneWave != 0) {
        mix->FreeWave(gAudio.toneWave);
        gAudio.toneWave = 0;
    }
    // Switched on again even when there was no wave to free, so the mixer is ready for the Play
    // that follows.
    mix->Activate(true);
}

void FreeMutedRingWave()
{
    if (gAudio.mutedRingWave != 0 && gComponents.WaveMix1)
        gComponents.WaveMix1->FreeWave(gAudio.mutedRingWave);
    gAudio.mutedRingWave = 0;
}

// Does nothing when the player is missing or closed. A failing stop is traced and not passed on,
// so the caller can go on to start its next sound.
void StopMp3Player()
{
    mp3::TMP3Player* p = gComponents.MP3Player1;
    if (!p || !p->IsOpen())
        return;
    try {
        p->Stop();
        p->Close();
    } catch (const std::exception& e) {
        AddTrace(QStringLiteral("MP3 player stop: ") + QString::fromLocal8Bit(e.what()));
    }
}

// A WAV file on channel 0; false (traced) when the mixer cannot use it.
bool PlayWaveOnChannel0(const QString& file, int loops, int flags)
{
    vplat::TWaveMix* mix = gComponents.WaveMix1;
    if (!mix)
        return false;
    std::string why;
    const uint32_t wave = mix->OpenWave(file.toStdString(), &why);
    if (wave == 0) {
        AddTrace(QStringLiteral("Tone file %1 cannot be played: %2").arg(file, QString::fromStdString(why)));
        return false;
    }
    // Stored before Play, so that a wave that opened but did not start can still be freed through
    // FreeToneWave. A handle already held here is overwritten, not freed.
    gAudio.toneWave = wave;
    if (!mix->Play(0, wave, loops, flags)) {
        AddTrace(QStringLiteral("Tone file %1: the wave mixer did not start it").arg(file));
        return false;
    }
    return true;
}

// An MP3 file through the MP3 player on the path's device; false (traced)
// when the player refuses it.
bool PlayMp3(const QString& file)
{
    mp3::TMP3Player* p = gComponents.MP3Player1;
    if (!p)
        return false;
    try {
        p->SetAudioID(gAudio.audioPath == kVoicePath ? gAudio.voiceOutDevice : gAudio.ringOutDevice);
        p->SetFileName(file);
        p->SetPosition(0);
        if (p->Capabilities() & 4)
            p->Play();
    } catch (const std::exception& e) {
        AddTrace(
            QStringLiteral("Ring file %1 cannot be played: %2").arg(file, QString::fromLocal8Bit(e.what())));
        // The exception may come after the file was opened; closing the player here keeps a
        // half-started ring from holding it.
        StopMp3Player();
        return false;
    }
    SetVolumeLevel(gRingLevel);
    return true;
}

// Row 2 gives ring2.wav. The built-in rings are WAV files, so a fallback goes to the wave mixer
// and does not depend on the MP3 player.
QString BuiltInRing(int row)
{
    return AppFile(QStringLiteral("\\Sound\\ring%1.wav").arg(row));
}

// The row is clamped before it indexes the array: 0 reads the key of ring 1 and 9 that of ring 4.
const char* RingKey(int row)
{
    static const char* const keys[]
        = {ipkts::RINGFILE1, ipkts::RINGFILE2, ipkts::RINGFILE3, ipkts::RINGFILE4};
    return keys[std::clamp(row, 1, 4) - 1];
}

// The ring file of a row: a stored path whose file is gone becomes the
// built-in ring of the row and is written back; an empty one plays the
// built-in ring (a ring must never be silent).
QString RingFileOfRow(int row)
{
    const QString stored = ReadSetting(QLatin1String(RingKey(row)));
    const QString builtIn = BuiltInRing(row);
    if (stored.isEmpty()) {
        AddTrace(QStringLiteral("Ring %1 has no file: the built-in ring plays").arg(row));
        return builtIn;
    }
    if (FileExistsInFolder(stored).isEmpty()) {
        AddTrace(QStringLiteral("Ring file %1 is missing: the built-in ring plays").arg(stored));
        WriteSetting(QLatin1String(RingKey(row)), builtIn);
        return builtIn;
    }
    return stored;
}

// Starts a file on channel 0 or the MP3 player. A ring row's file that
// cannot be played falls back to the row's built-in ring. The file that
// actually plays, or empty.
QString StartSoundFile(const QString& file, int loops, int ringRow)
{
    const bool mp3 = IsMp3(file);
    bool ok;
    if (mp3)
        ok = PlayMp3(file);
    else if (gAudio.keyTonePlaying)
        ok = true; // the key tone's end starts it (gPlayingSoundFile)
    else
        ok = PlayWaveOnChannel0(file, loops, vplat::kWaveMixQueue);
    if (ok)
        return file;
    // A plain tone has no substitute, and a built-in ring that has just failed is not tried a
    // second time.
    if (ringRow == 0 || file == BuiltInRing(ringRow))
        return QString();
    const QString builtIn = BuiltInRing(ringRow);
    AddTrace(QStringLiteral("Ring %1: the built-in ring plays instead of %2").arg(ringRow).arg(file));
    // While a key tone holds channel 0 the built-in ring is just named, not started; the caller
    // stores the name and EndKeyTone plays it. This happens when an MP3 ring is refused during a
    // key tone.
    if (gAudio.keyTonePlaying || PlayWaveOnChannel0(builtIn, loops, vplat::kWaveMixQueue))
        return builtIn;
    return QString();
}

// Returns a reference so that SetVolumeLevel can read and write the level through the same choice:
// the ring level on the ring path, otherwise one of two call levels, depending on gCoCallActive.
uint8_t& PathLevel()
{
    if (gAudio.audioPath == kRingPath)
        return gRingLevel;
    return gCoCallActive ? gCoVolumeLevel : gVolumeLevel;
}

} // namespace

void InstallToneHandlers()
{
    SetDisplayHandler(+pbx::DisplaySub::RingMute,
                      [](const uint8_t* data, int length) { HandleRingMuteDisplay(length, data); });
    // The packet's bytes are not used: -1 makes SetVolumeLevel take the direction from the pending
    // volume key flags.
    SetPbxHandler(+pbx::RxType::VolumeStep, [](const uint8_t*, int) { SetVolumeLevel(-1); });
}

// Copies the pointers without taking ownership; nothing here deletes the components. Their owner
// has to install null pointers or new ones before it destroys them.
void InstallSoundComponents(const TSoundComponents& components)
{
    gComponents = components;
}

const TSoundComponents& SoundComponents()
{
    return gComponents;
}

// Forgets the wave handles without freeing them in the mixer, so it suits a fresh start, not the
// stopping of a sound. Audio path, devices and saved levels stay as they are.
void ResetToneState()
{
    gAudio.toneWave = 0;
    gAudio.mutedRingWave = 0;
    gAudio.toneLoops = 0;
    gAudio.playingSoundFile.clear();
    gAudio.keyTonePlaying = false;
    gRequest = {};
}

// Searches the table row by row; entry is written just on a match. Type 33, for example, finds the
// row of RINGFILE2 with ring row 2, repeating until stopped. Type 0 matches nothing, because a 0
// ends the row before the comparison.
bool ToneEntryOfType(int toneType, TToneEntry& entry)
{
    using namespace ipkts;
    struct Row {
        // Unused places are filled with 0 by the initialisation. The row of ring 1 fills all eight
        // and ends without a 0, so another type there needs a larger array.
        int types[8];
        TToneEntry entry;
    };
    // Types end at the first 0.
    static const Row table[] = {
        {{1}, {BUSYTONE, kToneLoopForever, "BUSY"}},
        {{2, 16}, {ERRORTONE, kToneLoopForever, "ERROR"}},
        {{3}, {DNDTONE, kToneLoopForever, "DND"}},
        {{4, 13}, {CONFTONE, 2, nullptr}},
        {{5, 17}, {RINGBACKTONE, kToneLoopForever, "RINGBACK"}},
        {{6, 7, 9}, {CONFIRMTONE, 1, nullptr}},
        {{8, 18}, {WARNINGTONE, 2, nullptr}},
        {{10}, {WARNINGTONE, 5, nullptr}},
        {{11, 19, 37}, {DIALTONE, kToneLoopForever, "ACTIVATED"}},
        {{12}, {DIALWARNINGTONE, kToneLoopForever, nullptr}},
        {{14, 21}, {CONFTONE, 1, nullptr}},
        {{15}, {HOLDTONE, kToneLoopForever, "HOLD"}},
        {{20}, {DNDTONE, kToneLoopForever, nullptr}},
        {{22, 23, 28, 32, 61, 62, 63, 64}, {RINGFILE1, kToneLoopForever, nullptr, 1}},
        {{24}, {ALARMTONE, kToneLoopForever, nullptr}},
        {{25}, {CONFIRMTONE, 0, nullptr}},
        {{26}, {QUEUETONE, kToneLoopForever, nullptr}},
        {{27}, {ALARMTONE, 0, nullptr}},
        {{29, 33}, {RINGFILE2, kToneLoopForever, nullptr, 2}},
        {{30, 34}, {RINGFILE3, kToneLoopForever, nullptr, 3}},
        {{31, 35}, {RINGFILE4, kToneLoopForever, nullptr, 4}},
    };
    for (const Row& r : table)
        for (int t : r.types) {
            if (t == 0)
                break;
            if (t == toneType) {
                entry = r.entry;
                return true;
            }
        }
    return false;
}

void PlayToneByType(bool on, int toneType)
{
    if (gNoSoundDevice.load())
        return;
    if (!on) {
        SetHeadsetAudioLink(false);
        ShowStationLabel(QString(), false);
        vplat::TWaveMix* mix = gComponents.WaveMix1;
        // The mixer is paused here just for a continuous tone and not while a key tone sounds; it
        // is switched on again below in either case.
        if (mix && !gAudio.keyTonePlaying && gAudio.toneLoops == kToneLoopForever)
            mix->Activate(false);
        if (gAudio.toneWave != 0 && mix)
            mix->FreeWave(gAudio.toneWave);
        gAudio.toneWave = 0;
        gAudio.playingSoundFile.clear();
        gAudio.toneLoops = 0;
        // Without this, the next request for the same file would be taken for a repeat and stay
        // silent.
        gRequest = {};
        if (mix)
            mix->Activate(true);
        StopMp3Player();
        return;
    }
    TToneEntry entry;
    // A type without a row plays nothing and leaves what plays alone.
    if (!ToneEntryOfType(toneType, entry))
        return;
    QString file;
    if (entry.ringFile) {
        file = RingFileOfRow(entry.ringFile);
        SetHeadsetAudioLink(true);
    } else {
        file = ReadSetting(QLatin1String(entry.settingKey));
    }
    // Shown before the check for a repeated file, so the label follows the tone type even when two
    // types share one file and the sound simply runs on.
    if (entry.statusWord)
        ShowStationLabel(QLatin1String(entry.statusWord), true);
    // Compares with the file requested, not the one playing. If a refused ring was replaced by the
    // built-in one, asking for it again leaves the built-in ring running. An empty setting also
    // leaves the current sound alone.
    if (file.isEmpty() || file == gRequest.file)
        return;

    FreeToneWave();
    StopMp3Player();
    // What channel 0 held is gone: until the new sound starts nothing plays
    // (a one-shot tone must not leave an earlier continuous one named).
    gAudio.playingSoundFile.clear();
    gRequest = {};
    QString playing;
    if (!FileExistsInFolder(file).isEmpty()) {
        playing = StartSoundFile(file, entry.loops, entry.ringFile);
        if (!playing.isEmpty())
            gAudio.toneLoops = entry.loops;
    } else {
        AddTrace(QStringLiteral("Tone file %1 does not exist").arg(file));
    }
    // Just continuous sounds are recorded. Tone type 4, with a loop count of 2, leaves both
    // records empty, so a key tone does not bring it back and a second request plays it again. For
    // a replaced ring, playingSoundFile names the built-in file and gRequest the one asked for.
    if (gAudio.toneLoops == kToneLoopForever && !playing.isEmpty()) {
        gAudio.playingSoundFile = playing;
        gRequest = {file, entry.ringFile};
    }
}

void RingFileFailed(const QString& file, const QString& why)
{
    // A report about a ring that has since been stopped or replaced no longer matches
    // playingSoundFile and is dropped. So is a repeated report, since after the first one the
    // built-in ring's name stands there.
    if (file.isEmpty() || file != gAudio.playingSoundFile || gRequest.ringRow == 0)
        return;
    const int row = gRequest.ringRow;
    AddTrace(QStringLiteral("Ring file %1 failed (%2): the built-in ring plays").arg(file, why));
    const QString builtIn = BuiltInRing(row);
    if (file == builtIn)
        return;
    FreeToneWave();
    gAudio.playingSoundFile.clear();
    // gRequest keeps the failed file, so a repeated request for it does not interrupt the built-in
    // ring. During a key tone the name alone is recorded and EndKeyTone starts the wave.
    if (gAudio.keyTonePlaying || PlayWaveOnChannel0(builtIn, kToneLoopForever, vplat::kWaveMixQueue)) {
        gAudio.playingSoundFile = builtIn;
        gAudio.toneLoops = kToneLoopForever;
    }
}

void HandleRingMuteDisplay(int length, const uint8_t* data)
{
    if (!data || length < 2) {
        AddTrace(QStringLiteral("Ring and mute display: %1 bytes, dropped").arg(length));
        return;
    }
    // Only the high nibble selects the command: 0x60 and 0x6F are the same one.
    const uint8_t command = data[0] & 0xF0;
    if (command == pbx::kRingMuteMicCommand) {
        const bool mute = data[1] & 1;
        // Acts on changes alone: a repeated mute or unmute does not reach the media services
        // again. The flag also tells PlayKeyTone to leave the microphone as it is.
        if (mute && !gMicMutedByPbx) {
            if (gMediaServices) {
                gMediaServices->SetMicMute(0, true);
                gMediaServices->SetMicMute(1, true);
            }
            gMicMutedByPbx = true;
        } else if (!mute && gMicMutedByPbx) {
            if (gMediaServices) {
                gMediaServices->SetMicMute(0, false);
                gMediaServices->SetMicMute(1, false);
            }
            gMicMutedByPbx = false;
        }
        return;
    }
    if (command != pbx::kRingMuteRingCommand)
        return;
    const uint8_t value = data[1];
    const char* key = nullptr;
    int loops = 0;
    // Values 16 and 17..19 ring until stopped, with the first and second muted-ring file; 20..23
    // play the first file without repeating. For other values key stays null, which stops the
    // muted ring below.
    if (value == 16) {
        key = ipkts::MUTEDRING1;
        loops = kToneLoopForever;
    } else if (value >= 17 && value <= 19) {
        key = ipkts::MUTEDRING2;
        loops = kToneLoopForever;
    } else if (value >= 20 && value <= 23) {
        key = ipkts::MUTEDRING1;
    }
    // Sets no key, so after the registration restart this value also ends a muted ring.
    if (value == 1)
        RegistrationRestart();
    if (!key) {
        FreeMutedRingWave();
        return;
    }
    const QString file = ReadSetting(QLatin1String(key));
    vplat::TWaveMix* mix = gComponents.WaveMix1;
    if (FileExistsInFolder(file).isEmpty() || !mix)
        return;
    // The old wave has to go before its handle is overwritten below, or it could no longer be
    // freed.
    FreeMutedRingWave();
    mix->Activate(true);
    std::string why;
    const uint32_t wave = mix->OpenWave(file.toStdString(), &why);
    if (wave == 0) {
        AddTrace(QStringLiteral("Muted ring %1 cannot be played: %2").arg(file, QString::fromStdString(why)));
        return;
    }
    gAudio.mutedRingWave = wave;
    mix->Play(1, wave, loops, vplat::kWaveMixQueue);
}

void PlayKeyTone(const QString& file)
{
    if (!gMicMutedByPbx && gMediaServices) {
        // Used as a bit set, one bit per voice channel: 3 mutes both, while 1 mutes engine channel
        // 0 and 2 mutes engine channel 1. The countdown started by EndKeyTone leads to the unmute.
        const uint16_t channels = gVoiceChannels.load();
        if (channels == 3) {
            gMediaServices->SetMicMute(0, true);
            gMediaServices->SetMicMute(1, true);
        } else if (channels == 1 || channels == 2) {
            gMediaServices->SetMicMute(channels - 1, true);
        }
    }
    // On the voice path the key tone borrows the ring device and level. The mixer line is set
    // directly, because SetVolumeLevel would store the ring level as the call level and move the
    // slider. audioPath stays unchanged and tells EndKeyTone where to return.
    if (gAudio.audioPath != kRingPath) {
        PointSoundAtDevice(gAudio.ringOutDevice);
        if (TAudioMixer* m = gComponents.AudioMixer; m && m->MixerId() >= 0)
            m->SetVolume(gAudio.volumeDestIndex, gAudio.waveSourceIndex, vplat::MixerLevelValue(gRingLevel),
                         -1, 0);
    }
    // A tone on channel 0 gives way, but playingSoundFile keeps its name, so a continuous one can
    // be started again afterwards.
    if (gComponents.WaveMix1 && gAudio.toneWave != 0) {
        gComponents.WaveMix1->FreeWave(gAudio.toneWave);
        gAudio.toneWave = 0;
    }
    // Flag and timer are set before the wave is played, so that the key tone's end still restores
    // device, level and tone when the file cannot be played.
    gAudio.keyTonePlaying = true;
    if (gPhoneWindowServices)
        gPhoneWindowServices->RestartDtmfTimer();
    PlayWaveOnChannel0(file, 0, vplat::kWaveMixPlayNow);
}

void EndKeyTone()
{
    gAudio.keyTonePlaying = false;
    if (!gNoSoundDevice.load()) {
        // Only the key tone's own wave: a muted ring on channel 1 plays on.
        FreeToneWave();
        int level;
        // Whatever is not the voice path is treated, and stored, as the ring path. The device
        // comes before the level, because PointSoundAtDevice finds the mixer line on which
        // SetVolumeLevel then works.
        if (gAudio.audioPath != kVoicePath) {
            gAudio.audioPath = kRingPath;
            PointSoundAtDevice(gAudio.ringOutDevice);
            level = gRingLevel;
        } else {
            PointSoundAtDevice(gAudio.voiceOutDevice);
            level = gCoCallActive ? gCoVolumeLevel : gVolumeLevel;
        }
        SetVolumeLevel(level);
        // Also covers a tone requested during the key tone. An MP3 ring is left out because it
        // runs in its own player, which the key tone did not stop. A resumed WAV file starts from
        // its beginning.
        const QString resume = gAudio.playingSoundFile;
        if (!resume.isEmpty() && !IsMp3(resume))
            PlayWaveOnChannel0(resume, gAudio.toneLoops, vplat::kWaveMixQueue);
    }
    // Runs even without a sound device, since PlayKeyTone mutes the microphone without looking at
    // that flag.
    if (gVoiceChannels.load() != 0)
        StartUnmuteCountdown(kUnmuteCountdownTicks);
}

int CurrentPathLevel()
{
    return PathLevel();
}

void SetVolumeLevel(int level)
{
    if (level == -1) {
        const int current = PathLevel();
        // Reading the flag also clears it, so one key press gives one step. Down is looked at
        // first; if both are pending, up waits for the next step. The ends hold: down from 0 stays
        // 0, up from 10 stays 10. With neither pending nothing changes.
        if (gVolumeDownPending.exchange(false))
            level = std::max(0, current - 1);
        else if (gVolumeUpPending.exchange(false))
            level = std::min(10, current + 1);
        else
            return;
    }
    level = std::clamp(level, 0, 10);
    // Stored even when no mixer is open or the line refuses the value, so the level is kept for
    // the next time it is applied.
    PathLevel() = static_cast<uint8_t>(level);
    if (TAudioMixer* m = gComponents.AudioMixer; m && m->MixerId() >= 0) {
        if (!m->SetVolume(gAudio.volumeDestIndex, gAudio.waveSourceIndex, vplat::MixerLevelValue(level), -1,
                          0))
            AddTrace(QStringLiteral("Level %1: the mixer line %2/%3 did not take it")
                         .arg(level)
                         .arg(gAudio.volumeDestIndex)
                         .arg(gAudio.waveSourceIndex));
    }
    if (gPhoneWindowServices)
        gPhoneWindowServices->MoveVolumeSlider(level);
}

int MixerIdOfWaveDevice(int waveOutDevice)
{
    if (!gComponents.AudioMixer || !gComponents.WaveMix1)
        return 0;
    return gComponents.AudioMixer->FindMixerByName(
        QString::fromStdString(gComponents.WaveMix1->DeviceName(waveOutDevice)));
}

// Both indices are first set to their fallbacks, destination 0 and no source, so values from an
// earlier mixer do not survive a search that finds nothing. They hold for the mixer open at the
// moment, so a change of mixer needs a new search.
void FindMasterLines()
{
    gAudio.volumeDestIndex = 0;
    gAudio.waveSourceIndex = -1;
    TAudioMixer* m = gComponents.AudioMixer;
    TMixerDestinations* list = m ? m->Destinations() : nullptr;
    if (!list)
        return;
    for (int i = 0; i < list->GetCount(); ++i) {
        if (QString::fromStdString(list->GetDestination(i)->Data.name)
                .toUpper()
                .contains(QLatin1String("VOLUME"))) {
            gAudio.volumeDestIndex = i;
            break;
        }
    }
    TMixerDestination* d = list->GetDestination(gAudio.volumeDestIndex);
    if (!d || !d->Connections)
        return;
    for (int s = 0; s < d->Connections->GetCount(); ++s) {
        const TMixerConnection* c = d->Connections->GetConnection(s);
        // A wave-out source without controls is passed over, as it offers nothing to set a level
        // on; the first one that has a control wins.
        if (c->Data.componentType == vplat::kMixerSrcWaveOut && c->Data.controls > 0) {
            gAudio.waveSourceIndex = s;
            return;
        }
    }
}

void PointSoundAtDevice(int waveOutDevice)
{
    vplat::TWaveMix* mix = gComponents.WaveMix1;
    if (mix && !mix->SetCurrentDevice(waveOutDevice)) {
        AddTrace(
            QStringLiteral("Wave-out device %1 is not there: the default device plays").arg(waveOutDevice));
        // Changes the local value alone: the mixer lookup below then follows the default device,
        // while the device stored in gAudio stays as chosen.
        waveOutDevice = vplat::kDefaultSoundDevice;
        mix->SetCurrentDevice(waveOutDevice);
    }
    TAudioMixer* m = gComponents.AudioMixer;
    if (m && m->MixerCount() > 0) {
        m->SetMixerId(MixerIdOfWaveDevice(waveOutDevice));
        FindMasterLines();
    }
}

// Moves the device and the mixer line but does not set the new path's level; that takes a call of
// SetVolumeLevel.
void SwitchAudioPath(int path)
{
    if (gAudio.audioPath == path)
        return;
    gAudio.audioPath = path;
    PointSoundAtDevice(path == kVoicePath ? gAudio.voiceOutDevice : gAudio.ringOutDevice);
}

int DeviceIndexFromSetting(const QString& value, int count, const char* what)
{
    bool ok = false;
    const int index = value.trimmed().toInt(&ok);
    // With a count of 2, "1" is accepted, while "2", an empty text or a word gives the default
    // device. A stored -1 is a valid choice and leaves no trace line.
    if (ok && (index == vplat::kDefaultSoundDevice || (index >= 0 && index < count)))
        return index;
    AddTrace(QStringLiteral("%1 device \"%2\" is not among the %3 devices: the default device is used")
                 .arg(QLatin1String(what), value)
                 .arg(count));
    return vplat::kDefaultSoundDevice;
}

int SelectAudioDevices(int voiceOut, int ringOut, int mic)
{
    // A device the engine refuses is not stored: the calls keep the ones
    // that work.
    const int refused = SelectSoundDevices(voiceOut, mic);
    if (refused != 0) {
        AddTrace(QStringLiteral("Sound devices %1 (out) and %2 (in) refused by the voice engine")
                     .arg(voiceOut)
                     .arg(mic));
        return refused;
    }
    gAudio.voiceOutDevice = voiceOut;
    WriteSetting(QLatin1String(ipkts::AUDIOOUTVOICE), QString::number(voiceOut));
    gAudio.ringOutDevice = ringOut;
    WriteSetting(QLatin1String(ipkts::AUDIOOUTRING), QString::number(ringOut));
    mp3::TMP3Player* p = gComponents.MP3Player1;
    if (IsMp3(gAudio.playingSoundFile) && p && p->IsOpen()) {
        // A ringing MP3 moves to the new ring device.
        StopMp3Player();
        // The file is opened anew at position 0, so the ring starts over instead of continuing
        // where it was.
        try {
            p->SetAudioID(ringOut);
            p->SetFileName(gAudio.playingSoundFile);
            p->SetPosition(0);
            p->Play();
        } catch (const std::exception& e) {
            AddTrace(QStringLiteral("Ring file %1 on the new device: %2")
                         .arg(gAudio.playingSoundFile, QString::fromLocal8Bit(e.what())));
        }
    }
    gAudio.micDevice = mic;
    WriteSetting(QLatin1String(ipkts::AUDIOINMIC), QString::number(mic));
    PointSoundAtDevice(gAudio.audioPath == kVoicePath ? voiceOut : ringOut);
    return 0;
}

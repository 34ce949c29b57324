/*
 * Keeps a cached list of wave and mixer devices and uses it to turn a wave device index into a
 * mixer number, by comparing product names. The volume and mute calls open that mixer, walk its
 * destination lines and, where needed, their sources, and stop at the first mixer call that fails.
 * A separate player repeats a WAV file on a chosen output from the sound layer's callback. The
 * loop-back test builds one voice engine channel that sends to its own receive port, and it must
 * be switched off before it can start with other devices. The name tables, the player and the
 * loop-back state are globals shared by these functions.
 */
#include "media/UnitAudioHandle.h"

#include "core/Udebug.h"
#include "media/UnitGipsVoiceEngineLib.h"
#include "media/UnitTones.h"
#include "platform/SoundDevice.h"
#include "platform/SoundMixer.h"
#include "platform/WavFile.h"
#include "qvrtp/Gipsve.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

// Becomes true only once sending has started, whereas gLoopbackChannel is set earlier during the
// start. Starting and tearing down therefore test the channel number, not this flag.
bool gLoopbackTestActive = false;
int gLoopbackChannel = -1;

namespace {

// The device lists as they were when the tables were loaded. UI thread.
struct TDeviceNames {
    // Set last, after the three lists are filled. While it is true the lists are not read again,
    // so indices into them keep their meaning.
    bool loaded = false;
    std::vector<vplat::SoundDeviceInfo> outputs;
    std::vector<vplat::SoundDeviceInfo> inputs;
    std::vector<std::string> mixers;
};
TDeviceNames gNames;

// Echo control before the loop-back test switched it off.
bool gLoopbackEchoWasOn = false;

QString ShortName(const std::vector<vplat::SoundDeviceInfo>& list, int index)
{
    return index >= 0 && index < int(list.size()) ? QString::fromStdString(list[size_t(index)].productName)
                                                  : QString();
}

// Falls back to the product name when the sound layer gave no full name, so a listed device with
// either name yields a non-empty result.
QString FullName(const std::vector<vplat::SoundDeviceInfo>& list, int index)
{
    if (index < 0 || index >= int(list.size()))
        return QString();
    const vplat::SoundDeviceInfo& d = list[size_t(index)];
    return QString::fromStdString(d.name.empty() ? d.productName : d.name);
}

int MixerOfName(const QString& name)
{
    // The first match wins, so two cards with the same product name both resolve to the mixer with
    // the lower number.
    for (size_t i = 0; i < gNames.mixers.size(); ++i)
        if (QString::fromStdString(gNames.mixers[i]) == name)
            return int(i);
    return 0;
}

int MixerOfDevice(const std::vector<vplat::SoundDeviceInfo>& list, int index)
{
    // The callers pass one of the vectors inside gNames. Loading assigns to that same vector, so
    // the reference stays good and the size test below sees the loaded entries.
    LoadDeviceNameTables();
    if (index < 0 || index >= int(list.size()))
        index = 0;
    return MixerOfName(ShortName(list, index));
}

// The value written to a volume control: its current one with keep.
struct TVolumeTarget {
    bool keep = false;
    int value = 0;
};

// Reads a line's volume and writes it back (keep) or the new value.
bool WriteVolume(vplat::MixerDevice& dev, const vplat::MixerLine& line, const vplat::MixerControl& c,
                 const TVolumeTarget& t)
{
    // A uniform control holds a single value for all channels, so it is read and written as one
    // channel whatever the line's channel count is.
    const uint32_t channels = (c.flags & vplat::kMixerControlUniform) ? 1 : line.channels;
    std::vector<int32_t> values;
    if (!dev.GetValues(c.controlId, channels, &values))
        return false;
    // With keep, the values just read go back unchanged, which preserves a left/right difference.
    // Without it every channel gets the same value and such a difference is lost.
    if (!t.keep)
        std::fill(values.begin(), values.end(), int32_t(t.value));
    return dev.SetValues(c.controlId, channels, values);
}

bool ClearMute(vplat::MixerDevice& dev, const vplat::MixerControl& c)
{
    // The control's minimum is taken as the unmuted state and written as a single value for the
    // whole line.
    return dev.SetValues(c.controlId, 1, {int32_t(c.minimum)});
}

// The volume and mute controls of a line.
struct TLineControls {
    bool hasVolume = false;
    bool hasMute = false;
    vplat::MixerControl volume;
    vplat::MixerControl mute;
};

bool LineControlsOf(const vplat::MixerDevice& dev, const vplat::MixerLine& line, TLineControls& out)
{
    std::vector<vplat::MixerControl> controls;
    if (!dev.LineControls(line.lineId, &controls))
        return false;
    for (const vplat::MixerControl& c : controls) {
        // Only the first control of each type is kept; a second volume or mute control on the same
        // line is left alone.
        if (c.type == vplat::kMixerControlVolume && !out.hasVolume) {
            out.volume = c;
            out.hasVolume = true;
        } else if (c.type == vplat::kMixerControlMute && !out.hasMute) {
            out.mute = c;
            out.hasMute = true;
        }
    }
    return true;
}

std::unique_ptr<vplat::MixerDevice> OpenMixerOf(int mixer)
{
    std::string why;
    auto dev = vplat::OpenMixerDevice(mixer, &why);
    if (!dev)
        AddTrace(QStringLiteral("Mixer %1 cannot be opened: %2").arg(mixer).arg(QString::fromStdString(why)));
    return dev;
}

// The sources of one component type on destination d: volume (when
// given) and mute cleared; traceMute names the mute control's type.
bool ApplyToSources(vplat::MixerDevice& dev, uint32_t d, const vplat::MixerLine& line, uint32_t componentType,
                    const TVolumeTarget* volume, bool traceMute)
{
    // At most 100 sources are visited, whatever count the line reports: with 250 connections,
    // sources 0 to 99 are looked at.
    for (uint32_t s = 0; s < std::min<uint32_t>(line.connections, 100); ++s) {
        vplat::MixerLine src;
        if (!dev.SourceLine(d, s, &src))
            return false;
        // Skipped before its controls are read, so a source of another type cannot end the walk
        // through a failing control query.
        if (src.componentType != componentType)
            continue;
        TLineControls sc;
        if (!LineControlsOf(dev, src, sc))
            return false;
        // A null volume means mutes only. A source without a volume control is no error, and its
        // mute is still cleared below.
        if (volume && sc.hasVolume && !WriteVolume(dev, src, sc.volume, *volume))
            return false;
        if (!sc.hasMute)
            continue;
        if (traceMute)
            AddTrace(QStringLiteral("Microphone mute control type"), int(sc.mute.type));
        if (!ClearMute(dev, sc.mute))
            return false;
    }
    return true;
}

// The speakers destinations of the device's mixer and their wave-out
// sources: volume (speakers line only with its flag) and mute.
bool WalkSpeakerLines(int waveOutDevice, const TVolumeTarget* volume, bool applyToSpeakerLine)
{
    auto dev = OpenMixerOf(MixerOfWaveOutDevice(waveOutDevice));
    if (!dev)
        return false;
    // All speakers destinations are handled, not just the first. A mixer that has none gives true,
    // since no call failed.
    for (uint32_t d = 0; d < dev->Caps().destinations; ++d) {
        vplat::MixerLine line;
        if (!dev->DestinationLine(d, &line))
            return false;
        if (line.componentType != vplat::kMixerDstSpeakers)
            continue;
        TLineControls lc;
        if (!LineControlsOf(*dev, line, lc))
            return false;
        if (volume && lc.hasVolume && applyToSpeakerLine && !WriteVolume(*dev, line, lc.volume, *volume))
            return false;
        if (lc.hasMute && !ClearMute(*dev, lc.mute))
            return false;
        if (!ApplyToSources(*dev, d, line, vplat::kMixerSrcWaveOut, volume, false))
            return false;
    }
    return true;
}

bool IsRecordingDestination(uint32_t componentType)
{
    // Wave-in (7) and voice-in (8) destinations.
    return componentType == vplat::kMixerDstWaveIn || componentType == 8;
}

// ---- WAV file playback on a device ----------------------------------------

class TWaveFilePlayer {
public:
    bool Start(int device, const QString& file)
    {
        vplat::WavInfo info;
        std::string why;
        // Format tag 1 is plain PCM. When the header was read but the tag differs, the reason may
        // be empty, and the trace then says "not PCM".
        if (!vplat::ReadWavInfo(file.toStdString(), info, &why) || info.formatTag != 1) {
            AddTrace(QStringLiteral("Wave file %1 is not played: %2")
                         .arg(file, why.empty() ? QStringLiteral("not PCM") : QString::fromStdString(why)));
            return false;
        }
        // Shared with the callback, which holds its own reference, so the samples live as long as
        // the callback does even after m_pcm is released.
        auto pcm = std::make_shared<std::vector<int16_t>>();
        if (!vplat::ReadWavFile(file.toStdString(), *pcm, info, &why) || pcm->empty()) {
            AddTrace(QStringLiteral("Wave file %1 is not played: %2").arg(file, QString::fromStdString(why)));
            return false;
        }
        vplat::SoundFormat f;
        f.sampleRate = info.sampleRate;
        // The output is opened with one or two channels only. The file's own channel count is
        // still needed below as the step between frames.
        f.channels = std::clamp(info.channels, 1, 2);
        auto out = vplat::OpenSoundOutput(device, f, &why);
        if (!out) {
            AddTrace(QStringLiteral("Wave file %1: device %2: %3")
                         .arg(file)
                         .arg(device)
                         .arg(QString::fromStdString(why)));
            return false;
        }
        m_pcm = pcm;
        m_pos = 0;
        const size_t channels = size_t(info.channels);
        const size_t outChannels = size_t(f.channels);
        // The position counts frames, not samples, and dividing by the channel count drops an
        // incomplete frame at the end. For a six-channel file on a stereo output, frame 10 is read
        // from samples 60 and 61, and the other four channels are not heard.
        const bool ok = out->Start([this, pcm, channels, outChannels](int16_t* dst, size_t frames) {
            std::lock_guard<std::mutex> lock(m_lock);
            const size_t total = pcm->size() / channels;
            for (size_t i = 0; i < frames; ++i) {
                // Repeats until stopped.
                if (m_pos >= total)
                    m_pos = 0;
                for (size_t c = 0; c < outChannels; ++c)
                    dst[i * outChannels + c] = (*pcm)[m_pos * channels + std::min(c, channels - 1)];
                ++m_pos;
            }
        });
        if (!ok) {
            AddTrace(QStringLiteral("Wave file %1: device %2 did not start").arg(file).arg(device));
            return false;
        }
        // The output becomes a member only after it has started, so a failed start leaves Playing
        // false.
        m_out = std::move(out);
        return true;
    }
    void Stop()
    {
        // The device is stopped before the output and the samples are released. With nothing
        // playing this does nothing, so it may be called at any time.
        if (m_out)
            m_out->Stop();
        m_out.reset();
        m_pcm.reset();
    }
    // An output that has failed counts as not playing, which lets a new file start without a
    // StopWaveFile call first.
    bool Playing() const { return m_out != nullptr && !m_out->Failed(); }

private:
    std::unique_ptr<vplat::SoundOutput> m_out;
    std::shared_ptr<std::vector<int16_t>> m_pcm;
    std::mutex m_lock;
    size_t m_pos = 0;
};

TWaveFilePlayer& WaveFilePlayer()
{
    // Allocated once and never deleted, so no static destructor runs on it at program exit.
    static TWaveFilePlayer* p = new TWaveFilePlayer;
    return *p;
}

} // namespace

// ---- Names -------------------------------------------------------------------

void LoadEndpointApi(bool load)
{
    // This also clears the loaded flag, so loading with true reads the devices afresh even when
    // tables were already held.
    gNames = {};
    if (load)
        LoadDeviceNameTables();
}

void LoadDeviceNameTables()
{
    if (gNames.loaded)
        return;
    gNames.outputs = vplat::SoundOutputDevices();
    gNames.inputs = vplat::SoundInputDevices();
    gNames.mixers.clear();
    for (int i = 0; i < vplat::MixerDeviceCount(); ++i) {
        vplat::MixerCaps caps;
        // A mixer whose capabilities cannot be read still gets an empty entry. Without it the
        // later names would move down and MixerOfName would return wrong mixer numbers.
        gNames.mixers.push_back(vplat::MixerDeviceCaps(i, &caps) ? caps.productName : std::string());
    }
    gNames.loaded = true;
}

void LoadEndpointNames()
{
    // The sound layer gives the full names with the devices.
    LoadDeviceNameTables();
}

QString FindEndpointName(bool render, const QString& shortName)
{
    LoadEndpointNames();
    for (const vplat::SoundDeviceInfo& d : render ? gNames.outputs : gNames.inputs) {
        const QString full = QString::fromStdString(d.name);
        // Matching by prefix allows for a short name that is a cut-off form of the full one. Every
        // full name starts with an empty string, so an empty short name is excluded here and
        // returned as it is.
        if (!shortName.isEmpty() && full.startsWith(shortName))
            return full;
    }
    return shortName;
}

QString GetRenderDeviceName(int waveOutIndex)
{
    LoadEndpointNames();
    return FullName(gNames.outputs, waveOutIndex);
}

QString GetCaptureDeviceName(int waveInIndex)
{
    LoadEndpointNames();
    return FullName(gNames.inputs, waveInIndex);
}

int RenderDeviceCount()
{
    LoadDeviceNameTables();
    return int(gNames.outputs.size());
}

int CaptureDeviceCount()
{
    LoadDeviceNameTables();
    return int(gNames.inputs.size());
}

int MixerOfWaveOutDevice(int index)
{
    LoadDeviceNameTables();
    return MixerOfDevice(gNames.outputs, index);
}

int MixerOfWaveInDevice(int index)
{
    LoadDeviceNameTables();
    return MixerOfDevice(gNames.inputs, index);
}

// ---- Volumes and mutes ---------------------------------------------------------

bool SetSpeakerDeviceVolume(int waveOutDevice, int level, bool keep, bool applyToSpeakerLine)
{
    TVolumeTarget t;
    t.keep = keep;
    t.value = vplat::MixerLevelValue(level);
    return WalkSpeakerLines(waveOutDevice, &t, applyToSpeakerLine);
}

bool SetSpeakerDeviceMute(int waveOutDevice, bool apply)
{
    // Nothing is muted when apply is false; the call just reports success without opening the
    // mixer.
    if (!apply)
        return true;
    return WalkSpeakerLines(waveOutDevice, nullptr, false);
}

bool SetMicDeviceVolume(int waveInDevice, int level, bool keep)
{
    // The result is not used: a device without a recording list to choose from still gets its
    // volume and mutes handled below.
    if (keep)
        SetMicDeviceMute(waveInDevice, true);
    TVolumeTarget t;
    t.keep = keep;
    t.value = vplat::MixerLevelValue(level);
    auto dev = OpenMixerOf(MixerOfWaveInDevice(waveInDevice));
    if (!dev)
        return false;
    for (uint32_t d = 0; d < dev->Caps().destinations; ++d) {
        vplat::MixerLine line;
        if (!dev->DestinationLine(d, &line))
            return false;
        if (!IsRecordingDestination(line.componentType))
            continue;
        TLineControls lc;
        if (!LineControlsOf(*dev, line, lc))
            return false;
        if (lc.hasVolume && !WriteVolume(*dev, line, lc.volume, t))
            return false;
        if (lc.hasMute && !ClearMute(*dev, lc.mute))
            return false;
        // A recording line with its own volume ends the walk here. Its microphone sources and any
        // later destinations are then not touched, including their mutes.
        if (lc.hasVolume)
            return true;
        if (!ApplyToSources(*dev, d, line, vplat::kMixerSrcMicrophone, &t, true))
            return false;
    }
    return true;
}

bool SetMicDeviceMute(int waveInDevice, bool apply)
{
    auto dev = OpenMixerOf(MixerOfWaveInDevice(waveInDevice));
    if (!dev)
        return false;
    vplat::MixerLine line;
    // The line must be a destination, because the recording choice is looked up among that line's
    // own controls.
    if (!dev->LineByComponentType(vplat::kMixerDstWaveIn, &line) || (line.flags & vplat::kMixerLineSource))
        return false;
    std::vector<vplat::MixerControl> controls;
    if (!dev->LineControls(line.lineId, &controls))
        return false;
    const auto list = std::find_if(controls.begin(), controls.end(), [](const vplat::MixerControl& c) {
        return c.type == vplat::kMixerControlMux || c.type == vplat::kMixerControlMixer;
    });
    if (list == controls.end())
        return false;
    std::vector<vplat::MixerListItem> items;
    std::vector<int32_t> values;
    // The values run parallel to the items, and the microphone's position in one list is used as
    // index into the other. Differing sizes would break that, so they count as failure.
    if (!dev->ListItems(list->controlId, &items) || !dev->GetValues(list->controlId, 1, &values)
        || values.size() != items.size())
        return false;
    const auto mic = std::find_if(items.begin(), items.end(), [](const vplat::MixerListItem& i) {
        return i.componentType == vplat::kMixerSrcMicrophone;
    });
    // With apply false the lists are read but nothing is written, and the result is false, unlike
    // SetSpeakerDeviceMute, which gives true.
    if (mic == items.end() || !apply)
        return false;
    // A single-select list may have only one entry set, so the others are cleared first. With
    // values 1, 0, 0 and the microphone third, the result is 0, 0, 1; a multi-select list keeps
    // its other sources and becomes 1, 0, 1.
    if (list->type == vplat::kMixerControlMux)
        std::fill(values.begin(), values.end(), 0);
    values[size_t(mic - items.begin())] = 1;
    return dev->SetValues(list->controlId, 1, values);
}

// ---- WAV file on a device --------------------------------------------------------

bool PlayWaveFileOnDevice(int waveOutDevice, const QString& file)
{
    if (WaveFilePlayer().Playing())
        return false;
    // Releases an output that failed earlier but is still held, before a new one is opened.
    WaveFilePlayer().Stop();
    return WaveFilePlayer().Start(waveOutDevice, file);
}

void StopWaveFile()
{
    WaveFilePlayer().Stop();
}

bool WaveFilePlaying()
{
    return WaveFilePlayer().Playing();
}

// ---- Loop-back echo test -----------------------------------------------------------

namespace {

void EndLoopbackChannel()
{
    // Makes a second call harmless, and keeps the echo setting from being restored when no test
    // had changed it.
    if (gLoopbackChannel == -1)
        return;
    _GIPSVE_StopSend(gLoopbackChannel);
    _GIPSVE_StopPlayout(gLoopbackChannel);
    _GIPSVE_StopListen(gLoopbackChannel);
    _GIPSVE_DeleteChannel(gLoopbackChannel);
    // Cleared only after the engine calls above, which need the number. From here on a new test
    // can start.
    gLoopbackChannel = -1;
    _GIPSVE_SetECStatus(gLoopbackEchoWasOn ? 1 : 0);
}

} // namespace

bool SetLoopbackTestAt(int waveInDevice, int waveOutDevice, bool on, const char* address, int firstPort)
{
    if (!on) {
        // Runs even when no test is active: the audio path goes back to the ring path, and
        // EndLoopbackChannel then returns at once.
        gAudioPath = kRingPath;
        gLoopbackTestActive = false;
        EndLoopbackChannel();
        return true;
    }
    // The devices passed are ignored in this case, so changing them means switching the test off
    // and on again.
    if (gLoopbackChannel != -1)
        return true; // running already
    // The output device comes first here, the reverse of this function's own parameter order.
    SelectSoundDevices(waveOutDevice, waveInDevice);
    const int ch = _GIPSVE_CreateChannel();
    if (ch < 0) {
        AddTrace(QStringLiteral("Loop-back test: no engine channel"));
        return false;
    }
    // A start that fails after this point leaves nothing behind.
    auto fail = [ch](const QString& why) {
        AddTrace(QStringLiteral("Loop-back test: ") + why);
        // Used only before echo control and gLoopbackChannel are changed, so neither has to be put
        // back here. Later failures go through EndLoopbackChannel.
        _GIPSVE_StopListen(ch);
        _GIPSVE_DeleteChannel(ch);
        return false;
    };
    int port = -1;
    // Steps by two because each try takes a pair of ports. From 8500 with 50 tries the first ports
    // are 8500, 8502 and so on up to 8598.
    for (int i = 0; i < kLoopbackPortTries; ++i) {
        if (_GIPSVE_SetRecPort(ch, firstPort + 2 * i, nullptr, address, 0) == 0) {
            port = firstPort + 2 * i;
            break;
        }
    }
    if (port < 0)
        return fail(QStringLiteral("no free port pair from %1").arg(firstPort));
    if (_GIPSVE_StartListen(ch) != 0)
        return fail(QStringLiteral("cannot listen"));
    // The two calls use opposite senses: a status of 0 read here means on, while 0 passed to the
    // setter means off. The old state must be saved before the next line changes it.
    gLoopbackEchoWasOn = _GIPSVE_GetECStatus() == 0; // 0: echo control on
    _GIPSVE_SetECStatus(0);
    VoiceCodecRecord codec{};
    // A codec that cannot be set is only traced; the test goes on without this choice.
    if (_GIPSVE_GetCodec(5, &codec) != 0 || _GIPSVE_SetSendCodec(ch, &codec) != 0)
        AddTrace(QStringLiteral("Loop-back test: send codec 5 not set"));
    // From this point EndLoopbackChannel can find the channel, so it can undo both the channel and
    // the echo setting if sending fails.
    gLoopbackChannel = ch;
    StartVoicePlayout(ch);
    _GIPSVE_SetSendIP(ch, address);
    // Sending to the port this same channel listens on is what closes the loop.
    _GIPSVE_SetSendPort(ch, port, 0);
    if (_GIPSVE_StartSend(ch) != 0) {
        AddTrace(QStringLiteral("Loop-back test: cannot send"));
        EndLoopbackChannel();
        return false;
    }
    // The path and the active flag change only after sending has started, so a failed start leaves
    // both as they were.
    gAudioPath = kVoicePath;
    gLoopbackTestActive = true;
    AddTrace(QStringLiteral("Loop-back test on port %1").arg(port));
    return true;
}

bool SetLoopbackTest(int waveInDevice, int waveOutDevice, bool on)
{
    return SetLoopbackTestAt(waveInDevice, waveOutDevice, on, "127.0.0.1", kLoopbackFirstPort);
}

void AudioCommandNop()
{ }

// What a mixer backend gives the mixer layer: its cards, and per open card
// the simple-mixer elements with their raw values. The line tree and the
// control values of SoundMixer.h are built on this in SoundMixer.cpp, the
// same for ALSA and the fake.
#pragma once
#include "platform/SoundMixer.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vplat {

struct MixerCardInfo {
    MixerCaps caps;           // product name, ids, version (destinations: filled by the layer)
    bool playbackPcm = false; // the card has a wave-out device
    bool capturePcm = false;  // and a wave-in device
};

// One element as the tree builder needs it. Channels are numbered 0..n-1
// in the backend's own order.
struct MixerElementInfo {
    std::string name;
    int index = 0;
    int playbackChannels = 0; // 0: no playback volume or switch
    bool playbackVolume = false;
    long playbackMin = 0, playbackMax = 0;
    bool playbackVolumeJoined = false;
    bool playbackSwitch = false;
    int captureChannels = 0;
    bool captureVolume = false;
    long captureMin = 0, captureMax = 0;
    bool captureVolumeJoined = false;
    bool captureSwitch = false;
    bool captureExclusive = false;
    int captureGroup = -1;
    std::vector<std::string> enumItems;
    bool enumCapture = false;
};

// One open card. Element indexes are positions in Elements(). Every call
// fails (false) for an element that has gone.
class MixerCardIo {
public:
    // kind of change: the element's value, or its information (or it went away).
    using EventSink = std::function<void(size_t element, bool infoChanged)>;

    virtual ~MixerCardIo() = default;
    virtual std::vector<MixerElementInfo> Elements() = 0;
    virtual bool GetVolume(size_t element, bool capture, int channel, long* raw) = 0;
    // channel -1: every channel.
    virtual bool SetVolume(size_t element, bool capture, int channel, long raw) = 0;
    virtual bool GetSwitch(size_t element, bool capture, int channel, bool* on) = 0;
    virtual bool SetSwitch(size_t element, bool capture, int channel, bool on) = 0;
    virtual bool GetEnumItem(size_t element, int* item) = 0;
    virtual bool SetEnumItem(size_t element, int item) = 0;
    virtual std::vector<int> PollDescriptors() const = 0;
    // Reads what is pending and reports each change.
    virtual void HandleEvents(const EventSink& sink) = 0;
};

class MixerBackend {
public:
    virtual ~MixerBackend() = default;
    virtual std::vector<MixerCardInfo> Cards() = 0;
    virtual std::unique_ptr<MixerCardIo> Open(int card, std::string* error) = 0;
};

std::unique_ptr<MixerBackend> MakeAlsaMixerBackend();
std::unique_ptr<MixerBackend> MakeFakeMixerBackend();

} // namespace vplat

// The mixer layer: a sound card's mixer as mixer devices with destination
// lines, the source lines of each destination and the controls of every
// line (volume, mute, recording selection), addressed the way the program
// addresses a card's mixer (device index, destination, source, line and
// control ids), over ALSA simple-mixer elements; a fake backend beside the
// fake PCM devices. The backend follows the sound backend (SoundDevice.h):
// "fake" gives the fake mixer, anything else ALSA.
//
// Devices
//   One mixer device per sound card, in ALSA's card order. Its product name
//   is the card's short name cut to 31 characters; every wave-out and
//   wave-in device of the card carries the same text as its productName
//   (SoundDeviceInfo), so the mixer of a wave device is found by name. The
//   full device names (SoundDeviceInfo::name) are the ALSA hints'
//   descriptions, their lines joined by a space. Manufacturer and product
//   ids are 0 on ALSA; the driver version is the ALSA library's
//   (major << 8 | minor).
//
// Lines, built once when the device is opened from the card's elements
//   Destination "Master Volume" (component type speakers, 4), when the card
//   plays (a playback PCM or a playback element): the playback master line.
//   Its volume and mute are those of the first playback element among
//   "Master", "Speaker", "Headphone", "Headset", "Front", "Line Out"; a card
//   without one has a master line without controls. Its sources are the
//   other elements with a playback volume or switch, in ALSA's order,
//   except the outputs ("Speaker", "Headphone", "Headset", "Front",
//   "Surround", "Center", "LFE", "Side", "Master Mono", "Bass Speaker",
//   "Line Out", "IEC958..." and "Auto-Mute...") and the gain stages
//   ("... Boost").
//   Destination "Recording Control" (wave-in, 7), when the card records (a
//   capture PCM or a capture element): volume and mute of the "Capture"
//   element, and a recording selection:
//     - an enumerated capture element (such as "Input Source") becomes a
//       single-select list (MUX), one source per item;
//     - else the elements with a capture switch become a list, single-select
//       when they form one exclusive group, multiple-select (MIXER)
//       otherwise, one source per element;
//     - else the sources are the elements with a capture volume, without a
//       list.
//   Item i of a list is source i of the destination. A source gets the
//   volume of the element of its name in that direction, when there is one.
//   Component types of sources, by name: "PCM"/"Wave" wave-out (0x1008),
//   "...Mic..." microphone (0x1003), "Line" line (0x1002), "CD" compact disc
//   (0x1005), "Beep"/"PC Speaker" PC speaker (0x1007), "Aux" auxiliary
//   (0x1009), "Phone" telephone (0x1006), "Synth"/"MIDI" synthesizer
//   (0x1004), "IEC958"/"SPDIF" digital (0x1001), anything else undefined
//   (0x1000).
//   Line ids: destination d is d; source s of destination d is
//   ((s + 1) << 16) | d. Control ids are numbered from 1 in build order.
//
// Controls
//   Volume (0x50030001): 0..65535 over the element's raw range, written
//   rounding up and read rounding to the nearest, so that each of the
//   levels 0..10 (level * 65535 / 10) reads back as the same level on any
//   raw range of 10 steps or more. Uniform (one value) when the element is
//   mono or its channels are joined.
//   Mute (0x20010002): one value for all channels; 1 = muted = the
//   element's switch off (an ALSA switch is on while the line sounds).
//   Reading gives muted only when every channel is off.
//   Recording list (MUX 0x70010001, MIXER 0x71010001): uniform, one value
//   per item; 1 = the source is selected (recorded). A MUX write needs one
//   selected item (the first one given counts); none is refused.
//   No on-off controls are made.
//
// Values
//   GetValues / SetValues take the channels to address: 1 (all channels:
//   a read gives the largest value, a write sets every channel) or the
//   line's channel count for a volume; list controls take 1 and one value
//   per item. Anything else, an unknown id, or an element that has gone is
//   refused (false). Values outside a control's range are clamped.
//
// Change notifications
//   PollDescriptors() gives the file descriptors to watch for reading;
//   HandleEvents() (on the thread that owns the device) then reports each
//   change to the change callback: a control whose element's value changed
//   (ours or another program's), or a line whose element changed its
//   information or went away. The lines are never rebuilt: who wants fresh
//   lines opens the device again.
//
// Threading: a MixerDevice is used by one thread at a time (the UI thread);
// the enumeration functions may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vplat {

// Component types of lines.
enum : uint32_t {
    kMixerDstSpeakers = 4,
    kMixerDstWaveIn = 7,
    kMixerSrcUndefined = 0x1000,
    kMixerSrcDigital = 0x1001,
    kMixerSrcLine = 0x1002,
    kMixerSrcMicrophone = 0x1003,
    kMixerSrcSynthesizer = 0x1004,
    kMixerSrcCompactDisc = 0x1005,
    kMixerSrcTelephone = 0x1006,
    kMixerSrcPcSpeaker = 0x1007,
    kMixerSrcWaveOut = 0x1008,
    kMixerSrcAuxiliary = 0x1009,
};

// Control types and flags.
enum : uint32_t {
    kMixerControlVolume = 0x50030001,
    kMixerControlMute = 0x20010002,
    kMixerControlMixer = 0x71010001, // multiple-select list
    kMixerControlMux = 0x70010001,   // single-select list
    kMixerControlUniform = 1,
    kMixerControlMultiple = 2,
};

// Line flags.
enum : uint32_t {
    kMixerLineActive = 1,
    kMixerLineSource = 0x80000000,
};

struct MixerCaps {
    uint16_t manufacturerId = 0;
    uint16_t productId = 0;
    uint32_t driverVersion = 0;
    std::string productName;
    uint32_t destinations = 0;
};

struct MixerLine {
    uint32_t destination = 0;
    uint32_t source = 0; // for a source line
    uint32_t lineId = 0;
    uint32_t flags = 0;
    uint32_t componentType = 0;
    uint32_t channels = 1;
    uint32_t connections = 0; // a destination's source lines
    uint32_t controls = 0;
    std::string shortName; // at most 15 characters
    std::string name;
};

struct MixerControl {
    uint32_t controlId = 0;
    uint32_t type = 0;
    uint32_t flags = 0;
    uint32_t multipleItems = 0; // list items
    std::string shortName;
    std::string name;
    int32_t minimum = 0;
    int32_t maximum = 0;
    uint32_t steps = 0;
};

// One item of a recording list: the source line it selects.
struct MixerListItem {
    uint32_t lineId = 0;
    uint32_t componentType = 0;
    std::string name;
};

enum class MixerChange { Line, Control };

class MixerCardIo;
struct MixerCardInfo;
struct MixerTree;

class MixerDevice {
public:
    using ChangeCallback = std::function<void(MixerChange kind, uint32_t id)>;

    ~MixerDevice();
    MixerDevice(const MixerDevice&) = delete;
    MixerDevice& operator=(const MixerDevice&) = delete;

    int Index() const { return m_index; }
    // A number of this open device, unique in the process (never 0).
    int Handle() const { return m_handle; }
    const MixerCaps& Caps() const { return m_caps; }

    bool DestinationLine(uint32_t destination, MixerLine* line) const;
    bool SourceLine(uint32_t destination, uint32_t source, MixerLine* line) const;
    bool LineById(uint32_t lineId, MixerLine* line) const;
    // The first destination, else the first source, of that component type.
    bool LineByComponentType(uint32_t componentType, MixerLine* line) const;

    bool LineControls(uint32_t lineId, std::vector<MixerControl>* controls) const;
    bool LineControlByType(uint32_t lineId, uint32_t type, MixerControl* control) const;
    bool ListItems(uint32_t controlId, std::vector<MixerListItem>* items) const;

    bool GetValues(uint32_t controlId, uint32_t channels, std::vector<int32_t>* values);
    bool SetValues(uint32_t controlId, uint32_t channels, const std::vector<int32_t>& values);

    std::vector<int> PollDescriptors() const;
    void HandleEvents();
    void SetChangeCallback(ChangeCallback callback) { m_onChange = std::move(callback); }

private:
    friend std::unique_ptr<MixerDevice> OpenMixerDevice(int index, std::string* error);
    MixerDevice(int index, const MixerCardInfo& card, std::unique_ptr<MixerCardIo> io);

    int m_index;
    int m_handle;
    MixerCaps m_caps;
    std::unique_ptr<MixerCardIo> m_io;
    std::unique_ptr<MixerTree> m_tree;
    ChangeCallback m_onChange;
};

// The machine's mixer devices (one per sound card), on the current backend.
int MixerDeviceCount();
bool MixerDeviceCaps(int index, MixerCaps* caps);
std::unique_ptr<MixerDevice> OpenMixerDevice(int index, std::string* error = nullptr);

// A level 0..10 as a volume value (level * 65535 / 10); levels outside
// 0..10 are clamped first.
int MixerLevelValue(int level);

// The fake mixer (tests and VOCANTRA_AUDIO=fake): a table of fake sound
// cards, each with its PCM devices and its mixer elements. Without a table
// the counted fake devices (FakeSound::SetDeviceCounts) form one card,
// "Fake Sound Card", with a Master, PCM and Mic for playback and a Capture
// with an input source list ("Mic", "Line") for recording; no devices, no
// card.
struct FakeMixerElement {
    std::string name;
    int index = 0;
    int channels = 2; // 1 or 2; a mono element is also "joined"
    bool playbackVolume = false;
    long playbackMin = 0, playbackMax = 0;
    bool playbackSwitch = false;
    bool captureVolume = false;
    long captureMin = 0, captureMax = 0;
    bool captureSwitch = false;
    bool captureExclusive = false; // the capture switches of one group
    std::vector<std::string> enumItems;
    bool enumCapture = false;
};

struct FakeSoundCard {
    std::string name;
    uint16_t manufacturerId = 0;
    uint16_t productId = 0;
    uint32_t driverVersion = 0;
    std::vector<std::string> outputs; // full names of its wave-out devices
    std::vector<std::string> inputs;  // and of its wave-in devices
    std::vector<FakeMixerElement> elements;
};

namespace FakeMixer {
// Replaces the cards; the fake sound backend's device lists follow them
// (all outputs of card 0, then card 1, ...). Element states start with
// volumes at their minimum, switches on and the first enum item.
void SetCards(std::vector<FakeSoundCard> cards);
// The card table now in use (the default card when none was set).
std::vector<FakeSoundCard> Cards();
// The element state as the hardware has it. A change made here is another
// program's change: open devices are notified.
bool ElementVolume(int card, const std::string& element, bool capture, int channel, long* raw);
bool SetElementVolume(int card, const std::string& element, bool capture, int channel, long raw);
bool ElementSwitch(int card, const std::string& element, bool capture, int channel, bool* on);
bool SetElementSwitch(int card, const std::string& element, bool capture, int channel, bool on);
bool ElementEnumItem(int card, const std::string& element, int* item);
bool SetElementEnumItem(int card, const std::string& element, int item);
// The element goes away (as when a driver drops a control).
bool RemoveElement(int card, const std::string& element);
// Makes every later open of a card fail (true) or work again.
void FailOpen(bool fail);
// Back to the default card and states (the fake devices stay as they are;
// FakeSound::Reset resets both).
void Reset();
} // namespace FakeMixer

} // namespace vplat

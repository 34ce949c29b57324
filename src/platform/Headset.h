// The headset layer: a USB headset's telephony controls (hook switch,
// flash, phone mute, programmable button) and its lamps (off-hook, mute,
// ring), as HID telephony devices.
//
// How to use it
//   - auto port = OpenHeadset(events) watches for a headset on the current
//     backend: attached() when one arrives (or is there already),
//     detached() when it goes, input(control, down) at each change of a
//     control's state (hook switch: down = off hook; the buttons: down at
//     the press, up at the release). Events run on the UI thread (the
//     thread of the event loop; the fake's in the caller's thread).
//   - port->SetLamp(lamp, on) writes one lamp; nothing when no headset is
//     attached or the headset has no such lamp.
//   - Backend choice: VOCANTRA_HEADSET=<name> ("hidraw", "fake"); otherwise
//     "hidraw", the fake never on its own.
//   - "hidraw": hidapi over hidraw. A device counts as a headset when its
//     report descriptor (read from the hidraw node's sysfs file: hidapi
//     0.13 has no call for it) has an input field of the hook switch. The
//     node is read by a thread of the port (reports handed to the UI
//     thread in order); while no headset is attached it looks for one once
//     a second. A headset whose node cannot be opened (no right to it) is
//     traced as "not available" and not used.
//   - "fake": one virtual headset driven by FakeHeadset:: (tests).
//
// Threads: OpenHeadset, SetLamp and the port's destruction on the UI
// thread; the destructor stops and joins the reader.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vplat {

enum class HeadsetControl { HookSwitch, Flash, PhoneMute, Programmable };
enum class HeadsetLamp { OffHook, Mute, Ring };

// HID usages (page << 16 | id) of the controls and lamps.
constexpr uint32_t kUsageHookSwitch = 0x000B0020;
constexpr uint32_t kUsageFlash = 0x000B0021;
constexpr uint32_t kUsageProgrammable = 0x000B0007;
constexpr uint32_t kUsagePhoneMute = 0x000B002F;
constexpr uint32_t kUsageLedMute = 0x00080009;
constexpr uint32_t kUsageLedOffHook = 0x00080017;
constexpr uint32_t kUsageLedRing = 0x00080018;

uint32_t UsageOf(HeadsetControl control);
uint32_t UsageOf(HeadsetLamp lamp);

// One field of a report: count items of size bits from bitOffset (bits
// behind the report id byte). A variable field has one usage per item; an
// array field's items hold indexes into its usage list.
struct HidField {
    uint8_t reportId = 0;
    int bitOffset = 0;
    int bitSize = 0;
    int count = 0;
    bool array = false;
    int32_t logicalMin = 0;
    std::vector<uint32_t> usages;
};

// What a report descriptor says, as far as the headset needs it.
struct HidLayout {
    bool reportIds = false; // every report starts with its id
    std::vector<HidField> inputs;
    std::vector<HidField> outputs;
    // Bytes of the output report of an id (without the id byte).
    int OutputBytes(uint8_t reportId) const;
    bool HasInput(uint32_t usage) const;
    bool HasOutput(uint32_t usage) const;
};

// Parses short items (long items are skipped); a damaged descriptor gives
// the fields read up to the damage.
HidLayout ParseReportDescriptor(const uint8_t* data, size_t length);

// The states of the usages an input report carries (report: as read, with
// the id byte first when the layout uses ids). Usages of other reports are
// left out of states. False for a report too short or of an unknown id.
struct UsageState {
    uint32_t usage = 0;
    bool on = false;
};
bool DecodeInputReport(const HidLayout& layout, const uint8_t* report, size_t length,
                       std::vector<UsageState>& states);
// The output report that sets usage (a lamp) to on, every other lamp of
// that report as `others` holds it (missing: off); the id byte first
// (0 without ids). Empty when no output field has the usage.
std::vector<uint8_t> EncodeOutputReport(const HidLayout& layout, uint32_t usage, bool on,
                                        const std::vector<UsageState>& others);

class HeadsetPort {
public:
    struct Events {
        std::function<void()> attached;
        std::function<void()> detached;
        std::function<void(HeadsetControl control, bool down)> input;
    };
    virtual ~HeadsetPort() = default;
    virtual void SetLamp(HeadsetLamp lamp, bool on) = 0;
    virtual bool Attached() const = 0;
};

class HeadsetBackend {
public:
    virtual ~HeadsetBackend() = default;
    virtual std::string Name() const = 0;
    virtual bool Works() = 0;
    virtual std::unique_ptr<HeadsetPort> Open(HeadsetPort::Events events) = 0;
};

using HeadsetBackendFactory = std::function<std::unique_ptr<HeadsetBackend>()>;
void RegisterHeadsetBackend(const std::string& name, HeadsetBackendFactory factory);
bool SelectHeadsetBackend(const std::string& name);
HeadsetBackend& CurrentHeadsetBackend();
std::string CurrentHeadsetBackendName();
void ForgetHeadsetChoice();

std::unique_ptr<HeadsetPort> OpenHeadset(HeadsetPort::Events events);

// Turns a layout's state changes into control events: keeps the last state
// of each control usage; a report's change of one gives input(control,
// down). Shared by the hidraw port and the fake.
class HeadsetInputTracker {
public:
    void Reset() { m_states.clear(); }
    void Apply(const std::vector<UsageState>& states, const std::function<void(HeadsetControl, bool)>& input);

private:
    std::vector<UsageState> m_states;
};

namespace FakeHeadset {
void Attach();
void Detach();
// A control's new state, as a report would bring it.
void Set(HeadsetControl control, bool down);
// A press and release of a button.
void Press(HeadsetControl control);
bool Lamp(HeadsetLamp lamp);
// Ports open on the fake.
int OpenPorts();
void Reset();
} // namespace FakeHeadset

} // namespace vplat

// HID report descriptors and reports of telephony headsets, the registry
// of headset backends and the fake headset.
#include "platform/Headset.h"

#include "platform/BackendRegistry.h"
#include "platform/HeadsetBackends.h"

#include <algorithm>

namespace vplat {

// The result is compared with usages taken from parsed descriptors, so it has to carry the page in
// its upper 16 bits, as FullUsage builds it.
uint32_t UsageOf(HeadsetControl control)
{
    switch (control) {
    case HeadsetControl::HookSwitch:
        return kUsageHookSwitch;
    case HeadsetControl::Flash:
        return kUsageFlash;
    case HeadsetControl::PhoneMute:
        return kUsagePhoneMute;
    case HeadsetControl::Programmable:
        return kUsageProgrammable;
    }
    return 0;
}

uint32_t UsageOf(HeadsetLamp lamp)
{
    switch (lamp) {
    case HeadsetLamp::OffHook:
        return kUsageLedOffHook;
    case HeadsetLamp::Mute:
        return kUsageLedMute;
    case HeadsetLamp::Ring:
        return kUsageLedRing;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Report descriptors

namespace {

// Items of this kind stay in force from one main item to the next until a later item replaces them
// or a pop restores a saved copy.
struct Globals {
    uint32_t usagePage = 0;
    int32_t logicalMin = 0;
    int reportSize = 0;
    int reportCount = 0;
    uint8_t reportId = 0;
};

// These describe the next main item only; the parser clears them after each one.
struct Locals {
    std::vector<uint32_t> usages;
    uint32_t usageMin = 0;
    uint32_t usageMax = 0;
    bool range = false;
    void Clear() { *this = Locals(); }
};

// A usage item's value: a four-byte value carries its own page.
uint32_t FullUsage(uint32_t value, int size, uint32_t page)
{
    return size == 4 ? value : (page << 16) | (value & 0xFFFF);
}

// Sign-extends from the item's own width: the one-byte value 0xFF becomes -1, while the same value
// in a four-byte item stays 255.
int32_t Signed(uint32_t value, int size)
{
    switch (size) {
    case 1:
        return static_cast<int8_t>(value);
    case 2:
        return static_cast<int16_t>(value);
    default:
        return static_cast<int32_t>(value);
    }
}

// Bits used so far by each report id, per direction.
int& Offset(std::vector<std::pair<uint8_t, int>>& offsets, uint8_t id)
{
    for (auto& [rid, bits] : offsets)
        if (rid == id)
            return bits;
    // An id seen for the first time starts at bit 0. Adding it may move the vector's storage, so a
    // reference returned earlier must not be used after another call.
    offsets.emplace_back(id, 0);
    return offsets.back().second;
}

// Bits count from the lowest bit of the first byte: offset 3 and size 2 in the byte 0x18 give 3.
// Bits past the end of the data read as zero.
uint32_t ReadBits(const uint8_t* data, size_t bytes, int offset, int size)
{
    uint32_t v = 0;
    for (int i = 0; i < size && i < 32; ++i) {
        const int bit = offset + i;
        if (size_t(bit / 8) >= bytes)
            break;
        if (data[bit / 8] & (1u << (bit % 8)))
            v |= 1u << i;
    }
    return v;
}

// Clears bits as well as setting them, so an old value in the field does not show through;
// neighbouring bits are left alone.
void WriteBits(uint8_t* data, size_t bytes, int offset, int size, uint32_t value)
{
    for (int i = 0; i < size && i < 32; ++i) {
        const int bit = offset + i;
        if (size_t(bit / 8) >= bytes)
            return;
        if (value & (1u << i))
            data[bit / 8] |= uint8_t(1u << (bit % 8));
        else
            data[bit / 8] &= uint8_t(~(1u << (bit % 8)));
    }
}

bool StateOf(const std::vector<UsageState>& states, uint32_t usage)
{
    for (const UsageState& s : states)
        if (s.usage == usage)
            return s.on;
    return false;
}

} // namespace

// Walks the descriptor item by item: global and local items only collect state, and an input or
// output item turns that state into a field. An item cut short by the end of the data stops the
// walk, and the fields found so far are returned.
HidLayout ParseReportDescriptor(const uint8_t* d, size_t n)
{
    HidLayout layout;
    Globals g;
    std::vector<Globals> stack;
    Locals l;
    std::vector<std::pair<uint8_t, int>> inBits;
    std::vector<std::pair<uint8_t, int>> outBits;
    size_t i = 0;
    while (i < n) {
        const uint8_t prefix = d[i];
        if (prefix == 0xFE) { // long item: size byte, tag byte, data
            if (i + 1 >= n)
                break;
            i += 3 + d[i + 1];
            continue;
        }
        // The low two bits code the size, with 3 meaning four bytes. The prefix 0x75, for example,
        // has size 1, type 1 and tag 7, which sets the report size.
        const int size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (i + 1 + size > n)
            break;
        uint32_t v = 0;
        for (int k = 0; k < size; ++k)
            v |= uint32_t(d[i + 1 + k]) << (8 * k);
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        i += 1 + size;
        if (type == 1) { // global
            switch (tag) {
            case 0x0:
                g.usagePage = v;
                break;
            case 0x1:
                g.logicalMin = Signed(v, size);
                break;
            case 0x7:
                g.reportSize = int(std::min<uint32_t>(v, 32));
                break;
            case 0x8:
                g.reportId = uint8_t(v);
                layout.reportIds = true;
                break;
            case 0x9:
                g.reportCount = int(std::min<uint32_t>(v, 256));
                break;
            case 0xA:
                stack.push_back(g);
                break;
            case 0xB:
                // A pop without an earlier push is ignored and leaves the current globals in
                // place.
                if (!stack.empty()) {
                    g = stack.back();
                    stack.pop_back();
                }
                break;
            default:
                break;
            }
        } else if (type == 2) { // local
            switch (tag) {
            case 0x0:
                if (l.usages.size() < 256)
                    l.usages.push_back(FullUsage(v, size, g.usagePage));
                break;
            case 0x1:
                l.usageMin = FullUsage(v, size, g.usagePage);
                l.range = true;
                break;
            case 0x2:
                l.usageMax = FullUsage(v, size, g.usagePage);
                l.range = true;
                break;
            default:
                break;
            }
        } else if (type == 0) {             // main
            if (tag == 0x8 || tag == 0x9) { // input, output
                auto& offsets = tag == 0x8 ? inBits : outBits;
                // Inputs and outputs count their bits separately, and within each direction every
                // report id has its own count. The report id byte itself is not counted.
                int& off = Offset(offsets, g.reportId);
                HidField f;
                f.reportId = g.reportId;
                f.bitOffset = off;
                f.bitSize = g.reportSize;
                f.count = g.reportCount;
                // With bit 1 clear, the field's items hold indexes into the usage list; with it
                // set, each item is the state of one usage.
                f.array = (v & 2) == 0;
                f.logicalMin = g.logicalMin;
                f.usages = l.usages;
                if (l.range && l.usageMax >= l.usageMin && l.usageMax - l.usageMin < 256)
                    for (uint32_t u = l.usageMin; u <= l.usageMax; ++u)
                        f.usages.push_back(u);
                // The offset moves on for padding too, since later fields depend on it: three
                // one-bit buttons and five constant bits put the next field at bit 8. It must come
                // before the move of f below.
                off += f.bitSize * f.count;
                // Constant fields are padding.
                if ((v & 1) == 0 && !f.usages.empty() && f.bitSize > 0)
                    (tag == 0x8 ? layout.inputs : layout.outputs).push_back(std::move(f));
            }
            // Collection items end here as well, so the usage that names a collection does not
            // leak into the first field inside it.
            l.Clear();
        }
    }
    return layout;
}

// Takes the furthest end of the id's fields and rounds up to bytes, so 9 bits need 2. The id byte
// is not included, and an id without output fields gives 0.
int HidLayout::OutputBytes(uint8_t reportId) const
{
    int bits = 0;
    for (const HidField& f : outputs)
        if (f.reportId == reportId)
            bits = std::max(bits, f.bitOffset + f.bitSize * f.count);
    return (bits + 7) / 8;
}

bool HidLayout::HasInput(uint32_t usage) const
{
    for (const HidField& f : inputs)
        if (std::find(f.usages.begin(), f.usages.end(), usage) != f.usages.end())
            return true;
    return false;
}

// Array fields are passed over because EncodeOutputReport can write only fields with one value per
// usage; a usage found here is one it can encode.
bool HidLayout::HasOutput(uint32_t usage) const
{
    for (const HidField& f : outputs)
        if (!f.array && std::find(f.usages.begin(), f.usages.end(), usage) != f.usages.end())
            return true;
    return false;
}

// Returns false for an empty report, an id without input fields or a report too short for one of
// its fields. In the last case states may already hold entries from earlier fields, so callers
// should use it only after true.
bool DecodeInputReport(const HidLayout& layout, const uint8_t* report, size_t length,
                       std::vector<UsageState>& states)
{
    states.clear();
    if (!report || length == 0)
        return false;
    uint8_t id = 0;
    // Dropping the id byte makes the data start at bit 0, where the layout's offsets start.
    // Without ids, 0 matches the id the parser gives its fields by default.
    if (layout.reportIds) {
        id = report[0];
        ++report;
        --length;
    }
    bool known = false;
    for (const HidField& f : layout.inputs) {
        if (f.reportId != id)
            continue;
        known = true;
        // The whole field must be present: one that ends after bit 9 needs 2 bytes.
        if (size_t(f.bitOffset + f.bitSize * f.count + 7) / 8 > length)
            return false;
        if (!f.array) {
            for (int k = 0; k < f.count; ++k) {
                // When a field has more items than usages, the last usage covers the rest: two
                // usages and a count of 4 give A, B, B, B. The parser keeps no field with an empty
                // list, so the subtraction cannot wrap.
                const uint32_t usage = f.usages[std::min<size_t>(k, f.usages.size() - 1)];
                const uint32_t v = ReadBits(report, length, f.bitOffset + k * f.bitSize, f.bitSize);
                states.push_back({usage, v != 0});
            }
            continue;
        }
        // An array: every usage of its list is off unless an item names it.
        const size_t first = states.size();
        for (uint32_t u : f.usages)
            states.push_back({u, false});
        for (int k = 0; k < f.count; ++k) {
            const int64_t v = ReadBits(report, length, f.bitOffset + k * f.bitSize, f.bitSize);
            // With a logical minimum of 1, the value 1 selects the first usage, and 0 gives -1,
            // which selects none. The 64-bit type keeps that difference negative instead of
            // wrapping.
            const int64_t index = v - f.logicalMin;
            if (index >= 0 && index < int64_t(f.usages.size()))
                states[first + size_t(index)].on = true;
        }
    }
    return known;
}

// Builds the complete report that holds the usage, because lamps sharing a report are sent
// together. The other lamps take their value from others, and those not listed there are written
// as off. The result is empty if no suitable output field has the usage.
std::vector<uint8_t> EncodeOutputReport(const HidLayout& layout, uint32_t usage, bool on,
                                        const std::vector<UsageState>& others)
{
    const HidField* target = nullptr;
    for (const HidField& f : layout.outputs)
        if (!f.array && std::find(f.usages.begin(), f.usages.end(), usage) != f.usages.end())
            target = &f;
    if (!target)
        return {};
    const uint8_t id = target->reportId;
    std::vector<uint8_t> report(size_t(1 + layout.OutputBytes(id)), 0);
    // The id byte is present even when the descriptor has no ids, and is then 0; field offsets
    // therefore start at the second byte.
    report[0] = id;
    for (const HidField& f : layout.outputs) {
        if (f.reportId != id || f.array)
            continue;
        for (int k = 0; k < f.count; ++k) {
            const uint32_t u = f.usages[std::min<size_t>(k, f.usages.size() - 1)];
            // The requested value wins over any entry for the same usage in others.
            const bool value = u == usage ? on : StateOf(others, u);
            WriteBits(report.data() + 1, report.size() - 1, f.bitOffset + k * f.bitSize, f.bitSize,
                      value ? 1 : 0);
        }
    }
    return report;
}

// ---------------------------------------------------------------------------
// Control events

void HeadsetInputTracker::Apply(const std::vector<UsageState>& states,
                                const std::function<void(HeadsetControl, bool)>& input)
{
    // Events come in this order, not in the order of the report, with at most one event per
    // control in each call.
    constexpr HeadsetControl kControls[] = {HeadsetControl::HookSwitch, HeadsetControl::Flash,
                                            HeadsetControl::PhoneMute, HeadsetControl::Programmable};
    for (HeadsetControl c : kControls) {
        const uint32_t usage = UsageOf(c);
        auto now = std::find_if(states.begin(), states.end(),
                                [usage](const UsageState& s) { return s.usage == usage; });
        // A control that the report does not mention keeps its last state, so a report with
        // another id does not release it.
        if (now == states.end())
            continue;
        auto before = std::find_if(m_states.begin(), m_states.end(),
                                   [usage](const UsageState& s) { return s.usage == usage; });
        // A control not seen before counts as up, so a first report showing it released raises no
        // event.
        const bool was = before != m_states.end() && before->on;
        if (before == m_states.end())
            m_states.push_back(*now);
        else
            before->on = now->on;
        // The state is stored before this call and also when there is no handler, so only a real
        // change is reported next time.
        if (now->on != was && input)
            input(c, now->on);
    }
}

// ---------------------------------------------------------------------------
// Registry

namespace {

// Built on first use, so a backend can be registered during static initialisation, whatever the
// order of the source files.
BackendRegistry<HeadsetBackend>& Reg()
{
    static BackendRegistry<HeadsetBackend> r(
        {"headset", "VOCANTRA_HEADSET", "fake", "no headset layer"},
        {{"hidraw", MakeHidrawHeadsetBackend}, {"fake", MakeFakeHeadsetBackend}}, MakeHidrawHeadsetBackend);
    return r;
}

} // namespace

void RegisterHeadsetBackend(const std::string& name, HeadsetBackendFactory factory)
{
    Reg().Register(name, std::move(factory));
}

bool SelectHeadsetBackend(const std::string& name)
{
    return Reg().Select(name);
}

HeadsetBackend& CurrentHeadsetBackend()
{
    return Reg().Current();
}

// This is the name the backend object gives itself, which need not be the one it was registered
// under.
std::string CurrentHeadsetBackendName()
{
    return CurrentHeadsetBackend().Name();
}

void ForgetHeadsetChoice()
{
    Reg().Forget();
}

std::unique_ptr<HeadsetPort> OpenHeadset(HeadsetPort::Events events)
{
    return CurrentHeadsetBackend().Open(std::move(events));
}

// ---------------------------------------------------------------------------
// The fake

namespace {

class FakePort;

// One pretended device shared by every fake port. The list does not own the ports: each adds
// itself when constructed and removes itself when destroyed. Lamps are indexed by the numeric
// value of HeadsetLamp.
struct FakeHeadsetState {
    bool attached = false;
    bool lamps[3] = {false, false, false};
    std::vector<FakePort*> ports;
};

FakeHeadsetState& FakeState()
{
    static FakeHeadsetState s;
    return s;
}

class FakePort final : public HeadsetPort {
public:
    explicit FakePort(Events events) : m_events(std::move(events))
    {
        FakeState().ports.push_back(this);
        // With a headset already attached, the handler runs inside the constructor, before the
        // caller of Open has received the port.
        if (FakeState().attached && m_events.attached)
            m_events.attached();
    }
    ~FakePort() override
    {
        auto& p = FakeState().ports;
        p.erase(std::remove(p.begin(), p.end(), this), p.end());
    }
    void SetLamp(HeadsetLamp lamp, bool on) override
    {
        // A lamp set while nothing is attached is dropped, not kept for the next attach.
        if (FakeState().attached)
            FakeState().lamps[int(lamp)] = on;
    }
    bool Attached() const override { return FakeState().attached; }
    Events m_events;
    // Each port follows the controls for itself: one opened while a control is held does not know
    // of it, and so gets no event on its release.
    HeadsetInputTracker m_tracker;
};

class FakeHeadsetBackend final : public HeadsetBackend {
public:
    std::string Name() const override { return "fake"; }
    bool Works() override { return true; }
    std::unique_ptr<HeadsetPort> Open(HeadsetPort::Events events) override
    {
        return std::make_unique<FakePort>(std::move(events));
    }
};

// A copy: a handler may close its port.
std::vector<FakePort*> Ports()
{
    return FakeState().ports;
}

// Only compares addresses and does not look into the port, so it can be asked about one that a
// handler has just destroyed.
bool StillOpen(FakePort* p)
{
    const auto& ports = FakeState().ports;
    return std::find(ports.begin(), ports.end(), p) != ports.end();
}

} // namespace

std::unique_ptr<HeadsetBackend> MakeFakeHeadsetBackend()
{
    return std::make_unique<FakeHeadsetBackend>();
}

namespace FakeHeadset {

void Attach()
{
    if (FakeState().attached)
        return;
    // Set before the handlers run: a port opened by one of them is not in the copied list but
    // reports the headset from its own constructor, so it is told once.
    FakeState().attached = true;
    for (FakePort* p : Ports())
        if (StillOpen(p) && p->m_events.attached)
            p->m_events.attached();
}

void Detach()
{
    if (!FakeState().attached)
        return;
    FakeState().attached = false;
    for (bool& l : FakeState().lamps)
        l = false;
    for (FakePort* p : Ports()) {
        if (!StillOpen(p))
            continue;
        // The tracker comes before the handler, which may close the port and destroy the tracker
        // with it.
        p->m_tracker.Reset();
        if (p->m_events.detached)
            p->m_events.detached();
    }
}

void Set(HeadsetControl control, bool down)
{
    if (!FakeState().attached)
        return;
    // Acts as a report naming a single usage. Since each tracker passes on changes only, setting
    // the same control down twice raises one event.
    const std::vector<UsageState> states = {{UsageOf(control), down}};
    for (FakePort* p : Ports())
        if (StillOpen(p))
            p->m_tracker.Apply(states, p->m_events.input);
}

// Gives a down and an up event; if the control was already held, only the up event is raised.
void Press(HeadsetControl control)
{
    Set(control, true);
    Set(control, false);
}

bool Lamp(HeadsetLamp lamp)
{
    return FakeState().lamps[int(lamp)];
}

int OpenPorts()
{
    return int(FakeState().ports.size());
}

// Unlike Detach, this tells no port: open ports stay in the list, and their detached handlers are
// not called.
void Reset()
{
    FakeState().attached = false;
    for (bool& l : FakeState().lamps)
        l = false;
}

} // namespace FakeHeadset

} // namespace vplat

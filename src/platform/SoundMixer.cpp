// The mixer layer's common part: the line tree built from a card's
// elements (the mapping documented in SoundMixer.h), control values over
// the elements' raw values, change notices, and the device functions on the
// current backend.
#include "platform/SoundMixer.h"

#include "platform/SoundDevice.h"
#include "platform/SoundMixerBackends.h"

#include <algorithm>
#include <atomic>
#include <cctype>

namespace vplat {

// Turns a sound card's flat list of elements into a tree of destination lines, source lines and
// controls, and reads and writes those controls. TreeBuilder builds the tree once, when a
// MixerDevice is opened, and later calls look lines and controls up in it by id. A control's Bind
// value tells GetValues and SetValues which call on the card to make and how to convert the
// values. The tree also maps elements back to ids, from which HandleEvents makes change notices.
enum class Bind { PlaybackVolume, PlaybackMute, CaptureVolume, CaptureMute, EnumList, SwitchList };

// Elements are named by their position in the card's list. A switch list leaves element unused and
// works through itemElements and itemChannels, which run parallel to items.
struct ControlNode {
    MixerControl info;
    uint32_t lineId = 0;
    Bind bind = Bind::PlaybackVolume;
    size_t element = 0; // volume, mute and enumerated lists
    int channels = 1;   // the element's channels in that direction
    // Set for volume controls only, where rawMax is above rawMin because AddVolumeAndMute makes no
    // volume for an empty range.
    long rawMin = 0, rawMax = 0;
    std::vector<size_t> itemElements; // a switch list: the element of each item
    std::vector<int> itemChannels;    // and its capture channels
    std::vector<MixerListItem> items;
};

struct LineNode {
    MixerLine info;
    std::vector<uint32_t> controls; // ids
};

struct DestNode {
    LineNode line;
    std::vector<LineNode> sources;
};

struct MixerTree {
    std::vector<DestNode> dests;
    std::vector<ControlNode> controls; // control id = position + 1
    // Both are indexed by element and hold what to report when it changes: its controls for a new
    // value, its lines for changed information.
    std::vector<std::vector<uint32_t>> elementControls;
    std::vector<std::vector<uint32_t>> elementLines;
};

namespace {

std::string Lower(std::string s)
{
    for (char& c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool NameIs(const MixerElementInfo& e, const char* name)
{
    return Lower(e.name) == Lower(name);
}

// The first argument must already be in lower case, and the prefix has to be written that way.
bool StartsWith(const std::string& lower, const char* prefix)
{
    return lower.rfind(prefix, 0) == 0;
}

// In order of preference: the first name with an element that plays becomes the master, so a card
// without "Master" but with "Speaker" is governed by its speaker.
const char* const kMasterNames[] = {"Master", "Speaker", "Headphone", "Headset", "Front", "Line Out"};
const char* const kOutputNames[]
    = {"speaker", "headphone", "headset",     "front",        "surround", "center",
       "lfe",     "side",      "master mono", "bass speaker", "line out"};

// The listed names are compared whole, so "Front" is an output while "Front Mic" can still become
// a source line.
bool IsOutput(const MixerElementInfo& e)
{
    const std::string n = Lower(e.name);
    for (const char* o : kOutputNames)
        if (n == o)
            return true;
    return StartsWith(n, "iec958") || StartsWith(n, "auto-mute");
}

bool IsBoost(const MixerElementInfo& e)
{
    const std::string n = Lower(e.name);
    // The length is tested first, because size() - 5 would wrap round for a shorter name.
    return n.size() >= 5 && n.compare(n.size() - 5, 5, "boost") == 0;
}

// The order decides when a name fits more than one test: "Line Mic" is a microphone, since "mic"
// is looked for before "line". Only "mic" may stand anywhere in the name; the rest are prefixes,
// so "Headphone" is not taken for a telephone.
uint32_t TypeByName(const std::string& name)
{
    const std::string n = Lower(name);
    if (StartsWith(n, "pcm") || StartsWith(n, "wave"))
        return kMixerSrcWaveOut;
    if (n.find("mic") != std::string::npos)
        return kMixerSrcMicrophone;
    if (StartsWith(n, "line"))
        return kMixerSrcLine;
    if (StartsWith(n, "cd"))
        return kMixerSrcCompactDisc;
    if (StartsWith(n, "beep") || StartsWith(n, "pc speaker") || StartsWith(n, "pc beep"))
        return kMixerSrcPcSpeaker;
    if (StartsWith(n, "aux"))
        return kMixerSrcAuxiliary;
    if (StartsWith(n, "phone"))
        return kMixerSrcTelephone;
    if (StartsWith(n, "synth") || StartsWith(n, "midi"))
        return kMixerSrcSynthesizer;
    if (StartsWith(n, "iec958") || StartsWith(n, "spdif"))
        return kMixerSrcDigital;
    return kMixerSrcUndefined;
}

// Tells elements of one name apart: "Mic" with index 0 stays "Mic", and with index 1 becomes "Mic
// 1".
std::string LineName(const MixerElementInfo& e)
{
    return e.index > 0 ? e.name + " " + std::to_string(e.index) : e.name;
}

std::string Cut(const std::string& s, size_t n)
{
    return s.size() <= n ? s : s.substr(0, n);
}

// Channels alone are not enough: without a volume or a switch there would be nothing to control.
bool Plays(const MixerElementInfo& e)
{
    return e.playbackChannels > 0 && (e.playbackVolume || e.playbackSwitch);
}

bool Records(const MixerElementInfo& e)
{
    return e.captureChannels > 0 && (e.captureVolume || e.captureSwitch);
}

class TreeBuilder {
public:
    // Keeps only a reference to the elements, so they must outlive the builder.
    explicit TreeBuilder(const std::vector<MixerElementInfo>& els) : m_els(els)
    {
        m_tree = std::make_unique<MixerTree>();
        m_tree->elementControls.resize(els.size());
        m_tree->elementLines.resize(els.size());
    }

    // Can be used once, as it gives the tree away. Playback is built first and so gets destination
    // 0; on a card that only records, recording gets 0. A PCM device brings its destination even
    // when no element does.
    std::unique_ptr<MixerTree> Build(bool playbackPcm, bool capturePcm)
    {
        bool anyPlayback = false, anyCapture = false;
        for (auto& e : m_els) {
            anyPlayback = anyPlayback || Plays(e);
            anyCapture = anyCapture || Records(e) || (e.enumCapture && !e.enumItems.empty());
        }
        if (playbackPcm || anyPlayback)
            BuildPlayback();
        if (capturePcm || anyCapture)
            BuildRecording();
        return std::move(m_tree);
    }

private:
    int Find(const char* name, bool (*has)(const MixerElementInfo&)) const
    {
        // Takes only index 0, so "Master" with index 1 is not picked as the master.
        for (size_t i = 0; i < m_els.size(); ++i)
            if (m_els[i].index == 0 && NameIs(m_els[i], name) && has(m_els[i]))
                return int(i);
        return -1;
    }

    // The returned reference is good until the next destination is added, which may move the
    // vector. Each build method therefore adds one and finishes it. An element of -1 leaves the
    // line's channel count at its default.
    DestNode& AddDestination(uint32_t type, const char* name, const char* shortName, int element,
                             bool capture)
    {
        DestNode d;
        d.line.info.destination = uint32_t(m_tree->dests.size());
        d.line.info.lineId = d.line.info.destination;
        d.line.info.flags = kMixerLineActive;
        d.line.info.componentType = type;
        d.line.info.name = name;
        d.line.info.shortName = shortName;
        if (element >= 0) {
            auto& e = m_els[size_t(element)];
            d.line.info.channels = uint32_t(std::max(1, capture ? e.captureChannels : e.playbackChannels));
        }
        m_tree->dests.push_back(std::move(d));
        return m_tree->dests.back();
    }

    // The returned reference lasts until the next source is added to the same destination.
    LineNode& AddSource(DestNode& d, const std::string& name, uint32_t type, int channels)
    {
        LineNode s;
        s.info.destination = d.line.info.destination;
        s.info.source = uint32_t(d.sources.size());
        // The source number plus one sits in the upper 16 bits, so a source id cannot equal a
        // destination id: source 2 of destination 1 is 0x00030001, and destination 1 itself is 1.
        s.info.lineId = ((s.info.source + 1) << 16) | s.info.destination;
        s.info.flags = kMixerLineActive | kMixerLineSource;
        s.info.componentType = type;
        s.info.channels = uint32_t(std::max(1, channels));
        s.info.name = Cut(name, 63);
        s.info.shortName = Cut(name, 15);
        d.sources.push_back(std::move(s));
        d.line.info.connections = uint32_t(d.sources.size());
        return d.sources.back();
    }

    uint32_t AddControl(LineNode& line, ControlNode c, int element)
    {
        // Ids follow the position in controls, so controls must not be removed or reordered
        // afterwards.
        c.info.controlId = uint32_t(m_tree->controls.size() + 1);
        c.lineId = line.info.lineId;
        c.info.shortName = Cut(c.info.shortName, 15);
        c.info.name = Cut(c.info.name, 63);
        line.controls.push_back(c.info.controlId);
        line.info.controls = uint32_t(line.controls.size());
        if (element >= 0) {
            m_tree->elementControls[size_t(element)].push_back(c.info.controlId);
            Bound(line, element);
        }
        // A switch list passes element -1 and is entered under each of its switches instead, so a
        // change of one of them reports the list.
        for (size_t e : c.itemElements)
            m_tree->elementControls[e].push_back(c.info.controlId);
        m_tree->controls.push_back(std::move(c));
        return m_tree->controls.back().info.controlId;
    }

    void Bound(const LineNode& line, int element)
    {
        auto& lines = m_tree->elementLines[size_t(element)];
        // A volume and a mute of one element sit on the same line; entering the line once avoids a
        // double notice.
        if (std::find(lines.begin(), lines.end(), line.info.lineId) == lines.end())
            lines.push_back(line.info.lineId);
    }

    // The volume and mute of an element on a line, as far as it has them.
    void AddVolumeAndMute(LineNode& line, const std::string& label, int element, bool capture, bool withMute)
    {
        if (element < 0)
            return;
        const auto& e = m_els[size_t(element)];
        const bool hasVolume = capture ? e.captureVolume : e.playbackVolume;
        const long mn = capture ? e.captureMin : e.playbackMin;
        const long mx = capture ? e.captureMax : e.playbackMax;
        const int channels = std::max(1, capture ? e.captureChannels : e.playbackChannels);
        const bool joined = capture ? e.captureVolumeJoined : e.playbackVolumeJoined;
        // An element whose range is empty gets no volume control, as there is no scale to map
        // 0..65535 onto.
        if (hasVolume && mx > mn) {
            ControlNode c;
            c.info.type = kMixerControlVolume;
            c.info.flags = (channels == 1 || joined) ? uint32_t(kMixerControlUniform) : 0u;
            c.info.name = label + " Volume";
            c.info.shortName = label + " Volume";
            c.info.minimum = 0;
            c.info.maximum = 65535;
            // One step per raw value: a range of 0..87 gives 87 steps.
            c.info.steps = uint32_t(std::min<long>(mx - mn, 65535));
            c.bind = capture ? Bind::CaptureVolume : Bind::PlaybackVolume;
            c.element = size_t(element);
            c.channels = channels;
            c.rawMin = mn;
            c.rawMax = mx;
            AddControl(line, std::move(c), element);
        }
        if (withMute && (capture ? e.captureSwitch : e.playbackSwitch)) {
            ControlNode c;
            c.info.type = kMixerControlMute;
            c.info.flags = kMixerControlUniform;
            c.info.name = label + " Mute";
            c.info.shortName = label + " Mute";
            c.info.minimum = 0;
            c.info.maximum = 1;
            c.info.steps = 1;
            c.bind = capture ? Bind::CaptureMute : Bind::PlaybackMute;
            c.element = size_t(element);
            // Mute is uniform for its callers, but GetValues still reads the switch of each of
            // these channels.
            c.channels = channels;
            AddControl(line, std::move(c), element);
        }
    }

    void BuildPlayback()
    {
        int master = -1;
        for (const char* n : kMasterNames)
            if (master < 0)
                master = Find(n, Plays);
        DestNode& d = AddDestination(kMixerDstSpeakers, "Master Volume", "Volume", master, false);
        AddVolumeAndMute(d.line, "Master", master, false, true);
        for (size_t i = 0; i < m_els.size(); ++i) {
            const auto& e = m_els[i];
            // The master already sits on the destination line, and other outputs and boosts get no
            // source line. Without a master the value is -1, which matches no element.
            if (int(i) == master || !Plays(e) || IsOutput(e) || IsBoost(e))
                continue;
            LineNode& s = AddSource(d, LineName(e), TypeByName(e.name), e.playbackChannels);
            // AddControl binds the line too, but an element with an empty volume range and no
            // switch gets no control and would otherwise have no line to report.
            Bound(s, int(i));
            AddVolumeAndMute(s, s.info.name, int(i), false, true);
        }
    }

    // An element that records under this source's name (its volume).
    int CaptureVolumeNamed(const std::string& name, int master) const
    {
        // Compares with the line name, so an item "Mic 1" finds the element "Mic" with index 1.
        // The master is left out, since its volume belongs to the destination line.
        for (size_t i = 0; i < m_els.size(); ++i)
            if (int(i) != master && m_els[i].captureVolume && Lower(LineName(m_els[i])) == Lower(name))
                return int(i);
        return -1;
    }

    // Sources come from the first of three places that has something: an enumerated capture
    // element, the capture switches, or else the plain capture volumes. The last case has no
    // source list, so it returns before one is added.
    void BuildRecording()
    {
        const int master = Find("Capture", Records);
        DestNode& d = AddDestination(kMixerDstWaveIn, "Recording Control", "Recording", master, true);
        AddVolumeAndMute(d.line, "Recording", master, true, true);

        ControlNode list;
        list.info.name = "Recording Source";
        list.info.shortName = "Rec. Source";
        list.info.minimum = 0;
        list.info.maximum = 1;
        int enumElement = -1;
        for (size_t i = 0; i < m_els.size() && enumElement < 0; ++i)
            if (m_els[i].enumCapture && !m_els[i].enumItems.empty())
                enumElement = int(i);
        std::vector<size_t> switches;
        for (size_t i = 0; i < m_els.size(); ++i)
            if (int(i) != master && m_els[i].captureChannels > 0 && m_els[i].captureSwitch
                && !IsBoost(m_els[i]))
                switches.push_back(i);

        if (enumElement >= 0) {
            const auto& e = m_els[size_t(enumElement)];
            list.bind = Bind::EnumList;
            list.element = size_t(enumElement);
            list.info.type = kMixerControlMux;
            // Items are added in the element's own order, because GetValues and SetValues use the
            // position in the list as the enumeration's item number.
            for (const std::string& item : e.enumItems) {
                // An item without a matching element still gets its line, with one channel and no
                // volume, as AddVolumeAndMute ignores -1.
                const int vol = CaptureVolumeNamed(item, master);
                LineNode& s
                    = AddSource(d, item, TypeByName(item), vol >= 0 ? m_els[size_t(vol)].captureChannels : 1);
                Bound(s, enumElement);
                AddVolumeAndMute(s, s.info.name, vol, true, false);
                list.items.push_back({s.info.lineId, s.info.componentType, s.info.name});
            }
        } else if (!switches.empty()) {
            // One exclusive switch group allows a single source and becomes a mux. A switch that
            // is not exclusive, or is in another group, makes it a mixer, where several may be on.
            bool oneGroup = true;
            for (size_t i : switches)
                oneGroup = oneGroup && m_els[i].captureExclusive
                    && m_els[i].captureGroup == m_els[switches[0]].captureGroup;
            list.bind = Bind::SwitchList;
            list.info.type = oneGroup ? kMixerControlMux : kMixerControlMixer;
            for (size_t i : switches) {
                const auto& e = m_els[i];
                LineNode& s = AddSource(d, LineName(e), TypeByName(e.name), e.captureChannels);
                Bound(s, int(i));
                // No mute here: the element's capture switch is already its item in the source
                // list.
                AddVolumeAndMute(s, s.info.name, int(i), true, false);
                list.itemElements.push_back(i);
                list.itemChannels.push_back(std::max(1, e.captureChannels));
                list.items.push_back({s.info.lineId, s.info.componentType, s.info.name});
            }
        } else {
            for (size_t i = 0; i < m_els.size(); ++i) {
                const auto& e = m_els[i];
                if (int(i) == master || !e.captureVolume || e.captureChannels <= 0 || IsBoost(e))
                    continue;
                LineNode& s = AddSource(d, LineName(e), TypeByName(e.name), e.captureChannels);
                Bound(s, int(i));
                AddVolumeAndMute(s, s.info.name, int(i), true, false);
            }
            return;
        }
        // Uniform and multiple together mean that the list is addressed with one channel and
        // carries one value per item.
        list.info.flags = kMixerControlUniform | kMixerControlMultiple;
        list.info.multipleItems = uint32_t(list.items.size());
        list.info.steps = list.info.multipleItems;
        // Added after the sources, when the items are complete. enumElement is -1 for a switch
        // list, which AddControl then enters by its items.
        AddControl(d.line, std::move(list), enumElement);
    }

    const std::vector<MixerElementInfo>& m_els;
    std::unique_ptr<MixerTree> m_tree;
};

// 0..65535 onto the raw range, rounding up so that a small value is not
// lost on a coarse range; back rounding to the nearest.
long ToRaw(int32_t value, long mn, long mx)
{
    // On a range of 0..3, value 1 gives (3 + 65534) / 65535 = 1 and not 0, while value 0 stays at
    // the minimum. The 64-bit arithmetic keeps the product from overflowing on a wide range.
    const int64_t v = std::clamp<int64_t>(value, 0, 65535);
    const int64_t range = int64_t(mx) - int64_t(mn);
    return long(int64_t(mn) + (v * range + 65534) / 65535);
}

int32_t FromRaw(long raw, long mn, long mx)
{
    const int64_t range = int64_t(mx) - int64_t(mn);
    // Guards the division below. A raw value outside the range is held to its nearer end.
    if (range <= 0)
        return 0;
    const int64_t r = std::clamp<int64_t>(int64_t(raw) - mn, 0, range);
    // Half the range is added before dividing in order to round: raw 1 of 0..3 gives (65535 + 1) /
    // 3 = 21845.
    return int32_t((r * 65535 + range / 2) / range);
}

std::unique_ptr<MixerBackend> CurrentMixerBackend()
{
    if (CurrentSoundBackendName() == "fake")
        return MakeFakeMixerBackend();
    return MakeAlsaMixerBackend();
}

// Counts on for the life of the process, so a handle is not reused after its device is closed.
std::atomic<int> gNextHandle{1};

} // namespace

MixerDevice::MixerDevice(int index, const MixerCardInfo& card, std::unique_ptr<MixerCardIo> io)
    : m_index(index), m_handle(gNextHandle++), m_caps(card.caps), m_io(std::move(io))
{
    // The builder and its reference live within this one expression, and the tree keeps positions
    // rather than pointers into the elements.
    m_tree = TreeBuilder(m_io->Elements()).Build(card.playbackPcm, card.capturePcm);
    // Replaces the card's figure by the number of destinations actually built.
    m_caps.destinations = uint32_t(m_tree->dests.size());
}

// Defined here, where MixerTree is a complete type that its owner can delete.
MixerDevice::~MixerDevice() = default;

namespace {
const LineNode* FindLine(const MixerTree& t, uint32_t lineId)
{
    // Undoes the packing of AddSource: 0x00020000 is destination 0 with 2 in the upper half, which
    // is sources[1]. An upper half of 0 means the destination itself.
    const uint32_t d = lineId & 0xFFFF;
    const uint32_t s = lineId >> 16;
    if (d >= t.dests.size())
        return nullptr;
    if (s == 0)
        return &t.dests[d].line;
    if (s - 1 >= t.dests[d].sources.size())
        return nullptr;
    return &t.dests[d].sources[s - 1];
}

const ControlNode* FindControl(const MixerTree& t, uint32_t controlId)
{
    if (controlId == 0 || controlId > t.controls.size())
        return nullptr;
    return &t.controls[controlId - 1];
}

// The control, when it can be addressed with that many channels: 1, or
// the line's count for a control that is not uniform.
const ControlNode* Addressed(const MixerTree& t, uint32_t controlId, uint32_t channels)
{
    const ControlNode* c = FindControl(t, controlId);
    if (!c)
        return nullptr;
    // A stereo volume that is not uniform accepts 1 or 2 channels; a uniform control accepts only
    // 1, even if its element has two.
    const bool uniform = c->info.flags & kMixerControlUniform;
    if (channels != 1 && (uniform || channels != uint32_t(c->channels)))
        return nullptr;
    return c;
}
} // namespace

bool MixerDevice::DestinationLine(uint32_t destination, MixerLine* line) const
{
    if (destination >= m_tree->dests.size())
        return false;
    *line = m_tree->dests[destination].line.info;
    return true;
}

bool MixerDevice::SourceLine(uint32_t destination, uint32_t source, MixerLine* line) const
{
    if (destination >= m_tree->dests.size() || source >= m_tree->dests[destination].sources.size())
        return false;
    *line = m_tree->dests[destination].sources[source].info;
    return true;
}

bool MixerDevice::LineById(uint32_t lineId, MixerLine* line) const
{
    const LineNode* n = FindLine(*m_tree, lineId);
    if (!n)
        return false;
    *line = n->info;
    return true;
}

bool MixerDevice::LineByComponentType(uint32_t componentType, MixerLine* line) const
{
    // Destinations are searched before the sources of any of them, and the first match in build
    // order wins.
    for (auto& d : m_tree->dests)
        if (d.line.info.componentType == componentType) {
            *line = d.line.info;
            return true;
        }
    for (auto& d : m_tree->dests)
        for (auto& s : d.sources)
            if (s.info.componentType == componentType) {
                *line = s.info;
                return true;
            }
    return false;
}

bool MixerDevice::LineControls(uint32_t lineId, std::vector<MixerControl>* controls) const
{
    const LineNode* n = FindLine(*m_tree, lineId);
    if (!n)
        return false;
    controls->clear();
    for (uint32_t id : n->controls)
        controls->push_back(m_tree->controls[id - 1].info);
    return true;
}

bool MixerDevice::LineControlByType(uint32_t lineId, uint32_t type, MixerControl* control) const
{
    const LineNode* n = FindLine(*m_tree, lineId);
    if (!n)
        return false;
    for (uint32_t id : n->controls)
        if (m_tree->controls[id - 1].info.type == type) {
            *control = m_tree->controls[id - 1].info;
            return true;
        }
    return false;
}

bool MixerDevice::ListItems(uint32_t controlId, std::vector<MixerListItem>* items) const
{
    const ControlNode* c = FindControl(*m_tree, controlId);
    // Only a source list has items, so a volume or a mute is refused and not answered with an
    // empty list.
    if (!c || !(c->info.flags & kMixerControlMultiple))
        return false;
    *items = c->items;
    return true;
}

// The vector is cleared first and filled along the way, so after a failed read its content is not
// to be used.
bool MixerDevice::GetValues(uint32_t controlId, uint32_t channels, std::vector<int32_t>* values)
{
    const ControlNode* c = Addressed(*m_tree, controlId, channels);
    if (!c)
        return false;
    const bool uniform = c->info.flags & kMixerControlUniform;
    values->clear();
    switch (c->bind) {
    case Bind::PlaybackVolume:
    case Bind::CaptureVolume: {
        const bool capture = c->bind == Bind::CaptureVolume;
        const int n = uniform ? 1 : c->channels;
        int32_t largest = 0;
        for (int ch = 0; ch < n; ++ch) {
            long raw = 0;
            if (!m_io->GetVolume(c->element, capture, ch, &raw))
                return false;
            const int32_t v = FromRaw(raw, c->rawMin, c->rawMax);
            largest = std::max(largest, v);
            if (channels != 1)
                values->push_back(v);
        }
        // Several channels asked for as one give the loudest: 20000 and 30000 read as 30000.
        if (channels == 1)
            values->push_back(largest);
        return true;
    }
    case Bind::PlaybackMute:
    case Bind::CaptureMute: {
        const bool capture = c->bind == Bind::CaptureMute;
        bool anyOn = false;
        for (int ch = 0; ch < c->channels; ++ch) {
            bool on = false;
            if (!m_io->GetSwitch(c->element, capture, ch, &on))
                return false;
            anyOn = anyOn || on;
        }
        // Muted means that each channel's switch is off; one channel still on reads as 0.
        values->push_back(anyOn ? 0 : 1);
        return true;
    }
    case Bind::EnumList: {
        int item = -1;
        if (!m_io->GetEnumItem(c->element, &item))
            return false;
        // One value per item with a single 1: item 2 of four reads 0, 0, 1, 0.
        for (size_t i = 0; i < c->items.size(); ++i)
            values->push_back(int(i) == item ? 1 : 0);
        return true;
    }
    case Bind::SwitchList:
        for (size_t i = 0; i < c->itemElements.size(); ++i) {
            bool anyOn = false;
            for (int ch = 0; ch < c->itemChannels[i]; ++ch) {
                bool on = false;
                if (!m_io->GetSwitch(c->itemElements[i], true, ch, &on))
                    return false;
                anyOn = anyOn || on;
            }
            values->push_back(anyOn ? 1 : 0);
        }
        return true;
    }
    return false;
}

bool MixerDevice::SetValues(uint32_t controlId, uint32_t channels, const std::vector<int32_t>& values)
{
    const ControlNode* c = Addressed(*m_tree, controlId, channels);
    if (!c)
        return false;
    const bool list = c->info.flags & kMixerControlMultiple;
    // The size is settled before the cases below index into values.
    if (values.size() != (list ? c->items.size() : size_t(channels)))
        return false;
    switch (c->bind) {
    case Bind::PlaybackVolume:
    case Bind::CaptureVolume: {
        const bool capture = c->bind == Bind::CaptureVolume;
        // One value for the whole control is passed on with channel -1 in place of a channel
        // number, so both sides of a stereo volume get the same level.
        if (channels == 1)
            return m_io->SetVolume(c->element, capture, -1, ToRaw(values[0], c->rawMin, c->rawMax));
        bool ok = true;
        // The call stands before && so that it is made even after an earlier channel failed; the
        // result is true only if each succeeded.
        for (int ch = 0; ch < c->channels; ++ch)
            ok = m_io->SetVolume(c->element, capture, ch, ToRaw(values[size_t(ch)], c->rawMin, c->rawMax))
                && ok;
        return ok;
    }
    case Bind::PlaybackMute:
    case Bind::CaptureMute:
        // The switch means sound on and the control means mute, so the value is turned round: 1
        // switches off.
        return m_io->SetSwitch(c->element, c->bind == Bind::CaptureMute, -1, values[0] == 0);
    case Bind::EnumList: {
        // The first value that is not 0 wins: 0, 1, 1 picks item 1 and ignores the last.
        auto it = std::find_if(values.begin(), values.end(), [](int32_t v) { return v != 0; });
        if (it == values.end())
            return false; // a single-select list always records one source
        return m_io->SetEnumItem(c->element, int(it - values.begin()));
    }
    case Bind::SwitchList: {
        if (c->info.type == kMixerControlMux) {
            auto it = std::find_if(values.begin(), values.end(), [](int32_t v) { return v != 0; });
            if (it == values.end())
                return false;
            // The group keeps one switch on: turning this one on turns the others off.
            return m_io->SetSwitch(c->itemElements[size_t(it - values.begin())], true, -1, true);
        }
        bool ok = true;
        // Each switch is set to its own value, and a failure does not keep the later ones from
        // being set.
        for (size_t i = 0; i < values.size(); ++i)
            ok = m_io->SetSwitch(c->itemElements[i], true, -1, values[i] != 0) && ok;
        return ok;
    }
    }
    return false;
}

std::vector<int> MixerDevice::PollDescriptors() const
{
    return m_io->PollDescriptors();
}

void MixerDevice::HandleEvents()
{
    m_io->HandleEvents([this](size_t element, bool infoChanged) {
        // The tree is built once at opening, so an event for an element beyond it has no ids to
        // report.
        if (!m_onChange || element >= m_tree->elementControls.size())
            return;
        // One event can give several notices: an enumerated capture element is bound to each of
        // its source lines and to the recording line.
        if (infoChanged) {
            for (uint32_t id : m_tree->elementLines[element])
                m_onChange(MixerChange::Line, id);
        } else {
            for (uint32_t id : m_tree->elementControls[element])
                m_onChange(MixerChange::Control, id);
        }
    });
}

int MixerDeviceCount()
{
    return int(CurrentMixerBackend()->Cards().size());
}

// Opens the device for a moment, because the number of destinations is known only after its tree
// is built.
bool MixerDeviceCaps(int index, MixerCaps* caps)
{
    auto device = OpenMixerDevice(index);
    if (!device)
        return false;
    *caps = device->Caps();
    return true;
}

// The backend object is gone when this returns, so the card access it hands out must work without
// it.
std::unique_ptr<MixerDevice> OpenMixerDevice(int index, std::string* error)
{
    auto backend = CurrentMixerBackend();
    auto cards = backend->Cards();
    if (index < 0 || size_t(index) >= cards.size()) {
        if (error)
            *error = "no such mixer device";
        return nullptr;
    }
    auto io = backend->Open(index, error);
    if (!io)
        return nullptr;
    return std::unique_ptr<MixerDevice>(new MixerDevice(index, cards[size_t(index)], std::move(io)));
}

int MixerLevelValue(int level)
{
    // Multiplies before dividing to keep the precision: level 5 gives 327675 / 10 = 32767. Levels
    // outside 0..10 are held to the ends.
    return std::clamp(level, 0, 10) * 65535 / 10;
}

} // namespace vplat

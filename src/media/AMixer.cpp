// TAudioMixer over the sound layer's mixer devices (see AMixer.h).
#include "media/AMixer.h"

#include "platform/SoundDevice.h"

#include <QSocketNotifier>

#include <algorithm>

using vplat::MixerControl;

// Reads the selected mixer into a tree of destinations, their source connections and the controls
// of both, then reads and writes volume and mute through it. SetMixerId builds the tree and
// CloseMixer drops it together with the device, so pointers into it last only until the next
// selection. The volume and mute methods first resolve their two indexes with FindLine, then
// search the controls of that line. A source without a mute control of its own is muted through
// the source list of its destination. Changes reported by the device arrive through socket
// notifiers and go out to the two change handlers.
const MixerControl* TMixerControls::GetControl(int index) const
{
    return index >= 0 && index < GetCount() ? &m_controls[size_t(index)] : nullptr;
}

TMixerConnection* TMixerConnections::GetConnection(int index) const
{
    return index >= 0 && index < GetCount() ? m_items[size_t(index)].get() : nullptr;
}

TMixerDestination* TMixerDestinations::GetDestination(int index) const
{
    return index >= 0 && index < GetCount() ? m_items[size_t(index)].get() : nullptr;
}

namespace {

// A failed read gives an empty list, not null, so the loops over a line's controls need no null
// check.
std::unique_ptr<TMixerControls> ReadControls(vplat::MixerDevice& device, uint32_t lineId)
{
    std::vector<MixerControl> controls;
    if (!device.LineControls(lineId, &controls))
        controls.clear();
    return std::make_unique<TMixerControls>(std::move(controls));
}

std::unique_ptr<TMixerDestinations> ReadDestinations(TAudioMixer* mixer, vplat::MixerDevice& device)
{
    auto list = std::make_unique<TMixerDestinations>();
    for (uint32_t d = 0; d < device.Caps().destinations; ++d) {
        auto dest = std::make_unique<TMixerDestination>();
        if (!device.DestinationLine(d, &dest->Data))
            continue;
        dest->Mixer = mixer;
        dest->Connections = std::make_unique<TMixerConnections>();
        dest->Connections->Mixer = mixer;
        for (uint32_t s = 0; s < dest->Data.connections; ++s) {
            auto c = std::make_unique<TMixerConnection>();
            if (!device.SourceLine(d, s, &c->Data))
                continue;
            c->Mixer = mixer;
            c->Controls = ReadControls(device, c->Data.lineId);
            dest->Connections->Add(std::move(c));
        }
        dest->Controls = ReadControls(device, dest->Data.lineId);
        list->Add(std::move(dest));
    }
    return list;
}

// Both types hold one value per source, which the mute methods index by connection number.
bool IsList(const MixerControl& c)
{
    return c.type == vplat::kMixerControlMux || c.type == vplat::kMixerControlMixer;
}

// A uniform control has one value for all channels. Otherwise there is one per channel, and at
// least one even when the line reports 0 channels.
uint32_t ChannelsFor(const MixerControl& c, const vplat::MixerLine& line)
{
    return (c.flags & vplat::kMixerControlUniform) ? 1 : std::max<uint32_t>(1, line.channels);
}

} // namespace

TAudioMixer::TAudioMixer(QObject* owner) : QObject(owner)
{
    m_mixerCount = vplat::MixerDeviceCount();
    m_mixerNames.resize(size_t(std::max(0, m_mixerCount)));
    // A mixer whose capabilities can't be read keeps an empty name, so that a position in the name
    // list remains the mixer's id.
    for (int i = 0; i < m_mixerCount; ++i) {
        vplat::MixerCaps caps;
        if (vplat::MixerDeviceCaps(i, &caps))
            m_mixerNames[size_t(i)] = QString::fromStdString(caps.productName);
    }
    // Must differ from 0, or the call below would take mixer 0 as already selected and return
    // without opening it.
    m_mixerId = -1;
    SetMixerId(0);
    const auto inputs = vplat::SoundInputDevices();
    m_waveInCount = int(inputs.size());
    for (const auto& d : inputs)
        m_waveInNames.push_back(QString::fromStdString(d.productName));
}

TAudioMixer::~TAudioMixer()
{
    CloseMixer();
}

void TAudioMixer::SetMixerId(int value)
{
    if (m_mixerCount == 0 || value == m_mixerId)
        return;
    // An id past the end selects the last mixer: with 2 mixers, 5 opens mixer 1.
    if (value >= m_mixerCount)
        value = m_mixerCount - 1;
    // The old mixer is closed before the new one is tried, so a negative id or a failed open
    // leaves none selected, with the id at -1 and no tree.
    CloseMixer();
    if (value < 0)
        return;
    auto device = vplat::OpenMixerDevice(value);
    if (!device)
        return;
    m_device = std::move(device);
    m_mixerId = value;
    m_mixerCaps = m_device->Caps();
    m_manufacturer = m_mixerCaps.manufacturerId == 1
        ? QStringLiteral("Microsoft")
        : QString::number(m_mixerCaps.manufacturerId) + " = Unknown";
    m_driverVersion = m_mixerCaps.driverVersion;
    m_productId = m_mixerCaps.productId;
    m_productName = QString::fromStdString(m_mixerCaps.productName);
    m_numberOfLine = int(m_mixerCaps.destinations);
    m_destinations = ReadDestinations(this, *m_device);
    WatchChanges();
}

void TAudioMixer::CloseMixer()
{
    for (QSocketNotifier* n : m_notifiers) {
        // Disabled at once because deleteLater keeps the object until the event loop runs again,
        // while the device is released just below.
        n->setEnabled(false);
        n->deleteLater(); // it may be the one whose notice is being handled
    }
    m_notifiers.clear();
    m_device.reset();
    m_mixerId = -1;
    m_destinations.reset();
}

void TAudioMixer::WatchChanges()
{
    for (int fd : m_device->PollDescriptors()) {
        auto* n = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(n, &QSocketNotifier::activated, this, [this] { HandleChanges(); });
        m_notifiers.push_back(n);
    }
}

void TAudioMixer::HandleChanges()
{
    if (!m_device)
        return;
    // Collected first: a handler may select another mixer.
    std::vector<std::pair<vplat::MixerChange, uint32_t>> changes;
    m_device->SetChangeCallback(
        [&](vplat::MixerChange kind, uint32_t id) { changes.emplace_back(kind, id); });
    m_device->HandleEvents();
    // The callback refers to the local list, so it must be gone before this method returns.
    m_device->SetChangeCallback(nullptr);
    // Taken before the handlers run, since one that selects another mixer replaces or clears
    // m_device while this loop goes on.
    const int handle = m_device->Handle();
    for (auto& [kind, id] : changes) {
        const TMixerChange& handler = kind == vplat::MixerChange::Line ? OnLineChange : OnControlChange;
        if (handler)
            handler(this, handle, int(id));
    }
}

// Connection -1 means the destination itself. The result points into the tree and owns nothing.
bool TAudioMixer::FindLine(int destination, int connection, Line* line) const
{
    if (!m_destinations || !m_device)
        return false;
    TMixerDestination* d = m_destinations->GetDestination(destination);
    if (!d)
        return false;
    line->destination = d;
    line->connection = connection;
    if (connection == -1) {
        line->data = &d->Data;
        line->controls = d->Controls.get();
        return true;
    }
    TMixerConnection* c = d->Connections->GetConnection(connection);
    if (!c)
        return false; // not the destination in its place: that would be the master volume
    line->data = &c->Data;
    line->controls = c->Controls.get();
    return true;
}

// True when the line has a mute control, or is a source with a place in one of its destination's
// lists. SetVolume asks this to tell a failed unmute from a line that has nothing to unmute.
bool TAudioMixer::CanBeMuted(const Line& line) const
{
    for (int i = 0; i < line.controls->GetCount(); ++i)
        if (line.controls->GetControl(i)->type == vplat::kMixerControlMute)
            return true;
    if (line.connection < 0)
        return false;
    const TMixerControls* dc = line.destination->Controls.get();
    for (int i = 0; i < dc->GetCount(); ++i)
        if (IsList(*dc->GetControl(i)) && uint32_t(line.connection) < dc->GetControl(i)->multipleItems)
            return true;
    return false;
}

// A value of -1 leaves volume or mute as it is, and a right volume of -1 follows the left. Volumes
// are clamped to 0..65535, so 70000 with -1 sets both sides to 65535. A requested volume fails
// when the line has no fitting control.
bool TAudioMixer::SetVolume(int destination, int connection, int leftVol, int rightVol, int mute)
{
    Line line;
    if (!FindLine(destination, connection, &line))
        return false;
    bool ok = true;
    if (leftVol != -1) {
        const int32_t left = std::clamp(leftVol, 0, 65535);
        const int32_t right = rightVol == -1 ? left : std::clamp(rightVol, 0, 65535);
        bool written = false;
        for (int i = 0; i < line.controls->GetCount(); ++i) {
            const MixerControl& c = *line.controls->GetControl(i);
            if (c.type != vplat::kMixerControlVolume || (c.flags & vplat::kMixerControlMultiple))
                continue;
            const uint32_t channels = ChannelsFor(c, *line.data);
            // Channels after the second take the left value: left 100 and right 50 on four
            // channels give 100, 50, 100, 100.
            std::vector<int32_t> values(channels, left);
            if (channels > 1)
                values[1] = right;
            // The write stands before the && so that an earlier failure doesn't keep later
            // controls from being set.
            ok = m_device->SetValues(c.controlId, channels, values) && ok;
            written = true;
        }
        ok = ok && written;
    }
    if (mute != -1 && !SetMute(destination, connection, mute != 0))
        ok = ok && mute == 0 && !CanBeMuted(line); // what cannot be muted is unmuted
    return ok;
}

// The line's own mute control decides when there is one; if it can't be read, the lists are not
// tried. On false, mute is false too and says nothing about the line.
bool TAudioMixer::GetMute(int destination, int connection, bool& mute)
{
    mute = false;
    Line line;
    if (!FindLine(destination, connection, &line))
        return false;
    for (int i = 0; i < line.controls->GetCount(); ++i) {
        const MixerControl& c = *line.controls->GetControl(i);
        if (c.type != vplat::kMixerControlMute)
            continue;
        std::vector<int32_t> v;
        if (!m_device->GetValues(c.controlId, 1, &v) || v.empty())
            return false;
        mute = v[0] == 1;
        return true;
    }
    if (line.connection < 0)
        return false;
    // A recording source: muted while its destination's list leaves it out.
    const TMixerControls* dc = line.destination->Controls.get();
    for (int i = 0; i < dc->GetCount(); ++i) {
        const MixerControl& c = *dc->GetControl(i);
        if (!IsList(c))
            continue;
        std::vector<int32_t> v;
        if (!m_device->GetValues(c.controlId, ChannelsFor(c, line.destination->Data), &v))
            continue;
        if (size_t(line.connection) >= v.size())
            continue;
        // With list values 0, 1, 0, connection 1 is heard and connections 0 and 2 are muted.
        mute = v[size_t(line.connection)] == 0;
        return true;
    }
    return false;
}

// Uses the line's own mute control if present, else the first destination list that accepts the
// change. A destination without a mute control gives false.
bool TAudioMixer::SetMute(int destination, int connection, bool mute)
{
    Line line;
    if (!FindLine(destination, connection, &line))
        return false;
    for (int i = 0; i < line.controls->GetCount(); ++i) {
        const MixerControl& c = *line.controls->GetControl(i);
        if (c.type == vplat::kMixerControlMute)
            return m_device->SetValues(c.controlId, 1, {mute ? 1 : 0});
    }
    if (line.connection < 0)
        return false;
    const size_t item = size_t(line.connection);
    const TMixerControls* dc = line.destination->Controls.get();
    for (int i = 0; i < dc->GetCount(); ++i) {
        const MixerControl& c = *dc->GetControl(i);
        if (!IsList(c))
            continue;
        const uint32_t channels = ChannelsFor(c, line.destination->Data);
        std::vector<int32_t> v;
        // The present values are read first because the whole list is written back, and the other
        // sources of a mixer list must keep theirs.
        if (!m_device->GetValues(c.controlId, channels, &v) || item >= v.size())
            continue;
        if (c.type == vplat::kMixerControlMux) {
            if (mute) {
                if (v[item] == 0)
                    return true; // not selected: muted already
                // If no other list takes the change, the call ends in false and the source stays
                // selected.
                continue;        // the one recorded source of a single-select list stays
            }
            // Selecting one source drops the others: unmuting connection 2 turns 1, 0, 0 into 0,
            // 0, 1, so the source heard before is now muted.
            std::fill(v.begin(), v.end(), 0);
            v[item] = 1;
        } else {
            v[item] = mute ? 0 : 1;
        }
        if (m_device->SetValues(c.controlId, channels, v))
            return true;
    }
    return false;
}

// The first of several equal names wins, and an unknown name gives 0, the first mixer.
int TAudioMixer::FindMixerByName(const QString& name) const
{
    for (size_t i = 0; i < m_mixerNames.size(); ++i)
        if (m_mixerNames[i] == name)
            return int(i);
    return 0;
}

// An index out of range gives the first input device's name, or an empty one when there are no
// inputs.
void TAudioMixer::WaveInDeviceName(int index, QString& name) const
{
    if (index >= 0 && index < m_waveInCount && size_t(index) < m_waveInNames.size())
        name = m_waveInNames[size_t(index)];
    else
        name = m_waveInNames.empty() ? QString() : m_waveInNames[0];
}

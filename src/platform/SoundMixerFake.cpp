// The fake mixer backend: cards from a table (FakeMixer::SetCards) or one
// default card over the counted fake devices; element states shared by
// every open device of a card, as a card's hardware is; each change is
// posted to every open device of the card through its eventfd.
#include "platform/SoundBackends.h"
#include "platform/SoundMixerBackends.h"

#include <algorithm>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>

namespace vplat {
namespace {

// Simulates sound card mixers in memory, with one process-wide state behind a single mutex. A
// backend opens a card by its position in the current list, and the device it returns numbers the
// elements by its own map, fixed at opening. Setters reach the shared element state through that
// map, clamp or range-check the value, and then queue an event on each open device of the card.
// The owner polls the descriptor and collects the events with HandleEvents. The FakeMixer
// functions change the same state by card number and element name, so their changes reach open
// devices by the same path.
struct ElementState {
    FakeMixerElement def;
    // Removal sets this flag and leaves the entry in the vector, because open devices hold indexes
    // into it.
    bool removed = false;
    long playbackVolume[2] = {0, 0};
    long captureVolume[2] = {0, 0};
    bool playbackSwitch[2] = {true, true};
    bool captureSwitch[2] = {true, true};
    int item = 0;
};

// Owned jointly by the world's list and the open devices. A device therefore keeps working on its
// old state after the list has been replaced.
struct CardState {
    FakeSoundCard card;
    std::vector<ElementState> elements;
};

class FakeCardIo;

struct FakeMixerWorld {
    std::mutex mutex;
    // Set by SetCards until the next reset. While it is set, the list is used as it stands, even
    // when empty, and the fake devices are not consulted.
    bool custom = false;
    std::vector<std::shared_ptr<CardState>> cards; // the table, or the default card
    // Tells a default list that was built and came out empty from one that has not been built yet.
    bool haveDefault = false;
    bool failOpen = false;
    // Not owned: Open adds the pointer and the device's destructor takes it out, both under the
    // mutex.
    std::vector<FakeCardIo*> open;
};

// Built on first use, which the language makes safe against concurrent first calls.
FakeMixerWorld& W()
{
    static FakeMixerWorld w;
    return w;
}

// Builds fresh states: volumes start at the minimum of their range and switches start on. The
// clamped channel count goes into the state's own definition, while the card's element list keeps
// the number it was given.
std::shared_ptr<CardState> MakeState(FakeSoundCard card)
{
    auto s = std::make_shared<CardState>();
    for (auto& e : card.elements) {
        ElementState st;
        st.def = e;
        // The value arrays have two slots, so this clamp keeps later channel loops and lookups
        // inside them.
        st.def.channels = std::clamp(e.channels, 1, 2);
        for (int c = 0; c < 2; ++c) {
            st.playbackVolume[c] = e.playbackMin;
            st.captureVolume[c] = e.captureMin;
        }
        s->elements.push_back(std::move(st));
    }
    // Must come after the loop, which still reads card.elements.
    s->card = std::move(card);
    return s;
}

FakeMixerElement Element(const char* name, int channels)
{
    FakeMixerElement e;
    e.name = name;
    e.channels = channels;
    return e;
}

// The default card over the counted fake devices: what a small codec has.
FakeSoundCard DefaultCard(const std::vector<SoundDeviceInfo>& outs, const std::vector<SoundDeviceInfo>& ins)
{
    FakeSoundCard card;
    card.name = kFakeCardName;
    for (auto& d : outs)
        card.outputs.push_back(d.name);
    for (auto& d : ins)
        card.inputs.push_back(d.name);
    // Playback elements exist only with an output device and capture elements only with an input
    // device, so a card with outputs alone has three elements and one with both has five.
    if (!outs.empty()) {
        auto master = Element("Master", 2);
        master.playbackVolume = master.playbackSwitch = true;
        master.playbackMax = 87;
        auto pcm = Element("PCM", 2);
        pcm.playbackVolume = pcm.playbackSwitch = true;
        pcm.playbackMax = 255;
        auto mic = Element("Mic", 1);
        mic.playbackVolume = mic.playbackSwitch = true;
        mic.playbackMax = 31;
        card.elements.insert(card.elements.end(), {master, pcm, mic});
    }
    if (!ins.empty()) {
        auto capture = Element("Capture", 2);
        capture.captureVolume = capture.captureSwitch = true;
        capture.captureMax = 63;
        auto source = Element("Input Source", 1);
        source.enumItems = {"Mic", "Line"};
        source.enumCapture = true;
        card.elements.insert(card.elements.end(), {capture, source});
    }
    return card;
}

// Caller holds the mutex. The default card follows the fake devices: it is
// made again (with fresh states) when they changed.
std::vector<std::shared_ptr<CardState>>& CardsLocked(FakeMixerWorld& w)
{
    if (w.custom)
        return w.cards;
    // The device lists are read again on each call, so a change in the fake devices is noticed at
    // the next lookup and needs no notification.
    auto fake = MakeFakeSoundBackend();
    auto outs = fake->OutputDevices();
    auto ins = fake->InputDevices();
    FakeSoundCard wanted = DefaultCard(outs, ins);
    // An empty list matches only when there are no devices at all. Otherwise the names must agree
    // in content and order; as long as they do, volumes and switches set earlier survive.
    const bool same = w.haveDefault
        && (w.cards.empty()
                ? outs.empty() && ins.empty()
                : w.cards[0]->card.outputs == wanted.outputs && w.cards[0]->card.inputs == wanted.inputs);
    if (!same) {
        // Devices opened on the former card keep its state through their shared pointer, but they
        // no longer hear of changes made to the new one.
        w.cards.clear();
        if (!outs.empty() || !ins.empty())
            w.cards.push_back(MakeState(std::move(wanted)));
        w.haveDefault = true;
    }
    return w.cards;
}

// Goes by name alone and ignores the element's index, so of two live elements with one name the
// earlier is found. The pointer is good only while the mutex stays held, since a later lookup may
// rebuild the cards.
ElementState* FindLocked(FakeMixerWorld& w, int card, const std::string& name)
{
    auto& cards = CardsLocked(w);
    if (card < 0 || size_t(card) >= cards.size())
        return nullptr;
    for (auto& e : cards[size_t(card)]->elements)
        if (!e.removed && e.def.name == name)
            return &e;
    return nullptr;
}

class FakeCardIo : public MixerCardIo {
public:
    // Runs with the mutex already held by Open, so it must not lock. The map leaves out elements
    // removed earlier: with states 0, 1, 2 and 1 removed it becomes {0, 2}, and position 1 means
    // state 2. It never changes afterwards, so positions stay stable for the life of the device.
    explicit FakeCardIo(std::shared_ptr<CardState> card) : m_card(std::move(card))
    {
        // Non-blocking, so that HandleEvents returns at once when nothing is pending.
        m_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        for (size_t i = 0; i < m_card->elements.size(); ++i)
            if (!m_card->elements[i].removed)
                m_map.push_back(i);
    }
    ~FakeCardIo() override
    {
        auto& w = W();
        {
            // The device leaves the list before its descriptor is closed. Otherwise NotifyLocked
            // could write to a closed descriptor or touch a destroyed object.
            std::lock_guard<std::mutex> lock(w.mutex);
            w.open.erase(std::remove(w.open.begin(), w.open.end(), this), w.open.end());
        }
        if (m_fd >= 0)
            close(m_fd);
    }

    // An element removed after opening is still listed, which keeps the other positions unchanged;
    // the value calls refuse it through Live.
    std::vector<MixerElementInfo> Elements() override
    {
        std::lock_guard<std::mutex> lock(W().mutex);
        std::vector<MixerElementInfo> out;
        for (size_t i : m_map) {
            const FakeMixerElement& d = m_card->elements[i].def;
            MixerElementInfo e;
            e.name = d.name;
            e.index = d.index;
            // An element with neither volume nor switch in a direction reports zero channels
            // there, whatever its own channel count is.
            if (d.playbackVolume || d.playbackSwitch)
                e.playbackChannels = d.channels;
            e.playbackVolume = d.playbackVolume;
            e.playbackMin = d.playbackMin;
            e.playbackMax = d.playbackMax;
            e.playbackVolumeJoined = d.channels == 1;
            e.playbackSwitch = d.playbackSwitch;
            if (d.captureVolume || d.captureSwitch)
                e.captureChannels = d.channels;
            e.captureVolume = d.captureVolume;
            e.captureMin = d.captureMin;
            e.captureMax = d.captureMax;
            e.captureVolumeJoined = d.channels == 1;
            e.captureSwitch = d.captureSwitch;
            e.captureExclusive = d.captureExclusive;
            // Exclusive elements of a card all share group 0; -1 means no group.
            e.captureGroup = d.captureExclusive ? 0 : -1;
            e.enumItems = d.enumItems;
            e.enumCapture = d.enumCapture;
            out.push_back(std::move(e));
        }
        return out;
    }

    // A channel of -1 is refused here, because a single result cannot stand for several channels.
    bool GetVolume(size_t element, bool capture, int channel, long* raw) override
    {
        std::lock_guard<std::mutex> lock(W().mutex);
        ElementState* e = Live(element, channel);
        if (!e || !(capture ? e->def.captureVolume : e->def.playbackVolume))
            return false;
        *raw = (capture ? e->captureVolume : e->playbackVolume)[channel];
        return true;
    }
    bool SetVolume(size_t element, bool capture, int channel, long raw) override
    {
        std::lock_guard<std::mutex> lock(W().mutex);
        // Live refuses negative channels, so -1 is checked as channel 0, which each element has.
        ElementState* e = Live(element, channel < 0 ? 0 : channel);
        if (!e || !(capture ? e->def.captureVolume : e->def.playbackVolume))
            return false;
        const long mn = capture ? e->def.captureMin : e->def.playbackMin;
        const long mx = capture ? e->def.captureMax : e->def.playbackMax;
        // Values outside the range are clamped and still succeed: with a range of 0 to 87, a raw
        // value of 100 is stored as 87.
        for (int c = 0; c < e->def.channels; ++c)
            if (channel < 0 || c == channel)
                (capture ? e->captureVolume : e->playbackVolume)[c] = std::clamp(raw, mn, mx);
        // Sent even when the value did not change, and the device that made the call receives the
        // event too.
        NotifyLocked(m_card.get(), m_map[element], false);
        return true;
    }
    bool GetSwitch(size_t element, bool capture, int channel, bool* on) override
    {
        std::lock_guard<std::mutex> lock(W().mutex);
        ElementState* e = Live(element, channel);
        if (!e || !(capture ? e->def.captureSwitch : e->def.playbackSwitch))
            return false;
        *on = (capture ? e->captureSwitch : e->playbackSwitch)[channel];
        return true;
    }
    bool SetSwitch(size_t element, bool capture, int channel, bool on) override
    {
        std::lock_guard<std::mutex> lock(W().mutex);
        ElementState* e = Live(element, channel < 0 ? 0 : channel);
        if (!e || !(capture ? e->def.captureSwitch : e->def.playbackSwitch))
            return false;
        // Shares the code behind FakeMixer::SetElementSwitch, so exclusive groups behave alike
        // from both sides.
        SetSwitchLocked(m_card.get(), m_map[element], capture, channel, on);
        return true;
    }
    bool GetEnumItem(size_t element, int* item) override
    {
        std::lock_guard<std::mutex> lock(W().mutex);
        ElementState* e = Live(element, 0);
        if (!e || e->def.enumItems.empty())
            return false;
        *item = e->item;
        return true;
    }
    bool SetEnumItem(size_t element, int item) override
    {
        std::lock_guard<std::mutex> lock(W().mutex);
        ElementState* e = Live(element, 0);
        // An element without enum items has size 0, so any item is refused.
        if (!e || item < 0 || size_t(item) >= e->def.enumItems.size())
            return false;
        e->item = item;
        NotifyLocked(m_card.get(), m_map[element], false);
        return true;
    }
    std::vector<int> PollDescriptors() const override
    {
        // Without an eventfd there is nothing to poll, but events are still queued and
        // HandleEvents still delivers them.
        return m_fd >= 0 ? std::vector<int>{m_fd} : std::vector<int>{};
    }
    void HandleEvents(const EventSink& sink) override
    {
        uint64_t n = 0;
        // One read resets the counter, however many events were posted. It comes before the swap
        // on purpose: an event posted in between costs at most one empty wake-up. In the opposite
        // order its signal could be consumed while the event stayed queued.
        if (m_fd >= 0)
            (void)!read(m_fd, &n, sizeof n);
        std::vector<std::pair<size_t, bool>> events;
        {
            std::lock_guard<std::mutex> lock(W().mutex);
            events.swap(m_events);
        }
        // The sink runs without the mutex, so it may call back into this device; the mutex is not
        // recursive and would deadlock.
        for (auto& [element, info] : events)
            sink(element, info);
    }

    // Caller holds the mutex: every open device of the card hears of it.
    static void NotifyLocked(CardState* card, size_t stateIndex, bool info)
    {
        for (FakeCardIo* io : W().open) {
            if (io->m_card.get() != card)
                continue;
            // Each device has its own numbering, so the state index is translated per device. One
            // opened after the element was removed does not have it in its map and is skipped.
            auto it = std::find(io->m_map.begin(), io->m_map.end(), stateIndex);
            if (it == io->m_map.end())
                continue;
            io->m_events.emplace_back(size_t(it - io->m_map.begin()), info);
            const uint64_t one = 1;
            if (io->m_fd >= 0)
                (void)!write(io->m_fd, &one, sizeof one);
        }
    }

    // Caller holds the mutex. An exclusive group keeps one capture switch on.
    static void SetSwitchLocked(CardState* card, size_t stateIndex, bool capture, int channel, bool on)
    {
        ElementState& e = card->elements[stateIndex];
        for (int c = 0; c < e.def.channels; ++c)
            if (channel < 0 || c == channel)
                (capture ? e.captureSwitch : e.playbackSwitch)[c] = on;
        NotifyLocked(card, stateIndex, false);
        // Only switching a capture switch on affects the group. Switching one off turns no other
        // on.
        if (!(capture && on && e.def.captureExclusive))
            return;
        for (size_t i = 0; i < card->elements.size(); ++i) {
            ElementState& other = card->elements[i];
            if (i == stateIndex || other.removed || !other.def.captureExclusive)
                continue;
            // Both slots are cleared, even if just one channel was switched on, and each member
            // gets its own event whether or not it was on before.
            other.captureSwitch[0] = other.captureSwitch[1] = false;
            NotifyLocked(card, i, false);
        }
    }

private:
    // Caller holds the mutex.
    ElementState* Live(size_t element, int channel)
    {
        // Checks the position against the map first and then the channel against the element, so
        // callers may index the value arrays directly with the channel.
        if (element >= m_map.size())
            return nullptr;
        ElementState& e = m_card->elements[m_map[element]];
        if (e.removed || channel < 0 || channel >= e.def.channels)
            return nullptr;
        return &e;
    }

    friend class FakeMixerBackend;
    std::shared_ptr<CardState> m_card;
    std::vector<size_t> m_map; // element position -> state index
    int m_fd = -1;
    // Pairs of element position and information-changed flag, guarded by the world's mutex and not
    // by a lock of its own.
    std::vector<std::pair<size_t, bool>> m_events;
};

// Holds no state itself, so separate backend objects see the same cards. A card number is a
// position in the list that CardsLocked returns.
class FakeMixerBackend : public MixerBackend {
public:
    std::vector<MixerCardInfo> Cards() override
    {
        auto& w = W();
        std::lock_guard<std::mutex> lock(w.mutex);
        std::vector<MixerCardInfo> out;
        for (auto& c : CardsLocked(w)) {
            MixerCardInfo info;
            // Cut to the same length as in SetCards, so the mixer and the sound devices of a card
            // carry the same product name.
            info.caps.productName = c->card.name.substr(0, 31);
            info.caps.manufacturerId = c->card.manufacturerId;
            info.caps.productId = c->card.productId;
            info.caps.driverVersion = c->card.driverVersion;
            info.playbackPcm = !c->card.outputs.empty();
            info.capturePcm = !c->card.inputs.empty();
            out.push_back(std::move(info));
        }
        return out;
    }
    std::unique_ptr<MixerCardIo> Open(int card, std::string* error) override
    {
        auto& w = W();
        std::lock_guard<std::mutex> lock(w.mutex);
        auto& cards = CardsLocked(w);
        if (w.failOpen || card < 0 || size_t(card) >= cards.size()) {
            // The forced failure takes precedence over a bad card number in the message. The
            // caller may pass null for error.
            if (error)
                *error = w.failOpen ? "mixer device failed" : "no such mixer device";
            return nullptr;
        }
        auto io = std::make_unique<FakeCardIo>(cards[size_t(card)]);
        // Registered under the same lock that covered building the map, so no change can slip in
        // between the two unheard.
        w.open.push_back(io.get());
        return io;
    }
};

} // namespace

std::unique_ptr<MixerBackend> MakeFakeMixerBackend()
{
    return std::make_unique<FakeMixerBackend>();
}

// Open devices stay registered and keep their old card state. The next lookup builds a new default
// card.
void ResetFakeMixer()
{
    auto& w = W();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.custom = false;
    w.haveDefault = false;
    w.failOpen = false;
    w.cards.clear();
}

namespace FakeMixer {

void SetCards(std::vector<FakeSoundCard> cards)
{
    std::vector<SoundDeviceInfo> outs, ins;
    // Must run before the cards are moved from below. Numbering restarts per card and direction:
    // the first output of the second card becomes "fake:card1,out0" and its first input
    // "fake:card1,in0".
    for (size_t c = 0; c < cards.size(); ++c) {
        const std::string product = cards[c].name.substr(0, 31);
        int dev = 0;
        for (auto& n : cards[c].outputs)
            outs.push_back(
                {0, n, "fake:card" + std::to_string(c) + ",out" + std::to_string(dev++), product, int(c)});
        dev = 0;
        for (auto& n : cards[c].inputs)
            ins.push_back(
                {0, n, "fake:card" + std::to_string(c) + ",in" + std::to_string(dev++), product, int(c)});
    }
    {
        auto& w = W();
        std::lock_guard<std::mutex> lock(w.mutex);
        w.custom = true;
        w.cards.clear();
        for (auto& c : cards)
            w.cards.push_back(MakeState(std::move(c)));
    }
    // Called after the mutex is released, so the lock is not held across a call into the sound
    // side.
    FakeSound::SetDevices(std::move(outs), std::move(ins));
}

// Returns the definitions as given: values set later do not show, and removed elements are still
// included.
std::vector<FakeSoundCard> Cards()
{
    auto& w = W();
    std::lock_guard<std::mutex> lock(w.mutex);
    std::vector<FakeSoundCard> out;
    for (auto& c : CardsLocked(w))
        out.push_back(c->card);
    return out;
}

namespace {
// Runs f on a live element of a card (and its card and state index) under
// the lock; false when there is none or f refuses.
template <typename F> bool WithElement(int card, const std::string& name, int channel, F f)
{
    auto& w = W();
    std::lock_guard<std::mutex> lock(w.mutex);
    ElementState* e = FindLocked(w, card, name);
    // Only the upper bound is checked. Callers that need one particular channel refuse negative
    // ones themselves, while SetElementSwitch lets -1 through to mean every channel.
    if (!e || channel >= e->def.channels)
        return false;
    // The lookup has already refreshed the list and checked the card number, so indexing here is
    // within bounds.
    CardState* cs = w.cards[size_t(card)].get();
    return f(*e, cs, size_t(e - cs->elements.data()));
}
} // namespace

bool ElementVolume(int card, const std::string& element, bool capture, int channel, long* raw)
{
    return channel >= 0 && WithElement(card, element, channel, [&](ElementState& e, CardState*, size_t) {
               *raw = (capture ? e.captureVolume : e.playbackVolume)[channel];
               return true;
           });
}

bool SetElementVolume(int card, const std::string& element, bool capture, int channel, long raw)
{
    // Acts like a change made outside the program: the value is clamped as in SetVolume, and each
    // open device that has the element gets an event.
    return channel >= 0 && WithElement(card, element, channel, [&](ElementState& e, CardState* cs, size_t i) {
               const long mn = capture ? e.def.captureMin : e.def.playbackMin;
               const long mx = capture ? e.def.captureMax : e.def.playbackMax;
               (capture ? e.captureVolume : e.playbackVolume)[channel] = std::clamp(raw, mn, mx);
               FakeCardIo::NotifyLocked(cs, i, false);
               return true;
           });
}

bool ElementSwitch(int card, const std::string& element, bool capture, int channel, bool* on)
{
    return channel >= 0 && WithElement(card, element, channel, [&](ElementState& e, CardState*, size_t) {
               *on = (capture ? e.captureSwitch : e.playbackSwitch)[channel];
               return true;
           });
}

bool SetElementSwitch(int card, const std::string& element, bool capture, int channel, bool on)
{
    return WithElement(card, element, channel, [&](ElementState&, CardState* cs, size_t i) {
        FakeCardIo::SetSwitchLocked(cs, i, capture, channel, on);
        return true;
    });
}

bool ElementEnumItem(int card, const std::string& element, int* item)
{
    return WithElement(card, element, 0, [&](ElementState& e, CardState*, size_t) {
        *item = e.item;
        // Without enum items the result is false, though the item has been written by then.
        return !e.def.enumItems.empty();
    });
}

bool SetElementEnumItem(int card, const std::string& element, int item)
{
    return WithElement(card, element, 0, [&](ElementState& e, CardState* cs, size_t i) {
        if (item < 0 || size_t(item) >= e.def.enumItems.size())
            return false;
        e.item = item;
        FakeCardIo::NotifyLocked(cs, i, false);
        return true;
    });
}

// The element's name is no longer found afterwards, so removing it twice returns false unless
// another live element has the same name. Devices are told through an information change.
bool RemoveElement(int card, const std::string& element)
{
    return WithElement(card, element, 0, [&](ElementState& e, CardState* cs, size_t i) {
        e.removed = true;
        FakeCardIo::NotifyLocked(cs, i, true);
        return true;
    });
}

// Affects later Open calls only; devices already open keep working.
void FailOpen(bool fail)
{
    auto& w = W();
    std::lock_guard<std::mutex> lock(w.mutex);
    w.failOpen = fail;
}

void Reset()
{
    ResetFakeMixer();
}

} // namespace FakeMixer
} // namespace vplat

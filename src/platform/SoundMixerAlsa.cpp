// The ALSA mixer backend: one card's simple-mixer elements ("hw:N"), their
// raw values, and their change events through the element callbacks.
#include "platform/SoundBackends.h"
#include "platform/SoundMixerBackends.h"

#include <alsa/asoundlib.h>
#include <alsa/version.h>

#include <poll.h>

namespace vplat {
namespace {

// Which stream directions the card's PCM devices offer.
void PcmDirections(int card, bool* playback, bool* capture)
{
    *playback = *capture = false;
    // Both answers stay false when the card's control interface can't be opened or the info
    // structure can't be allocated, so such a card counts as having no PCM device in either
    // direction.
    snd_ctl_t* ctl = nullptr;
    const std::string name = "hw:" + std::to_string(card);
    if (snd_ctl_open(&ctl, name.c_str(), 0) < 0)
        return;
    snd_pcm_info_t* info = nullptr;
    snd_pcm_info_malloc(&info);
    int dev = -1;
    // ALSA steps from -1 to the first device and sets dev back to -1 after the last one, so a zero
    // return alone does not end the loop.
    while (info && snd_ctl_pcm_next_device(ctl, &dev) == 0 && dev >= 0) {
        for (auto stream : {SND_PCM_STREAM_PLAYBACK, SND_PCM_STREAM_CAPTURE}) {
            // The same structure is filled in by each query, so device, subdevice and stream are
            // set again every time. A failed query means that the device lacks this direction.
            snd_pcm_info_set_device(info, unsigned(dev));
            snd_pcm_info_set_subdevice(info, 0);
            snd_pcm_info_set_stream(info, stream);
            if (snd_ctl_pcm_info(ctl, info) >= 0)
                *(stream == SND_PCM_STREAM_PLAYBACK ? playback : capture) = true;
        }
    }
    if (info)
        snd_pcm_info_free(info);
    snd_ctl_close(ctl);
}

class AlsaCardIo;

// The link between one ALSA element and its place in the list that Elements() returns. ALSA keeps
// a raw pointer to it as callback data, so its address must stay fixed while the callback is set.
struct ElementSlot {
    AlsaCardIo* io = nullptr;
    size_t index = 0;
    snd_mixer_elem_t* elem = nullptr; // nullptr once the element went away
    // ALSA channel ids in ascending order. The position in the list is the channel number callers
    // use, so an element with ids 0, 1 and 4 has channels 0, 1 and 2.
    std::vector<snd_mixer_selem_channel_id_t> playback, capture;
};

// Elements are addressed by slot index, fixed at construction. Removing an element only empties
// its slot, so the indexes held by callers keep their meaning for the life of the object.
class AlsaCardIo : public MixerCardIo {
public:
    static std::unique_ptr<AlsaCardIo> Open(int card, std::string* error)
    {
        snd_mixer_t* m = nullptr;
        int rc = snd_mixer_open(&m, 0);
        const std::string name = "hw:" + std::to_string(card);
        // The order matters: the simple-element class needs an attached card, and loading creates
        // the elements that the constructor walks. The chain stops at the first failure, leaving
        // that step's code in rc for the message.
        if (rc >= 0 && (rc = snd_mixer_attach(m, name.c_str())) >= 0
            && (rc = snd_mixer_selem_register(m, nullptr, nullptr)) >= 0 && (rc = snd_mixer_load(m)) >= 0)
            return std::unique_ptr<AlsaCardIo>(new AlsaCardIo(m));
        if (error)
            *error = "cannot open the mixer of " + name + ": " + snd_strerror(rc);
        if (m)
            snd_mixer_close(m);
        return nullptr;
    }
    ~AlsaCardIo() override
    {
        // Clearing the callbacks first keeps the close from calling ElementEvent on an object
        // under destruction. Slots whose element is gone are passed over, as ALSA has already
        // freed it.
        for (auto& s : m_slots)
            if (s->elem)
                snd_mixer_elem_set_callback(s->elem, nullptr);
        snd_mixer_close(m_mixer);
    }

    std::vector<MixerElementInfo> Elements() override
    {
        std::vector<MixerElementInfo> out;
        for (auto& s : m_slots) {
            snd_mixer_elem_t* e = s->elem;
            MixerElementInfo info;
            // A removed element still yields a default entry, so that position i in the result
            // stays slot i.
            if (!e) {
                out.push_back(info);
                continue;
            }
            info.name = snd_mixer_selem_get_name(e);
            info.index = int(snd_mixer_selem_get_index(e));
            info.playbackVolume = snd_mixer_selem_has_playback_volume(e);
            info.playbackSwitch = snd_mixer_selem_has_playback_switch(e);
            // The channel count covers volume and switch together and keeps its default when the
            // element has neither in this direction.
            if (info.playbackVolume || info.playbackSwitch)
                info.playbackChannels = int(s->playback.size());
            if (info.playbackVolume) {
                snd_mixer_selem_get_playback_volume_range(e, &info.playbackMin, &info.playbackMax);
                info.playbackVolumeJoined = snd_mixer_selem_has_playback_volume_joined(e);
            }
            info.captureVolume = snd_mixer_selem_has_capture_volume(e);
            info.captureSwitch = snd_mixer_selem_has_capture_switch(e);
            if (info.captureVolume || info.captureSwitch)
                info.captureChannels = int(s->capture.size());
            if (info.captureVolume) {
                snd_mixer_selem_get_capture_volume_range(e, &info.captureMin, &info.captureMax);
                info.captureVolumeJoined = snd_mixer_selem_has_capture_volume_joined(e);
            }
            // The group number is read only for exclusive switches, where it tells which elements
            // exclude one another.
            if (info.captureSwitch && snd_mixer_selem_has_capture_switch_exclusive(e)) {
                info.captureExclusive = true;
                info.captureGroup = snd_mixer_selem_get_capture_group(e);
            }
            if (snd_mixer_selem_is_enumerated(e)) {
                const int n = snd_mixer_selem_get_enum_items(e);
                for (int i = 0; i < n; ++i) {
                    // The buffer is zeroed and ALSA is offered one byte less than its size, so a
                    // name that fills the offered 63 bytes still ends in a null.
                    char text[64] = {};
                    // Stopping at the first unreadable name, rather than skipping it, keeps
                    // position i in the list equal to ALSA's item i.
                    if (snd_mixer_selem_get_enum_item_name(e, unsigned(i), sizeof text - 1, text) < 0)
                        break;
                    info.enumItems.push_back(text);
                }
                info.enumCapture = snd_mixer_selem_is_enum_capture(e);
            }
            out.push_back(std::move(info));
        }
        return out;
    }

    bool GetVolume(size_t element, bool capture, int channel, long* raw) override
    {
        snd_mixer_selem_channel_id_t ch;
        snd_mixer_elem_t* e = Channel(element, capture, channel, &ch);
        if (!e)
            return false;
        return (capture ? snd_mixer_selem_get_capture_volume(e, ch, raw)
                        : snd_mixer_selem_get_playback_volume(e, ch, raw))
            >= 0;
    }
    bool SetVolume(size_t element, bool capture, int channel, long raw) override
    {
        // ALSA takes volumes as long and switches as int, hence the explicit template argument
        // here and in SetSwitch. The raw value is passed on without a range check.
        return Write<long>(element, capture, channel, raw, snd_mixer_selem_set_playback_volume_all,
                           snd_mixer_selem_set_capture_volume_all, snd_mixer_selem_set_playback_volume,
                           snd_mixer_selem_set_capture_volume);
    }
    bool GetSwitch(size_t element, bool capture, int channel, bool* on) override
    {
        snd_mixer_selem_channel_id_t ch;
        snd_mixer_elem_t* e = Channel(element, capture, channel, &ch);
        int v = 0;
        if (!e
            || (capture ? snd_mixer_selem_get_capture_switch(e, ch, &v)
                        : snd_mixer_selem_get_playback_switch(e, ch, &v))
                < 0)
            return false;
        *on = v != 0;
        return true;
    }
    bool SetSwitch(size_t element, bool capture, int channel, bool on) override
    {
        return Write<int>(element, capture, channel, on ? 1 : 0, snd_mixer_selem_set_playback_switch_all,
                          snd_mixer_selem_set_capture_switch_all, snd_mixer_selem_set_playback_switch,
                          snd_mixer_selem_set_capture_switch);
    }
    bool GetEnumItem(size_t element, int* item) override
    {
        // Only the first channel is read; SetEnumItem writes the others to match it where the
        // element has them.
        snd_mixer_elem_t* e = Live(element);
        unsigned v = 0;
        if (!e || !snd_mixer_selem_is_enumerated(e)
            || snd_mixer_selem_get_enum_item(e, SND_MIXER_SCHN_MONO, &v) < 0)
            return false;
        *item = int(v);
        return true;
    }
    bool SetEnumItem(size_t element, int item) override
    {
        snd_mixer_elem_t* e = Live(element);
        // The range is checked while item is still signed, as a negative number would turn into a
        // huge one in the unsigned cast below.
        if (!e || !snd_mixer_selem_is_enumerated(e) || item < 0 || item >= snd_mixer_selem_get_enum_items(e))
            return false;
        // The first channel decides the result. A refusal on a later channel just ends the loop,
        // since an element with a single item has no further channels to set.
        if (snd_mixer_selem_set_enum_item(e, SND_MIXER_SCHN_MONO, unsigned(item)) < 0)
            return false;
        // Elements with an item per channel: the others follow the first.
        for (int ch = 1; ch <= SND_MIXER_SCHN_LAST; ++ch)
            if (snd_mixer_selem_set_enum_item(e, snd_mixer_selem_channel_id_t(ch), unsigned(item)) < 0)
                break;
        return true;
    }
    std::vector<int> PollDescriptors() const override
    {
        const int n = snd_mixer_poll_descriptors_count(m_mixer);
        if (n <= 0)
            return {};
        std::vector<struct pollfd> pfds(static_cast<size_t>(n));
        // A negative result skips the loop and gives an empty list, the same as a mixer without
        // descriptors.
        const int got = snd_mixer_poll_descriptors(m_mixer, pfds.data(), unsigned(n));
        std::vector<int> fds;
        for (int i = 0; i < got; ++i)
            fds.push_back(pfds[size_t(i)].fd);
        return fds;
    }
    void HandleEvents(const EventSink& sink) override
    {
        snd_mixer_handle_events(m_mixer); // runs ElementEvent for each change
        std::vector<std::pair<size_t, bool>> events;
        // The queue is emptied before the sink runs, so events that arrive while it works go into
        // m_events for the next call and don't disturb this loop.
        events.swap(m_events);
        for (auto& [element, info] : events)
            sink(element, info);
    }

private:
    explicit AlsaCardIo(snd_mixer_t* m) : m_mixer(m)
    {
        for (snd_mixer_elem_t* e = snd_mixer_first_elem(m); e; e = snd_mixer_elem_next(e)) {
            // Inactive elements get no slot, so slot indexes count active elements only and can
            // differ from ALSA's own order numbers.
            if (!snd_mixer_selem_is_active(e))
                continue;
            auto slot = std::make_unique<ElementSlot>();
            slot->io = this;
            slot->index = m_slots.size();
            slot->elem = e;
            for (int ch = 0; ch <= SND_MIXER_SCHN_LAST; ++ch) {
                auto id = snd_mixer_selem_channel_id_t(ch);
                if (snd_mixer_selem_has_playback_channel(e, id))
                    slot->playback.push_back(id);
                if (snd_mixer_selem_has_capture_channel(e, id))
                    slot->capture.push_back(id);
            }
            // The slot is handed over before the callback is set, because ElementEvent finds its
            // object only through this pointer. Moving the unique_ptr into m_slots afterwards
            // leaves the slot's address unchanged.
            snd_mixer_elem_set_callback_private(e, slot.get());
            snd_mixer_elem_set_callback(e, &AlsaCardIo::ElementEvent);
            m_slots.push_back(std::move(slot));
        }
    }

    // Runs inside snd_mixer_handle_events and only queues pairs of slot index and information
    // flag; true means the element changed its information or went away, false that its value
    // changed. HandleEvents passes them to the sink once ALSA has finished.
    static int ElementEvent(snd_mixer_elem_t* e, unsigned int mask)
    {
        auto* slot = static_cast<ElementSlot*>(snd_mixer_elem_get_callback_private(e));
        if (!slot)
            return 0;
        // The remove mask has all bits set, so it must be compared whole and before the bit tests;
        // otherwise a removal would also pass as a value change.
        if (mask == SND_CTL_EVENT_MASK_REMOVE) {
            slot->elem = nullptr; // freed by ALSA after this call
            slot->io->m_events.emplace_back(slot->index, true);
            return 0;
        }
        // One event can carry both bits, and then it queues two entries, the value change first.
        if (mask & SND_CTL_EVENT_MASK_VALUE)
            slot->io->m_events.emplace_back(slot->index, false);
        if (mask & SND_CTL_EVENT_MASK_INFO)
            slot->io->m_events.emplace_back(slot->index, true);
        return 0;
    }

    // A value to every channel (channel -1) or to one, in one direction.
    template <typename V>
    bool Write(size_t element, bool capture, int channel, V value, int (*allPlayback)(snd_mixer_elem_t*, V),
               int (*allCapture)(snd_mixer_elem_t*, V),
               int (*onePlayback)(snd_mixer_elem_t*, snd_mixer_selem_channel_id_t, V),
               int (*oneCapture)(snd_mixer_elem_t*, snd_mixer_selem_channel_id_t, V))
    {
        if (channel < 0) {
            snd_mixer_elem_t* e = Live(element);
            return e && (capture ? allCapture : allPlayback)(e, value) >= 0;
        }
        snd_mixer_selem_channel_id_t ch;
        snd_mixer_elem_t* e = Channel(element, capture, channel, &ch);
        return e && (capture ? oneCapture : onePlayback)(e, ch, value) >= 0;
    }

    // Gives nullptr both for an index out of range and for an element that went away, so callers
    // need a single check.
    snd_mixer_elem_t* Live(size_t element) const
    {
        return element < m_slots.size() ? m_slots[element]->elem : nullptr;
    }
    // Turns a caller's channel number into ALSA's id for that direction. Indexing m_slots is sound
    // here because Live has already checked the element index. Channel -1 is refused, so reads
    // must name a channel; only Write gives it a meaning.
    snd_mixer_elem_t* Channel(size_t element, bool capture, int channel,
                              snd_mixer_selem_channel_id_t* id) const
    {
        snd_mixer_elem_t* e = Live(element);
        if (!e)
            return nullptr;
        const auto& list = capture ? m_slots[element]->capture : m_slots[element]->playback;
        if (channel < 0 || size_t(channel) >= list.size())
            return nullptr;
        *id = list[size_t(channel)];
        return e;
    }

    snd_mixer_t* m_mixer;
    std::vector<std::unique_ptr<ElementSlot>> m_slots;
    std::vector<std::pair<size_t, bool>> m_events;
};

class AlsaMixerBackend : public MixerBackend {
public:
    std::vector<MixerCardInfo> Cards() override
    {
        std::vector<MixerCardInfo> out;
        // The table is rebuilt together with the result, so both keep the same order.
        m_cards.clear();
        int card = -1;
        while (snd_card_next(&card) == 0 && card >= 0) {
            MixerCardInfo info;
            info.caps.productName = AlsaCardProductName(card);
            // These are the version numbers of the ALSA headers used for the build, not of the
            // library loaded at run time; 1.2 gives 1 << 8 | 2 = 258.
            info.caps.driverVersion = uint32_t(SND_LIB_MAJOR << 8 | SND_LIB_MINOR);
            PcmDirections(card, &info.playbackPcm, &info.capturePcm);
            m_cards.push_back(card);
            out.push_back(std::move(info));
        }
        return out;
    }
    std::unique_ptr<MixerCardIo> Open(int index, std::string* error) override
    {
        // The card list is read here only when none is known yet. Otherwise the index refers to
        // the latest Cards() result, even if cards came or went since.
        if (m_cards.empty())
            Cards();
        if (index < 0 || size_t(index) >= m_cards.size()) {
            if (error)
                *error = "no such mixer device";
            return nullptr;
        }
        return AlsaCardIo::Open(m_cards[size_t(index)], error);
    }

private:
    // Card numbers can have gaps: with cards 0 and 2 present the table is {0, 2}, and mixer index
    // 1 opens "hw:2".
    std::vector<int> m_cards; // mixer index -> ALSA card number
};

} // namespace

std::unique_ptr<MixerBackend> MakeAlsaMixerBackend()
{
    return std::make_unique<AlsaMixerBackend>();
}

} // namespace vplat

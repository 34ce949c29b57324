// TWaveMix: channels of waves mixed into one output stream (see WaveMixer.h).
#include "platform/WaveMixer.h"

#include "platform/Trace.h"
#include "platform/WavFile.h"

#include <speex/speex_resampler.h>

#include <algorithm>

namespace vplat {
namespace {

// The length of one mixing period. OpenStream asks the device for it and Fill counts silence in
// it, so both must use the same value: 10 silent periods make the default 100 ms.
constexpr int kPeriodMs = 10;

// The whole of an interleaved 16-bit buffer at another rate (once per
// opened wave, so the better quality costs nothing while playing).
std::vector<int16_t> Resample(const std::vector<int16_t>& in, int channels, int inRate, int outRate)
{
    const size_t inFrames = in.size() / size_t(channels);
    // Rounded to the nearest frame, in 64 bits so that the product does not wrap: 1000 frames from
    // 44100 to 48000 give (48,000,000 + 22,050) / 44,100 = 1088.
    const size_t outFrames
        = size_t((uint64_t(inFrames) * uint64_t(outRate) + uint64_t(inRate) / 2) / uint64_t(inRate));
    int err = 0;
    SpeexResamplerState* st
        = speex_resampler_init(spx_uint32_t(channels), spx_uint32_t(inRate), spx_uint32_t(outRate), 5, &err);
    if (!st)
        return {};
    // Drops the filter's leading delay so that the wave starts at once. Its last frames then stay
    // inside the filter until the zeros below push them out.
    speex_resampler_skip_zeros(st);
    // Room for the tail that the latency flush gives.
    std::vector<int16_t> out((outFrames + 1024) * size_t(channels));
    size_t made = 0;
    // Both lengths go in as the room offered and come back as the frames used and made, so the
    // positions advance by the returned values. A call that moves neither ends the loop, which
    // would otherwise spin.
    auto run = [&](const int16_t* src, size_t frames) {
        while (frames > 0 && made < outFrames + 1024) {
            spx_uint32_t inLen = spx_uint32_t(std::min<size_t>(frames, 1u << 20));
            spx_uint32_t outLen = spx_uint32_t(outFrames + 1024 - made);
            speex_resampler_process_interleaved_int(st, src, &inLen, out.data() + made * size_t(channels),
                                                    &outLen);
            made += outLen;
            src += size_t(inLen) * size_t(channels);
            frames -= inLen;
            if (inLen == 0 && outLen == 0)
                break;
        }
    };
    run(in.data(), inFrames);
    const std::vector<int16_t> zeros(size_t(speex_resampler_get_input_latency(st)) * size_t(channels), 0);
    run(zeros.data(), zeros.size() / size_t(channels));
    speex_resampler_destroy(st);
    // Cuts to what was made, or to the wanted length if the flush gave more; the next line fills a
    // shortfall with silence, so the result has exactly outFrames frames.
    out.resize(std::min(made, outFrames) * size_t(channels));
    out.resize(outFrames * size_t(channels), 0);
    return out;
}

} // namespace

TWaveMix::TWaveMix(QObject* owner) : TWaveMix(Options{}, owner)
{ }

TWaveMix::TWaveMix(const Options& options, QObject* owner) : QObject(owner), m_options(options)
{
    m_options.sampleRate = std::clamp(m_options.sampleRate, 8000, 96000);
    // With at most 32 channels, one voice each at a time, a sample sum stays within 32 * 32768 =
    // 1,048,576, which fits the 32-bit sums in Fill.
    m_options.channels = std::clamp(m_options.channels, 2, 32);
    m_options.idleCloseMs = std::max(0, m_options.idleCloseMs);
    m_channels.resize(size_t(m_options.channels));
    m_devices = SoundOutputDevices();
}

TWaveMix::~TWaveMix()
{
    // The stream's callback uses this object. Members are destroyed in reverse order, so without
    // this call the queues and the mutex would be gone before m_out is.
    CloseStream();
}

std::string TWaveMix::DeviceName(int index) const
{
    return index >= 0 && index < DeviceCount() ? m_devices[size_t(index)].productName : std::string();
}

bool TWaveMix::Activate(bool on)
{
    if (!on) {
        m_active = false;
        CloseStream();
        return true;
    }
    // A failed stream must go first: OpenStream takes an existing m_out as success and would leave
    // the dead one in place.
    DropFailedStream();
    bool idle;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        idle = IdleLocked();
    }
    const bool wasActive = m_active;
    m_active = true;
    if (!idle)
        return OpenStream();
    if (wasActive)
        return true;
    // Switched on: a device that cannot be opened means no sound; it is
    // tried again at each Play.
    if (!OpenStream())
        return false;
    // The opening was only a test. Nothing is queued, so the device is given back until Play needs
    // it.
    CloseStream();
    return true;
}

bool TWaveMix::SetCurrentDevice(int index)
{
    if (index != kDefaultSoundDevice && (index < 0 || index >= DeviceCount())) {
        Trace("wave mixer: no wave-out device " + std::to_string(index));
        return false;
    }
    if (index == m_device)
        return true;
    m_device = index;
    if (!m_out)
        return true;
    // The channels are untouched, so the waves go on from the same positions on the new device.
    CloseStream();
    return OpenStream();
}

TWaveMix::WaveHandle TWaveMix::OpenWave(const std::string& path, std::string* error)
{
    std::vector<int16_t> pcm;
    WavInfo info;
    std::string why;
    if (!ReadWavFile(path, pcm, info, &why)) {
        Trace("wave mixer: cannot open " + path + ": " + why);
        if (error)
            *error = why;
        return 0;
    }
    // Reading and converting are done before the lock is taken, so a long file does not hold up
    // the mixing thread.
    auto wave = std::make_shared<Wave>();
    wave->channels = info.channels;
    wave->pcm = info.sampleRate == m_options.sampleRate
        ? std::move(pcm)
        : Resample(pcm, info.channels, info.sampleRate, m_options.sampleRate);
    wave->frames = wave->pcm.size() / size_t(wave->channels);
    std::lock_guard<std::mutex> lock(m_mutex);
    const WaveHandle h = m_nextHandle++;
    // Handle 0 means no wave, so the counter steps over it when it wraps from 4294967295.
    if (m_nextHandle == 0)
        m_nextHandle = 1;
    m_waves[h] = std::move(wave);
    return h;
}

bool TWaveMix::FreeWave(WaveHandle wave)
{
    bool idle;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_waves.erase(wave) == 0)
            return false;
        // Removes the wave from every queue under the same lock as the map entry. A wave queued
        // behind it moves to the front and sounds in the next period.
        for (auto& ch : m_channels)
            ch.erase(std::remove_if(ch.begin(), ch.end(), [&](const Voice& v) { return v.handle == wave; }),
                     ch.end());
        idle = IdleLocked();
    }
    if (idle)
        CloseStream(); // stopped on purpose: cut now, the device is free at once
    return true;
}

bool TWaveMix::Play(int channel, WaveHandle wave, int loops, int flags)
{
    if (channel < 0 || channel >= ChannelCount() || loops < 0 || loops > kWaveMixLoopForever
        || (flags != kWaveMixQueue && flags != kWaveMixPlayNow))
        return false;
    Voice v;
    {
        // The lock is let go again before OpenStream, which takes the same non-recursive mutex.
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_waves.find(wave);
        if (it == m_waves.end())
            return false;
        v.handle = wave;
        v.wave = it->second;
    }
    v.endless = loops == kWaveMixLoopForever;
    // Counts the repeats after the first pass: loops 2 gives three passes in all.
    v.loopsLeft = v.endless ? 0 : loops;
    DropFailedStream();
    // Opening comes before the queue is touched, so a failure leaves even a kWaveMixPlayNow
    // channel as it was. An inactive mixer skips this and only queues; Activate(true) then starts
    // the sound.
    if (m_active && !m_out && !OpenStream())
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto& ch = m_channels[size_t(channel)];
    if (flags == kWaveMixPlayNow)
        ch.clear();
    ch.push_back(std::move(v));
    m_silentPeriods = 0;
    return true;
}

bool TWaveMix::StopChannel(int channel)
{
    if (channel < 0 || channel >= ChannelCount())
        return false;
    bool idle;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_channels[size_t(channel)].clear();
        idle = IdleLocked();
    }
    if (idle)
        CloseStream();
    return true;
}

bool TWaveMix::ChannelPlaying(int channel) const
{
    if (channel < 0 || channel >= ChannelCount())
        return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_channels[size_t(channel)].empty();
}

bool TWaveMix::IdleLocked() const
{
    for (auto& ch : m_channels)
        if (!ch.empty())
            return false;
    return true;
}

bool TWaveMix::OpenStream()
{
    if (m_out)
        return true;
    const SoundFormat format{m_options.sampleRate, 2, kPeriodMs};
    std::string error;
    auto out = OpenSoundOutput(m_device, format, &error);
    if (!out) {
        Trace("wave mixer: cannot open wave-out device " + std::to_string(m_device) + ": " + error);
        return false;
    }
    {
        // Set before Start, because from then on Fill may run on the other thread and use these
        // fields.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_acc.assign(format.PeriodFrames() * 2, 0);
        m_silentPeriods = 0;
        m_closePosted = false;
    }
    if (!out->Start([this](int16_t* pcm, size_t frames) { Fill(pcm, frames); })) {
        Trace("wave mixer: wave-out device " + std::to_string(m_device) + " does not start");
        return false;
    }
    // Kept only once it runs. When Start fails, the local pointer releases the device and m_out
    // stays null.
    m_out = std::move(out);
    return true;
}

// Callers must not hold m_mutex: Stop waits for the mixing, and Fill needs that mutex to finish.
// Calling it without a stream does nothing.
void TWaveMix::CloseStream()
{
    if (!m_out)
        return;
    m_out->Stop(); // joins the mixing; no lock held, so a running period ends
    m_out.reset();
}

void TWaveMix::DropFailedStream()
{
    if (m_out && m_out->Failed()) {
        Trace("wave mixer: wave-out device " + std::to_string(m_device) + " failed");
        CloseStream();
    }
}

// Runs from the owner's event loop some time after Fill posted it. A Play may have come in
// between, so idleness is checked again and a busy stream is kept.
void TWaveMix::CloseIfIdle()
{
    bool idle;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closePosted = false;
        idle = IdleLocked();
    }
    if (idle)
        CloseStream();
}

void TWaveMix::Fill(int16_t* out, size_t frames)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_acc.size() < frames * 2)
        m_acc.resize(frames * 2); // only when a backend asks for more than one period
    int32_t* acc = m_acc.data();
    std::fill(acc, acc + frames * 2, 0);
    for (auto& ch : m_channels) {
        size_t done = 0;
        // One period may span several passes or waves. With 480 frames wanted and 40 left in a
        // looping wave, the first turn takes 40, rewinds, and the second takes 440.
        while (done < frames && !ch.empty()) {
            Voice& v = ch.front();
            const Wave& w = *v.wave;
            const size_t take = std::min(frames - done, w.frames - v.pos);
            const int16_t* src = w.pcm.data() + v.pos * size_t(w.channels);
            int32_t* dst = acc + done * 2;
            if (w.channels == 1) {
                for (size_t i = 0; i < take; ++i) {
                    dst[2 * i] += src[i];
                    dst[2 * i + 1] += src[i];
                }
            } else {
                for (size_t i = 0; i < take * 2; ++i)
                    dst[i] += src[i];
            }
            v.pos += take;
            done += take;
            if (v.pos < w.frames)
                continue;
            // The test for frames lets an empty wave be dropped even when endless; rewinding it
            // would never advance done and would hang the mixing.
            if (w.frames > 0 && (v.endless || v.loopsLeft > 0)) {
                if (!v.endless)
                    --v.loopsLeft;
                v.pos = 0;
            } else {
                ch.pop_front(); // what is queued behind goes on in this period
            }
        }
    }
    for (size_t i = 0; i < frames * 2; ++i)
        out[i] = int16_t(std::clamp(acc[i], -32768, 32767));
    if (!IdleLocked()) {
        m_silentPeriods = 0;
        return;
    }
    // Played out: free the device once its buffer has been heard.
    if (++m_silentPeriods * kPeriodMs >= m_options.idleCloseMs && !m_closePosted) {
        m_closePosted = true;
        // Posted rather than called, since CloseStream joins the mixing and this code runs inside
        // it. Qt drops the queued call if the mixer is destroyed first.
        QMetaObject::invokeMethod(
            this, [this] { CloseIfIdle(); }, Qt::QueuedConnection);
    }
}

} // namespace vplat

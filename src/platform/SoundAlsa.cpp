// ALSA backend: one thread per stream, non-blocking PCM with timed waits so
// that a vanished device ends the stream instead of hanging it.
#include "platform/SoundBackends.h"
#include "platform/Trace.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <thread>

namespace vplat {
namespace {

// Lists the PCM devices of the sound cards through ALSA and plays or records on them, with one
// thread for each started stream. The backend turns a device index into an ALSA name, opens and
// configures the PCM, and hands it to a stream object that owns it from then on. Output and input
// share the handle, the flags and the shutdown order of a common base. The output thread takes its
// samples from a fill callback or from the buffer queue; the input thread gathers whole periods
// for the capture callback. An error that ALSA cannot recover from marks the stream failed and
// ends its thread.
struct AlsaList {
    std::vector<SoundDeviceInfo> outputs, inputs;
};

// The card of a hint name such as "plughw:CARD=PCH,DEV=0"; -1 when none.
int CardOfHint(const std::string& name)
{
    // In "plughw:CARD=PCH,DEV=0" the tag is found at 7, the id starts at 12 and the comma is at
    // 15, which gives "PCH".
    size_t at = name.find("CARD=");
    if (at == std::string::npos)
        return -1;
    at += 5;
    size_t end = name.find(',', at);
    std::string id = name.substr(at, end == std::string::npos ? std::string::npos : end - at);
    // An id ALSA does not know comes back as a negative error code, so test for card >= 0 rather
    // than for -1.
    return id.empty() ? -1 : snd_card_get_index(id.c_str());
}

AlsaList ListDevices()
{
    AlsaList list;
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints)
        return list;
    for (void** h = hints; *h; ++h) {
        // Each string is allocated for the caller and may be null; free() below accepts null.
        char* name = snd_device_name_get_hint(*h, "NAME");
        char* desc = snd_device_name_get_hint(*h, "DESC");
        char* ioid = snd_device_name_get_hint(*h, "IOID");
        std::string n = name ? name : "";
        // One entry per card device: the plughw form converts rate and channels.
        if (n.rfind("plughw:", 0) == 0 || n.rfind("hw:", 0) == 0) {
            // "hw:CARD=PCH,DEV=0" becomes "plughw:CARD=PCH,DEV=0", so when ALSA lists both forms,
            // add() finds the id already there and skips the second.
            std::string id = n.rfind("hw:", 0) == 0 ? "plug" + n : n;
            std::string d = desc ? desc : id;
            std::replace(d.begin(), d.end(), '\n', ' ');
            std::string io = ioid ? ioid : "";
            const int card = CardOfHint(n);
            const std::string product = card >= 0 ? AlsaCardProductName(card) : std::string();
            auto add = [&](std::vector<SoundDeviceInfo>& v) {
                for (auto& e : v)
                    if (e.id == id)
                        return;
                v.push_back({int(v.size()), d, id, product, card});
            };
            // No IOID means the device works both ways: it goes into both lists, with an index of
            // its own in each.
            if (io.empty() || io == "Output")
                add(list.outputs);
            if (io.empty() || io == "Input")
                add(list.inputs);
        }
        free(name);
        free(desc);
        free(ioid);
    }
    snd_device_name_free_hint(hints);
    return list;
}

// Opens and configures a PCM; nullptr with a reason on failure.
snd_pcm_t* OpenPcm(const std::string& id, bool playback, const SoundFormat& f, std::string* error)
{
    snd_pcm_t* pcm = nullptr;
    // Non-blocking mode makes a busy device fail at once, and keeps later reads and writes from
    // holding up a stop.
    int rc = snd_pcm_open(&pcm, id.c_str(), playback ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE,
                          SND_PCM_NONBLOCK);
    if (rc < 0) {
        if (error)
            *error = std::string("cannot open ") + id + ": " + snd_strerror(rc);
        return nullptr;
    }
    // Four periods of buffer, in microseconds: a period of 10 ms gives 40000, that is 40 ms.
    unsigned latencyUs = unsigned(f.periodMs) * 4000u;
    rc = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, unsigned(f.channels),
                            unsigned(f.sampleRate), 1, latencyUs);
    if (rc < 0) {
        if (error)
            *error = std::string("cannot set up ") + id + ": " + snd_strerror(rc);
        snd_pcm_close(pcm);
        return nullptr;
    }
    return pcm;
}

// Run() uses members of the derived class, so each derived destructor calls Stop() itself, before
// those members go; joining in the base destructor would be too late.
class AlsaStream {
protected:
    ~AlsaStream() = default;
    void Join()
    {
        // The order matters: the flag is cleared first, so that a thread woken from WaitData(-1)
        // finds it false, and the PCM is closed only once the thread using it is gone. A second
        // call has nothing left to join or close.
        running_ = false;
        queue_.SetEnded();
        if (thread_.joinable())
            thread_.join();
        if (pcm_) {
            snd_pcm_drop(pcm_);
            snd_pcm_close(pcm_);
            pcm_ = nullptr;
        }
    }
    // Waits for the device; false when it is gone.
    bool WaitReady()
    {
        int rc = snd_pcm_wait(pcm_, 20); // short, so that Stop() joins quickly
        // A time-out returns 0 and passes as ready; the callers then find too little room or
        // -EAGAIN and loop, which checks running_ again. Errors that can be repaired, such as an
        // underrun, also end in true.
        if (rc < 0 && snd_pcm_recover(pcm_, rc, 1) < 0)
            return Lost(rc);
        return true;
    }
    bool Lost(int rc)
    {
        Trace(std::string("sound(alsa): device lost: ") + snd_strerror(rc));
        // Set before the queue ends, so that a writer woken from its wait already sees the
        // failure.
        failed_ = true;
        queue_.SetEnded();
        return false;
    }
    snd_pcm_t* pcm_ = nullptr;
    SoundFormat format_;
    std::thread thread_;
    // running_ stays true after a lost device, although the thread has returned; only Join()
    // clears it.
    std::atomic<bool> running_{false}, failed_{false};
    SoundBufferQueue queue_;
};

// A stream keeps the mode it began in: Start() refuses once buffered_ is set, Write() once fill_
// is set. mutex_ guards that choice and the launch of the thread, not the samples.
class AlsaOutput : public SoundOutput, AlsaStream {
public:
    AlsaOutput(snd_pcm_t* pcm, const SoundFormat& f)
    {
        pcm_ = pcm;
        format_ = f;
    }
    ~AlsaOutput() override { Stop(); }
    const SoundFormat& Format() const override { return format_; }
    bool Start(FillCallback fill) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (failed_ || buffered_ || running_)
            return false;
        fill_ = std::move(fill);
        Launch();
        return true;
    }
    bool Write(const int16_t* pcm, size_t frames, uint64_t tag) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (failed_ || fill_ || stopped_)
                return false;
            // Set before Launch(), so that the new thread waits for the push below instead of
            // writing silence.
            buffered_ = true;
            if (!running_)
                Launch();
        }
        queue_.Push(pcm, frames * size_t(format_.channels), frames, tag);
        return true;
    }
    void SetDoneCallback(DoneCallback done) override { queue_.SetDone(std::move(done)); }
    size_t QueuedFrames() const override { return queue_.QueuedFrames(); }
    bool WaitQueueBelow(size_t frames, int timeoutMs) override
    {
        // The second look at failed_ catches a device lost during the wait, since that loss also
        // ends the wait.
        return !failed_ && queue_.WaitBelow(frames, timeoutMs) && !failed_;
    }
    bool WaitIdle(int timeoutMs) override { return !failed_ && queue_.WaitBelow(0, timeoutMs) && !failed_; }
    void Reset() override { queue_.Drop(); }
    void Pause(bool paused) override { paused_ = paused; }
    void SetVolume(float gain) override { volume_ = std::clamp(gain, 0.0f, 1.0f); }
    uint64_t PlayedFrames() const override { return played_; }
    bool Failed() const override { return failed_; }
    void Stop() override
    {
        {
            // The lock is released before Join(): a callback on the stream's thread may be waiting
            // for it inside Write(), and joining with it held would then never return.
            std::lock_guard<std::mutex> lock(mutex_);
            stopped_ = true;
        }
        Join();
        queue_.Drop();
    }

private:
    void Launch()
    {
        running_ = true;
        thread_ = std::thread([this] { Run(); });
    }
    void Run()
    {
        size_t period = format_.PeriodFrames();
        std::vector<int16_t> buf(period * size_t(format_.channels));
        while (running_) {
            if (paused_ || (buffered_ && queue_.QueuedFrames() == 0)) {
                if (paused_)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                else
                    queue_.WaitData(-1); // until a buffer comes or the stream stops
                // Checked again because a stop also ends the wait, and a pause may have begun
                // meanwhile. A callback-driven stream leaving a pause has an empty queue too and
                // just goes round once more.
                if (paused_ || queue_.QueuedFrames() == 0)
                    continue;
            }
            if (!WaitReady())
                return;
            snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
            if (avail < 0) {
                if (snd_pcm_recover(pcm_, int(avail), 1) < 0) {
                    Lost(int(avail));
                    return;
                }
                continue;
            }
            // Samples are taken only when a whole period fits (480 frames at 48000 Hz and 10 ms).
            // A write into less room would be cut short, and the samples already pulled would be
            // lost.
            if (size_t(avail) < period)
                continue;
            // Pull() leaves the rest of the buffer as it is, so a last buffer of 200 frames is
            // followed by 280 frames of silence, not by old samples.
            std::fill(buf.begin(), buf.end(), 0);
            if (buffered_)
                queue_.Pull(buf.data(), period, format_.channels);
            else if (fill_)
                fill_(buf.data(), period);
            // The gain is at most 1, so the result fits 16 bits. At 0.5 a sample of 1001 becomes
            // 501, as lround rounds halves away from zero.
            float v = volume_;
            if (v != 1.0f)
                for (auto& x : buf)
                    x = int16_t(std::lround(x * v));
            snd_pcm_sframes_t w = snd_pcm_writei(pcm_, buf.data(), period);
            if (w < 0 && snd_pcm_recover(pcm_, int(w), 1) < 0) {
                Lost(int(w));
                return;
            }
            // Counts the frames ALSA accepted, padding included, not those already heard.
            if (w > 0)
                played_ += uint64_t(w);
        }
    }
    std::mutex mutex_;
    FillCallback fill_;
    bool buffered_ = false, stopped_ = false;
    std::atomic<bool> paused_{false};
    std::atomic<float> volume_{1.0f};
    std::atomic<uint64_t> played_{0};
};

class AlsaInput : public SoundInput, AlsaStream {
public:
    AlsaInput(snd_pcm_t* pcm, const SoundFormat& f)
    {
        pcm_ = pcm;
        format_ = f;
    }
    ~AlsaInput() override { Stop(); }
    const SoundFormat& Format() const override { return format_; }
    bool Start(CaptureCallback capture) override
    {
        if (failed_ || running_ || !pcm_)
            return false;
        capture_ = std::move(capture);
        // A PCM that is only prepared captures nothing, so it is started before the thread first
        // waits for data.
        snd_pcm_start(pcm_);
        running_ = true;
        thread_ = std::thread([this] { Run(); });
        return true;
    }
    bool Failed() const override { return failed_; }
    void Stop() override { Join(); }

private:
    void Run()
    {
        size_t period = format_.PeriodFrames();
        std::vector<int16_t> buf(period * size_t(format_.channels));
        size_t have = 0;
        while (running_) {
            if (!WaitReady())
                return;
            // A read may bring less than asked for. With 300 of 480 frames in hand, the next one
            // asks for 180 and stores them behind the first 300, in stereo from sample 600 on.
            snd_pcm_sframes_t r
                = snd_pcm_readi(pcm_, buf.data() + have * size_t(format_.channels), period - have);
            if (r == -EAGAIN)
                continue;
            if (r < 0) {
                if (snd_pcm_recover(pcm_, int(r), 1) < 0) {
                    Lost(int(r));
                    return;
                }
                // After an overrun, recovery leaves the PCM prepared but not running, so capture
                // must be started again. The frames gathered before the gap stay in buf and open
                // the next period.
                snd_pcm_start(pcm_);
                continue;
            }
            have += size_t(r);
            if (have == period) {
                if (capture_)
                    capture_(buf.data(), period);
                have = 0;
            }
        }
    }
    CaptureCallback capture_;
};

// ALSA's own error printer writes to stderr; its lines go to the trace.
void AlsaErrorToTrace(const char* file, int line, const char* function, int err, const char* fmt, ...)
{
    (void)file;
    (void)line;
    (void)err;
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    Trace(std::string("sound(alsa): ") + (function ? function : "") + ": " + text);
}

class AlsaBackend : public SoundBackend {
public:
    // The handler applies to the whole process, not to this object.
    AlsaBackend() { snd_lib_error_set_handler(AlsaErrorToTrace); }
    std::string Name() const override { return "alsa"; }
    bool Works() override
    {
        // Starting from -1, snd_card_next gives the first card, or leaves -1 when there is none.
        // No PCM is opened, so a busy card still counts.
        int card = -1;
        return snd_card_next(&card) == 0 && card >= 0;
    }
    std::vector<SoundDeviceInfo> OutputDevices() override { return ListDevices().outputs; }
    std::vector<SoundDeviceInfo> InputDevices() override { return ListDevices().inputs; }
    std::unique_ptr<SoundOutput> OpenOutput(int index, const SoundFormat& format, std::string* error) override
    {
        std::string id;
        if (!ValidSoundFormat(format, error) || !Resolve(true, index, &id, error))
            return nullptr;
        snd_pcm_t* pcm = OpenPcm(id, true, format, error);
        return pcm ? std::make_unique<AlsaOutput>(pcm, format) : nullptr;
    }
    std::unique_ptr<SoundInput> OpenInput(int index, const SoundFormat& format, std::string* error) override
    {
        std::string id;
        if (!ValidSoundFormat(format, error) || !Resolve(false, index, &id, error))
            return nullptr;
        snd_pcm_t* pcm = OpenPcm(id, false, format, error);
        return pcm ? std::make_unique<AlsaInput>(pcm, format) : nullptr;
    }

private:
    static bool Resolve(bool output, int index, std::string* id, std::string* error)
    {
        if (index == kDefaultSoundDevice) {
            *id = "default";
            return true;
        }
        // Listed anew, so the index is read against the devices present now, which may differ from
        // those the caller saw.
        auto list = ListDevices();
        auto& v = output ? list.outputs : list.inputs;
        if (index < 0 || size_t(index) >= v.size()) {
            if (error)
                *error = "no such sound device";
            return false;
        }
        *id = v[size_t(index)].id;
        return true;
    }
};

} // namespace

std::string AlsaCardProductName(int card)
{
    char* name = nullptr;
    std::string text;
    if (snd_card_get_name(card, &name) == 0 && name)
        text = name;
    free(name);
    // The wave API's 31 characters, not cut inside a UTF-8 sequence.
    if (text.size() > 31) {
        // The limit counts bytes. If a two-byte character fills bytes 30 and 31, text[31] is a
        // continuation byte, cut goes back to 30 and the whole character is dropped.
        size_t cut = 31;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut;
        text.resize(cut);
    }
    return text;
}

std::unique_ptr<SoundBackend> MakeAlsaSoundBackend()
{
    return std::make_unique<AlsaBackend>();
}

} // namespace vplat

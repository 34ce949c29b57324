// Buffered-output queue shared by the sound backends.
#include "platform/SoundBackends.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace vplat {

// Checks sound formats and queues tagged PCM buffers between a writer and a player. Push appends
// at the back, Pull copies from the front, and each buffer's tag goes to the callback with true
// when it was used up or false when Drop discarded it. One mutex guards the buffers and a second
// the callback, which runs after the first is released so that it may push again.
bool ValidSoundFormat(const SoundFormat& f, std::string* error)
{
    bool ok = f.sampleRate >= 4000 && f.sampleRate <= 192000 && (f.channels == 1 || f.channels == 2)
        && (f.periodMs == 10 || f.periodMs == 20);
    if (!ok && error)
        *error = "unsupported sound format";
    return ok;
}

// Waits for a callback in progress on another thread, so the old one is no longer running when
// this returns there.
void SoundBufferQueue::SetDone(SoundOutput::DoneCallback done)
{
    std::lock_guard<std::recursive_mutex> d(doneMutex_);
    done_ = std::move(done);
}

void SoundBufferQueue::Push(const int16_t* pcm, size_t samples, size_t frames, uint64_t tag)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        Buffer b;
        b.pcm.assign(pcm, pcm + samples);
        b.tag = tag;
        // A push of zero frames keeps the earlier channel count.
        channels_ = frames ? int(samples / frames) : channels_;
        if (channels_ < 1)
            channels_ = 1;
        queuedFrames_ += frames;
        buffers_.push_back(std::move(b));
    }
    cv_.notify_all();
}

size_t SoundBufferQueue::Pull(int16_t* out, size_t frames, int channels)
{
    std::vector<uint64_t> finished;
    size_t taken = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        size_t want = frames * size_t(channels);
        size_t got = 0;
        while (got < want && !buffers_.empty()) {
            Buffer& b = buffers_.front();
            // A pull may span buffers: wanting 960 samples from two of 600 finishes the first and
            // takes 360 of the second, whose position stays for the next pull.
            size_t n = std::min(want - got, b.pcm.size() - b.pos);
            if (n)
                std::memcpy(out + got, b.pcm.data() + b.pos, n * sizeof(int16_t));
            b.pos += n;
            got += n;
            if (b.pos >= b.pcm.size()) {
                finished.push_back(b.tag);
                buffers_.pop_front();
            }
        }
        taken = got / size_t(channels);
        // The count is unsigned, so the subtraction is capped to keep it from wrapping.
        queuedFrames_ -= std::min(queuedFrames_, taken);
        if (buffers_.empty())
            queuedFrames_ = 0;
    }
    cv_.notify_all();
    if (!finished.empty()) {
        std::lock_guard<std::recursive_mutex> d(doneMutex_);
        if (done_)
            for (uint64_t t : finished)
                done_(t, true);
    }
    return taken;
}

size_t SoundBufferQueue::QueuedFrames() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return queuedFrames_;
}

bool SoundBufferQueue::WaitBelow(size_t frames, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    // No count is below zero, so a limit of 0 instead means waiting until the buffers are gone.
    bool ok = cv_.wait_until(
        lock, until, [&] { return ended_ || queuedFrames_ < frames || (frames == 0 && buffers_.empty()); });
    if (frames == 0)
        return buffers_.empty();
    return ok && queuedFrames_ < frames;
}

// A negative timeout waits without limit. Buffers left after the end still give true, so they can
// be drained.
bool SoundBufferQueue::WaitData(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    auto ready = [&] { return ended_ || !buffers_.empty(); };
    if (timeoutMs < 0)
        cv_.wait(lock, ready);
    else
        cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
    return !buffers_.empty();
}

void SoundBufferQueue::Drop()
{
    std::deque<Buffer> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Swapped out under the lock, so the callbacks can run without it.
        dropped.swap(buffers_);
        queuedFrames_ = 0;
    }
    cv_.notify_all();
    if (!dropped.empty()) {
        std::lock_guard<std::recursive_mutex> d(doneMutex_);
        if (done_)
            for (auto& b : dropped)
                done_(b.tag, false);
    }
}

void SoundBufferQueue::Wake()
{
    cv_.notify_all();
}

void SoundBufferQueue::SetEnded()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
    }
    cv_.notify_all();
}

} // namespace vplat

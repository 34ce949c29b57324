// Factories of the built-in sound backends and helpers they share.
#pragma once
#include "platform/SoundDevice.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace vplat {

std::unique_ptr<SoundBackend> MakeAlsaSoundBackend();
std::unique_ptr<SoundBackend> MakeFakeSoundBackend();

bool ValidSoundFormat(const SoundFormat& f, std::string* error);

// The card of the counted fake devices, and of the fake mixer's default card.
inline constexpr char kFakeCardName[] = "Fake Sound Card";
// The fake mixer's cards and element states back to the defaults (the
// fake sound backend calls it when its devices are reset or recounted).
void ResetFakeMixer();
// The product name of ALSA card `card` (its short name, cut to 31
// characters): the same text for its PCM devices and its mixer.
std::string AlsaCardProductName(int card);

// The queue of a buffered output stream, shared by the backends: buffers in
// order, done callbacks run outside the lock.
class SoundBufferQueue {
public:
    void SetDone(SoundOutput::DoneCallback done);
    void Push(const int16_t* pcm, size_t samples, size_t frames, uint64_t tag);
    // Takes up to `frames` frames into `out` (interleaved, `channels`), the
    // rest of out is left as it is. Returns the frames taken. Runs the done
    // callbacks of finished buffers.
    size_t Pull(int16_t* out, size_t frames, int channels);
    size_t QueuedFrames() const;
    bool WaitBelow(size_t frames, int timeoutMs);
    bool WaitData(int timeoutMs); // until something is queued or ended; < 0: no limit
    void Drop();                  // every buffer: done with played=false
    void Wake();                  // wakes waiters (stream ended)
    void SetEnded();              // waits return at once from now on

private:
    struct Buffer {
        std::vector<int16_t> pcm;
        size_t pos = 0; // samples taken
        uint64_t tag = 0;
    };
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Buffer> buffers_;
    size_t queuedFrames_ = 0;
    int channels_ = 1;
    bool ended_ = false;
    SoundOutput::DoneCallback done_;
    std::recursive_mutex doneMutex_; // serialises done callbacks (Reset may run inside one)
};

} // namespace vplat

// The engine's sound devices and the two sample rings between their threads
// and the media thread. The devices run only while the engine has work
// (Open at its start, Close when it goes idle); the rings are made once,
// so a tick moves samples without allocating.
//
// Threading: Open and Close under the engine's lock (media thread, or the
// API thread choosing devices); the device callbacks take only the ring
// lock; TakeInput / PutOutput run on the media thread and take the ring
// lock for a copy.
#pragma once

#include "platform/SoundDevice.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qvrtp {

// A fixed ring of samples; the oldest give way when it is full.
class SampleRing {
public:
    explicit SampleRing(size_t capacity) : m_buf(capacity) { }
    size_t Size() const { return m_size; }
    void Clear() { m_head = m_size = 0; }
    void Push(const int16_t* pcm, size_t n);
    // Takes up to n samples; returns how many.
    size_t Pop(int16_t* out, size_t n);
    // Drops the oldest until `keep` are left.
    void KeepNewest(size_t keep);

private:
    std::vector<int16_t> m_buf;
    size_t m_head = 0, m_size = 0;
};

class DeviceBridge {
public:
    explicit DeviceBridge(int deviceRate);
    ~DeviceBridge();

    int Rate() const { return m_rate; }
    size_t PeriodFrames() const { return size_t(m_rate) / 100; }

    // Opens the microphone and the speaker (each may fail on its own, with a
    // trace line); true when both opened.
    bool Open(int waveIn, int waveOut);
    void Close();
    bool IsOpen() const { return m_in || m_out; }
    // Traces a device that failed while open, once; the call goes on silent.
    void TraceFailures();
    bool InputUsable() const { return m_in && !m_inFailed; }
    bool OutputUsable() const { return m_out && !m_outFailed; }

    // 10 ms of microphone at the device rate; false when not yet there.
    bool TakeInput(int16_t* out);
    // Device-rate samples for the speaker.
    void PutOutput(const int16_t* pcm, size_t n);

private:
    int m_rate;
    std::unique_ptr<vplat::SoundInput> m_in;
    std::unique_ptr<vplat::SoundOutput> m_out;
    bool m_inFailed = false, m_outFailed = false;
    std::mutex m_ringMutex;
    // Until the speaker has asked for its first period nothing is queued
    // for it, and the microphone's first take starts from its newest
    // period: what piles up while a device starts would stay as delay.
    bool m_outStarted = false, m_inTaken = false;
    SampleRing m_inRing, m_outRing;
};

} // namespace qvrtp

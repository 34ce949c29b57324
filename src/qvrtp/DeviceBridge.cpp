/*
 * Joins the sound devices, which run on their own threads, to a media clock that takes and gives
 * 10 ms at a time. The microphone callback fills one ring that TakeInput empties, and PutOutput
 * fills another that the speaker callback empties. One mutex guards both rings, which have no lock
 * of their own. When a ring runs too full its oldest samples are dropped, so delay stays bounded
 * at the cost of a small skip.
 */
#include "qvrtp/DeviceBridge.h"

#include "platform/Trace.h"

#include <algorithm>
#include <cstring>

namespace qvrtp {

void SampleRing::Push(const int16_t* pcm, size_t n)
{
    const size_t cap = m_buf.size();
    // With room for 1280 samples, pushing 1300 skips the first 20.
    if (n >= cap) { // only the newest fit
        pcm += n - cap;
        n = cap;
    }
    if (m_size + n > cap)
        KeepNewest(cap - n);
    // The free space may wrap round the end of the buffer, so the copy takes up to two pieces.
    size_t tail = (m_head + m_size) % cap;
    for (size_t done = 0; done < n;) {
        const size_t k = std::min(n - done, cap - tail);
        std::memcpy(m_buf.data() + tail, pcm + done, k * sizeof(int16_t));
        done += k;
        tail = (tail + k) % cap;
    }
    m_size += n;
}

size_t SampleRing::Pop(int16_t* out, size_t n)
{
    const size_t cap = m_buf.size();
    // A ring holding less gives fewer than n, and the caller has to deal with the rest.
    n = std::min(n, m_size);
    for (size_t done = 0; done < n;) {
        const size_t k = std::min(n - done, cap - m_head);
        std::memcpy(out + done, m_buf.data() + m_head, k * sizeof(int16_t));
        done += k;
        m_head = (m_head + k) % cap;
    }
    m_size -= n;
    return n;
}

void SampleRing::KeepNewest(size_t keep)
{
    if (m_size <= keep)
        return;
    m_head = (m_head + (m_size - keep)) % m_buf.size();
    m_size = keep;
}

// Sixteen periods either way: far more than the trimming below ever keeps.
DeviceBridge::DeviceBridge(int deviceRate)
    : m_rate(deviceRate), m_inRing(size_t(deviceRate) / 100 * 16), m_outRing(size_t(deviceRate) / 100 * 16)
{ }

DeviceBridge::~DeviceBridge()
{
    Close();
}

bool DeviceBridge::Open(int waveIn, int waveOut)
{
    Close();
    vplat::SoundFormat f;
    f.sampleRate = m_rate;
    f.channels = 1;
    f.periodMs = 10;
    const size_t period = PeriodFrames();
    std::string err;
    m_in = vplat::OpenSoundInput(waveIn, f, &err);
    if (!m_in || !m_in->Start([this, period](const int16_t* pcm, size_t n) {
            std::lock_guard<std::mutex> lock(m_ringMutex);
            m_inRing.Push(pcm, n);
            // The media clock takes 10 ms each tick: more than 30 ms waiting
            // is delay gained from clock drift or a stall, given back here.
            if (m_inRing.Size() > 3 * period)
                m_inRing.KeepNewest(period);
        })) {
        vplat::Trace("qvrtp: microphone " + std::to_string(waveIn) + " not opened: " + err);
        m_in.reset();
    }
    err.clear();
    m_out = vplat::OpenSoundOutput(waveOut, f, &err);
    // Cleared before Start, because its callback may set m_outStarted at once.
    m_outStarted = m_inTaken = false;
    if (!m_out || !m_out->Start([this](int16_t* pcm, size_t n) {
            std::lock_guard<std::mutex> lock(m_ringMutex);
            m_outStarted = true;
            const size_t k = m_outRing.Pop(pcm, n);
            std::fill(pcm + k, pcm + n, int16_t(0));
        })) {
        vplat::Trace("qvrtp: speaker " + std::to_string(waveOut) + " not opened: " + err);
        m_out.reset();
    }
    m_inFailed = m_outFailed = false;
    // A device that did open keeps running even when the other did not and the result is false.
    return m_in && m_out;
}

void DeviceBridge::Close()
{
    // Stop joins the device threads; their callbacks take only the ring lock.
    if (m_in)
        m_in->Stop();
    if (m_out)
        m_out->Stop();
    m_in.reset();
    m_out.reset();
    // Taken only after both Stop calls: held earlier, it would block a callback whose thread Stop
    // is waiting to join.
    std::lock_guard<std::mutex> lock(m_ringMutex);
    m_inRing.Clear();
    m_outRing.Clear();
}

void DeviceBridge::TraceFailures()
{
    // The flag limits this to one trace per Open, however often it is called.
    if (m_in && m_in->Failed() && !m_inFailed) {
        vplat::Trace("qvrtp: microphone failed; the call goes on without it");
        m_inFailed = true;
    }
    if (m_out && m_out->Failed() && !m_outFailed) {
        vplat::Trace("qvrtp: speaker failed; the call goes on without it");
        m_outFailed = true;
    }
}

bool DeviceBridge::TakeInput(int16_t* out)
{
    std::lock_guard<std::mutex> lock(m_ringMutex);
    if (m_inRing.Size() < PeriodFrames())
        return false;
    // The first take skips what piled up before the media clock began, so the call starts with the
    // newest 10 ms.
    if (!m_inTaken)
        m_inRing.KeepNewest(PeriodFrames());
    m_inTaken = true;
    m_inRing.Pop(out, PeriodFrames());
    return true;
}

void DeviceBridge::PutOutput(const int16_t* pcm, size_t n)
{
    std::lock_guard<std::mutex> lock(m_ringMutex);
    // Nothing is queued until the speaker first asks for audio, or playback would start with old
    // sound.
    if (!m_outStarted)
        return;
    m_outRing.Push(pcm, n);
    // Bounded speaker latency: past 30 ms queued, come back to 20.
    const size_t period = PeriodFrames();
    // With 80-sample periods, 320 waiting samples are cut to 160, the oldest going first.
    if (m_outRing.Size() > 3 * period)
        m_outRing.KeepNewest(2 * period);
}

} // namespace qvrtp

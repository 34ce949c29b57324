/*
 * Builds the microphone tick in stages that work on one buffer. The setters record a switch and
 * let Prepare push every setting into the speexdsp states, which it creates when absent and
 * Release destroys. Metering and recording come last, so both see the processed signal.
 */
#include "qvrtp/CapturePath.h"

#include "qvrtp/DeviceBridge.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qvrtp {

CapturePath::CapturePath(int deviceRate) : m_down(deviceRate, kEngineRate), m_device(size_t(deviceRate) / 100)
{ }

CapturePath::~CapturePath()
{
    Release();
}

void CapturePath::Release()
{
    if (m_pre)
        speex_preprocess_state_destroy(m_pre);
    if (m_echo)
        speex_echo_state_destroy(m_echo);
    // Cleared so that Prepare builds new states and a second Release, such as the destructor's,
    // does nothing.
    m_pre = nullptr;
    m_echo = nullptr;
}

void CapturePath::Prepare()
{
    if (!m_echo) {
        m_echo = speex_echo_state_init(kTick, kTick * 12); // 120 ms tail: room, device and ring delays
        int rate = kEngineRate;
        speex_echo_ctl(m_echo, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
    }
    if (!m_pre)
        m_pre = speex_preprocess_state_init(kTick, kEngineRate);
    int on = m_ns ? 1 : 0;
    speex_preprocess_ctl(m_pre, SPEEX_PREPROCESS_SET_DENOISE, &on);
    int levels[4] = {-15, -20, -25, -30};
    // Clamping keeps the index inside the table: a policy of 5 gives -30 dB, one of -1 gives -15
    // dB.
    int sup = levels[std::clamp(m_policy, 0, 3)];
    speex_preprocess_ctl(m_pre, SPEEX_PREPROCESS_SET_NOISE_SUPPRESS, &sup);
    int a = m_agc ? 1 : 0;
    speex_preprocess_ctl(m_pre, SPEEX_PREPROCESS_SET_AGC, &a);
    float agcLevel = 12000.0f;
    speex_preprocess_ctl(m_pre, SPEEX_PREPROCESS_SET_AGC_LEVEL, &agcLevel);
    // With the canceller's state attached, the preprocessor also suppresses leftover echo; null
    // detaches it.
    speex_preprocess_ctl(m_pre, SPEEX_PREPROCESS_SET_ECHO_STATE, m_ec ? m_echo : nullptr);
}

void CapturePath::SetEcho(bool on)
{
    // Switched on again: what it learnt of an old room is no use.
    if (on && !m_ec && m_echo)
        speex_echo_state_reset(m_echo);
    m_ec = on;
    Prepare();
}

void CapturePath::SetNoise(bool on)
{
    m_ns = on;
    Prepare();
}

void CapturePath::SetGainControl(bool on)
{
    m_agc = on;
    Prepare();
}

void CapturePath::SetNoisePolicy(int policy)
{
    m_policy = policy;
    Prepare();
}

void CapturePath::Run(DeviceBridge& devices, const int16_t* speakerRef, int16_t* mic)
{
    // Silence is the fallback when the device delivers nothing or the resampler returns fewer than
    // kTick samples.
    std::memset(mic, 0, kTick * sizeof(int16_t));
    if (devices.InputUsable() && devices.TakeInput(m_device.data())) {
        int16_t pcm[kTick + 16];
        const size_t n = m_down.Process(m_device.data(), m_device.size(), pcm, kTick + 16);
        std::copy_n(pcm, std::min<size_t>(kTick, n), mic);
    }
    // At volume 128 a sample of 1000 becomes 502. The file is added afterwards, so this gain does
    // not affect it.
    if (micVolume != 255)
        for (int i = 0; i < kTick; ++i)
            mic[i] = Clip(float(mic[i]) * float(micVolume) / 255.0f);
    if (micFile.active)
        micFile.Next(mic, micFileMix);
    if (m_ec || m_ns || m_agc) {
        // Prepare creates both states, so m_echo is ready below as well.
        if (!m_pre)
            Prepare();
        if (m_ec) {
            int16_t cancelled[kTick];
            speex_echo_cancellation(m_echo, mic, speakerRef, cancelled);
            std::memcpy(mic, cancelled, sizeof cancelled);
        }
        speex_preprocess_run(m_pre, mic);
    }
    peak.Add(mic, kTick);
    if (micRec.IsOpen())
        micRec.Write(mic, kTick);
}

} // namespace qvrtp

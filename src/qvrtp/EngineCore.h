// The voice engine's inside, shared by its two units: VoiceEngine.cpp
// (start and stop, the media thread and the tick) and VoiceEngineCalls.cpp
// (the calls that set channels, codecs, devices, recordings and files up).
//
// Threading: every member is guarded by `m`, the engine's lock, taken by
// each call (OnEngine / OnChannel) and by each tick. The media thread
// leaves it only while it waits (poll between ticks, the condition
// variable while idle).
#pragma once

#include "platform/Clock.h"
#include "platform/SoundDevice.h"
#include "qvrtp/CapturePath.h"
#include "qvrtp/Channel.h"
#include "qvrtp/DeviceBridge.h"
#include "qvrtp/PlayoutMix.h"
#include "qvrtp/VoiceEngine.h"

#include <poll.h>

#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace qvrtp {

constexpr int kMaxChannels = 32;
constexpr int64_t kTickUs = 10 * 1000;
constexpr int64_t kAfterPeriodUs = 1000; // a tick's lag behind the devices' periods

// 0..9 on a rough loudness scale.
int LevelOf(int peak);

struct VoiceEngine::Impl {
    explicit Impl(const Options& o)
        : opt(o),
          clock(o.clock ? o.clock : &vplat::DefaultClock()),
          capture(o.deviceRate),
          mix(o.deviceRate),
          devices(o.deviceRate)
    { }

    Options opt;
    vplat::Clock* clock;
    mutable std::mutex m;
    std::condition_variable wake; // the media thread sleeps here while idle
    bool initialized = false;
    int lastError = 0;
    ChannelMap channels;
    int nextChannel = 0;
    std::mt19937 rng{std::random_device{}()};

    CapturePath capture;
    PlayoutMix mix;
    DeviceBridge devices;
    int waveIn = vplat::kDefaultSoundDevice, waveOut = vplat::kDefaultSoundDevice;
    bool devicesTried = false; // opened (or failed to) since the engine woke

    int inputLevel = 0, outputLevel = 0, levelTicks = 0;
    int64_t nextHeaderMs = 0;
    uint64_t tickCount = 0;

    std::thread thread;
    bool running = false;
    bool sleeping = false;
    uint64_t socketsVersion = 0; // changes whenever a socket is opened or closed
    uint8_t rx[kReceiveBufferSize];

    int Fail(int code)
    {
        lastError = code;
        return -1;
    }
    Channel* Ch(int ch)
    {
        auto it = channels.find(ch);
        if (it == channels.end()) {
            lastError = initialized ? kQvrtpBadChannel : kQvrtpNotInitialized;
            return nullptr;
        }
        return it->second.get();
    }
    // f under the engine's lock, once the engine is started; a call that
    // started something wakes the media thread on the way out.
    template <class F> int OnEngine(F&& f)
    {
        std::lock_guard<std::mutex> lock(m);
        if (!initialized)
            return Fail(kQvrtpNotInitialized);
        const int r = f();
        if (sleeping && Busy())
            wake.notify_one();
        return r;
    }
    template <class F> int OnChannel(int ch, F&& f)
    {
        return OnEngine([&]() -> int {
            Channel* c = Ch(ch);
            return c ? f(*c) : -1;
        });
    }

    bool Busy() const
    {
        if (capture.micRec.IsOpen() || capture.micFile.active || mix.callRec.IsOpen())
            return true;
        for (auto& [id, c] : channels)
            if (c->Busy())
                return true;
        return false;
    }
    void Run();
    void WaitForTick(std::vector<pollfd>& fds, uint64_t& fdsVersion, int64_t dueUs,
                     std::unique_lock<std::mutex>& lock);
    void DrainSockets(int64_t nowMs)
    {
        for (auto& [id, c] : channels)
            c->Drain(rx, nowMs);
    }
    void DoTick(int64_t nowMs);
    void SendChannels(const int16_t* mic, int64_t nowMs);
    void Meters(int64_t nowMs);
    void EnsureDevices()
    {
        if (opt.openDevices && !devicesTried) {
            devicesTried = true;
            devices.Open(waveIn, waveOut);
        }
    }
    void GoIdle();
};

} // namespace qvrtp

// Two engines on loopback with a forwarder between them that drops 10 % of
// the packets at random, delays each by up to 30 ms and swaps neighbours:
// the playout keeps going without long gaps and the buffer does not grow.
// The engines, the devices and the forwarder run on one manual clock.
#include "VoiceTestUtil.h"

#include "common/TestEnv.h"
#include "common/UdpPeer.h"
#include "platform/SoundDevice.h"
#include "qvrtp/VoiceEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>

using qvrtp::VoiceEngine;

namespace {

// Pumped once a simulated step: takes what came, sends on what is due.
class LossyForwarder {
public:
    LossyForwarder(const vplat::ManualClock& clock, vplat::Endpoint to, double loss, int jitterMs)
        : clock_(clock), peer_(vplat::kLoopbackIp), to_(to), loss_(loss), jitterMs_(jitterMs)
    { }
    uint16_t Port() const { return peer_.Port(); }
    int dropped = 0, forwarded = 0, swapped = 0;

    void Pump()
    {
        const int64_t now = clock_.NowUs();
        while (auto b = peer_.Receive(0)) {
            if (u_(rng_) < loss_) {
                ++dropped;
            } else if (held_.empty() && u_(rng_) < 0.05) {
                held_ = std::move(*b); // goes out after the next one
                ++swapped;
            } else {
                const int64_t at = now + int64_t(u_(rng_) * jitterMs_ * 1000);
                due_.emplace(at, std::move(*b));
                if (!held_.empty()) {
                    due_.emplace(at + 100, std::move(held_));
                    held_.clear();
                }
            }
        }
        while (!due_.empty() && due_.begin()->first <= now) {
            peer_.SendTo(due_.begin()->second, to_);
            ++forwarded;
            due_.erase(due_.begin());
        }
    }

private:
    const vplat::ManualClock& clock_;
    vtest::UdpPeer peer_;
    vplat::Endpoint to_;
    double loss_;
    int jitterMs_;
    std::mt19937 rng_{42};
    std::uniform_real_distribution<double> u_{0, 1};
    std::multimap<int64_t, vtest::Bytes> due_;
    vtest::Bytes held_; // a packet kept back to swap with the next
};

TEST(VoiceLoss, PlayoutSurvivesLossJitterAndReordering)
{
    ASSERT_TRUE(vplat::SelectSoundBackend("fake"));
    vplat::FakeSound::Reset();
    vplat::FakeSound::SetDeviceCounts(2, 2);
    // A steady tone, so that any gap in the playout shows.
    std::vector<int16_t> tone(8000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t(8000 * std::sin(2 * M_PI * 400 * double(i) / 8000));
    vplat::FakeSound::SetMicrophone(0, tone, 8000, 1, true);

    vtvoice::Stepper step;
    VoiceEngine a(step.EngineOptions()), b(step.EngineOptions());
    step.Add(a);
    step.Add(b);
    ASSERT_EQ(a.Init(), 0);
    ASSERT_EQ(b.Init(), 0);
    ASSERT_EQ(a.SetSoundDevices(0, 0), 0);
    ASSERT_EQ(b.SetSoundDevices(1, 1), 0);
    int ca = a.CreateChannel(), cb = b.CreateChannel();
    ASSERT_EQ(a.SetRecPort(ca, 0, nullptr, "127.0.0.1", 0), 0);
    ASSERT_EQ(b.SetRecPort(cb, 0, nullptr, "127.0.0.1", 0), 0);
    LossyForwarder fwd(step.Clock(), {vplat::kLoopbackIp, uint16_t(b.LocalRtpPort(cb))}, 0.10, 30);
    step.OnStep = [&] { fwd.Pump(); };
    ASSERT_EQ(a.SetSendPort(ca, fwd.Port(), 0), 0);
    ASSERT_EQ(a.SetSendIP(ca, "127.0.0.1"), 0);
    ASSERT_EQ(a.StartSend(ca), 0);
    ASSERT_EQ(b.StartListen(cb), 0);
    ASSERT_EQ(b.StartPlayout(cb), 0);

    step.Run(500);
    vplat::FakeSound::ClearPlayed();
    std::vector<int> buffered;
    for (int i = 0; i < 40; ++i) {
        step.Run(100);
        buffered.push_back(b.GetChannelStats(cb).jitterBufferedMs);
    }
    auto played = vplat::FakeSound::Played(1);
    auto st = b.GetChannelStats(cb);
    a.Terminate();
    b.Terminate();
    vplat::FakeSound::Reset();

    EXPECT_GT(fwd.dropped, 10);
    EXPECT_GT(fwd.swapped, 3);
    EXPECT_GT(st.concealedMs, 0u);
    // Longest stretch of near silence in what B played (48 kHz): 10 ms windows.
    size_t win = 480, longest = 0, run = 0;
    for (size_t i = 0; i + win <= played.size(); i += win) {
        int peak = 0;
        for (size_t j = i; j < i + win; ++j)
            peak = std::max(peak, std::abs(int(played[j])));
        run = peak < 500 ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    EXPECT_GT(played.size(), size_t(48000) * 3);
    EXPECT_LE(longest * 10, 60u) << "longest gap in ms";
    // The buffer stays within its limit and does not creep up.
    int maxBuffered = *std::max_element(buffered.begin(), buffered.end());
    EXPECT_LE(maxBuffered, 260);
    double first = 0, last = 0;
    for (int i = 0; i < 10; ++i) {
        first += buffered[size_t(i)];
        last += buffered[buffered.size() - 1 - size_t(i)];
    }
    EXPECT_LE(last / 10, first / 10 + 60);
    std::printf("loss test: dropped %d swapped %d concealed %llu ms target %d ms jitter %.1f ms longest gap "
                "%zu ms max buffered %d ms\n",
                fwd.dropped, fwd.swapped, (unsigned long long)st.concealedMs, st.jitterTargetMs, st.jitterMs,
                longest * 10, maxBuffered);
}

} // namespace

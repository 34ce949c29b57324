// Two engines on loopback with a forwarder between them that drops 10 % of
// the packets at random, delays each by up to 30 ms and swaps neighbours:
// the playout keeps going without long gaps and the buffer does not grow.
#include "VoiceTestUtil.h"

#include "common/TestEnv.h"
#include "platform/SoundDevice.h"
#include "qvrtp/VoiceEngine.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <random>
#include <thread>

using qvrtp::VoiceEngine;
using Clock = std::chrono::steady_clock;

namespace {

class LossyForwarder {
public:
    LossyForwarder(int toPort, double loss, int jitterMs) : loss_(loss), jitterMs_(jitterMs)
    {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        socklen_t l = sizeof sa;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &l);
        port_ = ntohs(sa.sin_port);
        to_ = sa;
        to_.sin_port = htons(uint16_t(toPort));
        thread_ = std::thread([this] { Loop(); });
    }
    ~LossyForwarder()
    {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    int Port() const { return port_; }
    int dropped = 0, forwarded = 0, swapped = 0;

private:
    void Loop()
    {
        std::mt19937 rng(42);
        std::uniform_real_distribution<double> u(0, 1);
        std::multimap<Clock::time_point, std::vector<uint8_t>> due;
        std::vector<uint8_t> held; // a packet kept back to swap with the next
        while (!stop_) {
            int wait = 5;
            if (!due.empty()) {
                auto ms
                    = std::chrono::duration_cast<std::chrono::milliseconds>(due.begin()->first - Clock::now())
                          .count();
                wait = int(std::clamp<long>(ms, 0, 5));
            }
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, wait) > 0) {
                std::vector<uint8_t> b(2048);
                ssize_t n = recv(fd_, b.data(), b.size(), 0);
                if (n > 0) {
                    b.resize(size_t(n));
                    if (u(rng) < loss_) {
                        ++dropped;
                    } else if (held.empty() && u(rng) < 0.05) {
                        held = std::move(b); // goes out after the next one
                        ++swapped;
                    } else {
                        auto at = Clock::now() + std::chrono::microseconds(long(u(rng) * jitterMs_ * 1000));
                        due.emplace(at, std::move(b));
                        if (!held.empty()) {
                            due.emplace(at + std::chrono::microseconds(100), std::move(held));
                            held.clear();
                        }
                    }
                }
            }
            while (!due.empty() && due.begin()->first <= Clock::now()) {
                auto& b = due.begin()->second;
                sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&to_), sizeof to_);
                ++forwarded;
                due.erase(due.begin());
            }
        }
    }
    int fd_ = -1, port_ = 0;
    sockaddr_in to_{};
    double loss_;
    int jitterMs_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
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

    VoiceEngine a, b;
    ASSERT_EQ(a.Init(), 0);
    ASSERT_EQ(b.Init(), 0);
    ASSERT_EQ(a.SetSoundDevices(0, 0), 0);
    ASSERT_EQ(b.SetSoundDevices(1, 1), 0);
    int ca = a.CreateChannel(), cb = b.CreateChannel();
    ASSERT_EQ(a.SetRecPort(ca, 0, nullptr, "127.0.0.1", 0), 0);
    ASSERT_EQ(b.SetRecPort(cb, 0, nullptr, "127.0.0.1", 0), 0);
    LossyForwarder fwd(b.LocalRtpPort(cb), 0.10, 30);
    ASSERT_EQ(a.SetSendPort(ca, fwd.Port(), 0), 0);
    ASSERT_EQ(a.SetSendIP(ca, "127.0.0.1"), 0);
    ASSERT_EQ(a.StartSend(ca), 0);
    ASSERT_EQ(b.StartListen(cb), 0);
    ASSERT_EQ(b.StartPlayout(cb), 0);

    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    vplat::FakeSound::ClearPlayed();
    std::vector<int> buffered;
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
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

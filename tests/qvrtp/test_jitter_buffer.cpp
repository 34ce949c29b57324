// The jitter buffer on a virtual clock: order, duplicates, late packets,
// SSRC changes, timestamp jumps, loss concealment and bounded growth.
#include "platform/ByteOrder.h"
#include "qvrtp/Codecs.h"
#include "qvrtp/JitterBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

using namespace qvrtp;

namespace {

// 20 ms L16 packets whose samples count up, so the output shows what played.
struct Stream {
    uint32_t ssrc = 0x1234;
    uint16_t seq0 = 65530;     // wraps during the test
    uint32_t ts0 = 0xFFFFF000; // wraps too
    std::vector<uint8_t> Payload(int k) const
    {
        std::vector<uint8_t> p(320);
        for (int i = 0; i < 160; ++i) {
            int16_t v = int16_t((k * 160 + i) % 30000 + 1);
            vplat::PutBE16(p.data() + 2 * size_t(i), uint16_t(v));
        }
        return p;
    }
};

struct Player {
    JitterBuffer jb;
    std::vector<int16_t> out;
    uint64_t now = 0;
    void Put(const Stream& s, int k, uint64_t at)
    {
        (void)at;
        auto p = s.Payload(k);
        jb.Insert(s.ssrc, uint16_t(s.seq0 + k), s.ts0 + uint32_t(k) * 160, CodecKind::L16, p.data(), p.size(),
                  160, now);
    }
    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            int16_t b[80];
            jb.Get(b, now);
            out.insert(out.end(), b, b + 80);
            now += 10;
        }
    }
    // The counting signal 1..last came out whole and in order (concealment
    // after its end aside).
    bool Continuous(int16_t last) const
    {
        auto it = std::find(out.begin(), out.end(), int16_t(1));
        if (it == out.end())
            return false;
        for (int16_t v = 1; v <= last; ++v, ++it)
            if (it == out.end() || *it != v)
                return false;
        return true;
    }
};

TEST(JitterBuffer, OrderDuplicatesAndReordering)
{
    struct Case {
        const char* what;
        std::vector<std::vector<int>> slots; // packets arriving in each 20 ms
        uint64_t duplicates;
    } cases[] = {
        {"in order", {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}}, 0},
        {"bunched", {{0}, {2, 1}, {3}, {}, {5, 4}, {6}, {}, {8, 7}, {9}}, 0},
        {"duplicates", {{0, 0}, {1}, {2, 2}, {3}, {4}, {5}, {6, 6}, {7}, {8}, {9}}, 3},
    };
    for (auto& c : cases) {
        Player r;
        Stream s;
        for (auto& slot : c.slots) {
            for (int k : slot)
                r.Put(s, k, r.now);
            r.Tick(2);
        }
        r.Tick(30);
        EXPECT_TRUE(r.Continuous(1600)) << c.what;
        EXPECT_EQ(r.jb.Stats().duplicates, c.duplicates) << c.what;
        EXPECT_EQ(r.jb.Stats().late, 0u) << c.what;
    }
}

TEST(JitterBuffer, SteadyReorderingIsAbsorbedOnceTheTargetAdapts)
{
    // Every pair swapped, one packet spacing late: the first swaps are taken
    // for loss, then the target grows and nothing more is late.
    Player r;
    Stream s;
    uint64_t lateEarly = 0;
    for (int k = 0; k < 300; k += 2) {
        r.Put(s, k + 1, r.now);
        r.Tick(2);
        r.Put(s, k, r.now);
        r.Tick(2);
        if (k == 100)
            lateEarly = r.jb.Stats().late;
    }
    EXPECT_EQ(r.jb.Stats().late, lateEarly);
    EXPECT_GE(r.jb.Stats().targetMs, 40);
    // The last second came out whole.
    std::vector<int16_t> tail(r.out.end() - 8000, r.out.end() - 1600);
    for (size_t i = 1; i < tail.size(); ++i)
        if (tail[i] != 1) {
            ASSERT_EQ(tail[i], tail[i - 1] + 1) << i;
        }
}

TEST(JitterBuffer, LossIsConcealedAndLatePacketsDropped)
{
    Player r;
    Stream s;
    for (int k = 0; k < 20; ++k) {
        if (k != 5 && k != 6)
            r.Put(s, k, r.now);
        r.Tick(2);
    }
    r.Put(s, 5, r.now); // long after its time
    r.Tick(20);
    EXPECT_EQ(r.jb.Stats().late, 1u);
    EXPECT_GE(r.jb.Stats().concealedMs, 40u);
    // The timeline stayed: packet 7 plays 40 ms after packet 4 ends.
    auto at = [&](int16_t v) { return std::find(r.out.begin(), r.out.end(), v) - r.out.begin(); };
    // Packet 7 follows packet 4 after the two lost packets' time, plus at most
    // the stretch the buffer made while it could not yet tell loss from delay.
    long gap = at(int16_t(7 * 160 + 1)) - at(int16_t(4 * 160 + 160));
    EXPECT_GE(gap, 2 * 160 + 1);
    EXPECT_LE(gap, 4 * 160 + 1);
}

TEST(JitterBuffer, SsrcChangeAndTimestampJumpStartOver)
{
    for (int how = 0; how < 2; ++how) {
        Player r;
        Stream s;
        for (int k = 0; k < 10; ++k) {
            r.Put(s, k, r.now);
            r.Tick(2);
        }
        Stream t = s;
        if (how == 0)
            t.ssrc = 0x9999;
        else
            t.ts0 += 8000 * 30; // 30 s on
        size_t before = r.out.size();
        for (int k = 100; k < 110; ++k) {
            r.Put(t, k, r.now);
            r.Tick(2);
        }
        r.Tick(10);
        EXPECT_EQ(r.jb.Stats().resets, 1u) << how;
        // The new stream plays, in order.
        std::vector<int16_t> tail(r.out.begin() + long(before), r.out.end());
        auto it = std::find(tail.begin(), tail.end(), int16_t(100 * 160 % 30000 + 1));
        ASSERT_NE(it, tail.end()) << how;
        for (int i = 1; i < 1600 && it + i < tail.end(); ++i)
            ASSERT_EQ(*(it + i), *(it + i - 1) + 1) << how << " " << i;
    }
}

TEST(JitterBuffer, GrowthIsBoundedAndTargetFollowsJitter)
{
    // A sender running ten times too fast must not grow the buffer.
    Player fast;
    Stream s;
    for (int k = 0; k < 500; ++k) {
        fast.Put(s, k, fast.now);
        if (k % 10 == 9)
            fast.Tick(2);
        ASSERT_LE(fast.jb.Stats().bufferedMs, JitterBuffer::kMaxMs + 80) << k;
    }
    // A jittery network raises the target, within the limits.
    Player slow;
    std::mt19937 rng(3);
    std::vector<std::pair<uint64_t, int>> arrivals;
    for (int k = 0; k < 300; ++k)
        arrivals.emplace_back(uint64_t(k) * 20 + rng() % 60, k);
    std::sort(arrivals.begin(), arrivals.end());
    size_t next = 0;
    while (slow.now < 6500) {
        while (next < arrivals.size() && arrivals[next].first <= slow.now)
            slow.Put(s, arrivals[next++].second, slow.now);
        slow.Tick();
    }
    EXPECT_GT(slow.jb.Stats().targetMs, 40);
    EXPECT_LE(slow.jb.Stats().targetMs, JitterBuffer::kMaxMs);
    EXPECT_LT(slow.jb.Stats().concealedMs, 6500u / 5);
}

TEST(JitterBuffer, SilenceWhenNothingCameAndNoStall)
{
    Player r;
    for (int i = 0; i < 10; ++i)
        r.Tick();
    EXPECT_TRUE(std::all_of(r.out.begin(), r.out.end(), [](int16_t v) { return v == 0; }));
    Stream s;
    r.Put(s, 0, r.now);
    r.Tick(60); // the talker stopped: concealment fades to silence, playout goes on
    EXPECT_EQ(r.out.size(), 70u * 80);
    EXPECT_EQ(r.out.back(), 0);
}

TEST(JitterBuffer, TheLargestPacketsOfEachCodecPlay)
{
    // A packet of the largest size each codec's parser accepts is taken in
    // and played whole, timeline and all.
    struct Case {
        CodecKind codec;
        size_t bytes;
        int samples;
    } cases[] = {{CodecKind::Pcmu, 1920, 1920}, {CodecKind::L16, 3840, 1920}, {CodecKind::G729, 242, 2000}};
    for (auto& c : cases) {
        SCOPED_TRACE(int(c.codec));
        std::vector<uint8_t> payload(c.bytes, 0x55);
        ASSERT_EQ(PayloadSamples(c.codec, payload.data(), payload.size()), c.samples);
        Player r;
        for (int k = 0; k < 4; ++k) {
            r.jb.Insert(7, uint16_t(k), uint32_t(k * c.samples), c.codec, payload.data(), payload.size(),
                        c.samples, r.now);
            r.Tick(c.samples / 80);
        }
        EXPECT_EQ(r.jb.Stats().dropped, 0u);
        EXPECT_EQ(r.jb.Stats().late, 0u);
        EXPECT_LT(r.jb.Stats().concealedMs, uint64_t(c.samples / 8));
    }
}

TEST(Codecs, G711RoundTripAndPayloadSizes)
{
    for (int v = -32768; v <= 32767; v += 7) {
        int16_t s = int16_t(v);
        int du = std::abs(UlawToLinear(LinearToUlaw(s)) - v);
        int da = std::abs(AlawToLinear(LinearToAlaw(s)) - v);
        ASSERT_LE(du, std::max(8, std::abs(v) / 16)) << v;
        ASSERT_LE(da, std::max(16, std::abs(v) / 16)) << v;
    }
    uint8_t g723[24] = {0};
    uint8_t sid723[4] = {2};
    struct Case {
        CodecKind k;
        const uint8_t* p;
        size_t len;
        int samples;
    } cases[] = {
        {CodecKind::Pcmu, g723, 160, 160}, {CodecKind::Pcmu, g723, 0, -1},
        {CodecKind::L16, g723, 3, -1},     {CodecKind::G729, g723, 20, 160},
        {CodecKind::G729, g723, 22, 240},  {CodecKind::G729, g723, 2, 80},
        {CodecKind::G729, g723, 15, -1},   {CodecKind::G723, g723, 24, 240},
        {CodecKind::G723, sid723, 4, 240}, {CodecKind::G723, g723, 23, -1},
    };
    for (auto& c : cases)
        EXPECT_EQ(PayloadSamples(c.k, c.p, c.len), c.samples) << int(c.k) << " " << c.len;
}

} // namespace

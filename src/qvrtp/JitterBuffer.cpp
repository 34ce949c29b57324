#include "qvrtp/JitterBuffer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace qvrtp {

namespace {
constexpr int64_t kJumpSamples = 8000 * 2; // a jump of over 2 s starts over
// Decoded, not yet played: under 80 samples plus one packet, and room to
// spare so that appending rarely moves what is held.
constexpr size_t kPcmCapacity = 4096;
constexpr size_t kDecodedCapacity = JitterBuffer::kMaxPacketSamples + 240;
} // namespace

JitterBuffer::JitterBuffer()
    : slots_(new Packet[kSlots]), pcm_(new int16_t[kPcmCapacity]), decoded_(new int16_t[kDecodedCapacity])
{ }

JitterBuffer::~JitterBuffer() = default;

int JitterBuffer::Find(int64_t ts) const
{
    // Few packets, in order: a binary search.
    int lo = 0, hi = count_;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const int64_t t = slots_[size_t(order_[mid])].ts;
        if (t == ts)
            return mid;
        if (t < ts)
            lo = mid + 1;
        else
            hi = mid;
    }
    return -1;
}

bool JitterBuffer::Add(int64_t ts, CodecKind codec, const uint8_t* payload, size_t len, int samples)
{
    if (len > kMaxPayload || samples > kMaxPacketSamples) {
        ++stats_.dropped;
        return false;
    }
    if (count_ == kSlots) {
        // Full: the oldest of them all goes, the new one included.
        if (ts < First().ts) {
            ++stats_.dropped;
            return false;
        }
        RemoveFirst();
        ++stats_.dropped;
    }
    // A free slot: the first index no packet uses.
    bool used[kSlots] = {};
    for (int i = 0; i < count_; ++i)
        used[order_[i]] = true;
    int slot = 0;
    while (used[slot])
        ++slot;
    Packet& p = slots_[size_t(slot)];
    p.ts = ts;
    p.codec = codec;
    p.samples = samples;
    p.length = len;
    std::memcpy(p.payload, payload, len);
    int pos = count_;
    while (pos > 0 && slots_[size_t(order_[pos - 1])].ts > ts) {
        order_[pos] = order_[pos - 1];
        --pos;
    }
    order_[pos] = slot;
    ++count_;
    return true;
}

void JitterBuffer::RemoveAt(int pos)
{
    std::memmove(order_ + pos, order_ + pos + 1, size_t(count_ - pos - 1) * sizeof order_[0]);
    --count_;
}

void JitterBuffer::PcmDrop(size_t n)
{
    n = std::min(n, pcmLen_);
    pcmStart_ += n;
    pcmLen_ -= n;
    if (pcmLen_ == 0)
        pcmStart_ = 0;
}

int16_t* JitterBuffer::PcmAppend(size_t n)
{
    if (pcmStart_ + pcmLen_ + n > kPcmCapacity) {
        std::memmove(pcm_.get(), pcm_.get() + pcmStart_, pcmLen_ * sizeof(int16_t));
        pcmStart_ = 0;
    }
    int16_t* at = pcm_.get() + pcmStart_ + pcmLen_;
    pcmLen_ += n;
    return at;
}

void JitterBuffer::Reset()
{
    ClearPackets();
    PcmClear();
    playing_ = false;
    haveSsrc_ = false;
    haveSeq_ = false;
    haveTransit_ = false;
    jitter_ = 0;
    silentTicks_ = 0;
}

int64_t JitterBuffer::Unwrap(uint32_t ts) const
{
    int32_t diff = int32_t(ts - uint32_t(lastTs_));
    return lastTs_ + diff;
}

void JitterBuffer::Insert(uint32_t ssrc, uint16_t seq, uint32_t ts, CodecKind codec, const uint8_t* payload,
                          size_t len, int samples, uint64_t nowMs)
{
    if (samples <= 0)
        return;
    if (haveSsrc_ && ssrc != ssrc_) {
        ++stats_.resets;
        Reset();
    }
    if (!haveSsrc_) {
        haveSsrc_ = true;
        ssrc_ = ssrc;
        lastTs_ = ts;
        baseSeq_ = highestSeq_ = seq;
        haveSeq_ = true;
        firstArrivalMs_ = nowMs;
    }
    int64_t uts = Unwrap(ts);
    // A timestamp jump (new talk spurt from a restarted sender, or garbage).
    int64_t ref = playing_ ? playTs_ : lastTs_;
    if (uts - ref > kJumpSamples || ref - uts > kJumpSamples) {
        ++stats_.resets;
        Reset();
        haveSsrc_ = true;
        ssrc_ = ssrc;
        baseSeq_ = highestSeq_ = seq;
        haveSeq_ = true;
        lastTs_ = uts = ts;
        firstArrivalMs_ = nowMs;
    }
    // Extended sequence number for the loss statistics.
    int16_t sd = int16_t(seq - uint16_t(highestSeq_));
    if (sd > 0)
        highestSeq_ += uint32_t(sd);
    ++received_;

    // RFC 3550 A.8 jitter, in timestamp units.
    int64_t transit = int64_t(nowMs) * 8 - uts;
    if (haveTransit_) {
        double d = std::fabs(double(transit - lastTransit_));
        jitter_ += (d - jitter_) / 16.0;
    }
    haveTransit_ = true;
    lastTransit_ = transit;

    if (playing_ && uts + samples <= playTs_) {
        ++stats_.late;
        return;
    }
    if (!playing_ && Empty())
        firstArrivalMs_ = nowMs;
    if (Find(uts) >= 0) {
        ++stats_.duplicates;
        return;
    }
    if (!Add(uts, codec, payload, len, samples))
        return;
    lastSamples_ = samples;
    if (uts > lastTs_)
        lastTs_ = uts;
    // Never grow without bound: keep at most the maximum delay plus a packet.
    while (!Empty()) {
        int64_t first = First().ts;
        int64_t end = lastTs_ + lastSamples_;
        int64_t start = playing_ ? std::min(playTs_, first) : first;
        if (end - start <= int64_t(kMaxMs + 60) * 8)
            break;
        if (playing_) {
            // Jump the playout point forward, dropping what falls behind.
            playTs_ = std::max(playTs_, end - int64_t(stats_.targetMs ? stats_.targetMs : kMinMs) * 8);
            PcmClear();
            while (!Empty() && First().ts + First().samples <= playTs_) {
                RemoveFirst();
                ++stats_.dropped;
            }
            break;
        }
        RemoveFirst();
        ++stats_.dropped;
    }
}

bool JitterBuffer::DecodeAt(int64_t ts)
{
    const int pos = Find(ts);
    if (pos < 0)
        return false;
    const Packet& p = slots_[size_t(order_[pos])];
    const int samples = p.samples;
    if (!decoder_ || decoderKind_ != p.codec) {
        decoder_ = MakeDecoder(p.codec);
        decoderKind_ = p.codec;
    }
    // The slot stays as it is until the next packet comes in.
    RemoveAt(pos);
    if (!decoder_)
        return false;
    const int n = decoder_->Decode(p.payload, p.length, decoded_.get(), kDecodedCapacity);
    if (n <= 0)
        return false;
    // Keep the timeline: exactly the samples the timestamp span stands for.
    int16_t* to = PcmAppend(size_t(samples));
    const size_t have = std::min<size_t>(size_t(n), size_t(samples));
    std::memcpy(to, decoded_.get(), have * sizeof(int16_t));
    std::fill(to + have, to + samples, int16_t(0));
    return true;
}

bool JitterBuffer::Get(int16_t* out, uint64_t nowMs)
{
    int target
        = std::clamp(int(std::lround(double(lastSamples_) / 8.0 + 3.0 * jitter_ / 8.0)), kMinMs, kMaxMs);
    stats_.targetMs = target;
    stats_.jitterMs = jitter_ / 8.0;
    if (!playing_) {
        std::memset(out, 0, 80 * sizeof(int16_t));
        if (Empty())
            return false;
        int64_t first = First().ts;
        int64_t span = lastTs_ + lastSamples_ - first;
        // Start once the first packet has waited long enough for the next one
        // to come (the target less that packet, plus a tick), or once more
        // than the target plus a packet is here.
        int wait = std::max(10, target - lastSamples_ / 8 + 10);
        if (span >= int64_t(target) * 8 + lastSamples_ || nowMs >= firstArrivalMs_ + uint64_t(wait)) {
            playing_ = true;
            playTs_ = first;
            PcmClear();
            silentTicks_ = 0;
            windowTicks_ = 0;
            lowWater_ = INT64_MAX;
        } else {
            return false;
        }
    }
    // Too much buffered (the jitter went down): drop 10 ms to come back.
    int64_t buffered = lastTs_ + lastSamples_ - playTs_;
    stats_.bufferedMs = int(std::max<int64_t>(0, buffered) / 8);
    if (buffered > int64_t(target + 60) * 8 && PcmSize() >= 80) {
        PcmDrop(80);
        playTs_ += 80;
        ++stats_.dropped;
    }
    while (PcmSize() < 80) {
        int64_t want = playTs_ + int64_t(PcmSize());
        // Packets that start inside what is already decoded are stale.
        while (!Empty() && First().ts < want) {
            const Packet& first = First();
            if (first.ts + first.samples > want && PcmSize() == 0) {
                // Overlapping start: decode it and skip the part already played.
                int64_t start = first.ts;
                if (DecodeAt(start))
                    PcmDrop(size_t(want - start));
                continue;
            }
            RemoveFirst();
            ++stats_.late;
        }
        if (!Empty() && First().ts == want && DecodeAt(want))
            continue;
        // Missing. Ran dry, or less than the target is buffered: take it as
        // late, conceal without moving the playout point, which lets the
        // delay grow to what the network needs. Otherwise it is lost.
        bool dry = Empty();
        int64_t lag = lastTs_ + lastSamples_ - playTs_;
        if (PcmSize() == 0 && (dry || lag < int64_t(target) * 8)) {
            if (decoder_)
                decoder_->Conceal(out, 80);
            else
                std::memset(out, 0, 80 * sizeof(int16_t));
            stats_.concealedMs += 10;
            if (!dry)
                return true;
            if (++silentTicks_ > kMaxMs / 10) {
                playing_ = false;
                silentTicks_ = 0;
                firstArrivalMs_ = nowMs;
            }
            return true;
        }
        // Lost (later packets are here, enough buffered) or partly decoded: conceal 10 ms.
        int16_t c[80] = {};
        if (decoder_)
            decoder_->Conceal(c, 80);
        size_t need = 80 - std::min<size_t>(80, PcmSize());
        std::memcpy(PcmAppend(need), c, need * sizeof(int16_t));
        stats_.concealedMs += need / 8;
        if (Empty())
            ++silentTicks_;
        break;
    }
    std::memcpy(out, PcmData(), 80 * sizeof(int16_t));
    PcmDrop(80);
    playTs_ += 80;
    // Low-water mark: what is left just before packets arrive. When it stayed
    // above the margin the jitter needs for a whole half second, that much
    // delay is not needed; give it back (whole 10 ms steps).
    int64_t left = lastTs_ + lastSamples_ - playTs_;
    lowWater_ = std::min(lowWater_, left);
    if (++windowTicks_ >= 50) {
        int64_t margin = int64_t(std::max(10, target - lastSamples_ / 8)) * 8;
        int64_t excess = (lowWater_ - margin) / 80 * 80;
        while (excess >= 80 && PcmSize() >= 80) {
            PcmDrop(80);
            playTs_ += 80;
            excess -= 80;
            ++stats_.dropped;
        }
        while (excess >= 80 && PcmSize() == 0 && !Empty() && First().ts == playTs_
               && First().samples <= excess) {
            excess -= First().samples;
            playTs_ += First().samples;
            RemoveFirst();
            ++stats_.dropped;
        }
        windowTicks_ = 0;
        lowWater_ = INT64_MAX;
    }
    if (!Empty())
        silentTicks_ = 0;
    // The talker went quiet (or away): after 200 ms of nothing, buffer anew.
    if (silentTicks_ > kMaxMs / 10) {
        playing_ = false;
        PcmClear();
        silentTicks_ = 0;
        firstArrivalMs_ = nowMs;
    }
    return true;
}

} // namespace qvrtp

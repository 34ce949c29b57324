#include "qvrtp/JitterBuffer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace qvrtp {

namespace {
constexpr int64_t kJumpSamples = 8000 * 2; // a jump of over 2 s starts over
}

void JitterBuffer::Reset()
{
    packets_.clear();
    pcm_.clear();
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
    if (!playing_ && packets_.empty())
        firstArrivalMs_ = nowMs;
    if (packets_.count(uts)) {
        ++stats_.duplicates;
        return;
    }
    packets_[uts] = Packet{codec, std::vector<uint8_t>(payload, payload + len), samples};
    lastSamples_ = samples;
    if (uts > lastTs_)
        lastTs_ = uts;
    // Never grow without bound: keep at most the maximum delay plus a packet.
    while (!packets_.empty()) {
        int64_t first = packets_.begin()->first;
        int64_t end = lastTs_ + lastSamples_;
        int64_t start = playing_ ? std::min(playTs_, first) : first;
        if (end - start <= int64_t(kMaxMs + 60) * 8)
            break;
        if (playing_) {
            // Jump the playout point forward, dropping what falls behind.
            playTs_ = std::max(playTs_, end - int64_t(stats_.targetMs ? stats_.targetMs : kMinMs) * 8);
            pcm_.clear();
            while (!packets_.empty()
                   && packets_.begin()->first + packets_.begin()->second.samples <= playTs_) {
                packets_.erase(packets_.begin());
                ++stats_.dropped;
            }
            break;
        }
        packets_.erase(packets_.begin());
        ++stats_.dropped;
    }
}

bool JitterBuffer::DecodeAt(int64_t ts)
{
    auto it = packets_.find(ts);
    if (it == packets_.end())
        return false;
    Packet p = std::move(it->second);
    packets_.erase(it);
    if (!decoder_ || decoderKind_ != p.codec) {
        decoder_ = MakeDecoder(p.codec);
        decoderKind_ = p.codec;
    }
    if (!decoder_)
        return false;
    std::vector<int16_t> out(size_t(p.samples) + 240);
    int n = decoder_->Decode(p.payload.data(), p.payload.size(), out.data(), out.size());
    if (n <= 0)
        return false;
    // Keep the timeline: exactly the samples the timestamp span stands for.
    out.resize(size_t(p.samples), 0);
    pcm_.insert(pcm_.end(), out.begin(), out.end());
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
        if (packets_.empty())
            return false;
        int64_t first = packets_.begin()->first;
        int64_t span = lastTs_ + lastSamples_ - first;
        // Start once the first packet has waited long enough for the next one
        // to come (the target less that packet, plus a tick), or once more
        // than the target plus a packet is here.
        int wait = std::max(10, target - lastSamples_ / 8 + 10);
        if (span >= int64_t(target) * 8 + lastSamples_ || nowMs >= firstArrivalMs_ + uint64_t(wait)) {
            playing_ = true;
            playTs_ = first;
            pcm_.clear();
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
    if (buffered > int64_t(target + 60) * 8 && pcm_.size() >= 80) {
        pcm_.erase(pcm_.begin(), pcm_.begin() + 80);
        playTs_ += 80;
        ++stats_.dropped;
    }
    while (pcm_.size() < 80) {
        int64_t want = playTs_ + int64_t(pcm_.size());
        // Packets that start inside what is already decoded are stale.
        while (!packets_.empty() && packets_.begin()->first < want) {
            auto it = packets_.begin();
            if (it->first + it->second.samples > want && pcm_.empty() && it->first < want) {
                // Overlapping start: decode it and skip the part already played.
                int64_t start = it->first;
                if (DecodeAt(start)) {
                    size_t skip = size_t(want - start);
                    pcm_.erase(pcm_.begin(), pcm_.begin() + int64_t(std::min(skip, pcm_.size())));
                }
                continue;
            }
            packets_.erase(it);
            ++stats_.late;
        }
        if (!packets_.empty() && packets_.begin()->first == want && DecodeAt(want))
            continue;
        // Missing. Ran dry, or less than the target is buffered: take it as
        // late, conceal without moving the playout point, which lets the
        // delay grow to what the network needs. Otherwise it is lost.
        bool dry = packets_.empty();
        int64_t lag = lastTs_ + lastSamples_ - playTs_;
        if (pcm_.empty() && (dry || lag < int64_t(target) * 8)) {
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
        std::vector<int16_t> c(80);
        if (decoder_)
            decoder_->Conceal(c.data(), 80);
        size_t need = 80 - std::min<size_t>(80, pcm_.size());
        pcm_.insert(pcm_.end(), c.begin(), c.begin() + int64_t(need));
        stats_.concealedMs += need / 8;
        if (packets_.empty())
            ++silentTicks_;
        break;
    }
    std::memcpy(out, pcm_.data(), 80 * sizeof(int16_t));
    pcm_.erase(pcm_.begin(), pcm_.begin() + 80);
    playTs_ += 80;
    // Low-water mark: what is left just before packets arrive. When it stayed
    // above the margin the jitter needs for a whole half second, that much
    // delay is not needed; give it back (whole 10 ms steps).
    int64_t left = lastTs_ + lastSamples_ - playTs_;
    lowWater_ = std::min(lowWater_, left);
    if (++windowTicks_ >= 50) {
        int64_t margin = int64_t(std::max(10, target - lastSamples_ / 8)) * 8;
        int64_t excess = (lowWater_ - margin) / 80 * 80;
        while (excess >= 80 && pcm_.size() >= 80) {
            pcm_.erase(pcm_.begin(), pcm_.begin() + 80);
            playTs_ += 80;
            excess -= 80;
            ++stats_.dropped;
        }
        while (excess >= 80 && pcm_.empty() && !packets_.empty() && packets_.begin()->first == playTs_
               && packets_.begin()->second.samples <= excess) {
            excess -= packets_.begin()->second.samples;
            playTs_ += packets_.begin()->second.samples;
            packets_.erase(packets_.begin());
            ++stats_.dropped;
        }
        windowTicks_ = 0;
        lowWater_ = INT64_MAX;
    }
    if (!packets_.empty())
        silentTicks_ = 0;
    // The talker went quiet (or away): after 200 ms of nothing, buffer anew.
    if (silentTicks_ > kMaxMs / 10) {
        playing_ = false;
        pcm_.clear();
        silentTicks_ = 0;
        firstArrivalMs_ = nowMs;
    }
    return true;
}

} // namespace qvrtp

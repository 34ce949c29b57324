// One voice channel of the engine: its sockets, the send side (encoder,
// packetising, SRTP, RTCP reports) and the receive side (datagrams parsed,
// unprotected and put into the jitter buffer; 10 ms taken out per tick),
// its recording and a file played into its playout.
//
// Threading: everything under the engine's lock; the API thread sets a
// channel up, the media thread (or Tick) runs Drain, Pull, Send and
// SendRtcpIfDue. The buffers a tick uses are members, so a tick allocates
// nothing.
#pragma once

#include "platform/NetSocket.h"
#include "platform/WavFile.h"
#include "qvrtp/AudioFile.h"
#include "qvrtp/Codecs.h"
#include "qvrtp/Gipsve.h"
#include "qvrtp/JitterBuffer.h"
#include "qvrtp/Srtp.h"
#include "qvrtp/VoiceEngine.h"

#include <cstdint>
#include <map>
#include <memory>

namespace qvrtp {

constexpr int kL16PayloadType = 97;
constexpr size_t kMaxDatagram = 8192;
// A receive buffer: the largest datagram and room behind it, as a socket
// buffer would have.
constexpr size_t kReceiveBufferSize = kMaxDatagram + 64;

struct Channel {
    Channel(int id, uint32_t ssrc, uint16_t seq, uint32_t ts);
    ~Channel();

    // Binds the receive sockets: rtpPort 0 any free port; rtcpPort 0 the
    // port after the RTP port when free (best effort). group: a multicast
    // group to join on `local`. Returns 0 or a QvrtpError.
    int BindReceive(int rtpPort, const uint32_t* group, uint32_t local, int rtcpPort);
    // A socket to send from when no receive port was given.
    bool EnsureSendSocket();
    bool ApplyTos(int dscp); // on both sockets
    void Close();

    // Media thread.
    // Reads what waits on both sockets: handled while listening, else dropped.
    void Drain(uint8_t* buf, int64_t nowMs);
    // Drops what waits, unread (stale after the engine slept).
    void Discard(uint8_t* buf);
    // One datagram as if from the RTP (or RTCP) socket; buf has room behind len.
    void Receive(uint8_t* buf, size_t len, bool rtcp, int64_t nowMs);
    // 10 ms out of the jitter buffer into recv (silence unless listening).
    void Pull(int64_t nowMs);
    // 10 ms to send (the microphone, or the conference mix).
    void Send(const int16_t* pcm);
    void SendRtcpIfDue(int64_t nowMs);
    // Drops samples waiting for a packet (stop, codec change).
    void ClearSendBuffer() { m_sendFill = 0; }
    // Something to play, send or record: keeps the engine awake.
    bool Busy() const { return playing || sending || rec.IsOpen() || file.active; }

    int id;
    vplat::UdpSocket rtp, rtcp;
    int localRtpPort = -1, localRtcpPort = -1;
    bool listening = false, sending = false, playing = false;
    bool conference = false, muted = false;
    float outScale = 1.0f;
    // Whose datagrams count: any sender, none, or the one address.
    enum class Source { Any, None, Only } source = Source::Any;
    uint32_t sourceIp = 0;
    vplat::Endpoint dest;
    bool haveIp = false, havePort = false;
    int destRtcpPort = 0;
    int tos = 0; // DSCP
    // Send side.
    uint32_t ssrc;
    uint16_t seq;
    uint32_t ts;
    VoiceCodecRecord sendRecord{};
    CodecKind sendKind = CodecKind::Pcmu;
    int sendPt = 0;
    int sendPacSize = 160;
    std::unique_ptr<VoiceEncoder> encoder;
    std::unique_ptr<SrtpSession> srtpSend, srtpRecv;
    // Receive side.
    int recL16Pt = kL16PayloadType;
    JitterBuffer jb;
    int16_t recv[kTick] = {};
    int recvPeak = 0;
    ChannelStats stats;
    vplat::WavWriter rec;
    FilePlayer file; // into the local playout
    // RTCP.
    int64_t nextRtcpMs = 0;
    uint32_t lastSrNtpMid = 0;
    int64_t lastSrArrivalMs = 0;
    uint32_t prevExpected = 0;
    uint64_t prevReceived = 0;

private:
    void ReceiveRtp(uint8_t* buf, size_t len, int64_t nowMs);
    void ReceiveRtcp(uint8_t* buf, size_t len, int64_t nowMs);

    // Samples waiting to fill a packet (at most one packet and a tick).
    int16_t m_sendPcm[960 + kTick] = {};
    size_t m_sendFill = 0;
};

using ChannelMap = std::map<int, std::unique_ptr<Channel>>;

} // namespace qvrtp

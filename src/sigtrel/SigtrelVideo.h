// sigtrel video: RTP video channels and the H.263 coder of the protocol
// library. The PBX opens and closes the channels (through the terminal's
// event processor); the video window sends the camera's frames and polls
// for the far ends' frames.
//
// Channels
// - Two channels, index 0 and 1 (the PBX's channel 1 and 2). Every channel
//   call also takes index 2, "both", which acts on 0 and then 1, as the
//   PBX's channel byte 3 does. Results: 0 done, -1 bad index or failure.
// - A channel has one UDP socket for RTP, bound to its local RTP port, and
//   one for RTCP (reserved so the port the registration reports is real;
//   no RTCP is sent and what arrives there is not read). Both are made on
//   the first call that needs them (dllRtpVideoGetLocalAddr, an open) and
//   live until ShutdownVideo(). Ports: the first free even/odd pair from
//   VideoConfig::basePort upward; basePort 0 takes any free ports.
// - Frames go out from the RTP socket, so the peer sees our receive port as
//   the source (symmetric RTP).
//
// Wire layout of one datagram (everything big-endian):
//   offset 0   1  0x80: RTP version 2, no padding, extension or CSRC
//   offset 1   1  marker bit (set on a frame, clear on a keep-alive) | payload type
//   offset 2   2  sequence number, +1 per datagram, random start
//   offset 4   4  timestamp, 90 kHz, from the library's clock
//   offset 8   4  SSRC: the one the PBX set with dllRtpVideoSetTxSSRC, else random
//   offset 12  .. the payload the caller handed over:
//                 a frame: the 4-byte header 00 40 00 00 (intra) or
//                 00 50 00 00 (inter), then one whole H.263 frame of at most
//                 11000 bytes (never split);
//                 a keep-alive: the 4 bytes "TEMP".
// On receive the RTP header is checked (version 2, CSRC list, extension
// and padding lengths within the datagram) and stripped; the caller gets
// the payload. Dropped, counted and traced (rate-limited):
//   - datagrams from another IPv4 address than the peer the PBX named for
//     the channel (its receive address; its send address while no receive
//     address is set; everything while neither is);
//   - malformed RTP and empty payloads;
//   - payloads longer than kMaxVideoPayload or than the caller's buffer
//     (never cut, never written past the buffer).
// The SSRC and payload type of received datagrams are not filtered (the
// PBX gives the same SSRC to both directions of a call); mismatches are
// counted.
//
// Keep-alive: dllRtpSendVideoData with the 4 bytes "TEMP" goes on every
// open channel of the index (sending or receiving) to its peer (send
// address, else receive address); channels that are not open, or have no
// peer, get nothing. VideoKeepAlive holds the receive tick's rule of when.
//
// H.263 coder
// - Encoders and decoders 0 and 1 (the channel's index), QCIF 176 x 144.
// - Encoder input: one I420 picture (vplat::kVideoFormatI420, 38016 bytes,
//   as the capture layer delivers). An intra frame is made when asked, and
//   at the latest every dllH263SetIFrameInterval frames; after a frame
//   that could not be handed out (too big) the next one is intra, so a
//   receiver is never left predicting from a frame it did not get.
// - Decoder output: RGB24, rows top-down, 528 bytes a row, 76032 bytes
//   (QImage::Format_RGB888). A decoder drops (-1, counted) what is not a
//   QCIF H.263 picture, and every inter frame until it has decoded an
//   intra frame; a decoded picture of another size is never copied out.
// - libavcodec, libavutil and libswscale are loaded on the first coder
//   call; without them every coder call fails (traced once).
//
// Threading: every function may be called from any thread. Channel calls
// take the channels' lock for their whole work, which is short (sockets
// are non-blocking): the capture thread's send and the UI thread's
// receive never wait long on each other. dllRtpReceiveVideoData never
// blocks. Each coder has a lock of its own, so channel 0's encoder on the
// capture thread and the decoders on the UI thread run side by side.
#pragma once
#include <cstddef>
#include <cstdint>

namespace sigtrel {

constexpr int kVideoChannels = 2;
constexpr int kVideoBothChannels = 2; // the index that means channels 0 and 1
constexpr int kVideoPayloadHeaderSize = 4;
constexpr int kMaxVideoFrame = 11000; // bytes of H.263 a datagram carries
constexpr int kMaxVideoPayload = kVideoPayloadHeaderSize + kMaxVideoFrame; // 11004
constexpr int kRtpHeaderSize = 12;
constexpr uint8_t kVideoIntraMark = 0x40; // payload header byte 1
constexpr uint8_t kVideoInterMark = 0x50;
constexpr int kQcifRgb24Size = 176 * 144 * 3; // 76032: one decoded picture
constexpr int kDefaultVideoPayloadType = 34;  // H.263's static RTP type, until the PBX sets one
constexpr int kDefaultIFrameInterval = 40;

struct VideoConfig {
    uint32_t bindIp = 0;        // host order; 0 = every local address
    uint16_t basePort = 9006;   // first RTP port tried; 0 = any free ports
    int portPairsTried = 100;   // pairs tried from basePort
    int receiveBuffer = 262144; // socket receive buffer, bytes
};

// Taken when the channel sockets are next made (after ShutdownVideo()).
void ConfigureVideo(const VideoConfig& config);
// Closes both channels and their sockets and ends the coders.
void ShutdownVideo();

struct VideoChannelStats {
    uint64_t framesSent = 0;
    uint64_t keepAlivesSent = 0;
    uint64_t sendRefused = 0; // not open, no peer, too long, socket error
    uint64_t received = 0;    // payloads handed to the caller
    uint64_t droppedSource = 0;
    uint64_t droppedMalformed = 0;
    uint64_t droppedOversize = 0;
    uint64_t ssrcMismatch = 0; // accepted, but not the SSRC the PBX set
    uint64_t typeMismatch = 0; // accepted, but not the payload type the PBX set
};
VideoChannelStats GetVideoChannelStats(int channel);

struct H263DecoderStats {
    uint64_t decoded = 0;
    uint64_t droppedBeforeIntra = 0;
    uint64_t droppedNotQcif = 0;
    uint64_t failed = 0; // not H.263, or the codec gave no picture
};
H263DecoderStats GetH263DecoderStats(int decoder);

// Hands one datagram to a channel's receive checks as if it had arrived
// from fromIp on its RTP socket (fuzzing); returns what
// dllRtpReceiveVideoData would have.
int ReceiveVideoDatagram(int channel, uint32_t fromIp, const uint8_t* datagram, size_t length,
                         uint8_t* buffer, int capacity);

// Sends "TEMP" twice on channel index `channel` (0, 1 or 2 for both);
// returns the datagrams sent.
int SendVideoKeepAlive(int channel);

// The video window's receive tick decides when keep-alives go: before the
// first frame after a receive channel opened is decoded, on every tick;
// then once per 10000 frames handed to the decoder (and on every tick
// after that until the next one is).
class VideoKeepAlive {
public:
    // A receive channel was opened.
    void Restart() { m_decodeCount = 0; }
    // A frame was handed to the decoder.
    void FrameDecoded() { ++m_decodeCount; }
    // One receive tick with receive mask rxMask (1, 2 or 3; 0 sends
    // nothing): sends on channel index rxMask - 1 when due. Returns the
    // datagrams sent.
    int Tick(uint16_t rxMask);
    int DecodeCount() const { return m_decodeCount; }

private:
    int m_decodeCount = 0;
};

} // namespace sigtrel

// ---- The library's video API (names as the terminal calls them) ----

// The channel's local address (the library's local address while it runs,
// else the bound one) and ports; makes the sockets on first use.
int dllRtpVideoGetLocalAddr(int channel, uint32_t* hostOrderAddress, uint16_t* rtpPort, uint16_t* rtcpPort);
int dllRtpVideoSetRxSSRC(int channel, uint32_t ssrc);
int dllRtpVideoSetTxSSRC(int channel, uint32_t ssrc);
// payloadType 0..127; frameRate 1..15 (anything else counts as 8); send 0
// receive, 1 send.
int dllRtpModifyVideoType(int channel, int payloadType, int frameRate, int send);
// Open: the direction takes part (a receive open drops what waited on the
// socket from an earlier call). Start/stop: frames flow or not. Close:
// the direction and its peer are forgotten; the sockets stay.
int dllRtpVideoOpenRx(int channel);
int dllRtpVideoOpenTx(int channel);
int dllRtpVideoStartRx(int channel);
int dllRtpVideoStartTx(int channel);
int dllRtpVideoStopRx(int channel);
int dllRtpVideoStopTx(int channel);
int dllRtpVideoCloseRx(int channel);
int dllRtpVideoCloseTx(int channel);
// The peer of a direction: address (host order), RTP and RTCP port.
int dllRtpVideoSetAddrInfo(int channel, uint32_t hostOrderAddress, uint16_t rtpPort, uint16_t rtcpPort,
                           int send);
// One datagram of payload (frame behind its header, or "TEMP") on channel
// 0, 1 or 2 (both). Frames go only on started send directions. Returns the
// payload bytes sent on the last channel that took it, or -1 when none did
// (not open, no peer, empty or longer than kMaxVideoPayload).
int dllRtpSendVideoData(int channel, const uint8_t* data, int length);
// Takes one datagram of channel 0 or 1 without waiting. Returns the payload
// length written to buffer, 0 when nothing usable waits (or the receive
// direction is not started), -1 for a bad channel. *rtpTimestamp (may be
// null) gets the datagram's RTP timestamp. The buffer should hold
// kMaxVideoPayload bytes: a payload longer than capacity is dropped, never
// cut (an 11001-byte buffer loses the largest frames).
int dllRtpReceiveVideoData(int channel, uint8_t* buffer, int capacity, uint32_t* rtpTimestamp);

int dllH263InitializeEncoder(int encoder, int reserved);
int dllH263InitializeDecoder(int decoder, int reserved);
int dllH263TerminateEncoder(int encoder);
int dllH263TerminateDecoder(int decoder);
// The longest run of frames between intra frames, for every encoder
// (1..600; other values are clamped).
int dllH263SetIFrameInterval(int frames);
// Encodes one picture (format: vplat::kVideoFormatI420) into out, whose
// capacity *outLength gives. Returns 1 for an intra frame, 0 for an inter
// frame, -1 on failure (*outLength is then 0). `reserved` is not used.
int dllH263EncodeFrame(int encoder, const uint8_t* picture, int length, uint8_t* out, int* outLength,
                       uint32_t format, int intra, int reserved);
// Decodes one H.263 frame (the payload behind its 4-byte header) into out:
// returns the bytes written (kQcifRgb24Size) or -1. `reserved` is not used.
int dllH263DecodeFrame(int decoder, const uint8_t* data, int length, uint8_t* out, int capacity,
                       int reserved);

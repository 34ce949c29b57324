// The libraries the engine loads on first use instead of at start-up:
// libsrtp2 for SRTP, libbcg729 for G.729 and libavcodec with libavutil for
// G.723.1 only. Linking them would load them (and libavcodec's sixty
// dependencies) before the first window is painted, for calls that most
// runs never make.
//
// This is the one place that names the libraries and the functions taken
// from each; their headers give the types. A library that cannot be loaded
// (or, for libsrtp2, initialised) makes its feature unavailable with one
// trace line: the engine then refuses SRTP, or the G.729 or G.723.1 codec,
// as it refuses anything it does not support. Loading is thread-safe; the tables
// stay valid for the life of the process.
#pragma once

#include <string>

#include <srtp2/srtp.h>
extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

namespace qvrtp {

struct SrtpLib {
    decltype(&srtp_init) init;
    decltype(&srtp_create) create;
    decltype(&srtp_dealloc) dealloc;
    decltype(&srtp_protect) protect;
    decltype(&srtp_unprotect) unprotect;
    decltype(&srtp_protect_rtcp) protectRtcp;
    decltype(&srtp_unprotect_rtcp) unprotectRtcp;
    decltype(&srtp_crypto_policy_set_rtp_default) setRtpDefault;
    decltype(&srtp_crypto_policy_set_rtcp_default) setRtcpDefault;
};

struct Bcg729Lib {
    decltype(&initBcg729EncoderChannel) initEncoder;
    decltype(&closeBcg729EncoderChannel) closeEncoder;
    decltype(&bcg729Encoder) encode;
    decltype(&initBcg729DecoderChannel) initDecoder;
    decltype(&closeBcg729DecoderChannel) closeDecoder;
    decltype(&bcg729Decoder) decode;
};

struct AvCodecLib {
    // libavcodec
    decltype(&avcodec_find_encoder) findEncoder;
    decltype(&avcodec_find_decoder) findDecoder;
    decltype(&avcodec_alloc_context3) allocContext;
    decltype(&avcodec_open2) open;
    decltype(&avcodec_free_context) freeContext;
    decltype(&avcodec_send_frame) sendFrame;
    decltype(&avcodec_receive_packet) receivePacket;
    decltype(&avcodec_send_packet) sendPacket;
    decltype(&avcodec_receive_frame) receiveFrame;
    decltype(&av_packet_alloc) packetAlloc;
    decltype(&av_packet_free) packetFree;
    decltype(&av_packet_unref) packetUnref;
    decltype(&av_new_packet) newPacket;
    // libavutil
    decltype(&av_frame_alloc) frameAlloc;
    decltype(&av_frame_free) frameFree;
    decltype(&av_frame_get_buffer) frameGetBuffer;
    decltype(&av_frame_unref) frameUnref;
    decltype(&av_channel_layout_default) channelLayoutDefault;
    decltype(&av_channel_layout_copy) channelLayoutCopy;
};

// The loaded and initialised library, or nullptr when it is unavailable.
const SrtpLib* Srtp();
const Bcg729Lib* Bcg729();
const AvCodecLib* AvCodec();

// Tests: the file to load instead of the Debian soname (empty: the soname
// again). The next call of Srtp() / Bcg729() / AvCodec() loads anew.
enum class LoadedLib { Srtp, Bcg729, AvCodec };
void SetLibraryFileForTesting(LoadedLib lib, const std::string& file);

} // namespace qvrtp

// The codec libraries behind the H.263 coder (libavcodec, libavutil,
// libswscale), loaded on first use rather than at start-up: a run that
// never logs in never maps them, and a machine without them still starts
// (video is then unavailable, traced once).
//
// The sonames are taken from the major versions of the headers we compile
// against, so the structures we read (AVFrame, AVCodecContext) always match
// the loaded code. Only this unit and the coder include libav headers.
//
// Threading: CodecLibrary() may be called from any thread; the first call
// loads, later calls return the same table (never unloaded).
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace sigtrel::h263 {

struct CodecLibrary {
    decltype(&avcodec_find_encoder) findEncoder = nullptr;
    decltype(&avcodec_find_decoder) findDecoder = nullptr;
    decltype(&avcodec_alloc_context3) allocContext = nullptr;
    decltype(&avcodec_open2) open = nullptr;
    decltype(&avcodec_free_context) freeContext = nullptr;
    decltype(&avcodec_send_frame) sendFrame = nullptr;
    decltype(&avcodec_receive_packet) receivePacket = nullptr;
    decltype(&avcodec_send_packet) sendPacket = nullptr;
    decltype(&avcodec_receive_frame) receiveFrame = nullptr;
    decltype(&av_packet_alloc) packetAlloc = nullptr;
    decltype(&av_packet_free) packetFree = nullptr;
    decltype(&av_packet_unref) packetUnref = nullptr;

    decltype(&av_frame_alloc) frameAlloc = nullptr;
    decltype(&av_frame_free) frameFree = nullptr;
    decltype(&av_frame_get_buffer) frameGetBuffer = nullptr;
    decltype(&av_frame_make_writable) frameMakeWritable = nullptr;
    decltype(&av_frame_unref) frameUnref = nullptr;
    decltype(&av_log_set_level) logSetLevel = nullptr;

    decltype(&sws_getContext) swsGetContext = nullptr;
    decltype(&sws_scale) swsScale = nullptr;
    decltype(&sws_freeContext) swsFreeContext = nullptr;
};

// The loaded table, or nullptr when a library or one of its functions is
// missing (the reason is traced on the first call).
const CodecLibrary* Codecs();

} // namespace sigtrel::h263

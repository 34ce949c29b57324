// Fuzzes a video channel's receive path and the H.263 decoder behind it,
// as the video window's receive tick drives them: the datagram's checks,
// the intra mark that starts a channel, the decoder, and what the window
// does with a decoded picture (only a whole QCIF picture is taken, then
// turned as the far-end picture's rotation says).
// The first input byte picks the path: bit 0 the datagram comes from a
// stranger rather than the peer, bit 1 the rest is a payload that gets a
// plain RTP header first (so the decoder is reached more often), bit 2 the
// caller's buffer is 11001 bytes rather than the largest payload (which
// the window uses), bit 3 the decoder starts over (no intra frame seen
// yet), bits 4-5 the rotation (0 none, 1 90 degrees, 2 270 degrees).
#include "media/UnitVideoFrame.h"
#include "sigtrel/H263.h"
#include "sigtrel/SigtrelVideo.h"

#include <QImage>
#include <cstdlib>

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kPeer = 0x7F000102;
constexpr uint32_t kStranger = 0x7F000103;

struct Setup {
    bool started = false; // the window's "an intra frame has arrived"
    Setup()
    {
        sigtrel::VideoConfig cfg;
        cfg.bindIp = 0x7F000101;
        cfg.basePort = 0;
        sigtrel::ConfigureVideo(cfg);
        sigtrel::QuietH263CodecLog();
        dllH263InitializeDecoder(0, 0);
        dllRtpVideoOpenRx(0);
        dllRtpVideoSetAddrInfo(0, kPeer, 40000, 40001, 0);
        dllRtpVideoStartRx(0);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup s;
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    std::vector<uint8_t> datagram;
    if (mode & 2) {
        static const uint8_t kRtp[12] = {0x80, 0x80 | 34, 0, 1, 0, 0, 0, 0, 0, 0, 0, 7};
        datagram.assign(kRtp, kRtp + 12);
    }
    datagram.insert(datagram.end(), data + 1, data + size);
    if (mode & 8) {
        dllH263InitializeDecoder(0, 0);
        s.started = false;
    }
    static std::vector<uint8_t> payload(sigtrel::kMaxVideoPayload);
    const int capacity = (mode & 4) ? 11001 : sigtrel::kMaxVideoPayload;
    const int n = sigtrel::ReceiveVideoDatagram(0, (mode & 1) ? kStranger : kPeer, datagram.data(),
                                                datagram.size(), payload.data(), capacity);
    if (n <= sigtrel::kVideoPayloadHeaderSize)
        return 0;
    if (payload[1] == sigtrel::kVideoIntraMark)
        s.started = true;
    if (!s.started)
        return 0;
    static std::vector<uint8_t> picture(80001);
    const int got = dllH263DecodeFrame(0, payload.data() + 4, n - 4, picture.data(), int(picture.size()), 1);
    if (got == -1)
        return 0;
    // The window paints only whole QCIF pictures; the decoder gives nothing
    // else.
    if (got != sigtrel::kQcifRgb24Size)
        abort();
    QImage shown = QImage(picture.data(), 176, 144, 176 * 3, QImage::Format_RGB888).copy();
    const int rotation = (mode >> 4) & 3;
    if (rotation == 1)
        TFormVideoFrame::Rotate90(shown);
    else if (rotation == 2)
        TFormVideoFrame::Rotate270(shown);
    if (rotation == 1 || rotation == 2) {
        if (shown.width() != 144 || shown.height() != 176)
            abort();
    }
    return 0;
}

/*
 * Builds the world that the video window tests run in and plays the far end for them. Pattern
 * pictures go through a real coder into payloads, gain an RTP header and cross a loopback socket
 * to the window's channel, while PBX messages are handed straight to the open and close handlers.
 * Timers and camera follow the fixture's manual clock, but socket waits use real time, so a test
 * steps one and polls the other. Set-up installs clock, channels, coders and camera before the
 * windows exist, and tear-down deletes the windows before taking these away.
 */
#include "media/VideoWindowFixture.h"

#include "common/TestEnv.h"
#include "core/UnitLanguage.h"
#include "core/UnitLogin.h"
#include "core/UnitSessionTimer.h"
#include "pbx/TestPbx.h"
#include "platform/ByteOrder.h"
#include "platform/VideoCapture.h"
#include "sigtrel/H263.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace videowin {

Bytes Rtp(const Bytes& payload, uint16_t sequence, uint32_t ssrc)
{
    Bytes d(12 + payload.size());
    d[0] = 0x80;
    d[1] = 0x80 | 34;
    vplat::PutBE16(&d[2], sequence);
    // The timestamp follows the sequence number, so sequence 3 gives 18000; on RTP's 90 kHz video
    // clock one step is a fifteenth of a second.
    vplat::PutBE32(&d[4], uint32_t(sequence) * 6000);
    vplat::PutBE32(&d[8], ssrc);
    std::copy(payload.begin(), payload.end(), d.begin() + 12);
    return d;
}

Bytes PayloadOf(const Bytes& datagram)
{
    return datagram.size() > 12 ? Bytes(datagram.begin() + 12, datagram.end()) : Bytes();
}

bool IsKeepAlive(const Bytes& datagram)
{
    const Bytes p = PayloadOf(datagram);
    // The size is compared first so that memcmp never reads past a shorter payload.
    return p.size() == 4 && memcmp(p.data(), "TEMP", 4) == 0;
}

PatternCoder::PatternCoder(int encoder) : m_encoder(encoder)
{
    dllH263InitializeEncoder(m_encoder, 0);
}

void PatternCoder::StartAt(int number)
{
    // The restart keeps the next frame from being coded against a picture from before the jump in
    // numbers.
    dllH263InitializeEncoder(m_encoder, 0);
    m_next = number;
}

Frame PatternCoder::Next(bool intra)
{
    Bytes picture(vplat::kQcifI420Size);
    vplat::DrawTestPattern(uint64_t(m_next), picture.data());
    Frame f;
    f.number = m_next++;
    f.payload.resize(sigtrel::kMaxVideoPayload);
    int length = sigtrel::kMaxVideoFrame;
    // The coder writes behind the four header bytes, and length comes back as the coded size to
    // which the payload is then cut.
    const int kind = dllH263EncodeFrame(m_encoder, picture.data(), int(picture.size()), f.payload.data() + 4,
                                        &length, vplat::kVideoFormatI420, intra ? 1 : 0, 1);
    EXPECT_GE(kind, 0) << "the test's coder failed";
    // Taken from the coder's answer and not from the argument, because the first frame is intra
    // even when not asked for.
    f.intra = kind == 1;
    // A negative length counts as 0, so the four header bytes written below exist even after a
    // failed encode.
    f.payload.resize(size_t(4 + std::max(length, 0)));
    f.payload[0] = 0;
    f.payload[1] = f.intra ? sigtrel::kVideoIntraMark : sigtrel::kVideoInterMark;
    f.payload[2] = f.payload[3] = 0;
    return f;
}

QByteArray VideoOpenArea(int channelByte, int direction, vplat::Endpoint peer, int payloadType)
{
    using namespace testpbx;
    return El(2, Be32(peer.ip)) + El(91, Be16(peer.port)) + El(92, Be16(uint16_t(peer.port + 1)))
        + El(26, testpbx::Bytes({channelByte, direction})) + El(27, testpbx::Bytes({payloadType}));
}

void Deliver(uint8_t type, const QByteArray& area)
{
    const QByteArray msg = testpbx::Build(0x105, type, area);
    const auto* bytes = reinterpret_cast<const uint8_t*>(msg.constData());
    // The handlers get the start of the whole message but the length of the element area alone.
    if (type == 88)
        HandleVideoOpen(bytes, int(area.size()));
    else
        HandleVideoClose(bytes, int(area.size()));
}

void VideoWindowTest::SetUpTestSuite()
{
    LoadLanguageFileFrom(vtest::SourceDir() + QStringLiteral("/resources/Language.txt"));
    sigtrel::QuietH263CodecLog();
}

void VideoWindowTest::SetUp()
{
    vplat::SetDefaultClock(&clock);
    RearmSessionTimers();
    sigtrel::VideoConfig cfg;
    cfg.bindIp = ip;
    cfg.basePort = 0;
    sigtrel::ConfigureVideo(cfg);
    for (int c = 0; c < 2; ++c) {
        ASSERT_EQ(0, dllH263InitializeEncoder(c, 0));
        ASSERT_EQ(0, dllH263InitializeDecoder(c, 0));
    }
    gH263State = 2;
    vplat::PatternVideo::Reset();
    ASSERT_TRUE(vplat::SelectVideoBackend("pattern"));
    gPhoneWindowServices = &phone;
    large = new TFormVideoLarge();
    window = new TFormVideoFrame();
}

void VideoWindowTest::TearDown()
{
    // The windows go while the services, channels and clock they were made with are still in
    // place.
    delete window;
    delete large;
    gPhoneWindowServices = nullptr;
    sigtrel::ShutdownVideo();
    sigtrel::ConfigureVideo({});
    gVideoRxChannels = 0;
    gVideoTxChannels = 0;
    gVideoFrameRate = 0;
    gH263State = 0;
    vplat::PatternVideo::Reset();
    vplat::ForgetVideoBackendChoice();
    // The clock is a member of the fixture, so the timers must be re-armed off it before it is
    // destroyed.
    vplat::SetDefaultClock(nullptr);
    RearmSessionTimers();
}

vplat::Endpoint VideoWindowTest::Local(int index) const
{
    uint32_t address = 0;
    uint16_t rtp = 0, rtcp = 0;
    EXPECT_EQ(0, dllRtpVideoGetLocalAddr(index, &address, &rtp, &rtcp));
    return {address, rtp};
}

void VideoWindowTest::Open(int channelByte, int direction, const vtest::UdpPeer& peer)
{
    Deliver(88, VideoOpenArea(channelByte, direction, peer));
}

void VideoWindowTest::Close(int channelByte, int direction)
{
    Deliver(90, testpbx::El(26, testpbx::Bytes({channelByte, direction})));
}

void VideoWindowTest::SendFrom(const vtest::UdpPeer& peer, int index, const Bytes& payload)
{
    ASSERT_TRUE(peer.SendTo(Rtp(payload, sequence++), Local(index)));
}

bool VideoWindowTest::TickUntilTaken(int index, uint64_t more)
{
    // The count is taken on entry, so only payloads taken during this call satisfy the wait.
    const auto before = sigtrel::GetVideoChannelStats(index).received;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < end) {
        window->TimerRtpTimer();
        if (sigtrel::GetVideoChannelStats(index).received >= before + more)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void VideoWindowTest::Advance(int ms)
{
    // Millisecond steps: each camera frame meets the pacing within a
    // millisecond of its time, as on the real clock.
    for (int done = 0; done < ms; ++done) {
        AdvanceSessionTimers(clock, 1);
        vplat::PatternVideo::RunDue();
    }
}

std::vector<Bytes> VideoWindowTest::Drain(const vtest::UdpPeer& peer, bool framesOnly, int waitMs)
{
    std::vector<Bytes> got;
    // The long wait holds until a first datagram is kept; after that 50 ms of silence ends the
    // list.
    while (auto d = peer.Receive(got.empty() ? waitMs : 50)) {
        if (framesOnly && IsKeepAlive(*d))
            continue;
        got.push_back(*d);
    }
    return got;
}

int VideoWindowTest::NumberOf(const QImage& picture)
{
    if (picture.isNull() || picture.format() != QImage::Format_RGB888)
        return -1;
    // The stride comes from the image because QImage may pad its lines.
    return vplat::ReadTestPatternNumber(picture.constBits(), 3, int(picture.bytesPerLine()));
}

} // namespace videowin

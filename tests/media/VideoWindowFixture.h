// The video window and the large video window under test: real RTP video
// channels on a random loopback address, the real H.263 coders, the test
// pattern as camera, every timer and the camera on a manual clock, far ends
// that are UDP peers on loopback, and the PBX's video messages handed to
// the window's handlers as the event processor would.
#pragma once
#include <gtest/gtest.h>

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "common/UdpPeer.h"
#include "core/Services.h"
#include "media/UnitVideoFrame.h"
#include "media/UnitVideoLarge.h"
#include "platform/Clock.h"

namespace videowin {

using Bytes = std::vector<uint8_t>;

// A message box shown through the phone window's services.
struct Box {
    QString caption;
    QString text;
    int kind = 0;
};

class RecordingPhone : public PhoneWindowServices {
public:
    int ExecuteMessageDlg(const QString& caption, const QString& text, int, bool, int, int kind) override
    {
        boxes.push_back({caption, text, kind});
        return 0;
    }
    std::vector<Box> boxes;
};

// An RTP datagram as a far end sends it (version 2, marker set, type 34).
Bytes Rtp(const Bytes& payload, uint16_t sequence, uint32_t ssrc = 0x1234);
// The payload behind the RTP header of a datagram the window sent.
Bytes PayloadOf(const Bytes& datagram);
bool IsKeepAlive(const Bytes& datagram);

// One H.263 frame of pattern picture n from a coder of the test (encoder
// `encoder`, which the window is not using), behind its payload header.
struct Frame {
    int number = 0;
    bool intra = false;
    Bytes payload; // header and frame
};
class PatternCoder {
public:
    explicit PatternCoder(int encoder = 1);
    // The next frame of the pattern (numbers from `first` on); intra when
    // asked (the coder's first frame is always intra).
    Frame Next(bool intra = false);
    void StartAt(int number);

private:
    int m_encoder;
    int m_next = 0;
};

// The PBX's video open and close as their element areas.
QByteArray VideoOpenArea(int channelByte, int direction, vplat::Endpoint peer, int payloadType = 34);
inline QByteArray VideoOpenArea(int channelByte, int direction, const vtest::UdpPeer& peer,
                                int payloadType = 34)
{
    return VideoOpenArea(channelByte, direction, peer.Local(), payloadType);
}
void Deliver(uint8_t type, const QByteArray& area);

class VideoWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // The window's local RTP endpoint of a channel (0 or 1).
    vplat::Endpoint Local(int index) const;
    // Opens a receive (direction 1) or send (2) channel towards peer.
    void Open(int channelByte, int direction, const vtest::UdpPeer& peer);
    void Close(int channelByte, int direction);
    // Sends a frame from peer to the window's channel index.
    void SendFrom(const vtest::UdpPeer& peer, int index, const Bytes& payload);
    // Runs receive ticks until the channel index has taken `more` payloads
    // more than before (they cross a real socket).
    bool TickUntilTaken(int index, uint64_t more = 1);
    // Moves the clock: every timer and the camera's due frames, in 1 ms
    // steps, as the event loop and the camera's thread would.
    void Advance(int ms);
    // Datagrams that reach peer within a short wait (keep-alives apart when
    // frames only).
    std::vector<Bytes> Drain(const vtest::UdpPeer& peer, bool framesOnly = false, int waitMs = 200);
    // The pattern number a picture carries (-1 none).
    static int NumberOf(const QImage& picture);

    vplat::ManualClock clock{10'000'000};
    uint32_t ip = vtest::RandomLoopback();
    RecordingPhone phone;
    TFormVideoFrame* window = nullptr;
    TFormVideoLarge* large = nullptr;
    uint16_t sequence = 1;
};

} // namespace videowin

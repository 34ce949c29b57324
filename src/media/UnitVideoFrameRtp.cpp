// The video window's send path (each captured frame, paced, encoded per
// send channel and sent) and receive tick (one datagram per receiving
// channel every 10 ms, decoded from the channel's first intra frame on,
// painted, mirrored into the large window, and the keep-alive).
#include "media/UnitVideoFrame.h"

#include <QImage>
#include <exception>

#include "core/Udebug.h"
#include "core/UnitLogin.h"
#include "core/UnitSessionTimer.h"
#include "media/UnitVideoLarge.h"

namespace {

// The channels (1, 2) of a mask: both for 3, otherwise the one equal to it.
int ChannelsOf(uint16_t mask, int (&channels)[2])
{
    if (mask == 3) {
        channels[0] = 1;
        channels[1] = 2;
        return 2;
    }
    channels[0] = mask;
    return mask == 1 || mask == 2 ? 1 : 0;
}

} // namespace

void TFormVideoFrame::SendVideoFrame(const uint8_t* frame, int length)
{
    if (!TimerVideoSendFlag.SendAllowed())
        return;
    // Whatever happens below, the next frame waits for a fresh period.
    struct Repace {
        TVideoSendPacing& timer;
        ~Repace() { timer.Restart(); }
    } repace{TimerVideoSendFlag};
    try {
        const uint16_t mask = gVideoTxChannels.load();
        int channels[2];
        const int count = ChannelsOf(mask, channels);
        if (count == 0)
            return;
        int n = m_frameCount.load() + 1;
        if (n > 8)
            n = 0;
        m_frameCount.store(n);
        const bool intra = n == 0;
        AddTrace(intra ? QStringLiteral("VIDEO INTERA TRUE TRUE")
                       : QStringLiteral("VIDEO INTERA FALSE FALSE"));
        if (gH263State.load() != 2)
            return;
        for (int i = 0; i < count; ++i) {
            const int index = channels[i] - 1;
            try {
                int outLength = sigtrel::kMaxVideoFrame;
                const int kind = dllH263EncodeFrame(
                    index, frame, length, m_sendBuf.data() + sigtrel::kVideoPayloadHeaderSize, &outLength,
                    gCaptureFormat.biCompression, intra ? 1 : 0, 1);
                AddTrace(QStringLiteral("VIDEO DATA LEN"), outLength);
                if (kind < 0 || outLength <= 0)
                    return; // the rest of the channels wait for the next period
                // The mark follows what the coder made: it may make an intra
                // frame where none was asked (its own interval, or after a
                // frame too big to send), and a receiver starts on the mark.
                m_sendBuf[0] = 0x00;
                m_sendBuf[1] = kind == 1 ? sigtrel::kVideoIntraMark : sigtrel::kVideoInterMark;
                m_sendBuf[2] = 0x00;
                m_sendBuf[3] = 0x00;
                dllRtpSendVideoData(index, m_sendBuf.data(), outLength + sigtrel::kVideoPayloadHeaderSize);
            } catch (const std::exception& e) {
                AddTrace(
                    QStringLiteral("Video send failed on channel %1: %2").arg(channels[i]).arg(e.what()));
            }
        }
    } catch (const std::exception& e) {
        AddTrace(QStringLiteral("Video send failed: %1").arg(e.what()));
    }
}

void TFormVideoFrame::TimerRtpTimer()
{
    const uint16_t mask = gVideoRxChannels.load();
    if (mask == 0)
        return;
    if (mask == 3) {
        if (height() != kHeightTwoFarEnds) {
            PanelVideo3->show();
            SetClientHeight(kHeightTwoFarEnds);
        }
    } else if (height() != kHeightOneFarEnd) {
        PanelVideo3->hide();
        SetClientHeight(kHeightOneFarEnd);
    }
    int channels[2];
    const int count = ChannelsOf(mask, channels);
    for (int i = 0; i < count; ++i)
        ReceiveOne(mask, channels[i]);
    m_keepAlive.Tick(mask);
}

void TFormVideoFrame::ReceiveOne(uint16_t mask, int channel)
{
    const int index = channel - 1;
    // The whole largest payload fits: an 11001-byte buffer would drop the
    // biggest frames a peer may send.
    const int n = dllRtpReceiveVideoData(index, m_received.data(), int(m_received.size()), nullptr);
    if (n <= sigtrel::kVideoPayloadHeaderSize)
        return;
    if (m_received[1] == sigtrel::kVideoIntraMark) {
        m_started[index] = true;
        AddTrace(QStringLiteral("Extra = "), n);
    } else {
        AddTrace(QStringLiteral("Inter = "), n);
    }
    if (!m_started[index]) {
        AddTrace(QStringLiteral("NO Extra so, skip"));
        return;
    }
    try {
        m_keepAlive.FrameDecoded();
        const int got = dllH263DecodeFrame(index, m_received.data() + sigtrel::kVideoPayloadHeaderSize,
                                           n - sigtrel::kVideoPayloadHeaderSize, m_decoded.data(),
                                           int(m_decoded.size()), 1);
        // Only a whole QCIF picture is painted.
        if (got != sigtrel::kQcifRgb24Size)
            return;
        TVideoImage* target = (mask == 3 && channel == 2) ? ImageVideo3 : ImageVideo2;
        QImage picture = QImage(m_decoded.data(), 176, 144, 176 * 3, QImage::Format_RGB888).copy();
        if (target->Tag == 1 || target->Tag == 2) {
            RotateBitmap = picture;
            if (target->Tag == 1)
                Rotate90(RotateBitmap);
            else
                Rotate270(RotateBitmap);
            picture = RotateBitmap;
        }
        target->SetPicture(picture);
        if (FormVideoLarge && FormVideoLarge->isVisible()
            && (mask != 3 || FormVideoLarge->LargeChannel == channel))
            FormVideoLarge->ShowPicture(picture);
    } catch (const std::exception& e) {
        AddTrace(QStringLiteral("Video receive failed on channel %1: %2").arg(channel).arg(e.what()));
    }
}

void TFormVideoFrame::ReceiveChannelOpened(int channelByte)
{
    for (int c = 1; c <= 2; ++c)
        if (channelByte & c)
            m_started[c - 1] = false;
    m_frameCount.store(0);
}

void TFormVideoFrame::ReceiveChannelClosed(int channelByte)
{
    for (int c = 1; c <= 2; ++c)
        if (channelByte & c)
            m_started[c - 1] = false;
}

void TFormVideoFrame::StartKeepAlive()
{
    m_keepAlive.Restart();
    TimerRtp->SetEnabled(true);
    if (const uint16_t mask = gVideoRxChannels.load())
        sigtrel::SendVideoKeepAlive(int(mask) - 1);
}

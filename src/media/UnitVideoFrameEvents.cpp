// The PBX's video messages: video open (type 88) opens a receive or send
// channel of the protocol library towards the peer the PBX names, video
// close (type 90) closes it; and the window's requests to start and stop
// this station's video. UI thread.
//
// Channel element 26: channel byte 1, 2 or 3 (both; also a mask), then the
// direction byte (1 receive, 2 send). The library's channel index is the
// channel byte less 1, where 2 means both. A channel byte outside 1..3
// would put stray bits into the masks: such a message is dropped.
#include "media/UnitVideoFrame.h"

#include "core/PbxProtocol.h"
#include "core/UIpktsCore.h"
#include "core/Udebug.h"
#include "core/UnitDisplayProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitRequests.h"
#include "media/VideoCap.h"

#include <QLabel>

namespace {

namespace el = pbx::media;

constexpr int kReceive = 1;
constexpr int kSend = 2;
constexpr int kDefaultVideoPayloadType = 32;
constexpr int kReceivingIFrameInterval = 40;
constexpr int kIdleIFrameInterval = 2;

struct VideoChannel {
    int channelByte = 0; // 1, 2, 3
    int direction = 0;
    int Index() const { return channelByte - 1; }
};

// Element 26 read and checked; false (traced) when it is missing or names
// no channel.
bool ReadChannel(const uint8_t* area, int n, const char* what, VideoChannel& c)
{
    const PbxElement e = FindElement(area, n, el::kChannel);
    c.channelByte = e[0];
    c.direction = e[1];
    if (e.length < 2 || c.channelByte < 1 || c.channelByte > 3) {
        AddTrace(QStringLiteral("%1: no channel, dropped").arg(QLatin1String(what)));
        return false;
    }
    return true;
}

void ForEachChannel(const VideoChannel& c, void (*step)(int index))
{
    if (c.channelByte == 3) {
        step(0);
        step(1);
    } else {
        step(c.Index());
    }
}

void StopAndCloseReceive(int index)
{
    dllRtpVideoStopRx(index);
    dllRtpVideoCloseRx(index);
}

void StopAndCloseSend(int index)
{
    dllRtpVideoStopTx(index);
    dllRtpVideoCloseTx(index);
}

// The far ends' names as the event display keeps them, on the window.
void ShowFarEndLabels()
{
    if (!FormVideoFrame)
        return;
    FormVideoFrame->Label_ImageVideo2->setText(gEventDisplay.videoLabel2);
    FormVideoFrame->Label_ImageVideo3->setText(gEventDisplay.videoLabel3);
}

} // namespace

void HandleVideoOpen(const uint8_t* msg, int n)
{
    const uint8_t* area = msg + kPbxHeaderSize;
    const PbxElement ip = FindElement(area, n, el::kRemoteIp);
    const uint32_t remote = ip.length >= 4 ? ElementNumber(ip, 4) : 0;
    const uint16_t rtpPort = uint16_t(ElementNumber(FindElement(area, n, el::kVideoRtpPort), 2));
    const uint16_t rtcpPort = uint16_t(ElementNumber(FindElement(area, n, el::kVideoRtcpPort), 2));
    const PbxElement type = FindElement(area, n, el::kPayloadType);
    const int payloadType = type.found && type.length >= 1 ? type[0] : kDefaultVideoPayloadType;
    if (remote == 0)
        return;
    VideoChannel c;
    if (!ReadChannel(area, n, "Video open", c))
        return;
    const int rate = VideoFrameRate();
    const int index = c.Index();
    const PbxElement ssrcElement = FindElement(area, n, el::kSsrc);
    const bool hasSsrc = ssrcElement.found && ssrcElement.length >= 4;
    const uint32_t ssrc = hasSsrc ? ElementNumber(ssrcElement, 4) : 0;

    if (c.direction == kReceive) {
        const PbxElement number = FindElement(area, n, el::kFarEndNumber);
        if (number.found)
            ShowVideoCallStarted(index, ElementBcdText(number), HostToDotted(remote));
        ShowFarEndLabels();
        if (hasSsrc)
            dllRtpVideoSetRxSSRC(index, ssrc);
        dllRtpModifyVideoType(index, payloadType, rate, 0);
        dllRtpVideoOpenRx(index);
        gVideoRxChannels.fetch_or(uint16_t(c.channelByte));
        dllH263SetIFrameInterval(kReceivingIFrameInterval);
        if (FormVideoFrame)
            FormVideoFrame->ReceiveChannelOpened(c.channelByte);
        dllRtpVideoSetAddrInfo(index, remote, rtpPort, rtcpPort, 0);
        dllRtpVideoStartRx(index);
        StartVideoKeepAlive();
        // Nothing sends yet: the same channel sends towards the same peer
        // (the send mask stays as it is).
        if (gVideoTxChannels.load() == 0) {
            dllRtpVideoSetTxSSRC(index, ssrc);
            dllRtpModifyVideoType(index, payloadType, rate, 1);
            dllRtpVideoOpenTx(index);
            dllRtpVideoSetAddrInfo(index, remote, rtpPort, rtcpPort, 1);
            dllRtpVideoStartTx(index);
        }
        return;
    }
    if (hasSsrc)
        dllRtpVideoSetTxSSRC(index, ssrc);
    for (int ch = 1; ch <= 2; ++ch)
        if (c.channelByte & ch)
            gVideoSendPayloadTypes[size_t(ch - 1)] = uint8_t(payloadType);
    dllRtpModifyVideoType(index, payloadType, rate, 1);
    dllRtpVideoOpenTx(index);
    gVideoTxChannels.fetch_or(uint16_t(c.channelByte));
    dllRtpVideoSetAddrInfo(index, remote, rtpPort, rtcpPort, 1);
    if (c.direction == kSend) {
        dllRtpVideoStartTx(index);
        StartVideoCapture();
    }
}

void HandleVideoClose(const uint8_t* msg, int n)
{
    const uint8_t* area = msg + kPbxHeaderSize;
    VideoChannel c;
    if (!ReadChannel(area, n, "Video close", c))
        return;
    if (c.direction == kReceive) {
        uint16_t rx = gVideoRxChannels.load();
        if (rx != 0)
            rx &= uint16_t(~c.channelByte);
        gVideoRxChannels.store(rx);
        ForEachChannel(c, &StopAndCloseReceive);
        // The send that a receive open started goes with it, also when both
        // channels close at once (else it would stay open towards the old
        // peer).
        if (gVideoTxChannels.load() == 0)
            ForEachChannel(c, &StopAndCloseSend);
        if (rx == 0) {
            dllH263SetIFrameInterval(kIdleIFrameInterval);
            ShowVideoCallStopped(0);
            ShowVideoCallStopped(1);
        } else {
            ShowVideoCallStopped(c.Index());
        }
        ShowFarEndLabels();
        if (FormVideoFrame)
            FormVideoFrame->ReceiveChannelClosed(c.channelByte);
    } else if (c.direction == kSend) {
        uint16_t tx = gVideoTxChannels.load();
        if (tx != 0)
            tx &= uint16_t(~c.channelByte);
        gVideoTxChannels.store(tx);
        ForEachChannel(c, &StopAndCloseSend);
        if (tx == 0)
            StopVideoCapture();
    }
}

void InstallVideoHandlers()
{
    SetPbxHandler(+pbx::RxType::VideoOpen, &HandleVideoOpen);
    SetPbxHandler(+pbx::RxType::VideoClose, &HandleVideoClose);
}

void StartVideoKeepAlive()
{
    if (FormVideoFrame) {
        FormVideoFrame->StartKeepAlive();
        return;
    }
    if (const uint16_t mask = gVideoRxChannels.load())
        sigtrel::SendVideoKeepAlive(int(mask) - 1);
}

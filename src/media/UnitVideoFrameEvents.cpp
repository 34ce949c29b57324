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
#include "core/UnitCallerName.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "media/VideoCap.h"

#include <QLabel>
#include <array>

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

struct VideoCallEntry {
    bool free = true;
    QString number;
    int port = -1;
};
constexpr int kVideoCallEntries = 24;
std::array<QString, 2> gVideoPeers;
std::array<VideoCallEntry, kVideoCallEntries> gVideoCalls;

bool IsChannelIndex(int index)
{
    return index == 0 || index == 1;
}

// The name a far end is shown with: the caller name of the number as given,
// else the number. A miss answered from the name cache comes back as
// found, with the "unknown" text: that is a miss too, so a far end keeps
// showing its number.
QString DisplayName(const QString& number)
{
    QString name = number;
    if (LookupCallerName(name, number, true) && name == GetText(QStringLiteral("com_unknown")))
        return number;
    return name.trimmed();
}

void SetFarEndLabels(const QString& first, const QString& second)
{
    if (!FormVideoFrame)
        return;
    FormVideoFrame->Label_ImageVideo2->setText(first);
    FormVideoFrame->Label_ImageVideo3->setText(second);
}

} // namespace

const QString& VideoPeer(int index)
{
    static const QString none;
    return IsChannelIndex(index) ? gVideoPeers[size_t(index)] : none;
}

void ShowVideoCallStarted(int index, const QString& number, const QString& address)
{
    AddTrace(QStringLiteral("Video channel %1 started: %2 at %3").arg(index).arg(number, address));
    if (!IsChannelIndex(index))
        return;
    gVideoPeers[size_t(index)] = number;
    if (!gVideoPeers[0].isEmpty() && !gVideoPeers[1].isEmpty())
        SetFarEndLabels(DisplayName(gVideoPeers[0]), DisplayName(gVideoPeers[1]));
    else if (FormVideoFrame)
        FormVideoFrame->Label_ImageVideo2->setText(DisplayName(number));
    SetVideoCall(false, number, index);
}

void ShowVideoCallStopped(int index)
{
    AddTrace(QStringLiteral("Video channel %1 stopped").arg(index));
    QString number;
    if (IsChannelIndex(index) && FindVideoCallByPort(index, number)) {
        gVideoPeers[size_t(index)].clear();
        const QString& left = !gVideoPeers[0].isEmpty() ? gVideoPeers[0] : gVideoPeers[1];
        SetFarEndLabels(left.isEmpty() ? QString() : DisplayName(left), QString());
    }
    SetVideoCall(true, number, index);
}

void SetVideoCall(bool release, const QString& number, int port)
{
    VideoCallEntry* target = nullptr;
    for (VideoCallEntry& e : gVideoCalls) {
        if (e.number == number) {
            target = &e;
            break;
        }
    }
    if (release) {
        if (target)
            *target = {};
        return;
    }
    if (!target) {
        for (VideoCallEntry& e : gVideoCalls) {
            if (e.free) {
                target = &e;
                break;
            }
        }
    }
    if (!target)
        return;
    target->free = false;
    if (!number.isEmpty())
        target->number = number;
    if (port != -1)
        target->port = port;
}

bool FindVideoCallByPort(int port, QString& number)
{
    for (const VideoCallEntry& e : gVideoCalls) {
        if (!e.free && e.port == port) {
            number = e.number;
            return true;
        }
    }
    return false;
}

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

void SendVideoStart()
{
    // Element 94 with the "any station" id.
    const uint8_t body[] = {el::kAnyStation, 4, 0xFE, 0xFE, 0xFE, 0xFE};
    SendPbxMessage(gStationId.load(), +pbx::TxType::VideoStart, sizeof body, body, gZaroIpText);
}

void SendVideoStop()
{
    SendPbxMessage(gStationId.load(), +pbx::TxType::VideoStop, 0, nullptr, gZaroIpText);
}

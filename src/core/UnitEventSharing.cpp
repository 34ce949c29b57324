/*
 * Carries out the PBX's window-sharing messages on the sharing services. The connect and
 * disconnect handlers decode the element area into one ConnectData, bring the shared address and
 * peer state up to date, and only then look for the sharing windows, so the state holds even when
 * none are installed. The role decides what follows: a sharer's message starts or stops sharing
 * for one destination, while a viewer's relayed connect opens the viewer. The handlers take effect
 * once InstallSharingHandlers has registered them with the dispatcher.
 */
#include "core/UnitEventSharing.h"

#include "core/PbxProtocol.h"
#include "core/Services.h"
#include "core/UIpktsCore.h"
#include "core/Udebug.h"
#include "core/UnitEventSession.h"

uint8_t gSharingDirect = 0;
QString gSharingPeers[3];
QString gSharingAddresses[2];
uint32_t gSharingVoicePeer = 0;

namespace {

using namespace pbx::media;

constexpr uint8_t kRoleSharer = 2;

const uint8_t* Area(const uint8_t* msg)
{
    return msg + kPbxHeaderSize;
}

// The connect data of one destination, as the elements give it.
struct ConnectData {
    int destination = 0; // 1 or 2; 0 when the element is missing or out of range
    uint8_t role = 0;
    QString address; // dotted, empty when none
    QString peer;
    uint16_t port = 0;
};

// A missing, short or malformed element leaves its field at the default, so callers must test
// destination for 0 before they index the state arrays with it.
ConnectData ReadConnectData(const uint8_t* msg, int n)
{
    const uint8_t* area = Area(msg);
    ConnectData d;
    const PbxElement dest = FindElement(area, n, kChannel);
    if (dest.found && dest.length >= 2 && (dest[0] == 1 || dest[0] == 2)) {
        d.destination = dest[0];
        d.role = dest[1];
    }
    const PbxElement port = FindElement(area, n, kSharingPort);
    if (port.found && port.length >= 2)
        d.port = uint16_t(ElementNumber(port, 2));
    const PbxElement ip = FindElement(area, n, kRemoteIp);
    if (ip.found && ip.length >= 4)
        d.address = ElementDotted(ip);
    const PbxElement peer = FindElement(area, n, kFarEndNumber);
    if (peer.found)
        d.peer = ElementBcdText(peer);
    return d;
}

bool HaveWindows(const char* what)
{
    if (gSharingServices)
        return true;
    AddTrace(QStringLiteral("%1: no sharing window, dropped").arg(QLatin1String(what)));
    return false;
}

} // namespace

void HandleSharingConnect(const uint8_t* msg, int n)
{
    gSharingDirect = 0;
    const ConnectData d = ReadConnectData(msg, n);
    if (d.destination == 0) {
        AddTrace(QStringLiteral("Sharing connect without a destination, dropped"));
        return;
    }
    // The two arrays count differently: destination 2 uses address slot 1 but peer slot 2, because
    // peer slot 0 belongs to the viewer.
    gSharingAddresses[d.destination - 1] = d.address;
    gSharingPeers[d.destination] = d.peer;
    if (!HaveWindows("Sharing connect"))
        return;
    if (d.role == kRoleSharer) {
        // Without an address a sharer starts nothing, and it still returns here so that it never
        // falls through to the viewer's connect.
        if (!d.address.isEmpty())
            gSharingServices->StartSharing(d.destination, d.address, d.peer, d.port);
        return;
    }
    gSharingPeers[0] = QString::number(d.destination);
    gSharingServices->ConnectViewer(d.address, d.port);
}

void HandleSharingDirectConnect(const uint8_t* msg, int n)
{
    gSharingDirect = 1;
    const ConnectData d = ReadConnectData(msg, n);
    if (d.destination == 0) {
        AddTrace(QStringLiteral("Sharing direct connect without a destination, dropped"));
        return;
    }
    // Kept for either role: the viewer takes a direct sharer only from the
    // address the PBX named.
    gSharingAddresses[d.destination - 1] = d.address;
    gSharingPeers[d.destination] = d.peer;
    // The role is tested first, so a viewer's message leaves no trace about a missing window.
    if (d.role != kRoleSharer || !HaveWindows("Sharing direct connect"))
        return;
    gSharingServices->StartSharing(d.destination, d.address, d.peer, 0);
}

void HandleSharingDisconnect(const uint8_t* msg, int n)
{
    gSharingPeers[0].clear();
    const ConnectData d = ReadConnectData(msg, n);
    if (d.destination != 0) {
        gSharingAddresses[d.destination - 1].clear();
        if (d.role == kRoleSharer && HaveWindows("Sharing disconnect"))
            gSharingServices->StopSharing(d.destination);
        return;
    }
    // No valid destination ends everything: both addresses go, the viewer is disconnected, and
    // both destinations stop if the sharing bar is showing.
    gSharingAddresses[0].clear();
    gSharingAddresses[1].clear();
    if (!HaveWindows("Sharing disconnect"))
        return;
    gSharingServices->DisconnectViewer();
    if (gSharingServices->SharingBarVisible()) {
        gSharingServices->StopSharing(1);
        gSharingServices->StopSharing(2);
    }
}

void HandleSharingStartSending(const uint8_t*, int)
{
    gSharingDirect = 0;
    if (HaveWindows("Sharing start sending"))
        gSharingServices->StartRelayedSending();
}

void InstallSharingHandlers()
{
    using pbx::RxType;
    SetPbxHandler(+RxType::SharingConnect, &HandleSharingConnect);
    SetPbxHandler(+RxType::SharingDisconnect, &HandleSharingDisconnect);
    SetPbxHandler(+RxType::SharingDirectConnect, &HandleSharingDirectConnect);
    SetPbxHandler(+RxType::SharingStartSending, &HandleSharingStartSending);
}

// The event processor's entry over arbitrary PBX messages, in many states
// of the session. The first input byte chooses the state:
//   bit 0  registered (own station id 0x105) or not (0xFEFEFEFE)
//   bit 1  the registration was acknowledged
//   bit 2  the PBX is of the newer generation
//   bits 3-4  system type 1, 4, 5 or 7
//   bit 5  the message carries the own station id (so the filter passes)
//   bit 6  the last restart was soft
//   bit 7  a PBX address and MAC are known
// the rest is the message (the target puts the protocol library's 16-byte
// queue header in front). Every handler must read only inside what
// arrived and never crash, hang or write outside its buffers.
#include <QFile>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzFolders.h"
#include "core/UIpktsCore.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitRegister.h"
#include "core/UnitRegisterTimer.h"
#include "core/UnitSessionTimer.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"

namespace {
vplat::ManualClock gClock;

void SetState(uint8_t s)
{
    gPbxLink = {};
    gRegistrationCycle = {};
    gSession = {};
    gStationId = (s & 0x01) ? 0x105u : kNoStationId;
    g_bSetCallID = (s & 0x02) != 0;
    gRegistered = (s & 0x02) != 0;
    gLastP5System = (s & 0x04) != 0;
    const uint8_t types[] = {1, 4, 5, 7};
    gSystemType = types[(s >> 3) & 3];
    gSoftRestart = (s & 0x40) != 0;
    gZaroIpText = (s & 0x80) ? QStringLiteral("10.0.0.1") : QString();
    gZaroIp = (s & 0x80) ? 0x0A000001u : 0;
    gZaroMacText = (s & 0x80) ? QStringLiteral("0A0B0C0D0E0F") : QString();
    gLocalIp = 0x0A000005;
    const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    memcpy(gLocalMac, mac, 6);
    gSystemVersion.clear();
    gMyNumber.clear();
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrepareFolders("pbx-events");
    vplat::SetDefaultClock(&gClock);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t state = data[0];
    SetState(state);
    // Each input starts from the same settings.
    QFile::remove(AppFile("\\zaro.ini"));
    // Exactly as long as it arrived, so ASan sees a read past the end.
    const size_t n = std::min<size_t>(size - 1, 1012);
    std::vector<uint8_t> received(16 + n, 0);
    memcpy(received.data() + 16, data + 1, n);
    if ((state & 0x20) && n >= 4)
        vplat::PutBE32(received.data() + 16, gStationId.load());
    ProcessPbxBytes(received.data(), int(received.size()));
    // Whatever timer the message started fires once, as it would next.
    AdvanceSessionTimers(gClock, 5000);
    RegisterTimer()->SetEnabled(false);
    DisplayTimer()->SetEnabled(false);
    return 0;
}

// The event processor's call and media messages over arbitrary element
// areas, with every handler installed: call information into the call
// table (whose entries stay from input to input, so merges, full tables
// and ends meet what earlier inputs left), voice start and stop, tones, key
// tones, codec change, the mix, the outside-line state, instant messages,
// the PBX's recordings. The voice engine is not started, so its calls fail
// as they would before a log-in.
//   byte 0  bits 0-1 system type 1, 5, 6 or 7; bit 2 newer generation;
//           bit 3 a recording of ours runs; bit 4 the PBX records;
//           bits 5-6 the voice channels up (0..3); bit 7 own number "200"
//   byte 1  the message type, an index into the table below
//   then    the element area
#include <QFile>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzFolders.h"
#include "core/UIpktsCore.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCallTable.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitEventVoice.h"
#include "core/UnitGlobals.h"
#include "core/UnitRegister.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"

namespace {
vplat::ManualClock gClock;
constexpr uint8_t kTypes[] = {178, 66, 67, 68, 71, 73, 74, 75, 77, 95, 182, 192, 88, 89, 91};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrepareFolders("call-events");
    vplat::SetDefaultClock(&gClock);
    InstallEventProcessor();
    gStationId = 0x105;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t s = data[0];
    const uint8_t systems[] = {1, 5, 6, 7};
    gSystemType = systems[s & 3];
    gLastP5System = (s & 0x04) != 0;
    gRecording = (s & 0x08) ? 1 : 0;
    SetPbxRecording((s & 0x10) != 0, true);
    gVoiceChannels = uint16_t((s >> 5) & 3);
    gMyNumber = (s & 0x80) ? QStringLiteral("200") : QString();
    const uint8_t type = kTypes[data[1] % sizeof kTypes];
    const size_t n = std::min<size_t>(size - 2, 1016);
    // Exactly as long as it arrived, so ASan sees a read past the end.
    std::vector<uint8_t> received(16 + 9 + n, 0);
    vplat::PutBE32(received.data() + 16, 0x105);
    received[16 + 5] = 2;
    received[16 + 6] = type;
    vplat::PutBE16(received.data() + 16 + 7, uint16_t(n));
    memcpy(received.data() + 25, data + 2, n);
    ProcessPbxBytes(received.data(), int(received.size()));
    gClock.AdvanceMs(1000);
    // The table's rules hold whatever came.
    if (CountActiveCalls() > kCallInfoCount)
        __builtin_trap();
    return 0;
}

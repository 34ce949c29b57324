// The event processor's messages, rooms and group calls over arbitrary
// element areas, with every handler installed and the windows' services
// present (their do-nothing defaults), so the display paths run too: SMS
// counts and entries, SMS results, the station list, voice-mail counts and
// backup answers, room results and members, the group conference's start
// and the extension message. The member list and the station rows stay from
// input to input, so full lists meet what earlier inputs left.
//   byte 0  bits 0-1 system type 1, 4, 5 or 7; bit 2 newer generation;
//           bit 3 an SMS batch is open (bits 4-5: 1..4 SMS still to
//           come); bit 4 a backup chain runs; bit 5 own number "200";
//           bit 6 the member list is emptied first; bit 7 the rows of a
//           station list read before stay
//   byte 1  the message type, an index into the table below
//   then    the element area
#include <QFile>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzFolders.h"
#include "core/Services.h"
#include "core/UIpktsCore.h"
#include "core/UnitCommonProc.h"
#include "core/UnitConference.h"
#include "core/UnitDisplayProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitRegister.h"
#include "core/UnitRequests.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"

namespace {
vplat::ManualClock gClock;
constexpr uint8_t kTypes[] = {180, 181, 186, 187, 189, 190, 193, 194, 195, 196, 197, 202};
// Every box is answered at once, as a window not modal does.
class Phone : public PhoneWindowServices {
public:
    int ExecuteMessageDlg(const QString&, const QString&, int, bool, int, int) override { return 0; }
} gPhone;
ContactsServices gContacts;
MessagingServices gMessaging;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::PrepareFolders("message-events");
    vplat::SetDefaultClock(&gClock);
    InstallEventProcessor();
    gPhoneWindowServices = &gPhone;
    gContactsServices = &gContacts;
    gMessagingServices = &gMessaging;
    gStationId = 0x105;
    gRegistered = true;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t s = data[0];
    const uint8_t systems[] = {1, 4, 5, 7};
    gSystemType = systems[s & 3];
    gLastP5System = (s & 0x04) != 0;
    if (s & 0x08) {
        gSmsAckTotal = 1 + (s >> 4 & 3);
        gSmsAckPending = gSmsAckTotal;
    } else {
        gSmsAckPending = -1;
    }
    gBackupState = (s & 0x10) ? 1 : 0;
    gBackupStation = (s & 0x10) ? QStringLiteral("2001") : QString();
    gMyNumber = (s & 0x20) ? QStringLiteral("200") : QString();
    if (s & 0x40)
        gConfMembers.Reset();
    if (!(s & 0x80))
        gPendingStationRows.reset();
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
    // The member list's bounds hold whatever came.
    if (gConfMembers.Count < 0 || gConfMembers.Count > kConfMemberSlots)
        __builtin_trap();
    return 0;
}

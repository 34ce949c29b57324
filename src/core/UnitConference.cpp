/*
 * Keeps the slots of a group call in step with the numbers invited here and the member events of
 * the PBX. Take fills a free slot and Remove empties one, each adjusting Count, while Clear
 * empties them all. Every member has an index byte, its slot number for an invitee or the event's
 * index for a reported member, and later events find the member by it.
 */
#include "core/UnitConference.h"

#include "core/Udebug.h"
#include "core/UnitEventSession.h"

TConfMember gConfMembers;

void TConfMember::Reset()
{
    RequestFlag = 0;
    Title.clear();
    Count = 0;
    Clear();
}

void TConfMember::Clear()
{
    Count = 0;
    for (int i = 0; i < kConfMemberSlots; ++i) {
        InUse[i] = 0;
        Status[i] = kConfSlotFree;
        Number[i].clear();
    }
}

int TConfMember::FreeSlot() const
{
    for (int i = 0; i < kConfMemberSlots; ++i)
        if (!InUse[i])
            return i;
    return -1;
}

bool TConfMember::Invited(const QString& number) const
{
    // Only invited entries are compared; a number still waiting as new or late does not match.
    for (int i = 0; i < kConfMemberSlots; ++i)
        if (InUse[i] == 1 && Status[i] == kConfSlotInvited && Number[i] == number)
            return true;
    return false;
}

void TConfMember::Take(int slot, uint8_t status, uint8_t index, uint8_t kind, const QString& number)
{
    InUse[slot] = 1;
    Status[slot] = status;
    Index[slot] = index;
    Kind[slot] = kind;
    Number[slot] = number;
    ++Count;
}

void TConfMember::AddInvitee(uint8_t kind, const QString& number)
{
    if (Invited(number))
        return;
    const int slot = FreeSlot();
    if (slot >= 0)
        Take(slot, kConfSlotNew, static_cast<uint8_t>(slot), kind, number);
}

void TConfMember::AddLateInvitee(uint8_t kind, const QString& number)
{
    // An empty slot 0 means there is no call to add to, so the request is dropped without a trace.
    if (!InUse[0])
        return;
    if (Number[0] != gMyNumber) {
        // Only the station that set the call up adds members.
        AddTrace(QStringLiteral("주재자가 아니라서 무시합니다"));
        return;
    }
    if (Invited(number)) {
        AddTrace(QStringLiteral("같은 번호가 있어 무시 = ") + number);
        return;
    }
    const int slot = FreeSlot();
    if (slot >= 0)
        Take(slot, kConfSlotLate, static_cast<uint8_t>(slot), kind, number);
}

void TConfMember::ApplyEvent(int index, int indication, int type, int callStatus, const QString& number)
{
    (void)callStatus;
    switch (indication) {
    case 4:
    case 6:
    case 8:
    case 10:
        UpdateOrAdd(index, static_cast<uint8_t>(type), number);
        break;
    case 5:
    case 7:
    case 9:
    case 11:
    case 12:
        Remove(index);
        break;
    case 13:
    case 28:
        Clear();
        break;
    default:
        break;
    }
}

void TConfMember::Remove(int index)
{
    // An event without an index (-1) is compared as 255, the byte UpdateOrAdd stores for such a
    // member, so it removes the first of these.
    const uint8_t byte = static_cast<uint8_t>(index);
    for (int i = 0; i < kConfMemberSlots; ++i) {
        if (InUse[i] == 1 && Index[i] == byte) {
            InUse[i] = 0;
            Status[i] = kConfSlotFree;
            Number[i].clear();
            --Count;
            return;
        }
    }
}

void TConfMember::UpdateOrAdd(int index, uint8_t type, const QString& number)
{
    // The whole index against the byte: -1 (no index) never matches.
    for (int i = 0; i < kConfMemberSlots; ++i) {
        if (InUse[i] == 1 && Index[i] == index) {
            // Only the kind is refreshed; the stored number and status stay as they were.
            Kind[i] = type;
            return;
        }
    }
    AddTrace(QStringLiteral("Conf Index Not existed. going to add by System : Num ") + number, index);
    const int slot = FreeSlot();
    // Stored as invited because the PBX already knows this member, so it does not count as one
    // still to be sent.
    if (slot >= 0)
        Take(slot, kConfSlotInvited, static_cast<uint8_t>(index), type, number);
}

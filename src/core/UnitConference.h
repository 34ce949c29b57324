// The member list of a group call: the numbers this station invites (set
// up from the phonebook's group-call menu or by a companion program), the
// ones added to a running call, and the members the PBX reports. The
// request senders turn its new members into the invitation and additions
// (UnitRequests.h); the PBX's member events update it.
//
// Bounded by its 32 slots whatever a message or a caller claims: a full
// list ignores further members.
//
// UI thread only.
#pragma once
#include <QString>
#include <cstdint>

// Slot states.
constexpr uint8_t kConfSlotFree = 0;
constexpr uint8_t kConfSlotNew = 1;     // still to be invited
constexpr uint8_t kConfSlotLate = 2;    // still to be sent as an addition
constexpr uint8_t kConfSlotInvited = 3; // sent, or reported by the PBX

constexpr int kConfMemberSlots = 32;

class TConfMember {
public:
    // Sent as element 2 (1 when set) and element 3 (when not empty) by the
    // group-call requests; only Reset changes them.
    uint8_t RequestFlag = 0;
    QString Title;
    int Count = 0;
    uint8_t InUse[kConfMemberSlots] = {};
    uint8_t Index[kConfMemberSlots] = {};
    uint8_t Kind[kConfMemberSlots] = {};
    QString Number[kConfMemberSlots];
    uint8_t Status[kConfMemberSlots] = {};

    void Reset();
    void Clear();
    // A new member (status 1) unless the number is already invited.
    void AddInvitee(uint8_t kind, const QString& number);
    // A member added to a running call (status 2); only the station that
    // set the call up (slot 0 holds the own number) adds members.
    void AddLateInvitee(uint8_t kind, const QString& number);
    // One member event of the PBX: indications 4, 6, 8, 10 update or add,
    // 5, 7, 9, 11, 12 remove, 13 and 28 clear. index -1: the event names
    // none. callStatus is not used here.
    void ApplyEvent(int index, int indication, int type, int callStatus, const QString& number);
    void Remove(int index);
    void UpdateOrAdd(int index, uint8_t type, const QString& number);

private:
    // The first free slot, or -1.
    int FreeSlot() const;
    bool Invited(const QString& number) const;
    void Take(int slot, uint8_t status, uint8_t index, uint8_t kind, const QString& number);
};

extern TConfMember gConfMembers;

// The test PBX's messages, rooms and group calls, built from the message
// layouts alone: the reports it sends a station (new-SMS counts, SMS
// entries, SMS results, the station list, voice-mail counts and backup
// records, room results and members, the group conference's start and the
// extension message) and readers of the station's requests (SMS
// recipients, the group call's members behind their two-byte length, the
// voice-file backup request).
//
// Packed BCD as the PBX writes it: two digits a byte, a leading 0 nibble
// for an odd count, the digit 0 as nibble 10; nibble 0 ends the digits.
#pragma once
#include "pbx/TestPbx.h"

#include <string>
#include <vector>

namespace testpbx {

QByteArray Bcd(const QByteArray& digits);
QByteArray BcdDigits(const QByteArray& packed);

// Message types of these reports (received by the station).
namespace report {
constexpr uint8_t kNewSmsCount = 180, kMessageEntry = 181, kSmsResult = 186, kStationList = 187,
                  kMessageOrCount = 189, kBackupRecord = 190, kRoomCreateResult = 193, kRoomMembers = 194,
                  kRoomCancelResult = 195, kVoiceMailCounts = 196, kGroupStart = 197, kExtension = 202;
} // namespace report

// Type 186: the result code is the area's one byte.
QByteArray SmsResult(uint32_t station, int code);
// Type 187: flag byte, then each station's packed number and name.
struct StationRow {
    QByteArray number; // digits
    QByteArray name;
};
QByteArray StationList(uint32_t station, uint8_t flags, const std::vector<StationRow>& rows);
// Type 189 (other than system type 5): a station SMS as it arrives; time
// "MMDDhhmm" (empty: element 22 left out).
QByteArray StationSms(uint32_t station, const QByteArray& time, const QByteArray& text,
                      const QByteArray& sender, const QByteArray& senderName);
// Type 196: blocks of 14 bytes, an 8-character station and two counts.
struct MailboxCount {
    QByteArray station;
    int first = 0;
    int second = 0;
};
QByteArray VoiceMailCounts(uint32_t station, const std::vector<MailboxCount>& boxes);
// Type 194: room number, index (-1 none), the member count and the pairs
// of a state element (1 joined, 2 left) and a number element.
struct RoomMember {
    int state;
    QByteArray number;
};
QByteArray RoomMembers(uint32_t station, const QByteArray& room, int index,
                       const std::vector<RoomMember>& members);

// The SMS request's recipients (element 17), read plain or packed.
std::vector<QByteArray> SmsRecipients(const Message& request, bool packed);

// The group-call request (type 75): its elements, the member element's
// two-byte length taken as it stands.
struct GroupMember {
    int index = 0;
    int kind = 0;
    QByteArray number;
};
struct GroupCallRequest {
    bool wellFormed = false;
    bool stationIdFirst = false;
    QByteArray ownNumber; // element 1 (invitation only)
    int requestFlag = -1; // element 2
    QByteArray title;     // element 3
    std::vector<GroupMember> members;
};
GroupCallRequest ParseGroupCall(const Message& request);

// The voice-file backup request (type 170).
struct BackupRequest {
    int kind = -1;
    QByteArray station; // the 8 bytes, zero bytes dropped
    uint32_t address = 0;
    uint16_t port = 0;
    int record = -1;
};
BackupRequest ParseBackupRequest(const Message& request);

// Type 190: the backup result (1 sent, 2 empty, 3 no voice storage).
QByteArray BackupRecord(uint32_t station, int result, const QByteArray& extension = QByteArray());

// ---- The SMS list (the inbox's tests) ----

// Type 180: the count of new SMS the PBX keeps for the station.
QByteArray NewSmsCount(uint32_t station, int count);
// Type 181: one stored SMS of the list: its index, time "MMDDhhmm", the
// text, the sender's digits (sent packed) and the sender's name.
QByteArray StoredSms(uint32_t station, int index, const QByteArray& time, const QByteArray& text,
                     const QByteArray& senderDigits, const QByteArray& senderName);
// The index an SMS acknowledgement (type 164) names; -1 for another message.
int SmsAckIndex(const Message& m);

// ---- Group calls (the messaging windows' tests) ----

// Type 202, the parts of a group call: an invitation from a station (its
// number) with the group's name, and one member event (index, indication,
// number, call status, type).
QByteArray GroupInvitation(uint32_t station, const QByteArray& from, const QByteArray& group);
QByteArray GroupMemberEvent(uint32_t station, int index, int indication, const QByteArray& number,
                            int callStatus, int type);
// The answer to an invitation in a request (type 77, element 18): 1 join,
// 0 refuse; -1 when the request carries none.
int ConferenceAnswer(const Message& request);

} // namespace testpbx

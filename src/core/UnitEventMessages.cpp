/*
 * Takes apart the PBX messages on SMS, voice mail, stations, conference rooms and groups and
 * passes their values to the display functions. InstallMessageEvents ties the handlers to the
 * message types, and each handler gets the message with its header and the length of the area
 * behind it. Most values are looked up by element id; where the position gives the meaning, as
 * with room members and station groups, ElementAt walks the area instead. Some state outlives a
 * message: the last room result, the new-message counts and the number of the voice file being
 * backed up.
 */
#include "core/UnitEventMessages.h"

#include "core/PbxProtocol.h"
#include "core/UIpktsCore.h"
#include "core/Udebug.h"
#include "core/UnitCallRecord.h"
#include "core/UnitConference.h"
#include "core/UnitDisplayProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitRegister.h"
#include "core/UnitRequests.h"

#include <QDateTime>

// The slots follow the counts table in ProcessExtensionMessage: new voice mails, new external
// voice mails, new server messages. Reordering one side means reordering the other.
int gNewVoiceMailCounts[3] = {0, 0, 0};

namespace {

using pbx::RxType;

// The room result values a later result keeps when it leaves them out.
struct TRoomResult {
    QString number;
    QString didNumber;
};
TRoomResult gRoomResult;

// The fixed-line SMS length limit when the PBX gives none.
constexpr int kDefaultFixedSmsLength = 160;
// A station-list number: at most 12 packed bytes (24 digits).
constexpr int kMaxStationBcdBytes = 12;
// Voice-mail count blocks of type 196: 14 bytes, at most 65.
constexpr int kCountBlockSize = 14;
// 65 blocks cover 910 bytes; a shorter area ends the walk earlier.
constexpr int kMaxCountBlocks = 65;
// Station-group pairs of the extension message.
constexpr int kMaxStationGroupPairs = 201;
// The last voice file a backup request can name (a one-byte number).
constexpr int kLastBackupRecord = 255;

// The length n of the handlers counts from here, not from the header, so offsets into the area are
// checked against n alone.
const uint8_t* Area(const uint8_t* msg)
{
    return msg + kPbxHeaderSize;
}

// One element at a position of an area, for walks that take elements in
// their order (member pairs, station groups): false when the element does
// not lie whole inside the area.
struct TElementAt {
    uint8_t id = 0;
    const uint8_t* value = nullptr;
    int length = 0;
    int next = 0;
};
bool ElementAt(const uint8_t* area, int n, int off, TElementAt& e)
{
    if (off < 0 || off >= n)
        return false;
    e.id = area[off];
    // An id with the high bit set is a whole element in one byte: 0x85 at offset 3 has length 0
    // and the next element starts at 4.
    if (e.id & 0x80) {
        e.value = area + off + 1;
        e.length = 0;
        e.next = off + 1;
        return true;
    }
    if (off + 1 >= n)
        return false;
    e.length = area[off + 1];
    // Id and length take 2 bytes, so an element at offset 4 with 3 value bytes ends at 9: it fits
    // when n is 9 and is refused when n is 8.
    if (off + 2 + e.length > n)
        return false;
    e.value = area + off + 2;
    e.next = off + 2 + e.length;
    return true;
}

// Lets the text helpers read a walked element. The value still points into the message, so the
// result must not outlive it; found is true because callers come here only after ElementAt
// succeeded.
PbxElement AsElement(const TElementAt& e)
{
    PbxElement p;
    p.value = e.value;
    p.length = e.length;
    p.found = true;
    return p;
}

// An element that is present but empty gives the fallback too.
int Byte(const PbxElement& e, int fallback)
{
    return e.found && e.length >= 1 ? e[0] : fallback;
}

// The fixed-line SMS availability of element 32 kinds 3 and 4; false for
// other kinds.
bool ApplyFixedSmsKind(const uint8_t* area, int n, int kind)
{
    if (kind == 3) {
        SetFixedSmsMode(3, kDefaultFixedSmsLength);
        return true;
    }
    if (kind == 4) {
        // The limit is a single byte, so the PBX can name at most 255 here; absent or empty, it
        // becomes 160.
        SetFixedSmsMode(4, Byte(FindElement(area, n, pbx::sms::kFixedMaxLength), kDefaultFixedSmsLength));
        return true;
    }
    return false;
}

// A station or fixed-line SMS of types 181 and 189; bcdSender: the
// station sender is packed BCD (181) or plain text (189).
void FileMessageEntry(const uint8_t* area, int n, bool fixed, bool bcdSender, bool countAsNew)
{
    namespace el = pbx::sms;
    const PbxElement time = FindElement(area, n, el::kTime);
    // The pairs are read from the element's bytes, each up to a NUL.
    const QByteArray timeBytes
        = time.found ? QByteArray(reinterpret_cast<const char*>(time.value), time.length) : QByteArray();
    const QString date = MessageTimeText(timeBytes, time.found);
    const PbxElement textEl = FindElement(area, n, el::kReceivedText);
    const QString text = textEl.found ? ElementText(textEl, false) : QString();
    // Fixed-line messages leave here, so they do not raise gNewSmsCount even when countAsNew is
    // set.
    if (fixed) {
        const PbxElement number = FindElement(area, n, el::kFixedSenderNumber);
        ShowReceivedFixedSms(text, date, number.found ? ElementText(number) : QString());
        return;
    }
    const PbxElement sender = FindElement(area, n, el::kSenderStation);
    const PbxElement name = FindElement(area, n, el::kSenderName);
    QString number;
    if (sender.found)
        number = bcdSender ? ElementBcdText(sender) : ElementText(sender);
    // Adds to the running count that HandleNewSmsCount otherwise sets outright. Entries from
    // HandleMessageEntry pass false and leave it unchanged.
    if (countAsNew) {
        ++gNewSmsCount;
        UpdateMessageCounter(2, gNewSmsCount);
    }
    ShowReceivedStationSms(0, text, date, number, name.found ? ElementText(name) : QString());
}

QString ReasonName(int reason)
{
    // Padded to two digits: reason 7 ends in 07, reason 12 in 12, and 205 keeps its three digits.
    return QStringLiteral("CONFROOM_CREATE_RES_REASON_%1").arg(reason, 2, 10, QLatin1Char('0'));
}

// A text element's value, emptied by an empty value; absent: the previous.
void KeepOrTake(const PbxElement& e, QString& value)
{
    if (!e.found)
        return;
    value = e.length == 0 ? QString() : ElementText(e);
}

void TraceStationGroups(const uint8_t* area, int n)
{
    namespace el = pbx::ext;
    int off = 0;
    int pairs = 0;
    TElementAt e;
    while (pairs < kMaxStationGroupPairs && ElementAt(area, n, off, e)) {
        off = e.next;
        if (e.id != el::kStationGroupNumber)
            continue;
        // The offset moves past this element only once it proves to be a name. With number,
        // number, name in the message, the second number is therefore read again as the start of a
        // pair and gets the name.
        TElementAt name;
        // A group number without its name: the walk goes on behind it.
        if (!ElementAt(area, n, off, name) || name.id != el::kStationGroupName)
            continue;
        off = name.next;
        ++pairs;
        AddTrace(QStringLiteral("Station group ") + ElementText(AsElement(e)) + QLatin1Char(' ')
                 + ElementText(AsElement(name)));
    }
}

} // namespace

void ResetNewMessageCounts()
{
    for (int& c : gNewVoiceMailCounts)
        c = 0;
}

// The bytes are four pairs in the order month, day, hour, minute. The message carries no year, so
// the PC's current one is put in: 03151430 gives 03/15, this year, 14:30. Missing pairs come out
// empty while the separators and the year stay.
QString MessageTimeText(const QByteArray& raw, bool present)
{
    if (!present)
        return QDateTime::currentDateTime().toString(QStringLiteral("MM/dd/yyyy HH:mm"));
    // Each pair of characters is read up to a NUL.
    auto pair = [&raw](int i) {
        // Pair 2 takes characters 4 and 5; a 9 followed by a NUL gives just 9. Past the end of the
        // bytes mid returns an empty array.
        QByteArray p = raw.mid(2 * i, 2);
        const qsizetype nul = p.indexOf('\0');
        if (nul >= 0)
            p.truncate(nul);
        return QString::fromLatin1(p);
    };
    return pair(0) + QLatin1Char('/') + pair(1) + QLatin1Char('/')
        + QDate::currentDate().toString(QStringLiteral("yyyy")) + QLatin1Char(' ') + pair(2)
        + QLatin1Char(':') + pair(3);
}

void HandleNewSmsCount(const uint8_t* msg, int n)
{
    namespace el = pbx::sms;
    const uint8_t* area = Area(msg);
    const PbxElement count = FindElement(area, n, el::kNewCount);
    // The PBX's figure replaces the local count instead of adding to it; without the element the
    // old count stays. The kind below is handled either way.
    if (count.found && count.length >= 1) {
        gNewSmsCount = count[0];
        UpdateMessageCounter(2, count[0]);
    }
    const PbxElement kind = FindElement(area, n, el::kKind);
    if (kind.found && kind.length >= 1)
        ApplyFixedSmsKind(area, n, kind[0]);
}

void HandleMessageEntry(const uint8_t* msg, int n)
{
    namespace el = pbx::sms;
    const uint8_t* area = Area(msg);
    // Without a kind the entry counts as a station message.
    const bool fixed = Byte(FindElement(area, n, el::kKind), 1) == 2;
    if (!FindElement(area, n, el::kEntryIndex).found)
        return;
    FileMessageEntry(area, n, fixed, true, false);
}

void HandleMessageOrVoiceMailCount(const uint8_t* msg, int n)
{
    namespace el = pbx::sms;
    const uint8_t* area = Area(msg);
    // On system type 5 this message type carries a station's voice-mail counts; on the others it
    // carries an SMS or the fixed-line SMS mode.
    if (gSystemType == 5) {
        const PbxElement station = FindElement(area, n, el::kMailboxStation);
        const PbxElement counts = FindElement(area, n, el::kMailboxCounts);
        if (!station.found || !counts.found)
            return;
        if (counts.length < 2) {
            AddTrace(QStringLiteral("Voice-mail count without its two counts: dropped"));
            return;
        }
        const QString who = ElementText(station);
        const int sum = counts[0] + counts[1];
        UpdateMessageCounter(1, sum, who);
        AddTrace(QStringLiteral("INFO ") + who + QStringLiteral(" Num = ") + QString::number(sum));
        return;
    }
    const int kind = Byte(FindElement(area, n, el::kKind), 1);
    // Kinds 3 and 4 only set the mode. They must be sorted out first, or they would be filed and
    // counted as a new station message.
    if (ApplyFixedSmsKind(area, n, kind))
        return;
    FileMessageEntry(area, n, kind == 2, false, true);
}

void HandleSmsSendResult(const uint8_t* msg, int n)
{
    if (n < 1)
        return;
    // The result is the plain first byte of the area, not an element, hence the length check
    // above.
    switch (msg[kPbxHeaderSize]) {
    case 0:
        ShowSmsSendResult(0);
        break;
    case 1:
    case 205:
        ShowSmsSendResult(1);
        break;
    case 2:
        ShowFixedSmsSendResult(2);
        break;
    case 3:
        ShowFixedSmsSendResult(3);
        break;
    default:
        break;
    }
}

void HandleStationList(const uint8_t* msg, int n)
{
    const uint8_t* area = Area(msg);
    gSmsStationCount = 0;
    const uint8_t flags = n >= 1 ? area[0] : 0;
    // Byte 0 holds the flags, then each record is a number length, the packed number, a name
    // length and the name. A record at 1 with a 2-byte number has its name length at 4; with a
    // 3-byte name the next record starts at 8.
    int off = 1;
    while (off < n) {
        const int numberLength = area[off];
        const int nameAt = off + 1 + numberLength;
        if (nameAt >= n) {
            AddTrace(QStringLiteral("Station list: a record runs past the message; the rest dropped"));
            break;
        }
        const int nameLength = area[nameAt];
        if (nameAt + 1 + nameLength > n) {
            AddTrace(QStringLiteral("Station list: a record runs past the message; the rest dropped"));
            break;
        }
        PbxElement number;
        number.value = area + off + 1;
        // Only the decoded part is capped. The step to the next record uses the full numberLength,
        // so an overlong number does not shift the records behind it.
        number.length = numberLength < kMaxStationBcdBytes ? numberLength : kMaxStationBcdBytes;
        number.found = true;
        PbxElement name;
        name.value = area + nameAt + 1;
        name.length = nameLength;
        name.found = true;
        off = nameAt + 1 + nameLength;
        ++gSmsStationCount;
        AddStationListRow(ElementBcdText(number), nameLength ? ElementText(name) : QString(), false, 0);
    }
    // The row with the true flag closes the list. It is sent also when the list is empty or a
    // broken record ended the loop early.
    AddStationListRow(QString(), QString(), true, 0);
    if (flags & 0x80)
        AddTrace(QStringLiteral("0x80 Show SMS"));
}

void HandleVoiceMailBackupRecord(const uint8_t* msg, int n)
{
    namespace el = pbx::backup;
    const uint8_t* area = Area(msg);
    const PbxElement result = FindElement(area, n, el::kResult);
    if (!result.found || result.length < 1)
        return;
    switch (result[0]) {
    case 1: {
        const struct {
            uint8_t id;
            const char* name;
        } traced[] = {{el::kRecordedExtension, "IPS_IE_VP_UNCONREC_EXT_NO"},
                      {el::kRecordedOtherExtension, "IPS_IE_VP_UNCONREC_ASCEXT_NO"},
                      {el::kRecordedTrunkCallerId, "IPS_IE_VP_UNCONREC_ASCTRKCID_NO"}};
        for (const auto& t : traced) {
            const PbxElement e = FindElement(area, n, t.id);
            if (e.found)
                AddTrace(QLatin1String(t.name) + QLatin1Char(' ') + ElementText(e));
        }
        break;
    }
    // An empty record does not end the backup: like result 1 it goes on to the next file, while 3
    // and unknown results return.
    case 2:
        AddTrace(QStringLiteral("BACKUP_EMPTY_RESULT"));
        break;
    case 3:
        AddTrace(QStringLiteral("BACKUP_NO_JOV_DEVICE"));
        return;
    default:
        return;
    }
    AddTrace(QStringLiteral("Backup record"), gBackupState);
    if (gBackupState >= kLastBackupRecord) {
        // The request names the file in one byte: a longer chain would ask
        // for the first files again.
        AddTrace(QStringLiteral("Backup ends at record %1").arg(kLastBackupRecord));
        return;
    }
    // Each answer triggers the request for the following file, so the chain runs on from message
    // to message: at state 4, file 5 is asked for. The check above keeps the number within its
    // byte.
    ++gBackupState;
    SendVoiceMailBackup(1, static_cast<uint8_t>(gBackupState), gBackupStation);
}

void HandleConfRoomResult(const uint8_t* msg, int n)
{
    namespace el = pbx::room;
    const uint8_t* area = Area(msg);
    const PbxElement result = FindElement(area, n, el::kResult);
    if (!result.found || result.length < 1)
        return;
    const PbxElement reasonEl = FindElement(area, n, el::kReason);
    // 0 means either reason 0 or no reason at all, which is why the traces below test
    // reasonEl.found.
    const int reason = Byte(reasonEl, 0);
    switch (result[0]) {
    case 0: {
        // Only a successful creation updates the kept values; refusals and cancel results leave
        // them for the next one.
        KeepOrTake(FindElement(area, n, el::kNumber), gRoomResult.number);
        KeepOrTake(FindElement(area, n, el::kDirectDial), gRoomResult.didNumber);
        const int index = Byte(FindElement(area, n, el::kIndex), 0);
        ShowConfRoomCreateResult(true, 0, gRoomResult.number, index, gRoomResult.didNumber);
        break;
    }
    case 1:
        AddTrace(reasonEl.found ? ReasonName(reason)
                                : QStringLiteral("Room creation refused without a reason"));
        ShowConfRoomCreateResult(false, reason, QString(), 0, QString());
        break;
    case 2:
        ShowConfRoomCancelResult(true, 0);
        break;
    case 3:
        AddTrace(reasonEl.found ? ReasonName(reason)
                                : QStringLiteral("Room cancel refused without a reason"));
        ShowConfRoomCancelResult(false, reason);
        break;
    default:
        break;
    }
}

void HandleConfRoomMembers(const uint8_t* msg, int n)
{
    namespace el = pbx::room;
    const uint8_t* area = Area(msg);
    const PbxElement number = FindElement(area, n, el::kNumber);
    QString room = number.found && number.length > 0 ? ElementText(number) : QString();
    const PbxElement index = FindElement(area, n, el::kIndex);
    // The index is appended as digits, so room 500 with index 2 is shown as 5002.
    if (index.found && index.length >= 1 && !room.isEmpty())
        room += QString::number(index[0]);
    const PbxElement countEl = FindElement(area, n, el::kMemberCount);
    if (!countEl.found || countEl.length < 1)
        return;
    const int count = countEl[0];
    // The member pairs begin right behind the count element. Its value points into the area, so
    // the pointer difference is its offset.
    int off = static_cast<int>(countEl.value - area) + countEl.length;
    // Kept across the loop on purpose of the pairs' reading: a state that is empty or neither 1
    // nor 2 takes over the previous member's, and the first member starts as not joined.
    bool joined = false;
    for (int i = 1; i <= count; ++i) {
        TElementAt state;
        TElementAt member;
        // The pair is taken by position, state then member, without a look at the ids. If the
        // message holds fewer pairs than it announces, the members already shown stay.
        if (!ElementAt(area, n, off, state) || !ElementAt(area, n, state.next, member)) {
            AddTrace(QStringLiteral("Room members: %1 of %2 in the message").arg(i - 1).arg(count));
            return;
        }
        off = member.next;
        if (state.length >= 1 && state.value[0] == 1)
            joined = true;
        else if (state.length >= 1 && state.value[0] == 2)
            joined = false;
        ShowConfRoomMember(joined, room, ElementText(AsElement(member)), i, count);
    }
}

void HandleVoiceMailCounts(const uint8_t* msg, int n)
{
    namespace el = pbx::sms;
    const uint8_t* area = Area(msg);
    // A block counts only when all its 14 bytes are there: with n at 30, the blocks at 0 and 14
    // are read and the last 2 bytes are left.
    for (int k = 0; k < kMaxCountBlocks && (k + 1) * kCountBlockSize <= n; ++k) {
        const int at = k * kCountBlockSize;
        const PbxElement station = FindElement(area + at, n - at, el::kMailboxStation);
        // No station ends the walk, whereas missing counts below skip just this block.
        if (!station.found)
            break;
        const QString who = ElementText(station);
        const PbxElement counts = FindElement(area + at, n - at, el::kMailboxCounts);
        if (!counts.found)
            continue;
        const int sum = counts[0] + counts[1];
        UpdateMessageCounter(1, sum, who);
        AddTrace(QStringLiteral("Reg ") + who + QStringLiteral(" Num = ") + QString::number(sum));
    }
    const PbxElement first = FindElement(area, n, el::kMailboxCounts);
    if (FindElement(area, n, el::kMailboxStation).found && first.found)
        UpdateMessageCounter(1, first[0]);
}

void HandleGroupConferenceResult(const uint8_t* msg, int n)
{
    const PbxElement result = FindElement(Area(msg), n, pbx::group::kStartResult);
    if (!result.found || result.length < 1)
        return;
    if (result[0] == 0) {
        AddTrace(QStringLiteral("Group conference started"));
    } else if (result[0] == 1) {
        AddTrace(QStringLiteral("Group conference: no conference module"));
        gConfMembers.Clear();
    }
}

void ProcessExtensionMessage(const uint8_t* msg, int n)
{
    namespace el = pbx::ext;
    const uint8_t* area = Area(msg);
    auto find = [&](uint8_t id) { return FindElement(area, n, id); };

    // The first two results end the handling. The elements after them are tested one by one
    // without returning, as a single message may carry several.
    if (const PbxElement e = find(el::kCallAttemptResult); e.found) {
        TraceCallAttemptResult(Byte(e, 0));
        return;
    }
    if (const PbxElement e = find(el::kCodecChangeResult); e.found) {
        if (Byte(e, 0) != 0)
            AddTrace(QStringLiteral("Codec change failed"), Byte(e, 0));
        return;
    }
    if (const PbxElement e = find(el::kMemberIndication); e.found) {
        const PbxElement number = find(el::kMemberNumber);
        // The index falls back to -1, so a missing index is not mistaken for member 0.
        ShowGroupMemberEvent(Byte(find(el::kMemberIndex), -1), Byte(e, 0), Byte(find(el::kMemberType), 2),
                             Byte(find(el::kMemberCallStatus), 0),
                             number.found ? ElementText(number) : QString());
    }
    if (find(el::kInvitation).found) {
        const PbxElement who = find(el::kInvitingNumber);
        ShowGroupCallInvitation(who.found ? ElementText(who) : QString());
    }
    if (const PbxElement e = find(el::kGroupName); e.found) {
        const QString name = ElementText(e);
        // The group's name takes the place of a number for the recording, and the line of an
        // earlier call is dropped with it.
        gRecordCallNumber = name;
        gRecordCallCoLine.clear();
        ShowGroupName(name);
    }
    if (const PbxElement e = find(el::kAnswerResult); e.found)
        TraceConfAnswerResult(Byte(e, 0));
    if (const PbxElement e = find(el::kCodecChoice); e.found) {
        SetCodecPreference(Byte(e, 0));
        AddTrace(QStringLiteral("Codec choice"), Byte(e, 0));
    }
    if (const PbxElement e = find(el::kVoiceMailAccessResult); e.found)
        AddTrace(QStringLiteral("IPS_IE_VM_DIRECT_ACCESS_RES"), Byte(e, 0));
    if (const PbxElement e = find(el::kRoomInfo); e.found) {
        namespace r = pbx::extroom;
        // The room's details are elements nested inside this one, so they are searched in its
        // value and not in the whole area.
        const PbxElement number = FindElement(e.value, e.length, r::kRoomNumber);
        const bool created = Byte(FindElement(e.value, e.length, r::kRoomCreated), 0) != 0;
        const QString room = number.found ? ElementText(number) : QString();
        QString creator;
        int members = 0;
        // A vacant room keeps an empty creator and 0 members, whatever else the element holds.
        if (created) {
            const PbxElement c = FindElement(e.value, e.length, r::kRoomCreator);
            creator = c.found ? ElementText(c) : QString();
            members = Byte(FindElement(e.value, e.length, r::kRoomMemberCount), 0);
        }
        AddTrace(QStringLiteral("Room ") + room
                     + (created ? QStringLiteral(" created by ") + creator : QStringLiteral(" vacant")),
                 members);
        AddConfRoomListRow(room, created, creator, members);
    }
    if (const PbxElement e = find(el::kRoomInfoCode); e.found)
        AddTrace(QStringLiteral("IPS_IE_CONFROOM_INFO_MSG"), Byte(e, 0));
    if (find(el::kStationGroupNumber).found)
        TraceStationGroups(area, n);
    if (const PbxElement e = find(el::kStationGroupResult); e.found)
        AddTrace(QStringLiteral("IPS_IE_STNGROUP_INFO_RES"), Byte(e, 0));
    const struct {
        uint8_t id;
        const char* trace;
    } counts[] = {{el::kNewVoiceMails, "new jov "},
                  {el::kNewExternalVoiceMails, "new ex vm "},
                  {el::kNewServerMessages, "new qoj "}};
    // The index picks both the element and the slot. An absent count leaves its slot as it was; a
    // count of 0 that is present clears it.
    for (int i = 0; i < 3; ++i) {
        const PbxElement e = find(counts[i].id);
        if (!e.found || e.length < 1)
            continue;
        gNewVoiceMailCounts[i] = e[0];
        AddTrace(QLatin1String(counts[i].trace) + QString::number(e[0]));
    }
    if (const PbxElement e = find(el::kConferenceModule); e.found && e.length >= 1) {
        ShowGroupConferenceAvailable(e[0] != 0);
        AddTrace(e[0] == 0 ? QStringLiteral("QUDO Not Installed") : QStringLiteral("QUDO Installed"));
    }
}

void InstallMessageEvents()
{
    SetPbxHandler(+RxType::NewSmsCount, &HandleNewSmsCount);
    SetPbxHandler(+RxType::MessageEntry, &HandleMessageEntry);
    SetPbxHandler(+RxType::SmsSendResult, &HandleSmsSendResult);
    SetPbxHandler(+RxType::StationList, &HandleStationList);
    SetPbxHandler(+RxType::MessageEntryOrVoiceMailCount, &HandleMessageOrVoiceMailCount);
    SetPbxHandler(+RxType::VoiceMailBackupRecord, &HandleVoiceMailBackupRecord);
    SetPbxHandler(+RxType::ConfRoomCreateResult, &HandleConfRoomResult);
    SetPbxHandler(+RxType::ConfRoomMembers, &HandleConfRoomMembers);
    // Creation and cancelling share one handler, because the result byte tells them apart: 0 and 1
    // for a creation, 2 and 3 for a cancel.
    SetPbxHandler(+RxType::ConfRoomCancelResult, &HandleConfRoomResult);
    SetPbxHandler(+RxType::VoiceMailCounts, &HandleVoiceMailCounts);
    SetPbxHandler(+RxType::GroupConferenceResult, &HandleGroupConferenceResult);
    SetPbxHandler(+RxType::Extension, &ProcessExtensionMessage);
}

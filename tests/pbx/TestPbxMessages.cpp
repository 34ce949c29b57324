/*
 * Builds the reports the test PBX sends a station and reads values out of the requests a station
 * sends. The builders join numbered elements or length-prefixed rows into an area and hand it to
 * Build with the message type. The readers take a received Message, and defaults such as -1 stand
 * where a number's element is absent or has an unexpected size. No state is kept between calls, so
 * their order does not matter.
 */
#include "pbx/TestPbxMessages.h"

namespace testpbx {

// Digit 0 becomes nibble 10 because nibble 0 is the padding and the end mark. "205" has an odd
// count, so a zero byte goes in front and it packs as 02 A5. The input must be digits; other
// characters are masked to four bits, not refused.
QByteArray Bcd(const QByteArray& digits)
{
    QByteArray d = digits;
    if (d.size() % 2)
        d.prepend('\0');
    QByteArray out;
    for (int i = 0; i + 1 < d.size(); i += 2) {
        auto nibble = [](char c) { return c == 0 ? 0 : (c == '0' ? 10 : (c - '0') & 0x0F); };
        out.append(char((nibble(d[i]) << 4) | nibble(d[i + 1])));
    }
    return out;
}

QByteArray BcdDigits(const QByteArray& packed)
{
    QByteArray out;
    for (char b : packed) {
        // A zero nibble before the first digit is padding and is skipped; a later one ends the
        // number. 02 A5 reads back as "205", and 12 30 as "123".
        for (int nibble : {(uint8_t(b) >> 4) & 0x0F, uint8_t(b) & 0x0F}) {
            if (nibble == 0) {
                if (out.isEmpty())
                    continue; // the leading nibble of an odd count
                return out;
            }
            out.append(nibble == 10 ? '0' : char('0' + nibble));
        }
    }
    return out;
}

QByteArray SmsResult(uint32_t station, int code)
{
    return Build(station, report::kSmsResult, Bytes({code}));
}

QByteArray StationList(uint32_t station, uint8_t flags, const std::vector<StationRow>& rows)
{
    QByteArray area(1, char(flags));
    for (const StationRow& r : rows) {
        const QByteArray packed = Bcd(r.number);
        // The length counts packed bytes, not digits: "205" is written with length 2. It takes one
        // byte, as does the name's length, so neither field may exceed 255 bytes.
        area.append(char(packed.size()));
        area.append(packed);
        area.append(char(r.name.size()));
        area.append(r.name);
    }
    return Build(station, report::kStationList, area);
}

QByteArray StationSms(uint32_t station, const QByteArray& time, const QByteArray& text,
                      const QByteArray& sender, const QByteArray& senderName)
{
    QByteArray area = El(32, Bytes({1}));
    if (!time.isEmpty())
        area += El(22, time);
    // The sender goes out as the caller gives it, whereas StoredSms packs the digits into the same
    // element.
    area += El(21, text) + El(23, sender) + El(24, senderName);
    return Build(station, report::kMessageOrCount, area);
}

QByteArray VoiceMailCounts(uint32_t station, const std::vector<MailboxCount>& boxes)
{
    QByteArray area;
    for (const MailboxCount& b : boxes) {
        // Longer numbers are cut to 8 characters and shorter ones filled up with zero bytes ("205"
        // gets five), which keeps the blocks at a fixed size.
        QByteArray s = b.station.left(8);
        s.append(QByteArray(8 - s.size(), '\0'));
        area += El(1, s) + El(8, Bytes({b.first, b.second}));
    }
    return Build(station, report::kVoiceMailCounts, area);
}

QByteArray RoomMembers(uint32_t station, const QByteArray& room, int index,
                       const std::vector<RoomMember>& members)
{
    QByteArray area = El(4, room);
    if (index >= 0)
        area += El(5, Bytes({index}));
    area += El(7, Bytes({int(members.size())}));
    for (const RoomMember& m : members)
        area += El(8, Bytes({m.state})) + El(9, m.number);
    return Build(station, report::kRoomMembers, area);
}

std::vector<QByteArray> SmsRecipients(const Message& request, bool packed)
{
    std::vector<QByteArray> out;
    const QByteArray list = request.Value(17);
    int off = 0;
    while (off < list.size()) {
        const int n = uint8_t(list[off]);
        const QByteArray r = list.mid(off + 1, n);
        out.push_back(packed ? BcdDigits(r) : r);
        off += 1 + n;
    }
    return out;
}

// Walks the raw area itself, since element 7 has a two-byte length where the others have one: 07
// 01 04 announces 260 bytes of members. A length that overruns the area stops the walk; the fields
// read so far are kept, with wellFormed false.
GroupCallRequest ParseGroupCall(const Message& m)
{
    GroupCallRequest g;
    const QByteArray& a = m.area;
    int off = 0;
    bool good = true;
    bool first = true;
    while (off < a.size()) {
        const uint8_t id = uint8_t(a[off]);
        const bool wide = id == 7;
        const int hdr = wide ? 3 : 2;
        if (off + hdr > a.size()) {
            good = false;
            break;
        }
        const int len = wide ? (uint8_t(a[off + 1]) << 8) | uint8_t(a[off + 2]) : uint8_t(a[off + 1]);
        if (off + hdr + len > a.size()) {
            good = false;
            break;
        }
        const QByteArray v = a.mid(off + hdr, len);
        if (first && id == 0x60)
            g.stationIdFirst = true;
        first = false;
        if (id == 1)
            g.ownNumber = v;
        else if (id == 2 && len == 1)
            g.requestFlag = uint8_t(v[0]);
        else if (id == 3)
            g.title = v;
        else if (id == 7) {
            // A member is index, kind, number length and number: 01 00 02 32 30 is index 1, kind
            // 0, number "20". One that overruns the element is not stored, and one or two bytes
            // left over also make the request not well-formed.
            int e = 0;
            while (e + 3 <= v.size()) {
                GroupMember member{uint8_t(v[e]), uint8_t(v[e + 1]), v.mid(e + 3, uint8_t(v[e + 2]))};
                e += 3 + uint8_t(v[e + 2]);
                if (e > v.size()) {
                    good = false;
                    break;
                }
                g.members.push_back(member);
            }
            good = good && e == v.size();
        }
        off += hdr + len;
    }
    g.wellFormed = good && m.lengthField == a.size();
    return g;
}

// An element of an unexpected size is ignored and its field keeps the default. The address and
// port are read high byte first: 13 88 gives port 5000.
BackupRequest ParseBackupRequest(const Message& m)
{
    BackupRequest b;
    if (const Element* e = m.Find(6); e && e->value.size() == 2)
        b.kind = uint8_t(e->value[0]);
    QByteArray station = m.Value(11);
    const qsizetype nul = station.indexOf('\0');
    b.station = nul >= 0 ? station.left(nul) : station;
    if (const Element* e = m.Find(4); e && e->value.size() == 4)
        b.address = (uint32_t(uint8_t(e->value[0])) << 24) | (uint32_t(uint8_t(e->value[1])) << 16)
            | (uint32_t(uint8_t(e->value[2])) << 8) | uint8_t(e->value[3]);
    if (const Element* e = m.Find(5); e && e->value.size() == 2)
        b.port = uint16_t((uint8_t(e->value[0]) << 8) | uint8_t(e->value[1]));
    if (const Element* e = m.Find(16); e && e->value.size() == 1)
        b.record = uint8_t(e->value[0]);
    return b;
}

QByteArray BackupRecord(uint32_t station, int result, const QByteArray& extension)
{
    QByteArray area = El(7, Bytes({result}));
    if (!extension.isEmpty())
        area += El(12, extension);
    return Build(station, report::kBackupRecord, area);
}

// ---- The SMS list ----

namespace {
constexpr uint8_t kNewSmsCountType = 180, kStoredSmsType = 181, kSmsAckType = 164;
constexpr uint8_t kElNewCount = 19, kElEntryIndex = 20, kElText = 21, kElTime = 22, kElSender = 23,
                  kElSenderName = 24;
} // namespace

QByteArray NewSmsCount(uint32_t station, int count)
{
    return Build(station, kNewSmsCountType, El(kElNewCount, Bytes({count})));
}

QByteArray StoredSms(uint32_t station, int index, const QByteArray& time, const QByteArray& text,
                     const QByteArray& senderDigits, const QByteArray& senderName)
{
    return Build(station, kStoredSmsType,
                 El(kElEntryIndex, Bytes({index})) + El(kElTime, time) + El(kElText, text)
                     + El(kElSender, Bcd(senderDigits)) + El(kElSenderName, senderName));
}

// -1 also stands for an acknowledgement whose index element is absent or not one byte long. It
// cannot clash with a real index, which is 0 to 255.
int SmsAckIndex(const Message& m)
{
    if (m.type != kSmsAckType)
        return -1;
    const Element* e = m.Find(kElEntryIndex);
    return e && e->value.size() == 1 ? uint8_t(e->value[0]) : -1;
}

// ---- Group calls ----

namespace {
// Elements of the group call's parts in type 202.
constexpr uint8_t kElIndication = 14, kElNumber = 15, kElIndex = 16, kElInvitation = 17, kElType = 20,
                  kElGroupName = 21, kElInviter = 22, kElCallStatus = 43;
// Type 77 carries more than one request, told apart by element: 18 answers an invitation, while
// RoomPbx looks for 29 to list its rooms.
constexpr uint8_t kRequestType = 77, kElAnswer = 18;
} // namespace

QByteArray GroupInvitation(uint32_t station, const QByteArray& from, const QByteArray& group)
{
    return Build(station, report::kExtension,
                 El(kElInvitation, Bytes({1})) + El(kElInviter, from) + El(kElGroupName, group));
}

QByteArray GroupMemberEvent(uint32_t station, int index, int indication, const QByteArray& number,
                            int callStatus, int type)
{
    return Build(station, report::kExtension,
                 El(kElIndication, Bytes({indication})) + El(kElIndex, Bytes({index})) + El(kElNumber, number)
                     + El(kElCallStatus, Bytes({callStatus})) + El(kElType, Bytes({type})));
}

int ConferenceAnswer(const Message& request)
{
    if (request.type != kRequestType)
        return -1;
    const Element* e = request.Find(kElAnswer);
    return e && e->value.size() == 1 ? uint8_t(e->value[0]) : -1;
}

} // namespace testpbx

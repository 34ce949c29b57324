// The request senders byte for byte: each request goes through the real
// protocol library to the test PBX, and what the PBX received is compared
// with the message it must be, header included. A request that must not go
// out is followed by a marker request, which must be the next message.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <functional>

#include "common/TestEnv.h"
#include "core/PbxLink.h"
#include "core/PbxProtocol.h"
#include "core/Services.h"
#include "core/UIpkts.h"
#include "core/UIpktsCore.h"
#include "core/UnitConference.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitRegister.h"
#include "core/UnitRequests.h"
#include "pbx/TestPbxMessages.h"
#include "sigtrel/Sigtrel.h"

using namespace testpbx;

namespace {

// Calls the request senders with known globals and compares what a test PBX receives over a real
// link. The station id set here opens each expected message as 00000105. One table covers the
// single requests: its loop resets the system type and generation before each case, while counters
// and ports carry over and are partly checked at the end. The group-call tests instead follow the
// slots of gConfMembers, whose status decides which members a request still has to carry.
constexpr uint32_t kStation = 0x105;

// Takes the place of the phone window and keeps each message as its kind, a blank and its text,
// for example "2 " and the error text. No box opens, and the sender gets 0 back.
class Boxes : public PhoneWindowServices {
public:
    int ExecuteMessageDlg(const QString&, const QString& text, int, bool, int, int kind) override
    {
        shown.push_back(QString::number(kind) + QLatin1Char(' ') + text);
        return 0;
    }
    std::vector<QString> shown;
};

class RequestSenders : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so no request is tried over a link that
        // did not come up.
        ASSERT_TRUE(link.Ok());
        gStationId.store(kStation);
        gLinkByte.store(0);
        gEchoTag.store(0);
        gAppendStationIdIE.store(false);
        gPhoneWindowServices = &boxes;
        gSystemType = 5;
        gLastP5System = false;
        gMyNumber = QStringLiteral("2005");
        // Shows up in the backup requests as 7F010203, one byte for each part.
        gLocalIp = ParseAddress("127.1.2.3");
        gBackupFtpPort = 0;
        gNewSmsCount = 0;
        gSmsAckPending = 0;
        gSmsAckTotal = 0;
        gSharingUpdated = 0;
        // The member table is global, so slots filled by another test would be sent along.
        gConfMembers.Reset();
    }
    void TearDown() override
    {
        // The pointer leads to a member of this fixture, which is gone after the test.
        gPhoneWindowServices = nullptr;
        gStationId.store(kNoStationId);
        gAppendStationIdIE.store(false);
        gConfMembers.Reset();
    }
    // The next message at the PBX (nullopt: none within a second).
    std::optional<Message> Next() { return pbx.Next(std::chrono::milliseconds(1000)); }
    // The request sent nothing: the marker request is the next message.
    bool NothingSent()
    {
        // Video stop is type 66, hex 42, with an empty area. Anything the tested request had sent
        // would arrive before it and fail the comparison. The marker also saves waiting out the
        // full second, and reading it leaves the queue empty for the next case.
        SendVideoStop();
        const auto m = Next();
        return m && m->type == 66 && m->area.isEmpty();
    }

    TestPbx pbx;
    // Built from pbx, so it must be declared after it; members are destroyed in reverse order, and
    // the link therefore goes first.
    reqtest::PbxLink link{pbx};
    Boxes boxes;
};

struct Case {
    const char* what;
    std::function<void()> send;
    // The blanks only group the fields for the reader; both sides are put into the same spacing
    // before they are compared.
    const char* expected; // whole message in hex; nullptr: nothing is sent
};

TEST_F(RequestSenders, GoldenBytes)
{
    // After the station id come two bytes, the type and a two-byte area length, then elements of
    // id, length and data. For "hi" the type is 47 and the area 000A, 10 bytes: 6 for element 5E
    // and 4 for 5F 02 68 69. The station in voice-mail requests fills 8 bytes exactly: "2001" is
    // padded with zeros and "123456789" loses its last digit.
    const Case cases[] = {
        {"instant message", [] { SendIMText(QStringLiteral("hi")); },
         "00000105 00 02 47 000A 5E04FEFEFEFE 5F026869"},
        {"station list", [] { RequestStationList(); }, "00000105 00 02 A1 0000"},
        {"station list, system type 4",
         [] {
             gSystemType = 4;
             RequestStationList();
         },
         nullptr},
        {"SMS list without new SMS", [] { RequestSmsList(); }, nullptr},
        {"SMS list",
         [] {
             // The loop does not put this count back; the acknowledgement counters are checked for
             // the same 3 after it.
             gNewSmsCount = 3;
             RequestSmsList();
         },
         "00000105 00 02 A3 0000"},
        {"SMS acknowledgement", [] { SendSmsAck(2); }, "00000105 00 02 A4 0003 140102"},
        {"SMS acknowledgement, system type 6",
         [] {
             gSystemType = 6;
             SendSmsAck(2);
         },
         nullptr},
        {"video start", [] { SendVideoStart(); }, "00000105 00 02 41 0006 5E04FEFEFEFE"},
        {"sharing start", [] { SendSharingStart(); }, "00000105 00 02 43 0006 5E04FEFEFEFE"},
        {"sharing stop", [] { SendSharingStop(); }, "00000105 00 02 44 0000"},
        {"voice-mail delete", [] { SendVoiceMailDelete(QStringLiteral("2001")); },
         "00000105 00 02 AB 000A 0B08 32303031 00000000"},
        {"voice-mail delete, no station", [] { SendVoiceMailDelete(QString()); },
         "00000105 00 02 AB 000A 0B08 0000000000000000"},
        {"voice-mail delete, long station", [] { SendVoiceMailDelete(QStringLiteral("123456789")); },
         "00000105 00 02 AB 000A 0B08 3132333435363738"},
        {"conference accepted", [] { SendConferenceAnswer(true); }, "00000105 00 02 4D 0003 120101"},
        {"conference refused", [] { SendConferenceAnswer(false); }, "00000105 00 02 4D 0003 120100"},
        {"room list", [] { RequestConferenceRoomList(); }, "00000105 00 02 4D 0003 1D0100"},
        {"element 35", [] { RequestElement35(); }, "00000105 00 02 4D 0003 230100"},
        {"element 26", [] { RequestElement26(); }, "00000105 00 02 4D 0003 1A0100"},
        {"element 24", [] { RequestElement24(); }, "00000105 00 02 4D 0003 180100"},
        {"element 24, older generation", [] { RequestElement24IfLatest(); }, nullptr},
        {"element 24, newer generation",
         [] {
             gLastP5System = true;
             RequestElement24IfLatest();
         },
         "00000105 00 02 4D 0003 180100"},
        {"codec G.729", [] { SendCodecPreference(4); }, "00000105 00 02 4D 0003 0C0104"},
        {"dial text at once", [] { SendDialStringNow(QStringLiteral("12#")); },
         "00000105 00 02 4D 0005 0A03313223"},
        {"dial text too long", [] { SendDialStringNow(QString(51, QLatin1Char('1'))); }, nullptr},

        // Station SMS.
        {"SMS to two stations",
         [] {
             // Blanks are trimmed and empty targets dropped, which leaves 201 and 202. Each is a
             // length and its digits, 4 bytes, so the list has length 08. System type 5 packs two
             // digits to a byte instead, with A for zero and a leading 0 to fill up: 201 becomes
             // 02 A1, and the list shrinks to 06.
             gSystemType = 4;
             SendTextMessage(QStringLiteral("  201 ; ,202;"), QStringLiteral("hi"), false);
         },
         "00000105 00 02 BD 0011 200101 1108 03323031 03323032 10026869"},
        {"SMS to two stations, system type 5 (packed)",
         [] { SendTextMessage(QStringLiteral("  201 ; ,202;"), QStringLiteral("hi"), false); },
         "00000105 00 02 A2 000F 200101 1106 0202A1 0202A2 10026869"},
        {"SMS to everyone",
         [] {
             // Element 12 takes the place of the target list, and the target text "x" is not sent.
             gSystemType = 1;
             SendTextMessage(QStringLiteral("x"), QStringLiteral("hi"), true);
         },
         "00000105 00 02 BD 000B 12020000 200101 10026869"},
        {"SMS line ends become blanks",
         [] {
             // CR and LF each become a blank, so the text keeps its 4 bytes: 61 20 20 62.
             gSystemType = 4;
             SendTextMessage(QStringLiteral("201"), QStringLiteral("a\r\nb"), false);
         },
         "00000105 00 02 BD 000F 200101 1104 03323031 100461202062"},
        {"SMS to one character", [] { SendTextMessage(QStringLiteral(" 2 "), QStringLiteral("hi"), false); },
         nullptr},
        {"SMS to separators only",
         [] { SendTextMessage(QStringLiteral(";,;"), QStringLiteral("hi"), false); }, nullptr},

        // Fixed-line SMS: the last target, the message as it is.
        {"fixed-line SMS",
         [] {
             // Of the two targets only 0311234 goes out, and the line end stays as 0D 0A, unlike
             // in a station SMS.
             gSystemType = 4;
             SendFixedLineSms(QStringLiteral("111; 0311234"), QStringLiteral("a\r\nb"), QString());
         },
         "00000105 00 02 BD 0012 200102 2107 30333131323334 1004610D0A62"},
        {"fixed-line SMS with the extra text",
         [] { SendFixedLineSms(QStringLiteral("0311234"), QStringLiteral("b"), QStringLiteral("Kim")); },
         "00000105 00 02 A2 0014 200102 2107 30333131323334 100162 22034B696D"},

        // Voice-mail backup.
        {"backup before any start: port 21", [] { SendVoiceMailBackup(1, 1, QStringLiteral("2001")); },
         "00000105 00 02 AA 001B 060201FF 0B08 3230303100000000 04047F010203 05020015 100101"},
        {"backup of the own station, port 6779",
         [] {
             // 6779 is 1A7B in hex. The port is not put back by the loop, so the case that expects
             // the default 21, hex 0015, has to come before this one. The empty station is
             // replaced by the own number, 2005.
             gBackupFtpPort = 6779;
             SendVoiceMailBackup(1, 7, QString());
         },
         "00000105 00 02 AA 001B 060201FF 0B08 3230303500000000 04047F010203 05021A7B 100107"},

        // Conference rooms.
        {"room create", [] { SendConfRoomCreate(QStringLiteral("12345"), 3); },
         "00000105 00 02 48 000A 050103 01053132333435"},
        {"room create without room or password", [] { SendConfRoomCreate(QString(), -1); },
         "00000105 00 02 48 0000"},
        {"room create with a 4-character password", [] { SendConfRoomCreate(QStringLiteral("1234"), 1); },
         nullptr},
        {"room cancel without a room", [] { SendConfRoomCancel(-1, QString()); },
         "00000105 00 02 49 0003 0501FF"},
        {"room create by number", [] { SendConfRoomCreateByNumber(QStringLiteral("4001"), QString()); },
         "00000105 00 02 48 0006 040434303031"},
        {"room cancel by number, password only",
         [] { SendConfRoomCancelByNumber(QString(), QStringLiteral("12345")); },
         "00000105 00 02 49 0007 01053132333435"},
        {"room cancel by number, password of 6",
         [] { SendConfRoomCancelByNumber(QStringLiteral("4001"), QStringLiteral("123456")); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases change these two settings themselves, so each one starts again from system
        // type 5 and the older generation.
        gSystemType = 5;
        gLastP5System = false;
        c.send();
        if (!c.expected) {
            EXPECT_TRUE(NothingSent());
            continue;
        }
        const auto m = Next();
        // A missing message ends the whole test, as a late one would be taken for the answer to
        // the next case.
        ASSERT_TRUE(m);
        EXPECT_EQ(Hex(c.expected).toHex(' ').toStdString(), m->raw.toHex(' ').toStdString());
        EXPECT_TRUE(m->wellFormed);
    }
    // What the requests left behind for their answers.
    EXPECT_EQ(3, gSmsAckPending);
    EXPECT_EQ(3, gSmsAckTotal);
    EXPECT_EQ(1, gSharingUpdated);
    // Comes from the last backup, which named no station: the own number is remembered in its
    // place.
    EXPECT_EQ(QStringLiteral("2005"), gBackupStation);
    // The refused room password was told, once per refusal.
    const QString error = QStringLiteral("2 ") + GetText(QStringLiteral("error_password_empty_or_5"));
    // The two refusals are the room create with 4 characters and the cancel by number with 6. An
    // empty password is accepted and simply leaves its element out.
    EXPECT_EQ((std::vector<QString>{error, error}), boxes.shown);
}

TEST_F(RequestSenders, GroupCallSendsEachNewMemberOnce)
{
    // Set up by this station: itself first, then two members.
    gConfMembers.AddInvitee(1, gMyNumber);
    gConfMembers.AddInvitee(1, QStringLiteral("201"));
    gConfMembers.AddInvitee(1, QStringLiteral("3001"));
    SendGroupCallInvite(gConfMembers);
    auto m = Next();
    ASSERT_TRUE(m);
    // The area is 0020, 32 bytes: 6 for the own number, 3 for the flag, 3 for the head of element
    // 07 and 0014, 20 bytes, of members. That element has a two-byte length. A member is its slot
    // index, a byte 01, the length and the digits: 7 + 6 + 7 = 20.
    EXPECT_EQ(
        Hex("00000105 00 02 4B 0020 010432303035 020100 070014 00010432303035 0101033230 31 02010433303031")
            .toHex(' ')
            .toStdString(),
        m->raw.toHex(' ').toStdString());
    // Sending marks the slots as invited, and this mark is what keeps the second call from sending
    // them again.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(kConfSlotInvited, gConfMembers.Status[i]) << i;
    // Everyone is invited: a second invitation has nothing to send.
    SendGroupCallInvite(gConfMembers);
    EXPECT_TRUE(NothingSent());

    // A member added later, with the title and the flag, the station-id
    // element first while the PBX asks for it.
    gConfMembers.AddLateInvitee(1, QStringLiteral("202"));
    gConfMembers.RequestFlag = 1;
    gConfMembers.Title = QStringLiteral("Sales");
    gAppendStationIdIE.store(true);
    SendGroupCallAddMembers(gConfMembers);
    m = Next();
    ASSERT_TRUE(m);
    const GroupCallRequest g = ParseGroupCall(*m);
    EXPECT_TRUE(g.wellFormed);
    EXPECT_TRUE(g.stationIdFirst);
    EXPECT_TRUE(g.ownNumber.isEmpty()) << "only the invitation names the own number";
    EXPECT_EQ(1, g.requestFlag);
    EXPECT_EQ(QByteArray("Sales"), g.title);
    ASSERT_EQ(1u, g.members.size());
    // The index is the slot in the table, not the position in this message: slots 0 to 2 were
    // taken by the invitation.
    EXPECT_EQ(3, g.members[0].index);
    EXPECT_EQ(QByteArray("202"), g.members[0].number);
    gAppendStationIdIE.store(false);
}

TEST_F(RequestSenders, GroupCallAreaIsBoundedByItsSize)
{
    // 32 members of 50 digits each would take 32 * 53 bytes: the additions'
    // 500-byte area takes what fits, the rest waits for the next request.
    gConfMembers.AddInvitee(1, gMyNumber);
    // Marked by hand as already invited, so only the late members compete for the area.
    gConfMembers.Status[0] = kConfSlotInvited;
    for (int i = 1; i < kConfMemberSlots; ++i)
        gConfMembers.AddLateInvitee(1, QString(60, QLatin1Char('0' + i % 10)));
    EXPECT_EQ(kConfMemberSlots, gConfMembers.Count);
    SendGroupCallAddMembers(gConfMembers);
    auto m = Next();
    ASSERT_TRUE(m);
    EXPECT_LE(m->area.size(), kGroupAddArea);
    const GroupCallRequest g = ParseGroupCall(*m);
    ASSERT_TRUE(g.wellFormed);
    const size_t first = g.members.size();
    // A full entry takes 3 + 50 bytes: 494 / 53 is 9.3, and only whole entries are sent.
    EXPECT_EQ(9u, first) << "(500 - 3 flag - 3 head) / 53";
    for (const GroupMember& member : g.members)
        EXPECT_EQ(kGroupCallTextMax, member.number.size()) << "texts cut to 50";
    // Members that did not fit must keep their late status, or no later request would pick them
    // up. With 32 slots, less the own one and the 9 sent, 22 remain.
    int left = 0;
    for (int i = 0; i < kConfMemberSlots; ++i)
        left += gConfMembers.Status[i] == kConfSlotLate;
    EXPECT_EQ(int(kConfMemberSlots - 1 - first), left);
}

} // namespace

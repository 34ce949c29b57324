// The companion records in the terminal: each numbered command and plug-in
// code over a table, from the encoded record to what reaches the test PBX
// (through the real protocol library), the windows and the member list;
// records the decoder refuses; the dial requests into the key queue.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>

#include "common/TestEnv.h"
#include "core/MessageTestWindows.h"
#include "core/PbxLink.h"
#include "core/SettingKeys.h"
#include "core/UIpktsCore.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCommonProc.h"
#include "core/UnitCompanion.h"
#include "core/UnitConference.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitRegister.h"
#include "core/UnitRegisterTimer.h"
#include "core/UnitRequests.h"
#include "core/UnitSessionTimer.h"
#include "media/UnitCallRecording.h"
#include "pbx/TestPbxMessages.h"
#include "platform/Clock.h"
#include "platform/WavFile.h"

using namespace testpbx;

namespace {

constexpr uint32_t kStation = 0x105;

// Kind and record are not checked against each other, which lets the tests pair a kind with bytes
// that do not belong to it.
vplat::CompanionFrame Frame(uint32_t kind, const QByteArray& record)
{
    vplat::CompanionFrame f;
    f.kind = kind;
    f.record = record;
    return f;
}

// Values and texts left out become 0 and empty. The encoder's result is dereferenced unchecked, so
// pass only texts that it accepts.
vplat::CompanionFrame Command(int number, std::array<int32_t, 4> values = {},
                              std::array<const char*, 4> texts = {})
{
    vplat::ExternalCommand c;
    c.command = number;
    for (int i = 0; i < 4; ++i) {
        c.values[size_t(i)] = values[size_t(i)];
        c.texts[size_t(i)] = QByteArray(texts[size_t(i)] ? texts[size_t(i)] : "");
    }
    return Frame(vplat::kExternalCommandKind, *vplat::EncodeExternalCommand(c));
}

// The same for a plug-in record: a code and up to five texts, with a null pointer standing for an
// empty one.
vplat::CompanionFrame Contact(int code, std::array<const char*, 5> texts = {})
{
    vplat::ContactCommand c;
    c.code = code;
    for (int i = 0; i < 5; ++i)
        c.texts[size_t(i)] = QByteArray(texts[size_t(i)] ? texts[size_t(i)] : "");
    return Frame(vplat::kContactCommandKind, *vplat::EncodeContactCommand(c));
}

// The key link of a worker that is not started: what SendKeyEvent sends at
// once (the speaker key) is recorded; what it queues waits.
class Keys : public TKeyLink {
public:
    void SendKey(uint8_t code) override { keys.push_back(code); }
    void SendDialString(const QByteArray&) override { }
    std::vector<int> keys;
};

// Runs HandleCompanionFrame against a test PBX, recording windows and a key worker whose thread is
// not started. A test feeds in a frame and then looks at the next PBX message, the window log, the
// key queue or the globals.
class CompanionCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // If the link fails, the test body is skipped but TearDown still runs, so TearDown must
        // cope with a half-finished SetUp.
        ASSERT_TRUE(link.Ok());
        InitProgramFolders();
        // The manual clock goes in before the session timers are rearmed, so that they start from
        // its time.
        vplat::SetDefaultClock(&clock);
        RearmSessionTimers();
        windows.Install();
        gStationId = kStation;
        gSystemType = 4;
        gLastP5System = true;
        gMyNumber = QStringLiteral("200");
        gVoiceChannels = 0;
        gConfMembers.Reset();
        gBtnEventThread = &worker;
    }
    void TearDown() override
    {
        // The worker, the windows and the clock are members of the fixture, so the globals that
        // point to them are cleared before they are destroyed.
        gBtnEventThread = nullptr;
        msgtest::Windows::Uninstall();
        // Command 112 leaves this timer running, and it would otherwise carry over into the next
        // test.
        RegisterTimer()->SetEnabled(false);
        vplat::SetDefaultClock(nullptr);
        // Rearmed after the clock is put back, so that no session timer goes on from the manual
        // clock's time.
        RearmSessionTimers();
        gStationId = kNoStationId;
        gVoiceChannels = 0;
        gConfMembers.Reset();
    }
    // Sends a video stop as a marker and expects it, type 66, to be the next message. Anything the
    // command had sent would arrive before it, so there is no need to wait for a silence. This
    // holds only if the earlier messages have all been read; the marker itself is taken off again
    // here.
    bool NothingSent()
    {
        SendVideoStop();
        const auto m = pbx.Next(std::chrono::milliseconds(1000));
        return m && m->type == 66;
    }

    TestPbx pbx;
    reqtest::PbxLink link{pbx};
    vplat::ManualClock clock;
    msgtest::Windows windows;
    Keys keys;
    // Members are built in the order they are declared, so keys and clock must stay above the
    // worker that takes them, and pbx above link.
    TThreadBtnStrEvent worker{keys, &clock};
};

// An empty area and a null one differ: "" expects a message without elements, as for command 111,
// while nullptr expects no message at all.
struct SentCase {
    const char* what;
    vplat::CompanionFrame frame;
    const char* area; // hex of the element area; nullptr: nothing sent
    int type;
};

TEST_F(CompanionCommands, NumberedCommandsToThePbx)
{
    gVoiceChannels = 1;
    // An element is a tag byte, a length byte and the value. Room create 050102 01053132333435 is
    // tag 05 with the one byte 2, then tag 01 with the five characters 12345. In a recipient list
    // each number has its own length in front, so 201 and 202 take 8 bytes: 03323031 03323032. The
    // voice-mail value 2001 is filled with zeros to 8 bytes, and the value -1 goes out as FF.
    const SentCase cases[] = {
        {"103 to a recipient list made of texts 1 and 2", Command(103, {}, {"201;", "202", nullptr, "hi"}),
         "200101 1108 03323031 03323032 10026869", 189},
        {"103 to everyone whatever text 2 holds", Command(103, {}, {"*", "202", nullptr, "hi"}),
         "12020000 200101 10026869", 189},
        {"103 to ALL STATION", Command(103, {}, {"ALL STATION", nullptr, nullptr, "x"}),
         "12020000 200101 100178", 189},
        {"104 room create", Command(104, {2}, {"12345"}), "050102 01053132333435", 72},
        {"104 with a bad password", Command(104, {2}, {"1234"}), nullptr, 0},
        {"106 room cancel", Command(106, {-1}), "0501FF", 73},
        {"109 voice-mail delete", Command(109, {}, {"2001"}), "0B08 3230303100000000", 171},
        {"111 record the call", Command(111, {1}), "", 165},
        {"111 other values", Command(111, {5}), nullptr, 0},
        {"113 room list", Command(113), "1D0100", 77},
        {"114", Command(114), "230100", 77},
        {"115", Command(115), "1A0100", 77},
        {"116", Command(116), "180100", 77},
        {"117 dial at once", Command(117, {}, {"1234"}), "0A0431323334", 77},
        {"118 codec", Command(118, {1}), "0C0101", 77},
        {"119 refuse the invitation", Command(119, {0}), "120100", 77},
        {"119 other values", Command(119, {3}), nullptr, 0},
        {"133 fixed-line SMS", Command(133, {}, {"0311234", "Kim", nullptr, "m"}),
         "200102 2107 30333131323334 10016D 22034B696D", 189},
        {"102", Command(102, {1}), nullptr, 0},
        {"129", Command(129, {1}), nullptr, 0},
        {"134", Command(134, {1}, {"x"}), nullptr, 0},
        {"a number outside the table", Command(135, {1}), nullptr, 0},
    };
    for (const SentCase& c : cases) {
        // The table shares one connection, so each row has to take its own message off before the
        // next; the trace names the row that failed.
        SCOPED_TRACE(c.what);
        HandleCompanionFrame(c.frame);
        if (!c.area) {
            EXPECT_TRUE(NothingSent());
            continue;
        }
        const auto m = pbx.Next(std::chrono::milliseconds(1000));
        ASSERT_TRUE(m);
        EXPECT_EQ(c.type, m->type);
        // Both sides are turned into spaced hex text so that a failure shows the bytes that
        // differ.
        EXPECT_EQ(Hex(c.area).toHex(' ').toStdString(), m->area.toHex(' ').toStdString());
    }
}

TEST_F(CompanionCommands, PasswordAndIpBridge)
{
    HandleCompanionFrame(Command(107, {}, {"old", "new"}));
    const auto m = pbx.Next(std::chrono::milliseconds(1000));
    ASSERT_TRUE(m);
    EXPECT_EQ(26, m->type);
    // The 107 here is an element of the message and has nothing to do with command 107.
    EXPECT_EQ(QByteArray("old"), m->Value(107));
    EXPECT_EQ(QByteArray("new"), m->Value(105));
    EXPECT_EQ(QStringLiteral("new"), gNewPassword);

    // 112: the setting and a new registration in 500 ms.
    g_bSetCallID = true;
    HandleCompanionFrame(Command(112, {1}));
    EXPECT_EQ(QStringLiteral("TRUE"), ReadSetting(ipkts::IPBRIDGE));
    EXPECT_TRUE(RegisterTimer()->Enabled());
    EXPECT_EQ(500, RegisterTimer()->Interval());
    EXPECT_FALSE(g_bSetCallID.load());
    EXPECT_EQ(1, gRegisterAttempts);
    RegisterTimer()->SetEnabled(false);
    HandleCompanionFrame(Command(112, {0}));
    EXPECT_EQ(QStringLiteral("FALSE"), ReadSetting(ipkts::IPBRIDGE));
    // The timer is switched off again before value 2 is tried; otherwise the one started by value
    // 0 would still be running and hide the result.
    RegisterTimer()->SetEnabled(false);
    HandleCompanionFrame(Command(112, {2}));
    EXPECT_FALSE(RegisterTimer()->Enabled()) << "other values do nothing";
}

TEST_F(CompanionCommands, GroupCallSetUpAndAdditions)
{
    // 120: a new list with the own number, members in their dialled form,
    // then the invitation.
    HandleCompanionFrame(Command(120, {0}));
    HandleCompanionFrame(Command(120, {1}, {"02.555-1234"}));
    HandleCompanionFrame(Command(120, {1}, {"letters only"}));
    // Two, not three: the own number and 02.555-1234. "letters only" has no character that can be
    // dialled, so nothing is left of it to add.
    EXPECT_EQ(2, gConfMembers.Count);
    // Entry 0 is the own number. In the added one the point becomes a star and the dash is
    // dropped.
    EXPECT_EQ(QStringLiteral("02*5551234"), gConfMembers.Number[1]);
    HandleCompanionFrame(Command(120, {2}));
    auto m = pbx.Next(std::chrono::milliseconds(1000));
    ASSERT_TRUE(m);
    GroupCallRequest g = ParseGroupCall(*m);
    ASSERT_TRUE(g.wellFormed);
    EXPECT_EQ(QByteArray("200"), g.ownNumber);
    ASSERT_EQ(2u, g.members.size());
    EXPECT_EQ(QByteArray("02*5551234"), g.members[1].number);

    // 121: a member added later, then its request.
    HandleCompanionFrame(Command(121, {1}, {"301"}));
    // Value 0 neither adds 302 nor empties the list, so the request below carries 301 alone.
    HandleCompanionFrame(Command(121, {0}, {"302"}));
    HandleCompanionFrame(Command(121, {2}));
    m = pbx.Next(std::chrono::milliseconds(1000));
    ASSERT_TRUE(m);
    g = ParseGroupCall(*m);
    ASSERT_EQ(1u, g.members.size());
    EXPECT_EQ(QByteArray("301"), g.members[0].number);
    // The own number is part of the invitation but not of a later addition.
    EXPECT_TRUE(g.ownNumber.isEmpty());
}

TEST_F(CompanionCommands, PlugInContactsAndTheEditPair)
{
    const std::array<const char*, 5> kim = {"Kim", "Orbex", "201", "0101", "0202"};
    // Code 1011 comes in pairs: the first locates a contact and the second updates it. An add
    // (1010) or a delete (1012) in between starts the pair anew, which is why the 1011 after each
    // of them is a locate again.
    HandleCompanionFrame(Contact(1011, kim));
    HandleCompanionFrame(Contact(1011, kim));
    HandleCompanionFrame(Contact(1011, kim));
    HandleCompanionFrame(Contact(1010, kim));
    HandleCompanionFrame(Contact(1011, kim));
    HandleCompanionFrame(Contact(1012, kim));
    HandleCompanionFrame(Contact(1011, kim));
    HandleCompanionFrame(Contact(1005, kim));
    HandleCompanionFrame(Contact(999, kim));
    const QString k = QStringLiteral("Kim|Orbex|201|0101|0202");
    EXPECT_EQ(
        (QStringList{"contact locate " + k, "contact update " + k, "contact locate " + k, "contact add " + k,
                     "contact locate " + k, "contact delete " + k, "contact locate " + k}),
        windows.log);
    // The last 1011 was a locate, so an update is due. The codes 1005 and 999 after it logged
    // nothing and did not disturb the pair.
    EXPECT_FALSE(ContactEditIsFirst());
}

TEST_F(CompanionCommands, DialRequestsGoToTheKeyQueue)
{
    auto call = [](int mode, const char* number) {
        vplat::CallRequest r;
        r.mode = mode;
        r.number = number;
        return Frame(vplat::kCallRequestKind, *vplat::EncodeCallRequest(r));
    };
    HandleCompanionFrame(call(1, "110"));
    // Mode 1 is dropped, while modes 2 and 3 below each add one entry. The worker does not run, so
    // the queue only grows and its length counts the accepted requests.
    EXPECT_EQ(0, worker.QueueLength()) << "key presses cannot be asked for";
    HandleCompanionFrame(call(2, "1234"));
    HandleCompanionFrame(call(3, "1234"));
    EXPECT_EQ(2, worker.QueueLength());
    HandleCompanionFrame(Contact(1002, {"tel:  5678"}));
    HandleCompanionFrame(Contact(1003, {"5678"}));
    EXPECT_EQ(4, worker.QueueLength());
    // The speaker key goes at once.
    HandleCompanionFrame(Contact(1001));
    // Exactly one 110, so the refused mode 1 request with that number did not reach the key link
    // either.
    EXPECT_EQ(std::vector<int>{110}, keys.keys);

    // The cut is at the first colon, so sip:a:b gives a:b. Blanks around the rest are dropped, a
    // text without a colon is taken whole, and nothing after the colon gives an empty number.
    const std::pair<const char*, const char*> numbers[]
        = {{"tel:1234", "1234"}, {"tel:  5678 ", "5678"}, {"5678", "5678"}, {"sip:a:b", "a:b"}, {"x:", ""}};
    for (const auto& [in, out] : numbers)
        EXPECT_EQ(QString::fromLatin1(out), NumberAfterColon(QString::fromLatin1(in))) << in;
}

TEST_F(CompanionCommands, BadRecordsAreRefusedWhole)
{
    // A text whose length byte runs past its field, a record of another
    // size, an unknown kind: nothing of them is used.
    QByteArray bad = *vplat::EncodeExternalCommand(vplat::ExternalCommand{117, {}, {"1234"}});
    // A length of 255 claims the bytes from 53 to 307. The digit written to byte 307, the last of
    // them, would end up in the dialled number if the length were believed.
    bad[52] = char(255);
    bad[52 + 256 - 1] = '9';
    HandleCompanionFrame(Frame(vplat::kExternalCommandKind, bad));
    HandleCompanionFrame(Frame(vplat::kExternalCommandKind, QByteArray(100, '\0')));
    HandleCompanionFrame(Frame(42, QByteArray(952, '\0')));
    QByteArray plug = *vplat::EncodeContactCommand(vplat::ContactCommand{1010, {"Kim"}});
    // 255 bytes are replaced by 255, so the record keeps its size and has to be refused for its
    // contents. The bytes before them, with the code 1010, stay as they were; if accepted, an add
    // would appear in the window log.
    plug.replace(4, 255, QByteArray(255, 'x'));
    HandleCompanionFrame(Frame(vplat::kContactCommandKind, plug));
    // A 117 record that got through would have sent its dial message ahead of the marker.
    EXPECT_TRUE(NothingSent());
    EXPECT_TRUE(windows.log.isEmpty());
}

// A WAV file of n 16-bit samples of value v.
QByteArray Wave(int n, int16_t v)
{
    // The header needs the data length in bytes, two for each sample.
    const std::vector<uint8_t> h = vplat::CanonicalWavHeader(8000, 1, uint32_t(n * 2));
    QByteArray b(reinterpret_cast<const char*>(h.data()), qsizetype(h.size()));
    for (int i = 0; i < n; ++i)
        b.append(reinterpret_cast<const char*>(&v), 2);
    return b;
}

TEST_F(CompanionCommands, CommentsAttachOnlyToRecordings)
{
    const QString recording = RecordingFolderFile(QStringLiteral("201_0101.wav"));
    const QString outside = vtest::MakeTempFolder("outside") + "/x.wav";
    // The recording and the spoken comment differ in length and sample value, so an attached
    // comment shows as a longer file.
    const QByteArray kept = Wave(400, 7);
    struct Case {
        const char* what;
        QString text;
        bool attached;
    };
    const Case cases[] = {
        {"a recording by name", QStringLiteral("201_0101.wav"), true},
        {"a recording by its path", recording, true},
        {"a path out of the folder", outside, false},
        {"dot-dot out of the folder", QStringLiteral("../") + QFileInfo(outside).dir().dirName() + "/x.wav",
         false},
        {"a recording that is not there", QStringLiteral("none.wav"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An attached comment changes the recording, so both files are written afresh for each
        // row; the size check below depends on it.
        vtest::WriteFileBytes(recording, kept);
        vtest::WriteFileBytes(outside, kept);
        HandleCompanionFrame(Command(100));
        EXPECT_TRUE(gCommentRecording);
        // The spoken comment as the microphone recording leaves it.
        vtest::WriteFileBytes(RecordingFolderFile(QStringLiteral("_Head.wav")), Wave(300, 5));
        // Command takes plain pointers, so the converted text is held in a variable that lives
        // until the record is encoded.
        const QByteArray text = c.text.toLocal8Bit();
        HandleCompanionFrame(Command(101, {2}, {text.constData()}));
        EXPECT_FALSE(gCommentRecording);
        // For a relative name the ordinary recording is checked, so the rows with dot-dot and the
        // missing file also show that no other recording was changed in their place.
        const QString target = QFileInfo(c.text).isAbsolute() ? c.text : recording;
        EXPECT_EQ(c.attached, vtest::ReadFileBytes(target).size() > kept.size());
        EXPECT_EQ(kept, vtest::ReadFileBytes(outside)) << "nothing outside the folder is written";
        // The spoken comment is removed even when it was not attached, so it cannot end up on a
        // later recording.
        EXPECT_FALSE(QFile::exists(RecordingFolderFile(QStringLiteral("_Head.wav"))));
    }
    // Value 0: the comment is dropped, the flag cleared.
    HandleCompanionFrame(Command(100));
    HandleCompanionFrame(Command(101, {0}));
    EXPECT_FALSE(gCommentRecording);
}

} // namespace

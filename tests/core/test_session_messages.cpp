// The registration request's bytes, the acknowledgement's system
// information and the event processor's station filter, without a network
// (nothing is sent while no queue is open).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/UIpktsCore.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitRegister.h"
#include "core/UnitRegisterTimer.h"
#include "core/UnitSessionTimer.h"
#include "platform/Clock.h"
#include <QStringList>

namespace {

// One element of a message area: the id byte and the bytes its length byte counted. Walk fills
// these, and the tests look them up by id through Find.
struct El {
    uint8_t id;
    std::vector<uint8_t> value;
};

// Splits an area into its elements, which lie back to back as id, length, value. The length counts
// the value alone, so the step is 2 + len: 6A 04 75 73 65 72 gives id 0x6A with four bytes and
// moves off by 6.
std::vector<El> Walk(const uint8_t* area, int n)
{
    std::vector<El> out;
    // An element needs at least its id and length bytes, so a single byte left at the end is not
    // read as one.
    for (int off = 0; off + 1 < n;) {
        El e{area[off], {}};
        const int len = area[off + 1];
        e.value.assign(area + off + 2, area + off + 2 + len);
        out.push_back(e);
        off += 2 + len;
    }
    return out;
}

// Returns the first element with this id, or null when there is none. The pointer leads into els
// and is good only as long as that vector lives, so a result from a temporary may be tested for
// null but not kept.
const El* Find(const std::vector<El>& els, uint8_t id)
{
    for (const El& e : els)
        if (e.id == id)
            return &e;
    return nullptr;
}

// Builds the registration body from the current globals and settings and takes it apart. Tests
// change the globals first and call this again after each change.
std::vector<El> Registration()
{
    uint8_t area[251];
    const int n = BuildRegistrationBody(area);
    return Walk(area, n);
}

// Puts the session globals, two stored settings and the clock into a known unregistered state
// before each test, and offers helpers that build received messages by hand. The globals are
// shared by the whole test program, so a test that depends on a further one must set it itself.
class Session : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock is exchanged before the timers are rearmed, and TearDown keeps the same order.
        vplat::SetDefaultClock(&clock);
        RearmSessionTimers();
        gStationId = kNoStationId;
        g_bSetCallID = false;
        gRegistered = false;
        gAppendStationIdIE = false;
        gFirstStart = true;
        gLoginUserID = QStringLiteral("user");
        gLoginPassword = QStringLiteral("pw");
        gDesiredNumber.clear();
        gLocalIp = 0x0A000005;
        const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
        // The same six bytes stand in element 0x01 of AckArea; change both together.
        memcpy(gLocalMac, mac, 6);
        memset(gDeviceNumber, 0, sizeof gDeviceNumber);
        gSystemVersion.clear();
        gLastP5System = false;
        gSrtpDisabled = false;
        // Settings are stored outside the fixture, and some tests leave REMOTE or TRUE behind, so
        // both are written back here.
        WriteSetting(QStringLiteral("REMOTEMODE"), QStringLiteral("LOCAL"));
        WriteSetting(QStringLiteral("ISLASTP5SYSTEM"), QStringLiteral("FALSE"));
        SetLcdMetrics(2);
    }
    void TearDown() override
    {
        RegisterTimer()->SetEnabled(false);
        // The manual clock is a member and dies with the fixture, so it must stop being the
        // default before then.
        vplat::SetDefaultClock(nullptr);
        RearmSessionTimers();
    }
    // A received message: 16-byte queue header, then the message.
    static std::vector<uint8_t> Received(uint32_t station, uint8_t type, const std::vector<uint8_t>& area,
                                         uint8_t link = 0)
    {
        std::vector<uint8_t> b(16, 0);
        // Station and area length go high byte first: station 0x102 becomes 00 00 01 02. With the
        // queue header, the fixed part is 25 bytes and the area follows it.
        b.push_back(uint8_t(station >> 24));
        b.push_back(uint8_t(station >> 16));
        b.push_back(uint8_t(station >> 8));
        b.push_back(uint8_t(station));
        b.push_back(link);
        b.push_back(2);
        b.push_back(type);
        b.push_back(uint8_t(area.size() >> 8));
        b.push_back(uint8_t(area.size()));
        b.insert(b.end(), area.begin(), area.end());
        return b;
    }
    static void Process(const std::vector<uint8_t>& m) { ProcessPbxBytes(m.data(), int(m.size())); }
    // A complete acknowledgement area of 31 bytes, with more appended behind it. Element 0x03 ends
    // in 00 00 01 02, which gives station id 258, 0x02 carries localIp, and 0x48 carries the echo
    // tag 0x1234. Since more comes last, a test can add elements whose order among themselves
    // matters.
    static std::vector<uint8_t> AckArea(uint32_t localIp, std::vector<uint8_t> more = {})
    {
        std::vector<uint8_t> a = {0x01,
                                  6,
                                  0x00,
                                  0x1A,
                                  0x2B,
                                  0x3C,
                                  0x4D,
                                  0x5E,
                                  0x03,
                                  5,
                                  0x00,
                                  0x00,
                                  0x00,
                                  0x01,
                                  0x02,
                                  0x02,
                                  4,
                                  uint8_t(localIp >> 24),
                                  uint8_t(localIp >> 16),
                                  uint8_t(localIp >> 8),
                                  uint8_t(localIp),
                                  0x48,
                                  2,
                                  0x12,
                                  0x34,
                                  0x60,
                                  4,
                                  0,
                                  0,
                                  1,
                                  2};
        a.reserve(a.size() + more.size());
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }
    vplat::ManualClock clock;
};

TEST_F(Session, RegistrationFlagsFollowModeAndDisplay)
{
    // The flag bits add up independently: 0x08 is present in all four cases, REMOTE adds 0x02 and
    // line type 2 adds 0x04, so REMOTE with line type 2 gives 0x0E.
    struct Case {
        const char* mode;
        uint32_t lineType;
        uint8_t flags;
    } cases[] = {{"LOCAL", 1, 0x08}, {"LOCAL", 2, 0x0C}, {"REMOTE", 1, 0x0A}, {"REMOTE", 2, 0x0E}};
    for (const Case& c : cases) {
        WriteSetting(QStringLiteral("REMOTEMODE"), QString::fromLatin1(c.mode));
        gLcdLineType = c.lineType;
        const auto els = Registration();
        // Stops here if the element is missing, because the next line dereferences the pointer.
        ASSERT_TRUE(Find(els, 0x3F)) << c.mode;
        EXPECT_EQ(std::vector<uint8_t>{c.flags}, Find(els, 0x3F)->value) << c.mode << " " << c.lineType;
    }
}

TEST_F(Session, RegistrationCredentialsAreCutAndAnEmptyPasswordStillGoes)
{
    // Sixteen letters, of which the element keeps the first twelve.
    gLoginUserID = QStringLiteral("abcdefghijklmnop");
    gLoginPassword.clear();
    auto els = Registration();
    EXPECT_EQ(std::vector<uint8_t>({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'}),
              Find(els, 0x6A)->value);
    ASSERT_TRUE(Find(els, 0x6B));
    // The empty password is sent as an element of length 0, which differs from leaving the element
    // out.
    EXPECT_TRUE(Find(els, 0x6B)->value.empty());
    EXPECT_FALSE(Find(els, 0x6C)) << "no number asked for";
    EXPECT_FALSE(Find(els, 0x4C)) << "no STUN result";
    EXPECT_FALSE(Find(els, 0x56)) << "older generation";
    gDesiredNumber = QStringLiteral("2001");
    // Element 0x56 needs both conditions: the newer generation set here and SRTP not disabled.
    // Setting gSrtpDisabled below takes it out again.
    gLastP5System = true;
    els = Registration();
    EXPECT_EQ(std::vector<uint8_t>({'2', '0', '0', '1'}), Find(els, 0x6C)->value);
    EXPECT_EQ(std::vector<uint8_t>{0x10}, Find(els, 0x56)->value);
    gSrtpDisabled = true;
    EXPECT_FALSE(Find(Registration(), 0x56));
    // Without the first-start flag no log-in element goes out.
    gFirstStart = false;
    els = Registration();
    EXPECT_FALSE(Find(els, 0x68));
    EXPECT_FALSE(Find(els, 0x6A));
    EXPECT_FALSE(Find(els, 0x6B));
}

TEST_F(Session, TheTraceDumpOfTheRegistrationMasksThePassword)
{
    // These characters are 5A 71 39 in hex, the run that must not show up in the dump. The
    // element's id and length, 6B 03, stay readable.
    gLoginPassword = QStringLiteral("Zq9");
    uint8_t area[251];
    const int n = BuildRegistrationBody(area);
    uint8_t msg[kPbxSendBufferSize];
    const int total = BuildPbxMessage(msg, kNoStationId, 31, uint16_t(n), area, false, PbxSendState{});
    ASSERT_GT(total, 0);
    // Dump lines hold ten bytes each and end in a blank: joined, the bytes
    // read on as one run.
    const QString dump = MaskedMessageDump(msg, total).join(QString());
    EXPECT_TRUE(dump.contains(QStringLiteral("6B 03 ** ** ** "))) << dump.toStdString();
    EXPECT_FALSE(dump.contains(QStringLiteral("5A 71 39")));
    EXPECT_TRUE(dump.contains(QStringLiteral("6A 04 75 73 65 72 "))) << "the user id is no secret";
}

TEST_F(Session, RegistrationWithoutUserIdClearsFirstStartForGood)
{
    // An empty user id makes SendRegistration clear the flag, and a user id given later does not
    // set it again. From then on BuildRegistrationBody leaves out the log-in elements.
    gLoginUserID.clear();
    SendRegistration();
    EXPECT_FALSE(gFirstStart);
    gLoginUserID = QStringLiteral("back");
    SendRegistration();
    EXPECT_FALSE(gFirstStart);
}

TEST_F(Session, AcknowledgementTakesStationIdEchoAndLinkByte)
{
    // Switched on first, so that the acknowledgement switching it off can be seen.
    RegisterTimer()->SetEnabled(true);
    // The link byte 7 travels in the message header, while the echo tag comes from element 0x48 in
    // the area.
    Process(Received(0x102, 31, AckArea(gLocalIp), 7));
    EXPECT_EQ(258u, gStationId.load());
    EXPECT_TRUE(g_bSetCallID.load());
    EXPECT_TRUE(gRegistered);
    EXPECT_TRUE(gAppendStationIdIE.load());
    EXPECT_EQ(7, gLinkByte.load());
    EXPECT_EQ(0x1234, gEchoTag.load());
    EXPECT_FALSE(RegisterTimer()->Enabled());
}

TEST_F(Session, AcknowledgementForAnotherAddressIsIgnored)
{
    // The header is the same as in the accepted case; just the address in element 0x02 differs
    // from gLocalIp, and that alone keeps the station id unset.
    Process(Received(0x102, 31, AckArea(0x0A000099)));
    EXPECT_EQ(kNoStationId, gStationId.load());
    EXPECT_FALSE(g_bSetCallID.load());
    EXPECT_FALSE(gAppendStationIdIE.load());
}

TEST_F(Session, SystemTypeMapping)
{
    // Types 2 to 4 fold into 4, while 1, 5, 6 and 7 stay as they are. The values 0 and 9 fall back
    // to 5, and so does a missing element, which -1 stands for.
    struct Case {
        int element;
        int type;
    } cases[] = {{1, 1}, {2, 4}, {3, 4}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {9, 5}, {0, 5}, {-1, 5}};
    for (const Case& c : cases) {
        std::vector<uint8_t> area = AckArea(gLocalIp);
        if (c.element >= 0) {
            area.push_back(0x70);
            area.push_back(1);
            area.push_back(uint8_t(c.element));
        }
        // No case expects 0, so a call that leaves the type unset fails the check.
        gSystemType = 0;
        ApplySystemInfo(int(area.size()), area.data());
        EXPECT_EQ(c.type, gSystemType) << c.element;
    }
    // SetUp wrote LOCAL, and the last cases give type 5, so this also shows that a later type 5
    // does not turn the mode back.
    EXPECT_EQ(QStringLiteral("REMOTE"), ReadSetting(QStringLiteral("REMOTEMODE")))
        << "types 1 and 6 are remote";
}

TEST_F(Session, NewerGenerationFromTheVersionText)
{
    // The version text comes before the type element 0x70. Elements take effect in order, and the
    // generation is decided when the type is reached.
    std::vector<uint8_t> area
        = AckArea(gLocalIp, {0x2E, 8, 'K', 'T', 'S', '-', 'E', '.', '0', '7', 0x70, 1, 5});
    ApplySystemInfo(int(area.size()), area.data());
    EXPECT_EQ(QStringLiteral("KTS-E.07"), gSystemVersion);
    EXPECT_TRUE(gLastP5System);
    EXPECT_EQ(QStringLiteral("TRUE"), ReadSetting(QStringLiteral("ISLASTP5SYSTEM")));
    EXPECT_TRUE(RegisterTimer()->Enabled());
    EXPECT_EQ(100, RegisterTimer()->Interval());
    // Switched off by hand, so that a second start by the same data would show.
    RegisterTimer()->SetEnabled(false);
    ApplySystemInfo(int(area.size()), area.data());
    EXPECT_FALSE(RegisterTimer()->Enabled()) << "the same generation again changes nothing";
    // A version that comes after the type is not yet known to the decision.
    gSystemVersion.clear();
    // The same two elements in reverse order: the version is still empty when type 5 is applied,
    // so the flag falls from true to false.
    std::vector<uint8_t> late
        = AckArea(gLocalIp, {0x70, 1, 5, 0x2E, 8, 'K', 'T', 'S', '-', 'E', '.', '0', '7'});
    ApplySystemInfo(int(late.size()), late.data());
    EXPECT_FALSE(gLastP5System);
}

TEST_F(Session, ElementsRunningPastTheAreaAreNotApplied)
{
    gSubnetMask = 1;
    // Element 0x04 claims 200 bytes but two follow. It is skipped and the mask keeps its marker
    // value 1, while the elements before it still apply, as the station id shows.
    std::vector<uint8_t> area = AckArea(gLocalIp, {0x04, 200, 0xFF, 0xFF});
    ApplySystemInfo(int(area.size()), area.data());
    EXPECT_EQ(1u, gSubnetMask);
    EXPECT_EQ(258u, gStationId.load());
}

TEST_F(Session, StationFilterAndTypeLimits)
{
    gStationId = 0x105;
    gSilentTicks = 50;
    // Another station's message: dropped, no sign of life.
    Process(Received(0x106, 162, {}));
    EXPECT_EQ(50, gSilentTicks);
    // Ours: a sign of life.
    Process(Received(0x105, 2, {}));
    // A message that passes the filter sets the count to 1, not 0.
    EXPECT_EQ(1, gSilentTicks);
    // Types above 202 are dropped after the filter.
    gSilentTicks = 9;
    Process(Received(0x105, 203, {}));
    // Type 203 reaches no handling, yet it still counts as a sign of life because the station
    // filter runs before the type limit.
    EXPECT_EQ(1, gSilentTicks);
    // While unregistered only the session types pass.
    gStationId = kNoStationId;
    gSilentTicks = 9;
    Process(Received(kNoStationId, 29, {}));
    // Type 29 is not among the types that pass unregistered, so the count stays at 9.
    EXPECT_EQ(9, gSilentTicks);
    // Short or empty messages do nothing.
    std::vector<uint8_t> tiny(10, 0);
    // Ten bytes do not even fill the 16-byte queue header.
    Process(tiny);
    Process(Received(0x105, 31, {}));
    EXPECT_EQ(kNoStationId, gStationId.load()) << "an acknowledgement without elements gives no station id";
}

// The filter and the dispatch come from the type list. Checked against the
// system's own tables, written out here: the types other units handle, the
// two that need a newer-generation PBX, the five that pass unregistered.
TEST_F(Session, DispatchFollowsTheTypeList)
{
    // Kept in ascending order, because sendAll sends the types from 0 to 255 and the lists are
    // compared element by element.
    const std::vector<int> elsewhere
        = {4,   66,  67,  68,  71,  73,  74,  75,  77,  88,  89,  90,  91,  92,  93,  95, 161,
           163, 178, 180, 181, 182, 186, 187, 189, 190, 192, 193, 194, 195, 196, 197, 202};
    std::vector<int> reached;
    // Each handler just notes its type. They hold a reference to the local vector reached, so they
    // must be removed again before this test ends.
    for (int t = 0; t < 256; ++t)
        SetPbxHandler(uint8_t(t), [&reached, t](const uint8_t*, int) { reached.push_back(t); });
    // Sends one message without elements for each type and returns a copy of the types whose
    // handler ran, so a later sweep does not change an earlier result.
    auto sendAll = [&](uint32_t station) {
        reached.clear();
        for (int t = 0; t < 256; ++t)
            Process(Received(station, uint8_t(t), {}));
        return reached;
    };
    gStationId = 0x105;
    gLastP5System = false;
    std::vector<int> older = elsewhere;
    // Types 197 and 202 are the two that reach their handlers only with the newer generation.
    older.erase(std::remove_if(older.begin(), older.end(), [](int t) { return t == 197 || t == 202; }),
                older.end());
    EXPECT_EQ(older, sendAll(0x105));
    gLastP5System = true;
    EXPECT_EQ(elsewhere, sendAll(0x105));
    EXPECT_EQ(std::vector<int>{161}, sendAll(0x106)) << "only the lamp table reaches every station";
    gStationId = kNoStationId;
    // Five types pass while unregistered, but of those just 161 is in the list of types handled
    // elsewhere; 1, 26, 30 and 31 do not reach a handler set here.
    EXPECT_EQ(std::vector<int>{161}, sendAll(kNoStationId));
    for (int t = 0; t < 256; ++t)
        SetPbxHandler(uint8_t(t), nullptr);
    gLastP5System = false;

    std::vector<int> unregistered;
    for (int t = 0; t < 256; ++t)
        if (pbx::PassesUnregistered(uint8_t(t)))
            unregistered.push_back(t);
    EXPECT_EQ((std::vector<int>{1, 26, 30, 31, 161}), unregistered);
}

TEST_F(Session, LogInResultNumberAndRefusal)
{
    gMyNumber = QStringLiteral("x");
    // Element 102 with value 0 reports a successful log-in. Element 108, which is 0x6C, carries
    // the number; with length 0 it turns the number into "RESET", and with three characters below
    // into "201".
    Process(Received(0x105, 26, {102, 1, 0, 108, 0}));
    EXPECT_TRUE(gRegistered);
    EXPECT_EQ(QStringLiteral("RESET"), gMyNumber);
    Process(Received(0x105, 26, {108, 3, '2', '0', '1'}));
    EXPECT_EQ(QStringLiteral("201"), gMyNumber);
    // The trailing blank belongs to the text. Reason 17 has no text and gives an empty string.
    EXPECT_EQ(QStringLiteral("Login Fail: User Login Password is Not Matched "), LoginFailReasonText(9));
    EXPECT_TRUE(LoginFailReasonText(17).isEmpty());
}

} // namespace

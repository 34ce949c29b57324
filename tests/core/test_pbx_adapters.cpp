// Adapter table, the protocol library's adapter arrays, the first log-in's
// load of the PBX-interface settings and the connection-mode table.
#include <gtest/gtest.h>

#include <cstring>

#include "core/UIpkts.h"
#include "core/UnitAdapters.h"
#include "core/UnitCommonProc.h"
#include "core/UnitConnectionMode.h"
#include "core/UnitGlobals.h"
#include "sigtrel/Sigtrel.h"

namespace {

sigtrel::Adapter Fake(const std::string& name, uint32_t ip, uint32_t mask, uint8_t macLast,
                      bool connected = true)
{
    sigtrel::Adapter a;
    a.name = name;
    a.description = "  Ethernet (" + name + ")  ";
    a.ip = ip;
    a.mask = mask;
    const uint8_t mac[6] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, macLast};
    memcpy(a.mac, mac, 6);
    a.macLength = 6;
    a.connected = connected;
    return a;
}

sigtrel::Adapter Loopback()
{
    sigtrel::Adapter lo;
    lo.name = "lo";
    lo.description = "Loopback";
    lo.ip = 0x7F000001;
    lo.mask = 0xFF000000;
    lo.loopback = true;
    lo.connected = true;
    return lo;
}

struct FakeAdapters {
    FakeAdapters(std::vector<sigtrel::Adapter> list, bool ok = true) { Set(std::move(list), ok); }
    void Set(std::vector<sigtrel::Adapter> list, bool ok = true)
    {
        sigtrel::SetAdapterSource([list, ok](std::vector<sigtrel::Adapter>& out) {
            out = list;
            return ok;
        });
    }
    ~FakeAdapters() { sigtrel::SetAdapterSource({}); }
};

TEST(FormatMac, Table)
{
    const uint8_t b[8] = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x70};
    EXPECT_EQ(QStringLiteral("00:1A:2B:3C:4D:5E"), FormatMacAddress(b, 6));
    EXPECT_EQ(QStringLiteral("00:00:00:00:00:00"), FormatMacAddress(b, 0));
    EXPECT_EQ(QStringLiteral("00:1A"), FormatMacAddress(b, 2));
    EXPECT_EQ(QStringLiteral("00:1A:2B:3C:4D:5E:6F:70"), FormatMacAddress(b, 8));
    EXPECT_EQ(QStringLiteral("00:1A:2B:3C:4D:5E:6F:70"), FormatMacAddress(b, 12)) << "at most 8";
}

TEST(AdapterTable, NoAdapterAndFailureGiveOnlyTheDefaultRow)
{
    for (bool ok : {true, false}) {
        FakeAdapters fake({Loopback()}, ok);
        LoadAdapterTable();
        EXPECT_EQ(kDefaultAdapterName, gAdapterTable[0].name) << ok;
        EXPECT_EQ(kDefaultAdapterName, gAdapterTable[0].caption) << ok;
        EXPECT_TRUE(gAdapterTable[0].ip.isEmpty()) << ok;
        EXPECT_TRUE(gAdapterTable[0].mac.isEmpty()) << ok;
        EXPECT_TRUE(gAdapterTable[0].mask.isEmpty()) << ok;
        EXPECT_TRUE(gAdapterTable[1].name.isEmpty()) << ok;
    }
}

TEST(AdapterTable, ThreeAdaptersThenDefaultAndEnd)
{
    auto noAddress = Fake("wlan0", 0, 0, 0x03, false);
    FakeAdapters fake({Loopback(), Fake("eth0", 0xC0A80105, 0xFFFFFF00, 0x01),
                       Fake("eth1", 0x0A000002, 0xFF000000, 0x02), noAddress});
    LoadAdapterTable();
    EXPECT_EQ(QStringLiteral("eth0"), gAdapterTable[0].name) << "the loopback is not listed";
    EXPECT_EQ(QStringLiteral("Ethernet (eth0)"), gAdapterTable[0].description) << "trimmed";
    EXPECT_EQ(QStringLiteral("192.168.1.5"), gAdapterTable[0].ip);
    EXPECT_EQ(QStringLiteral("255.255.255.0"), gAdapterTable[0].mask);
    EXPECT_EQ(QStringLiteral("00:1A:2B:3C:4D:01"), gAdapterTable[0].mac);
    EXPECT_EQ(QStringLiteral("192.168.1.5(Ethernet (eth0))"), gAdapterTable[0].caption);
    EXPECT_EQ(QStringLiteral("eth1"), gAdapterTable[1].name);
    EXPECT_EQ(QStringLiteral("0.0.0.0"), gAdapterTable[2].ip) << "no address reads as 0.0.0.0";
    const AdapterTableRow& d = gAdapterTable[3];
    EXPECT_EQ(kDefaultAdapterName, d.name);
    EXPECT_EQ(kDefaultAdapterName, d.caption);
    EXPECT_EQ(gAdapterTable[0].ip, d.ip);
    EXPECT_EQ(gAdapterTable[0].mac, d.mac);
    EXPECT_EQ(gAdapterTable[0].mask, d.mask);
    EXPECT_EQ(gAdapterTable[0].description, d.description);
    EXPECT_TRUE(gAdapterTable[4].name.isEmpty());
}

TEST(AdapterTable, AtMostNineAdaptersSoDefaultAndEndFit)
{
    std::vector<sigtrel::Adapter> many;
    for (int i = 0; i < 14; ++i)
        many.push_back(Fake("eth" + std::to_string(i), 0x0A000001 + i, 0xFFFFFF00, uint8_t(i)));
    FakeAdapters fake(many);
    LoadAdapterTable();
    EXPECT_EQ(QStringLiteral("eth8"), gAdapterTable[8].name);
    EXPECT_EQ(kDefaultAdapterName, gAdapterTable[9].name);
    EXPECT_TRUE(gAdapterTable[10].name.isEmpty());
}

class ProtocolAdapters : public ::testing::Test {
protected:
    void SetUp() override
    {
        sigtrel::Config cfg;
        cfg.sigPort = 0;
        sigtrel::Configure(cfg);
    }
    void TearDown() override { dllKTSProtTerminate(); }
    FakeAdapters fake{{Loopback(), Fake("eth0", 0xC0A80105, 0xFFFFFF00, 0x01),
                       Fake("eth1", 0x0A000002, 0xFF000000, 0x02, false)}};
};

TEST_F(ProtocolAdapters, ArraysAndTheCurrentAdapter)
{
    dllForceNetAdapterName("eth1");
    ASSERT_EQ(0, dllKTSProtInitializeEx(3));
    gNetConnected = 7;
    LoadProtocolAdapterTable();
    ASSERT_EQ(3, gAdapterCount);
    ASSERT_EQ(4, gAdapterNames.size());
    EXPECT_EQ(QStringLiteral("lo"), gAdapterNames[0]);
    EXPECT_EQ(kDefaultAdapterName, gAdapterNames[3]);
    EXPECT_EQ(QStringLiteral("192.168.1.5"), gAdapterIps[1]);
    EXPECT_EQ(QStringLiteral("00:1A:2B:3C:4D:02"), gAdapterMacs[2]);
    EXPECT_EQ(0x02, gAdapterMacBytes[2][5]);
    EXPECT_EQ(2, gAdapterIndex);
    EXPECT_EQ(QStringLiteral("10.0.0.2"), gLocalIpText);
    EXPECT_EQ(QStringLiteral("00:1A:2B:3C:4D:02"), gLocalMacText);
    EXPECT_EQ(0u, gNetConnected) << "eth1 is not connected";
    EXPECT_TRUE(IsCurrentAdapterPresent());
    fake.Set({Loopback(), Fake("eth0", 0xC0A80105, 0xFFFFFF00, 0x01)});
    EXPECT_FALSE(IsCurrentAdapterPresent()) << "the adapter went away";
    fake.Set({}, false);
    EXPECT_FALSE(IsCurrentAdapterPresent()) << "no list";
}

TEST_F(ProtocolAdapters, NoCurrentAdapterKeepsTheEarlierTexts)
{
    gLocalIpText = QStringLiteral("1.2.3.4");
    gLocalMacText = QStringLiteral("AA");
    gNetConnected = 1;
    LoadProtocolAdapterTable(); // library not started: no current adapter
    EXPECT_EQ(-1, gAdapterIndex);
    EXPECT_EQ(QStringLiteral("1.2.3.4"), gLocalIpText);
    EXPECT_EQ(QStringLiteral("AA"), gLocalMacText);
    EXPECT_EQ(1u, gNetConnected);
    EXPECT_FALSE(IsCurrentAdapterPresent());
}

TEST(Separators, CountedAsTheDiallingRulesCountThem)
{
    EXPECT_EQ(3, CountDotSeparators(QStringLiteral("192.168.1.10")));
    EXPECT_EQ(2, CountDotSeparators(QStringLiteral("192.168.1")));
    EXPECT_EQ(0, CountDotSeparators(QStringLiteral(".192.168.1.10")));
    EXPECT_EQ(0, CountDotSeparators(QStringLiteral("192.168.1.10.")));
    EXPECT_EQ(2, CountDotSeparators(QStringLiteral("10..1.1")));
    EXPECT_EQ(0, CountDotSeparators(QString()));
}

class FirstLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        sigtrel::Config cfg;
        cfg.sigPort = 0;
        sigtrel::Configure(cfg);
        dllForceNetAdapterName("lo");
        ASSERT_EQ(0, dllKTSProtInitializeEx(3));
        for (const char* k : {"CURRENTVOLLEVEL", "CURRENTCOVOLLEVEL", "REMOTEMODE", "ZAROMACADDRESS",
                              "ZAROIPADDRESS", "RESETCOUNT", "RINGDOWNNUMBER", "RINGFILE1", "RINGFILE2",
                              "RINGFILE3", "RINGFILE4", "DEVICENUMBER", "LCDLINE_TYPE"})
            WriteSetting(QString::fromLatin1(k), QString());
    }
    void TearDown() override { dllKTSProtTerminate(); }
};

TEST_F(FirstLoad, ResetsTheSessionState)
{
    // The session and the registration cycle reset by construction; what
    // is checked here is what the load does by hand and what it must leave.
    gSession.callInfos[7].dwCallID = 77;
    g_bSetCallID.store(true);
    gRecvThreadMode.store(1);
    gPendingMsgLen.store(50);
    gRecvMisses.store(12);
    gSystemAddr = 0x0A000001;
    gLcdCursor = 9;
    memset(LcdBuffer, 'x', sizeof LcdBuffer);
    InitGlobalsFromOptions();
    EXPECT_EQ(0u, gCallInfos[7].dwCallID) << "every call entry free";
    EXPECT_FALSE(g_bSetCallID.load());
    // The receive slot: polling until the log-in chooses the mode, nothing pending.
    EXPECT_EQ(0, gRecvThreadMode.load());
    EXPECT_EQ(0, gPendingMsgLen.load());
    EXPECT_EQ(0, gRecvMisses.load());
    EXPECT_EQ(dllPktRxGetSigPort(), gSigPort);
    EXPECT_NE(0, gSigPort);
    EXPECT_EQ(0u, gSystemAddr);
    EXPECT_EQ(0, gLcdCursor);
    EXPECT_EQ(0, LcdBuffer[0][0]);
    EXPECT_EQ(0, LcdBuffer[1][32]);
    EXPECT_EQ('x', LcdBuffer[2][0]) << "the spare row is left alone";
    // Defaults written back.
    EXPECT_EQ(QStringLiteral("LOCAL"), ReadSetting(QStringLiteral("REMOTEMODE")));
    EXPECT_EQ(QStringLiteral("8"), ReadSetting(QStringLiteral("RINGDOWNNUMBER")));
    EXPECT_EQ(AppFile(QStringLiteral("\\Sound\\ring3.wav")), ReadSetting(QStringLiteral("RINGFILE3")));
    EXPECT_EQ(2u, gLcdLineType) << "empty counts as GRAPHIC";
    EXPECT_EQ(64, gLcdSize);
}

TEST_F(FirstLoad, SettingsTable)
{
    struct Level {
        const char* text;
        int level;
    } levels[] = {{"", 5},     {"3", 3},    {"10", 10},  {"11", 10}, {"abc", 7},
                  {"266", 10}, {"258", 10}, {"256", 10}, {"0", 0}};
    for (const auto& l : levels) {
        WriteSetting(QStringLiteral("CURRENTVOLLEVEL"), QString::fromLatin1(l.text));
        WriteSetting(QStringLiteral("CURRENTCOVOLLEVEL"), QString::fromLatin1(l.text));
        InitGlobalsFromOptions();
        EXPECT_EQ(l.level, gVolumeLevel) << l.text;
        EXPECT_EQ(l.level, gCoVolumeLevel) << l.text;
    }
    struct Zaro {
        const char* text;
        bool taken;
        uint32_t ip;
    } zaros[] = {{"192.168.1.10", true, 0xC0A8010A},
                 {"192.168.1", false, 0},
                 {".192.168.1.10", false, 0},
                 {"10..1.1", false, 0},
                 {"", false, 0}};
    for (const auto& z : zaros) {
        WriteSetting(QStringLiteral("ZAROIPADDRESS"), QString::fromLatin1(z.text));
        gStunWanted = !z.taken;
        InitGlobalsFromOptions();
        EXPECT_EQ(z.taken ? QString::fromLatin1(z.text) : QString(), gZaroIpText) << z.text;
        EXPECT_EQ(z.ip, gZaroIp) << z.text;
        EXPECT_EQ(z.taken, gStunWanted) << z.text;
    }
    WriteSetting(QStringLiteral("DEVICENUMBER"), QStringLiteral("12345678901234567890"));
    WriteSetting(QStringLiteral("ZAROMACADDRESS"), QStringLiteral("001A2B3C4D5E"));
    WriteSetting(QStringLiteral("RESETCOUNT"), QStringLiteral("00A1"));
    WriteSetting(QStringLiteral("REMOTEMODE"), QStringLiteral("REMOTE"));
    WriteSetting(QStringLiteral("RINGFILE2"), QStringLiteral("/music/mine.mp3"));
    InitGlobalsFromOptions();
    EXPECT_STREQ("123456789012345", gDeviceNumber);
    EXPECT_EQ(0, gDeviceNumber[15]);
    EXPECT_EQ(QStringLiteral("001A2B3C4D5E"), gZaroMacText);
    EXPECT_EQ(QStringLiteral("00A1"), gResetCountText);
    EXPECT_EQ(QStringLiteral("REMOTE"), ReadSetting(QStringLiteral("REMOTEMODE"))) << "kept";
    EXPECT_EQ(QStringLiteral("/music/mine.mp3"), ReadSetting(QStringLiteral("RINGFILE2"))) << "kept";
    WriteSetting(QStringLiteral("DEVICENUMBER"), QString());
    InitGlobalsFromOptions();
    for (char c : gDeviceNumber)
        ASSERT_EQ(0, c);

    struct Line {
        const char* text;
        uint32_t type;
        int size, length, line2Start, line2Right, half;
    } lines[] = {{"GRAPHIC", 2, 64, 32, 32, 48, 16},
                 {"NORMAL", 1, 48, 24, 24, 36, 12},
                 {"graphic", 1, 48, 24, 24, 36, 12},
                 {"", 2, 64, 32, 32, 48, 16}};
    for (const auto& l : lines) {
        WriteSetting(QStringLiteral("LCDLINE_TYPE"), QString::fromLatin1(l.text));
        InitGlobalsFromOptions();
        EXPECT_EQ(l.type, gLcdLineType) << l.text;
        EXPECT_EQ(l.size, gLcdSize) << l.text;
        EXPECT_EQ(l.length, gLcdLineLength) << l.text;
        EXPECT_EQ(l.line2Start, gLcdLine2Start) << l.text;
        EXPECT_EQ(l.line2Right, gLcdLine2Right) << l.text;
        EXPECT_EQ(l.half, gLcdHalfLine) << l.text;
        EXPECT_EQ(QString::fromLatin1(l.text), ReadSetting(QStringLiteral("LCDLINE_TYPE")))
            << "nothing written";
    }
}

TEST(ConnectionMode, Table)
{
    const uint32_t sys = 0x0A000001; // 10.0.0.1
    const uint32_t mask = 0xFFFFFF00;
    const uint32_t local = 0xC0A80105;    // 192.168.1.5
    const uint32_t zaroNear = 0xC0A8010A; // same /24 as local
    const uint32_t far = 0xAC100001;      // 172.16.0.1
    struct Case {
        const char* what;
        const char* automode;
        const char* remote;
        const char* samelan;
        uint32_t sys, mask, local, zaro;
        bool direct; // what the library is told
        uint32_t peer;
        bool relay; // IsDirectSendMode(peer)
    } cases[] = {
        {"manual, local, other LAN", "FALSE", "LOCAL", "FALSE", sys, mask, local, zaroNear, true, far, true},
        {"manual, same LAN", "FALSE", "LOCAL", "TRUE", sys, mask, local, zaroNear, false, sys, false},
        {"manual, before any ack", "FALSE", "LOCAL", "FALSE", 0, 0, local, zaroNear, false, sys, false},
        {"manual, remote", "FALSE", "REMOTE", "FALSE", sys, mask, local, zaroNear, false, sys, false},
        {"auto, remote with system address", "", "REMOTE", "", sys, mask, local, zaroNear, false, sys, false},
        {"auto, PBX in our subnet, peer in system subnet", "TRUE", "LOCAL", "", sys, mask, local, zaroNear,
         true, 0x0A000007, true},
        {"auto, PBX in our subnet, peer elsewhere", "", "LOCAL", "", sys, mask, local, zaroNear, true, far,
         false},
        {"auto, we share the system's subnet", "", "LOCAL", "", sys, mask, 0x0A000009, far, true, far, false},
        {"auto, nothing shared", "", "LOCAL", "", sys, mask, local, far, false, sys, true},
        {"auto, no mask: all equal", "", "LOCAL", "", sys, 0, local, far, true, far, true},
        {"auto, remote before any ack", "", "REMOTE", "", 0, 0, local, far, true, far, true},
    };
    for (const auto& c : cases) {
        WriteSetting(QStringLiteral("AUTOMODE"), QString::fromLatin1(c.automode));
        WriteSetting(QStringLiteral("REMOTEMODE"), QString::fromLatin1(c.remote));
        WriteSetting(QStringLiteral("SAMELAN"), QString::fromLatin1(c.samelan));
        gSystemAddr = c.sys;
        gSubnetMask = c.mask;
        gLocalIp = c.local;
        gZaroIp = c.zaro;
        dllRegSystemAddr(0xDEAD, 0xBEEF);
        ApplyConnectionMode();
        EXPECT_EQ(c.direct, sigtrelDirectSendToZaro()) << c.what;
        EXPECT_EQ(c.direct ? c.sys : 0u, sigtrelRegisteredSystemAddr()) << c.what;
        EXPECT_EQ(c.direct ? c.mask : 0u, sigtrelRegisteredSystemMask()) << c.what;
        EXPECT_EQ(c.relay, IsDirectSendMode(c.peer)) << c.what;
    }
}

} // namespace

namespace {

TEST(ProtocolLibrarySettings, ReadBeforeTheStart)
{
    struct Case {
        const char* port;
        const char* group;
        const char* groupPort;
        const char* stun;
        uint16_t wantPort;
        std::string wantGroup;
        uint16_t wantGroupPort;
        bool wantStun;
    } cases[] = {
        {"", "", "", "", 5588, "239.192.55.88", 5588, false},
        {"0", "239.1.2.3", "6000", "TRUE", 0, "239.1.2.3", 6000, true},
        {"70000", "", "abc", "true", 5588, "239.192.55.88", 5588, false},
    };
    for (const auto& c : cases) {
        WriteSetting(QStringLiteral("SIGNALPORT"), QString::fromLatin1(c.port));
        WriteSetting(QStringLiteral("MULTICASTADDRESS"), QString::fromLatin1(c.group));
        WriteSetting(QStringLiteral("MULTICASTPORT"), QString::fromLatin1(c.groupPort));
        WriteSetting(QStringLiteral("USESTUN"), QString::fromLatin1(c.stun));
        ConfigureProtocolLibrary();
        const sigtrel::Config cfg = sigtrel::CurrentConfig();
        EXPECT_EQ(c.wantPort, cfg.sigPort) << c.port;
        EXPECT_EQ(c.wantGroup, cfg.multicastGroup) << c.group;
        EXPECT_EQ(c.wantGroupPort, cfg.multicastPort) << c.groupPort;
        EXPECT_EQ(c.wantStun, cfg.stunEnabled) << c.stun;
    }
}

} // namespace

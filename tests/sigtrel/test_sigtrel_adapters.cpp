// Adapters from the system and from a fake list; the routing-table entry and
// the ARP flush in a network namespace of their own (root), and without the
// right to change them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <mutex>
#include <net/if.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>

#include "platform/SharedLibrary.h"
#include "platform/Trace.h"
#include "sigtrel/SigtrelPeer.h"

using namespace sigtest;

namespace {

// Puts hand-made adapter lists in place of the system's, so that the exported calls can be checked
// against known names, addresses and indexes, and exercises route changes where the machine's own
// table stays untouched. FakeAdapters installs a list as the process-wide adapter source for one
// scope, and the dll calls and the library's start then read from it. The route steps run in a
// forked child, because they enter a new network namespace and give up root for good. The child
// reports through its exit code, where a number names the first step that failed and 0 means that
// none did.
std::vector<sigtrel::Adapter> FakeList(int n)
{
    std::vector<sigtrel::Adapter> out;
    for (int i = 0; i < n; ++i) {
        sigtrel::Adapter a;
        a.name = "eth" + std::to_string(i);
        a.description = "Ethernet (fake" + std::to_string(i) + ")";
        a.ip = 0x0A000000u + uint32_t(i + 1);
        a.mask = 0xFFFFFF00u;
        // Byte k is 0x10 * k + i, so the last byte alone tells the adapters apart: 0x50 + 2 = 0x52
        // for eth2.
        for (int k = 0; k < 6; ++k)
            a.mac[k] = uint8_t(0x10 * k + i);
        a.macLength = 6;
        // Even indexes are connected and odd ones are not, which gives the tests both answers side
        // by side (38 and 39).
        a.connected = i % 2 == 0;
        out.push_back(a);
    }
    return out;
}

struct FakeAdapters {
    explicit FakeAdapters(std::vector<sigtrel::Adapter> list, bool ok = true)
    {
        // The list and the result are captured by value, since the source is called long after the
        // constructor's arguments are gone. The list is handed out even when ok is false, so a
        // caller must heed the result and not the contents.
        sigtrel::SetAdapterSource([list, ok](std::vector<sigtrel::Adapter>& out) {
            out = list;
            return ok;
        });
    }
    // Runs on an early return from a failed ASSERT too, so a fake list cannot leak into the next
    // test.
    ~FakeAdapters() { sigtrel::SetAdapterSource({}); }
};

TEST(Adapters, SystemListHasTheLoopback)
{
    bool ok = false;
    const auto list = sigtrel::ListAdapters(&ok);
    ASSERT_TRUE(ok);
    const sigtrel::Adapter* lo = nullptr;
    for (const auto& a : list)
        if (a.loopback)
            lo = &a;
    ASSERT_NE(nullptr, lo);
    EXPECT_EQ(0x7F000001u, lo->ip);
    EXPECT_EQ(0xFF000000u, lo->mask);
    EXPECT_EQ("Loopback", lo->description);
    EXPECT_TRUE(lo->connected);
    // The exported count includes the loopback, as it is compared with the whole list.
    EXPECT_EQ(int(list.size()), dllGetNetAdapterNum());
}

TEST(Adapters, NoFixedLimitAndInfoByIndex)
{
    FakeAdapters fake(FakeList(40));
    ASSERT_EQ(40, dllGetNetAdapterNum());
    char name[256];
    char desc[256];
    uint32_t ip = 0;
    uint8_t mac[6];
    ASSERT_EQ(0, dllGetNetAdapterInfo(39, name, desc, &ip, mac));
    EXPECT_STREQ("eth39", name);
    EXPECT_STREQ("Ethernet (fake39)", desc);
    EXPECT_EQ(0x0A000028u, ip);
    EXPECT_EQ(0x50 + 39, mac[5]);
    // One past the end and a negative index are both refused, while the connection query below
    // answers 0 for an index out of range.
    EXPECT_EQ(-1, dllGetNetAdapterInfo(40, name, desc, &ip, mac));
    EXPECT_EQ(-1, dllGetNetAdapterInfo(-1, name, desc, &ip, mac));
    EXPECT_EQ(1, dllCheckNetIFConnected(38));
    EXPECT_EQ(0, dllCheckNetIFConnected(39));
    EXPECT_EQ(0, dllCheckNetIFConnected(40));
}

TEST(Adapters, LongNamesAreCutToTheBuffer)
{
    auto list = FakeList(1);
    list[0].name = std::string(400, 'n');
    list[0].description = std::string(300, 'd');
    FakeAdapters fake(list);
    char name[256];
    char desc[256];
    uint32_t ip;
    uint8_t mac[6];
    ASSERT_EQ(0, dllGetNetAdapterInfo(0, name, desc, &ip, mac));
    // 400 and 300 characters do not fit the 256-byte buffers, so 255 characters and the terminator
    // must remain.
    EXPECT_EQ(255u, strlen(name));
    EXPECT_EQ(255u, strlen(desc));
}

TEST(Adapters, CopyAdapterNamesFormatAndSmallBuffers)
{
    FakeAdapters fake(FakeList(3));
    char buf[4097];
    const int used = dllCopyAdapterNames(buf, sizeof buf);
    std::vector<std::string> texts;
    // Texts lie one after another, each with its own terminator. "eth0 = Ethernet (fake0)" has 23
    // characters, so the next text begins at offset 24.
    for (int off = 0; off < used && buf[off]; off += int(strlen(buf + off)) + 1)
        texts.push_back(buf + off);
    ASSERT_EQ(3u, texts.size());
    EXPECT_EQ("eth0 = Ethernet (fake0)", texts[0]);
    EXPECT_EQ("eth2 = Ethernet (fake2)", texts[2]);
    EXPECT_EQ(0, buf[used - 1]);
    // Room for one text only: the rest is left out, never written past.
    char small[40];
    memset(small, 'x', sizeof small);
    // The call is told 30 bytes although the array has 40. The first text takes 24 and a second
    // would end at 48, so the bytes from 30 on must keep their 'x'.
    const int n = dllCopyAdapterNames(small, 30);
    EXPECT_LE(n, 30);
    EXPECT_STREQ("eth0 = Ethernet (fake0)", small);
    EXPECT_EQ('x', small[30]);
    EXPECT_EQ(0, dllCopyAdapterNames(small, 0));
}

TEST(Adapters, FailingListReadsAsNone)
{
    FakeAdapters fake(FakeList(2), false);
    // Starts as true, so the false checked below must have been written by the call.
    bool ok = true;
    EXPECT_TRUE(sigtrel::ListAdapters(&ok).empty());
    EXPECT_FALSE(ok);
    EXPECT_EQ(0, dllGetNetAdapterNum());
}

TEST(Adapters, LibraryTakesTheForcedAdapterAndReportsItsIndex)
{
    auto list = FakeList(3);
    sigtrel::Adapter lo;
    lo.name = "lo";
    lo.ip = 0x7F000001;
    lo.loopback = true;
    lo.connected = true;
    // The loopback goes in front and shifts the fake adapters by one: eth0 is at index 1 and eth2
    // at index 3.
    list.insert(list.begin(), lo);
    FakeAdapters fake(list);
    EXPECT_EQ(-1, dllGetCurNetAdapterIndex()) << "none before the start";

    sigtrel::Config cfg;
    cfg.sigPort = 0;
    sigtrel::Configure(cfg);
    dllForceNetAdapterName("eth2");
    ASSERT_EQ(0, dllKTSProtInitializeEx(3));
    EXPECT_EQ(3, dllGetCurNetAdapterIndex());
    uint32_t ip = 0;
    uint8_t mac[6];
    dllPktCmnGetLocalIPAddr(&ip);
    dllPktCmnGetLocalMACAddr(mac);
    EXPECT_EQ(0x0A000003u, ip);
    EXPECT_EQ(0x52, mac[5]);
    const uint8_t other[6] = {2, 0, 0, 0, 0, 9};
    // A MAC set by hand replaces the adapter's own in what the library reports.
    dllPktCmnSetLocalMACAddr(other);
    dllPktCmnGetLocalMACAddr(mac);
    EXPECT_EQ(0, memcmp(other, mac, 6));
    dllKTSProtTerminate();

    // Without a forced name: the first connected adapter with an address
    // that is not the loopback.
    dllForceNetAdapterName("Windows Default Adapter");
    ASSERT_EQ(0, dllKTSProtInitializeEx(3));
    // Index 0 is connected but is the loopback, so the choice falls on eth0 behind it.
    EXPECT_EQ(1, dllGetCurNetAdapterIndex());
    dllKTSProtTerminate();
}

// Runs fn in a child inside a fresh network namespace with its loopback up;
// the child's exit code comes back (-1 when the namespace cannot be had).
int InNetworkNamespace(int (*fn)())
{
    const pid_t pid = fork();
    if (pid == 0) {
        // Exit codes from 200 up are kept for a failed set-up, so fn must return less than 200.
        // The child leaves by _exit, which skips the exit handlers it inherited from the test
        // program.
        if (unshare(CLONE_NEWNET) != 0)
            _exit(200);
        const int s = socket(AF_INET, SOCK_DGRAM, 0);
        ifreq ifr{};
        strcpy(ifr.ifr_name, "lo");
        ifr.ifr_flags = IFF_UP | IFF_RUNNING;
        if (ioctl(s, SIOCSIFFLAGS, &ifr) != 0)
            _exit(201);
        close(s);
        _exit(fn());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) >= 200)
        return -1;
    return WEXITSTATUS(status);
}

bool RouteListed(const char* hexDestination)
{
    std::ifstream f("/proc/net/route");
    for (std::string line; std::getline(f, line);)
        if (line.find(hexDestination) != std::string::npos)
            return true;
    return false;
}

// The steps build on each other: the delete needs the route added before it, and the second delete
// must find it gone.
int RouteRoundTrip()
{
    if (dllVkcAddToRTable("10.20.30.40", "127.0.0.1") != 0)
        return 1;
    if (!RouteListed("281E140A"))
        return 2;
    if (dllVkcDeleteFromRTable("10.20.30.40") != 0)
        return 3;
    if (RouteListed("281E140A"))
        return 4;
    if (dllVkcDeleteFromRTable("10.20.30.40") == 0)
        return 5; // nothing left to delete
    if (dllVkcAddToRTable("10.20.30.40", "192.0.2.99") == 0)
        return 6; // no adapter holds that local address
    if (dllVkcAddToRTable("not an address", "127.0.0.1") == 0)
        return 7;
    if (dllDeleteArpEntryAll() != 0)
        return 8;
    // Without the right to change the table: refused, traced, no crash.
    if (setgid(65534) != 0 || setuid(65534) != 0)
        return 9;
    if (dllVkcAddToRTable("10.20.30.41", "127.0.0.1") != -1)
        return 10;
    if (RouteListed("291E140A"))
        return 11;
    return 0;
}

TEST(RouteTable, AddAndDeleteInANamespaceAndRefusalWithoutTheRight)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root for a network namespace of its own";
    const int r = InNetworkNamespace(&RouteRoundTrip);
    if (r == -1)
        GTEST_SKIP() << "network namespaces are not available here";
    EXPECT_EQ(0, r);
}

// libnl-route is opened on the first route or ARP change; without it both
// are refused with the reason traced, touching nothing (so no root needed).
TEST(RouteTable, WithoutLibnlRouteChangesAreRefusedAndTraced)
{
    std::mutex m;
    std::vector<std::string> lines;
    vplat::SetTraceSink([&](const std::string& l) {
        std::lock_guard<std::mutex> g(m);
        lines.push_back(l);
    });
    // The round trip above opened the library in a child process, so that left nothing loaded in
    // this one.
    vplat::SetSharedLibraryFileForTesting("libnl-route-3.so.200", "libvocantra-no-such-nl-route.so.200");
    EXPECT_EQ(dllVkcAddToRTable("10.20.30.40", "127.0.0.1"), -1);
    EXPECT_EQ(dllVkcDeleteFromRTable("10.20.30.40"), -1);
    EXPECT_EQ(dllDeleteArpEntryAll(), -1);
    vplat::SetSharedLibraryFileForTesting("libnl-route-3.so.200", "");
    // The sink refers to the locals m and lines, so it has to go before they do. From here on the
    // lines are read without the lock.
    vplat::SetTraceSink(nullptr);
    int unavailable = 0;
    for (const std::string& l : lines)
        unavailable += l.find("sigtrel: libnl-route unavailable: libvocantra-no-such-nl-route.so.200") == 0;
    // Three calls were refused but the reason is expected once, so a repeated attempt must not
    // fill the trace with it.
    EXPECT_EQ(unavailable, 1);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "sigtrel: ARP flush: no netlink socket"), lines.end());
}

} // namespace

// Network adapters (getifaddrs and sysfs), the ARP flush and the PBX's
// routing-table entry (rtnetlink through libnl-route).
#include "platform/NetSocket.h"
#include "platform/SharedLibrary.h"
#include "platform/Trace.h"
#include "sigtrel/Sigtrel.h"

#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <mutex>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <netlink/netlink.h>
#include <netlink/route/neighbour.h>
#include <netlink/route/route.h>

namespace sigtrel {

namespace {

// Guards the function held by Source(). It is held only while that function is copied or replaced,
// not while it runs.
std::mutex gSourceLock;
// The static is built on first use, so it does not depend on the initialisation order of other
// units. Callers hold gSourceLock for as long as they use the reference.
AdapterSource& Source()
{
    static AdapterSource s;
    return s;
}

// A file that is missing or cannot be read gives an empty string, so callers can compare the
// result without a separate error path.
std::string ReadFirstLine(const std::string& path)
{
    std::ifstream f(path);
    std::string line;
    if (f)
        std::getline(f, line);
    return line;
}

bool Exists(const std::string& path)
{
    struct stat st { };
    return stat(path.c_str(), &st) == 0;
}

// Linux has no adapter descriptions; we describe the kind of link and the
// driver behind it, which is what a user recognises in a list.
std::string Describe(const std::string& name, bool loopback)
{
    if (loopback)
        return "Loopback";
    const std::string base = "/sys/class/net/" + name;
    std::string kind = Exists(base + "/wireless") ? "Wireless" : "Ethernet";
    // Tested after the wireless check, so a match here overrides either kind chosen above.
    if (ReadFirstLine(base + "/type") == "65534")
        kind = "Tunnel";
    std::string driver;
    std::ifstream uevent(base + "/device/uevent");
    // The prefix is 7 characters long, so "DRIVER=e1000e" yields "e1000e" and, for a wired link,
    // the text "Ethernet (e1000e)". When the uevent file does not exist, the loop body never runs
    // and the link is described as virtual.
    for (std::string line; std::getline(uevent, line);)
        if (line.rfind("DRIVER=", 0) == 0)
            driver = line.substr(7);
    if (driver.empty())
        return kind + " (virtual)";
    return kind + " (" + driver + ")";
}

// getifaddrs gives one record per address, so an interface can appear several times: once for its
// link layer and once for each IP address. The records are merged by name into one Adapter, in the
// order the names first appear.
bool SystemAdapters(std::vector<Adapter>& out)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    // The returned reference is good only until the next new name, because emplace_back may move
    // the elements. The loop below therefore fetches it afresh for each record.
    auto entry = [&](const char* name) -> Adapter& {
        for (auto& a : out)
            if (a.name == name)
                return a;
        out.emplace_back();
        out.back().name = name;
        return out.back();
    };
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_name)
            continue;
        Adapter& a = entry(i->ifa_name);
        a.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
        // IFF_UP alone only says that the interface was enabled; IFF_RUNNING is also required, so
        // an enabled port without a cable does not count as connected.
        a.connected = (i->ifa_flags & IFF_UP) && (i->ifa_flags & IFF_RUNNING);
        // A record may carry no address. The name and flags are stored before this test, so such
        // an interface is still listed.
        if (!i->ifa_addr)
            continue;
        // Testing for ip 0 keeps the first IPv4 address and its mask together; further addresses
        // of the same interface are ignored.
        if (i->ifa_addr->sa_family == AF_INET && a.ip == 0) {
            a.ip = vplat::FromSockaddr(*reinterpret_cast<sockaddr_in*>(i->ifa_addr)).ip;
            if (i->ifa_netmask)
                a.mask = vplat::FromSockaddr(*reinterpret_cast<sockaddr_in*>(i->ifa_netmask)).ip;
        } else if (i->ifa_addr->sa_family == AF_PACKET) {
            auto* ll = reinterpret_cast<sockaddr_ll*>(i->ifa_addr);
            // Some link types have hardware addresses longer than Ethernet's. The length is cut to
            // 6, the size of Adapter::mac, so the copy cannot run past it.
            const int n = ll->sll_halen > 6 ? 6 : ll->sll_halen;
            memcpy(a.mac, ll->sll_addr, n);
            a.macLength = n;
        }
    }
    freeifaddrs(list);
    for (auto& a : out) {
        a.description = Describe(a.name, a.loopback);
        // An adapter without a hardware address, such as a tunnel, reports six zero bytes rather
        // than a length of 0; only a loopback adapter can keep 0.
        if (a.macLength == 0 && !a.loopback)
            a.macLength = 6;
    }
    return true;
}

// Cuts the text to size - 1 bytes and always terminates it: with size 256, a 300-byte text keeps
// its first 255 bytes. size must be at least 1, because size - 1 is unsigned and would wrap.
void CopyText(char* dst, const std::string& s, size_t size)
{
    const size_t n = s.size() < size - 1 ? s.size() : size - 1;
    memcpy(dst, s.data(), n);
    dst[n] = 0;
}

// libnl-route (with its libnl-3) is opened on the first route or ARP
// change: those come with a log-in on some networks only, never before the
// first window is painted. Its headers give the types; every call goes
// through this table.
struct NlLib {
    decltype(&nl_socket_alloc) socketAlloc;
    decltype(&nl_connect) connect;
    decltype(&nl_socket_free) socketFree;
    decltype(&nl_cache_get_first) cacheGetFirst;
    decltype(&nl_cache_get_next) cacheGetNext;
    decltype(&nl_geterror) geterror;
    decltype(&nl_cache_free) cacheFree;
    decltype(&nl_addr_parse) addrParse;
    decltype(&nl_addr_put) addrPut;
    decltype(&rtnl_neigh_alloc_cache) neighAllocCache;
    decltype(&rtnl_neigh_get_family) neighGetFamily;
    decltype(&rtnl_neigh_get_state) neighGetState;
    decltype(&rtnl_neigh_delete) neighDelete;
    decltype(&rtnl_route_alloc) routeAlloc;
    decltype(&rtnl_route_set_family) routeSetFamily;
    decltype(&rtnl_route_set_dst) routeSetDst;
    decltype(&rtnl_route_set_table) routeSetTable;
    decltype(&rtnl_route_set_protocol) routeSetProtocol;
    decltype(&rtnl_route_set_scope) routeSetScope;
    decltype(&rtnl_route_set_pref_src) routeSetPrefSrc;
    decltype(&rtnl_route_nh_alloc) routeNhAlloc;
    decltype(&rtnl_route_nh_set_ifindex) routeNhSetIfindex;
    decltype(&rtnl_route_add_nexthop) routeAddNexthop;
    decltype(&rtnl_route_add) routeAdd;
    decltype(&rtnl_route_delete) routeDelete;
    decltype(&rtnl_route_put) routePut;
};

// The chain stops at the first Take that answers false and leaves the later fields unset, so t may
// be used only after a true result.
bool FillNl(vplat::LibraryFile& f, NlLib& t)
{
    return f.Take(t.socketAlloc, "nl_socket_alloc") && f.Take(t.connect, "nl_connect")
        && f.Take(t.socketFree, "nl_socket_free") && f.Take(t.cacheGetFirst, "nl_cache_get_first")
        && f.Take(t.cacheGetNext, "nl_cache_get_next") && f.Take(t.geterror, "nl_geterror")
        && f.Take(t.cacheFree, "nl_cache_free") && f.Take(t.addrParse, "nl_addr_parse")
        && f.Take(t.addrPut, "nl_addr_put") && f.Take(t.neighAllocCache, "rtnl_neigh_alloc_cache")
        && f.Take(t.neighGetFamily, "rtnl_neigh_get_family")
        && f.Take(t.neighGetState, "rtnl_neigh_get_state") && f.Take(t.neighDelete, "rtnl_neigh_delete")
        && f.Take(t.routeAlloc, "rtnl_route_alloc") && f.Take(t.routeSetFamily, "rtnl_route_set_family")
        && f.Take(t.routeSetDst, "rtnl_route_set_dst") && f.Take(t.routeSetTable, "rtnl_route_set_table")
        && f.Take(t.routeSetProtocol, "rtnl_route_set_protocol")
        && f.Take(t.routeSetScope, "rtnl_route_set_scope")
        && f.Take(t.routeSetPrefSrc, "rtnl_route_set_pref_src")
        && f.Take(t.routeNhAlloc, "rtnl_route_nh_alloc")
        && f.Take(t.routeNhSetIfindex, "rtnl_route_nh_set_ifindex")
        && f.Take(t.routeAddNexthop, "rtnl_route_add_nexthop") && f.Take(t.routeAdd, "rtnl_route_add")
        && f.Take(t.routeDelete, "rtnl_route_delete") && f.Take(t.routePut, "rtnl_route_put");
}

const NlLib* NlRoute()
{
    // Created once and never deleted, so no destructor runs at exit while another thread may still
    // be calling through the table.
    static auto* lib
        = new vplat::SharedLibrary<NlLib>("libnl-route-3.so.200", "sigtrel: libnl-route", FillNl);
    return lib->Get();
}

// A route socket; sk stays null when it (or the library) is not there.
struct NlSock {
    // Declared before sk because members are initialised in this order and the constructor body
    // already uses lib.
    const NlLib* lib = NlRoute();
    nl_sock* sk = nullptr;
    NlSock()
    {
        sk = lib ? lib->socketAlloc() : nullptr;
        // A socket that cannot connect is freed at once and sk reset, so callers need to test only
        // sk: when it is set, lib is set too and the socket is connected.
        if (sk && lib->connect(sk, NETLINK_ROUTE) < 0) {
            lib->socketFree(sk);
            sk = nullptr;
        }
    }
    ~NlSock()
    {
        if (sk)
            lib->socketFree(sk);
    }
};

int IfIndexOfAddress(uint32_t local)
{
    // Adapters without an IPv4 address carry ip 0, so a local address of 0 would match one of
    // them; the second condition rules that out. if_nametoindex also answers 0 on failure, so 0
    // means "no interface" in either case.
    for (const auto& a : ListAdapters())
        if (a.ip == local && local != 0)
            return static_cast<int>(if_nametoindex(a.name.c_str()));
    return 0;
}

} // namespace

std::vector<Adapter> ListAdapters(bool* ok)
{
    AdapterSource src;
    {
        // The source is copied under the lock and called after it is released, so a slow source
        // does not block SetAdapterSource, and a source may itself call these functions without
        // deadlock.
        std::lock_guard<std::mutex> g(gSourceLock);
        src = Source();
    }
    std::vector<Adapter> out;
    const bool good = src ? src(out) : SystemAdapters(out);
    // A source may fail after adding some entries. Clearing them means a failure never yields a
    // partial list; only ok tells it apart from a machine without adapters.
    if (!good)
        out.clear();
    if (ok)
        *ok = good;
    return out;
}

void SetAdapterSource(AdapterSource source)
{
    std::lock_guard<std::mutex> g(gSourceLock);
    Source() = std::move(source);
}

} // namespace sigtrel

using namespace sigtrel;

// Takes a fresh list, as the index-based functions below do. An index therefore stays meaningful
// only while the system's list does not change between the calls.
int dllGetNetAdapterNum()
{
    return static_cast<int>(ListAdapters().size());
}

// A null output pointer skips that value, so a caller can ask for just part of the data. On a bad
// index nothing is written.
int dllGetNetAdapterInfo(int index, char* name, char* description, uint32_t* ip, uint8_t* mac)
{
    const auto list = ListAdapters();
    if (index < 0 || index >= static_cast<int>(list.size()))
        return -1;
    const Adapter& a = list[index];
    if (name)
        CopyText(name, a.name, 256);
    if (description)
        CopyText(description, a.description, 256);
    if (ip)
        *ip = a.ip;
    if (mac)
        memcpy(mac, a.mac, 6);
    return 0;
}

int dllCheckNetIFConnected(int index)
{
    const auto list = ListAdapters();
    // A bad index gives the same answer as an adapter that is not connected.
    if (index < 0 || index >= static_cast<int>(list.size()))
        return 0;
    return list[index].connected ? 1 : 0;
}

int dllCopyAdapterNames(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    int used = 0;
    for (const auto& a : ListAdapters()) {
        const std::string t = a.name + " = " + a.description;
        // The 2 covers this text's terminator and the closing empty text. With size 20, "lo =
        // Loopback" (13 characters) needs 15 and fits, leaving used at 14; "eth0 = Ethernet
        // (virtual)" (25) would need 41 and ends the loop. The closing zero then goes to offset 14
        // and the result is 15. used stays below size throughout, so that last write fits even
        // when no text did.
        if (used + static_cast<int>(t.size()) + 2 > size)
            break; // keep room for the closing empty text
        memcpy(buffer + used, t.c_str(), t.size() + 1);
        used += static_cast<int>(t.size()) + 1;
    }
    buffer[used++] = 0;
    return used;
}

int dllDeleteArpEntryAll()
{
    NlSock s;
    if (!s.sk) {
        vplat::Trace("sigtrel: ARP flush: no netlink socket");
        return -1;
    }
    const NlLib& nl = *s.lib;
    nl_cache* cache = nullptr;
    // The cache is a snapshot of the kernel's table. neighDelete below asks the kernel to remove
    // an entry and leaves the snapshot alone, so walking it while deleting works.
    if (nl.neighAllocCache(s.sk, &cache) < 0) {
        vplat::Trace("sigtrel: ARP flush: neighbour table not readable");
        return -1;
    }
    int failed = 0;
    int deleted = 0;
    std::string why;
    for (nl_object* o = nl.cacheGetFirst(cache); o; o = nl.cacheGetNext(o)) {
        auto* n = reinterpret_cast<rtnl_neigh*>(o);
        // The snapshot holds IPv6 neighbours as well, which are passed over. Permanent entries
        // were configured rather than learned, and NOARP entries need no address resolution, so
        // both are kept.
        if (nl.neighGetFamily(n) != AF_INET || (nl.neighGetState(n) & (NUD_PERMANENT | NUD_NOARP)))
            continue;
        const int err = nl.neighDelete(s.sk, n, 0);
        if (err < 0) {
            // One failure does not stop the flush. The failures are counted, only the last error
            // text is kept for the trace, and the function answers -1 even if other entries were
            // deleted.
            ++failed;
            why = nl.geterror(err);
        } else
            ++deleted;
    }
    nl.cacheFree(cache);
    if (failed) {
        vplat::Trace("sigtrel: ARP flush: " + std::to_string(failed) + " entries not deleted: " + why);
        return -1;
    }
    vplat::Trace("sigtrel: ARP flush: " + std::to_string(deleted) + " entries deleted");
    return 0;
}

namespace {
// Common body of adding and deleting. localAddress is read only when adding, where it supplies
// both the interface and the preferred source address, so the delete path passes null for it.
int RouteChange(const char* pbxAddress, const char* localAddress, bool add)
{
    const auto pbxParsed = pbxAddress ? vplat::ParseDotted(pbxAddress) : std::nullopt;
    if (!pbxParsed) {
        vplat::Trace("sigtrel: route: PBX address is not an address");
        return -1;
    }
    const uint32_t pbx = *pbxParsed;
    uint32_t local = 0;
    int ifindex = 0;
    if (add) {
        const auto localParsed = localAddress ? vplat::ParseDotted(localAddress) : std::nullopt;
        if (localParsed)
            local = *localParsed;
        // An address that parses but belongs to no listed adapter leaves ifindex at 0 and is
        // refused here, before a socket is opened.
        if (!localParsed || (ifindex = IfIndexOfAddress(local)) == 0) {
            vplat::Trace("sigtrel: route: no adapter holds the local address");
            return -1;
        }
    }
    NlSock s;
    if (!s.sk) {
        vplat::Trace("sigtrel: route: no netlink socket");
        return -1;
    }
    const NlLib& nl = *s.lib;
    rtnl_route* r = nl.routeAlloc();
    nl_addr* dst = nullptr;
    // A /32 prefix covers the PBX's address alone, so traffic to other hosts keeps its existing
    // routes.
    const std::string dstText = vplat::DottedText(pbx) + "/32";
    nl.addrParse(dstText.c_str(), AF_INET, &dst);
    nl.routeSetFamily(r, AF_INET);
    nl.routeSetDst(r, dst);
    nl.routeSetTable(r, RT_TABLE_MAIN);
    int err;
    if (add) {
        nl.routeSetProtocol(r, RTPROT_STATIC);
        // Link scope marks the PBX as directly reachable on the interface, which is why the next
        // hop below gets an interface index but no gateway.
        nl.routeSetScope(r, RT_SCOPE_LINK);
        nl_addr* src = nullptr;
        nl.addrParse(vplat::DottedText(local).c_str(), AF_INET, &src);
        nl.routeSetPrefSrc(r, src);
        // The route took its own reference in routeSetPrefSrc, so ours is dropped here; dst is
        // handled the same way further down.
        nl.addrPut(src);
        rtnl_nexthop* nh = nl.routeNhAlloc();
        nl.routeNhSetIfindex(nh, ifindex);
        // The route now owns nh and frees it in routePut, so it must not be freed separately.
        nl.routeAddNexthop(r, nh);
        // CREATE with REPLACE makes a repeated add succeed: an existing entry for the same
        // destination is replaced instead of causing an "exists" error.
        err = nl.routeAdd(s.sk, r, NLM_F_CREATE | NLM_F_REPLACE);
    } else {
        // In a delete request the kernel takes RT_SCOPE_NOWHERE as a wildcard, so the entry is
        // found whatever its scope.
        nl.routeSetScope(r, RT_SCOPE_NOWHERE);
        err = nl.routeDelete(s.sk, r, 0);
    }
    nl.addrPut(dst);
    nl.routePut(r);
    // err is examined only after the address and the route have been released, so success and
    // failure share the same clean-up.
    if (err < 0) {
        vplat::Trace(std::string("sigtrel: route ") + (add ? "add " : "delete ") + dstText
                     + " failed: " + nl.geterror(err));
        return -1;
    }
    vplat::Trace(std::string("sigtrel: route ") + (add ? "added " : "deleted ") + dstText);
    return 0;
}
} // namespace

int dllVkcAddToRTable(const char* pbxAddress, const char* localAddress)
{
    return RouteChange(pbxAddress, localAddress, true);
}

int dllVkcDeleteFromRTable(const char* pbxAddress)
{
    return RouteChange(pbxAddress, nullptr, false);
}

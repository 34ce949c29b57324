// What the protocol library's tests share: the library's start on the
// loopback adapter with an ephemeral signalling port, messages and address
// blocks of the protocol, and UDP peers (tests/common/UdpPeer.h) on
// loopback addresses of their own at ephemeral ports, so no test needs a
// fixed port that a running program may hold.
#pragma once
#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/UdpPeer.h"
#include "platform/ByteOrder.h"
#include "sigtrel/Sigtrel.h"

namespace sigtest {

using vtest::Bytes;
using vtest::UdpPeer;

// Starts a library on the loopback adapter, ephemeral signalling port.
inline bool StartOnLoopback(sigtrel::Library& library, sigtrel::Config cfg = {})
{
    cfg.sigPort = 0;
    library.Configure(cfg);
    library.ForceAdapter("lo");
    return library.Start(3) == 0;
}
inline bool StartOnLoopback(sigtrel::Config cfg = {})
{
    return StartOnLoopback(sigtrel::DefaultLibrary(), cfg);
}

// The library's signalling socket as a peer sends to it.
inline vplat::Endpoint Station(const sigtrel::Library& library = sigtrel::DefaultLibrary())
{
    const uint32_t bound = library.BoundAddress();
    return {bound ? bound : vplat::kLoopbackIp, library.SigPort()};
}

// A message of the protocol: header with a true length, then the area.
inline Bytes Msg(uint8_t type, const Bytes& area, uint32_t station = 0x01020304)
{
    Bytes m(9 + area.size());
    vplat::PutBE32(m.data(), station);
    m[5] = 2;
    m[6] = type;
    vplat::PutBE16(m.data() + 7, static_cast<uint16_t>(area.size()));
    std::copy(area.begin(), area.end(), m.begin() + 9);
    return m;
}

inline Bytes AddressBlock(vplat::Endpoint to)
{
    Bytes b = {0x02, 0x04, 0, 0, 0, 0, 0x07, 0x02, 0, 0};
    vplat::PutLE32(b.data() + 2, to.ip);
    vplat::PutLE16(b.data() + 8, to.port);
    return b;
}

// A port free on every address now (taken and let go).
inline uint16_t FreePort()
{
    vplat::UdpSocket s;
    s.Open({0, 0});
    return s.Local().port;
}

} // namespace sigtest

// coturn (Debian's turnserver) as a STUN-only server on 127.0.0.1 at a free
// port, for tests of the STUN client; stopped when the object goes.
#pragma once
#include <QProcess>
#include <QString>
#include <cstdint>

namespace vtest {

// A port free for both UDP and TCP on 127.0.0.1 (coturn takes both); 0 when
// none was found.
uint16_t FreeUdpTcpPort();

class Coturn {
public:
    Coturn();
    ~Coturn();
    Coturn(const Coturn&) = delete;
    Coturn& operator=(const Coturn&) = delete;

    QProcess proc;
    uint16_t port = 0;
    bool started = false;
};

} // namespace vtest

/*
 * Finds a port free for UDP and TCP, writes a configuration for it into a temporary folder and
 * runs turnserver with that file for the life of a Coturn object.
 */
#include "common/Coturn.h"

#include "common/TestEnv.h"

#include <QFile>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vtest {
namespace {
sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}
} // namespace

uint16_t FreeUdpTcpPort()
{
    for (int i = 0; i < 50; ++i) {
        const int u = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a = Loopback(0);
        bind(u, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t l = sizeof a;
        getsockname(u, reinterpret_cast<sockaddr*>(&a), &l);
        const uint16_t port = ntohs(a.sin_port);
        // The UDP socket stays open while the same number is tried for TCP, so both are free at
        // the same moment. Once they are closed nothing reserves the port, and another program can
        // take it before the server does.
        const int t = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in b = Loopback(port);
        const bool ok = bind(t, reinterpret_cast<sockaddr*>(&b), sizeof b) == 0;
        close(t);
        close(u);
        if (ok)
            return port;
    }
    return 0;
}

Coturn::Coturn()
{
    port = FreeUdpTcpPort();
    const QString dir = MakeTempFolder(QStringLiteral("coturn"));
    QFile conf(dir + QStringLiteral("/turnserver.conf"));
    conf.open(QIODevice::WriteOnly);
    conf.write(
        QStringLiteral("listening-ip=127.0.0.1\nlistening-port=%1\nstun-only\nno-tls\nno-dtls\nno-cli\n"
                       "pidfile=%2/turn.pid\nlog-file=%2/turn.log\nsimple-log\nuserdb=%2/turndb\n")
            .arg(port)
            .arg(dir)
            .toUtf8());
    conf.close();
    proc.setProgram(QStringLiteral("turnserver"));
    proc.setArguments({QStringLiteral("-c"), conf.fileName()});
    proc.setProcessChannelMode(QProcess::MergedChannels);
    proc.start();
    // True once the process runs, which does not yet mean that it listens on the port.
    started = proc.waitForStarted(5000);
}

Coturn::~Coturn()
{
    proc.kill();
    proc.waitForFinished(5000);
}

} // namespace vtest

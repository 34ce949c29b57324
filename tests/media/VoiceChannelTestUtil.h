// Helpers of the voice-channel and send-relay tests: a random loopback
// address per test (tests run in parallel), a random high port base, a peer
// socket that reports the ToS byte of what it receives, and trace capture.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QPlainTextEdit>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "core/Udebug.h"

namespace vtch {

inline std::mt19937& Rng()
{
    static std::mt19937 rng{std::random_device{}()};
    return rng;
}

// 127.a.b.c with a, b, c random (never 127.0.0.1), host order.
inline uint32_t RandomLoopback()
{
    std::uniform_int_distribution<int> d(2, 253);
    return (127u << 24) | (uint32_t(d(Rng())) << 16) | (uint32_t(d(Rng())) << 8) | uint32_t(d(Rng()));
}

// An even port base between 20000 and 60000.
inline int RandomPortBase()
{
    std::uniform_int_distribution<int> d(10000, 30000);
    return d(Rng()) * 2;
}

inline sockaddr_in Addr(uint32_t ip, uint16_t port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(ip);
    return sa;
}

inline QByteArray DottedText(uint32_t ip)
{
    in_addr a{};
    a.s_addr = htonl(ip);
    char t[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, t, sizeof t);
    return QByteArray(t);
}

// A UDP socket bound to ip:port (port 0: any); fd -1 when the bind failed.
struct UdpSocket {
    int fd = -1;
    uint16_t port = 0;
    explicit UdpSocket(uint32_t ip, uint16_t wanted = 0)
    {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa = Addr(ip, wanted);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
            ::close(fd);
            fd = -1;
        }
        if (fd >= 0) {
            socklen_t l = sizeof sa;
            getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &l);
            port = ntohs(sa.sin_port);
            int on = 1;
            setsockopt(fd, IPPROTO_IP, IP_RECVTOS, &on, sizeof on);
        }
    }
    ~UdpSocket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    bool SendTo(uint32_t ip, uint16_t toPort, const QByteArray& data) const
    {
        sockaddr_in to = Addr(ip, toPort);
        return ::sendto(fd, data.constData(), size_t(data.size()), 0, reinterpret_cast<sockaddr*>(&to),
                        sizeof to)
            == data.size();
    }

    struct Datagram {
        bool ok = false;
        QByteArray data;
        uint32_t fromIp = 0;
        uint16_t fromPort = 0;
        int tos = -1;
    };
    // Waits up to timeoutMs for one datagram.
    Datagram Receive(int timeoutMs = 3000) const
    {
        Datagram d;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1)
            return d;
        char buf[9000];
        char ctrl[256];
        sockaddr_in from{};
        iovec iov{buf, sizeof buf};
        msghdr m{};
        m.msg_name = &from;
        m.msg_namelen = sizeof from;
        m.msg_iov = &iov;
        m.msg_iovlen = 1;
        m.msg_control = ctrl;
        m.msg_controllen = sizeof ctrl;
        const ssize_t n = ::recvmsg(fd, &m, 0);
        if (n < 0)
            return d;
        d.ok = true;
        d.data = QByteArray(buf, int(n));
        d.fromIp = ntohl(from.sin_addr.s_addr);
        d.fromPort = ntohs(from.sin_port);
        for (cmsghdr* c = CMSG_FIRSTHDR(&m); c; c = CMSG_NXTHDR(&m, c))
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TOS)
                d.tos = *reinterpret_cast<const uint8_t*>(CMSG_DATA(c));
        return d;
    }
};

// The trace window's text: shown and started so AddTrace writes.
inline void StartTraceCapture()
{
    EnsureTraceWindow();
    fmdebug->ClearLines();
    fmdebug->show();
    fmdebug->SetStarted(true);
}

inline QString TraceText()
{
    return fmdebug ? fmdebug->Memo1->toPlainText() : QString();
}

inline void StopTraceCapture()
{
    if (fmdebug)
        fmdebug->hide();
}

} // namespace vtch

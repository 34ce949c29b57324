// The send relay; see the header.
#include "media/UnitUDPServer.h"

#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "core/Udebug.h"
#include "media/UnitGipsVoiceEngineLib.h"
#include "qvrtp/VoiceEngine.h"

namespace {

constexpr int kRelayBufferSize = 8192;

std::unique_ptr<TRtpUDPServer> gRelay;

void Debug(const char* line)
{
    AddTrace(QString::fromLatin1(line));
}

} // namespace

TRtpUDPServer::~TRtpUDPServer()
{
    m_stop = true;
    Deactivate(false);
}

void TRtpUDPServer::SetActive(bool on)
{
    Debug("DIALBEAM a1");
    if (!on) {
        Deactivate();
        return;
    }
    if (m_active)
        return;
    Debug("DIALBEAM a2");
    if (Host.empty() || Port == 0) {
        Debug("DIALBEAM a4");
        return;
    }
    Debug("DIALBEAM a5");
    const auto addr = vplat::ParseDotted(Host);
    if (!addr)
        throw std::runtime_error("Error Bind()");
    if (!m_sock.Open({*addr, Port})) {
        // One call makes and binds the socket: the reason tells which failed.
        const int e = errno;
        const bool bind = e == EADDRINUSE || e == EADDRNOTAVAIL || e == EACCES || e == EINVAL;
        throw std::runtime_error(bind ? "Error Bind()" : "Error Socket()!");
    }
    Debug("DIALBEAM a6");
    Debug("DIALBEAM a7");
    m_stop = false;
    m_active = true;
    m_thread = std::thread([this] { Execute(); });
    Debug("DIALBEAM a8");
}

void TRtpUDPServer::Deactivate(bool trace)
{
    const bool was = m_active.exchange(false) && trace;
    if (was)
        Debug("DIALBEAM a9");
    if (m_sock.IsOpen()) {
        // Shutting the socket down makes a blocked receive return at once;
        // the descriptor is closed only after the thread has left it.
        m_sock.Shutdown();
        if (was)
            Debug("DIALBEAM a10");
    }
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
    if (m_sock.IsOpen()) {
        m_sock.Close();
        if (was) {
            Debug("DIALBEAM a11");
            Debug("DIALBEAM a12");
        }
    }
}

void TRtpUDPServer::Shutdown()
{
    m_stop = true;
    if (m_active) {
        Debug("DIALBEAM a20");
        Deactivate();
        Debug("DIALBEAM a21");
    } else {
        Debug("DIALBEAM a22");
        Deactivate();
    }
}

void TRtpUDPServer::Execute()
{
    // Named, so a look at the process's threads tells the relay apart.
    pthread_setname_np(pthread_self(), "UdpRelay");
    uint8_t buffer[kRelayBufferSize];
    try {
        for (;;) {
            vplat::Endpoint from;
            const ssize_t n = m_sock.Receive(buffer, sizeof buffer, &from);
            if (m_stop)
                break;
            // A failed receive is retried, unless the relay was stopped
            // meanwhile (a persistent error would otherwise spin).
            if (n < 0 && m_active)
                continue;
            if (!m_active)
                break;
            // A datagram longer than the buffer comes cut, as it is.
            const int len = int(std::min<ssize_t>(n, kRelayBufferSize));
            DoReceive(buffer, len, vplat::DottedText(from.ip).c_str(), from.port);
        }
    } catch (...) {
        // An exception ends the thread without a message.
    }
}

void TRtpUDPServer::DoReceive(const uint8_t* data, int len, const char* peerIp, uint16_t peerPort)
{
    if (OnReceive)
        OnReceive(this, data, len, peerIp, peerPort);
}

TRtpUDPServer* UdpRelay()
{
    return gRelay.get();
}

void StartUdpRelay(uint32_t localIp, uint32_t port)
{
    Debug("DIALBEAM 71");
    if (gRelay)
        StopUdpRelay();
    gRelay = std::make_unique<TRtpUDPServer>();
    Debug("DIALBEAM 72");
    gRelay->OnReceive = UdpRelayReceive;
    Debug("DIALBEAM 73");
    gRelay->Host = vplat::DottedText(localIp);
    Debug("DIALBEAM 74");
    gRelay->Port = uint16_t(port);
    Debug("DIALBEAM 75");
    gRelay->SetActive(true);
    Debug("DIALBEAM 76");
}

void StopUdpRelay()
{
    Debug("DIALBEAM 81");
    if (!gRelay)
        return;
    Debug("DIALBEAM 82");
    if (gRelay->Active()) {
        Debug("DIALBEAM 83");
        gRelay->SetActive(false);
        Debug("DIALBEAM 84");
    }
    gRelay->Shutdown();
    Debug("DIALBEAM 85");
    // An inactive relay is freed too: nothing of it outlives the stop.
    gRelay.reset();
}

void UdpRelayReceive(TRtpUDPServer* sender, const uint8_t* data, int len, const char* peerIp,
                     uint16_t peerPort)
{
    // Only the own address, from a channel's RTP port.
    if (!sender || peerPort == 0 || std::strcmp(peerIp, sender->Host.c_str()) != 0)
        return;
    int ch;
    if (peerPort == gRtpPorts[0].load())
        ch = 0;
    else if (peerPort == gRtpPorts[1].load())
        ch = 1;
    else
        return;
    // Address and port of one target (see ReadRelayTarget). A cleared
    // target forwards nothing.
    uint32_t ip = 0, port = 0;
    ReadRelayTarget(ch, ip, port);
    port &= 0xFFFF;
    if (ip == 0 || port == 0)
        return;
    const int tos = gSendTosSet.load() ? int(gSendTos.load() & 0xFF) : 0;
    const std::string dest = vplat::DottedText(ip);
    // A target at the relay itself (the peer's address and port come from
    // the PBX) would send the datagram round and round for ever.
    if (port == sender->Port && sender->Host == dest)
        return;
    // From the channel's own RTP socket: the peer sees the channel's port.
    qvrtp::DefaultEngine().SendRawFromChannel(ch, dest.c_str(), int(port), data, len, tos);
}

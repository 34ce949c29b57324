// The send relay: a UDP receive thread on the relay port. When a voice
// channel sends through the relay, the engine sends each RTP packet of the
// channel to the own address at the relay port; the relay forwards it to
// the peer recorded for that channel (relay target table), from the
// channel's own RTP socket (so the source port is the channel's) with the
// ToS byte the PBX configured.
//
// Started once at the first log-in, stopped at exit before the protocol
// library and the engine. Stopping wakes a blocked receive at once (the
// socket is shut down) and joins the thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/NetSocket.h"

class TRtpUDPServer {
public:
    // (sender, datagram, length, sender's dotted address, sender's port);
    // called on the relay thread.
    using ReceiveHandler = std::function<void(TRtpUDPServer* sender, const uint8_t* data, int len,
                                              const char* peerIp, uint16_t peerPort)>;

    TRtpUDPServer() = default;
    virtual ~TRtpUDPServer();
    TRtpUDPServer(const TRtpUDPServer&) = delete;
    TRtpUDPServer& operator=(const TRtpUDPServer&) = delete;

    bool Active() const { return m_active.load(); }
    // True: bind Host:Port and start the thread; throws std::runtime_error
    // ("Error Socket()!", "Error Bind()") when that fails, leaving the relay
    // inactive. An empty Host or Port 0 leaves it inactive without error.
    // False: stop receiving, wake and join the thread, close the socket.
    void SetActive(bool on);
    // Stop flag, then deactivation when active.
    void Shutdown();

    std::string Host; // dotted IPv4
    uint16_t Port = 0;
    ReceiveHandler OnReceive;

protected:
    // The thread body: receive, hand over, until stopped.
    virtual void Execute();
    // Calls OnReceive when one is set.
    virtual void DoReceive(const uint8_t* data, int len, const char* peerIp, uint16_t peerPort);

private:
    // trace false: no debug lines (the destructor may run at exit).
    void Deactivate(bool trace = true);

    std::atomic<bool> m_active{false};
    std::atomic<bool> m_stop{false};
    vplat::UdpSocket m_sock;
    std::thread m_thread;
};

// The program's one relay (null until started, or after a stop).
TRtpUDPServer* UdpRelay();
// Creates the relay on the dotted local address and port and activates it.
// An activation error passes to the caller (the relay stays, inactive).
void StartUdpRelay(uint32_t localIp, uint32_t port);
// Stops and frees the relay; a second call does nothing.
void StopUdpRelay();
// The forwarding rule, run on the relay thread for each datagram.
void UdpRelayReceive(TRtpUDPServer* sender, const uint8_t* data, int len, const char* peerIp,
                     uint16_t peerPort);

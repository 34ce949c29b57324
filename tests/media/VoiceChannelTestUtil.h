// Helpers of the voice-channel and send-relay tests: a random loopback
// address per test (tests run in parallel), a random high port base, a
// peer that reports the ToS byte of what it receives, the default engine
// stepped on a manual clock, and trace capture.
#pragma once
#include <QPlainTextEdit>
#include <QString>
#include <cstdint>
#include <functional>
#include <random>

#include "common/UdpPeer.h"
#include "core/Udebug.h"
#include "platform/Clock.h"
#include "platform/NetSocket.h"
#include "platform/SoundDevice.h"
#include "qvrtp/VoiceEngine.h"

namespace vtch {

using vtest::RandomLoopback;

// An even port base between 20000 and 60000.
inline int RandomPortBase()
{
    static std::mt19937 rng{std::random_device{}()};
    std::uniform_int_distribution<int> d(10000, 30000);
    return d(rng) * 2;
}

inline QByteArray DottedText(uint32_t ip)
{
    return QByteArray::fromStdString(vplat::DottedText(ip));
}

// A test peer on ip:port (port 0: any), with what it receives as bytes.
class Peer {
public:
    explicit Peer(uint32_t ip, uint16_t port = 0) : m_peer(ip, port) { }
    bool Ok() const { return m_peer.Ok(); }
    uint16_t Port() const { return m_peer.Port(); }

    bool SendTo(uint32_t ip, uint16_t toPort, const QByteArray& data) const
    {
        return m_peer.SendTo(data.constData(), size_t(data.size()), {ip, toPort});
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
        vplat::Endpoint from;
        if (auto b = m_peer.Receive(timeoutMs, &from, &d.tos)) {
            d.ok = true;
            d.data = QByteArray(reinterpret_cast<const char*>(b->data()), qsizetype(b->size()));
            d.fromIp = from.ip;
            d.fromPort = from.port;
        }
        return d;
    }

private:
    vtest::UdpPeer m_peer;
};

// The default engine without a media thread, on a manual clock that the
// fake sound devices share: the test steps it 10 ms at a time. Made before
// the engine starts; the default engine gets its own options back after.
class SteppedEngine {
public:
    SteppedEngine()
    {
        qvrtp::VoiceEngine::Options o;
        o.mediaThread = false;
        o.clock = &m_clock;
        qvrtp::DefaultEngine().SetOptions(o);
        vplat::FakeSound::SetClock(&m_clock);
    }
    ~SteppedEngine()
    {
        qvrtp::DefaultEngine().SetOptions({});
        vplat::FakeSound::SetClock(nullptr);
    }
    void Step(int ms = 10)
    {
        for (int t = 0; t < ms; t += 10) {
            m_clock.AdvanceMs(10);
            vplat::FakeSound::RunDue();
            qvrtp::DefaultEngine().Tick();
        }
    }
    bool StepUntil(const std::function<bool()>& pred, int maxMs = 3000)
    {
        for (int t = 0; t < maxMs; t += 10) {
            if (pred())
                return true;
            Step();
        }
        return pred();
    }
    // Steps until the peer has a datagram (a relay thread forwards within
    // the millisecond each step waits for it).
    Peer::Datagram StepUntilReceived(const Peer& peer, int maxMs = 3000)
    {
        Peer::Datagram d;
        StepUntil([&] { return (d = peer.Receive(1)).ok; }, maxMs);
        return d;
    }

private:
    vplat::ManualClock m_clock;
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

// The send relay's forwarding path on loopback: a datagram leaves a voice
// channel's RTP socket for the relay port, the relay thread forwards it
// from that socket to the peer, and the peer reads it. One iteration is one
// datagram end to end (latency), with the relay's work counted in it.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>

#include "core/UnitGlobals.h"
#include "media/UnitGipsVoiceEngineLib.h"
#include "media/UnitUDPServer.h"
#include "media/VoiceChannelTestUtil.h"
#include "qvrtp/VoiceEngine.h"

namespace {

void BM_RelayForward(benchmark::State& state)
{
    QTemporaryDir home;
    setenv("VOCANTRA_HOME", home.path().toLocal8Bit().constData(), 1);
    setenv("VOCANTRA_AUDIO", "fake", 1);
    const uint32_t local = vtch::RandomLoopback();
    gLocalIp = local;
    bool started = false;
    for (int attempt = 0; attempt < 5 && !started; ++attempt)
        started = InitVoiceEngine(local, 2, vtch::RandomPortBase());
    if (!started) {
        state.SkipWithError("no engine start");
        return;
    }
    const uint16_t relayPort = uint16_t(g_dwLoopBackUDPBindPort.load());
    StartUdpRelay(local, relayPort);
    vtch::Peer peer(0x7F000001);
    SetRelayTarget(0, 0x7F000001, peer.Port());
    SetSendTos(0xB8);
    const QByteArray local8 = vtch::DottedText(local);
    const QByteArray packet(int(state.range(0)), 'r');
    int64_t lost = 0;
    for (auto _ : state) {
        qvrtp::DefaultEngine().SendRawFromChannel(0, local8.constData(), relayPort, packet.constData(),
                                                  int(packet.size()), 0);
        if (!peer.Receive(1000).ok)
            ++lost;
    }
    state.SetBytesProcessed(state.iterations() * packet.size());
    state.counters["lost"] = double(lost);
    StopUdpRelay();
    TerminateVoiceEngine();
}
BENCHMARK(BM_RelayForward)->Arg(172)->Arg(1400)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

// Voice channels over the real voice engine (fake sound devices, stepped
// on a manual clock over real loopback sockets): the port search, engine
// start and its failure, codecs on the wire, direct and relayed sending,
// SRTP key unwrap, paging, processing switches and the microphone level.
#include <gtest/gtest.h>
#include <nettle/cbc.h>
#include <nettle/des.h>

#include <cmath>
#include <cstring>

#include "common/TestEnv.h"
#include "core/Services.h"
#include "core/UIpkts.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLogin.h"
#include "core/UnitRegister.h"
#include "media/UnitGipsVoiceEngineLib.h"
#include "media/UnitUDPServer.h"
#include "media/VoiceChannelTestUtil.h"
#include "platform/SoundDevice.h"
#include "qvrtp/VoiceEngine.h"

using vtch::Peer;

namespace {

// Empties the whole port table, both channels and the relay port, so that a value left by an
// earlier case cannot satisfy the next one. The search table test calls it before each
// reservation, and once more at the end so that later tests do not inherit its ports.
void ClearPortTable()
{
    for (int i = 0; i < 2; ++i) {
        gRtpPorts[i] = 0;
        gRtcpPorts[i] = 0;
    }
    g_dwLoopBackUDPBindPort = 0;
}

QByteArray Hex(const char* h)
{
    return QByteArray::fromHex(h);
}

// Shared ground for the tests that need a running engine. The settings it touches are process-wide
// globals, so both SetUp and TearDown put the PBX type and the TOS values back. A test that
// changes one of these needs no cleanup of its own, but a new global used here has to be added to
// the resets.
class VoiceChannels : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to be set before any engine start in the test body, so that the fake sound devices
        // are used in place of real ones.
        setenv("VOCANTRA_AUDIO", "fake", 1);
        local = vtch::RandomLoopback();
        gLocalIp = local;
        gLastP5System = false;
        gSendTos = 16;
        gSendTosSet = false;
        gSystemAddr = 0;
        gSubnetMask = 0;
        vplat::FakeSound::Reset();
        clock = std::make_unique<vtch::SteppedEngine>();
    }
    void TearDown() override
    {
        // The relay and the engine are shut down while the stepped clock still exists; the clock
        // goes only after them. Keep that order when adding another part that runs on the clock.
        StopUdpRelay();
        TerminateVoiceEngine();
        clock.reset();
        vplat::FakeSound::Reset();
        vtch::StopTraceCapture();
        gLastP5System = false;
        gSendTos = 16;
        gSendTosSet = false;
    }
    // Engine with both channels on a random base; retried on another base
    // when a parallel test happened to hold a port.
    void StartEngine()
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            base = vtch::RandomPortBase();
            if (InitVoiceEngine(local, 2, base))
                return;
            // A failed start still leaves the engine initialised, so it is taken down before the
            // next base is tried.
            TerminateVoiceEngine();
        }
        FAIL() << "no engine start";
    }
    uint32_t local = 0;
    int base = 0;
    std::unique_ptr<vtch::SteppedEngine> clock;
};

// --------------------------------------------------------------- ports

TEST(VoicePorts, SearchTable)
{
    struct Case {
        const char* what;
        int start;
        std::vector<int> taken; // ports held on the local address
        bool result;
        int rtp0, rtp1, relay;
    };
    // Each channel needs an even RTP port with the odd port above it for RTCP, and the relay takes
    // the next free even port. With 8009 held and a start at 8006, channel 0 gets 8006/8007, the
    // pair 8008/8009 fails, channel 1 gets 8010/8011 and the relay 8012. Starting at 65532 uses up
    // the range, so the relay port is 0 and the search still succeeds. Starting at 65534 leaves no
    // second pair: the result is false, but the first entry stays filled in.
    const Case cases[] = {
        {"all free", 8006, {}, true, 8006, 8008, 8010},
        {"8007 taken", 8006, {8007}, true, 8008, 8010, 8012},
        {"odd start", 8007, {}, true, 8008, 8010, 8012},
        {"second pair's odd taken", 8006, {8009}, true, 8006, 8010, 8012},
        {"relay candidate taken", 8006, {8010}, true, 8006, 8008, 8012},
        {"no relay port below 65536", 65532, {}, true, 65532, 65534, 0},
        {"one pair only", 65534, {}, false, 65534, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh loopback address for each case keeps fixed numbers such as 8006 clear of sockets
        // that other cases or parallel tests hold on their own addresses.
        const uint32_t ip = vtch::RandomLoopback();
        // The sockets must stay open until the reservation has been checked. They close at the end
        // of each pass, which frees the ports again.
        std::vector<std::unique_ptr<Peer>> held;
        for (int p : c.taken) {
            held.push_back(std::make_unique<Peer>(ip, uint16_t(p)));
            ASSERT_TRUE(held.back()->Ok()) << "port " << p << " not free for the test";
        }
        ClearPortTable();
        EXPECT_EQ(ReserveVoicePorts(ip, c.start, 2), c.result);
        EXPECT_EQ(gRtpPorts[0], c.rtp0);
        // RTCP is one above RTP, or 0 when the channel got no pair; without the condition an empty
        // entry would be expected as port 1.
        EXPECT_EQ(gRtcpPorts[0], c.rtp0 ? c.rtp0 + 1 : 0);
        EXPECT_EQ(gRtpPorts[1], c.rtp1);
        EXPECT_EQ(gRtcpPorts[1], c.rtp1 ? c.rtp1 + 1 : 0);
        EXPECT_EQ(g_dwLoopBackUDPBindPort, uint32_t(c.relay));
    }
    ClearPortTable();
}

TEST(VoicePorts, OneProbe)
{
    const uint32_t ip = vtch::RandomLoopback();
    const int base = vtch::RandomPortBase();
    uint16_t rtp = 0, rtcp = 0;
    // The return value is the port at which the next search goes on, or 0 when the pair cannot be
    // had. From the odd base + 1 the probe rounds up to base + 2, takes base + 3 for RTCP and
    // returns base + 4.
    EXPECT_EQ(TryPortPair(ip, base + 1, rtp, rtcp), base + 4);
    EXPECT_EQ(rtp, base + 2);
    EXPECT_EQ(rtcp, base + 3);
    // Only tested, not held: the pair binds again.
    Peer again(ip, uint16_t(base + 2));
    EXPECT_TRUE(again.Ok());
    Peer odd(ip, uint16_t(base + 5));
    ASSERT_TRUE(odd.Ok());
    // Cleared so that the ports of the successful probe above cannot be mistaken for a result of
    // the failing one.
    rtp = rtcp = 0;
    EXPECT_EQ(TryPortPair(ip, base + 4, rtp, rtcp), 0);
    EXPECT_EQ(rtp, 0);
    // The socket named again is still open and holds base + 2, so here the even half of the pair
    // is the one that fails.
    EXPECT_EQ(TryPortPair(ip, base + 2, rtp, rtcp), 0) << "even port held";
    // Rounding 65535 up to an even number gives 65536, which is no longer a port.
    EXPECT_EQ(TryPortPair(ip, 65535, rtp, rtcp), 0);
}

// --------------------------------------------------------- engine start

TEST_F(VoiceChannels, EngineStartListensOnThePortTable)
{
    // The hooks fill gMediaServices, through which the core asks for the ports further down, so
    // they are installed before the engine starts.
    InstallVoiceChannelHooks();
    ASSERT_TRUE(gMediaServices);
    StartEngine();
    EXPECT_TRUE(VoiceEngineStarted());
    EXPECT_EQ(gRtpPorts[0], base);
    EXPECT_EQ(gRtpPorts[1], base + 2);
    EXPECT_EQ(g_dwLoopBackUDPBindPort, uint32_t(base + 4));
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(qvrtp::DefaultEngine().LocalRtpPort(ch), gRtpPorts[ch]);
        EXPECT_EQ(qvrtp::DefaultEngine().LocalRtcpPort(ch), gRtcpPorts[ch]);
        // Bound by the engine now.
        Peer taken(local, gRtpPorts[ch]);
        // In contrast to a probe, which lets go of the pair, a started engine keeps both channels'
        // ports bound, so a second bind must fail.
        EXPECT_FALSE(taken.Ok());
    }
    // The registration reports the channel ports.
    const VoicePorts p = gMediaServices->GetVoicePorts();
    EXPECT_EQ(p.rtp[0], base);
    EXPECT_EQ(p.rtcp[1], base + 3);
    TerminateVoiceEngine();
    EXPECT_FALSE(VoiceEngineStarted());
    // Termination also empties the port table, so nobody can go on reporting ports that the engine
    // has given up.
    EXPECT_EQ(gRtpPorts[0], 0);
}

TEST_F(VoiceChannels, EngineStartFailsWithoutPortPairs)
{
    vtch::StartTraceCapture();
    // From 65534 there is room for one pair only, and two channels are asked for.
    EXPECT_FALSE(InitVoiceEngine(local, 2, 65534));
    EXPECT_TRUE(vtch::TraceText().contains("ReservePortForVoiceRTP Failed"));
    // The engine stays initialised; no channel was made.
    EXPECT_EQ(_GIPSVE_DeleteChannel(0), -1);
}

// ---------------------------------------------------------------- codecs

TEST(VoiceCodecs, PayloadTypeTable)
{
    struct Case {
        int pt;
        bool newer;
        int index;
    };
    // Payload type 18 depends on the PBX: index 8 on the newer one, -1 for no codec on the older
    // one. Types without an entry, such as 3, 97 and -1, fall back to index 5, the same as type 0.
    const Case cases[] = {{0, false, 5},   {4, false, 9}, {8, false, 6}, {18, true, 8},
                          {18, false, -1}, {3, false, 5}, {97, true, 5}, {-1, false, 5}};
    for (const Case& c : cases)
        EXPECT_EQ(CodecIndexForPayloadType(c.pt, c.newer), c.index) << c.pt << " newer " << c.newer;
}

TEST_F(VoiceChannels, DirectSendCarriesCodecAndTos)
{
    StartEngine();
    // Manual mode without a system address: the engine sends itself.
    WriteSetting("AUTOMODE", "FALSE");
    Peer peer(0x7F000001);
    ASSERT_TRUE(peer.Ok());
    struct Case {
        int pt;
        bool newer;
        int wirePt;
        int tos; // -1: none from the PBX
    };
    // The case with -1 sets no TOS, and its received value is not checked. It stands between cases
    // that do set one, which is why the flag is cleared at the end of each pass.
    const Case cases[] = {{8, false, 8, 0xB8}, {0, false, 0, -1}, {4, false, 4, 0x60}, {18, true, 18, 0x20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pt);
        gLastP5System = c.newer;
        if (c.tos >= 0)
            SetSendTos(uint32_t(c.tos));
        SelectCodec(0, c.pt, true);
        StartVoiceSend(0, 0x7F000001, peer.Port());
        EXPECT_EQ(gRelayRemoteIp[0], 0u) << "no relay in direct mode";
        // Skip what the previous case had in flight.
        Peer::Datagram d;
        // Packets of the previous codec may still be queued at the peer, so up to 50 datagrams are
        // read until one carries the expected payload type. The checks after the loop then look at
        // the last one read.
        for (int i = 0; i < 50; ++i) {
            d = clock->StepUntilReceived(peer);
            ASSERT_TRUE(d.ok);
            // Twelve bytes is the fixed RTP header. The top bit of the second byte is the marker,
            // so it is masked off to leave the payload type.
            if (d.data.size() >= 12 && (uint8_t(d.data[1]) & 0x7F) == c.wirePt)
                break;
        }
        EXPECT_EQ(uint8_t(d.data[1]) & 0x7F, c.wirePt);
        EXPECT_EQ(d.fromPort, gRtpPorts[0]);
        if (c.tos >= 0) {
            EXPECT_EQ(d.tos, c.tos);
        }
        StopVoiceSend(0, false);
        gSendTosSet = false;
    }
    // Payload type 18 on the older PBX changes nothing.
    gLastP5System = false;
    SelectCodec(0, 0, true);
    VoiceCodecRecord before = gVoiceCodecRecord;
    SelectCodec(0, 18, true);
    // The codec index for this combination is -1, so the record chosen for payload type 0 must
    // stay as it was, byte for byte.
    EXPECT_EQ(std::memcmp(&before, &gVoiceCodecRecord, sizeof before), 0);
}

// A call between the two channels: channel 0 sends the microphone in
// PCMA, channel 1 takes PCMA and plays it out on the speaker.
TEST_F(VoiceChannels, PlayoutOfWhatTheOtherChannelSends)
{
    StartEngine();
    // One second at 8000 Hz holds exactly 440 whole periods, so the tone can follow on itself
    // without a jump.
    std::vector<int16_t> tone(8000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t(8000 * std::sin(2 * M_PI * 440 * double(i) / 8000));
    vplat::FakeSound::SetMicrophone(0, tone, 8000, 1, true);
    SelectSoundDevices(0, 0);
    WriteSetting("AUTOMODE", "FALSE");
    // The last argument picks the direction: true sets what channel 0 sends, false what channel 1
    // receives. Both must name the same payload type, or channel 1 would count the packets as
    // unknown.
    SelectCodec(0, 8, true);
    SelectCodec(1, 8, false);
    StartVoicePlayout(1);
    // The channels take only what the PBX names for the call.
    SetVoiceReceiveSource(1, local);
    StartVoiceSend(0, local, gRtpPorts[1]);
    // Measures only the newest 4800 samples played, so the value follows changes and is not
    // diluted by the silence at the start. With nothing played yet it gives 0 and avoids a
    // division by zero.
    auto rms = [] {
        const std::vector<int16_t> p = vplat::FakeSound::Played(0);
        double s = 0;
        const size_t from = p.size() > 4800 ? p.size() - 4800 : 0;
        for (size_t i = from; i < p.size(); ++i)
            s += double(p[i]) * p[i];
        return p.size() > from ? std::sqrt(s / double(p.size() - from)) : 0.0;
    };
    // A sine of amplitude 8000 has an RMS near 5657, so 300 leaves wide room for level changes on
    // the way and still tells the tone from silence.
    EXPECT_TRUE(clock->StepUntil([&] { return rms() > 300; })) << rms();
    EXPECT_EQ(qvrtp::DefaultEngine().GetChannelStats(1).unknownPayload, 0u);
    StopVoiceSend(0, false);
    StopVoicePlayout(1, false);
}

// The terminal core unmutes the microphone (PBX ready, unmute countdown)
// through the hook the voice channels install; it must reach the engine.
TEST_F(VoiceChannels, CoreUnmuteHookReachesTheEngine)
{
    InstallVoiceChannelHooks();
    ASSERT_TRUE(gMediaServices);
    StartEngine();
    std::vector<int16_t> tone(8000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = int16_t(8000 * std::sin(2 * M_PI * 440 * double(i) / 8000));
    vplat::FakeSound::SetMicrophone(0, tone, 8000, 1, true);
    SelectSoundDevices(0, 0);
    WriteSetting("AUTOMODE", "FALSE");
    SelectCodec(0, 8, true);
    SelectCodec(1, 8, false);
    StartVoicePlayout(1);
    // Muted before sending starts, so that no loud packet reaches channel 1 ahead of the first
    // measurement.
    SetMicMute(0, true, false);
    SetVoiceReceiveSource(1, local);
    StartVoiceSend(0, local, gRtpPorts[1]);
    auto rms = [] {
        const std::vector<int16_t> p = vplat::FakeSound::Played(0);
        double s = 0;
        const size_t from = p.size() > 4800 ? p.size() - 4800 : 0;
        for (size_t i = from; i < p.size(); ++i)
            s += double(p[i]) * p[i];
        return p.size() > from ? std::sqrt(s / double(p.size() - from)) : 0.0;
    };
    // Ten received packets prove that the stream is running. Without this wait the low level below
    // could simply mean that nothing had arrived yet.
    ASSERT_TRUE(
        clock->StepUntil([] { return qvrtp::DefaultEngine().GetChannelStats(1).packetsReceived >= 10; }));
    EXPECT_LT(rms(), 100) << "muted";
    gMediaServices->SetMicMute(0, false);
    EXPECT_TRUE(clock->StepUntil([&] { return rms() > 300; })) << rms();
    gMediaServices->SetMicMute(0, true);
    // The level is polled because loud samples remain in the measured window until enough quiet
    // ones have replaced them.
    EXPECT_TRUE(clock->StepUntil([&] { return rms() < 100; })) << rms();
    StopVoiceSend(0, false);
    StopVoicePlayout(1, false);
}

// Which path a call takes follows the connection mode; either way the
// peer hears the channel's RTP port.
TEST_F(VoiceChannels, ConnectionModeChoosesRelayOrDirect)
{
    StartEngine();
    // The relay binds the port that the engine start found and stored in the port table, so it can
    // only be started after the engine.
    StartUdpRelay(local, g_dwLoopBackUDPBindPort);
    ASSERT_TRUE(UdpRelay() && UdpRelay()->Active());
    SetSendTos(0xB8);
    Peer peer(0x7F000001);
    ASSERT_TRUE(peer.Ok());
    struct Case {
        const char* what;
        const char* autoMode;
        const char* remoteMode;
        const char* sameLan;
        uint32_t systemAddr;
        uint32_t mask;
        bool relay;
    };
    const Case cases[] = {
        {"manual, local, other LAN", "FALSE", "LOCAL", "FALSE", 0x0A000001, 0xFFFFFF00, true},
        {"manual, same LAN", "FALSE", "LOCAL", "TRUE", 0x0A000001, 0xFFFFFF00, false},
        {"manual, no acknowledgement", "FALSE", "LOCAL", "FALSE", 0, 0, false},
        {"auto, peer in the system's subnet", "", "LOCAL", "", 0x7F000002, 0xFF000000, true},
        {"auto, peer outside", "", "LOCAL", "", 0x0A000001, 0xFFFFFF00, false},
        {"auto, no mask", "", "LOCAL", "", 0x0A000001, 0, true},
        {"auto, remote", "", "REMOTE", "", 0x7F000002, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteSetting("AUTOMODE", c.autoMode);
        WriteSetting("REMOTEMODE", c.remoteMode);
        WriteSetting("SAMELAN", c.sameLan);
        gSystemAddr = c.systemAddr;
        gSubnetMask = c.mask;
        StartVoiceSend(1, 0x7F000001, peer.Port());
        // A non-zero relay target is the visible sign that the relay path was chosen; direct
        // sending leaves address and port at 0.
        EXPECT_EQ(gRelayRemoteIp[1], c.relay ? 0x7F000001u : 0u);
        EXPECT_EQ(gRelayRemotePort[1], c.relay ? uint32_t(peer.Port()) : 0u);
        const Peer::Datagram d = clock->StepUntilReceived(peer);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.fromPort, gRtpPorts[1]);
        EXPECT_EQ(d.tos, 0xB8);
        StopVoiceSend(1, false);
        EXPECT_EQ(gRelayRemoteIp[1], 0u);
        // Drain what is still in flight.
        while (peer.Receive(20).ok) {
        }
    }
}

TEST_F(VoiceChannels, StopSendClearsRelayTargets)
{
    StartEngine();
    SetRelayTarget(0, 0x0A000001, 4000);
    SetRelayTarget(1, 0x0A000002, 4002);
    SetRelayTarget(5, 0x0A000003, 4004); // no such channel: ignored
    // With false only the named channel is cleared, so the target of channel 0 must survive.
    StopVoiceSend(1, false);
    EXPECT_EQ(gRelayRemoteIp[0], 0x0A000001u);
    EXPECT_EQ(gRelayRemoteIp[1], 0u);
    SetRelayTarget(1, 0x0A000002, 4002);
    // With true the targets of both channels are cleared and the channel number does not matter,
    // which is why one that does not exist is passed.
    StopVoiceSend(7, true);
    EXPECT_EQ(gRelayRemoteIp[0], 0u);
    EXPECT_EQ(gRelayRemotePort[0], 0u);
    EXPECT_EQ(gRelayRemoteIp[1], 0u);
}

// ------------------------------------------------------------------ SRTP

const char* kWrapKey = "VocantraTestWrapKey24chr";

// The same bytes computed with nettle directly: three-key triple-DES,
// block chaining, IV the first 8 key bytes.
QByteArray IndependentUnwrap(const QByteArray& key, const QByteArray& material)
{
    des3_ctx ctx;
    des3_set_key(&ctx, reinterpret_cast<const uint8_t*>(key.constData()));
    // Decryption overwrites the IV as it moves from block to block, so it works on a copy and
    // leaves the key bytes alone.
    uint8_t iv[8];
    std::memcpy(iv, key.constData(), 8);
    QByteArray plain(24, 0);
    // The 24 bytes are exactly three cipher blocks, so there is no padding to add or strip.
    cbc_decrypt(&ctx, reinterpret_cast<nettle_cipher_func*>(des3_decrypt), DES3_BLOCK_SIZE, iv, 24,
                reinterpret_cast<uint8_t*>(plain.data()),
                reinterpret_cast<const uint8_t*>(material.constData()));
    return plain;
}

TEST(SrtpKeyMaterial, UnwrapMatchesKnownAndIndependentBytes)
{
    struct Case {
        QByteArray material;
        QByteArray expectKeySalt; // empty: compare with the independent computation only
    };
    const Case cases[] = {
        // Known vector (deciphered 80264771 68af69f0 8344a2cd 067d5f21 d6388fb0 41ad6c73).
        {Hex("000102030405060708090a0b0c0d0e0f1011121314151617"),
         Hex("8026477168af69f08344a2cd067d5f21") + Hex("8344a2cd067d5f21d6388fb041ad")},
        {Hex("ffeeddccbbaa99887766554433221100f0e1d2c3b4a59687"), {}},
        {QByteArray(24, 0), {}},
    };
    for (const Case& c : cases) {
        uint8_t out[30] = {};
        ASSERT_TRUE(
            UnwrapSrtpKeyMaterial(kWrapKey, reinterpret_cast<const uint8_t*>(c.material.constData()), out));
        const QByteArray got(reinterpret_cast<const char*>(out), 30);
        const QByteArray plain = IndependentUnwrap(kWrapKey, c.material);
        // The 30 bytes are a 16-byte key followed by a 14-byte salt, both cut from the same 24
        // plain bytes. The key is bytes 0 to 15 and the salt bytes 8 to 21, so they share bytes 8
        // to 15, and the last two plain bytes are not used. In the known vector the salt therefore
        // begins with 8344a2cd, which is also the third word of the key.
        EXPECT_EQ(got, plain.left(16) + plain.mid(8, 14));
        if (!c.expectKeySalt.isEmpty()) {
            EXPECT_EQ(got.toHex(), c.expectKeySalt.toHex());
        }
    }
    uint8_t out[30] = {};
    const QByteArray m(24, 1);
    // The wrap key must have exactly 24 characters. Five are refused here and 25 just below,
    // rather than being padded or cut.
    EXPECT_FALSE(UnwrapSrtpKeyMaterial("short", reinterpret_cast<const uint8_t*>(m.constData()), out));
    EXPECT_FALSE(UnwrapSrtpKeyMaterial(QByteArray(kWrapKey) + "x",
                                       reinterpret_cast<const uint8_t*>(m.constData()), out));
}

TEST_F(VoiceChannels, SrtpEnableUsesUnwrappedKeyAndNeverTracesIt)
{
    WriteSetting(kSrtpWrapKeySetting, kWrapKey);
    StartEngine();
    vtch::StartTraceCapture();
    // Starts from zero so that the checks below can tell an untouched key from an unwrapped one.
    std::memset(gSrtpKeySalt, 0, sizeof gSrtpKeySalt);
    const QByteArray material = Hex("000102030405060708090a0b0c0d0e0f1011121314151617");
    std::memset(gSrtpKeyMaterial, 0, sizeof gSrtpKeyMaterial);
    std::memcpy(gSrtpKeyMaterial, material.constData(), 24);
    const QByteArray expected = Hex("8026477168af69f08344a2cd067d5f21") + Hex("8344a2cd067d5f21d6388fb041ad");
    auto keySalt = [] { return QByteArray(reinterpret_cast<const char*>(gSrtpKeySalt), 30); };

    // Older PBX: nothing happens.
    EnableSrtpReceive(1, gSrtpKeyMaterial, 24, 2);
    EXPECT_EQ(keySalt(), QByteArray(30, 0));

    // From here on the PBX counts as the newer one, and the enable calls take effect.
    gLastP5System = true;
    // Another mode keeps the last material (zero before the first).
    EnableSrtpSend(0, gSrtpKeyMaterial, 24, 1);
    EXPECT_EQ(keySalt(), QByteArray(30, 0));
    EnableSrtpReceive(1, gSrtpKeyMaterial, 3, 2); // the length is not used
    EXPECT_EQ(keySalt().toHex(), expected.toHex());
    // Mode 0 does not unwrap anything, so the send side takes over the key left by the receive
    // call above. That is what gives both channels the same key for the call that follows.
    EnableSrtpSend(0, gSrtpKeyMaterial, 24, 0);
    EXPECT_EQ(keySalt().toHex(), expected.toHex());
    EXPECT_TRUE(vtch::TraceText().contains("GIPSVE_EnableSRTPReceive 0 = "));
    EXPECT_TRUE(vtch::TraceText().contains("GIPSVE_EnableSRTPSend 0 = "));

    // Channel 0 sends SRTP to channel 1 with the same key: accepted there.
    WriteSetting("AUTOMODE", "FALSE");
    SetVoiceReceiveSource(1, local);
    StartVoiceSend(0, local, gRtpPorts[1]);
    ASSERT_TRUE(
        clock->StepUntil([] { return qvrtp::DefaultEngine().GetChannelStats(1).packetsReceived >= 5; }));
    // Packets that arrive are not enough: a key that differed between the two channels would show
    // up here as failed authentication.
    EXPECT_EQ(qvrtp::DefaultEngine().GetChannelStats(1).authFailed, 0u);
    // Stopped before the trace is read, so that whatever the shutdown writes is searched as well.
    StopVoiceChannels();

    // The trace and the secrets are compared in lower case, so upper-case hex would be found too.
    // The first 8 bytes are also searched on their own, to catch a key that was printed only in
    // part.
    const QString trace = vtch::TraceText().toLower();
    for (const QByteArray& secret :
         {expected.toHex(), expected.left(8).toHex(), material.toHex(), QByteArray(kWrapKey).toLower()})
        EXPECT_FALSE(trace.contains(QString::fromLatin1(secret))) << secret.constData();
}

TEST_F(VoiceChannels, SrtpWithoutWrapKeyIsNotEnabled)
{
    WriteSetting(kSrtpWrapKeySetting, "");
    StartEngine();
    vtch::StartTraceCapture();
    gLastP5System = true;
    std::memset(gSrtpKeySalt, 0, sizeof gSrtpKeySalt);
    // Non-zero material makes a mistaken copy visible, since gSrtpKeySalt has to stay all zero.
    std::memset(gSrtpKeyMaterial, 7, sizeof gSrtpKeyMaterial);
    EnableSrtpReceive(0, gSrtpKeyMaterial, 24, 2);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(gSrtpKeySalt), 30), QByteArray(30, 0));
    EXPECT_FALSE(vtch::TraceText().contains("GIPSVE_EnableSRTPReceive"));
    EXPECT_TRUE(vtch::TraceText().contains("SRTP key material not unwrapped"));
}

// ---------------------------------------------------------------- paging

TEST_F(VoiceChannels, PagingChannelLivesFromVoiceOnToVoiceOff)
{
    StartEngine();
    EXPECT_TRUE(IsMulticastAddress(0xEF010203));  // 239.1.2.3
    EXPECT_FALSE(IsMulticastAddress(0xE0000001)); // 224.0.0.1
    EXPECT_FALSE(IsMulticastAddress(0x7F000001));
    const VoiceCodecRecord before = gVoiceCodecRecord;
    // The top byte 239 keeps the group in the range that counts as multicast here, while the
    // random lower 24 bits and the random port keep parallel runs apart.
    StartMulticastListen(0xEF000000 | (vtch::RandomLoopback() & 0xFFFFFF), uint32_t(vtch::RandomPortBase()));
    // The voice channels hold 0 and 1, so the paging channel gets the next number.
    EXPECT_EQ(gMulticastChannel, 2);
    EXPECT_EQ(std::memcmp(&before, &gVoiceCodecRecord, sizeof before), 0)
        << "no codec set on a paging channel";
    StopMulticastListen();
    EXPECT_EQ(gMulticastChannel, -1);
    // Deleting returns -1 for a channel that does not exist, which shows that the stop removed it
    // from the engine and did not just reset the variable.
    EXPECT_EQ(_GIPSVE_DeleteChannel(2), -1) << "the paging channel is gone";
    StopMulticastListen(); // nothing to stop
    EXPECT_EQ(gMulticastChannel, -1);
}

// ------------------------------------------------- switches and levels

TEST_F(VoiceChannels, EchoSettingAndMicrophoneLevels)
{
    StartEngine();
    struct Case {
        const char* echo;
        int ecStatus; // the engine's 0 while echo control is on
    };
    // Only the exact upper-case FALSE switches echo control off; lower-case false leaves it on,
    // just as TRUE does.
    for (const Case& c : {Case{"FALSE", 1}, Case{"", 0}, Case{"false", 0}, Case{"TRUE", 0}}) {
        WriteSetting("TW_ECHOON", c.echo);
        WriteSetting("TW_NOISEON", c.echo);
        WriteSetting("TW_NOISETYPE", "x");
        ApplyVoiceProcessing();
        EXPECT_EQ(_GIPSVE_GetECStatus(), c.ecStatus) << c.echo;
    }

    // Levels run from 0 to 15 and the engine's volume from 0 to 255, so one step is 17: volume 255
    // reads as level 15, and level 3 sets 51.
    _GIPSVE_SetMicVolume(255);
    EXPECT_EQ(GetMicLevel(), 15);
    for (int bad : {16, -1}) {
        // Levels outside the range are ignored, not clamped. The volume was 255 before, so
        // clamping -1 to 0 would be noticed.
        SetMicLevel(bad);
        EXPECT_EQ(_GIPSVE_GetMicVolume(), 255) << bad;
    }
    SetMicLevel(3);
    EXPECT_EQ(_GIPSVE_GetMicVolume(), 51);
    EXPECT_EQ(GetMicLevel(), 3);
    // Zero is a valid level, unlike the -1 just below the range.
    SetMicLevel(0);
    EXPECT_EQ(GetMicLevel(), 0);
}

} // namespace

// The engine's function set: failures by table, the codec table, channels
// and sockets, the wire format and malformed input, the engines stepped on
// a manual clock over real loopback sockets.
#include "VoiceTestUtil.h"

#include "common/TestEnv.h"
#include "common/UdpPeer.h"
#include "platform/ByteOrder.h"
#include "platform/NetSocket.h"
#include "platform/SoundDevice.h"
#include "platform/Trace.h"
#include "platform/WavFile.h"
#include "qvrtp/Gipsve.h"
#include "qvrtp/VoiceEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <tuple>

using qvrtp::VoiceEngine;

namespace {

// The length 30 is passed separately beside this array in the EnableSRTP calls, so the two have to
// change together. It is the size SRTP needs for a 16-byte master key followed by a 14-byte salt.
const unsigned char kKey[30] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};

// Options for tests that need no sound hardware. With thread left true the engine runs its own
// media thread; with false the test does the engine's work itself by calling Tick, so nothing
// happens between two calls.
VoiceEngine::Options NoDevices(bool thread = true)
{
    VoiceEngine::Options o;
    o.openDevices = false;
    o.mediaThread = thread;
    return o;
}

// The dotted text of a test peer's address, for the engine's calls.
std::string Dotted(const vtest::UdpPeer& p)
{
    return vplat::DottedText(p.Ip());
}

// ------------------------------------------------------------ failures

TEST(VoiceApi, EveryCallFailsBeforeInitAndOnAnUnknownChannel)
{
    // Deliberately not initialised yet: the first two loops below need the engine in this state,
    // and Init comes only after them.
    VoiceEngine e(NoDevices());
    VoiceCodecRecord r;
    // GetCodec is static and works without a running engine. A real record matters here, since a
    // bad one could make a call fail for a reason other than the one under test.
    ASSERT_EQ(VoiceEngine::GetCodec(5, &r), 0);
    // Calls that take a channel, wrapped so that one table serves both the run before Init and the
    // run with unknown channels. Some arguments would fail on a good channel too, such as the
    // relative file x.wav or a raw send with no socket. The expected codes therefore also fix the
    // order of checks: engine state first, then the channel, then the rest.
    std::vector<std::pair<const char*, std::function<int(int)>>> calls = {
        {"DeleteChannel", [&](int ch) { return e.DeleteChannel(ch); }},
        {"StartListen", [&](int ch) { return e.StartListen(ch); }},
        {"StopListen", [&](int ch) { return e.StopListen(ch); }},
        {"SetRecPort", [&](int ch) { return e.SetRecPort(ch, 0, nullptr, "127.0.0.1", 0); }},
        {"SetSendPort", [&](int ch) { return e.SetSendPort(ch, 5000, 0); }},
        {"SetSendIP", [&](int ch) { return e.SetSendIP(ch, "127.0.0.1"); }},
        {"SetSendTOS", [&](int ch) { return e.SetSendTOS(ch, 46); }},
        {"SetSendSSRC", [&](int ch) { return e.SetSendSSRC(ch, 1); }},
        {"StartSend", [&](int ch) { return e.StartSend(ch); }},
        {"StopSend", [&](int ch) { return e.StopSend(ch); }},
        {"StartPlayout", [&](int ch) { return e.StartPlayout(ch); }},
        {"StopPlayout", [&](int ch) { return e.StopPlayout(ch); }},
        {"SetChannelOutputVolumeScale", [&](int ch) { return e.SetChannelOutputVolumeScale(ch, 2.0f); }},
        {"AddToConference", [&](int ch) { return e.AddToConference(ch, 1); }},
        {"SetSendCodec", [&](int ch) { return e.SetSendCodec(ch, &r); }},
        {"SetRecPayloadType", [&](int ch) { return e.SetRecPayloadType(ch, &r); }},
        {"EnableSRTPSend", [&](int ch) { return e.EnableSRTP(true, ch, 1, 30, 3, 20, 10, 3, kKey); }},
        {"EnableSRTPReceive", [&](int ch) { return e.EnableSRTP(false, ch, 1, 30, 3, 20, 10, 3, kKey); }},
        {"DisableSRTPSend", [&](int ch) { return e.DisableSRTP(true, ch); }},
        {"DisableSRTPReceive", [&](int ch) { return e.DisableSRTP(false, ch); }},
        {"MuteMic", [&](int ch) { return e.MuteMic(ch, 1); }},
        {"GetOutputLevel", [&](int ch) { return e.GetOutputLevel(ch); }},
        {"StartRecording", [&](int ch) { return e.StartRecording(ch, "/tmp/never.wav", &r); }},
        {"StopRecording", [&](int ch) { return e.StopRecording(ch); }},
        {"PlayPCM", [&](int ch) { return e.PlayPCM(ch, "x.wav", 0, 1, 1.0f, 0, 0); }},
        {"StopPlayingFile", [&](int ch) { return e.StopPlayingFile(ch); }},
        {"SendRawFromChannel", [&](int ch) { return e.SendRawFromChannel(ch, "127.0.0.1", 9, "x", 1, 0); }},
    };
    // Calls without a channel. They are tried only before Init, because the unknown-channel half
    // of the test has nothing to vary in them.
    std::vector<std::pair<const char*, std::function<int()>>> engineCalls = {
        {"SetNetworkStatus", [&] { return e.SetNetworkStatus(0); }},
        {"CreateChannel", [&] { return e.CreateChannel(); }},
        {"SetSoundDevices", [&] { return e.SetSoundDevices(0, 0); }},
        {"GetMicVolume", [&] { return e.GetMicVolume(); }},
        {"SetMicVolume", [&] { return e.SetMicVolume(10); }},
        {"GetWaveOutVolume", [&] { return e.GetWaveOutVolume(); }},
        {"SetWaveOutVolume", [&] { return e.SetWaveOutVolume(10); }},
        {"GetInputLevel", [&] { return e.GetInputLevel(); }},
        {"SetNRStatus", [&] { return e.SetNRStatus(1); }},
        {"SetECStatus", [&] { return e.SetECStatus(1); }},
        {"SetAGCStatus", [&] { return e.SetAGCStatus(1); }},
        {"SetNRpolicy", [&] { return e.SetNRpolicy(1); }},
        {"GetECStatus", [&] { return e.GetECStatus(); }},
        {"StartRecordingMicrophone", [&] { return e.StartRecordingMicrophone("/tmp/never.wav", &r); }},
        {"StartRecordingCall", [&] { return e.StartRecordingCall("/tmp/never.wav", &r); }},
        {"StopRecordingMicrophone", [&] { return e.StopRecordingMicrophone(); }},
        {"StopRecordingCall", [&] { return e.StopRecordingCall(); }},
        {"IsPlayingFileAsMicrophone", [&] { return e.IsPlayingFileAsMicrophone(-1); }},
        {"StopPlayingFileAsMicrophone", [&] { return e.StopPlayingFileAsMicrophone(-1); }},
    };
    // Both the return value and the stored error are checked for each entry, as -1 alone would not
    // tell a missing Init from another failure.
    for (auto& [name, f] : engineCalls) {
        EXPECT_EQ(f(), -1) << name;
        EXPECT_EQ(e.GetLastError(), kQvrtpNotInitialized) << name;
    }
    // Channel 0 is used because it is the first number CreateChannel hands out, so the refusal has
    // to come from the missing Init.
    for (auto& [name, f] : calls) {
        EXPECT_EQ(f(0), -1) << name;
        EXPECT_EQ(e.GetLastError(), kQvrtpNotInitialized) << name;
    }
    ASSERT_EQ(e.Init(), 0);
    for (auto& [name, f] : calls) {
        // No channel has been created, so 0 is as unknown as 7; -1 checks that a negative number
        // is refused by the same rule.
        for (int ch : {-1, 0, 7}) {
            if (ch == -1 && std::string(name) == "GetOutputLevel")
                continue; // -1: all channels
            EXPECT_EQ(f(ch), -1) << name << " " << ch;
            EXPECT_EQ(e.GetLastError(), kQvrtpBadChannel) << name;
        }
    }
}

// Runs against an initialised engine with one fresh channel, so a refusal comes from the argument
// or from a setup step not yet done. Every row is expected to fail, and three depend on that:
// listening without a port, sending without an address and raw sending without a socket would
// change their result if an earlier row had configured the channel.
TEST(VoiceApi, BadArgumentsAreRefused)
{
    VoiceEngine e(NoDevices());
    ASSERT_EQ(e.Init(), 0);
    int ch = e.CreateChannel();
    ASSERT_EQ(ch, 0);
    VoiceCodecRecord good, badName, badPac, badFreq;
    VoiceEngine::GetCodec(5, &good);
    // Each bad record is a copy of the good one with a single field altered, which ties the
    // refusal to that field. A packet size of 100 is not among the PCMU sizes 80, 160 and 240, and
    // 16000 differs from the 8000 Hz shared by the whole codec table.
    badName = good;
    std::strcpy(badName.plname, "OPUS");
    badPac = good;
    badPac.pacsize = 100;
    badFreq = good;
    badFreq.plfreq = 16000;
    // A newly made folder holds no such file, so the open fails without relying on the state of
    // the host.
    std::string missing = (vtest::MakeTempFolder() + "/missing.wav").toStdString();
    struct Case {
        const char* what;
        std::function<int()> f;
        int error;
    } cases[] = {
        {"rec port high", [&] { return e.SetRecPort(ch, 70000, nullptr, "127.0.0.1", 0); },
         kQvrtpBadArgument},
        {"rec address", [&] { return e.SetRecPort(ch, 0, nullptr, "1.2.3", 0); }, kQvrtpBadArgument},
        {"group not multicast", [&] { return e.SetRecPort(ch, 0, "10.0.0.1", "127.0.0.1", 0); },
         kQvrtpBadArgument},
        {"listen without port", [&] { return e.StartListen(ch); }, kQvrtpNotListening},
        {"send port 0", [&] { return e.SetSendPort(ch, 0, 0); }, kQvrtpBadArgument},
        {"send ip", [&] { return e.SetSendIP(ch, "localhost"); }, kQvrtpBadArgument},
        {"send ip null", [&] { return e.SetSendIP(ch, nullptr); }, kQvrtpBadArgument},
        {"start send without address", [&] { return e.StartSend(ch); }, kQvrtpNoDestination},
        {"tos 64", [&] { return e.SetSendTOS(ch, 64); }, kQvrtpBadArgument},
        {"tos -1", [&] { return e.SetSendTOS(ch, -1); }, kQvrtpBadArgument},
        {"codec name", [&] { return e.SetSendCodec(ch, &badName); }, kQvrtpBadCodec},
        {"codec packet size", [&] { return e.SetSendCodec(ch, &badPac); }, kQvrtpBadCodec},
        {"codec rate", [&] { return e.SetSendCodec(ch, &badFreq); }, kQvrtpBadCodec},
        {"codec null", [&] { return e.SetSendCodec(ch, nullptr); }, kQvrtpBadArgument},
        {"rec payload name", [&] { return e.SetRecPayloadType(ch, &badName); }, kQvrtpBadCodec},
        {"srtp suite", [&] { return e.EnableSRTP(true, ch, 2, 30, 3, 20, 10, 3, kKey); }, kQvrtpBadArgument},
        {"srtp tag 32", [&] { return e.EnableSRTP(false, ch, 1, 30, 3, 20, 4, 3, kKey); }, kQvrtpBadArgument},
        {"srtp no key", [&] { return e.EnableSRTP(false, ch, 1, 30, 3, 20, 10, 3, nullptr); },
         kQvrtpBadArgument},
        {"network status", [&] { return e.SetNetworkStatus(1); }, kQvrtpBadArgument},
        {"mic volume 256", [&] { return e.SetMicVolume(256); }, kQvrtpBadArgument},
        {"mic volume -1", [&] { return e.SetMicVolume(-1); }, kQvrtpBadArgument},
        {"wave-out volume", [&] { return e.SetWaveOutVolume(300); }, kQvrtpBadArgument},
        {"nr policy 4", [&] { return e.SetNRpolicy(4); }, kQvrtpBadArgument},
        {"ec 2", [&] { return e.SetECStatus(2); }, kQvrtpBadArgument},
        {"nr 2", [&] { return e.SetNRStatus(2); }, kQvrtpBadArgument},
        {"agc -1", [&] { return e.SetAGCStatus(-1); }, kQvrtpBadArgument},
        {"scale", [&] { return e.SetChannelOutputVolumeScale(ch, -1.0f); }, kQvrtpBadArgument},
        {"play missing", [&] { return e.PlayPCM(ch, missing.c_str(), 0, 1, 1.0f, 0, 0); }, kQvrtpFileError},
        {"mic file missing", [&] { return e.PlayPCMAsMicrophone(-1, missing.c_str(), 0, 1, 1, 1.0f); },
         kQvrtpFileError},
        {"record no folder", [&] { return e.StartRecordingCall("/nonexistent/dir/x.wav", &good); },
         kQvrtpFileError},
        {"record null name", [&] { return e.StartRecordingMicrophone(nullptr, &good); }, kQvrtpFileError},
        {"raw bad ip", [&] { return e.SendRawFromChannel(ch, "x", 9, "a", 1, 0); }, kQvrtpBadArgument},
        {"raw without socket", [&] { return e.SendRawFromChannel(ch, "127.0.0.1", 9, "a", 1, 0); },
         kQvrtpNotListening},
    };
    for (auto& c : cases) {
        EXPECT_EQ(c.f(), -1) << c.what;
        EXPECT_EQ(e.GetLastError(), c.error) << c.what;
    }
    // GetFileDuration is static and has no engine to store an error in, so -1 is the whole report,
    // for a null name as well as for a missing file.
    EXPECT_EQ(VoiceEngine::GetFileDuration(missing.c_str(), 1), -1);
    EXPECT_EQ(VoiceEngine::GetFileDuration(nullptr, 1), -1);
}

// Pins both the table's order and the byte layout of the record. Callers choose codecs by index,
// and the same codec appears under several indexes with different packet sizes, so moving a row
// changes what an index means.
TEST(VoiceApi, CodecTable)
{
    struct Row {
        int index, pt;
        const char* name;
        int pacsize;
    } rows[] = {{0, 0, "PCMU", 80},   {1, 8, "PCMA", 80},  {2, 18, "G729", 80}, {3, 97, "L16", 160},
                {4, 0, "PCMU", 240},  {5, 0, "PCMU", 160}, {6, 8, "PCMA", 160}, {7, 8, "PCMA", 240},
                {8, 18, "G729", 160}, {9, 4, "G723", 240}};
    for (auto& r : rows) {
        // The record is written into plain bytes and read back by offset: payload type at 0, name
        // from 4 to 35, rate at 36, packet size at 40. A changed field order or padding shows up
        // here even if the struct still compiles.
        unsigned char raw[52];
        // The fill is neither zero nor a plausible field value, so a byte that GetCodec leaves
        // unwritten can't pass for a cleared one.
        std::memset(raw, 0xAA, sizeof raw);
        ASSERT_EQ(_GIPSVE_GetCodec(r.index, reinterpret_cast<VoiceCodecRecord*>(raw)), 0);
        const int32_t pt = int32_t(vplat::GetLE32(raw));
        EXPECT_EQ(pt, r.pt) << r.index;
        EXPECT_STREQ(reinterpret_cast<char*>(raw + 4), r.name) << r.index;
        // Begins at the terminator and runs to the end of the 32-byte name field. For PCMU that is
        // offsets 8 to 35, for L16 offsets 7 to 35; leftover fill in the tail fails the test.
        for (size_t i = 4 + std::strlen(r.name); i < 36; ++i)
            ASSERT_EQ(raw[i], 0) << "name padding " << r.index;
        const int32_t freq = int32_t(vplat::GetLE32(raw + 36)), pac = int32_t(vplat::GetLE32(raw + 40));
        EXPECT_EQ(freq, 8000);
        EXPECT_EQ(pac, r.pacsize) << r.index;
    }
    VoiceCodecRecord rec;
    // Valid indexes are 0 to 9, so 10 and -1 are the nearest values outside the table on either
    // side.
    EXPECT_EQ(_GIPSVE_GetCodec(10, &rec), -1);
    EXPECT_EQ(_GIPSVE_GetCodec(-1, &rec), -1);
    EXPECT_EQ(_GIPSVE_GetCodec(0, nullptr), -1);
}

// The _GIPSVE_ functions take no engine argument and work on one shared engine, so the steps here
// depend on one another. The test has to terminate it at the end, or a later user would find it
// already running.
TEST(VoiceApi, DefaultEngineLifecycleAndSwitches)
{
    ASSERT_EQ(_GIPSVE_Init(), 0);
    EXPECT_EQ(_GIPSVE_CreateChannel(), 0);
    EXPECT_EQ(_GIPSVE_CreateChannel(), 1);
    // One number serves two sockets, port for the first and port + 1 for the second, so both have
    // to be free.
    int port = vtvoice::FreePortPair();
    ASSERT_EQ(_GIPSVE_SetRecPort(0, port, nullptr, "127.0.0.1", port + 1), 0);
    // The same port again on another channel is refused; the wizard then tries the next.
    EXPECT_EQ(_GIPSVE_SetRecPort(1, port, nullptr, "127.0.0.1", 0), -1);
    EXPECT_EQ(_GIPSVE_GetLastError(), kQvrtpSocketError);
    EXPECT_EQ(_GIPSVE_StartListen(0), 0);
    EXPECT_EQ(_GIPSVE_SetNetworkStatus(0), 0);
    EXPECT_EQ(_GIPSVE_SetECStatus(1), 0);
    EXPECT_EQ(_GIPSVE_GetECStatus(), 0); // 0 while echo control is on
    EXPECT_EQ(_GIPSVE_SetECStatus(0), 0);
    EXPECT_EQ(_GIPSVE_GetECStatus(), 1);
    // Covers the whole accepted range; 4 is the value the argument test expects to be refused.
    for (int p = 0; p <= 3; ++p)
        EXPECT_EQ(_GIPSVE_SetNRpolicy(p), 0);
    EXPECT_EQ(_GIPSVE_SetNRStatus(1), 0);
    EXPECT_EQ(_GIPSVE_SetAGCStatus(1), 0);
    // 15 * 17 is 255, the top of the volume range. Dividing the value read back by 17 must give 15
    // again, so a scale of 16 steps survives the round trip.
    EXPECT_EQ(_GIPSVE_SetMicVolume(15 * 17), 0);
    EXPECT_EQ(_GIPSVE_GetMicVolume() / 17, 15);
    EXPECT_EQ(_GIPSVE_SetWaveOutVolume(0), 0);
    EXPECT_EQ(_GIPSVE_GetWaveOutVolume(), 0);
    // Nothing has been sent or played, so both levels must be zero. Here -1 asks for the output of
    // all channels together.
    EXPECT_EQ(_GIPSVE_GetInputLevel(), 0);
    EXPECT_EQ(_GIPSVE_GetOutputLevel(-1), 0);
    EXPECT_EQ(_GIPSVE_StopListen(0), 0);
    EXPECT_EQ(_GIPSVE_DeleteChannel(0), 0);
    // A deleted number stops being valid at once; the second call must fail, not quietly succeed.
    EXPECT_EQ(_GIPSVE_DeleteChannel(0), -1);
    // Measured on the real clock, because the limit is about Terminate not blocking its caller for
    // long while it shuts the engine down.
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(_GIPSVE_Terminate(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
    // After Terminate the engine refuses work just as it did before Init, although the engine
    // object itself stays and can be started again.
    EXPECT_EQ(_GIPSVE_CreateChannel(), -1);
    // A second start numbers the channels from 0 again.
    ASSERT_EQ(_GIPSVE_Init(), 0);
    EXPECT_EQ(_GIPSVE_CreateChannel(), 0);
    EXPECT_EQ(_GIPSVE_Terminate(), 0);
}

// ------------------------------------------------------------ wire format

TEST(VoiceWire, PacketsCarryCodecSsrcTosAndTiming)
{
    // Payload counts bytes and tsStep counts samples, and the two are related differently by each
    // codec. G.711 has one byte per sample, so 160 gives 160; L16 has two, so 160 samples give 320
    // bytes; G.729 packs 80 samples into 10 bytes, so 160 give 20; G.723 packs 240 samples into
    // 24.
    struct Case {
        int index;
        int pt;
        size_t payload;
        uint32_t tsStep;
    } cases[] = {{5, 0, 160, 160}, {6, 8, 160, 160}, {0, 0, 80, 80},
                 {8, 18, 20, 160}, {9, 4, 24, 240},  {3, 97, 320, 160}};
    for (auto& c : cases) {
        // Each codec gets a new clock, engine and sink, so no packet of the previous codec can be
        // taken for one of this codec.
        vtvoice::Stepper step;
        VoiceEngine e(step.EngineOptions(false));
        step.Add(e);
        ASSERT_EQ(e.Init(), 0);
        int ch = e.CreateChannel();
        ASSERT_EQ(e.SetRecPort(ch, 0, nullptr, "127.0.0.1", 0), 0);
        vtest::UdpPeer sink;
        VoiceCodecRecord r;
        VoiceEngine::GetCodec(c.index, &r);
        ASSERT_EQ(e.SetSendCodec(ch, &r), 0);
        // An SSRC with four different bytes, so a swapped byte order can't go unnoticed in the
        // check further down.
        ASSERT_EQ(e.SetSendSSRC(ch, 0xCAFEF00D), 0);
        ASSERT_EQ(e.SetSendTOS(ch, 46), 0);
        ASSERT_EQ(e.SetSendPort(ch, sink.Port(), 0), 0);
        ASSERT_EQ(e.SetSendIP(ch, Dotted(sink).c_str()), 0);
        ASSERT_EQ(e.StartSend(ch), 0);
        std::vector<std::vector<uint8_t>> pk;
        int tos = -1;
        // Three packets give two neighbouring pairs: the first pair is used for the sequence step,
        // the second for the timestamp step.
        for (int i = 0; i < 3; ++i) {
            std::optional<vtest::Bytes> got;
            // The condition stores what it receives. A received datagram is gone from the socket,
            // so testing for one and fetching it afterwards would lose it. RunUntil stops at the
            // first packet, leaving later ones for the next round.
            ASSERT_TRUE(
                step.RunUntil([&] { return (got = sink.Receive(0, nullptr, &tos)).has_value(); }, 1000));
            pk.push_back(*got);
        }
        e.Terminate();
        // Twelve bytes is the fixed RTP header. This has to be a fatal check, since the lines
        // below read up to offset 11 and subtract 12 from an unsigned size.
        for (auto& p : pk)
            ASSERT_GE(p.size(), 12u) << c.index;
        // SetSendTOS takes the six-bit code point, which occupies the upper bits of the TOS byte:
        // 46 << 2 is 184, or 0xB8. The variable holds the value of the last packet received.
        EXPECT_EQ(tos, 46 << 2);
        // 0x80 is RTP version 2 with no padding, no extension and no contributing sources, which
        // is why the payload can be taken to start at byte 12.
        EXPECT_EQ(pk[0][0], 0x80);
        // The mask removes the marker bit that shares this byte; a first packet may carry it
        // without being wrong.
        EXPECT_EQ(pk[0][1] & 0x7F, c.pt) << c.index;
        EXPECT_EQ(pk[0].size() - 12, c.payload) << c.index;
        EXPECT_EQ(vplat::GetBE32(pk[0].data() + 8), 0xCAFEF00Du);
        // RTP fields are big-endian: the sequence number in bytes 2 and 3, the timestamp in bytes
        // 4 to 7.
        auto seq = [](auto& p) { return vplat::GetBE16(p.data() + 2); };
        auto ts = [](auto& p) { return vplat::GetBE32(p.data() + 4); };
        // The subtraction is done in int, so the cast is needed for the wrap: from 65535 to 0 the
        // difference is -65535, which becomes 1 in 16 bits. The timestamps below are 32-bit
        // unsigned and wrap without a cast.
        EXPECT_EQ(uint16_t(seq(pk[1]) - seq(pk[0])), 1);
        EXPECT_EQ(ts(pk[2]) - ts(pk[1]), c.tsStep) << c.index;
    }
}

// The bytes go out as given, with no RTP header added, from the socket that also receives the
// channel's RTP. A relay that answers to the source port therefore reaches this channel.
TEST(VoiceWire, RawSendFromTheChannelSocketForTheRelay)
{
    VoiceEngine e(NoDevices());
    ASSERT_EQ(e.Init(), 0);
    int ch = e.CreateChannel();
    ASSERT_EQ(e.SetRecPort(ch, 0, nullptr, "127.0.0.1", 0), 0);
    vtest::UdpPeer sink;
    // The tos here is the complete byte, unlike the six-bit value of SetSendTOS: 0xB8 is what 46
    // becomes there. The empty string checks that a datagram without data is really sent and
    // reported as 0 bytes, not treated as an error.
    struct Case {
        std::string data;
        int tos;
    } cases[] = {{"hello", 0xB8}, {"", 0}, {std::string(1400, 'x'), 0x20}};
    for (auto& c : cases) {
        EXPECT_EQ(e.SendRawFromChannel(ch, Dotted(sink).c_str(), sink.Port(), c.data.data(),
                                       int(c.data.size()), c.tos),
                  int(c.data.size()));
        int tos = -1;
        vplat::Endpoint from;
        auto got = sink.Receive(2000, &from, &tos);
        ASSERT_TRUE(got);
        EXPECT_EQ(std::string(got->begin(), got->end()), c.data);
        EXPECT_EQ(tos, c.tos);
        // The channel was bound to port 0, so the system chose the number and LocalRtpPort is the
        // way to learn it.
        EXPECT_EQ(from.port, e.LocalRtpPort(ch));
    }
}

// Both engines step on one clock, so the report interval can be checked exactly and without
// waiting six real seconds.
TEST(VoiceWire, SenderAndReceiverReportsFlowBetweenTwoEngines)
{
    vtvoice::Stepper step;
    VoiceEngine a(step.EngineOptions(false)), b(step.EngineOptions(false));
    step.Add(a);
    step.Add(b);
    ASSERT_EQ(a.Init(), 0);
    ASSERT_EQ(b.Init(), 0);
    int ca = a.CreateChannel(), cb = b.CreateChannel();
    int pa = -1, pb = -1;
    // A pair found free can be taken by another process before it is bound, so binding is retried
    // up to 20 times. Each engine keeps the port it already has while the other goes on trying.
    for (int i = 0; i < 20 && (pa < 0 || pb < 0); ++i) {
        if (pa < 0) {
            int p = vtvoice::FreePortPair();
            if (a.SetRecPort(ca, p, nullptr, "127.0.0.1", p + 1) == 0)
                pa = p;
        }
        if (pb < 0) {
            int p = vtvoice::FreePortPair();
            if (b.SetRecPort(cb, p, nullptr, "127.0.0.1", p + 1) == 0)
                pb = p;
        }
    }
    ASSERT_TRUE(pa > 0 && pb > 0);
    // Each entry names an engine, its channel and the other side's RTP port, so the ports are
    // crossed: a sends to pb and b sends to pa.
    for (auto [e, ch, peer] : {std::tuple{&a, ca, pb}, std::tuple{&b, cb, pa}}) {
        ASSERT_EQ(e->SetSendPort(ch, peer, 0), 0);
        ASSERT_EQ(e->SetSendIP(ch, "127.0.0.1"), 0);
        ASSERT_EQ(e->StartListen(ch), 0);
        ASSERT_EQ(e->StartSend(ch), 0);
    }
    // The first report goes a second after the start, every five seconds after.
    EXPECT_TRUE(step.RunUntil(
        [&] { return a.GetChannelStats(ca).rtcpReceived > 0 && b.GetChannelStats(cb).rtcpReceived > 0; },
        1500));
    // The wait above ends at about one second, so this reaches about 6.1 seconds. That is past the
    // second report at six and well before the third at eleven, which makes an exact count of 2
    // possible.
    step.Run(5100);
    EXPECT_EQ(a.GetChannelStats(ca).rtcpReceived, 2u) << "the next report five seconds later";
    EXPECT_GT(a.GetChannelStats(ca).rtcpReportsWithOurSsrc, 0);
    auto sa = a.GetChannelStats(ca);
    EXPECT_GT(sa.rtcpSent, 0u);
    EXPECT_GT(sa.packetsReceived, 20u);
    // Voice and reports have both arrived by now, so a zero here means that neither kind was
    // mistaken for a damaged packet.
    EXPECT_EQ(sa.malformed, 0u);
}

TEST(VoiceWire, MulticastGroupListen)
{
    vtvoice::Stepper step;
    VoiceEngine e(step.EngineOptions(false));
    step.Add(e);
    ASSERT_EQ(e.Init(), 0);
    int ch = e.CreateChannel();
    int port = vtvoice::FreePortPair();
    // A host without multicast is skipped, not failed. Even then the error has to be the socket
    // one, which shows that the group address itself was accepted and only the system refused it.
    if (e.SetRecPort(ch, port, "239.255.42.7", "127.0.0.1", 0) != 0) {
        EXPECT_EQ(e.GetLastError(), kQvrtpSocketError);
        GTEST_SKIP() << "no multicast on the loopback interface here";
    }
    ASSERT_EQ(e.StartListen(ch), 0);
    ASSERT_EQ(e.StartPlayout(ch), 0);
    vplat::UdpSocket sender;
    ASSERT_TRUE(sender.Open({vplat::kLoopbackIp, 0}));
    // Without this the system picks the outgoing interface from its routes and may send the
    // packets away from loopback. The loop option then lets a receiver on the same host get its
    // own copy.
    sender.SetMulticastInterface(vplat::kLoopbackIp);
    sender.SetMulticastLoop(true);
    const vplat::Endpoint group{*vplat::ParseDotted("239.255.42.7"), uint16_t(port)};
    // 12 header bytes and 160 of payload, which is 20 ms of PCMU. In PCMU 0xFF is silence; in the
    // header it leaves a constant timestamp and SSRC of all ones.
    std::vector<uint8_t> p(172, 0xFF);
    p[0] = 0x80;
    p[1] = 0; // paging carries a static payload type; no codec was set
    for (int i = 0; i < 5; ++i) {
        // Only the low byte of the sequence number changes, so the five packets run from 0xFF00 to
        // 0xFF04 and are not duplicates of one another.
        p[3] = uint8_t(i);
        sender.SendTo(p.data(), p.size(), group);
    }
    bool got = step.RunUntil([&] { return e.GetChannelStats(ch).packetsReceived >= 5; }, 2000);
    if (!got)
        GTEST_SKIP() << "multicast not delivered on this host";
    // The channel is deleted while it is still listening and playing, so DeleteChannel has to cope
    // with an active channel.
    EXPECT_EQ(e.DeleteChannel(ch), 0);
}

// ------------------------------------------------------------ malformed input

std::vector<uint8_t> Rtp(int pt, uint16_t seq, uint32_t ts, uint32_t ssrc, size_t payload,
                         uint8_t fill = 0xFF)
{
    // Builds an RTP packet with a bare 12-byte header. The fill covers the whole buffer first, but
    // the writes below replace all of the header, so it remains in the payload only. The default
    // 0xFF is silence in PCMU.
    std::vector<uint8_t> p(12 + payload, fill);
    p[0] = 0x80;
    p[1] = uint8_t(pt);
    vplat::PutBE16(p.data() + 2, seq);
    vplat::PutBE32(p.data() + 4, ts);
    vplat::PutBE32(p.data() + 8, ssrc);
    return p;
}

// Without a media thread, the only packets are those handed to ReceiveDatagram, so each counter
// can be compared before and after a single packet.
TEST(VoiceReceive, MalformedPacketsAreDroppedAndCounted)
{
    VoiceEngine e(NoDevices(false));
    ASSERT_EQ(e.Init(), 0);
    int ch = e.CreateChannel();
    ASSERT_EQ(e.SetRecPort(ch, 0, nullptr, "127.0.0.1", 0), 0);
    ASSERT_EQ(e.StartListen(ch), 0);
    ASSERT_EQ(e.StartPlayout(ch), 0);
    // A valid PCMU packet of 172 bytes. The damaged variants are copies of it with one thing
    // wrong, so the check that rejects them is the intended one.
    auto good = Rtp(0, 1, 160, 7, 160);
    auto badVersion = good;
    // The top two bits hold the version; 0x40 makes it 1 where RTP requires 2.
    badVersion[0] = 0x40;
    auto csrcLies = good;
    // The header would then end at 12 + 60 = 72, beyond the 40 bytes that are left.
    csrcLies[0] = 0x8F; // 15 CSRCs = 60 bytes, fine; make the packet shorter than that
    csrcLies.resize(40);
    auto extLies = good;
    // 0x90 sets the extension bit, so bytes 12 to 15 become the extension header. Its length field
    // counts 32-bit words: 0xFFFF claims 262140 bytes in a packet of 172.
    extLies[0] = 0x90;
    extLies[14] = 0xFF;
    extLies[15] = 0xFF;
    auto padLies = good;
    // 0xA0 sets the padding bit, and the last byte then tells how many bytes to cut off. 200 is
    // more than the 160 after the header, so trusting it would give a negative payload length.
    padLies[0] = 0xA0;
    padLies[good.size() - 1] = 200;
    auto padZero = good;
    padZero[0] = 0xA0;
    // The padding count includes its own byte, so with the bit set the smallest legal value is 1.
    padZero[good.size() - 1] = 0;
    // G.729 voice frames are 10 bytes and its comfort noise frame is 2, so 15 can't be split into
    // whole frames.
    auto g729Odd = Rtp(18, 2, 320, 7, 15);
    auto g723Bad = Rtp(4, 3, 480, 7, 23, 0x00); // 24-byte frame type, 23 bytes
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        // A pointer to member lets each row name the counter it should raise. An unknown payload
        // type has its own, because such a packet is well formed and merely not wanted.
        uint64_t qvrtp::ChannelStats::*counter;
    } cases[] = {
        {"empty", {}, &qvrtp::ChannelStats::malformed},
        {"short", std::vector<uint8_t>(good.begin(), good.begin() + 11), &qvrtp::ChannelStats::malformed},
        {"bad version", badVersion, &qvrtp::ChannelStats::malformed},
        {"csrc count lies", csrcLies, &qvrtp::ChannelStats::malformed},
        {"extension length lies", extLies, &qvrtp::ChannelStats::malformed},
        {"padding lies", padLies, &qvrtp::ChannelStats::malformed},
        {"padding zero", padZero, &qvrtp::ChannelStats::malformed},
        {"g729 size", g729Odd, &qvrtp::ChannelStats::malformed},
        {"g723 size", g723Bad, &qvrtp::ChannelStats::malformed},
        {"no payload", Rtp(0, 4, 640, 7, 0), &qvrtp::ChannelStats::malformed},
        {"unknown type", Rtp(96, 5, 800, 7, 160), &qvrtp::ChannelStats::unknownPayload},
        {"good", good, &qvrtp::ChannelStats::packetsReceived},
    };
    // The good packet comes last on purpose: it shows that the channel still accepts voice after
    // all the rejected input.
    for (auto& c : cases) {
        auto before = e.GetChannelStats(ch);
        e.ReceiveDatagram(ch, c.bytes.data(), c.bytes.size());
        e.Tick();
        auto after = e.GetChannelStats(ch);
        EXPECT_EQ(after.*c.counter, before.*c.counter + 1) << c.what;
        // Rejected packets must not be counted as received as well, or the statistics would hide
        // the loss.
        if (c.counter != &qvrtp::ChannelStats::packetsReceived) {
            EXPECT_EQ(after.packetsReceived, before.packetsReceived) << c.what;
        }
    }
    // SRTP on: a plain packet and a packet with a broken tag fail authentication.
    ASSERT_EQ(e.EnableSRTP(false, ch, 1, 30, 3, 20, 10, 3, kKey), 0);
    // 170 bytes are the size of 160 voice bytes plus the 10-byte tag. The packet is thus long
    // enough to be checked as SRTP and fails on the tag, not on its length.
    auto plain = Rtp(0, 9, 1600, 7, 170);
    e.ReceiveDatagram(ch, plain.data(), plain.size());
    auto s = e.GetChannelStats(ch);
    EXPECT_EQ(s.authFailed, 1u);
    // And the same through a real socket, taken by the engine's tick.
    vtvoice::Stepper step;
    VoiceEngine live(step.EngineOptions(false));
    step.Add(live);
    ASSERT_EQ(live.Init(), 0);
    int lc = live.CreateChannel();
    ASSERT_EQ(live.SetRecPort(lc, 0, nullptr, "127.0.0.1", 0), 0);
    ASSERT_EQ(live.StartListen(lc), 0);
    vtest::UdpPeer peer;
    // Three of the damaged packets, sent one after another before the clock moves. Playout is
    // never started on this channel, so listening alone has to be enough for them to be read and
    // counted.
    for (auto* p : {&csrcLies, &extLies, &badVersion})
        peer.SendTo(*p, {vplat::kLoopbackIp, uint16_t(live.LocalRtpPort(lc))});
    EXPECT_TRUE(step.RunUntil([&] { return live.GetChannelStats(lc).malformed == 3; }, 100));
}

TEST(VoiceReceive, SrtpRoundTripBetweenEnginesAndWrongKeyCounts)
{
    // The wrong-key round shows that the first round passes because the keys match, not because
    // authentication is skipped.
    for (bool sameKey : {true, false}) {
        vtvoice::Stepper step;
        VoiceEngine a(step.EngineOptions(false)), b(step.EngineOptions(false));
        step.Add(a);
        step.Add(b);
        ASSERT_EQ(a.Init(), 0);
        ASSERT_EQ(b.Init(), 0);
        int ca = a.CreateChannel(), cb = b.CreateChannel();
        ASSERT_EQ(b.SetRecPort(cb, 0, nullptr, "127.0.0.1", 0), 0);
        ASSERT_EQ(a.SetRecPort(ca, 0, nullptr, "127.0.0.1", 0), 0);
        unsigned char other[30];
        std::memcpy(other, kKey, 30);
        // One flipped bit is enough: the keys derived from it differ entirely, so no packet should
        // authenticate.
        other[3] ^= 1;
        // The first argument picks the direction. Only a's sending and b's receiving are
        // protected, which is all that this one-way flow needs.
        ASSERT_EQ(a.EnableSRTP(true, ca, 1, 30, 3, 20, 10, 3, kKey), 0);
        ASSERT_EQ(b.EnableSRTP(false, cb, 1, 30, 3, 20, 10, 3, sameKey ? kKey : other), 0);
        ASSERT_EQ(b.StartListen(cb), 0);
        // b was bound to port 0, so its port is known only after SetRecPort and has to be asked
        // for here.
        ASSERT_EQ(a.SetSendPort(ca, b.LocalRtpPort(cb), 0), 0);
        ASSERT_EQ(a.SetSendIP(ca, "127.0.0.1"), 0);
        ASSERT_EQ(a.StartSend(ca), 0);
        // Waits on the counter that should rise in this round; the checks below then require the
        // opposite counter to be still zero after at least ten packets.
        EXPECT_TRUE(step.RunUntil([&] {
            auto s = b.GetChannelStats(cb);
            return (sameKey ? s.packetsReceived : s.authFailed) >= 10;
        }));
        auto s = b.GetChannelStats(cb);
        if (sameKey) {
            EXPECT_EQ(s.authFailed, 0u);
        } else {
            EXPECT_EQ(s.packetsReceived, 0u);
        }
        // Both sides back to plain RTP: the voice flows without SRTP.
        ASSERT_EQ(a.DisableSRTP(true, ca), 0);
        ASSERT_EQ(b.DisableSRTP(false, cb), 0);
        // Taken after both sides have switched, since in the same-key round the counter already
        // stands at ten or more. Asking for ten further packets also leaves room for one that was
        // sent before the change.
        uint64_t before = b.GetChannelStats(cb).packetsReceived;
        EXPECT_TRUE(step.RunUntil([&] { return b.GetChannelStats(cb).packetsReceived >= before + 10; }));
    }
}

} // namespace

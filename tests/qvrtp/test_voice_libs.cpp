// libsrtp2, libbcg729 and libavcodec are loaded on first use, not with the
// program: none is in the process until SRTP, G.729 or G.723.1 is asked
// for, and without them SRTP, G.729 and G.723.1 are refused like anything
// unsupported, with a trace line; the rest of the engine goes on.
#include "VoiceTestUtil.h"

#include "common/ProcessMaps.h"
#include "common/UdpPeer.h"
#include "platform/NetSocket.h"
#include "platform/Trace.h"
#include "qvrtp/LoadedLibs.h"
#include "qvrtp/VoiceEngine.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

using qvrtp::VoiceEngine;

namespace {

// Watches the libraries from two sides: the modules mapped in the process show when one gets
// loaded, and a file name that does not exist makes loading fail. The fixture drives one engine
// and channel with a Stepper and catches what it sends at a UDP peer, while TraceLines collects
// the trace for counting. Mapped modules and the chosen library files belong to the whole process,
// not to one test, so earlier tests can affect later ones.
const unsigned char kKey[30] = {1};

class TraceLines {
public:
    TraceLines()
    {
        // The sink holds a pointer to this object, so the destructor has to take it out before the
        // members go.
        vplat::SetTraceSink([this](const std::string& l) {
            std::lock_guard<std::mutex> g(m_mutex);
            m_lines.push_back(l);
        });
    }
    ~TraceLines() { vplat::SetTraceSink(nullptr); }
    // Counts lines, not occurrences: a line that holds the text twice counts once.
    int Count(const std::string& part)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        int n = 0;
        for (auto& l : m_lines)
            n += l.find(part) != std::string::npos;
        return n;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

class VoiceLibs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(e_.Init(), 0);
        ch_ = e_.CreateChannel();
        ASSERT_EQ(e_.SetRecPort(ch_, 0, nullptr, "127.0.0.1", 0), 0);
    }
    void TearDown() override
    {
        // Runs even when a test stops at a failed ASSERT, so a missing library file is not passed
        // on to the next test.
        e_.Terminate();
        qvrtp::SetLibraryFileForTesting(qvrtp::LoadedLib::Srtp, "");
        qvrtp::SetLibraryFileForTesting(qvrtp::LoadedLib::AvCodec, "");
        qvrtp::SetLibraryFileForTesting(qvrtp::LoadedLib::Bcg729, "");
    }
    // The payload type of the first packet the channel sends (-1: none).
    int FirstSentPayloadType()
    {
        // EXPECT rather than ASSERT, because ASSERT returns without a value and would not compile
        // in a function that returns int.
        EXPECT_EQ(e_.SetSendPort(ch_, peer_.Port(), 0), 0);
        EXPECT_EQ(e_.SetSendIP(ch_, vplat::DottedText(peer_.Ip()).c_str()), 0);
        EXPECT_EQ(e_.StartSend(ch_), 0);
        std::optional<vtest::Bytes> got;
        step_.Add(e_);
        if (!step_.RunUntil([&] { return (got = peer_.Receive(0)).has_value(); }, 200))
            return -1;
        // The second RTP byte carries the marker bit on top of the 7-bit payload type: 0x88 and
        // 0x08 both give 8.
        return (*got)[1] & 0x7F;
    }
    // Neither sending nor receiving takes the codec: it is unsupported.
    void ExpectRefused(const VoiceCodecRecord& codec)
    {
        // The error is read after each call, so that each direction proves its own refusal. The
        // two attempts also let the callers check that the trace line comes only once.
        EXPECT_EQ(e_.SetSendCodec(ch_, &codec), -1);
        EXPECT_EQ(e_.GetLastError(), kQvrtpBadCodec);
        EXPECT_EQ(e_.SetRecPayloadType(ch_, &codec), -1);
        EXPECT_EQ(e_.GetLastError(), kQvrtpBadCodec);
    }
    vtvoice::Stepper step_;
    // Built from step_, so it must be declared after it; it is then also destroyed first.
    VoiceEngine e_{step_.EngineOptions(false)};
    vtest::UdpPeer peer_;
    int ch_ = -1;
};

TEST_F(VoiceLibs, NeitherIsLoadedUntilFirstUse)
{
    // A library stays visible here once any test has loaded it, so the check only means something
    // in a fresh process.
    if (vtest::MappedInProcess("libsrtp2") || vtest::MappedInProcess("libavcodec")
        || vtest::MappedInProcess("libbcg729"))
        GTEST_SKIP() << "an earlier test of this process loaded them";
    VoiceCodecRecord pcmu;
    VoiceEngine::GetCodec(5, &pcmu);
    ASSERT_EQ(e_.SetSendCodec(ch_, &pcmu), 0);
    EXPECT_FALSE(vtest::MappedInProcess("libsrtp2"));
    EXPECT_FALSE(vtest::MappedInProcess("libavcodec"));
    EXPECT_FALSE(vtest::MappedInProcess("libbcg729"));
    VoiceCodecRecord g729;
    VoiceEngine::GetCodec(2, &g729);
    ASSERT_EQ(e_.SetSendCodec(ch_, &g729), 0);
    EXPECT_TRUE(vtest::MappedInProcess("libbcg729"));
    // Back to a codec that needs no library, so that SRTP is the only new demand in the next step.
    ASSERT_EQ(e_.SetSendCodec(ch_, &pcmu), 0);
    ASSERT_EQ(e_.EnableSRTP(true, ch_, 1, 30, 3, 20, 10, 3, kKey), 0);
    EXPECT_TRUE(vtest::MappedInProcess("libsrtp2"));
    EXPECT_FALSE(vtest::MappedInProcess("libavcodec"));
    VoiceCodecRecord g723;
    VoiceEngine::GetCodec(9, &g723);
    ASSERT_EQ(e_.SetSendCodec(ch_, &g723), 0);
    EXPECT_TRUE(vtest::MappedInProcess("libavcodec"));
}

TEST_F(VoiceLibs, WithoutLibsrtp2SrtpIsRefusedAndTracedOnce)
{
    // Set up before the library is replaced, so that no line is missed.
    TraceLines trace;
    qvrtp::SetLibraryFileForTesting(qvrtp::LoadedLib::Srtp, "libvocantra-no-such-srtp.so.1");
    for (bool send : {true, false}) {
        EXPECT_EQ(e_.EnableSRTP(send, ch_, 1, 30, 3, 20, 10, 3, kKey), -1);
        EXPECT_EQ(e_.GetLastError(), kQvrtpSrtpError);
    }
    // Both directions were refused, yet one line is expected: the failure is not traced again on
    // each try.
    EXPECT_EQ(trace.Count("SRTP (libsrtp2) unavailable"), 1);
    // The library back: SRTP works again.
    qvrtp::SetLibraryFileForTesting(qvrtp::LoadedLib::Srtp, "");
    EXPECT_EQ(e_.EnableSRTP(true, ch_, 1, 30, 3, 20, 10, 3, kKey), 0);
}

TEST_F(VoiceLibs, WithoutLibavcodecG7231IsAnUnsupportedCodecAndTheCallGoesOn)
{
    TraceLines trace;
    qvrtp::SetLibraryFileForTesting(qvrtp::LoadedLib::AvCodec, "libvocantra-no-such-avcodec.so.59");
    VoiceCodecRecord g723, pcma;
    VoiceEngine::GetCodec(9, &g723);
    VoiceEngine::GetCodec(6, &pcma);
    // Set before the refusal, so that there is a working codec for the channel to keep.
    ASSERT_EQ(e_.SetSendCodec(ch_, &pcma), 0);
    ExpectRefused(g723);
    EXPECT_EQ(trace.Count("G.723.1 (libavcodec) unavailable"), 1);

    // The channel kept its codec: it sends PCMA.
    EXPECT_EQ(FirstSentPayloadType(), 8);
    // G.723.1 packets that come in are of no known payload.
    ASSERT_EQ(e_.StartListen(ch_), 0);
    // A 12-byte RTP header and 24 bytes of payload. 0x80 is version 2 with no padding, extension
    // or contributing sources, and 4 is the static payload type of G.723.1.
    std::vector<uint8_t> pkt(12 + 24, 0);
    pkt[0] = 0x80;
    pkt[1] = 4;
    // Handed straight to the engine without a socket, so the counters can be read at once. The
    // packet counts as unknown and not as received.
    e_.ReceiveDatagram(ch_, pkt.data(), pkt.size());
    EXPECT_EQ(e_.GetChannelStats(ch_).unknownPayload, 1u);
    EXPECT_EQ(e_.GetChannelStats(ch_).packetsReceived, 0u);
}

TEST_F(VoiceLibs, WithoutLibbcg729G729IsAnUnsupportedCodecUntilItIsBack)
{
    TraceLines trace;
    qvrtp::SetLibraryFileForTesting(qvrtp::LoadedLib::Bcg729, "libvocantra-no-such-bcg729.so.0");
    VoiceCodecRecord g729, pcmu;
    VoiceEngine::GetCodec(2, &g729);
    VoiceEngine::GetCodec(0, &pcmu);
    ASSERT_EQ(e_.SetSendCodec(ch_, &pcmu), 0);
    ExpectRefused(g729);
    EXPECT_EQ(trace.Count("G.729 (libbcg729) unavailable"), 1);
    // The trace line must also name the file that could not be loaded.
    EXPECT_EQ(trace.Count("libvocantra-no-such-bcg729.so.0"), 1);

    // The library back: G.729 packets go out.
    qvrtp::SetLibraryFileForTesting(qvrtp::LoadedLib::Bcg729, "");
    ASSERT_EQ(e_.SetSendCodec(ch_, &g729), 0);
    // Sending starts only here, after the switch, so the first packet must already be G.729,
    // static payload type 18.
    EXPECT_EQ(FirstSentPayloadType(), 18);
}

} // namespace

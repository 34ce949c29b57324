// The engine against ffmpeg as a real RTP/SRTP peer, both directions.
#include "VoiceTestUtil.h"

#include "common/TestEnv.h"
#include "qvrtp/VoiceEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <ostream>
#include <thread>

using qvrtp::VoiceEngine;

namespace {

// Passes a known signal between the engine and an ffmpeg child process over loopback and compares
// what comes out with what went in, once per direction for PCMU and PCMA, plain and under SRTP. A
// Case configures both sides, so codecIndex, ffCodec and pt must all name the same codec. The
// fixture provides the folder, engine and channel; each test then sets ports, key and codec before
// any media flows. ffmpeg runs in real time, so the tests wait by the wall clock.
struct Case {
    const char* name;
    int codecIndex;      // engine codec table index
    const char* ffCodec; // ffmpeg encoder
    int pt;
    bool srtp;
};

// Master key and salt in one run, 16 + 14 = 30 bytes, as AES_CM_128_HMAC_SHA1_80 takes them. The
// engine gets the raw bytes and ffmpeg the same ones in Base64.
const unsigned char kKey[30]
    = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff,
       0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failure would print the parameter as raw bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class VoiceInterop : public ::testing::TestWithParam<Case> {
protected:
    // Every 200 ms of `got` is found in `ref` with a correlation above 0.99.
    // Windows, not one lag for the whole: the jitter buffer may stretch or
    // trim the timeline by 10 ms on a loaded machine, which moves the lag
    // but is not a fault of the voice path; one such seam may cost a window.
    static void ExpectSameSignal(const std::vector<int16_t>& ref, const std::vector<int16_t>& got,
                                 bool circular)
    {
        auto c = vtvoice::WindowCorrelations(ref, got, 1600, circular);
        // An empty result would otherwise pass the last check, since 0 + 1 >= 0.
        ASSERT_GE(c.size(), 5u);
        size_t good = 0;
        std::string all;
        for (double x : c) {
            good += x > 0.99;
            all += std::to_string(x) + " ";
        }
        // One bad window is allowed: of 7 windows, 6 good ones pass (6 + 1 >= 7) and 5 fail. The
        // message lists each correlation, which shows whether one seam or the whole signal is off.
        EXPECT_GE(good + 1, c.size()) << all;
    }

    void SetUp() override
    {
        // The skip leaves SetUp before engine_ exists, and googletest still runs TearDown, hence
        // the null check there.
        if (!vtvoice::HaveFfmpeg())
            GTEST_SKIP() << "ffmpeg not installed";
        dir_ = vtest::MakeTempFolder("interop").toStdString();
        VoiceEngine::Options o;
        o.openDevices = false;
        engine_ = std::make_unique<VoiceEngine>(o);
        ASSERT_EQ(engine_->Init(), 0);
        ch_ = engine_->CreateChannel();
        ASSERT_GE(ch_, 0);
    }
    void TearDown() override
    {
        if (engine_)
            engine_->Terminate();
    }
    // Binds the channel to a free even/odd pair on loopback.
    int BindPair()
    {
        // A port found free can be taken by another process before SetRecPort binds it, so a
        // failed bind leads to a new pair, up to 20 times. Callers must check for -1.
        for (int i = 0; i < 20; ++i) {
            int p = vtvoice::FreePortPair();
            if (p > 0 && engine_->SetRecPort(ch_, p, nullptr, "127.0.0.1", p + 1) == 0)
                return p;
        }
        return -1;
    }
    std::string dir_;
    std::unique_ptr<VoiceEngine> engine_;
    int ch_ = -1;
};

TEST_P(VoiceInterop, FfmpegSendsEngineRecordsTheSameSignal)
{
    const Case& c = GetParam();
    auto src = vtvoice::TestSignal(8000, 2000, 7);
    std::string srcPath = dir_ + "/src.wav", recPath = dir_ + "/rec.wav";
    ASSERT_TRUE(vtvoice::WriteWav(srcPath, src, 8000));
    int port = BindPair();
    ASSERT_GT(port, 0);
    // The first argument picks the direction: false protects what is received, true in the other
    // test what is sent. The key is in place before StartListen, so no packet is handled without
    // it.
    if (c.srtp) {
        ASSERT_EQ(engine_->EnableSRTP(false, ch_, 1, 30, 3, 20, 10, 3, kKey), 0);
    }
    ASSERT_EQ(engine_->StartListen(ch_), 0);
    ASSERT_EQ(engine_->StartPlayout(ch_), 0);
    // Entry 5 serves as a template: only the name in this local copy changes, to ask for a
    // recording in linear 16-bit samples.
    VoiceCodecRecord l16;
    ASSERT_EQ(VoiceEngine::GetCodec(5, &l16), 0);
    std::snprintf(l16.plname, sizeof l16.plname, "L16");
    ASSERT_EQ(engine_->StartRecording(ch_, recPath.c_str(), &l16), 0);

    // -re makes ffmpeg read at the signal's own pace instead of sending it in one burst.
    // asetnsamples cuts it into 160 samples, 20 ms at 8000 Hz, per packet, and p=0 leaves a short
    // last frame unpadded. Mono at 8000 Hz is what the static payload types 0 and 8 stand for.
    std::vector<std::string> args = {"ffmpeg",
                                     "-hide_banner",
                                     "-loglevel",
                                     "error",
                                     "-re",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "amovie=" + srcPath + ",asetnsamples=n=160:p=0",
                                     "-ac",
                                     "1",
                                     "-ar",
                                     "8000",
                                     "-acodec",
                                     c.ffCodec};
    std::string url = "rtp://127.0.0.1:" + std::to_string(port);
    if (c.srtp) {
        // ffmpeg applies options to the next file named, so the SRTP ones must come before the
        // output URL.
        args.insert(
            args.end(),
            {"-srtp_out_suite", "AES_CM_128_HMAC_SHA1_80", "-srtp_out_params", vtvoice::Base64(kKey, 30)});
        url = "srtp://127.0.0.1:" + std::to_string(port);
    }
    args.insert(args.end(), {"-f", "rtp", url});
    auto proc = vtvoice::Spawn(args, dir_ + "/ffmpeg.log");
    int rc = vtvoice::WaitProc(proc, 15000);
    ASSERT_EQ(rc, 0) << "ffmpeg failed, see " << dir_ << "/ffmpeg.log";
    // Let the jitter buffer play out what is left.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    ASSERT_EQ(engine_->StopRecording(ch_), 0);

    auto st = engine_->GetChannelStats(ch_);
    // More than 90 packets of 20 ms is over 1.8 s of voice, so a sender that stops early fails
    // here.
    EXPECT_GT(st.packetsReceived, 90u);
    EXPECT_EQ(st.authFailed, 0u);
    EXPECT_EQ(st.malformed, 0u);
    int rate = 0;
    auto rec = vtvoice::ReadWav(recPath, &rate);
    ASSERT_EQ(rate, 8000);
    ASSERT_GT(rec.size(), src.size());
    // The recording is the reference to search in, because it starts before ffmpeg sends and runs
    // on after it, so the source lies somewhere inside it.
    ExpectSameSignal(rec, src, false);
    EXPECT_EQ(st.late, 0u);
    EXPECT_EQ(st.duplicates, 0u);
}

TEST_P(VoiceInterop, EngineSendsFfmpegDecodesTheSameSignal)
{
    const Case& c = GetParam();
    auto src = vtvoice::TestSignal(8000, 2000, 11);
    std::string srcPath = dir_ + "/src.wav", outPath = dir_ + "/out.wav", sdpPath = dir_ + "/in.sdp";
    ASSERT_TRUE(vtvoice::WriteWav(srcPath, src, 8000));
    int peer = vtvoice::FreePortPair();
    ASSERT_GT(peer, 0);
    ASSERT_GT(BindPair(), 0);
    {
        // The block closes the stream, so the whole description is on disk before ffmpeg opens it.
        std::ofstream sdp(sdpPath);
        sdp << "v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=voice\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
            << "m=audio " << peer << (c.srtp ? " RTP/SAVP " : " RTP/AVP ") << c.pt << "\r\n"
            << "a=rtpmap:" << c.pt << (c.pt == 0 ? " PCMU/8000" : " PCMA/8000") << "\r\n";
        if (c.srtp)
            sdp << "a=crypto:1 AES_CM_128_HMAC_SHA1_80 inline:" << vtvoice::Base64(kKey, 30) << "\r\n";
    }
    // ffmpeg starts first so that it is listening when the engine sends. The whitelist is needed
    // because an SDP read from a file may not open network protocols by default. -t 1.5 ends the
    // output by itself, at 12000 samples.
    auto proc = vtvoice::Spawn({"ffmpeg", "-hide_banner", "-loglevel", "error", "-protocol_whitelist",
                                "file,udp,rtp,srtp,crypto", "-i", sdpPath, "-t", "1.5", "-ac", "1", "-ar",
                                "8000", "-y", outPath},
                               dir_ + "/ffmpeg.log");
    VoiceCodecRecord rec;
    ASSERT_EQ(VoiceEngine::GetCodec(c.codecIndex, &rec), 0);
    ASSERT_EQ(engine_->SetSendCodec(ch_, &rec), 0);
    if (c.srtp) {
        ASSERT_EQ(engine_->EnableSRTP(true, ch_, 1, 30, 3, 20, 10, 3, kKey), 0);
    }
    ASSERT_EQ(engine_->SetSendPort(ch_, peer, 0), 0);
    ASSERT_EQ(engine_->SetSendIP(ch_, "127.0.0.1"), 0);
    // No sound device is open, so the file stands in for the microphone.
    ASSERT_EQ(engine_->PlayPCMAsMicrophone(-1, srcPath.c_str(), 0, 1, 1, 1.0f), 0);
    // ffmpeg needs a moment to open its socket; the looped file keeps coming.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(engine_->StartSend(ch_), 0);
    int rc = vtvoice::WaitProc(proc, 15000);
    ASSERT_EQ(rc, 0) << "ffmpeg failed, see " << dir_ << "/ffmpeg.log";
    int rate = 0;
    auto got = vtvoice::ReadWav(outPath, &rate);
    ASSERT_EQ(rate, 8000);
    ASSERT_GT(got.size(), 8000u);
    // Leave out the first packets, where ffmpeg may start mid-stream.
    std::vector<int16_t> body(got.begin() + 800, got.end());
    // The looped source can be at any point when ffmpeg starts to hear it, so the comparison wraps
    // round the end of src.
    ExpectSameSignal(src, body, true);
}

// The last argument names each test after its case, as in PCMU_SRTP. Names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Codecs, VoiceInterop,
                         ::testing::Values(Case{"PCMU", 5, "pcm_mulaw", 0, false},
                                           Case{"PCMA", 6, "pcm_alaw", 8, false},
                                           Case{"PCMU_SRTP", 5, "pcm_mulaw", 0, true},
                                           Case{"PCMA_SRTP", 6, "pcm_alaw", 8, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

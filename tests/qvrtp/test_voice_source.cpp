// Whose packets a channel takes: any sender, none, or one address (any
// port of it), RTP and RTCP alike, the others dropped and counted; and the
// reports of a channel that no longer sends or plays stop.
#include "VoiceTestUtil.h"

#include "common/UdpPeer.h"
#include "platform/ByteOrder.h"
#include "platform/NetSocket.h"
#include "qvrtp/VoiceEngine.h"

#include <gtest/gtest.h>

using qvrtp::VoiceEngine;

namespace {

std::vector<uint8_t> Rtp(uint16_t seq, uint32_t ssrc)
{
    std::vector<uint8_t> p(12 + 160, 0xFF);
    p[0] = 0x80;
    p[1] = 0; // PCMU
    vplat::PutBE16(p.data() + 2, seq);
    vplat::PutBE32(p.data() + 4, uint32_t(seq) * 160);
    vplat::PutBE32(p.data() + 8, ssrc);
    return p;
}

// An empty receiver report of ssrc.
std::vector<uint8_t> Rtcp(uint32_t ssrc)
{
    std::vector<uint8_t> p(8);
    p[0] = 0x80;
    p[1] = 201;
    vplat::PutBE16(p.data() + 2, 1);
    vplat::PutBE32(p.data() + 4, ssrc);
    return p;
}

class SourceFilter : public ::testing::Test {
protected:
    void SetUp() override
    {
        VoiceEngine::Options o;
        o.openDevices = false;
        o.mediaThread = false;
        engine = std::make_unique<VoiceEngine>(o);
        ASSERT_EQ(0, engine->Init());
        ch = engine->CreateChannel();
        local = vtest::RandomLoopback();
        const std::string ip = vplat::DottedText(local);
        ASSERT_EQ(0, engine->SetRecPort(ch, 0, nullptr, ip.c_str(), 0));
        ASSERT_EQ(0, engine->StartListen(ch));
        ASSERT_EQ(0, engine->StartPlayout(ch));
        rtp = {local, uint16_t(engine->LocalRtpPort(ch))};
        rtcp = {local, uint16_t(engine->LocalRtcpPort(ch))};
    }
    // Each peer sends one RTP packet and one report; the engine takes them.
    void SendFrom(std::initializer_list<const vtest::UdpPeer*> peers)
    {
        for (const vtest::UdpPeer* p : peers) {
            ++seq;
            ASSERT_TRUE(p->SendTo(Rtp(seq, 0x1000u + seq), rtp));
            ASSERT_TRUE(p->SendTo(Rtcp(0x1000u + seq), rtcp));
        }
        for (int i = 0; i < 20; ++i) // datagrams on loopback are there at once, or nearly
            engine->Tick();
    }
    std::unique_ptr<VoiceEngine> engine;
    int ch = -1;
    uint32_t local = 0;
    vplat::Endpoint rtp, rtcp;
    uint16_t seq = 0;
};

TEST_F(SourceFilter, OneAddressAnyPortNoneAndAny)
{
    vtest::UdpPeer peer, stranger;
    vtest::UdpPeer samePeerOtherPort(peer.Ip());
    ASSERT_TRUE(peer.Ok() && samePeerOtherPort.Ok() && stranger.Ok());
    const std::string peerIp = vplat::DottedText(peer.Ip());

    ASSERT_EQ(0, engine->SetRecSourceAddress(ch, peerIp.c_str()));
    SendFrom({&peer, &samePeerOtherPort, &stranger});
    qvrtp::ChannelStats s = engine->GetChannelStats(ch);
    EXPECT_EQ(2u, s.packetsReceived) << "the peer, from either of its ports";
    EXPECT_EQ(2u, s.rtcpReceived);
    EXPECT_EQ(2u, s.foreignSource) << "the stranger's packet and report";

    ASSERT_EQ(0, engine->SetRecSourceAddress(ch, ""));
    SendFrom({&peer});
    s = engine->GetChannelStats(ch);
    EXPECT_EQ(2u, s.packetsReceived) << "none taken while no call names a sender";
    EXPECT_EQ(4u, s.foreignSource);

    ASSERT_EQ(0, engine->SetRecSourceAddress(ch, nullptr));
    SendFrom({&stranger});
    EXPECT_EQ(3u, engine->GetChannelStats(ch).packetsReceived) << "any sender";

    EXPECT_EQ(-1, engine->SetRecSourceAddress(ch, "not an address"));
    EXPECT_EQ(-1, engine->SetRecSourceAddress(ch + 7, nullptr));
}

TEST(Reports, EndWithTheCallsVoice)
{
    vtvoice::Stepper step;
    VoiceEngine e(step.EngineOptions(false));
    step.Add(e);
    ASSERT_EQ(0, e.Init());
    // The second channel's call goes on and keeps the engine ticking.
    const int ch = e.CreateChannel();
    const int other = e.CreateChannel();
    vtest::UdpPeer farEnd(vplat::kLoopbackIp);
    ASSERT_TRUE(farEnd.Ok());
    for (int c : {ch, other}) {
        ASSERT_EQ(0, e.SetRecPort(c, 0, nullptr, "127.0.0.1", 0));
        ASSERT_EQ(0, e.SetSendPort(c, farEnd.Port(), 0));
        ASSERT_EQ(0, e.SetSendIP(c, "127.0.0.1"));
        ASSERT_EQ(0, e.StartListen(c));
        ASSERT_EQ(0, e.StartPlayout(c));
    }
    // Receiving only: receiver reports go to the far end.
    step.Run(6500);
    const uint64_t during = e.GetChannelStats(ch).rtcpSent;
    EXPECT_GE(during, 1u);
    ASSERT_EQ(0, e.StopPlayout(ch));
    step.Run(11000);
    EXPECT_EQ(during, e.GetChannelStats(ch).rtcpSent) << "a channel that only listens reports nothing";
    EXPECT_GT(e.GetChannelStats(other).rtcpSent, during) << "the call that goes on still reports";
}

} // namespace

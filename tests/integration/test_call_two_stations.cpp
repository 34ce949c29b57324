// Two stations call each other through the test PBX on loopback: this
// test's terminal and a `vocantra` program (see CallFixture.h). The child
// calls here, here rings and answers, the tones of both microphones are
// heard at the other end with PCMU, with G.729, with SRTP and through the
// PBX's relay; hold and resume; the child hangs up and here logs one
// record of the right type and duration. Then: here calls the child; a
// call not answered is a missed one; RTP from a third address is not
// heard; a recorded call is a WAV file that sox reads and that holds what
// was heard; the log-out ends a call and its recording.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include "common/TestEnv.h"
#include "common/ToneDetect.h"
#include "common/UdpPeer.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCallRecord.h"
#include "core/UnitCallTable.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLogin.h"
#include "integration/CallFixture.h"
#include "media/UnitCallRecording.h"
#include "media/UnitGipsVoiceEngineLib.h"
#include "media/VoiceChannelTestUtil.h"
#include "platform/ByteOrder.h"
#include "platform/G711.h"
#include "platform/SoundDevice.h"
#include "platform/WavFile.h"
#include "qvrtp/VoiceEngine.h"

using calltest::TwoStations;
using testpbx::CallPbx;

namespace {

// One way of carrying the voice. payloadType is the RTP number, 0 for PCMU and 18 for G.729, and
// name becomes the last part of the test's name.
struct Variant {
    const char* name;
    int payloadType;
    bool srtp;
    bool relay;
};

// The HHMMSS text expected in a call record, with parts of a second cut off: 3,725,900,000 us
// gives 3725 s, which is 1 h, 62 % 60 = 2 min and 5 s, so "010205".
QString Duration(int64_t us)
{
    const int64_t s = us / 1000000;
    return QStringLiteral("%1%2%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Runs its test once for each Variant; Options turns the variant into the PBX's settings, so the
// test body branches only where relay or SRTP can be observed.
class Calls : public TwoStations, public ::testing::WithParamInterface<Variant> {
protected:
    CallPbx::Options Options() const
    {
        CallPbx::Options o;
        o.payloadType = GetParam().payloadType;
        o.srtp = GetParam().srtp;
        o.relay = GetParam().relay;
        o.wrapKey = wrapKey.toLatin1();
        return o;
    }
    // Polled from before the first call is shown, hence the null check. The number must match too,
    // so a call from elsewhere does not count.
    bool Rings() const
    {
        const CallInfo* c = LastCallShown();
        return c && c->Status == kCallStatusRinging && c->sConnectedID == QLatin1String("302");
    }
    bool InState(CallPbx::State s) const { return calls.CallState() == s; }
};

TEST_P(Calls, TheChildCallsHereAndHangsUp)
{
    // Started before the stations come up, so that the SRTP lines looked for further down are
    // caught whenever they are written.
    vtch::StartTraceCapture();
    ASSERT_TRUE(BothUp(Options()));
    calls.Dial(child, "301");
    ASSERT_TRUE(WaitFor([&] { return Rings(); })) << "here rings with the child's number";
    // The logged duration counts from the ringing, not from the answer, so this is the start for
    // the value expected at the end.
    const int64_t ringUs = clock.NowUs();
    EXPECT_EQ(cti::kIcmRing, LastCallShown()->dwCallType);
    EXPECT_EQ(1, CountActiveCalls());

    // Answer with the speaker key.
    SendKeyEvent(1, kKeySpeaker);
    ASSERT_TRUE(WaitFor([&] { return InState(CallPbx::State::Connected); }));
    // The PBX and the terminal reach the connected state separately, so each is waited for.
    ASSERT_TRUE(WaitFor([&] { return LastCallShown()->Status == kCallStatusConnected; }));
    EXPECT_EQ(1u, gVoiceChannels.load());
    EXPECT_TRUE(WaitFor([&] { return HereHearsTone(kChildTone); }, 10000))
        << "here hears the child: " << HereHears(kChildTone);
    EXPECT_FALSE(HereHearsTone(kHereTone)) << "no echo of here's own voice";
    EXPECT_TRUE(WaitFor([&] { return ChildHearsTone(kHereTone); }, 10000))
        << "the child hears here: " << ChildHears(kHereTone, 1000);
    const qvrtp::ChannelStats stats = qvrtp::DefaultEngine().GetChannelStats(0);
    // A wrong SRTP key would show as failed authentication and a wrong codec as an unknown
    // payload, even if some voice still came through.
    EXPECT_EQ(0u, stats.authFailed);
    EXPECT_EQ(0u, stats.unknownPayload);
    if (GetParam().relay) {
        EXPECT_GT(calls.Relayed(), 50u) << "the voice went through the PBX's relay";
        // 20 ms a packet: 160 bytes of PCMU or 20 of G.729 behind the RTP
        // header, and SRTP's 10-byte tag.
        const int payload = GetParam().payloadType == 18 ? 20 : 160;
        // G729Relay gives 12 + 20 = 32 bytes and SrtpRelay 12 + 160 + 10 = 182, so the size shows
        // that the relay carried the codec and the protection asked for.
        EXPECT_EQ(12 + payload + (GetParam().srtp ? 10 : 0), calls.LastRelayedSize());
    }
    if (GetParam().srtp) {
        // Both ends would hear the tones just as well over plain RTP; only the trace tells that
        // SRTP was switched on in both directions.
        EXPECT_TRUE(vtch::TraceText().contains(QLatin1String("GIPSVE_EnableSRTPReceive 0 = ")));
        EXPECT_TRUE(vtch::TraceText().contains(QLatin1String("GIPSVE_EnableSRTPSend 0 = ")));
        EXPECT_FALSE(vtch::TraceText().contains(QLatin1String("stays plain")));
    }
    // Together with the 2000 ms before the hang-up this puts at least 5 s into the call, so the
    // duration compared is not zero.
    Advance(3000);

    // Hold and resume with the hold key (paced by the key worker).
    PressPacedKey(kKeyHold);
    ASSERT_TRUE(WaitFor([&] { return InState(CallPbx::State::Held); }));
    ASSERT_TRUE(WaitFor([&] { return gVoiceChannels.load() == 0; }));
    // Taken only after the voice has stopped: samples played before the mark still hold the
    // child's tone and would spoil the check for silence.
    size_t mark = HereMark();
    Pass(700);
    EXPECT_FALSE(HereHearsTone(kChildTone, mark))
        << "held: " << HereHears(kChildTone, 400, mark) << " over " << HereMark() - mark << " samples; voice "
        << gVoiceChannels.load() << " idle " << qvrtp::DefaultEngine().IsIdle();
    PressPacedKey(kKeyHold);
    ASSERT_TRUE(WaitFor([&] { return InState(CallPbx::State::Connected); }));
    // A new mark, so that only voice played after the resume can satisfy the wait.
    mark = HereMark();
    EXPECT_TRUE(WaitFor([&] { return HereHearsTone(kChildTone, mark); }, 10000)) << "resumed";
    EXPECT_EQ(1, CountActiveCalls()) << "hold and resume are one call";

    // The child hangs up: one record here.
    Advance(2000);
    // Read before the key is pressed, so the time spent waiting for the record stays out of the
    // expected duration.
    const int64_t endUs = clock.NowUs();
    calls.Press(child, testpbx::kSpeakerKey);
    ASSERT_TRUE(WaitFor([&] { return !phone.log.empty(); }));
    // The wait above ends with the first record; this pause gives a wrongly logged second one time
    // to appear before they are counted.
    Pass(200);
    ASSERT_EQ(1u, phone.log.size());
    EXPECT_EQ(QStringLiteral("302"), phone.log[0].number);
    // An answered call from the child is logged as A1; the scenes below expect A2 for one not
    // answered and D1 for a call out.
    EXPECT_EQ(QStringLiteral("A1"), phone.log[0].type);
    EXPECT_EQ(Duration(endUs - ringUs), phone.log[0].duration);
    EXPECT_EQ(QString(), phone.log[0].line);
    EXPECT_EQ(0, CountActiveCalls());
    EXPECT_EQ(0u, gVoiceChannels.load());
    EXPECT_EQ(kCallStatusDisconnected, LastCallShown()->Status);
    mark = HereMark();
    Pass(700);
    EXPECT_FALSE(HereHearsTone(kChildTone, mark)) << "the voice ended with the call";
}

// Covers both codecs directly and through the relay, and SRTP with PCMU on both paths. The names
// must be unique and hold only letters, digits or underscores, as they end the test names:
// Codecs/Calls.TheChildCallsHereAndHangsUp/G729Relay.
INSTANTIATE_TEST_SUITE_P(
    Codecs, Calls,
    ::testing::Values(Variant{"Pcmu", 0, false, false}, Variant{"G729", 18, false, false},
                      Variant{"PcmuSrtp", 0, true, false}, Variant{"G729Relay", 18, false, true},
                      Variant{"SrtpRelay", 0, true, true}),
    [](const ::testing::TestParamInfo<Variant>& i) { return std::string(i.param.name); });

// Single scenes that do not depend on the codec or the path, so Options sets only the wrap key and
// leaves the rest at the PBX's defaults.
class Scenes : public TwoStations {
protected:
    CallPbx::Options Options() const
    {
        CallPbx::Options o;
        o.wrapKey = wrapKey.toLatin1();
        return o;
    }
    // The child calls here and here answers.
    void Connected()
    {
        calls.Dial(child, "301");
        ASSERT_TRUE(WaitFor([&] { return calls.CallState() == CallPbx::State::Ringing; }));
        // The speaker key is meant to answer, so it is pressed only once the terminal itself
        // counts the call, not merely when the PBX rings.
        ASSERT_TRUE(WaitFor([&] { return CountActiveCalls() == 1; }));
        SendKeyEvent(1, kKeySpeaker);
        ASSERT_TRUE(WaitFor([&] { return calls.CallState() == CallPbx::State::Connected; }));
        // Returns with voice already flowing, so a recording or a silence check that follows does
        // not start in the gap before the first packets.
        ASSERT_TRUE(WaitFor([&] { return HereHearsTone(kChildTone); }, 10000));
    }
};

TEST_F(Scenes, HereCallsTheChildAndHangsUp)
{
    ASSERT_TRUE(BothUp(Options()));
    // A whole dial string: the newest generation takes it as one message.
    SendKeyEvent(3, 0, QStringLiteral("302"));
    ASSERT_TRUE(WaitFor([&] { return calls.CallState() == CallPbx::State::Ringing; }));
    ASSERT_TRUE(WaitFor([&] { return LastCallShown() && LastCallShown()->Status == kCallStatusRinging; }));
    EXPECT_EQ(QStringLiteral("302"), LastCallShown()->sConnectedID);
    // For a call out, too, the duration starts at the ringing, before the child answers.
    const int64_t ringUs = clock.NowUs();
    calls.Press(child, testpbx::kSpeakerKey); // the child answers
    ASSERT_TRUE(WaitFor([&] { return calls.CallState() == CallPbx::State::Connected; }));
    EXPECT_TRUE(WaitFor([&] { return HereHearsTone(kChildTone); }, 10000));
    EXPECT_TRUE(WaitFor([&] { return ChildHearsTone(kHereTone); }, 10000));
    Advance(4000);
    // The same key that answers a ringing call ends a connected one.
    SendKeyEvent(1, kKeySpeaker);
    ASSERT_TRUE(WaitFor([&] { return !phone.log.empty(); }));
    ASSERT_EQ(1u, phone.log.size());
    EXPECT_EQ(QStringLiteral("302"), phone.log[0].number);
    EXPECT_EQ(QStringLiteral("D1"), phone.log[0].type) << "an internal call out, answered";
    EXPECT_EQ(Duration(clock.NowUs() - ringUs), phone.log[0].duration);
}

TEST_F(Scenes, ACallNotAnsweredIsAMissedOne)
{
    ASSERT_TRUE(BothUp(Options()));
    calls.Dial(child, "301");
    // The terminal must hold the call before the clock moves, or the 7000 ms would not all count
    // towards the "000007" expected below.
    ASSERT_TRUE(WaitFor([&] { return CountActiveCalls() == 1; }));
    Advance(7000);
    calls.Press(child, testpbx::kSpeakerKey); // the child gives up
    ASSERT_TRUE(WaitFor([&] { return !phone.log.empty(); }));
    ASSERT_EQ(1u, phone.log.size());
    EXPECT_EQ(QStringLiteral("302"), phone.log[0].number);
    EXPECT_EQ(QStringLiteral("A2"), phone.log[0].type);
    EXPECT_EQ(QStringLiteral("000007"), phone.log[0].duration);
    EXPECT_EQ(0u, gVoiceChannels.load()) << "no voice ever started";
}

TEST_F(Scenes, RtpFromAThirdAddressIsNotHeard)
{
    ASSERT_TRUE(BothUp(Options()));
    Connected();
    // The counter belongs to the engine, not to this test, so only its growth is compared.
    const uint64_t foreignBefore = qvrtp::DefaultEngine().GetChannelStats(0).foreignSource;
    vtest::UdpPeer stranger;
    ASSERT_TRUE(stranger.Ok());
    // The stranger sends to the terminal's own receiving port for channel 0, so the sender's
    // address is what sets its packets apart.
    const vplat::Endpoint port{testpbx::ParseAddress(hereAddress), gRtpPorts[0].load()};
    const std::vector<int16_t> tone = vtest::SineTone(1300, 8000, 8000, 12000);
    // 1.5 s of a loud tone, paced as a real sender's packets.
    for (int p = 0; p < 75; ++p) {
        std::vector<uint8_t> rtp(12 + 160);
        // A well-formed header: 0x80 is RTP version 2 without padding, extension or extra sources,
        // and the next byte is payload type 0, PCMU. The sequence number grows by 1 and the
        // timestamp by 160 a packet, so the packets are not dropped for their form.
        rtp[0] = 0x80;
        rtp[1] = 0;
        vplat::PutBE16(rtp.data() + 2, uint16_t(p));
        vplat::PutBE32(rtp.data() + 4, uint32_t(p) * 160);
        vplat::PutBE32(rtp.data() + 8, 0x0BADF00D);
        // 160 samples are 20 ms at 8000 Hz. Packet 50 starts at sample 8000 and wraps to 0; a
        // second of 1300 Hz holds whole periods, so the tone goes on without a click.
        for (int i = 0; i < 160; ++i)
            rtp[size_t(12 + i)] = vplat::LinearToUlaw(tone[size_t((p * 160 + i) % 8000)]);
        ASSERT_TRUE(stranger.SendTo(rtp, port));
        Pass(20);
    }
    // 75 packets were sent; the margin of 5 allows for some lost or not yet counted.
    EXPECT_GE(qvrtp::DefaultEngine().GetChannelStats(0).foreignSource - foreignBefore, 70u);
    const double stray = HereHears(1300, 1000);
    EXPECT_LT(stray, 200) << "the stranger's tone is not heard";
    EXPECT_TRUE(HereHearsTone(kChildTone)) << "the call goes on";
}

TEST_F(Scenes, ARecordedCallIsAWavFileOfWhatWasHeard)
{
    ASSERT_TRUE(BothUp(Options()));
    // Emptied first, because the test later expects the folder to hold exactly one file.
    QDir(RecordingFolderFile(QString())).removeRecursively();
    Connected();
    RecordCallOnOff(true);
    ASSERT_TRUE(WaitFor([&] { return gRecording == 1; })) << "the PBX granted the recording";
    EXPECT_EQ(1, calls.RecordRequests());
    Pass(2500);
    // Copied before the hang-up, so that the last 1500 ms compared below are voice and not the
    // silence after the call.
    const std::vector<int16_t> heard = vplat::FakeSound::Played(0);
    const int heardRate = vplat::FakeSound::PlayedFormat(0).sampleRate;
    calls.Press(child, testpbx::kSpeakerKey);
    // The recording flag and the stored row are separate results, and the checks below need both.
    ASSERT_TRUE(WaitFor([&] { return gRecording == 0 && !recordings.rows.empty(); }));

    ASSERT_EQ(1u, recordings.rows.size());
    const auto& row = recordings.rows[0];
    EXPECT_EQ(QStringLiteral("301"), row.owner);
    EXPECT_EQ(QStringLiteral("302"), row.number);
    EXPECT_TRUE(row.fileName.startsWith(QLatin1String("302_"))) << row.fileName.toStdString();
    EXPECT_EQ(RecordingFolderFile(row.fileName + ".wav"), row.path);
    const QStringList files = QDir(RecordingFolderFile(QString())).entryList(QDir::Files);
    EXPECT_EQ(QStringList{row.fileName + ".wav"}, files) << "no working file left";

    std::vector<int16_t> pcm;
    vplat::WavInfo info;
    ASSERT_TRUE(vplat::ReadWavFile(row.path.toStdString(), pcm, info));
    EXPECT_EQ(8000, info.sampleRate);
    EXPECT_GT(info.DurationMs(), 2000);
    if (QStandardPaths::findExecutable("sox").isEmpty()) {
        // A missing sox fails the test instead of skipping it, but the checks on the sound below
        // still run.
        ADD_FAILURE() << "sox is needed to read the recording";
    } else {
        QProcess sox;
        // With these options sox prints only the length in seconds, which is compared as a number.
        sox.start("sox", {"--i", "-D", row.path});
        ASSERT_TRUE(sox.waitForFinished(10000));
        EXPECT_EQ(0, sox.exitCode()) << sox.readAllStandardError().toStdString();
        EXPECT_GT(sox.readAllStandardOutput().trimmed().toDouble(), 2.0);
    }
    // What was heard (the child's tone) and what was said (here's), as the
    // speaker played them.
    const std::vector<int16_t> tail = vtest::LastMs(pcm, 1500, 8000);
    const std::vector<int16_t> heardTail = vtest::LastMs(heard, 1500, heardRate);
    EXPECT_GT(vtest::ToneStrength(tail, kChildTone, 8000), 800);
    EXPECT_GT(vtest::ToneStrength(tail, kHereTone, 8000), 300);
    // A control at a frequency where little is expected: it shows that the strengths found at the
    // two tones are not just noise across the band.
    EXPECT_LT(vtest::ToneStrength(tail, 1700, 8000), 100);
    EXPECT_GT(vtest::ToneStrength(heardTail, kChildTone, heardRate), 800);
    // Here's own tone belongs in the file but not in the speaker, so the recording must mix in the
    // microphone without feeding it back.
    EXPECT_LT(vtest::ToneStrength(heardTail, kHereTone, heardRate), 100)
        << "the speaker plays only the far end";
}

TEST_F(Scenes, TheLogOutEndsTheCallAndItsRecording)
{
    ASSERT_TRUE(BothUp(Options()));
    QDir(RecordingFolderFile(QString())).removeRecursively();
    Connected();
    RecordCallOnOff(true);
    ASSERT_TRUE(WaitFor([&] { return gRecording == 1; }));
    Pass(500);
    Advance(5000);
    // No wait follows: by the time the log-out returns, the recording must be closed and both the
    // call and its file entered.
    LogOutAction();
    EXPECT_EQ(0, gRecording);
    ASSERT_EQ(1u, phone.log.size());
    EXPECT_EQ(QStringLiteral("302"), phone.log[0].number);
    EXPECT_EQ(QStringLiteral("A1"), phone.log[0].type);
    // Whole seconds only, so a fraction on top of the 5000 ms would not show.
    EXPECT_EQ(QStringLiteral("000005"), phone.log[0].duration);
    EXPECT_EQ(0, CountActiveCalls());
    ASSERT_EQ(1u, recordings.rows.size());
    EXPECT_TRUE(QFile::exists(recordings.rows[0].path));
}

TEST(SrtpMaterial, ThePbxWrapsWhatTheTerminalUnwraps)
{
    const QByteArray wrapKey("ThisIsTheWrapKey24chars!");
    // Each byte holds its own index, so a part taken from the wrong offset shows at once.
    const QByteArray plain = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f1011121314151617");
    const QByteArray wrapped = testpbx::WrapSrtpMaterial(wrapKey, plain);
    ASSERT_EQ(24, wrapped.size());
    EXPECT_NE(plain, wrapped);
    uint8_t keySalt[30];
    ASSERT_TRUE(
        UnwrapSrtpKeyMaterial(wrapKey, reinterpret_cast<const uint8_t*>(wrapped.constData()), keySalt));
    EXPECT_EQ(plain.left(16), QByteArray(reinterpret_cast<const char*>(keySalt), 16));
    // The 24 bytes yield a 16-byte key and a 14-byte salt that overlap: the key is bytes 0 to 15
    // and the salt bytes 8 to 21, placed behind the key in keySalt.
    EXPECT_EQ(plain.mid(8, 14), QByteArray(reinterpret_cast<const char*>(keySalt) + 16, 14));
}

} // namespace

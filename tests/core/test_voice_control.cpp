// The PBX's media control over a table of messages (built by the test
// PBX's own builders): which voice and sound operations each voice start,
// stop, codec change, tone, key tone and mix message calls, in order, with
// channels, codecs, addresses, paging groups and SRTP key material; the
// rule that SRTP needs key material of the current call; the recordings
// the PBX starts and ends.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "common/TestEnv.h"
#include "core/CallTestWindows.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCallRecord.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitEventVoice.h"
#include "core/UnitGlobals.h"
#include "core/UnitLamp.h"
#include "media/UnitGipsVoiceEngineLib.h"
#include "pbx/TestPbx.h"

using namespace testpbx;

namespace {

constexpr uint32_t kStation = 0x105;

QString Ip(uint32_t ip)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(ip >> 24)
        .arg((ip >> 16) & 255)
        .arg((ip >> 8) & 255)
        .arg(ip & 255);
}

// Every call as one line of text.
class RecordingVoice : public TVoiceControl {
public:
    // Channels in the log are the engine's: the PBX's 1, 2 and 3 arrive here as 0, 1 and 2, where
    // 2 stands for both channels.
    void SelectCodec(int ch, int pt, bool send) override
    {
        Log(QStringLiteral("codec %1 %2 %3").arg(ch).arg(pt).arg(send ? "send" : "receive"));
    }
    void StartVoicePlayout(int ch) override { Log(QStringLiteral("playout %1").arg(ch)); }
    void StopVoicePlayout(int ch, bool all) override
    {
        Log(QStringLiteral("stop playout %1").arg(All(ch, all)));
    }
    void StartVoiceSend(int ch, uint32_t ip, uint32_t port) override
    {
        Log(QStringLiteral("send %1 %2:%3").arg(ch).arg(Ip(ip)).arg(port));
    }
    void StopVoiceSend(int ch, bool all) override { Log(QStringLiteral("stop send %1").arg(All(ch, all))); }
    void SetMicMute(int ch, bool mute, bool both) override
    {
        Log(QStringLiteral("%1 %2")
                .arg(mute ? "mute" : "unmute")
                .arg(both ? QStringLiteral("both") : QString::number(ch)));
    }
    bool EnableSrtpReceive(int ch, const uint8_t (&key)[40], int length, int mode) override
    {
        return Srtp("receive", ch, key, length, mode);
    }
    bool EnableSrtpSend(int ch, const uint8_t (&key)[40], int length, int mode) override
    {
        return Srtp("send", ch, key, length, mode);
    }
    void DisableSrtpReceive(int ch, bool all) override
    {
        Log(QStringLiteral("plain receive %1").arg(All(ch, all)));
    }
    void DisableSrtpSend(int ch, bool all) override
    {
        Log(QStringLiteral("plain send %1").arg(All(ch, all)));
    }
    // The :: picks the program's own function; without it the method would call itself without
    // end.
    bool IsMulticastAddress(uint32_t ip) override { return ::IsMulticastAddress(ip); }
    void StartMulticastListen(uint32_t group, uint32_t port) override
    {
        // Kept as state and not just logged: MulticastChannel() returns it. After a paging start a
        // 67 ends in "page off", where an ordinary call gives "stop playout 0".
        multicast = 2;
        Log(QStringLiteral("page %1:%2").arg(Ip(group)).arg(port));
    }
    void StopMulticastListen() override
    {
        multicast = -1;
        Log(QStringLiteral("page off"));
    }
    int MulticastChannel() override { return multicast; }
    void ConferenceMixOn() override { Log(QStringLiteral("mix on")); }
    void ConferenceMixOff() override { Log(QStringLiteral("mix off")); }
    int SetSendSsrc(int ch, uint32_t ssrc) override
    {
        Log(QStringLiteral("ssrc %1 %2").arg(ch).arg(ssrc, 8, 16, QLatin1Char('0')));
        return 0;
    }
    void StopPlayoutForKeyTone(int ch) override { Log(QStringLiteral("key tone stops playout %1").arg(ch)); }
    void SetReceiveSource(int ch, uint32_t ip) override
    {
        Log(QStringLiteral("source %1 %2").arg(ch).arg(ip ? Ip(ip) : QStringLiteral("none")));
    }
    void SwitchAudioPath(int path) override { Log(QStringLiteral("path %1").arg(path)); }
    void SetVolumeLevel(int level) override { Log(QStringLiteral("level %1").arg(level)); }
    void PlayToneByType(bool on, int tone) override
    {
        Log(QStringLiteral("tone %1 %2").arg(on ? "on" : "off").arg(tone));
    }
    void PlayKeyTone(const QString& file) override
    {
        Log(QStringLiteral("key tone ") + QFileInfo(file).fileName());
    }

    QStringList calls;
    int multicast = 0;
    bool srtpWorks = true;

private:
    static QString All(int ch, bool all) { return all ? QStringLiteral("all") : QString::number(ch); }
    void Log(const QString& line) { calls << line; }
    bool Srtp(const char* dir, int ch, const uint8_t (&key)[40], int length, int mode)
    {
        // Four of the 40 key bytes are logged, enough to tell the test key from zeroed memory:
        // a1a2a3a4 against 00000000. The line is written before the result is returned, so a
        // refused key is logged too.
        Log(QStringLiteral("srtp %1 %2 mode %3 length %4 key %5")
                .arg(QLatin1String(dir))
                .arg(ch)
                .arg(mode)
                .arg(length)
                .arg(QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(key), 4).toHex())));
        return srtpWorks;
    }
};

class VoiceControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gPhoneWindowServices = &windows;
        gMessagingServices = &messages;
        // This pointer and the two above it lead into the fixture's own members, so TearDown() has
        // to clear them before those members are destroyed.
        SetVoiceControl(&voice);
        InstallEventProcessor();
        gStationId = kStation;
        gVoiceChannels = 0;
        gMicMutedByPbx = false;
        gCoCallActive = false;
        gDialVolumeActive = false;
        gPlayoutPending = false;
        // Three different levels, so that the log shows which one was taken: 4 for a call, 6 for
        // an outside call, 3 for a tone.
        gVolumeLevel = 4;
        gCoVolumeLevel = 6;
        gRingLevel = 3;
        // Used when a start has no element 27: the case with the second channel expects "codec 1 0
        // receive".
        gDefaultPayloadType = 0;
        ForgetCallKeyMaterial();
    }
    void TearDown() override
    {
        SetVoiceControl(nullptr);
        gPhoneWindowServices = nullptr;
        gMessagingServices = nullptr;
        gStationId = pbx::kUnassignedStationId;
        gVoiceChannels = 0;
        gMicMutedByPbx = false;
        gCoCallActive = false;
        gRecording = 0;
        SetPbxRecording(false, false);
        ForgetCallKeyMaterial();
    }
    void Deliver(uint8_t type, const QByteArray& area)
    {
        // ProcessPbxBytes() is given 16 zero bytes ahead of the message itself. The message is
        // handled within the call: the tests read the recorded lines right afterwards, with no
        // wait.
        const QByteArray m = QByteArray(16, '\0') + Build(kStation, type, area);
        ProcessPbxBytes(reinterpret_cast<const uint8_t*>(m.constData()), int(m.size()));
    }
    RecordingVoice voice;
    calltest::CallWindows windows;
    calltest::CallMessages messages;
};

// Element 26 holds a channel mask and a direction. Mask 1 is the first channel, 2 the second, 3
// both; direction 1 is receive, 2 is send. A start for channel 0 or a codec change with direction
// 7 leads to no engine call.
QByteArray Channel(int channel, int direction)
{
    return El(26, Bytes({channel, direction}));
}

QByteArray Remote(const char* ip, uint16_t port)
{
    return El(2, Be32(ParseAddress(ip))) + El(23, Be16(port));
}

QByteArray Srtp(int mode, const QByteArray& material)
{
    QByteArray a = El(86, Bytes({0x10})) + El(84, Bytes({mode}));
    // isNull() and not isEmpty(): QByteArray() leaves element 85 out altogether, while an empty
    // array that is not null would still add the element, with no content.
    if (!material.isNull())
        a += El(85, material);
    return a;
}

// These are 24 bytes, hence "length 24" in the table. The first 20 of them alone are too short,
// and that call stays plain.
const QByteArray kMaterial = Hex("A1A2A3A4 05060708 090A0B0C 0D0E0F10 11121314 15161718");

TEST_F(VoiceControlTest, TableOfMessages)
{
    struct Case {
        const char* what;
        // Delivered in order on the same state, so a later message can build on an earlier one. In
        // "another mode takes this call's key" the second message brings mode 1 and no material,
        // and still gets key a1a2a3a4, with length 0.
        std::vector<std::pair<uint8_t, QByteArray>> messages;
        // The order counts. A start sets path and level, then SRTP, then the codec, and last the
        // playout or send, so key and codec are in place before audio runs. In the tones case 5,
        // 37 and 64 are switched on, while 36, 65 and 0x85 are passed over; 0x85 is not taken for
        // a 5 with its top bit set.
        QStringList calls;
        // gVoiceChannels as a bit mask after the last message. A start without a remote address
        // still sets its bit, although the engine is not called.
        uint16_t channelsAfter;
    } cases[] = {
        {"receive start, PCMU",
         {{66, Remote("127.9.8.7", 4000) + Channel(1, 1) + El(27, Bytes({0}))}},
         {"path 1", "level 4", "codec 0 0 receive", "source 0 127.9.8.7", "playout 0"},
         1},
        {"send start, G.729 with an SSRC",
         {{66, Remote("127.9.8.7", 4000) + Channel(1, 2) + El(27, Bytes({18})) + El(82, Be32(0x1234ABCD))}},
         {"path 1", "level 4", "ssrc 0 1234abcd", "codec 0 18 send", "send 0 127.9.8.7:4000"},
         1},
        {"the second channel, the PBX's default codec",
         {{66, Remote("127.9.8.7", 4002) + Channel(2, 1)}},
         {"path 1", "level 4", "codec 1 0 receive", "source 1 127.9.8.7", "playout 1"},
         2},
        {"both channels go to the engine as channel 2",
         {{66, Remote("127.9.8.7", 4002) + Channel(3, 1) + El(27, Bytes({8}))}},
         {"path 1", "level 4", "codec 2 8 receive", "source 0 127.9.8.7", "source 1 127.9.8.7", "playout 2"},
         3},
        {"no remote address: the mask only", {{66, Channel(1, 1)}}, {}, 1},
        {"a channel byte that names no channel", {{66, Remote("127.9.8.7", 4000) + Channel(0, 1)}}, {}, 0},
        {"no channel element", {{66, Remote("127.9.8.7", 4000)}}, {}, 0},
        {"a paging group instead of a call",
         {{66, Remote("239.1.2.3", 5004) + Channel(1, 1)}, {67, Channel(1, 1)}},
         {"path 1", "level 4", "page 239.1.2.3:5004", "unmute 0", "page off", "plain receive 0"},
         0},
        {"SRTP with its key: both directions",
         {{66, Remote("127.9.8.7", 4000) + Channel(1, 1) + Srtp(2, kMaterial)},
          {66, Remote("127.9.8.7", 4000) + Channel(1, 2) + Srtp(2, kMaterial)}},
         {"path 1", "level 4", "srtp receive 0 mode 2 length 24 key a1a2a3a4", "codec 0 0 receive",
          "source 0 127.9.8.7", "playout 0", "path 1", "level 4", "srtp send 0 mode 2 length 24 key a1a2a3a4",
          "codec 0 0 send", "send 0 127.9.8.7:4000"},
         1},
        {"SRTP without key material stays plain",
         {{66, Remote("127.9.8.7", 4000) + Channel(1, 1) + Srtp(2, QByteArray())}},
         {"path 1", "level 4", "codec 0 0 receive", "source 0 127.9.8.7", "playout 0"},
         1},
        {"SRTP with short key material stays plain",
         {{66, Remote("127.9.8.7", 4000) + Channel(1, 2) + Srtp(2, kMaterial.left(20))}},
         {"path 1", "level 4", "codec 0 0 send", "send 0 127.9.8.7:4000"},
         1},
        {"another mode without a key of this call stays plain",
         {{66, Remote("127.9.8.7", 4000) + Channel(1, 2) + Srtp(1, QByteArray())}},
         {"path 1", "level 4", "codec 0 0 send", "send 0 127.9.8.7:4000"},
         1},
        {"another mode takes this call's key",
         {{66, Remote("127.9.8.7", 4000) + Channel(1, 1) + Srtp(2, kMaterial)},
          {66, Remote("127.9.8.7", 4000) + Channel(1, 2) + Srtp(1, QByteArray())}},
         {"path 1", "level 4", "srtp receive 0 mode 2 length 24 key a1a2a3a4", "codec 0 0 receive",
          "source 0 127.9.8.7", "playout 0", "path 1", "level 4", "srtp send 0 mode 1 length 0 key a1a2a3a4",
          "codec 0 0 send", "send 0 127.9.8.7:4000"},
         1},
        {"stop receive and send of one channel",
         {{66, Remote("127.9.8.7", 4000) + Channel(1, 2)}, {67, Channel(1, 1)}, {67, Channel(1, 2)}},
         {"path 1", "level 4", "codec 0 0 send", "send 0 127.9.8.7:4000", "unmute 0", "stop playout 0",
          "source 0 none", "plain receive 0", "unmute 0", "stop send 0", "plain send 0"},
         0},
        {"stop both channels",
         {{67, Channel(3, 1)}, {67, Channel(3, 2)}},
         {"unmute both", "stop playout all", "plain receive all", "source 0 none", "source 1 none",
          "unmute both", "stop send all", "plain send all"},
         0},
        {"a stop without its channel element", {{67, QByteArray()}}, {}, 0},
        {"codec change",
         {{73, Channel(2, 2) + El(27, Bytes({18}))}, {73, Channel(1, 1) + El(27, Bytes({8}))}},
         {"codec 1 18 send", "codec 0 8 receive"},
         0},
        {"codec change of no direction", {{73, Channel(1, 7) + El(27, Bytes({18}))}}, {}, 0},
        {"conference mix",
         {{74, Channel(1, 1) + Channel(2, 2) + El(27, Bytes({4}))}, {75, Channel(1, 1)}, {75, Channel(1, 9)}},
         {"codec 1 4 send", "mix on", "mix off"},
         0},
        {"tones",
         {{68, El(28, Bytes({5, 1}))},
          {68, El(28, Bytes({5, 0}))},
          {68, El(28, Bytes({0}))},
          {68, El(28, Bytes({36, 1}))},
          {68, El(28, Bytes({37, 1}))},
          {68, El(28, Bytes({0x85, 1}))},
          {68, El(28, Bytes({64, 1}))},
          {68, El(28, Bytes({65, 1}))},
          {68, QByteArray()}},
         {"path 2", "level 3", "tone on 5", "tone off 0", "tone off 0", "path 2", "level 3", "tone on 37",
          "path 2", "level 3", "tone on 64"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp() runs once for the whole table, so what a case leaves behind is reset here.
        // Without ForgetCallKeyMaterial() the key of an SRTP case would reach the later mode 1
        // case that expects a plain call.
        voice.calls.clear();
        voice.multicast = 0;
        gVoiceChannels = 0;
        ForgetCallKeyMaterial();
        for (const auto& [type, area] : c.messages)
            Deliver(type, area);
        EXPECT_EQ(c.calls.join(QStringLiteral(" | ")), voice.calls.join(QStringLiteral(" | ")));
        EXPECT_EQ(c.channelsAfter, gVoiceChannels.load());
    }
}

TEST_F(VoiceControlTest, OutsideCallLevelsDeferredPlayoutAndTheMute)
{
    gCoCallActive = true;
    // With both flags set, the start uses level 6 in place of 4 and holds back "playout 1". The
    // channel is noted as pending instead, in the PBX's numbering: 2, not engine channel 1.
    gDialVolumeActive = true;
    Deliver(66, Remote("127.9.8.7", 4000) + Channel(2, 1));
    EXPECT_EQ(QStringLiteral("path 1 | level 6 | codec 1 0 receive | source 1 127.9.8.7"),
              voice.calls.join(QStringLiteral(" | ")));
    EXPECT_TRUE(gPlayoutPending);
    EXPECT_EQ(2, gPlayoutPendingChannel);
    gDialVolumeActive = false;
    voice.calls.clear();
    gMicMutedByPbx = true;
    // A start with the dial volume no longer active clears the pending playout. The PBX's mute is
    // applied as the last step of the start, here to engine channel 1.
    Deliver(66, Remote("127.9.8.7", 4000) + Channel(2, 1));
    EXPECT_FALSE(gPlayoutPending);
    EXPECT_EQ(QStringLiteral("mute 1"), voice.calls.back());
    // Channel 2 is still up, so adding channel 1 makes the mask 3 and the mute covers both, even
    // though this message names only one.
    Deliver(66, Remote("127.9.8.7", 4000) + Channel(1, 2));
    EXPECT_EQ(QStringLiteral("mute both"), voice.calls.back()) << "both channels up";
}

TEST_F(VoiceControlTest, TheKeyMaterialOfACallEndsWithItsVoice)
{
    Deliver(66, Remote("127.9.8.7", 4000) + Channel(1, 1) + Srtp(2, kMaterial));
    Deliver(67, Channel(1, 1));
    // The whole 40-byte buffer must be zero, not just the 24 bytes this key filled.
    EXPECT_EQ(QByteArray(40, '\0'), QByteArray(reinterpret_cast<const char*>(gSrtpKeyMaterial), 40));
    voice.calls.clear();
    // The next call's other mode finds no key.
    Deliver(66, Remote("127.9.8.7", 4000) + Channel(1, 2) + Srtp(1, QByteArray()));
    EXPECT_FALSE(voice.calls.join(' ').contains(QLatin1String("srtp")));
    // A key the engine could not take is no key of the call either.
    voice.srtpWorks = false;
    Deliver(66, Remote("127.9.8.7", 4000) + Channel(1, 1) + Srtp(2, kMaterial));
    // The refused attempt was logged too, so the log is emptied before the next start. A kept key
    // would show there as an "srtp send" line, even with srtpWorks false.
    voice.calls.clear();
    Deliver(66, Remote("127.9.8.7", 4000) + Channel(1, 2) + Srtp(0, QByteArray()));
    EXPECT_FALSE(voice.calls.join(' ').contains(QLatin1String("srtp")));
}

TEST_F(VoiceControlTest, KeyTones)
{
    // The tone keys name fixed files of the program folder: key 5's exists,
    // key 0's does not.
    const QString five = ReadSetting(QStringLiteral("NUM_5"));
    const QString zero = ReadSetting(QStringLiteral("NUM_0"));
    ASSERT_FALSE(five.isEmpty());
    QDir().mkpath(QFileInfo(five).absolutePath());
    vtest::WriteFileBytes(five, QByteArray(64, 'x'));
    QFile::remove(zero);
    // Four key tones, one sound: 10 and 13 add nothing to the log, and 0 has no file. For key 5
    // the voice playout stops before the tone starts, and playoutRestarts ends at 1.
    Deliver(71, El(28, Bytes({5})));
    Deliver(71, El(28, Bytes({10})));
    Deliver(71, El(28, Bytes({13})));
    Deliver(71, El(28, Bytes({0})));
    EXPECT_EQ(QStringLiteral("key tone stops playout 0 | key tone ") + QFileInfo(five).fileName(),
              voice.calls.join(QStringLiteral(" | ")));
    EXPECT_EQ(1, windows.playoutRestarts);
    // The fixture does not reset this flag. EXPECT_TRUE below carries on after a failure, so the
    // line that sets it back is still reached.
    gNoSoundDevice = true;
    voice.calls.clear();
    Deliver(71, El(28, Bytes({5})));
    EXPECT_TRUE(voice.calls.isEmpty());
    gNoSoundDevice = false;
}

TEST_F(VoiceControlTest, OutsideLineStateAndInstantMessages)
{
    // Message 77 is two plain bytes, not elements. With first byte 0, a second byte of 1 marks the
    // line seized and 2 ends that, while the call stays active. With first byte 1, the same second
    // byte seizes nothing.
    Deliver(77, Bytes({0, 1}));
    EXPECT_TRUE(gCoCallActive);
    EXPECT_TRUE(gCoLineSeized);
    Deliver(77, Bytes({0, 2}));
    EXPECT_TRUE(gCoCallActive);
    EXPECT_FALSE(gCoLineSeized);
    Deliver(77, Bytes({1, 1}));
    EXPECT_FALSE(gCoLineSeized);
    // The sender's number is packed as hex digits: bytes 0x23 and 0x45 read "2345". The message
    // without elements is passed on too, with empty sender and text, hence ":".
    Deliver(95, El(31, Bytes({0x23, 0x45})) + El(95, QByteArray("hello")));
    Deliver(95, QByteArray());
    const std::vector<QString> expected = {QStringLiteral("2345:hello"), QStringLiteral(":")};
    EXPECT_EQ(expected, messages.ims);
}

TEST_F(VoiceControlTest, RecordingsThePbxStartsAndEnds)
{
    gMyNumber = QStringLiteral("200");
    // Another party's call only: the controls go, a receive-only recording.
    gVoiceChannels = 1;
    // The owner is trimmed to "201", which is not our own 200, and element 13 names the other
    // party, 202. Together they make this a third-party recording.
    Deliver(182, El(12, QByteArray(" 201 ")) + El(13, QByteArray("202")));
    EXPECT_TRUE(IsThirdPartyRecording());
    EXPECT_EQ(QStringLiteral("201"), gRecordOwner);
    EXPECT_EQ(QStringLiteral("202"), gRecordPartyNumber);
    EXPECT_TRUE(gRecordPartyCoLine.isEmpty());
    ASSERT_FALSE(windows.controls.empty());
    EXPECT_FALSE(windows.controls.back());
    EXPECT_EQ(1, gRecording);
    // The end: controls back, the file named after the other party.
    Deliver(192, QByteArray());
    EXPECT_FALSE(IsThirdPartyRecording());
    EXPECT_EQ(0, gRecording);
    EXPECT_TRUE(windows.controls.back());
    EXPECT_EQ(QStringLiteral("202"), gRecordCallNumber);

    // An outside caller id names the party with its line.
    Deliver(182, El(12, QByteArray("201")) + El(17, QByteArray()) + El(14, QByteArray("0312345")));
    EXPECT_FALSE(IsThirdPartyRecording());
    EXPECT_EQ(QStringLiteral("CO 1"), gRecordPartyCoLine);
    Deliver(192, QByteArray());
    EXPECT_EQ(QStringLiteral("0312345"), gRecordCallNumber);
    EXPECT_EQ(QStringLiteral("CO 1"), gRecordCallCoLine);

    // Our own request's recording: no owner element.
    Deliver(182, QByteArray());
    EXPECT_EQ(QStringLiteral("200"), gRecordOwner);
    EXPECT_EQ(1, gRecording);
    // Without a voice channel nothing starts; 192 still gives the controls back.
    gRecording = 0;
    gVoiceChannels = 0;
    windows.controls.clear();
    Deliver(182, QByteArray());
    EXPECT_EQ(0, gRecording);
    Deliver(192, QByteArray());
    ASSERT_FALSE(windows.controls.empty());
    EXPECT_TRUE(windows.controls.back());
}

TEST(RecordingNames, YearSecondAndNoOverwrite)
{
    // The single digits show the zero padding: 9 March 2024, 14:05:07 becomes 20240309140507.
    const QDateTime when(QDate(2024, 3, 9), QTime(14, 5, 7));
    EXPECT_EQ(QStringLiteral("12_30_20240309140507"), RecordingFileName(QStringLiteral("12:30"), when));
    // Eight more characters that Windows does not allow in file names; each turns into one
    // underscore, so the letters a to i all stay.
    EXPECT_EQ(QStringLiteral("a_b_c_d_e_f_g_h_i_20240309140507"),
              RecordingFileName(QStringLiteral("a\\b/c*d?e\"f<g>h|i"), when));
    const QString first = RecordingFileName(QStringLiteral("201"), when);
    // With this file on disk, the same number and the same second get "_2" appended, so a second
    // recording does not overwrite the first.
    vtest::WriteFileBytes(AppFile(QStringLiteral("\\Recording\\")) + "/" + first + ".wav", "RIFF");
    const QString second = RecordingFileName(QStringLiteral("201"), when);
    EXPECT_EQ(first + QStringLiteral("_2"), second);
}

} // namespace

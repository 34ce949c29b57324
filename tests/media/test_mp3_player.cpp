// The MP3 file reader and tags, the wave output and the player component,
// playing real files through the fake sound device on its virtual clock.
#include "test_mp3_streams.h"

#include "media/MP3Plyr.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/SoundDevice.h"
#include "platform/Trace.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace mp3;
using namespace mp3test;

namespace {

QString gDir;
QString gPlain;         // 0.6 s, 44.1 kHz stereo layer III with an ID3v1 tag
QByteArray gPlainAudio; // its frames only
QString gLong[2];       // 3 s each: long enough to fill the output before a stop

QByteArray Le32(uint32_t v)
{
    QByteArray b(4, char(0));
    vplat::PutLE32(reinterpret_cast<uint8_t*>(b.data()), v);
    return b;
}
QByteArray Chunk(const char* id, const QByteArray& body)
{
    QByteArray c = QByteArray(id, 4) + Le32(uint32_t(body.size())) + body;
    if (body.size() & 1)
        c += char(0);
    return c;
}
QByteArray InfoList(const QList<QPair<QByteArray, QByteArray>>& items)
{
    QByteArray body = "INFO";
    for (const auto& it : items)
        body += Chunk(it.first.constData(), it.second);
    return Chunk("LIST", body);
}
QByteArray Riff(const QByteArray& before, const QByteArray& audio, const QByteArray& after)
{
    QByteArray fmt(30, char(0));
    fmt[0] = char(0x55); // MPEG layer 3 format tag
    QByteArray body = "WAVE" + Chunk("fmt ", fmt) + before + Chunk("data", audio) + after;
    return "RIFF" + Le32(uint32_t(body.size())) + body;
}
QByteArray Id3v1(const char* title, const char* artist, int track, int genre)
{
    QByteArray t(128, char(0));
    std::memcpy(t.data(), "TAG", 3);
    std::memcpy(t.data() + 3, title, std::strlen(title));
    std::memcpy(t.data() + 33, artist, std::strlen(artist));
    std::memcpy(t.data() + 63, "Album X", 7);
    std::memcpy(t.data() + 93, "2024", 4);
    std::memcpy(t.data() + 97, "hello   ", 8);
    t[126] = char(track);
    t[127] = char(genre);
    return t;
}
QByteArray Id3v2(int size)
{
    QByteArray h = "ID3";
    h += char(3);
    h += char(0);
    h += char(0);
    h += char((size >> 21) & 0x7F);
    h += char((size >> 14) & 0x7F);
    h += char((size >> 7) & 0x7F);
    h += char(size & 0x7F);
    return h + QByteArray(size, char(0));
}

QString Write(const QString& name, const QByteArray& data)
{
    QString p = gDir + QLatin1Char('/') + name;
    vtest::WriteFileBytes(p, data);
    return p;
}

// Runs the fake device's clock and the UI thread's queue until pred holds.
bool RunUntil(const std::function<bool()>& pred, int maxAudioMs = 20000)
{
    QElapsedTimer wall;
    wall.start();
    int audio = 0;
    while (!pred()) {
        if (audio > maxAudioMs || wall.elapsed() > 20000)
            return false;
        QCoreApplication::processEvents();
        // Let the decoder and sound threads take their turn, then play 20 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        vplat::FakeSound::Advance(20);
        audio += 20;
        QCoreApplication::processEvents();
    }
    return true;
}

std::vector<int16_t> DecodePcm(const QByteArray& audio)
{
    // The player's own output: every processor path it uses, 16-bit samples.
    OurDecode d = DecodeOurs(audio, DetectedCpuCapabilities(), 0);
    std::vector<int16_t> out;
    for (const auto& f : d.frames)
        for (float v : f)
            out.push_back(int16_t(std::lround(v * 32768.0f)));
    return out;
}

class Mp3Player : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        gDir = vtest::MakeTempFolder(QStringLiteral("mp3play"));
        QString wav = MakeWav(gDir, QStringLiteral("tones"), 44100, 2, 0.6);
        QString mp3 = gDir + QStringLiteral("/plain_audio.mp3");
        ASSERT_TRUE(RunTool(QStringLiteral("lame"),
                            {QStringLiteral("--quiet"), QStringLiteral("-t"), QStringLiteral("-b"),
                             QStringLiteral("128"), wav, mp3}));
        gPlainAudio = ReadAll(mp3);
        gPlain = Write(QStringLiteral("plain.mp3"), gPlainAudio + Id3v1("Ring One", "Vocantra", 7, 200));
        QString longWav = MakeWav(gDir, QStringLiteral("clicks"), 44100, 2, 3.0);
        for (int i = 0; i < 2; ++i) {
            gLong[i] = gDir + QStringLiteral("/long%1.mp3").arg(i);
            ASSERT_TRUE(RunTool(QStringLiteral("lame"),
                                {QStringLiteral("--quiet"), QStringLiteral("-b"),
                                 QString::number(i ? 96 : 128), longWav, gLong[i]}));
        }
    }
    void SetUp() override
    {
        ASSERT_TRUE(vplat::SelectSoundBackend("fake"));
        vplat::FakeSound::Reset();
        vplat::FakeSound::SetDeviceCounts(2, 1);
        vplat::FakeSound::SetClock(&m_clock);
        vplat::FakeSound::ClearPlayed();
    }
    void TearDown() override { vplat::FakeSound::Reset(); }
    vplat::ManualClock m_clock;

    struct Ends {
        std::vector<TMP3EndPlayReason> reasons;
    };
    // A player as the main form uses it: OnEndPlay restarts on success.
    std::unique_ptr<TMP3Player> MakePlayer(Ends& ends, bool loop)
    {
        auto p = std::make_unique<TMP3Player>();
        p->SetUsingCpuCapabilities(kAllCpuCapabilities);
        p->OnEndPlay = [&ends, loop](TMP3Player* s, TMP3EndPlayReason r) {
            ends.reasons.push_back(r);
            if (loop && r == merSuccessful)
                s->Play();
        };
        return p;
    }
};

} // namespace

// --- reader and tags --------------------------------------------------------

TEST_F(Mp3Player, ContainersAndTagsAreFound)
{
    QByteArray longValue(20000, 'x');
    struct C {
        const char* name;
        QByteArray file;
        int flags;
        int64_t dataStart;
        QStringList info;
        const char* title;
    };
    const QByteArray audio = gPlainAudio;
    const C cases[] = {
        {"plain with ID3v1", audio + Id3v1("Ring One", "Vocantra", 7, 200), kFlagID3v1, 0, {}, "Ring One"},
        {"ID3v2 then audio", Id3v2(300) + audio, kFlagID3v2, 310, {}, ""},
        {"RIFF with INFO after data",
         Riff(QByteArray(), audio,
              Chunk("LIST", "adtl" + Chunk("labl", "abcd")) + InfoList({{"INAM", "Bell"}, {"IART", "Me  "}})),
         kFlagRiff,
         0,
         {"INAM=Bell", "IART=Me"},
         ""},
        {"RIFF with long metadata entries",
         Riff(InfoList({{"ICMT", longValue}}), audio,
              InfoList({{"ICMT", longValue}, {"INAM", "After long"}})),
         kFlagRiff,
         0,
         {"ICMT=" + QString::fromLatin1(longValue.left(16384)), "INAM=After long"},
         ""},
        {"RIFF with IID3 first",
         Riff(QByteArray(), audio, InfoList({{"IID3", "zz"}, {"INAM", "x"}})),
         kFlagRiff,
         0,
         {},
         ""},
        {"RIFF without data chunk", "RIFF" + Le32(20) + "WAVE" + Chunk("junk", "12345678"), 0, 0, {}, ""},
    };
    for (const C& c : cases) {
        SCOPED_TRACE(c.name);
        QBuffer buf;
        buf.setData(c.file);
        ASSERT_TRUE(buf.open(QIODevice::ReadOnly));
        TStreamReader r(16384);
        r.SetStream(&buf, true);
        TMP3TagInfo info;
        DetectContainer(r, info);
        r.Seek(std::min<int64_t>(r.Size(), info.DataEnd), 0);
        ReadTags(r, info);
        EXPECT_EQ(info.Flags, c.flags);
        if (c.flags & kFlagRiff) {
            int64_t start = c.file.indexOf(QByteArray("data")) + 8;
            while (c.file.mid(qsizetype(start) - 8, 4) != "data"
                   || Le32(uint32_t(audio.size())) != c.file.mid(qsizetype(start) - 4, 4))
                start = c.file.indexOf(QByteArray("data"), qsizetype(start)) + 8;
            EXPECT_EQ(info.DataStart, start);
            EXPECT_EQ(info.DataLength, audio.size());
        } else {
            EXPECT_EQ(info.DataStart, c.dataStart);
        }
        EXPECT_EQ(info.RiffInfo, c.info);
        EXPECT_EQ(info.Title, QString::fromLatin1(c.title));
    }
}

TEST_F(Mp3Player, Id3v1FieldsTrackAndGenres)
{
    struct G {
        int genre;
        int track125;
        const char* genreName;
        const char* track;
    };
    const G gs[]
        = {{200, 0, "", "7"}, {17, 0, "Rock", "7"}, {147, 1, "Synthpop", ""}, {255, 0, "Anime(J)", "7"}};
    for (const G& g : gs) {
        QByteArray tag = Id3v1("T", "A", 7, g.genre);
        if (g.track125)
            tag[125] = 'z';
        QBuffer buf;
        buf.setData(gPlainAudio + tag);
        ASSERT_TRUE(buf.open(QIODevice::ReadOnly));
        TStreamReader r(16384);
        r.SetStream(&buf, true);
        TMP3TagInfo info;
        DetectContainer(r, info);
        ReadTags(r, info);
        EXPECT_EQ(info.Genre, QString::fromLatin1(g.genreName));
        EXPECT_EQ(info.Track, QString::fromLatin1(g.track));
        EXPECT_EQ(info.Year, QStringLiteral("2024"));
        EXPECT_EQ(info.Album, QStringLiteral("Album X"));
    }
    EXPECT_EQ(ID3v1Genre(0), QStringLiteral("Blues"));
    EXPECT_EQ(ID3v1Genre(148), QString());
    EXPECT_EQ(ID3v1Genre(248), QStringLiteral("Heavy Rock(J)"));
}

TEST_F(Mp3Player, ReaderFillSkipSeekAndPreconditions)
{
    QBuffer buf;
    buf.setData(QByteArray(10000, 'a'));
    ASSERT_TRUE(buf.open(QIODevice::ReadOnly));
    TStreamReader r(16384);
    EXPECT_THROW(r.Fill(4), EMP3Assertion);
    r.SetStream(&buf, true);
    EXPECT_TRUE(r.Fill(100));
    EXPECT_GE(r.Count(), 100);
    EXPECT_TRUE(r.Skip(50));
    EXPECT_EQ(r.Position(), 50);
    EXPECT_TRUE(r.Skip(5000)); // beyond what is held: a seek
    EXPECT_EQ(r.Position(), 5050);
    EXPECT_FALSE(r.Skip(6000)); // beyond the end
    r.Seek(9990, 0);
    EXPECT_FALSE(r.Fill(20)); // fewer bytes than needed, although some were read
    EXPECT_THROW(r.Fill(20000), EMP3Assertion);
    EXPECT_THROW(r.Skip(-1), EMP3Assertion);
    EXPECT_THROW(TStreamReader(0), EMP3Assertion);
    EXPECT_TRUE(r.ReadTail(128));
    EXPECT_EQ(r.Position(), 10000 - 128);
}

// --- wave output -------------------------------------------------------------

TEST_F(Mp3Player, SoundOutBuffersVolumeAndWrites)
{
    EXPECT_EQ(SoundOutBufferLength(44100, 2, 16), 88200);
    EXPECT_EQ(SoundOutBufferLength(8000, 1, 16), 8000);
    TSoundOut out;
    out.SetVolume(40);
    out.SetBalance(50);
    double l, r;
    out.Gains(l, r);
    EXPECT_NEAR(l, 0.20, 1e-9);
    EXPECT_NEAR(r, 0.40, 1e-9);
    out.SetBalance(-100);
    out.Gains(l, r);
    EXPECT_NEAR(r, 0.0, 1e-9);
    out.SetVolume(101);
    EXPECT_EQ(out.Volume(), 40);
    out.SetBalance(0);
    out.SetVolume(100);
    out.SetSamplesPerSec(8000);
    out.SetChannels(1);
    out.SetChannels(3);
    EXPECT_EQ(out.Channels(), 1);
    out.Open();
    EXPECT_TRUE(out.Active());
    out.WaitDone(); // nothing queued: returns at once
    out.Flush();    // empty buffer: nothing queued
    EXPECT_EQ(out.Queued(), 0);
    std::vector<int16_t> pcm(40000, 1000);
    int taken = out.Write(pcm.data(), int(pcm.size() * 2));
    EXPECT_EQ(taken, 4 * 8000); // four buffers of half a second, the rest stays with the caller
    EXPECT_FALSE(out.HasFreeBuffer());
    EXPECT_EQ(out.FreePercent(), 0);
    ASSERT_TRUE(RunUntil([&] { return out.Queued() == 0; }, 3000));
    std::vector<int16_t> played = vplat::FakeSound::Played(0);
    EXPECT_GE(played.size(), 16000u);
    out.Close();
    EXPECT_FALSE(out.Active());
}

TEST_F(Mp3Player, OpeningAMissingDeviceIsAnErrorAndCheckWaveOutRaisesOnBusy)
{
    EXPECT_NO_THROW(CheckWaveOut(kWaveOk));
    EXPECT_THROW(CheckWaveOut(kWaveHandleBusy), EWaveOutError);
    EXPECT_THROW(CheckWaveOut(4242), EWaveOutError);
    try {
        CheckWaveOut(4242);
    } catch (const EWaveOutError& e) {
        EXPECT_STREQ(e.what(), "unknown wave out API error.");
    }
    Ends ends;
    auto p = MakePlayer(ends, false);
    p->SetAutoPlay(false);
    p->SetAudioID(7); // no such device
    p->SetFileName(gPlain);
    ASSERT_TRUE(p->IsOpen());
    EXPECT_THROW(p->Play(), EWaveOutError);
    EXPECT_EQ(p->State(), 0);
    EXPECT_TRUE(p->Capabilities() & 4);
}

// --- player -----------------------------------------------------------------

TEST_F(Mp3Player, OpensEveryContainerAndPlaysOnlyTheAudio)
{
    const QByteArray audio = gPlainAudio;
    const std::vector<int16_t> expected = DecodePcm(audio);
    struct F {
        const char* name;
        QByteArray data;
        int flags;
    };
    const F files[] = {
        {"plain.mp3", audio + Id3v1("Ring One", "Vocantra", 7, 200), kFlagID3v1},
        {"tagged.mp3", Id3v2(1000) + audio, kFlagID3v2},
        {"riff.mp3", Riff(InfoList({{"ICMT", QByteArray(30000, 'c')}}), audio, InfoList({{"INAM", "Bell"}})),
         kFlagRiff},
    };
    for (const F& f : files) {
        SCOPED_TRACE(f.name);
        vplat::FakeSound::ClearPlayed();
        Ends ends;
        auto p = MakePlayer(ends, false);
        p->SetAutoPlay(false);
        p->SetFileName(Write(QString::fromLatin1(f.name), f.data));
        ASSERT_TRUE(p->IsOpen());
        EXPECT_EQ(p->FormatFlags(), f.flags);
        EXPECT_EQ(p->Layer(), 3);
        EXPECT_EQ(p->Version(), 1);
        EXPECT_EQ(p->SampleRate(), 44100);
        EXPECT_EQ(p->Channels(), 2);
        EXPECT_EQ(p->Bitrate(), 128000);
        EXPECT_EQ(p->PcmBytesPerFrame(), 4608);
        EXPECT_EQ(p->State(), 0) << "AutoPlay off does not start";
        EXPECT_EQ(p->Capabilities(), 1 | 2 | 4 | 128);
        p->Play();
        EXPECT_EQ(p->Capabilities(), 1 | 2 | 8 | 16 | 64);
        ASSERT_TRUE(RunUntil([&] { return !ends.reasons.empty(); }));
        EXPECT_EQ(ends.reasons, std::vector<TMP3EndPlayReason>{merSuccessful});
        std::vector<int16_t> played = vplat::FakeSound::Played(0);
        // Exactly the decoded audio, tags and chunks not played (aligned at
        // the first sound; the device may record silence before the start).
        auto firstSound = [](const std::vector<int16_t>& v) {
            return size_t(std::find_if(v.begin(), v.end(), [](int16_t x) { return x != 0; }) - v.begin());
        };
        size_t e0 = firstSound(expected), p0 = firstSound(played);
        ASSERT_LT(e0, expected.size());
        ASSERT_GE(played.size() - p0, expected.size() - e0);
        EXPECT_TRUE(
            std::equal(expected.begin() + qsizetype(e0), expected.end(), played.begin() + qsizetype(p0)));
        for (size_t i = 0; i + e0 < expected.size(); ++i)
            if (expected[e0 + i] != played[p0 + i]) {
                ADD_FAILURE() << "first difference at " << i << " of " << expected.size() - e0 << ": "
                              << expected[e0 + i] << " vs " << played[p0 + i] << " e0 " << e0 << " p0 " << p0
                              << " played " << played.size();
                break;
            }
        for (size_t i = p0 + expected.size() - e0; i < played.size(); ++i)
            ASSERT_EQ(played[i], 0);
        EXPECT_TRUE(p->IsOpen()) << "the file stays open after play";
    }
}

TEST_F(Mp3Player, RingLoopsUntilStoppedAndStopEndsOnceWithoutRestart)
{
    Ends ends;
    auto p = MakePlayer(ends, true);
    int statusChanges = 0;
    p->OnChangeStatus = [&](TMP3Player*) { ++statusChanges; };
    p->SetFileName(gPlain); // AutoOpen and AutoPlay: opens and starts at once
    p->SetPosition(0);
    EXPECT_EQ(p->State(), 1);
    ASSERT_TRUE(RunUntil([&] { return ends.reasons.size() >= 2; }));
    EXPECT_EQ(ends.reasons[0], merSuccessful);
    EXPECT_EQ(ends.reasons[1], merSuccessful);
    EXPECT_EQ(p->State(), 1) << "restarted by the end-of-play handler";
    size_t before = ends.reasons.size();
    p->Stop();
    ASSERT_TRUE(RunUntil([&] { return ends.reasons.size() > before; }, 500));
    EXPECT_EQ(ends.reasons.back(), merStoped);
    RunUntil([] { return false; }, 1500);
    EXPECT_EQ(ends.reasons.size(), before + 1) << "OnEndPlay once, and no restart";
    EXPECT_EQ(p->State(), 0);
    EXPECT_GT(statusChanges, 2);
    p->Play();
    p->Play(); // while playing: nothing happens
    EXPECT_EQ(p->State(), 1);
    p->Stop();
    p->Close();
    EXPECT_FALSE(p->IsOpen());
    EXPECT_EQ(p->Capabilities(), 1);
    EXPECT_TRUE(p->FileName().isEmpty());
}

TEST_F(Mp3Player, SeekingRestartsAndBeyondTheEndPlaysTheLastFrame)
{
    Ends ends;
    auto p = MakePlayer(ends, false);
    p->SetFileName(gPlain);
    ASSERT_EQ(p->State(), 1);
    // The virtual clock has not run: nothing has played before the seek.
    p->SetPosition(100000);
    ASSERT_TRUE(RunUntil([&] { return !ends.reasons.empty(); }, 300))
        << "only the last frame was left to play";
    EXPECT_EQ(ends.reasons[0], merSuccessful);
    std::vector<int16_t> played = vplat::FakeSound::Played(0);
    size_t nonSilent = 0;
    for (int16_t v : played)
        nonSilent += v != 0;
    EXPECT_LE(nonSilent, size_t(2304));
    // A seek to 0 while playing starts again from the first frame.
    ends.reasons.clear();
    p->Play();
    RunUntil([] { return false; }, 200);
    QElapsedTimer t;
    t.start();
    p->SetPosition(0);
    EXPECT_LT(t.elapsed(), 1000) << "a seek while the last buffers play does not wait for them";
    EXPECT_LE(p->PositionMs(), 100);
    ASSERT_TRUE(RunUntil([&] { return !ends.reasons.empty(); }, 3000));
    // Every frame again after the seek, on top of those decoded before it.
    const int n = int(WalkFrames(gPlainAudio).size());
    EXPECT_GT(p->FramesDecoded(), n);
    EXPECT_LE(p->FramesDecoded(), 2 * n);
}

TEST_F(Mp3Player, TruncatedFilePlaysItsWholeFramesAndEndsSuccessfully)
{
    auto frames = WalkFrames(gPlainAudio);
    ASSERT_GT(frames.size(), 10u);
    QByteArray cut = gPlainAudio.left(qsizetype(frames[10].pos + 100));
    Ends ends;
    auto p = MakePlayer(ends, false);
    p->SetFileName(Write(QStringLiteral("cut.mp3"), cut));
    ASSERT_TRUE(RunUntil([&] { return !ends.reasons.empty(); }));
    EXPECT_EQ(ends.reasons[0], merSuccessful);
    EXPECT_EQ(p->FramesDecoded(), 10);
}

TEST_F(Mp3Player, RefusedFilesRaiseAndDoNotLoop)
{
    std::vector<std::string> trace;
    std::mutex tm;
    vplat::SetTraceSink([&](const std::string& l) {
        std::lock_guard<std::mutex> g(tm);
        trace.push_back(l);
    });
    Ends ends;
    auto p = MakePlayer(ends, true);
    // No frame at all, and a header whose frame runs past the end.
    for (const QByteArray& bad :
         {QByteArray(3000, 'x'), QByteArray("\xFF\xFB\x90\x00", 4) + QByteArray(50, 0)}) {
        try {
            p->SetFileName(Write(QStringLiteral("bad.mp3"), bad));
            ADD_FAILURE() << "no exception";
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), "unknown MPEG Audio format.");
        }
        EXPECT_FALSE(p->IsOpen());
    }
    // Layer II frames the decoder refuses right away (stereo at 56 kbit/s is
    // refused at opening).
    QByteArray l2 = QByteArray("\xFF\xFD\x30\x00", 4) + QByteArray(178, 0);
    try {
        p->SetFileName(Write(QStringLiteral("l2bad.mp2"), l2 + l2));
        ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "unknown MPEG Audio format.");
    }
    vplat::SetTraceSink(nullptr);
}

TEST_F(Mp3Player, FirstFrameThatCannotBeDecodedEndsWithFailureNotALoop)
{
    // The first header is valid for opening, but the frame is a layer I
    // frame whose mode differs from the header the player checks later.
    QByteArray l1 = MakeLayer1(3, 12, 1, 0, 0, 3);
    // Make every frame after the first one another sampling frequency, and
    // the first one undecodable in play by cutting the file after its header.
    Ends ends;
    auto p = MakePlayer(ends, true);
    p->SetAutoPlay(false);
    p->SetFileName(Write(QStringLiteral("l1.mp1"), l1));
    ASSERT_TRUE(p->IsOpen());
    EXPECT_EQ(p->Layer(), 1);
    // Replace the file under the open player: its first frame now has
    // another layer field, so the decode step refuses it.
    QFile f(gDir + QStringLiteral("/l1.mp1"));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek(1);
    f.write("\xFD", 1);
    f.close();
    p->Stop(); // drops what the reader holds
    p->Play();
    ASSERT_TRUE(RunUntil([&] { return !ends.reasons.empty(); }, 3000));
    RunUntil([] { return false; }, 500);
    EXPECT_EQ(ends.reasons, std::vector<TMP3EndPlayReason>{merFailure});
    EXPECT_EQ(p->State(), 0);
}

TEST_F(Mp3Player, DeviceFailureStopsWithFailureAndStopDoesNotDeadlock)
{
    {
        Ends ends;
        auto p = MakePlayer(ends, true);
        p->SetFileName(gPlain);
        ASSERT_EQ(p->State(), 1);
        RunUntil([] { return false; }, 100);
        vplat::FakeSound::FailDevice(true, 0);
        ASSERT_TRUE(RunUntil([&] { return !ends.reasons.empty(); }, 3000));
        RunUntil([] { return false; }, 500);
        EXPECT_EQ(ends.reasons, std::vector<TMP3EndPlayReason>{merFailure})
            << "a device error is no success: no restart";
        EXPECT_EQ(p->State(), 0);
    }
    vplat::FakeSound::Reset();
    vplat::FakeSound::SetClock(&m_clock);
    {
        Ends ends;
        auto p = MakePlayer(ends, true);
        p->SetFileName(gPlain);
        RunUntil([] { return false; }, 100);
        vplat::FakeSound::FailDevice(true, 0);
        // Stop at once, while the worker threads run into the error.
        QElapsedTimer t;
        t.start();
        p->Stop();
        EXPECT_LT(t.elapsed(), 3000);
        ASSERT_TRUE(RunUntil([&] { return !ends.reasons.empty(); }, 3000));
        RunUntil([] { return false; }, 500);
        EXPECT_EQ(p->State(), 0);
        EXPECT_EQ(std::count(ends.reasons.begin(), ends.reasons.end(), merSuccessful), 0);
    }
}

TEST_F(Mp3Player, PropertiesFollowTheirRules)
{
    Ends ends;
    auto p = MakePlayer(ends, false);
    p->SetVolume(101);
    p->SetVolBalance(-101);
    p->SetChangePosStep(99);
    EXPECT_EQ(p->Volume(), 100);
    EXPECT_EQ(p->VolBalance(), 0);
    EXPECT_EQ(p->ChangePosStep(), 400);
    p->SetUsingCpuCapabilities(kAllCpuCapabilities);
    EXPECT_EQ(p->UsingCpuCapabilities(), DetectedCpuCapabilities());
    p->SetUsingCpuCapabilities(1 << mccKNI);
    EXPECT_EQ(p->UsingCpuCapabilities(), 0);
    // Volume 0 read while loading keeps the device volume.
    p->BeginLoading();
    p->SetVolume(0);
    p->SetFileName(gPlain);
    EXPECT_FALSE(p->IsOpen()) << "opens only in Loaded";
    p->Loaded();
    EXPECT_TRUE(p->IsOpen());
    EXPECT_EQ(p->Volume(), 100);
    p->Stop();
    // AutoPlay false on an open, stopped stream does not start it.
    p->SetAutoPlay(false);
    EXPECT_EQ(p->State(), 0);
    p->SetAutoPlay(true);
    EXPECT_EQ(p->State(), 1);
    p->SetFileName(QString());
    EXPECT_FALSE(p->IsOpen()) << "an empty file name closes";

    TMP3Player* form = CreateMainFormMP3Player(nullptr);
    EXPECT_EQ(form->objectName(), QStringLiteral("MP3Player1"));
    EXPECT_EQ(form->Volume(), 40);
    EXPECT_EQ(form->UsingCpuCapabilities(), DetectedCpuCapabilities());
    EXPECT_TRUE(form->AutoOpen());
    EXPECT_TRUE(form->AutoPlay());
    delete form;
}

TEST_F(Mp3Player, PositionNoticesAndEqualizer)
{
    Ends ends;
    auto p = MakePlayer(ends, false);
    int notices = 0;
    p->OnChangePosition = [&](TMP3Player*) { ++notices; };
    p->SetEqualizerMode(memFreq);
    p->SetFreqBands(60, 16000);
    EXPECT_EQ(p->BandFrequency(0), 60);
    EXPECT_EQ(p->BandFrequency(5), 16000);
    EXPECT_GT(p->BandFrequency(2), p->BandFrequency(1));
    for (int b = 0; b < 6; ++b)
        p->SetEqualizerGain(b, -2000); // far down
    p->SetEqualizerEnabled(true);
    p->SetChangePosStep(100);
    p->SetAutoPlay(false);
    p->SetFileName(gPlain);
    // The equalizer tables are built on the UI thread after opening.
    QCoreApplication::processEvents();
    p->Play();
    ASSERT_TRUE(RunUntil([&] { return !ends.reasons.empty(); }));
    EXPECT_GE(notices, 3);
    // A gain of -2000 (a factor of 10^-20) in every band silences the output.
    std::vector<int16_t> played = vplat::FakeSound::Played(0);
    int loud = 0;
    for (int16_t v : played)
        loud += std::abs(v) > 8;
    EXPECT_EQ(loud, 0);
}

// The ring's stop and the next ring's start, as the main window does them,
// many times over: a stop must leave the decoder thread idle, so that no
// decode step runs into the close and the next file's open, and every ring
// ends once, as stopped.
TEST_F(Mp3Player, StopAndStartTheNextRingManyTimes)
{
    Ends ends;
    auto p = MakePlayer(ends, true);
    int strays = 0;
    const int kCycles = 300;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        if (p->IsOpen()) {
            p->Stop();
            p->Close();
            // The close gave a stray step its time: any step counted now
            // ran after the stop.
            strays += p->DecodeSteps() != 0;
        }
        p->SetAudioID(cycle % 2);
        p->SetFileName(gLong[cycle % 2]);
        p->SetPosition(0);
        ASSERT_EQ(p->State(), 1) << cycle;
        // Fill the output (four half-second buffers) so that the decoder
        // hands its work over to the sound thread, and let a little play.
        const int full
            = 4 * SoundOutBufferLength(p->SampleRate(), p->Channels(), 16) / p->PcmBytesPerFrame() + 1;
        ASSERT_TRUE(vtest::WaitUntil([&] { return p->FramesDecoded() >= full; })) << cycle;
        vplat::FakeSound::Advance(20);
        QCoreApplication::processEvents();
    }
    p->Stop();
    p->Close();
    RunUntil([] { return false; }, 200);
    EXPECT_EQ(strays, 0) << "decode steps after Stop() returned";
    EXPECT_EQ(std::count(ends.reasons.begin(), ends.reasons.end(), merFailure), 0);
    EXPECT_EQ(std::count(ends.reasons.begin(), ends.reasons.end(), merStoped), kCycles);
    EXPECT_EQ(ends.reasons.size(), size_t(kCycles));
}

// The MPEG audio decoder against libmpg123 on streams made at test time by
// Debian's encoders, plus the decoder's own rules (sizes, limits, refusals,
// saturation, processor paths).
#include "test_mp3_streams.h"

#include <gtest/gtest.h>

using namespace mp3;
using namespace mp3test;

namespace {

// One folder serves the whole suite. It is set once before the first test, and files made by one
// test stay for the later ones, so two different streams need two different names.
QString gDir;

class Mp3Decoder : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gDir = vtest::MakeTempFolder(QStringLiteral("mp3dec")); }
    static QString Path(const QString& name) { return gDir + QLatin1Char('/') + name; }
};

// One stream to make and what its decoding must report. The expected layer is the plain number 1
// to 3, not the header's field value.
struct EncodeCase {
    const char* name;
    const char* encoder; // lame, twolame, ffmpeg-mp2, shine
    const char* signal;
    int rate;
    int channels;
    // The ffmpeg encoders take only the first word, as their bitrate, so their entries hold just a
    // value such as 160k.
    const char* args; // extra encoder arguments, space separated
    int expectRate;
    int expectChannels;
    int expectLayer;
};

// Every layer, version and mode the encoders make.
const EncodeCase kCases[] = {
    {"l3_44k_128_joint", "lame", "noise", 44100, 2, "-b 128 -m j", 44100, 2, 3},
    {"l3_44k_320_joint", "lame", "noise", 44100, 2, "-b 320 -m j", 44100, 2, 3},
    {"l3_44k_vbr", "lame", "tones", 44100, 2, "-V 2", 44100, 2, 3},
    {"l3_44k_short_blocks", "lame", "clicks", 44100, 2, "-b 128 -m j", 44100, 2, 3},
    {"l3_44k_stereo", "lame", "clicks", 44100, 2, "-b 112 -m s", 44100, 2, 3},
    {"l3_44k_dual", "lame", "tones", 44100, 2, "-b 128 -m d", 44100, 2, 3},
    {"l3_44k_mono", "lame", "noise", 44100, 1, "-b 64 -m m", 44100, 1, 3},
    {"l3_48k", "lame", "noise", 48000, 2, "-b 160 -m j", 48000, 2, 3},
    {"l3_32k", "lame", "clicks", 32000, 2, "-b 96 -m j", 32000, 2, 3},
    {"l3_mpeg2_22k", "lame", "noise", 22050, 2, "-b 64 -m j", 22050, 2, 3},
    {"l3_mpeg2_24k_short", "lame", "clicks", 24000, 2, "-b 64 -m j", 24000, 2, 3},
    {"l3_mpeg2_16k_mono", "lame", "tones", 16000, 1, "-b 32 -m m", 16000, 1, 3},
    {"l3_mpeg2_22k_vbr", "lame", "clicks", 22050, 2, "-V 5", 22050, 2, 3},
    {"l3_mpeg25_11k", "lame", "noise", 11025, 2, "-b 32 -m j", 11025, 2, 3},
    {"l3_mpeg25_12k", "lame", "clicks", 12000, 2, "-b 32 --resample 12", 12000, 2, 3},
    {"l3_mpeg25_8k_mono", "lame", "noise", 8000, 1, "-b 16 -m m", 8000, 1, 3},
    // Short blocks at 8 kHz end their first Huffman region at line 72.
    {"l3_mpeg25_8k_short", "lame", "clicks", 8000, 2, "-b 32 -m j", 8000, 2, 3},
    {"l2_44k_192", "twolame", "noise", 44100, 2, "-b 192", 44100, 2, 2},
    {"l2_44k_384", "twolame", "noise", 44100, 2, "-b 384", 44100, 2, 2},
    {"l2_44k_joint", "twolame", "clicks", 44100, 2, "-b 128 -m j", 44100, 2, 2},
    {"l2_44k_mono_56", "twolame", "noise", 44100, 1, "-b 56 -m m", 44100, 1, 2},
    {"l2_48k_mono_32", "twolame", "noise", 48000, 1, "-b 32 -m m", 48000, 1, 2},
    {"l2_32k_mono_32", "twolame", "tones", 32000, 1, "-b 32 -m m", 32000, 1, 2},
    {"l2_mpeg2_22k", "twolame", "noise", 22050, 2, "-b 96", 22050, 2, 2},
    {"l2_mpeg2_16k_mono", "twolame", "tones", 16000, 1, "-b 48 -m m", 16000, 1, 2},
    {"l2_ffmpeg_44k", "ffmpeg-mp2", "clicks", 44100, 2, "160k", 44100, 2, 2},
    {"l3_shine_44k", "shine", "clicks", 44100, 2, "128k", 44100, 2, 3},
    {"l3_shine_32k_mono", "shine", "noise", 32000, 1, "64k", 32000, 1, 3},
};

// Makes the test signal as WAV and runs the case's encoder on it. The result is the path of the
// encoded file, or an empty string when the WAV or the encoder failed. The file ends in .mp3 for
// layer II as well; the decoders go by its content.
QString Encode(const EncodeCase& c, const QString& dir)
{
    QString wav = MakeWav(dir, QString::fromLatin1(c.signal), c.rate, c.channels);
    if (wav.isEmpty())
        return QString();
    QString out = dir + QLatin1Char('/') + QString::fromLatin1(c.name) + QStringLiteral(".mp3");
    // Skipping empty parts keeps doubled spaces or an empty string from reaching the encoder as
    // empty arguments.
    QStringList extra = QString::fromLatin1(c.args).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString enc = QString::fromLatin1(c.encoder);
    bool ok = false;
    if (enc == QLatin1String("lame")) {
        // No Xing/LAME frame: both decoders then start with the same frame.
        ok = RunTool(QStringLiteral("lame"),
                     QStringList{QStringLiteral("--quiet"), QStringLiteral("-t")} + extra
                         + QStringList{wav, out});
    } else if (enc == QLatin1String("twolame")) {
        ok = RunTool(QStringLiteral("twolame"),
                     QStringList{QStringLiteral("--quiet")} + extra + QStringList{wav, out});
    } else {
        // Every name other than lame and twolame ends here: shine selects libshine, anything else
        // ffmpeg's own mp2 encoder.
        QString codec = enc == QLatin1String("shine") ? QStringLiteral("libshine") : QStringLiteral("mp2");
        // The Xing frame and the ID3 tag are switched off for the same reason as with lame: the
        // file then starts with its first audio frame.
        ok = RunTool(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-v"), QStringLiteral("quiet"), QStringLiteral("-y"),
                      QStringLiteral("-i"), wav, QStringLiteral("-c:a"), codec, QStringLiteral("-b:a"),
                      extra.value(0), QStringLiteral("-write_xing"), QStringLiteral("0"),
                      QStringLiteral("-id3v2_version"), QStringLiteral("0"), QStringLiteral("-f"),
                      enc == QLatin1String("shine") ? QStringLiteral("mp3") : QStringLiteral("mp2"), out});
    }
    return ok ? out : QString();
}

// Both the portable path and the widest one the machine has meet full
// accuracy on their own.
void ExpectFullAccuracy(const QByteArray& data, const char* what, int expectRate = 0, int expectChannels = 0)
{
    // The reference is decoded once, in the first pass, and used for both paths. It has to be
    // decoded in the format our decoder reports, hence inside the loop.
    Frames ref;
    // Mask 0 selects the portable path. On a machine without detected features both entries are 0
    // and the portable path simply runs twice.
    for (int mask : {0, DetectedCpuCapabilities()}) {
        SCOPED_TRACE("processor mask " + std::to_string(mask));
        OurDecode ours = DecodeOurs(data, mask);
        // A failing ASSERT leaves only this helper, not the calling test, which goes on to its
        // next case.
        ASSERT_TRUE(ours.initOk) << what;
        // An expected rate or channel count of 0, the default, means that the caller does not
        // check it.
        if (expectRate) {
            EXPECT_EQ(ours.format.SampleRate, expectRate) << what;
        }
        if (expectChannels) {
            EXPECT_EQ(ours.format.Channels, expectChannels) << what;
        }
        if (ref.empty())
            ref = DecodeReference(data, ours.format.SampleRate, ours.format.Channels);
        ASSERT_FALSE(ref.empty()) << what;
        // Same frames, sample-aligned: our frame i against the reference's frame i.
        EXPECT_GE(ours.frames.size() + 1, ref.size()) << what;
        // Up to two frames at the ends may go uncompared, but not more, and over 1000 samples must
        // take part. Without these two checks, small errors measured over next to nothing would
        // pass as accuracy.
        Accuracy a = Compare(ours.frames, ref);
        EXPECT_GE(a.framesCompared + 2, std::min(ours.frames.size(), ref.size())) << what;
        EXPECT_GT(a.samples, 1000u) << what;
        EXPECT_LT(a.rms, RmsLimit()) << what << " rms " << a.rms;
        EXPECT_LE(a.maxAbs, MaxLimit()) << what << " max " << a.maxAbs << " frames within " << a.framesWithin
                                        << " of " << a.framesCompared;
    }
}

} // namespace

TEST_F(Mp3Decoder, FullAccuracyAgainstLibmpg123ForEveryLayerVersionAndMode)
{
    // Not every ffmpeg is built with libshine, so its cases are left out where the encoder is
    // missing instead of failing.
    const bool shine = FfmpegHasEncoder(QStringLiteral("libshine"));
    int tested = 0;
    for (const EncodeCase& c : kCases) {
        if (QString::fromLatin1(c.encoder) == QLatin1String("shine") && !shine)
            continue;
        SCOPED_TRACE(c.name);
        QString file = Encode(c, gDir);
        ASSERT_FALSE(file.isEmpty()) << "encoding failed: " << c.name;
        QByteArray data = ReadAll(file);
        TMP3FrameHeader h;
        int br = 0, off = 0;
        // Only the first 1441 bytes are searched, or fewer for a shorter file, so the stream has
        // to start with a frame near its beginning.
        ASSERT_GT(FindFirstFrame(reinterpret_cast<const uint8_t*>(data.constData()),
                                 size_t(std::min<qsizetype>(data.size(), 1441)), h, br, off),
                  0);
        // The header counts layers downwards: field 3 is layer I, 2 is layer II and 1 is layer
        // III, so 4 minus the field is the layer.
        EXPECT_EQ(4 - h.LayerField, c.expectLayer);
        ExpectFullAccuracy(data, c.name, c.expectRate, c.expectChannels);
        ++tested;
    }
    // Two of the 28 cases need libshine, so 26 must run on any machine. A loop that skipped more
    // would otherwise pass unnoticed.
    EXPECT_GE(tested, 26);
}

TEST_F(Mp3Decoder, LayerOneFromTheGeneratorMatchesLibmpg123)
{
    struct L1 {
        int br, fs, mode, ext;
        const char* what;
    };
    const L1 cases[] = {
        {12, 1, 0, 0, "48k stereo 384"},     {6, 2, 3, 0, "32k mono 192"},
        {8, 0, 1, 1, "44.1k joint bound 8"}, {10, 1, 1, 3, "48k joint bound 16"},
        {4, 0, 2, 0, "44.1k dual 128"},      {14, 2, 1, 0, "32k joint bound 4"},
    };
    for (const L1& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray data = MakeLayer1(40, c.br, c.fs, c.mode, c.ext, 7u + uint32_t(c.br));
        OurDecode ours = DecodeOurs(data);
        ASSERT_TRUE(ours.initOk);
        // All 40 generated frames must come out, the first and the last included.
        EXPECT_EQ(ours.frames.size(), 40u);
        EXPECT_EQ(ours.format.SamplesPerFrame, 384 * (c.mode == 3 ? 1 : 2));
        ExpectFullAccuracy(data, c.what);
    }
}

// Streams edited from valid ones: the intensity-stereo switch turned on in
// the header, and short-block granules marked as mixed. The edits leave
// frames the encoder never meant (positions outside 0 to 6 among them, and
// long-block scale factors read from short-block bits, which give frames
// tens of times beyond full scale). Samples are compared as the player
// outputs them, saturated at full scale: beyond it the float rounding grows
// with the amplitude. Against libmpg123 alone one frame may differ: the
// last frame of the intensity-coded streams, where ffmpeg's decoder and ours
// agree with each other and libmpg123 does not. Where libmpg123 and ffmpeg's
// decoder agree, ours agrees too.
void ExpectEditedAccuracy(const QByteArray& data, const char* what, size_t allowedFrames)
{
    // Two checks in a row: first against libmpg123 alone, with a few frames allowed to differ,
    // then against the frames on which libmpg123 and ffmpeg agree, where no difference is allowed.
    OurDecode ours = DecodeOurs(data);
    ASSERT_TRUE(ours.initOk) << what;
    Frames ref = DecodeReference(data, ours.format.SampleRate, ours.format.Channels);
    size_t compared = 0, within = 0;
    for (size_t i = 0; i < std::min(ours.frames.size(), ref.size()); ++i) {
        // A frame that is empty or of another size on one side cannot be compared and is left out.
        // The minimum of more than 30 compared frames below keeps this from hiding a decoder that
        // gives hardly anything.
        if (ref[i].empty() || ref[i].size() != ours.frames[i].size())
            continue;
        ++compared;
        if (FrameMaxDiff(ours.frames[i], ref[i]) <= MaxLimit())
            ++within;
    }
    EXPECT_GT(compared, 30u) << what;
    EXPECT_GE(within + allowedFrames, compared)
        << what << ": " << within << " of " << compared << " frames within 2^-14";
    Agreement g
        = CompareWithReferences(ours.frames, ref, DecodeFfmpeg(data, gDir, ours.format.SamplesPerFrame));
    // The references must agree on at least three fifths of the frames, for example 24 of 40. With
    // less agreement the next check would say little.
    EXPECT_GE(g.referencesAgree * 5, g.framesCompared * 3) << what;
    EXPECT_EQ(g.oursOdd, 0u) << what << ": of " << g.referencesAgree << " frames the references agree on";
    // This covers every frame, also those left out above or on which the references disagree:
    // damaged scale factors may give huge values, but no infinity or NaN.
    for (const auto& fr : ours.frames)
        for (float v : fr)
            ASSERT_TRUE(std::isfinite(v)) << what;
}

TEST_F(Mp3Decoder, EditedStreamsWithIntensityStereoAndMixedBlocksMatchLibmpg123)
{
    // The signal and mode matter to the edits: clicks make the encoder use short blocks, which can
    // be marked as mixed, and joint stereo is the mode in which the header's intensity switch has
    // a meaning.
    EncodeCase base{"edit_base", "lame", "clicks", 44100, 2, "-b 128 -m j", 44100, 2, 3};
    QByteArray data = ReadAll(Encode(base, gDir));
    ASSERT_FALSE(data.isEmpty());
    // The second argument decides whether middle/side stereo is on beside intensity stereo, so the
    // two calls cover both combinations.
    ExpectEditedAccuracy(WithIntensityStereo(data, true), "intensity + middle/side", 1);
    ExpectEditedAccuracy(WithIntensityStereo(data, false), "intensity only", 1);
    int changed = 0;
    QByteArray mixed = WithMixedBlocks(data, &changed);
    EXPECT_GT(changed, 0) << "the stream has short blocks to turn into mixed ones";
    ExpectEditedAccuracy(mixed, "mixed blocks", 0);
    // Both edits together, applied to the stream that already has its mixed blocks.
    ExpectEditedAccuracy(WithIntensityStereo(mixed, true), "mixed blocks with intensity stereo", 1);
}

// The lower sampling frequencies, edited as above: where libmpg123 and
// ffmpeg's decoder agree on a frame, ours agrees with them. Mixed blocks end
// their first Huffman region at line 36, and an intensity position is never
// illegal there, not even the largest value of its scale-factor length
// (0 for a length of 0, which is most of what the edits give).
TEST_F(Mp3Decoder, LowerFrequencyMixedBlocksAndIntensityStereoFollowBothReferences)
{
    struct Case {
        int rate;
        int kbps;
        bool mixed;
        bool intensity;
        // Only set together with intensity, since the positions it raises are used by intensity
        // stereo alone.
        bool largestPositions;
    };
    // MPEG-2.5 takes part without mixed blocks: the references do not agree
    // with each other on those.
    const Case cases[] = {
        {22050, 64, true, false, false}, {24000, 64, true, false, false}, {16000, 48, true, false, false},
        {22050, 64, false, true, false}, {24000, 64, false, true, false}, {16000, 48, false, true, false},
        {11025, 32, false, true, false}, {12000, 32, false, true, false}, {8000, 24, false, true, false},
        {22050, 64, false, true, true},  {24000, 64, false, true, true},  {16000, 48, false, true, true},
        {8000, 24, false, true, true},   {22050, 64, true, true, false},  {16000, 48, true, true, true},
    };
    for (const Case& c : cases) {
        const std::string what = std::to_string(c.rate) + (c.mixed ? " mixed" : "")
            + (c.intensity ? " intensity" : "") + (c.largestPositions ? " largest positions" : "");
        SCOPED_TRACE(what);
        QString wav = MakeWav(gDir, QStringLiteral("clicks"), c.rate, 2);
        // The name holds the rate but not the bitrate, so each rate must keep one bitrate
        // throughout the table. A second one for the same rate would silently get the file made
        // for the first.
        QString mp3 = Path(QStringLiteral("lsf_%1.mp3").arg(c.rate));
        // Several cases share a rate, and the edits below change only the bytes in memory, so the
        // encoded file can be used again as it is.
        if (!QFile::exists(mp3)) {
            ASSERT_TRUE(
                RunTool(QStringLiteral("lame"),
                        {QStringLiteral("--quiet"), QStringLiteral("-t"), QStringLiteral("-b"),
                         QString::number(c.kbps), QStringLiteral("-m"), QStringLiteral("j"), wav, mp3}));
        }
        QByteArray data = ReadAll(mp3);
        ASSERT_FALSE(data.isEmpty());
        if (c.mixed) {
            int changed = 0;
            data = WithMixedBlocks(data, &changed);
            EXPECT_GT(changed, 10) << "the stream has short blocks to turn into mixed ones";
        }
        if (c.intensity)
            data = WithIntensityStereo(data, true);
        if (c.largestPositions) {
            int changed = 0;
            data = WithLargestIntensityPositions(data, &changed);
            EXPECT_GT(changed, 0) << "some positions have a length above 0";
        }
        OurDecode ours = DecodeOurs(data);
        ASSERT_TRUE(ours.initOk);
        Frames mpg = DecodeReference(data, ours.format.SampleRate, ours.format.Channels);
        Frames ff = DecodeFfmpeg(data, gDir, ours.format.SamplesPerFrame);
        Agreement g = CompareWithReferences(ours.frames, mpg, ff);
        // At most two of our frames may lack a counterpart in the references, so the agreement is
        // measured over nearly the whole stream.
        EXPECT_GE(g.framesCompared + 2, ours.frames.size());
        EXPECT_GE(g.referencesAgree * 5, g.framesCompared * 3) << "the references agree on most frames";
        EXPECT_EQ(g.oursOdd, 0u) << "of " << g.referencesAgree << " frames the references agree on";
    }
}

// Free-format layer II takes its allocation table from the sampling
// frequency: table B.2a at 48 kHz, B.2b at 44.1 and 32 kHz (ISO/IEC 11172-3),
// whatever bitrate the frame length implies.
TEST_F(Mp3Decoder, FreeFormatLayerTwoTakesTheTableOfItsSamplingFrequency)
{
    // Streams made at a fixed bitrate and relabelled free format (bitrate
    // index 0, same bytes) decode as libmpg123 decodes the originals. At
    // 44.1 kHz and 192 kbit/s the implied bitrate (191) would pick table D.
    struct Relabel {
        int rate;
        int channels;
        int kbps;
    };
    const Relabel relabels[] = {{44100, 2, 192}, {44100, 1, 96}, {48000, 2, 128}, {44100, 2, 256}};
    for (const Relabel& c : relabels) {
        SCOPED_TRACE(std::to_string(c.rate) + " " + std::to_string(c.channels) + "ch "
                     + std::to_string(c.kbps));
        QString wav = MakeWav(gDir, QStringLiteral("tones"), c.rate, c.channels);
        QString fixed = Path(QStringLiteral("fixed_%1_%2_%3.mp2").arg(c.rate).arg(c.channels).arg(c.kbps));
        ASSERT_TRUE(RunTool(QStringLiteral("twolame"),
                            {QStringLiteral("--quiet"), QStringLiteral("-b"), QString::number(c.kbps),
                             QStringLiteral("-m"),
                             c.channels == 1 ? QStringLiteral("m") : QStringLiteral("s"), wav, fixed}));
        QByteArray original = ReadAll(fixed);
        QByteArray free = original;
        size_t relabelled = 0;
        for (const FrameRef& f : WalkFrames(original)) {
            // The upper four bits of the third header byte are the bitrate index. Clearing them
            // alone keeps the sampling frequency and above all the padding bit, for example 0xA2
            // becomes 0x02. At 44.1 kHz and 192 kbit/s frames are 626 or 627 bytes long, and
            // without the padding bit the next header would be looked for one byte off.
            free[qsizetype(f.pos) + 2] = char(uint8_t(free[qsizetype(f.pos) + 2]) & 0x0F);
            ++relabelled;
        }
        ASSERT_GT(relabelled, 40u);
        OurDecode ours = DecodeOurs(free);
        ASSERT_TRUE(ours.initOk);
        EXPECT_EQ(ours.frames.size(), relabelled);
        // The reference decodes the untouched original, whose bitrate is written in its headers.
        // Both sides therefore see the same audio bits, and a wrong table choice on our side shows
        // as a large error.
        Frames ref = DecodeReference(original, c.rate, c.channels);
        Accuracy a = Compare(ours.frames, ref);
        EXPECT_GE(a.framesCompared + 1, relabelled);
        EXPECT_LT(a.rms, RmsLimit()) << "rms " << a.rms;
        EXPECT_LE(a.maxAbs, MaxLimit()) << "max " << a.maxAbs;
    }

    // twolame's own free-format streams decode to the signal they were made
    // from (the wrong table gives noise). At 32 kHz the implied bitrate is
    // exact, so only streams made free format show the table.
    struct Made {
        int rate;
        int channels;
        int kbps;
    };
    const Made made[] = {{44100, 2, 192}, {44100, 2, 128}, {32000, 2, 112}, {32000, 1, 64}, {48000, 2, 128}};
    for (const Made& c : made) {
        SCOPED_TRACE(std::to_string(c.rate) + " " + std::to_string(c.channels) + "ch "
                     + std::to_string(c.kbps) + " made free format");
        QString wav = MakeWav(gDir, QStringLiteral("tones"), c.rate, c.channels);
        QString raw = wav + QStringLiteral(".f32");
        // The source signal as raw 32-bit floats, interleaved like the decoder's output, so that
        // the two can be subtracted directly.
        ASSERT_TRUE(RunTool(QStringLiteral("sox"), {wav, QStringLiteral("-t"), QStringLiteral("f32"), raw}));
        QString mp2 = Path(QStringLiteral("free_%1_%2_%3.mp2").arg(c.rate).arg(c.channels).arg(c.kbps));
        ASSERT_TRUE(RunTool(QStringLiteral("twolame"),
                            {QStringLiteral("--quiet"), QStringLiteral("--freeformat"), QStringLiteral("-b"),
                             QString::number(c.kbps), QStringLiteral("-m"),
                             c.channels == 1 ? QStringLiteral("m") : QStringLiteral("s"), wav, mp2}));
        QByteArray data = ReadAll(mp2);
        // Index 0 in the upper half of the third byte marks free format; with any other value the
        // test would not reach the rule it is about.
        ASSERT_EQ(uint8_t(data[2]) >> 4, 0) << "a free-format stream";
        OurDecode ours = DecodeOurs(data);
        ASSERT_TRUE(ours.initOk);
        std::vector<float> out;
        // The frames are joined into one run of samples, since the delay searched for below does
        // not respect frame borders.
        for (const auto& fr : ours.frames)
            out.insert(out.end(), fr.begin(), fr.end());
        const QByteArray srcBytes = ReadAll(raw);
        const auto* src = reinterpret_cast<const float*>(srcBytes.constData());
        const size_t srcN = size_t(srcBytes.size()) / sizeof(float);
        // The encoder and the filter banks delay the signal by a whole
        // number of samples: take the best delay, then the error's energy
        // against the signal's.
        const size_t from = size_t(c.rate / 4) * size_t(c.channels),
                     span = size_t(c.rate / 2) * size_t(c.channels);
        ASSERT_GT(srcN, from + span);
        // When no delay fits into the decoded output, best keeps this huge value and the final
        // ratio fails the test.
        double best = 1e30, signal = 0;
        for (size_t k = 0; k < span; ++k)
            signal += double(src[from + k]) * src[from + k];
        for (size_t delay = 0; delay < 3000; ++delay) {
            // The delay counts sample times, so it is multiplied by the channels; an odd shift in
            // a stereo stream would compare left with right.
            const size_t shift = delay * size_t(c.channels);
            if (from + shift + span > out.size())
                break;
            double e = 0;
            // The sum only grows, so once it reaches the best so far this delay cannot win.
            // Stopping there keeps the search over up to 3000 delays short, and the min below
            // leaves best as it was.
            for (size_t k = 0; k < span && e < best; ++k) {
                double d = double(out[from + shift + k]) - src[from + k];
                e += d * d;
            }
            best = std::min(best, e);
        }
        // The error may hold at most a ten-thousandth of the signal's energy, which is 40 dB below
        // it. The limit is looser than in the other tests because the encoder's own loss is
        // included.
        EXPECT_LT(best / signal, 1e-4) << "error energy against the signal's: " << best / signal;
    }
}

// The paths share one source and differ only in rounding: long, short and
// mixed blocks (whose first lanes take the long transform; four subbands
// of them at 8 kHz), layer II and the lower sampling frequencies.
TEST_F(Mp3Decoder, EveryProcessorPathGivesTheSameOutput)
{
    // The flag asks for the mixed-block edit after encoding, so one encoded stream can serve both
    // as it is and edited, as paths_short does.
    struct PathCase {
        EncodeCase c;
        bool mixed;
    };
    const PathCase cases[] = {
        {{"paths", "lame", "noise", 44100, 2, "-b 192 -m j", 44100, 2, 3}, false},
        {{"paths_short", "lame", "clicks", 44100, 2, "-b 128 -m j", 44100, 2, 3}, false},
        {{"paths_short", "lame", "clicks", 44100, 2, "-b 128 -m j", 44100, 2, 3}, true},
        {{"paths_8k", "lame", "clicks", 8000, 2, "-b 32 -m j", 8000, 2, 3}, true},
        {{"paths_22k", "lame", "clicks", 22050, 2, "-b 64 -m j", 22050, 2, 3}, true},
        {{"paths_l2", "twolame", "clicks", 44100, 2, "-b 192", 44100, 2, 2}, false},
    };
    for (const PathCase& pc : cases) {
        SCOPED_TRACE(std::string(pc.c.name) + (pc.mixed ? " mixed" : ""));
        QByteArray data = ReadAll(Encode(pc.c, gDir));
        ASSERT_FALSE(data.isEmpty());
        if (pc.mixed) {
            int changed = 0;
            data = WithMixedBlocks(data, &changed);
            EXPECT_GT(changed, 0);
        }
        // The portable path, mask 0, is the measure for the others; whether it is accurate itself
        // is checked by the tests against libmpg123.
        OurDecode portable = DecodeOurs(data, 0);
        ASSERT_FALSE(portable.frames.empty());
        // A mask only allows features, and the decoder keeps those the machine has. On a machine
        // without one of them, some of these masks end up on the same path.
        for (int mask : {1, 2, 3, 15}) {
            OurDecode other = DecodeOurs(data, mask);
            Accuracy a = Compare(other.frames, portable.frames);
            // The paths must give the same number of frames, not just similar samples in those
            // they share.
            EXPECT_EQ(a.framesCompared, portable.frames.size());
            // Relative to the stream's peak: mixed edits go beyond full scale.
            double peak = 1.0;
            for (const auto& fr : portable.frames)
                for (float v : fr)
                    peak = std::max(peak, double(std::fabs(v)));
            // The peak starts at 1.0, so normal streams are held to 1e-5 of full scale. An edited
            // stream that peaks at 40 may differ by 4e-4, as float rounding grows with the values.
            EXPECT_LT(a.maxAbs, 1e-5 * peak) << "mask " << mask;
        }
    }
}

TEST_F(Mp3Decoder, CapabilityMaskKeepsOnlyDetectedFeatures)
{
    TMP3Decoder d;
    // A new decoder uses the portable path until it is told otherwise.
    EXPECT_EQ(d.GetCpuCapabilities(), 0);
    // All four low bits are requested, and exactly the detected ones remain. This also means that
    // detection never reports a bit outside these four.
    d.SetCpuCapabilities(0xF);
    EXPECT_EQ(d.GetCpuCapabilities(), DetectedCpuCapabilities());
    EXPECT_EQ(DetectedCpuCapabilities() & (mccKNIBit | mccE3DNowBit), 0);
    // These two features are never detected, so requesting nothing else leaves 0, the portable
    // path.
    d.SetCpuCapabilities(mccKNIBit | mccE3DNowBit);
    EXPECT_EQ(d.GetCpuCapabilities(), 0);
}

TEST_F(Mp3Decoder, OutputFormatPerStreamKind)
{
    struct F {
        EncodeCase c;
        // Samples per frame over all channels. MPEG-1 layers II and III have 1152 per channel, so
        // stereo gives 2304; layer III at the lower sampling frequencies has 576, so 22 kHz stereo
        // gives 1152 and 11 kHz mono 576.
        int spf;
    };
    const F cases[] = {
        {{"fmt_44s", "lame", "tones", 44100, 2, "-b 128", 44100, 2, 3}, 2304},
        {{"fmt_44m", "lame", "tones", 44100, 1, "-b 64 -m m", 44100, 1, 3}, 1152},
        {{"fmt_22", "lame", "tones", 22050, 2, "-b 64", 22050, 2, 3}, 1152},
        {{"fmt_11", "lame", "tones", 11025, 1, "-b 16 -m m", 11025, 1, 3}, 576},
        {{"fmt_l2", "twolame", "tones", 44100, 2, "-b 192", 44100, 2, 2}, 2304},
    };
    for (const F& f : cases) {
        SCOPED_TRACE(f.c.name);
        QByteArray data = ReadAll(Encode(f.c, gDir));
        OurDecode ours = DecodeOurs(data, 0, 0); // the player's 16-bit output
        ASSERT_TRUE(ours.initOk);
        EXPECT_EQ(ours.format.SampleRate, f.c.expectRate);
        EXPECT_EQ(ours.format.Channels, f.c.expectChannels);
        EXPECT_EQ(ours.format.BitsPerSample, 16);
        EXPECT_EQ(ours.format.SamplesPerFrame, f.spf);
        ASSERT_FALSE(ours.frames.empty());
        // The frame decoded must have the size that the format announced, not only the format
        // itself be right.
        EXPECT_EQ(int(ours.frames[1].size()), f.spf);
    }
}

TEST_F(Mp3Decoder, ChannelChoiceAndReducedRates)
{
    EncodeCase c{"chan", "lame", "tones", 44100, 2, "-b 128 -m s", 44100, 2, 3};
    QByteArray data = ReadAll(Encode(c, gDir));
    // The full two-channel output, against which the left, right and mixed outputs are checked
    // further down.
    OurDecode both = DecodeOurs(data, 0, kOutFloat);
    struct K {
        int flags;
        // Each step halves the output rate: 1 turns 44100 into 22050 and 2 turns it into 11025.
        int down;
        int channels;
        int rate;
    };
    const K ks[] = {{kOutMix, 0, 1, 44100},  {kOutLeft, 0, 1, 44100}, {kOutRight, 0, 1, 44100},
                    {kOutBoth, 1, 2, 22050}, {kOutBoth, 2, 2, 11025}, {kOut8Bit, 0, 2, 44100}};
    const auto* d = reinterpret_cast<const uint8_t*>(data.constData());
    for (const K& k : ks) {
        TMP3FrameHeader h;
        int br, off;
        int len = FindFirstFrame(d, 1441, h, br, off);
        TMP3Decoder dec;
        // Float output is added for every choice but the 8-bit one, which is a sample format of
        // its own.
        ASSERT_EQ(dec.InitDecoder(h, len, k.down, k.flags | (k.flags & kOut8Bit ? 0 : kOutFloat)), 1);
        TMP3OutputFormat f;
        dec.GetOutputFormat(f);
        EXPECT_EQ(f.Channels, k.channels);
        EXPECT_EQ(f.SampleRate, k.rate);
        // 2304 floats hold the largest frame, 1152 samples of two channels. The decoder is given
        // the size in bytes, hence the factor 4.
        std::vector<float> out(2304);
        size_t pos = size_t(off);
        std::vector<std::vector<float>> frames;
        while (pos + 4 <= size_t(data.size())) {
            auto r = dec.DecodeFrame(d + pos, size_t(data.size()) - pos, out.data(), out.size() * 4);
            // Nothing consumed means the end or a refused frame. Without the break the position
            // would stay and the loop would never end.
            if (!r.BytesConsumed)
                break;
            EXPECT_EQ(r.PcmBytes, dec.PcmBytesPerFrame());
            if (!(k.flags & kOut8Bit))
                frames.emplace_back(out.begin(), out.begin() + r.PcmBytes / 4);
            pos += size_t(r.BytesConsumed);
        }
        // For the reduced rates and 8-bit output only the format and the frame sizes are checked,
        // as their samples have no direct counterpart in the full output.
        if (k.down || (k.flags & kOut8Bit))
            continue;
        // Left, right and mix follow the two-channel output.
        size_t fr = 10;
        ASSERT_GT(frames.size(), fr);
        // Twelve samples spread over the frame, from 0 to 1067, are enough. In the two-channel
        // output sample i has its left value at 2 * i and its right one at 2 * i + 1, and the mix
        // is the mean of both.
        for (size_t i = 0; i < 1152; i += 97) {
            float l = both.frames[fr][2 * i], r = both.frames[fr][2 * i + 1];
            float want = k.flags == kOutLeft ? l : k.flags == kOutRight ? r : 0.5f * (l + r);
            EXPECT_NEAR(frames[fr][i], want, 1e-6);
        }
    }
}

TEST_F(Mp3Decoder, ResidueOfTheReservoirGivesSilenceThenNormalFrames)
{
    EncodeCase c{"cut", "lame", "noise", 44100, 2, "-b 128 -m j", 44100, 2, 3};
    QByteArray data = ReadAll(Encode(c, gDir));
    auto frames = WalkFrames(data);
    // Find a frame whose main data begins in the frame before.
    size_t cut = 0;
    // The search starts a few frames in, where the encoder has had time to save up bits. The loop
    // ends at the first frame that reaches back, and cut stays 0 when there is none.
    for (size_t i = 5; i < frames.size(); ++i) {
        // The side information follows the 4 header bytes. In MPEG-1 layer III its first 9 bits
        // say how many bytes before this frame its main data begins; 0 means that the frame stands
        // alone.
        const uint8_t* side = reinterpret_cast<const uint8_t*>(data.constData()) + frames[i].pos + 4;
        if (GetBits(side, 0, 9) > 0) {
            cut = i;
            break;
        }
    }
    ASSERT_GT(cut, 0u);
    // Cutting here removes the earlier bytes that the first remaining frame needs, as happens when
    // playing starts in the middle of a stream.
    QByteArray tail = data.mid(qsizetype(frames[cut].pos));
    OurDecode ours = DecodeOurs(tail);
    ASSERT_GE(ours.frames.size(), 3u);
    // The frame that cannot be decoded still comes out, as exact zeros, so the stream keeps its
    // length in time.
    for (float v : ours.frames[0])
        ASSERT_EQ(v, 0.0f);
    // The third frame is checked, not the second: the 9-bit distance can be up to 511 bytes while
    // a frame here is 417 or 418 bytes long, so a frame may need more than the one before it.
    double energy = 0;
    for (float v : ours.frames[2])
        energy += double(v) * v;
    EXPECT_GT(energy, 1e-3);
}

TEST_F(Mp3Decoder, RefusalsOfHeadersAndInitialisation)
{
    TMP3FrameHeader h;
    // Four header bytes and whether they must be accepted. All entries are parsed with a
    // look-ahead size of 0, so free format, whose length is not in the header, cannot be accepted
    // here.
    struct HCase {
        uint8_t b[4];
        bool valid;
        const char* what;
    };
    const HCase hs[] = {
        {{0xFF, 0xFB, 0x90, 0x00}, true, "MPEG-1 layer III 128k"},
        {{0xFF, 0xF9, 0x90, 0x00}, false, "layer field 0"},
        {{0xFF, 0xFB, 0xF0, 0x00}, false, "bitrate index 15"},
        {{0xFF, 0xFB, 0x9C, 0x00}, false, "reserved sampling frequency"},
        {{0xFE, 0xFB, 0x90, 0x00}, false, "no sync"},
        {{0xFF, 0xEB, 0x90, 0x00}, false, "MPEG-2.5 sync with the ID bit"},
        {{0xFF, 0xE3, 0x40, 0x00}, true, "MPEG-2.5 layer III"},
        {{0xFF, 0xFB, 0x00, 0x00}, false, "free format without look-ahead"},
    };
    for (const HCase& c : hs)
        EXPECT_EQ(ParseHeader(c.b, 4, 0, h) > 0, c.valid) << c.what;
    // 44.1 kHz 128 kbit/s: 417 bytes without the padding slot.
    const uint8_t l3[4] = {0xFF, 0xFB, 0x90, 0x00};
    // 144 * 128000 / 44100 is 417.96, and the fraction is dropped.
    EXPECT_EQ(ParseHeader(l3, 4, 0, h), 417);
    int br = 0;
    EXPECT_EQ(ParseFrameInfo(l3, 4, 0, h, br), 417);
    EXPECT_EQ(br, 128000);

    TMP3Decoder dec;
    // Layer II, two channels at 56 kbit/s is not allowed.
    const uint8_t l2bad[4] = {0xFF, 0xFD, 0x30, 0x00};
    // The header itself is well formed, so parsing it succeeds; the combination of bitrate and
    // channels is refused only by InitDecoder. The 182 passed there is 144 * 56000 / 44100 without
    // its fraction.
    ASSERT_GT(ParseHeader(l2bad, 4, 0, h), 0);
    EXPECT_EQ(dec.InitDecoder(h, 182), 0);
    // The same bitrate with the mode bits set to mono is allowed, which shows that the refusal
    // above depends on the channels and not on the bitrate alone.
    const uint8_t l2mono[4] = {0xFF, 0xFD, 0x30, 0xC0};
    ASSERT_GT(ParseHeader(l2mono, 4, 0, h), 0);
    EXPECT_EQ(dec.InitDecoder(h, 182), 1);
    // Layer I or II with the 0xFFE sync is refused.
    TMP3FrameHeader l1e{};
    // The header is filled in by hand so that InitDecoder is tested without ParseHeader in front
    // of it.
    l1e.SyncKind = 2;
    l1e.ID = 0;
    l1e.LayerField = 3;
    l1e.BitrateIndex = 4;
    l1e.SampleRateIndex = 0;
    EXPECT_EQ(dec.InitDecoder(l1e, 100), 0);
    // A refused or wrong frame consumes nothing.
    ASSERT_EQ(dec.InitDecoder(
                  [&] {
                      TMP3FrameHeader x;
                      ParseHeader(l3, 4, 0, x);
                      return x;
                  }(),
                  417),
              1);
    // A run of 0x55 has no sync anywhere, so the decoder finds no header to match the one it was
    // initialised with.
    std::vector<uint8_t> junk(2000, 0x55);
    std::vector<int16_t> out(2304);
    EXPECT_EQ(dec.DecodeFrame(junk.data(), junk.size(), out.data(), out.size() * 2).BytesConsumed, 0);
    // A frame shorter than its header says is refused.
    std::vector<uint8_t> shortFrame = {0xFF, 0xFB, 0x90, 0x00, 0, 0, 0};
    EXPECT_EQ(dec.DecodeFrame(shortFrame.data(), shortFrame.size(), out.data(), out.size() * 2).BytesConsumed,
              0);
    // Too small an output buffer is refused, not overrun.
    std::vector<uint8_t> silent(417, 0);
    // A valid header followed by zeros is a proper silent frame: its main data starts in the frame
    // itself and all its lengths are 0.
    std::memcpy(silent.data(), l3, 4);
    EXPECT_EQ(dec.DecodeFrame(silent.data(), silent.size(), out.data(), 100).BytesConsumed, 0);
    // The same frame is accepted once the buffer is large enough, so the refusals before it left
    // the decoder usable.
    auto ok = dec.DecodeFrame(silent.data(), silent.size(), out.data(), out.size() * 2);
    EXPECT_EQ(ok.BytesConsumed, 417);
    // 1152 samples, two channels and two bytes each are 4608 bytes, which is exactly the size of
    // out.
    EXPECT_EQ(ok.PcmBytes, 4608);
}

TEST_F(Mp3Decoder, FreeFormatLengthIsFoundByLookingAhead)
{
    // Three frames of a free-format layer II stream: 300 bytes each.
    QByteArray s;
    for (int i = 0; i < 4; ++i) {
        QByteArray f(300, char(0));
        f[0] = char(0xFF);
        f[1] = char(0xFD);
        // Bitrate index 0 in the upper four bits makes it free format; the next two bits are 1,
        // which is 48 kHz, and the padding bit is clear.
        f[2] = char(0x04);
        f[3] = char(0xC0); // 48 kHz, mono
        s += f;
    }
    TMP3FrameHeader h;
    const auto* d = reinterpret_cast<const uint8_t*>(s.constData());
    // A free-format header does not give its length, so it is taken from the distance to the next
    // matching header, 300 bytes on. With a look-ahead of 0 the same bytes are refused.
    EXPECT_EQ(ParseHeader(d, size_t(s.size()), s.size(), h), 300);
    EXPECT_EQ(ParseHeader(d, size_t(s.size()), 0, h), 0);
    int br = 0, off = 0;
    EXPECT_EQ(FindFirstFrame(d, size_t(s.size()), h, br, off), 300);
    // A layer II frame covers 1152 samples, and 1152 / 8 = 144 turns bytes per frame into bits per
    // second: 48000 * 300 / 144 = 100000.
    EXPECT_EQ(br, 48000 * 300 / 144);
}

TEST_F(Mp3Decoder, LayerTwoBitrateChangeKeepsSync)
{
    QString wav = MakeWav(gDir, QStringLiteral("tones"), 44100, 2);
    ASSERT_TRUE(RunTool(QStringLiteral("twolame"),
                        {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("128"), wav,
                         Path(QStringLiteral("a.mp2"))}));
    ASSERT_TRUE(RunTool(QStringLiteral("twolame"),
                        {QStringLiteral("--quiet"), QStringLiteral("-b"), QStringLiteral("256"), wav,
                         Path(QStringLiteral("b.mp2"))}));
    // Two complete streams end to end: the frame length jumps from 417 or 418 bytes to 835 or 836
    // in the middle. The length has to come from each frame's own header, or sync would be lost at
    // the join.
    QByteArray joined = ReadAll(Path(QStringLiteral("a.mp2"))) + ReadAll(Path(QStringLiteral("b.mp2")));
    // Counting the frames by walking the headers gives the number that the decoder must reach, so
    // a frame dropped at the join is noticed.
    size_t total = WalkFrames(joined).size();
    OurDecode ours = DecodeOurs(joined);
    EXPECT_EQ(ours.frames.size(), total);
    ExpectFullAccuracy(joined, "layer II 128 then 256 kbit/s");
}

TEST_F(Mp3Decoder, FullScaleSaturatesWithoutWrapping)
{
    QString wav = Path(QStringLiteral("loud.wav"));
    // A square wave just below full scale: the encoder drops its highest harmonics, and the wave
    // that remains overshoots the original level.
    ASSERT_TRUE(RunTool(QStringLiteral("sox"),
                        {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                         QStringLiteral("-c"), QStringLiteral("1"), wav, QStringLiteral("synth"),
                         QStringLiteral("1"), QStringLiteral("square"), QStringLiteral("200"),
                         QStringLiteral("vol"), QStringLiteral("0.999")}));
    ASSERT_TRUE(RunTool(QStringLiteral("lame"),
                        {QStringLiteral("--quiet"), QStringLiteral("-t"), QStringLiteral("-b"),
                         QStringLiteral("320"), wav, Path(QStringLiteral("loud.mp3"))}));
    QByteArray data = ReadAll(Path(QStringLiteral("loud.mp3")));
    // The same stream twice: the float output goes beyond full scale where the wave overshoots,
    // and the 16-bit output shows what becomes of those samples.
    OurDecode f = DecodeOurs(data, 0, kOutFloat);
    OurDecode pcm = DecodeOurs(data, 0, 0);
    ASSERT_EQ(f.frames.size(), pcm.frames.size());
    int clipped = 0;
    for (size_t i = 0; i < f.frames.size(); ++i)
        for (size_t k = 0; k < f.frames[i].size(); ++k) {
            float v = f.frames[i][k];
            float q = pcm.frames[i][k];
            // Full scale is 1.0, but the largest 16-bit value is 32767, so the upper limit is
            // 32767 / 32768 while the lower one is exactly -1. Wrapping instead of saturating
            // would turn a loud peak into one of the opposite sign.
            if (v >= 32767.0f / 32768.0f) {
                EXPECT_EQ(q, 32767.0f / 32768.0f);
                ++clipped;
            } else if (v <= -1.0f) {
                EXPECT_EQ(q, -1.0f);
                ++clipped;
            } else {
                // Between the limits rounding to 16 bits may move a sample by half a step; 0.6
                // leaves a little room for float rounding.
                EXPECT_NEAR(q, v, 0.6f / 32768.0f);
            }
        }
    // Without any sample at the limits the two branches above would never have been tested.
    EXPECT_GT(clipped, 0) << "the overshoot of a full-scale square wave reaches the limits";
}

TEST_F(Mp3Decoder, DamagedStreamsDecodeWithoutLeavingTheBuffers)
{
    EncodeCase c{"damage", "lame", "clicks", 44100, 2, "-b 128 -m j", 44100, 2, 3};
    QByteArray data = ReadAll(Encode(c, gDir));
    // The fixed seed makes each run damage the same bytes, so a failure can be repeated.
    std::mt19937 rng(5);
    for (int round = 0; round < 20; ++round) {
        // Each round starts again from the intact stream, so the damage does not pile up from
        // round to round.
        QByteArray bad = data;
        // Flip bytes everywhere except the frame headers, so frames still parse.
        auto frames = WalkFrames(bad);
        for (int k = 0; k < 200; ++k) {
            const auto& f = frames[rng() % frames.size()];
            // The offset runs from 4 to the last byte of the frame: for 417 bytes it is 4 plus 0
            // to 412. The side information is therefore hit as well, with its lengths, table
            // numbers and distances into earlier frames.
            int at = 4 + int(rng() % uint32_t(f.len - 4));
            bad[qsizetype(f.pos) + at] = char(rng());
        }
        OurDecode o = DecodeOurs(bad);
        EXPECT_TRUE(o.initOk);
        // The content of damaged frames is free, but infinity or NaN would stay in the filter
        // bank's memory and spoil the frames after it.
        for (const auto& fr : o.frames)
            for (float v : fr)
                ASSERT_TRUE(std::isfinite(v));
    }
}

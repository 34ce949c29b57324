// Call recording files: the WAV edits (blanking the start, a comment put
// in front), and the recordings of the real voice engine on a manual clock
// (a call between its two channels, the far end alone, a spoken comment)
// becoming the kept file, sox reading it, a working file never lost.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <cmath>

#include "common/TestEnv.h"
#include "common/ToneDetect.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "media/UnitCallRecording.h"
#include "media/UnitGipsVoiceEngineLib.h"
#include "media/VoiceChannelTestUtil.h"
#include "platform/ByteOrder.h"
#include "platform/SoundDevice.h"
#include "platform/WavFile.h"
#include "qvrtp/Gipsve.h"

namespace {

// A canonical 16-bit mono WAV file of the samples.
QByteArray Wav(const std::vector<int16_t>& samples, int rate = 8000)
{
    const auto header = vplat::CanonicalWavHeader(rate, 1, uint32_t(samples.size() * 2));
    QByteArray b(reinterpret_cast<const char*>(header.data()), qsizetype(header.size()));
    b.append(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size() * 2));
    return b;
}

// Each sample's value gives away its original index, so a test can tell exactly which samples
// survived an edit: Ramp(100, 1000) holds 1064 at index 64.
std::vector<int16_t> Ramp(int n, int16_t from)
{
    std::vector<int16_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = int16_t(from + i);
    return v;
}

std::vector<int16_t> Tone(double hz, int n)
{
    return vtest::SineTone(hz, n);
}

double Strength(const std::vector<int16_t>& pcm, double hz)
{
    return vtest::ToneStrength(pcm, hz, 8000);
}

uint32_t Le32At(const QByteArray& b, int at)
{
    return vplat::GetLE32(reinterpret_cast<const uint8_t*>(b.constData()) + at);
}

// The blank is counted in bytes, not samples: 128 bytes are 64 samples, so the first one left of
// the ramp is 1000 + 64 = 1064, and the file keeps its 44 header bytes and 200 data bytes.
TEST(WaveEdits, BlankingTheStart)
{
    const QString dir = vtest::MakeTempFolder("blank");
    const QString file = dir + "/a.wav";
    vtest::WriteFileBytes(file, Wav(Ramp(100, 1000)));
    ASSERT_TRUE(BlankWaveStart(file, 128));
    const QByteArray b = vtest::ReadFileBytes(file);
    ASSERT_EQ(44 + 200, b.size());
    EXPECT_EQ(QByteArray(128, char(0xFE)), b.mid(44, 128));
    EXPECT_EQ(int16_t(1064),
              int16_t(vplat::GetLE16(reinterpret_cast<const uint8_t*>(b.constData()) + 44 + 128)));
    // Fewer samples than the blank: the file grows to hold it.
    const QString shortFile = dir + "/b.wav";
    // Ten samples are 20 bytes, less than the 128 to blank, so the data part must end up at 128
    // bytes.
    vtest::WriteFileBytes(shortFile, Wav(Ramp(10, 0)));
    ASSERT_TRUE(BlankWaveStart(shortFile, 128));
    EXPECT_EQ(44 + 128, vtest::ReadFileBytes(shortFile).size());
    // The folder does not exist, so the file cannot be opened and the edit has to report failure.
    EXPECT_FALSE(BlankWaveStart(dir + "/missing/c.wav", 128));
}

TEST(WaveEdits, ACommentInFront)
{
    const QString dir = vtest::MakeTempFolder("prepend");
    const QString head = dir + "/head.wav";
    const QString target = dir + "/target.wav";
    vtest::WriteFileBytes(head, Wav(Ramp(30, 100)));
    vtest::WriteFileBytes(target, Wav(Ramp(50, 5000)));
    ASSERT_TRUE(PrependWaveFile(head, target));
    const QByteArray b = vtest::ReadFileBytes(target);
    // The head's own RIFF size is 36 + 60 for its 30 samples, and the target's 50 samples add 100
    // bytes, giving 196. The data size at offset 40 is 60 + 100 = 160. Both fields must be
    // updated, or readers would stop after the comment.
    EXPECT_EQ(36u + 60u + 100u, Le32At(b, 4)) << "the head's RIFF size and the recording's data";
    EXPECT_EQ(160u, Le32At(b, 40));
    std::vector<int16_t> pcm;
    vplat::WavInfo info;
    ASSERT_TRUE(vplat::ReadWavFile(target.toStdString(), pcm, info));
    ASSERT_EQ(80u, pcm.size());
    EXPECT_EQ(100, pcm[0]) << "the comment first";
    // Index 30 is the first sample after the 30 of the head, so nothing was lost or added at the
    // join.
    EXPECT_EQ(5000, pcm[30]);

    // Another sample rate would play as noise: the recording stays as it is.
    const QString other = dir + "/other.wav";
    vtest::WriteFileBytes(other, Wav(Ramp(30, 0), 16000));
    const QByteArray before = vtest::ReadFileBytes(target);
    EXPECT_FALSE(PrependWaveFile(other, target));
    EXPECT_EQ(before, vtest::ReadFileBytes(target));
    // A head that is no WAV file at all is refused in the same way, again without touching a byte
    // of the target.
    vtest::WriteFileBytes(other, "not a wave file");
    EXPECT_FALSE(PrependWaveFile(other, target));
    EXPECT_EQ(before, vtest::ReadFileBytes(target));
}

class Recording : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake sound device is chosen and emptied before the engine starts, and the stepped
        // clock exists before it too. TearDown goes the other way: channels, engine, then clock,
        // so the clock outlives the engine that runs on it.
        setenv("VOCANTRA_AUDIO", "fake", 1);
        vplat::FakeSound::Reset();
        clock = std::make_unique<vtch::SteppedEngine>();
        local = vtch::RandomLoopback();
        gLocalIp = local;
        // A random port range may already be in use, so a new one is tried up to five times.
        // Whether an attempt worked is judged after the loop by VoiceEngineStarted.
        for (int attempt = 0; attempt < 5; ++attempt)
            if (InitVoiceEngine(local, 2, vtch::RandomPortBase()))
                break;
        ASSERT_TRUE(VoiceEngineStarted());
        // The tests compare the folder's whole file list, so whatever an earlier test or run left
        // there must go first.
        QDir(RecordingFolderFile(QString())).removeRecursively();
        SelectSoundDevices(0, 0);
        WriteSetting("AUTOMODE", "FALSE");
    }
    void TearDown() override
    {
        StopVoiceChannels();
        TerminateVoiceEngine();
        clock.reset();
        vplat::FakeSound::Reset();
    }
    // Channel 0 sends the microphone to channel 1, which plays it out.
    void Call()
    {
        // The receiving side is set up and playing before channel 0 starts to send.
        SelectCodec(0, 0, true);
        SelectCodec(1, 0, false);
        SetVoiceReceiveSource(1, local);
        StartVoicePlayout(1);
        StartVoiceSend(0, local, gRtpPorts[1]);
    }
    QStringList RecordingFiles() const
    {
        // Sorted by name, so that the list can be compared with a literal one.
        return QDir(RecordingFolderFile(QString())).entryList(QDir::Files, QDir::Name);
    }
    std::unique_ptr<vtch::SteppedEngine> clock;
    uint32_t local = 0;
};

TEST_F(Recording, ACallBecomesTheKeptFile)
{
    vplat::FakeSound::SetMicrophone(0, Tone(500, 8000), 8000, 1, true);
    Call();
    StartCallRecording();
    clock->Step(2000);
    const QString target = RecordingFolderFile("201_20240101120000.wav");
    // A file already stands under the target name. It must be replaced as a whole, since its text
    // would fail to read as WAV below.
    vtest::WriteFileBytes(target, "an older file of that name");
    StopCallRecording(target);
    EXPECT_EQ(QStringList{"201_20240101120000.wav"}, RecordingFiles()) << "the working file is gone";
    std::vector<int16_t> pcm;
    vplat::WavInfo info;
    ASSERT_TRUE(vplat::ReadWavFile(target.toStdString(), pcm, info));
    EXPECT_EQ(8000, info.sampleRate);
    EXPECT_EQ(1, info.channels);
    // Two seconds at 8000 Hz are 16000 samples; the check leaves room for 1000 fewer.
    EXPECT_GE(pcm.size(), 15000u);
    // Samples 0 and 63 are the first and last of the 64 that the 128 blanked bytes cover.
    EXPECT_EQ(int16_t(0xFEFE), pcm[0]);
    EXPECT_EQ(int16_t(0xFEFE), pcm[63]);
    // The microphone and what the far end sent, both in it.
    const std::vector<int16_t> tail(pcm.end() - 4000, pcm.end());
    // The last half second is measured, well past the blanked start. 1300 Hz is not in the signal,
    // so its strength stands for the noise floor that the 500 Hz tone must exceed tenfold.
    EXPECT_GT(Strength(tail, 500), 1000) << "the tone, spoken and heard";
    EXPECT_GT(Strength(tail, 500), 10 * Strength(tail, 1300));
    // An independent reader checks the header where sox is installed; elsewhere this part is
    // skipped.
    if (!QStandardPaths::findExecutable("sox").isEmpty()) {
        QProcess sox;
        sox.start("sox", {"--i", "-r", target});
        ASSERT_TRUE(sox.waitForFinished(10000));
        EXPECT_EQ(0, sox.exitCode()) << sox.readAllStandardError().toStdString();
        EXPECT_EQ("8000", sox.readAllStandardOutput().trimmed().toStdString());
    }
}

TEST_F(Recording, AFailedCopyKeepsTheWorkingFileAside)
{
    Call();
    StartCallRecording();
    clock->Step(300);
    // The folders in this path are not there, so the copy to the target fails and the working file
    // holds the only recording of the call.
    StopCallRecording(vtest::MakeTempFolder("ro") + "/no/such/folder/x.wav");
    const QStringList files = RecordingFiles();
    ASSERT_EQ(1, files.size());
    EXPECT_TRUE(files[0].startsWith("_Voice-kept-")) << files[0].toStdString();
    // The next recording does not overwrite it.
    StartCallRecording();
    clock->Step(300);
    StopCallRecording(RecordingFolderFile("next.wav"));
    // The file kept aside and next.wav. One file here would mean that the second recording took
    // the place of the first.
    EXPECT_EQ(2, RecordingFiles().size());
}

TEST_F(Recording, TheFarEndAloneWithTheSpeakerMuted)
{
    vplat::FakeSound::SetMicrophone(0, Tone(700, 8000), 8000, 1, true);
    Call();
    // A volume other than 0 is set first, so that the check after the stop shows this very value
    // restored.
    _GIPSVE_SetWaveOutVolume(200);
    StartReceiveRecording(1);
    EXPECT_EQ(0, _GIPSVE_GetWaveOutVolume()) << "another party's call is recorded, not heard";
    clock->Step(1000);
    const QString target = RecordingFolderFile("rx.wav");
    StopReceiveRecording(5, target);
    EXPECT_EQ(200, _GIPSVE_GetWaveOutVolume());
    std::vector<int16_t> pcm;
    vplat::WavInfo info;
    ASSERT_TRUE(vplat::ReadWavFile(target.toStdString(), pcm, info));
    const std::vector<int16_t> tail(pcm.end() - 2000, pcm.end());
    EXPECT_GT(Strength(tail, 700), 500);
    EXPECT_GT(Strength(tail, 700), 10 * Strength(tail, 1300)) << "the tone, not noise";
    EXPECT_EQ(QStringList{"rx.wav"}, RecordingFiles());
}

TEST_F(Recording, ASpokenCommentGoesInFront)
{
    const QString target = RecordingFolderFile("kept.wav");
    vtest::WriteFileBytes(target, Wav(Ramp(800, 3000)));
    vplat::FakeSound::SetMicrophone(0, Tone(900, 8000), 8000, 1, true);
    StartCommentRecording();
    clock->Step(500);
    FinishCommentRecording(target, true);
    EXPECT_EQ(QStringList{"kept.wav"}, RecordingFiles()) << "no _Head.wav left";
    std::vector<int16_t> pcm;
    vplat::WavInfo info;
    ASSERT_TRUE(vplat::ReadWavFile(target.toStdString(), pcm, info));
    // The 800 samples of the old recording plus the comment: 500 ms at 8000 Hz are 4000 samples,
    // of which more than 3000 must be there.
    ASSERT_GT(pcm.size(), 800u + 3000u);
    EXPECT_EQ(int16_t(0xFEFE), pcm[0]) << "the comment, blanked at its start";
    // The ramp's last value, 3000 + 799, must still be the file's last sample, so the recording
    // was not cut at its end.
    EXPECT_EQ(3000 + 799, pcm.back()) << "the recording after it";
    const QByteArray before = vtest::ReadFileBytes(target);
    StartCommentRecording();
    clock->Step(200);
    // With false the spoken comment is dropped: the kept file stays the same byte for byte and the
    // comment's own file is removed.
    FinishCommentRecording(target, false);
    EXPECT_EQ(before, vtest::ReadFileBytes(target)) << "not attached: the recording stays";
    EXPECT_EQ(QStringList{"kept.wav"}, RecordingFiles());
}

} // namespace

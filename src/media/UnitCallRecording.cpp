// Call recording files; see the header.
#include "media/UnitCallRecording.h"

#include "core/Udebug.h"
#include "core/UnitCommonProc.h"
#include "platform/ByteOrder.h"
#include "platform/IniFile.h"
#include "qvrtp/Gipsve.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>

// Turns what the voice engine writes into fixed working files into finished WAV recordings. Each
// start function gives the engine a 16-bit linear codec record and a path built from a constant
// name; the matching stop function builds the same path again and either copies the file to its
// target or joins it in front of one. BlankWaveStart and PrependWaveFile both find the samples
// through ParseWavLayout. This variable carries the speaker volume from StartReceiveRecording to
// StopReceiveRecording.
int gSavedWaveOutVolume = 255;

namespace {

constexpr const char* kCallWork = "_Voice.wav";
constexpr const char* kReceiveWork = "_VoiceRx.wav";
constexpr const char* kHeadWork = "_Head.wav";
// The first 64 samples of 16-bit audio carry the start's click.
constexpr int kBlankBytes = 128;
// Two such bytes read as one little-endian sample 0xFEFE, which is -258 on a scale reaching to
// -32768, so the blanked stretch is close to silence.
constexpr uint8_t kBlankByte = 0xFE;
// The plainest WAV header has 12 bytes of RIFF/WAVE, 8 + 16 bytes of "fmt " and 8 bytes of data
// chunk header before the samples: 44.
constexpr qsizetype kCanonicalDataOffset = 44;
// The engine's codec whose rate the recordings take.
constexpr int kRecordingCodecIndex = 5;

// The codec record that asks the engine for 16-bit linear samples.
VoiceCodecRecord LinearRecord()
{
    VoiceCodecRecord r{};
    _GIPSVE_GetCodec(kRecordingCodecIndex, &r);
    // Just the name is swapped; the rate and the other fields stay those of the engine's record.
    // The whole field is zeroed first, so no tail of a longer name follows "L16".
    std::memset(r.plname, 0, sizeof r.plname);
    std::memcpy(r.plname, "L16", 3);
    return r;
}

QByteArray Local8(const QString& path)
{
    return QFile::encodeName(path);
}

// Where the samples of a RIFF/WAVE file lie and how its format reads.
struct WavLayout {
    qsizetype dataOffset = -1;    // first sample byte
    qsizetype dataSizeField = -1; // the data chunk's size field
    qsizetype dataSize = 0;       // bytes, cut to what the file holds
    QByteArray format;            // the "fmt " chunk's body
};

// Walks the chunks from byte 12 and stops at the data chunk. It succeeds only when a "fmt " chunk
// came before it; after false, out may be partly filled.
bool ParseWavLayout(const QByteArray& bytes, WavLayout& out)
{
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.constData());
    const qsizetype n = bytes.size();
    if (n < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0)
        return false;
    qsizetype off = 12;
    while (off + 8 <= n) {
        const uint32_t size = vplat::GetLE32(b + off + 4);
        const qsizetype body = off + 8;
        if (std::memcmp(b + off, "fmt ", 4) == 0) {
            if (size < 16 || body + qsizetype(size) > n)
                return false;
            out.format = bytes.mid(body, qsizetype(size));
        } else if (std::memcmp(b + off, "data", 4) == 0) {
            out.dataSizeField = off + 4;
            out.dataOffset = body;
            // The header can claim more than the buffer holds, for instance when BlankWaveStart
            // passes just the first 4096 bytes; the smaller count keeps later slices inside it.
            out.dataSize = std::min<qsizetype>(qsizetype(size), n - body);
            return !out.format.isEmpty();
        }
        // RIFF pads odd-sized chunks to an even length. With a 16-byte "fmt " chunk at 12, the
        // next chunk is at 20 + 16 + 0 = 36 and its body at 44.
        off = body + qsizetype(size) + (size & 1);
    }
    return false;
}

QByteArray ReadAll(const QString& path, bool* ok = nullptr)
{
    QFile f(path);
    const bool opened = f.open(QIODevice::ReadOnly);
    if (ok)
        *ok = opened;
    return opened ? f.readAll() : QByteArray();
}

// The working file becomes target (replacing it only once the new file is
// complete). When that fails the working file is kept under a name of its
// own beside it, so the next recording does not overwrite it.
void KeepAsTarget(const QString& work, const QString& target)
{
    bool ok = false;
    const QByteArray bytes = ReadAll(work, &ok);
    // The working file is removed only after the write succeeded; an unreadable file, an empty
    // target or a failed write falls through to the renaming below.
    if (ok && !target.isEmpty() && vplat::WriteFileAtomically(target, bytes, 0600)) {
        QFile::remove(work);
        return;
    }
    const QFileInfo info(work);
    const QString aside = info.absolutePath() + QLatin1Char('/') + info.completeBaseName()
        + QStringLiteral("-kept-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmsszzz")) + QStringLiteral(".wav");
    if (QFile::rename(work, aside))
        AddTrace(QStringLiteral("Recording not written to ") + target + QStringLiteral(": kept as ") + aside);
    else
        AddTrace(QStringLiteral("Recording not written to ") + target
                 + QStringLiteral(", working file kept: ") + work);
}

void Finish(const QString& work, const QString& target)
{
    if (!QFile::exists(work)) {
        AddTrace(QStringLiteral("Recording: no working file ") + work);
        return;
    }
    // Blanking comes before the copy, since target takes the bytes as they are then. Its result is
    // ignored: an unblanked recording is still kept.
    BlankWaveStart(work, kBlankBytes);
    KeepAsTarget(work, target);
}

} // namespace

QString RecordingFolderFile(const QString& name)
{
    const QString folder = AppFile(QStringLiteral("\\Recording"));
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}

void StartCallRecording()
{
    const VoiceCodecRecord record = LinearRecord();
    if (_GIPSVE_StartRecordingCall(Local8(RecordingFolderFile(QLatin1String(kCallWork))).constData(), &record)
        == -1) {
        AddTrace(QStringLiteral("GIPSVE_StartRecordingCall Failed"), _GIPSVE_GetLastError());
        _GIPSVE_StopRecordingCall();
    }
}

void StopCallRecording(const QString& target)
{
    _GIPSVE_StopRecordingCall();
    Finish(RecordingFolderFile(QLatin1String(kCallWork)), target);
}

// The volume is saved and muted only after recording has started, so the failure path leaves the
// speaker alone. Call StopReceiveRecording before starting again, or the muted 0 would be saved as
// the volume to restore.
void StartReceiveRecording(int channel)
{
    const VoiceCodecRecord record = LinearRecord();
    const QByteArray work = Local8(RecordingFolderFile(QLatin1String(kReceiveWork)));
    if (_GIPSVE_StartRecording(channel, work.constData(), &record) == -1) {
        AddTrace(QStringLiteral("GIPSVE_StartRecording Failed"), _GIPSVE_GetLastError());
        _GIPSVE_StopRecording(0);
        _GIPSVE_StopRecording(1);
        return;
    }
    // The call of other parties is recorded, not heard.
    gSavedWaveOutVolume = _GIPSVE_GetWaveOutVolume();
    _GIPSVE_SetWaveOutVolume(0);
}

void StopReceiveRecording(int, const QString& target)
{
    _GIPSVE_StopRecording(0);
    _GIPSVE_StopRecording(1);
    _GIPSVE_SetWaveOutVolume(gSavedWaveOutVolume);
    Finish(RecordingFolderFile(QLatin1String(kReceiveWork)), target);
}

void StartCommentRecording()
{
    const VoiceCodecRecord record = LinearRecord();
    if (_GIPSVE_StartRecordingMicrophone(Local8(RecordingFolderFile(QLatin1String(kHeadWork))).constData(),
                                         &record)
        == -1)
        AddTrace(QStringLiteral("GIPSVE_StartRecordingMicrophone Failed"), _GIPSVE_GetLastError());
}

void FinishCommentRecording(const QString& target, bool attach)
{
    _GIPSVE_StopRecordingMicrophone();
    const QString head = RecordingFolderFile(QLatin1String(kHeadWork));
    if (attach) {
        BlankWaveStart(head, kBlankBytes);
        if (!PrependWaveFile(head, target))
            AddTrace(QStringLiteral("Comment not put in front of ") + target);
    }
    QFile::remove(head);
}

void StopMicRecording()
{
    _GIPSVE_StopRecordingMicrophone();
}

bool BlankWaveStart(const QString& file, int count)
{
    if (count <= 0)
        return true;
    QFile f(file);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    WavLayout layout;
    const QByteArray head = f.read(4096);
    // The parsed offset serves headers longer than 44 bytes. The read above moved the file
    // position, so the seek is needed in either case.
    const qsizetype at = ParseWavLayout(head, layout) ? layout.dataOffset : kCanonicalDataOffset;
    if (!f.seek(at))
        return false;
    const QByteArray blank(count, char(kBlankByte));
    return f.write(blank) == blank.size();
}

bool PrependWaveFile(const QString& head, const QString& target)
{
    bool headOk = false;
    bool targetOk = false;
    const QByteArray h = ReadAll(head, &headOk);
    const QByteArray t = ReadAll(target, &targetOk);
    WavLayout hl;
    WavLayout tl;
    if (!headOk || !targetOk || !ParseWavLayout(h, hl) || !ParseWavLayout(t, tl)) {
        AddTrace(QStringLiteral("Comment: not a WAV file"));
        return false;
    }
    // Samples of another rate or width would play as noise.
    if (hl.format.left(16) != tl.format.left(16)) {
        AddTrace(QStringLiteral("Comment: its sample format differs from the recording's"));
        return false;
    }
    // The result takes all header chunks from head; chunks that follow the samples in either file
    // are dropped, which leaves the data chunk last.
    QByteArray out = h.left(hl.dataOffset);
    out += h.mid(hl.dataOffset, hl.dataSize);
    out += t.mid(tl.dataOffset, tl.dataSize);
    auto* b = reinterpret_cast<uint8_t*>(out.data());
    // Both sizes still describe head alone. With a 44-byte header, 1000 bytes of head samples and
    // 2000 of target's, the file has 3044 bytes, the RIFF size becomes 3036 and the data size
    // 3000.
    vplat::PutLE32(b + 4, uint32_t(out.size() - 8));
    vplat::PutLE32(b + hl.dataSizeField, uint32_t(hl.dataSize + tl.dataSize));
    return vplat::WriteFileAtomically(target, out, 0600);
}

#include "media/UnitConvertJov.h"

#include "platform/WavFile.h"

#include <QFile>
#include <QSaveFile>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <limits>

namespace {

constexpr qint64 kHeaderSize = 131;
constexpr qint64 kCopyBlock = 64 * 1024;
// A WAV file's sizes are 32-bit; the RIFF size counts 36 bytes of header.
constexpr qint64 kMaxWavData = qint64(std::numeric_limits<uint32_t>::max()) - 36;

} // namespace

uint8_t dllConvertJov(int unused1, const char* source, const char* target, int unused4, int unused5)
{
    (void)unused1;
    (void)unused4;
    (void)unused5;
    if (!source || !target)
        return 0;
    QFile in(QString::fromUtf8(source));
    if (!in.open(QIODevice::ReadOnly))
        return 0;
    const qint64 data = in.size() - kHeaderSize;
    if (data < 0 || data % 2 != 0 || data > kMaxWavData || !in.seek(kHeaderSize))
        return 0;
    // Written beside the target and renamed at the end: a half-written WAV
    // is never played.
    QSaveFile out(QString::fromUtf8(target));
    if (!out.open(QIODevice::WriteOnly))
        return 0;
    const std::vector<uint8_t> head = vplat::CanonicalWavHeader(kJovVoiceRate, 1, uint32_t(data));
    if (out.write(reinterpret_cast<const char*>(head.data()), qint64(head.size())) != qint64(head.size()))
        return 0;
    qint64 left = data;
    while (left > 0) {
        const QByteArray block = in.read(std::min(left, kCopyBlock));
        if (block.isEmpty() || out.write(block) != block.size())
            return 0;
        left -= block.size();
    }
    return out.commit() ? 1 : 0;
}

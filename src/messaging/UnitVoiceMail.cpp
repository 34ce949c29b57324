/*
 * Decodes the fixed header at the front of a voice file into station numbers, caller number and
 * time. ReadJovHeader fetches the bytes and DecodeJovHeader checks their length and date before it
 * writes a field, so a failed call leaves the caller's header as it was.
 */
#include "messaging/UnitVoiceMail.h"

#include <QFile>

namespace {

constexpr int kMailboxAt = 6;
constexpr int kCallerStationAt = 16;
constexpr int kCallerNumberAt = 20;
constexpr int kCallerNumberWidth = 24;
constexpr int kDayAt = 124;

QChar BcdChar(uint8_t nibble)
{
    static constexpr char kTable[16]
        = {' ', '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '*', '#', ' ', ' ', '.'};
    return QLatin1Char(kTable[nibble & 0x0F]);
}

QString TrimBlanks(const QString& s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && s[b] == QLatin1Char(' '))
        ++b;
    while (e > b && s[e - 1] == QLatin1Char(' '))
        --e;
    return s.mid(b, e - b);
}

} // namespace

QString DecodeJovStation(const uint8_t* bytes)
{
    QString s;
    // Goes from the last byte to the first, high nibble before low: bytes 00 00 3A 12 give "1230"
    // and four blanks, which the trim removes.
    for (int i = 3; i >= 0; --i) {
        s += BcdChar(bytes[i] >> 4);
        s += BcdChar(bytes[i]);
    }
    return TrimBlanks(s);
}

bool DecodeJovHeader(const uint8_t* data, size_t size, JOVINFOHEADER& header)
{
    if (size < kJovHeaderSize)
        return false;
    const uint8_t* d = data + kDayAt;
    const QDate date(2000 + d[2], d[1], d[0]);
    const QTime time(d[4], d[5], 0);
    if (!date.isValid() || !time.isValid())
        return false;
    // The number may fill its whole width without a zero byte, so the width bounds the scan too.
    int n = 0;
    while (n < kCallerNumberWidth && data[kCallerNumberAt + n] != 0)
        ++n;
    header.MailboxStation = DecodeJovStation(data + kMailboxAt);
    header.CallerStation = DecodeJovStation(data + kCallerStationAt);
    header.CallerNumber
        = TrimBlanks(QString::fromLatin1(reinterpret_cast<const char*>(data + kCallerNumberAt), n));
    header.DateTime = QDateTime(date, time);
    return true;
}

bool ReadJovHeader(const QString& path, JOVINFOHEADER& header)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(kJovHeaderSize);
    // A short file gives a short array, whose size makes the decoder return false.
    return DecodeJovHeader(reinterpret_cast<const uint8_t*>(head.constData()), size_t(head.size()), header);
}

// The header the PBX's voice storage writes at the start of every voice
// file (131 bytes; the voice data follows). Only these fields are read:
//   offset  width  field
//     6       4    mailbox station, packed BCD read from byte 9 down to 6
//    16       4    caller station, packed BCD read from byte 19 down to 16
//    20      24    caller number, characters up to the first zero byte
//   124       1    day     125 month    126 year - 2000
//   128       1    hour    129 minute
// BCD nibbles, high first: 0, 13, 14 blank; 1..9 the digits; 10 "0";
// 11 "*"; 12 "#"; 15 ".". Leading and trailing blanks are removed, blanks
// inside stay.
#pragma once
#include <QDateTime>
#include <QString>
#include <cstddef>
#include <cstdint>

inline constexpr int kJovHeaderSize = 131;

struct JOVINFOHEADER {
    QString MailboxStation;
    QString CallerStation;
    QString CallerNumber;
    QDateTime DateTime;
};

// The eight characters of a station whose four bytes are given in file
// order (bytes[3] holds the first two digits), trimmed.
QString DecodeJovStation(const uint8_t* bytes);
// False for fewer than kJovHeaderSize bytes or an impossible date.
bool DecodeJovHeader(const uint8_t* data, size_t size, JOVINFOHEADER& header);
// Reads the first kJovHeaderSize bytes of the file; false when it cannot be
// read, is shorter or holds an impossible date.
bool ReadJovHeader(const QString& path, JOVINFOHEADER& header);

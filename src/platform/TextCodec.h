// 8-bit and double-byte code pages for the exchange files (dBase tables,
// vCard 2.1 CHARSET values), backed by the C library's iconv.
//
// A single-byte page is tabulated once (256 characters one way, a hash the
// other), since a table import decodes every field of every row; multi-byte
// pages (932, 936, 949, 950) go through iconv on each call. Bytes a page
// does not define decode as U+FFFD; characters it cannot hold encode as "?".
// Safe from any thread; a codec lives until the process ends.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringView>

#include <memory>

namespace vplat {

class TextCodec {
public:
    // The codec of an iconv name ("CP1252", "ISO-8859-1", "UTF-8"...),
    // compared without regard to case; nullptr when iconv does not know it.
    static const TextCodec* ForName(const QByteArray& name);

    QByteArray Name() const { return m_name; }
    QString Decode(const char* bytes, qsizetype size) const;
    QString Decode(const QByteArray& bytes) const { return Decode(bytes.constData(), bytes.size()); }
    // The text in this page; *lossless (when given) tells whether every
    // character had a place in it.
    QByteArray Encode(QStringView text, bool* lossless = nullptr) const;

    ~TextCodec();
    TextCodec(const TextCodec&) = delete;
    TextCodec& operator=(const TextCodec&) = delete;

private:
    explicit TextCodec(QByteArray name);
    bool Tabulate();
    QString DecodeIconv(const char* bytes, qsizetype size) const;
    QByteArray EncodeIconv(QStringView text, bool* lossless) const;

    friend struct TextCodecRegistry;
    QByteArray m_name;
    bool m_singleByte = false;
    bool m_utf8 = false;
    char16_t m_decode[256] = {};
    struct Reverse;
    std::unique_ptr<Reverse> m_encode; // single-byte pages only
};

} // namespace vplat

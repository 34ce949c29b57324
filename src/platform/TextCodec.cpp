/*
 * Converts text between code pages and UTF-16, with one shared codec for each page name. ForName
 * looks a name up in a registry under a mutex and on the first request builds the codec. Tabulate
 * then tries to turn the page into a 256-entry decode table plus a reverse hash. Decode and Encode
 * pick one of three routes from what was found: Qt for UTF-8, the tables for single-byte pages,
 * and RunIconv for the rest. A codec does not change once it is handed out, so converting takes no
 * lock.
 */
#include "platform/TextCodec.h"

#include <QHash>
#include <QStringDecoder>

#include <cerrno>
#include <iconv.h>
#include <map>
#include <memory>
#include <mutex>

namespace vplat {

struct TextCodec::Reverse {
    QHash<char16_t, char> map;
};

struct TextCodecRegistry {
    std::mutex lock;
    std::map<QByteArray, std::unique_ptr<TextCodec>> codecs; // by upper-case name; null: unknown
};

namespace {

TextCodecRegistry& Registry()
{
    // A function-local static is built on first use, and the language makes that safe when several
    // threads arrive at once.
    static TextCodecRegistry r;
    return r;
}

// One conversion through iconv; false when the page is unknown to it.
// Undefined input is replaced (one U+FFFD or "?" per bad unit), never fatal.
bool RunIconv(const QByteArray& to, const QByteArray& from, const char* in, size_t inLeft, QByteArray& out,
              const QByteArray& replacement, size_t badUnit, bool* lossless)
{
    iconv_t cd = iconv_open(to.constData(), from.constData());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    out.clear();
    out.reserve(qsizetype(inLeft * 2 + 16));
    char buf[4096];
    auto* src = const_cast<char*>(in);
    while (inLeft > 0) {
        // Each pass starts with an empty buffer, so output longer than 4096 bytes arrives in
        // several E2BIG rounds. iconv moves src and inLeft itself, and the next pass goes on from
        // there.
        char* dst = buf;
        size_t outLeft = sizeof buf;
        size_t r = iconv(cd, &src, &inLeft, &dst, &outLeft);
        out.append(buf, qsizetype(sizeof buf - outLeft));
        if (r != size_t(-1))
            continue;
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL (a sequence cut at the end): replace one unit.
        size_t skip = std::min(badUnit, inLeft);
        src += skip;
        inLeft -= skip;
        out.append(replacement);
        if (lossless)
            *lossless = false;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    char* dst = buf;
    size_t outLeft = sizeof buf;
    iconv(cd, nullptr, nullptr, &dst, &outLeft); // flush a stateful page
    out.append(buf, qsizetype(sizeof buf - outLeft));
    iconv_close(cd);
    return true;
}

} // namespace

TextCodec::TextCodec(QByteArray name) : m_name(std::move(name))
{ }

TextCodec::~TextCodec() = default;

const TextCodec* TextCodec::ForName(const QByteArray& name)
{
    // The trimmed upper-case form is the key, so " cp1252" and "CP1252" share one codec.
    const QByteArray key = name.trimmed().toUpper();
    if (key.isEmpty())
        return nullptr;
    TextCodecRegistry& reg = Registry();
    std::lock_guard<std::mutex> g(reg.lock);
    auto it = reg.codecs.find(key);
    if (it != reg.codecs.end())
        return it->second.get();
    std::unique_ptr<TextCodec> c(new TextCodec(key));
    if (key == "UTF-8" || key == "UTF8") {
        c->m_utf8 = true;
    } else {
        QByteArray probe;
        if (!RunIconv("UTF-8", key, "A", 1, probe, QByteArray(), 1, nullptr))
            c.reset();
        else
            c->Tabulate();
    }
    // Taken before the move below empties c. The object itself stays where it is, so the pointer
    // holds.
    const TextCodec* result = c.get();
    // Names come from files: only so many are remembered (a codec, once
    // handed out, lives on).
    if (result || reg.codecs.size() < 256)
        reg.codecs.emplace(key, std::move(c));
    return result;
}

// A page is single-byte when each of the 256 bytes alone decodes to at most
// one UTF-16 unit and no byte starts a longer sequence.
bool TextCodec::Tabulate()
{
    auto rev = std::make_unique<Reverse>();
    for (int b = 0; b < 256; ++b) {
        const char in = char(b);
        QByteArray out;
        // RunIconv clears ok when it has to replace the byte. One undefined or lead byte is
        // therefore enough to leave the whole page to iconv.
        bool ok = true;
        if (!RunIconv("UTF-16LE", m_name, &in, 1, out, QByteArray(), 1, &ok) || !ok || out.size() != 2)
            return false;
        // Low byte first: AC 20 becomes 0x20AC, the euro sign.
        const char16_t u = char16_t(uint8_t(out[0]) | (uint8_t(out[1]) << 8));
        m_decode[b] = u;
        // When two bytes decode to the same character, the lower one is kept for encoding.
        if (!rev->map.contains(u))
            rev->map.insert(u, in);
    }
    m_encode = std::move(rev);
    m_singleByte = true;
    return true;
}

QString TextCodec::Decode(const char* bytes, qsizetype size) const
{
    if (size <= 0)
        return QString();
    if (m_utf8) {
        QStringDecoder d(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        return d.decode(QByteArrayView(bytes, size));
    }
    if (!m_singleByte)
        return DecodeIconv(bytes, size);
    QString s(size, Qt::Uninitialized);
    char16_t* p = reinterpret_cast<char16_t*>(s.data());
    // The cast matters where char is signed: byte 0xE9 would otherwise index at -23.
    for (qsizetype i = 0; i < size; ++i)
        p[i] = m_decode[uint8_t(bytes[i])];
    return s;
}

QString TextCodec::DecodeIconv(const char* bytes, qsizetype size) const
{
    QByteArray out;
    const QByteArray repl("\xFD\xFF", 2); // U+FFFD in UTF-16LE
    if (!RunIconv("UTF-16LE", m_name, bytes, size_t(size), out, repl, 1, nullptr))
        return QString();
    return QString(reinterpret_cast<const QChar*>(out.constData()), out.size() / 2);
}

QByteArray TextCodec::Encode(QStringView text, bool* lossless) const
{
    if (lossless)
        *lossless = true;
    if (m_utf8)
        return text.toUtf8();
    if (!m_singleByte)
        return EncodeIconv(text, lossless);
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        auto it = m_encode->map.constFind(u);
        if (it != m_encode->map.constEnd()) {
            out[i] = it.value();
        } else {
            out[i] = '?';
            if (lossless)
                *lossless = false;
        }
    }
    return out;
}

QByteArray TextCodec::EncodeIconv(QStringView text, bool* lossless) const
{
    QByteArray out;
    // The bad unit is 2 bytes here, which keeps the input on UTF-16 unit boundaries after a
    // replacement.
    RunIconv(m_name, "UTF-16LE", reinterpret_cast<const char*>(text.utf16()), size_t(text.size()) * 2, out,
             QByteArray("?"), 2, lossless);
    return out;
}

} // namespace vplat

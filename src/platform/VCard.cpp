/*
 * Turns vCard bytes into VCard values and back. ParseVCards leads the reading: Normalised settles
 * the byte encoding, LogicalLines joins continued lines, and SplitLine cuts each one into group,
 * name, parameters and raw value. DecodeProperty runs only when a card's END is reached, because
 * it needs the version, and brings text values to the 3.0 escaping. Text and Components remove
 * that escaping, SetText and SetComponents apply it, and the writer relies on it being there.
 * WriteVCards goes the other way, with PropertyLine building each line and AppendFolded breaking
 * it to length.
 */
#include "platform/VCard.h"

#include "platform/IniFile.h"
#include "platform/TextCodec.h"
#include "platform/Trace.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace vplat {

namespace {

// ---------------------------------------------------------------- values

bool IsBlankByte(char c)
{
    return c == ' ' || c == '\t';
}

// Text of a value's bytes: the CHARSET when one is named, else UTF-8, else
// (bytes that are no UTF-8) Windows-1252.
QString DecodeBytes(const QByteArray& bytes, const QString& charset)
{
    if (!charset.isEmpty()) {
        if (const TextCodec* c = TextCodec::ForName(charset.toLatin1()))
            return c->Decode(bytes);
        Trace("vCard: unknown CHARSET " + charset.toStdString() + "; read as UTF-8");
    }
    // Stateless makes a sequence cut off at the end count as an error instead of being held for a
    // next call. The bytes "caf" E9 therefore fail here and read as "café" in Windows-1252.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8.decode(bytes);
    // The decoder does its work when the result is turned into a QString, so the error state means
    // something only after that assignment.
    if (!utf8.hasError())
        return s;
    return TextCodec::ForName("CP1252")->Decode(bytes);
}

// Gives 0 to 15, or -1 for anything else, by which the caller tells an escape from a plain "=".
int HexDigit(char h)
{
    if (h >= '0' && h <= '9')
        return h - '0';
    if (h >= 'A' && h <= 'F')
        return h - 'A' + 10;
    if (h >= 'a' && h <= 'f')
        return h - 'a' + 10;
    return -1;
}

QByteArray DecodeQuotedPrintable(const QByteArray& in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c != '=') {
            out.append(c);
            continue;
        }
        // Past the end counts as no digit, so a cut escape such as "=4" is kept as written.
        const int a = i + 1 < in.size() ? HexDigit(in[i + 1]) : -1;
        const int b = i + 2 < in.size() ? HexDigit(in[i + 2]) : -1;
        if (a >= 0 && b >= 0) {
            // For "=3D" this is 3 * 16 + 13 = 61, the "=" sign itself.
            out.append(char(a * 16 + b));
            i += 2;
        } else if (i + 1 < in.size()) {
            out.append(c); // no escape: kept as written
        }                  // a lone "=" at the very end is a soft line break
    }
    return out;
}

// 2.1 escapes only ";" (and writers sometimes ","); its line breaks come
// decoded from quoted-printable. Brings such text to the 3.0 escaping.
QString Escape21As30(const QString& s)
{
    QString out;
    out.reserve(s.size() + 8);
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        // A pair that is already a 3.0 escape is copied whole, so its second character is not
        // escaped again. Any other backslash is literal text and gets doubled: "C:\temp" becomes
        // "C:\\temp".
        if (c == u'\\') {
            const QChar n = i + 1 < s.size() ? s[i + 1] : QChar();
            if (n == u';' || n == u',' || n == u'\\' || n == u'n' || n == u'N') {
                out += c;
                out += n;
                ++i;
            } else {
                out += u"\\\\";
            }
        } else if (c == u',') {
            out += u"\\,";
        } else if (c == u'\r') {
            // CR LF counts as one break, and so does a CR alone.
            out += u"\\n";
            if (i + 1 < s.size() && s[i + 1] == u'\n')
                ++i;
        } else if (c == u'\n') {
            out += u"\\n";
        } else {
            // An unescaped ";" passes through here untouched, since it separates the components of
            // values such as N.
            out += c;
        }
    }
    return out;
}

// RFC 6868's ^ escapes of 4.0 parameter values.
QString DecodeCaret(const QString& v)
{
    if (!v.contains(u'^'))
        return v;
    QString out;
    for (qsizetype i = 0; i < v.size(); ++i) {
        // Both characters of a known pair are consumed at once, so "a^^n" gives "a^n" and not a
        // caret followed by a line break. A caret before any other character stays as it is.
        if (v[i] == u'^' && i + 1 < v.size()) {
            const QChar n = v[i + 1];
            if (n == u'n') {
                out += u'\n';
                ++i;
                continue;
            }
            if (n == u'^') {
                out += u'^';
                ++i;
                continue;
            }
            if (n == u'\'') {
                out += u'"';
                ++i;
                continue;
            }
        }
        out += v[i];
    }
    return out;
}

// ---------------------------------------------------------------- lines

// The index of the colon that ends the name and parameters, outside quotes.
qsizetype ValueColon(const QByteArray& line)
{
    // In TEL;X="a:b":1 the colon at index 8 lies inside quotes and the one at 11 is returned. A
    // quote that is never closed hides the colons after it, which gives -1.
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"')
            quoted = !quoted;
        else if (c == ':' && !quoted)
            return i;
    }
    return -1;
}

// Whether a line's encoding parameter (named or, in 2.1, nameless) says
// quoted-printable; another parameter's value may spell it too.
bool IsQuotedPrintableLine(const QByteArray& line)
{
    const qsizetype colon = ValueColon(line);
    if (colon <= 0)
        return false;
    const QList<QByteArray> parts = line.left(colon).split(';');
    // Part 0 is the property name, so a property that merely bears such a name does not match.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray p = parts[i].trimmed().toUpper();
        if (p == "QUOTED-PRINTABLE" || p == "ENCODING=QUOTED-PRINTABLE")
            return true;
    }
    return false;
}

// Physical lines joined into logical ones: folding, and the soft line
// breaks of quoted-printable values.
QList<QByteArray> LogicalLines(const QByteArray& bytes)
{
    // A file that ends in a line feed yields one empty last element, which ParseVCards skips as
    // blank.
    QList<QByteArray> physical = bytes.split('\n');
    for (QByteArray& l : physical) {
        if (l.endsWith('\r'))
            l.chop(1);
    }
    QList<QByteArray> out;
    for (qsizetype i = 0; i < physical.size(); ++i) {
        QByteArray line = physical[i];
        while (true) {
            // A soft line break first: its next line may start with a blank
            // that belongs to the text.
            if (line.endsWith('=') && i + 1 < physical.size() && IsQuotedPrintableLine(line)) {
                // The next line is taken whole, leading blank included: "ab=" followed by " c"
                // gives "ab c". Since line still begins with the name and parameters, the encoding
                // test works again on the joined result, and a value may run over many lines.
                line.chop(1);
                line += physical[i + 1];
                ++i;
                continue;
            }
            if (i + 1 < physical.size() && !physical[i + 1].isEmpty() && IsBlankByte(physical[i + 1][0])) {
                // Just one blank is the fold mark; a second one belongs to the text, so "ab"
                // followed by two blanks and "c" gives "ab c".
                line += physical[i + 1].mid(1);
                ++i;
                continue;
            }
            break;
        }
        out.append(line);
    }
    return out;
}

bool IsNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

struct RawLine {
    QByteArray group, name;
    QList<QPair<QByteArray, QByteArray>> params; // name (empty: nameless), raw value
    QByteArray value;
};

// Splits, for example, item1.TEL;TYPE=work:123 into group item1, name TEL, parameter TYPE with the
// value work, and value 123. Expects a fresh out, because group is set only when there is one and
// params are only appended to. On false, out may be partly filled.
bool SplitLine(const QByteArray& line, RawLine& out)
{
    const qsizetype colon = ValueColon(line);
    if (colon <= 0)
        return false;
    const QByteArray head = line.left(colon);
    out.value = line.mid(colon + 1);
    // name part: up to the first ";"
    qsizetype semi = head.indexOf(';');
    QByteArray name = semi < 0 ? head : head.left(semi);
    // The last dot separates, so "a.b.TEL" has the group "a.b". That is why the check on the group
    // below also accepts dots.
    const qsizetype dot = name.lastIndexOf('.');
    if (dot >= 0) {
        out.group = name.left(dot);
        name = name.mid(dot + 1);
    }
    if (name.isEmpty())
        return false;
    for (char c : name) {
        if (!IsNameChar(c))
            return false;
    }
    for (char c : out.group) {
        if (!IsNameChar(c) && c != '.')
            return false;
    }
    out.name = name.toUpper();
    if (semi < 0)
        return true;
    // parameters, split at ";" outside quotes
    QByteArray cur;
    bool quoted = false;
    auto flush = [&] {
        // An empty piece, as between the semicolons of "TEL;;HOME", adds no parameter.
        if (cur.isEmpty())
            return;
        const qsizetype eq = cur.indexOf('=');
        if (eq < 0)
            out.params.append({QByteArray(), cur.trimmed()});
        else
            out.params.append({cur.left(eq).trimmed().toUpper(), cur.mid(eq + 1)});
        cur.clear();
    };
    for (qsizetype i = semi + 1; i < head.size(); ++i) {
        const char c = head[i];
        // The quotes stay in the raw value and are taken off later by Unquote; here they only keep
        // a ";" between them from ending the parameter.
        if (c == '"')
            quoted = !quoted;
        if (c == ';' && !quoted)
            flush();
        else
            cur.append(c);
    }
    flush();
    return true;
}

QString Unquote(const QByteArray& raw)
{
    // "a","b" lists keep their commas; the quotes themselves go.
    QByteArray v = raw;
    v.replace('"', QByteArray());
    return QString::fromUtf8(v);
}

bool DecodeProperty(const RawLine& raw, const QString& version, VCardProperty& p)
{
    p.group = QString::fromLatin1(raw.group);
    p.name = QString::fromLatin1(raw.name);
    QString encoding, charset;
    // All parameters are read before the value is touched, because the encoding and the character
    // set may come in either order.
    for (const auto& [n, v] : raw.params) {
        QString value = Unquote(v);
        if (version == u"4.0")
            value = DecodeCaret(value);
        QString name = QString::fromLatin1(n);
        if (name.isEmpty()) {
            const QString u = value.toUpper();
            if (u == u"7BIT" || u == u"8BIT" || u == u"QUOTED-PRINTABLE" || u == u"BASE64" || u == u"B")
                name = QStringLiteral("ENCODING");
            else if (u == u"INLINE" || u == u"URL" || u == u"URI" || u == u"CONTENT-ID" || u == u"CID")
                name = QStringLiteral("VALUE");
            else
                name = QStringLiteral("TYPE");
        }
        // Encoding and character set are kept out of p.params: they describe the bytes in the
        // file, and the value is stored decoded. If one is given twice, the last counts.
        if (name == u"ENCODING") {
            encoding = value.toUpper();
            continue;
        }
        if (name == u"CHARSET") {
            charset = value;
            continue;
        }
        p.params.append({name, value});
    }
    // Base64 stays text, without the blanks that old writers put into folded data. The "b" marker
    // added here is the one encoding PropertyLine lets through again.
    if (encoding == u"BASE64" || encoding == u"B") {
        QByteArray b64;
        for (char c : raw.value) {
            if (!IsBlankByte(c) && c != '\r' && c != '\n')
                b64.append(c);
        }
        p.value = QString::fromLatin1(b64);
        p.params.prepend({QStringLiteral("ENCODING"), QStringLiteral("b")});
        return true;
    }
    // Quoted-printable is undone on bytes, before the character set is applied, because one
    // character may be spelled by several escapes: "=C3=A9" becomes the bytes C3 A9 and only then
    // "é".
    const QByteArray bytes = encoding == u"QUOTED-PRINTABLE" ? DecodeQuotedPrintable(raw.value) : raw.value;
    QString text = DecodeBytes(bytes, charset);
    // Quoted-printable may decode to real line breaks in any version, so such values are escaped
    // too. Other 3.0 and 4.0 text already comes in this escaping.
    if (version == u"2.1" || encoding == u"QUOTED-PRINTABLE")
        text = Escape21As30(text);
    p.value = text;
    return true;
}

// Always gives false, so that a caller can report and return in one statement. The trace line is
// written even when the caller passed no error string.
bool Fail(QString* error, const QString& why)
{
    if (error)
        *error = why;
    Trace("vCard: refused: " + why.toStdString());
    return false;
}

QByteArray Normalised(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return bytes.mid(3);
    if (bytes.startsWith("\xFF\xFE")) {
        // The rest of the reader looks for single bytes such as line feed, ":" and ";", so UTF-16
        // has to become UTF-8 before any splitting.
        QStringDecoder d(QStringDecoder::Utf16LE);
        return QString(d.decode(bytes.mid(2))).toUtf8();
    }
    if (bytes.startsWith("\xFE\xFF")) {
        QStringDecoder d(QStringDecoder::Utf16BE);
        return QString(d.decode(bytes.mid(2))).toUtf8();
    }
    return bytes;
}

// ---------------------------------------------------------------- writing

QString ParamText(const QString& v)
{
    QString s = v;
    // A quoted value has no way to hold a double quote, and a line break would end the property,
    // so the first is dropped and the second becomes a blank. Thus a:b"c is written as "a:bc". A
    // comma calls for no quotes, which keeps "work,voice" a list.
    s.remove(u'"');
    s.replace(u'\r', u' ').replace(u'\n', u' ');
    if (s.contains(u':') || s.contains(u';'))
        return u'"' + s + u'"';
    return s;
}

// A 4.0 data: URI ("data:image/jpeg;base64,...") as a 3.0 binary value.
bool DataUriAsBinary(VCardProperty& p)
{
    if (!p.value.startsWith(u"data:", Qt::CaseInsensitive))
        return false;
    const qsizetype comma = p.value.indexOf(u',');
    // For "data:image/jpeg;base64,AAAA" the comma is at 22, which makes head the 17 characters
    // "image/jpeg;base64". Without its last 7 it is "image/jpeg", and the TYPE becomes JPEG.
    const QString head = p.value.mid(5, comma - 5);
    if (comma < 0 || !head.endsWith(u";base64", Qt::CaseInsensitive))
        return false;
    const QString mime = head.left(head.size() - 7);
    const qsizetype slash = mime.indexOf(u'/');
    // The property is changed only from here on, after every test has passed, so a false result
    // leaves it as it was.
    p.value = p.value.mid(comma + 1);
    p.RemoveParam(u"VALUE");
    p.RemoveParam(u"MEDIATYPE");
    p.params.prepend({QStringLiteral("ENCODING"), QStringLiteral("b")});
    if (slash > 0)
        p.params.append({QStringLiteral("TYPE"), mime.mid(slash + 1).toUpper()});
    return true;
}

void AppendFolded(QByteArray& out, const QByteArray& line)
{
    constexpr qsizetype kLine = 75;
    qsizetype pos = 0;
    qsizetype room = kLine;
    // 200 ASCII bytes come out as pieces of 75, 74 and 51. Continued lines have room for one byte
    // less because the blank that marks them counts towards the 75.
    while (line.size() - pos > room) {
        qsizetype cut = pos + room;
        // A byte of the form 10xxxxxx continues a character, so the cut moves back to the byte
        // that starts it. With a two-byte character at 74 and 75, the cut goes from 75 to 74. The
        // line has to be valid UTF-8, where this takes at most three steps and the loop keeps
        // advancing.
        while (cut > pos && (uint8_t(line[cut]) & 0xC0) == 0x80)
            --cut; // never inside a UTF-8 sequence
        out += line.mid(pos, cut - pos);
        out += "\r\n ";
        pos = cut;
        room = kLine - 1;
    }
    out += line.mid(pos);
    out += "\r\n";
}

QByteArray PropertyLine(const VCardProperty& in)
{
    // Works on a copy, since DataUriAsBinary rewrites the property and the caller's card must stay
    // as it is.
    VCardProperty p = in;
    if (p.name == u"PHOTO" || p.name == u"LOGO" || p.name == u"SOUND" || p.name == u"KEY")
        DataUriAsBinary(p);
    QString line;
    if (!p.group.isEmpty())
        line += p.group + u'.';
    line += p.name;
    for (const VCardParam& prm : p.params) {
        // A name the format cannot carry is left out, never mended: "@ENCODING"
        // must not come back as an encoding. Values are decoded, so the only
        // encoding left to name is Base64's.
        bool valid = !prm.name.isEmpty();
        for (QChar c : prm.name)
            valid = valid && c.unicode() < 128 && IsNameChar(char(c.unicode()));
        if (!valid || (prm.name.compare(u"ENCODING", Qt::CaseInsensitive) == 0 && prm.value != u"b"))
            continue;
        line += u';' + prm.name + u'=' + ParamText(prm.value);
    }
    QString value = p.value;
    // Catches real line breaks put into value directly and not through SetText; left in, the text
    // after one would be read back as a new line of the card. CR LF goes first so that it gives
    // one "\n" and not two.
    value.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"))
        .replace(QChar(u'\n'), QStringLiteral("\\n"))
        .replace(QChar(u'\r'), QStringLiteral("\\n"));
    line += u':' + value;
    return line.toUtf8();
}

} // namespace

// ---------------------------------------------------------------- property

QStringList VCardProperty::Types() const
{
    QStringList out;
    for (const VCardParam& p : params) {
        if (p.name == u"TYPE") {
            for (const QString& t : p.value.split(u',', Qt::SkipEmptyParts))
                out << t.trimmed().toUpper();
        } else if (p.name == u"PREF") {
            out << QStringLiteral("PREF");
        }
    }
    return out;
}

bool VCardProperty::HasType(QStringView type) const
{
    for (const QString& t : Types()) {
        if (t.compare(type, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString VCardProperty::Param(QStringView name) const
{
    // The first match wins, and a parameter with an empty value looks the same to the caller as a
    // missing one.
    for (const VCardParam& p : params) {
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return p.value;
    }
    return QString();
}

void VCardProperty::RemoveParam(QStringView name)
{
    params.removeIf([&](const VCardParam& p) { return p.name.compare(name, Qt::CaseInsensitive) == 0; });
}

QString VCardProperty::Text() const
{
    return VCardUnescape(value);
}

QStringList VCardProperty::Components() const
{
    QStringList out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // Steps over the escaped character, so an escaped ";" does not split: "a\;b;c" gives "a;b"
        // and "c". Splitting has to come before unescaping, as afterwards the two kinds of ";"
        // look alike.
        if (value[i] == u'\\') {
            ++i;
        } else if (value[i] == u';') {
            out << VCardUnescape(QStringView(value).mid(start, i - start));
            start = i + 1;
        }
    }
    // The last piece is added even when empty, so the result has at least one entry, also for an
    // empty value.
    out << VCardUnescape(QStringView(value).mid(start));
    return out;
}

void VCardProperty::SetText(const QString& text)
{
    value = VCardEscape(text);
}

void VCardProperty::SetComponents(const QStringList& parts)
{
    QStringList escaped;
    // Each part is escaped before joining, which leaves the joining ";" as the only bare ones and
    // lets Components get the same parts back.
    for (const QString& p : parts)
        escaped << VCardEscape(p);
    value = escaped.join(u';');
}

QString VCardEscape(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\\' || c == u',' || c == u';') {
            out += u'\\';
            out += c;
        } else if (c == u'\r') {
            // CR LF, CR and LF all become the same escape, so a text read back has plain line
            // feeds.
            out += u"\\n";
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else if (c == u'\n') {
            out += u"\\n";
        } else {
            out += c;
        }
    }
    return out;
}

QString VCardNameFromN(const VCardProperty& n)
{
    const QStringList c = n.Components();
    QStringList parts;
    // N is stored as family, given, additional, prefix, suffix, while a name is spoken prefix
    // first. "Family;Given;;Dr.;" gives "Dr. Given Family"; empty or absent components leave no
    // extra blank.
    for (int i : {3, 1, 2, 0, 4}) {
        if (i < c.size() && !c[i].trimmed().isEmpty())
            parts << c[i].trimmed();
    }
    return parts.join(u' ');
}

QStringList VCardNFromName(const QString& name)
{
    const QString t = name.trimmed();
    const qsizetype blank = t.lastIndexOf(u' ');
    // "One Two Three" gives the family name "Three" and the given name "One Two". A single word
    // becomes the family name.
    const QString family = blank < 0 ? t : t.mid(blank + 1);
    const QString given = blank < 0 ? QString() : t.left(blank).trimmed();
    return {family, given, QString(), QString(), QString()};
}

QString VCardUnescape(QStringView value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash at the very end has nothing to escape and is kept.
        if (c != u'\\' || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar n = value[++i];
        // The escaped character is consumed together with its backslash, so an escaped backslash
        // followed by "n" stays those two characters and does not turn into a line break. Before
        // any other character the backslash just goes.
        out += (n == u'n' || n == u'N') ? QChar(u'\n') : n;
    }
    return out;
}

// ---------------------------------------------------------------- card

int VCard::IndexOf(QStringView name, int from) const
{
    // To walk through repeated properties, pass the last index found plus one; a negative start
    // counts as 0.
    for (int i = std::max(from, 0); i < properties.size(); ++i) {
        if (properties[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

const VCardProperty* VCard::First(QStringView name) const
{
    const int i = IndexOf(name);
    // The pointer leads into the list, so it holds only until properties is changed.
    return i < 0 ? nullptr : &properties[i];
}

VCardProperty* VCard::First(QStringView name)
{
    const int i = IndexOf(name);
    return i < 0 ? nullptr : &properties[i];
}

// ---------------------------------------------------------------- files

bool ParseVCards(const QByteArray& input, QList<VCard>& cards, QString* error)
{
    cards.clear();
    if (input.size() > kVCardMaxFileSize)
        return Fail(error, QString("larger than %1 bytes").arg(kVCardMaxFileSize));
    const QList<QByteArray> lines = LogicalLines(Normalised(input));
    // The lines of the open card wait here until its END, because VERSION may stand anywhere among
    // them and decides how the others are decoded.
    QList<RawLine> pending;
    bool inCard = false;
    int lineNo = 0;
    for (const QByteArray& line : lines) {
        // Counts logical lines, so a property folded over three physical lines adds one.
        ++lineNo;
        if (line.trimmed().isEmpty())
            continue;
        RawLine raw;
        if (!SplitLine(line, raw)) {
            // Every refusal empties cards, so cards already completed are not returned from a file
            // that fails later on.
            cards.clear();
            return Fail(error, QString("line %1 is no vCard property").arg(lineNo));
        }
        const QByteArray v = raw.value.trimmed().toUpper();
        if (raw.name == "BEGIN" && v == "VCARD") {
            if (inCard) {
                cards.clear();
                return Fail(error, QString("line %1: a card inside a card").arg(lineNo));
            }
            inCard = true;
            pending.clear();
            continue;
        }
        // An END without a BEGIN is refused here as well, since this test comes before the one for
        // END.
        if (!inCard) {
            cards.clear();
            return Fail(error, QString("line %1 stands outside a card").arg(lineNo));
        }
        if (raw.name == "END" && v == "VCARD") {
            VCard card;
            card.version = QStringLiteral("3.0");
            // The last VERSION of the card counts, and a card without one is read as 3.0.
            for (const RawLine& r : pending) {
                if (r.name == "VERSION")
                    card.version = QString::fromLatin1(r.value.trimmed());
            }
            for (const RawLine& r : pending) {
                if (r.name == "VERSION")
                    continue;
                VCardProperty p;
                DecodeProperty(r, card.version, p);
                card.properties.append(p);
            }
            cards.append(card);
            inCard = false;
            continue;
        }
        pending.append(raw);
    }
    if (inCard) {
        cards.clear();
        return Fail(error, "the last card has no END:VCARD");
    }
    return true;
}

QByteArray WriteVCards(const QList<VCard>& cards)
{
    QByteArray out;
    for (const VCard& card : cards) {
        out += "BEGIN:VCARD\r\nVERSION:3.0\r\n";
        const VCardProperty* fn = card.First(u"FN");
        const VCardProperty* n = card.First(u"N");
        // Both lookups are done before anything is added, so FN is derived from N or N from FN. A
        // card with neither gets an empty FN and an N of four bare semicolons.
        if (!fn) {
            VCardProperty p;
            p.name = QStringLiteral("FN");
            p.SetText(n ? VCardNameFromN(*n) : QString());
            AppendFolded(out, PropertyLine(p));
        }
        if (!n) {
            VCardProperty p;
            p.name = QStringLiteral("N");
            const QString name = fn ? fn->Text() : QString();
            p.SetComponents(VCardNFromName(name));
            AppendFolded(out, PropertyLine(p));
        }
        for (const VCardProperty& p : card.properties)
            AppendFolded(out, PropertyLine(p));
        out += "END:VCARD\r\n";
    }
    return out;
}

bool ReadVCardFile(const QString& path, QList<VCard>& cards, QString* error)
{
    cards.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return Fail(error, QFileInfo(path).fileName() + ": " + f.errorString());
    if (f.size() > kVCardMaxFileSize)
        return Fail(error, QString("larger than %1 bytes").arg(kVCardMaxFileSize));
    // Asks for one byte more than allowed, so that a file that grew after the size check is
    // refused by ParseVCards and not silently cut.
    const QByteArray bytes = f.read(kVCardMaxFileSize + 1);
    return ParseVCards(bytes, cards, error);
}

bool WriteVCardFile(const QString& path, const QList<VCard>& cards, QString* error)
{
    if (WriteFileAtomically(path, WriteVCards(cards), 0644))
        return true;
    return Fail(error, QFileInfo(path).fileName() + ": cannot be written");
}

} // namespace vplat

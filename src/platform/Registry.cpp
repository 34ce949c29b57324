/*
 * Keeps named text and binary values under backslash-separated keys in one text file, and stores
 * grid column layouts as such values. No parsed document is kept between calls: a read parses the
 * whole file into lines and searches them, while a write goes through Modify, which parses the
 * current bytes, edits the lines and writes them back only if something changed. Each line carries
 * its original text beside its parsed form, so comments and unreadable lines survive edits made
 * around them. Keys pass through NormalKey before they are looked up or stored, and names compare
 * without regard to case.
 */
#include "platform/Registry.h"

#include "platform/AppPaths.h"
#include "platform/IniFile.h"
#include "platform/Trace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <sys/stat.h>

namespace vplat {
namespace {

// Other covers blanks, comments and whatever could not be parsed; such lines are written back but
// never found as a key or value.
enum class Kind { Other, Key, Value };

// Only raw reaches the disk; kind, key and value are the parsed view of it. Changing value alone
// would be lost on writing, so changed lines are built by MakeValueLine.
struct Line {
    QByteArray raw; // as read, without the line break
    Kind kind = Kind::Other;
    QString key; // Key: the normalised path
    RegistryValue value;
};

using Document = std::vector<Line>;

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// "\SOFTWARE\Vocantra", "HKEY_LOCAL_MACHINE\SOFTWARE\Vocantra\" and
// "SOFTWARE\\Vocantra" all give "SOFTWARE\Vocantra"; empty when nothing is
// left or a line break would break the file.
QString NormalKey(const QString& key)
{
    if (key.contains('\n') || key.contains('\r'))
        return QString();
    QStringList parts = key.split('\\', Qt::SkipEmptyParts);
    static const char* const hives[] = {"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER", "HKLM", "HKCU"};
    if (!parts.isEmpty()) {
        // Only the first part is tested, and one hive name at most is removed. Since the hive is
        // dropped, HKLM\X and HKCU\X are the same key here.
        for (const char* h : hives) {
            if (SameName(parts.front(), QLatin1String(h))) {
                parts.removeFirst();
                break;
            }
        }
    }
    return parts.join('\\');
}

// The added backslash keeps whole parts apart: A\B lies in A, but AB does not.
bool InKey(const QString& path, const QString& key)
{
    return SameName(path, key) || path.startsWith(key + '\\', Qt::CaseInsensitive);
}

// Must stay the inverse of ReadQuoted. A value takes one line of the file, so line breaks inside
// it have to be escaped or Parse would split it.
QString Escape(const QString& s)
{
    QString out;
    out.reserve(s.size() + 2);
    for (QChar c : s) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f)
                out += QString::asprintf("\\x%02x", c.unicode());
            else
                out += c;
        }
    }
    return out;
}

// Gives -1 for a character that is no hex digit; callers test for that before combining digits.
int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Reads a quoted string at s[at] (the opening quote); returns the index
// after the closing quote, or -1.
qsizetype ReadQuoted(const QString& s, qsizetype at, QString& out)
{
    if (at >= s.size() || s.at(at) != '"')
        return -1;
    out.clear();
    for (qsizetype i = at + 1; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == '"')
            return i + 1;
        if (c != '\\') {
            out += c;
            continue;
        }
        // Taking the character after the backslash here keeps an escaped quote from ending the
        // string. A backslash at the very end makes the string unreadable.
        if (++i >= s.size())
            return -1;
        switch (s.at(i).unicode()) {
        case '\\':
            out += '\\';
            break;
        case '"':
            out += '"';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'x': {
            // Both digits must be present; for example \x1f gives 1 * 16 + 15 = 31.
            if (i + 2 >= s.size())
                return -1;
            const int hi = HexDigit(s.at(i + 1)), lo = HexDigit(s.at(i + 2));
            if (hi < 0 || lo < 0)
                return -1;
            out += QChar(hi * 16 + lo);
            i += 2;
            break;
        }
        default:
            return -1;
        }
    }
    return -1;
}

// Comma-separated pairs of hex digits: 0a,ff gives the bytes 10 and 255. Blank text is a valid
// empty value, while a single digit or an empty part between commas fails the whole line.
bool ReadHex(QStringView s, QByteArray& out)
{
    out.clear();
    if (s.trimmed().isEmpty())
        return true;
    for (QStringView part : s.split(u',')) {
        part = part.trimmed();
        if (part.size() != 2 || HexDigit(part.at(0)) < 0 || HexDigit(part.at(1)) < 0)
            return false;
        out += char(HexDigit(part.at(0)) * 16 + HexDigit(part.at(1)));
    }
    return true;
}

// A value line: "name"=... or @=...; false when it is none.
bool ParseValue(const QString& s, RegistryValue& v)
{
    qsizetype at = 0;
    // The @ sign stands for the value with the empty name; ValueLine writes it the same way.
    if (s.startsWith('@')) {
        v.name.clear();
        at = 1;
    } else {
        at = ReadQuoted(s, 0, v.name);
        if (at < 0)
            return false;
    }
    while (at < s.size() && s.at(at).isSpace())
        ++at;
    if (at >= s.size() || s.at(at) != '=')
        return false;
    ++at;
    while (at < s.size() && s.at(at).isSpace())
        ++at;
    const QStringView rest = QStringView(s).mid(at);
    if (rest.startsWith(QLatin1String("hex:"))) {
        v.binary = true;
        return ReadHex(rest.mid(4), v.bytes);
    }
    v.binary = false;
    const qsizetype end = ReadQuoted(s, at, v.text);
    // Only blanks may follow the closing quote; with other text there, the line is not taken as a
    // value.
    return end >= 0 && QStringView(s).mid(end).trimmed().isEmpty();
}

Document Parse(const QByteArray& bytes)
{
    Document d;
    bool inKey = false;
    QList<QByteArray> raws = bytes.split('\n');
    // "a\nb\n" splits into a, b and an empty piece. Without dropping that piece, Serialize would
    // add a blank line at every write.
    if (!raws.isEmpty() && raws.back().isEmpty())
        raws.removeLast(); // the text after the last line break
    for (QByteArray raw : raws) {
        // Files with CRLF line breaks are read too; Serialize writes them back with LF.
        if (raw.endsWith('\r'))
            raw.chop(1);
        Line l;
        l.raw = raw;
        // Parsing uses a trimmed copy, so indented lines are recognised while raw keeps their
        // indentation.
        const QString s = QString::fromUtf8(raw).trimmed();
        if (s.startsWith('[') && s.endsWith(']')) {
            l.key = NormalKey(s.mid(1, s.size() - 2));
            if (!l.key.isEmpty()) {
                l.kind = Kind::Key;
                inKey = true;
            }
        } else if (inKey && (s.startsWith('"') || s.startsWith('@')) && ParseValue(s, l.value)) {
            l.kind = Kind::Value;
        } else if (!s.isEmpty() && !s.startsWith(';')) {
            Trace("Registry: unreadable line kept as it is");
        }
        d.push_back(std::move(l));
    }
    return d;
}

// Every line gets a line break, so a last line that had none gains one when the file is written.
QByteArray Serialize(const Document& d)
{
    QByteArray out;
    for (const Line& l : d) {
        out += l.raw;
        out += '\n';
    }
    return out;
}

QByteArray ValueLine(const RegistryValue& v)
{
    QString s = v.name.isEmpty() ? QStringLiteral("@") : '"' + Escape(v.name) + '"';
    s += '=';
    if (v.binary) {
        QStringList hex;
        // Without the cast, a byte above 7f would be negative where char is signed and print as
        // eight digits instead of two.
        for (char c : v.bytes)
            hex << QString::asprintf("%02x", static_cast<unsigned char>(c));
        s += "hex:" + hex.join(',');
    } else {
        s += '"' + Escape(v.text) + '"';
    }
    return s.toUtf8();
}

Line MakeValueLine(const RegistryValue& v)
{
    Line l;
    l.raw = ValueLine(v);
    l.kind = Kind::Value;
    l.value = v;
    return l;
}

// The index range [header, end) of the first section of key; header -1
// when missing.
std::pair<int, int> FindKey(const Document& d, const QString& key)
{
    const int n = static_cast<int>(d.size());
    for (int i = 0; i < n; ++i) {
        if (d[i].kind == Kind::Key && SameName(d[i].key, key)) {
            int j = i + 1;
            // A subkey's header ends the section as well, so a key's range holds only its own
            // values.
            while (j < n && d[j].kind != Kind::Key)
                ++j;
            return {i, j};
        }
    }
    return {-1, -1};
}

// Returns -1 for a missing key's range too, so FindKey's result can be passed in unchecked.
int FindValue(const Document& d, std::pair<int, int> range, const QString& name)
{
    for (int i = range.first + 1; range.first >= 0 && i < range.second; ++i)
        if (d[i].kind == Kind::Value && SameName(d[i].value.name, name))
            return i;
    return -1;
}

// key must already be normalised, as it is written into the header unchanged. A value that exists
// is replaced on its own line, and a missing key is added at the end of the document.
void SetValue(Document& d, const QString& key, const RegistryValue& v)
{
    auto range = FindKey(d, key);
    const int at = FindValue(d, range, v.name);
    if (at >= 0) {
        d[at] = MakeValueLine(v);
        return;
    }
    if (range.first < 0) {
        Line header;
        header.raw = ('[' + key + ']').toUtf8();
        header.kind = Kind::Key;
        header.key = key;
        d.push_back(header);
        d.push_back(MakeValueLine(v));
        return;
    }
    // After the key's last value, so comments and blanks that follow stay.
    int insert = range.first + 1;
    // With the header at 4, values at 5 and 7 and a blank line at 8, insert ends as 8: the new
    // value lands before the blank. A key without values gets it right below the header.
    for (int i = range.first + 1; i < range.second; ++i)
        if (d[i].kind == Kind::Value)
            insert = i + 1;
    d.insert(d.begin() + insert, MakeValueLine(v));
}

// Removes the sections of key and of its subkeys.
bool RemoveKey(Document& d, const QString& key)
{
    Document out;
    bool drop = false, removed = false;
    // drop is decided anew at each header, so subkey sections are found wherever they stand. Lines
    // before the first header stay, and comments within a dropped section go with it.
    for (Line& l : d) {
        if (l.kind == Kind::Key)
            drop = InKey(l.key, key);
        if (drop)
            removed = true;
        else
            out.push_back(std::move(l));
    }
    d = std::move(out);
    return removed;
}

// False when the file cannot be opened, which includes a missing one; the read methods then report
// the key or value as absent.
bool ReadDocument(const QString& file, Document& d)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    d = Parse(f.readAll());
    return true;
}

bool EnsureFolder(const QString& file)
{
    const QString dir = QFileInfo(file).absolutePath();
    if (QFileInfo(dir).isDir())
        return true;
    // Only a folder made here gets mode 0700; one that was already there keeps its own.
    if (!QDir().mkpath(dir))
        return false;
    ::chmod(QFile::encodeName(dir).constData(), 0700);
    return true;
}

// edit returns whether it changed the document; an unchanged one is not written.
template <typename Edit> bool Modify(const QString& file, Edit edit)
{
    if (file.isEmpty() || !EnsureFolder(file))
        return false;
    // Tells an edit that had nothing to do apart from a failed write, since the edit returns false
    // to skip writing and that must still count as success.
    bool unchanged = false;
    const bool ok = ModifyFileAtomically(
        file,
        [&](QByteArray& bytes) {
            Document d = Parse(bytes);
            if (!edit(d)) {
                unchanged = true;
                return false;
            }
            bytes = Serialize(d);
            return true;
        },
        0600);
    return ok || unchanged;
}

} // namespace

Registry::Registry(const QString& file) : m_file(file)
{ }

QString Registry::DefaultFile()
{
    return ConfigFolder() + "/registry.keys";
}

bool Registry::KeyExists(const QString& key) const
{
    const QString k = NormalKey(key);
    Document d;
    if (k.isEmpty() || !ReadDocument(m_file, d))
        return false;
    // A key also exists when only a subkey has a section: [A\B] alone makes A exist.
    return std::any_of(d.begin(), d.end(),
                       [&](const Line& l) { return l.kind == Kind::Key && InKey(l.key, k); });
}

bool Registry::ReadString(const QString& key, const QString& name, QString& value) const
{
    Document d;
    if (!ReadDocument(m_file, d))
        return false;
    // An empty normalised key matches no header, because Parse never marks a line with an empty
    // key as Kind::Key; the lookup then fails like any other missing value.
    const int at = FindValue(d, FindKey(d, NormalKey(key)), name);
    // A value of the other type counts as not found, and the caller's variable is left untouched.
    if (at < 0 || d[at].value.binary)
        return false;
    value = d[at].value.text;
    return true;
}

bool Registry::ReadBinary(const QString& key, const QString& name, QByteArray& value) const
{
    Document d;
    if (!ReadDocument(m_file, d))
        return false;
    const int at = FindValue(d, FindKey(d, NormalKey(key)), name);
    if (at < 0 || !d[at].value.binary)
        return false;
    value = d[at].value.bytes;
    return true;
}

std::vector<RegistryValue> Registry::Values(const QString& key) const
{
    std::vector<RegistryValue> out;
    Document d;
    if (!ReadDocument(m_file, d))
        return out;
    const auto range = FindKey(d, NormalKey(key));
    for (int i = range.first + 1; range.first >= 0 && i < range.second; ++i) {
        if (d[i].kind != Kind::Value)
            continue;
        // If a name occurs twice in the section the first one counts, in agreement with FindValue,
        // which ReadString and ReadBinary use.
        const bool seen = std::any_of(out.begin(), out.end(), [&](const RegistryValue& v) {
            return SameName(v.name, d[i].value.name);
        });
        if (!seen)
            out.push_back(d[i].value);
    }
    return out;
}

bool Registry::WriteString(const QString& key, const QString& name, const QString& value)
{
    RegistryValue v;
    v.name = name;
    v.text = value;
    return ReplaceOrAdd(key, v);
}

bool Registry::WriteBinary(const QString& key, const QString& name, const QByteArray& value)
{
    RegistryValue v;
    v.name = name;
    v.binary = true;
    v.bytes = value;
    return ReplaceOrAdd(key, v);
}

bool Registry::ReplaceOrAdd(const QString& key, const RegistryValue& v)
{
    const QString k = NormalKey(key);
    if (k.isEmpty())
        return false;
    return Modify(m_file, [&](Document& d) {
        const int at = FindValue(d, FindKey(d, k), v.name);
        // Compares the text of the line, not the parsed value: an equal value written with other
        // spacing is rewritten once in the standard form.
        if (at >= 0 && d[at].raw == ValueLine(v))
            return false;
        SetValue(d, k, v);
        return true;
    });
}

bool Registry::DeleteValue(const QString& key, const QString& name)
{
    const QString k = NormalKey(key);
    if (k.isEmpty())
        return false;
    // Without a file there is nothing to delete; returning here also keeps Modify from making the
    // folder.
    if (!QFileInfo::exists(m_file))
        return true;
    return Modify(m_file, [&](Document& d) {
        const int at = FindValue(d, FindKey(d, k), name);
        if (at < 0)
            return false;
        // Only the value's line goes. The header stays even after the last value, so KeyExists
        // still finds the key.
        d.erase(d.begin() + at);
        return true;
    });
}

// Takes the subkeys along, and succeeds as well when the key was not there.
bool Registry::DeleteKey(const QString& key)
{
    const QString k = NormalKey(key);
    if (k.isEmpty())
        return false;
    if (!QFileInfo::exists(m_file))
        return true;
    return Modify(m_file, [&](Document& d) { return RemoveKey(d, k); });
}

bool Registry::ReplaceKey(const QString& key, const std::vector<RegistryValue>& values)
{
    const QString k = NormalKey(key);
    if (k.isEmpty())
        return false;
    return Modify(m_file, [&](Document& d) {
        const Document before = d;
        // The key keeps its place in the file: an unchanged layout stored
        // again is then the same bytes, and nothing is written.
        int place = -1;
        // Lines before the first matching header are untouched by RemoveKey, so this index still
        // points to the right spot after the removal.
        for (int i = 0; i < int(d.size()) && place < 0; ++i)
            if (d[i].kind == Kind::Key && InKey(d[i].key, k))
                place = i;
        RemoveKey(d, k);
        // Building the section in an empty document lets SetValue create the header with the first
        // value and fold repeated names into one, the last winning. With no values there is no
        // header either, so the key disappears.
        Document section;
        for (const RegistryValue& v : values)
            SetValue(section, k, v);
        const int at = place < 0 ? int(d.size()) : place;
        d.insert(d.begin() + at, section.begin(), section.end());
        return Serialize(d) != Serialize(before);
    });
}

// ---------------------------------------------------------------- grid layouts

bool StoreGridLayout(Registry& registry, const QString& storageName,
                     const std::vector<GridColumnState>& columns)
{
    std::vector<RegistryValue> values;
    for (const GridColumnState& c : columns) {
        RegistryValue v;
        v.name = c.name;
        // Position 2, visible, width 120 is stored as 2,1,120; RestoreGridLayout expects exactly
        // these three parts.
        v.text = QString("%1,%2,%3").arg(c.position).arg(c.visible ? 1 : 0).arg(c.width);
        values.push_back(v);
    }
    // The whole key is replaced, so columns no longer in the list leave no entry behind. An empty
    // list removes the key, and RestoreGridLayout then returns false unless it is stored again.
    return registry.ReplaceKey(storageName, values);
}

bool RestoreGridLayout(const Registry& registry, const QString& storageName,
                       std::vector<GridColumnState>& columns)
{
    columns.clear();
    if (!registry.KeyExists(storageName))
        return false;
    for (const RegistryValue& v : registry.Values(storageName)) {
        const QStringList parts = v.text.split(',');
        // Starting as false makes a binary value or a wrong number of parts fail the check below
        // without a test of its own.
        bool ok[3] = {false, false, false};
        GridColumnState c;
        c.name = v.name;
        if (!v.binary && parts.size() == 3) {
            c.position = parts[0].trimmed().toInt(&ok[0]);
            const int shown = parts[1].trimmed().toInt(&ok[1]);
            c.width = parts[2].trimmed().toInt(&ok[2]);
            c.visible = shown == 1;
            // Numbers other than 0 and 1 are refused rather than read as hidden.
            ok[1] = ok[1] && (shown == 0 || shown == 1);
        }
        // One bad entry costs only its own column; the remaining ones are still restored, and the
        // result is true even if none is left.
        if (v.name.isEmpty() || !ok[0] || !ok[1] || !ok[2] || c.position < 0 || c.position > 999
            || c.width < 0 || c.width > 10000) {
            Trace("Registry: grid layout " + storageName.toStdString()
                  + ": unreadable column entry left out");
            continue;
        }
        columns.push_back(c);
    }
    // Entries are stored in the order the columns were given, so display order comes from
    // position; equal positions keep their order in the file.
    std::stable_sort(columns.begin(), columns.end(), [](const GridColumnState& a, const GridColumnState& b) {
        return a.position < b.position;
    });
    return true;
}

} // namespace vplat

// Field definitions, values and records of the dataset layer.
#include "platform/Dataset.h"

#include "platform/DatasetStore.h"

#include <QDate>
#include <QTime>
#include <cstdio>

namespace vplat {

// Converts field values between their typed and text forms, decides what a record accepts, and
// builds the column layout that records and row storage share. A layout gives a field an index
// into either the text values or the number values, so setters and getters look up slot and type
// first and then touch one of the two arrays. An empty string is the null of a text field,
// kNullNumber that of a number field. Date-times go through one naive millisecond count, shared by
// the parser, the formatter and the QDateTime conversions. CheckFieldList does the validating;
// MakeLayout takes a list as it is.
const FieldList& NoFields()
{
    static const FieldList none;
    return none;
}

// ---------------------------------------------------------------- fields

FieldDef StringField(const QString& name, int size)
{
    return FieldDef{name, FieldType::String, size};
}

FieldDef MemoField(const QString& name)
{
    return FieldDef{name, FieldType::Memo, 0};
}

FieldDef IntegerField(const QString& name)
{
    return FieldDef{name, FieldType::Integer, 0};
}

FieldDef DateTimeField(const QString& name)
{
    return FieldDef{name, FieldType::DateTime, 0};
}

// Position counts: the same fields in another order are not the same list. Names are compared
// without regard to case, as the lookup by name does.
bool SameFields(const FieldList& a, const FieldList& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].name.compare(b[i].name, Qt::CaseInsensitive) != 0 || a[i].type != b[i].type
            || a[i].size != b[i].size)
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- values

bool FieldValue::IsNull() const
{
    // A value without a definition comes from an unbound record or an unknown field. It reads as
    // null here and as the empty or zero result in the other getters.
    if (!m_def)
        return true;
    // Text has no null apart from the empty string, so a field set to "" is null, while one
    // holding only blanks is not.
    if (m_text)
        return m_text->isEmpty();
    return m_num == kNull;
}

QString FieldValue::AsString() const
{
    if (!m_def)
        return QString();
    if (m_text)
        return *m_text;
    if (m_num == kNull)
        return QString();
    if (m_def->type == FieldType::Integer)
        return QString::number(m_num);
    // Milliseconds stay in the stored number but are left out of the text, so setting a field from
    // this string loses them.
    return DateTimeText(m_num, false);
}

// Text is read as a decimal number with blanks around it ignored. Null, unreadable or out-of-range
// text and date-times all give 0, so a caller that must tell 0 from null has to ask IsNull.
qint32 FieldValue::AsInteger() const
{
    if (!m_def)
        return 0;
    if (m_text) {
        bool ok = false;
        const qint32 v = m_text->trimmed().toInt(&ok, 10);
        return ok ? v : 0;
    }
    if (m_def->type == FieldType::Integer && m_num != kNull)
        return static_cast<qint32>(m_num);
    return 0;
}

QDateTime FieldValue::AsDateTime() const
{
    if (!m_def)
        return QDateTime();
    // A text field has its number replaced by the parsed one; a DateTime field keeps m_num, and
    // its null becomes an invalid QDateTime in DateTimeFromNaive.
    qint64 naive = m_num;
    if (m_text) {
        if (!ParseDateTimeText(QStringView(*m_text).trimmed(), naive))
            return QDateTime();
    } else if (m_def->type != FieldType::DateTime) {
        return QDateTime();
    }
    return DateTimeFromNaive(naive);
}

// The view points into the record's own string, so it must not outlive that string or a change to
// it. Number fields give an empty view even when they hold a value.
QStringView FieldValue::AsStringView() const
{
    return m_text ? QStringView(*m_text) : QStringView();
}

// ---------------------------------------------------------------- record

Record::Record() = default;
Record::~Record() = default;
Record::Record(const Record&) = default;
Record& Record::operator=(const Record&) = default;
Record::Record(Record&&) noexcept = default;
Record& Record::operator=(Record&&) noexcept = default;

const FieldList& Record::Fields() const
{
    return m_layout ? m_layout->fields : NoFields();
}

int Record::FieldIndex(const QString& name) const
{
    return m_layout ? m_layout->Index(name) : -1;
}

// The result refers to the record for text but carries a copy of a number. A later change of a
// text field therefore shows through a FieldValue taken earlier, a change of a number does not.
// The record and its layout must outlive the result.
FieldValue Record::Field(int index) const
{
    FieldValue v;
    // This check also catches the -1 that FieldIndex gives for an unknown name, which is why the
    // by-name variants need no check of their own.
    if (!m_layout || index < 0 || index >= static_cast<int>(m_layout->fields.size()))
        return v;
    v.m_def = &m_layout->fields[index];
    const int s = m_layout->slot[index];
    if (m_layout->IsText(index))
        v.m_text = &m_text[s];
    else
        v.m_num = m_num[s];
    return v;
}

FieldValue Record::FieldByName(const QString& name) const
{
    return Field(FieldIndex(name));
}

// Stores text in whatever form the field's type needs. False means the field keeps its old value:
// the index is out of range or the text does not parse. Blank text sets a number field to null,
// which counts as success.
bool Record::SetAsString(int index, const QString& value)
{
    if (!m_layout || index < 0 || index >= static_cast<int>(m_layout->fields.size()))
        return false;
    const FieldDef& f = m_layout->fields[index];
    const int s = m_layout->slot[index];
    switch (f.type) {
    case FieldType::String:
        // Overlong text is shortened without a failure; the width counts UTF-16 units, not visible
        // characters.
        m_text[s] = CutToWidth(value, f.size);
        return true;
    case FieldType::Memo:
        m_text[s] = value;
        return true;
    case FieldType::Integer: {
        const QString t = value.trimmed();
        if (t.isEmpty()) {
            m_num[s] = kNullNumber;
            return true;
        }
        bool ok = false;
        // The 32-bit parse refuses numbers beyond the range of qint32, so 2147483648 fails
        // although the column itself holds 64 bits.
        const qint32 v = t.toInt(&ok, 10);
        if (!ok)
            return false;
        m_num[s] = v;
        return true;
    }
    case FieldType::DateTime: {
        const QString t = value.trimmed();
        if (t.isEmpty()) {
            m_num[s] = kNullNumber;
            return true;
        }
        qint64 naive = 0;
        // Parsing into a local first keeps the old value when the text is refused. The text is
        // trimmed beforehand because the parser accepts no surrounding blanks.
        if (!ParseDateTimeText(t, naive))
            return false;
        m_num[s] = naive;
        return true;
    }
    }
    return false;
}

bool Record::SetAsString(const QString& name, const QString& value)
{
    return SetAsString(FieldIndex(name), value);
}

bool Record::SetAsInteger(int index, qint32 value)
{
    if (!m_layout || index < 0 || index >= static_cast<int>(m_layout->fields.size()))
        return false;
    switch (m_layout->fields[index].type) {
    case FieldType::Integer:
        m_num[m_layout->slot[index]] = value;
        return true;
    case FieldType::String:
    case FieldType::Memo:
        // Going through SetAsString applies the width of a String field to the digits too.
        return SetAsString(index, QString::number(value));
    case FieldType::DateTime:
        return false;
    }
    return false;
}

bool Record::SetAsInteger(const QString& name, qint32 value)
{
    return SetAsInteger(FieldIndex(name), value);
}

// An invalid date-time, or one outside the years 1 to 9999, comes back as kNullNumber and so
// clears the field, still returning true. Text fields receive the form without milliseconds;
// Integer fields refuse.
bool Record::SetAsDateTime(int index, const QDateTime& value)
{
    if (!m_layout || index < 0 || index >= static_cast<int>(m_layout->fields.size()))
        return false;
    const qint64 naive = NaiveFromDateTime(value);
    switch (m_layout->fields[index].type) {
    case FieldType::DateTime:
        m_num[m_layout->slot[index]] = naive;
        return true;
    case FieldType::String:
    case FieldType::Memo:
        return SetAsString(index, naive == kNullNumber ? QString() : DateTimeText(naive, false));
    case FieldType::Integer:
        return false;
    }
    return false;
}

bool Record::SetAsDateTime(const QString& name, const QDateTime& value)
{
    return SetAsDateTime(FieldIndex(name), value);
}

bool Record::Clear(int index)
{
    if (!m_layout || index < 0 || index >= static_cast<int>(m_layout->fields.size()))
        return false;
    const int s = m_layout->slot[index];
    if (m_layout->IsText(index))
        m_text[s].clear();
    else
        m_num[s] = kNullNumber;
    return true;
}

bool Record::Clear(const QString& name)
{
    return Clear(FieldIndex(name));
}

// ---------------------------------------------------------------- layout and rows

namespace {
// ASCII letters, digits and underscores only, with no digit in front: "A1" and "_x" pass, "1A"
// does not. Letters outside ASCII are refused, since the test compares plain code units instead of
// asking Unicode.
bool ValidName(const QString& name)
{
    if (name.isEmpty() || name.size() > 128)
        return false;
    for (int i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        if (!letter && !(digit && i > 0))
            return false;
    }
    return true;
}
} // namespace

// Stops at the first fault and describes it in error, which is left untouched on success.
bool CheckFieldList(const FieldList& fields, QString& error)
{
    if (fields.empty() || fields.size() > 1000) {
        error = "a table needs 1 to 1000 fields";
        return false;
    }
    for (size_t i = 0; i < fields.size(); ++i) {
        const FieldDef& f = fields[i];
        // The name _ORDER is refused in any mix of upper and lower case, so no field can take it.
        if (!ValidName(f.name) || f.name.compare(QLatin1String("_ORDER"), Qt::CaseInsensitive) == 0) {
            error = "bad field name: " + f.name;
            return false;
        }
        // Each name is compared with those before it, ignoring case, because lookup by name could
        // not reliably tell "Id" from "ID".
        for (size_t j = 0; j < i; ++j) {
            if (fields[j].name.compare(f.name, Qt::CaseInsensitive) == 0) {
                error = "field named twice: " + f.name;
                return false;
            }
        }
        const bool sized = f.type == FieldType::String;
        // Only String fields carry a width, from 1 to kMaxStringFieldSize; the other types must
        // have size 0, as their field helpers set it.
        if (sized ? (f.size < 1 || f.size > kMaxStringFieldSize) : f.size != 0) {
            error = "bad size of field " + f.name;
            return false;
        }
    }
    return true;
}

// Numbers text and number fields separately, in field order. String, Integer, Memo, DateTime get
// slots 0, 0, 1, 1 and text columns 0, -1, 1, -1, with both counts at 2. A slot alone is therefore
// ambiguous and needs the field's type beside it.
std::shared_ptr<const DatasetLayout> MakeLayout(const FieldList& fields)
{
    auto l = std::make_shared<DatasetLayout>();
    l->fields = fields;
    for (size_t i = 0; i < fields.size(); ++i) {
        const bool text = fields[i].type == FieldType::String || fields[i].type == FieldType::Memo;
        l->slot.push_back(text ? l->textCount++ : l->numCount++);
        l->textColumn.push_back(text ? l->slot.back() : -1);
    }
    return l;
}

// The first pass looks for the exact spelling, so an exact match wins over an earlier field that
// differs only in case.
int DatasetLayout::Index(const QString& name) const
{
    const int n = static_cast<int>(fields.size());
    for (int i = 0; i < n; ++i)
        if (fields[i].name == name)
            return i;
    for (int i = 0; i < n; ++i)
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void DatasetRows::Reset(const DatasetLayout& layout)
{
    *this = DatasetRows();
    // Only the number of columns is set; they stay empty until AddSlot adds to them.
    text.resize(layout.textCount);
    num.resize(layout.numCount);
}

// Grows every column together, as all of them must keep the same length for a slot number to be
// valid everywhere. The new slot has null values and no bookmark, which marks it as free, and it
// is not entered in `order`; that is left to the caller.
int DatasetRows::AddSlot()
{
    for (auto& col : text)
        col.emplace_back();
    for (auto& col : num)
        col.push_back(kNullNumber);
    rowid.push_back(0);
    orderKey.push_back(0);
    bookmark.push_back(kNoBookmark);
    return SlotCount() - 1;
}

// Copies values only: row id, order key and bookmark stay as they were. The slot must exist, and
// the record must have the same layout as the rows, since columns are matched by position without
// a check.
void DatasetRows::Store(int slot, const Record& r)
{
    const auto& t = DatasetRecordAccess::Text(r);
    const auto& n = DatasetRecordAccess::Num(r);
    for (size_t i = 0; i < t.size(); ++i)
        text[i][slot] = t[i];
    for (size_t i = 0; i < n.size(); ++i)
        num[i][slot] = n[i];
}

bool DatasetRows::Holds(int slot, const Record& r) const
{
    const auto& t = DatasetRecordAccess::Text(r);
    const auto& n = DatasetRecordAccess::Num(r);
    for (size_t i = 0; i < t.size(); ++i)
        if (text[i][slot] != t[i])
            return false;
    for (size_t i = 0; i < n.size(); ++i)
        if (num[i][slot] != n[i])
            return false;
    return true;
}

// ---------------------------------------------------------------- text forms

QString CutToWidth(const QString& text, int width)
{
    if (text.size() <= width)
        return text;
    // A cut between the halves of a surrogate pair would leave a broken character, so the whole
    // pair is dropped. With width 3, two letters followed by an emoji become just the two letters.
    int n = width;
    if (n > 0 && text.at(n - 1).isHighSurrogate())
        --n;
    return text.left(n);
}

namespace {
constexpr qint64 kDayMs = 86400000;

// Division rounding down, where C++ rounds toward zero. For -1 ms it gives day -1, leaving
// 86399999 ms of that day; plain division would give day 0 and a negative time of day.
qint64 FloorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Reads exactly `digits` decimal digits at text[at].
bool Digits(QStringView text, qsizetype at, int digits, int& value)
{
    // Checking the length first lets callers ask for digits past the end and simply get false.
    if (at + digits > text.size())
        return false;
    value = 0;
    for (int i = 0; i < digits; ++i) {
        const char16_t c = text.at(at + i).unicode();
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}
} // namespace

QString DateTimeText(qint64 naive, bool withMilliseconds)
{
    if (naive == kNullNumber)
        return QString();
    // Splits the count into day and time of day. A remainder of 3661000 ms prints as 01:01:01.
    const qint64 jd = FloorDiv(naive, kDayMs);
    const int ms = static_cast<int>(naive - jd * kDayMs);
    int y = 0, m = 0, d = 0;
    QDate::fromJulianDay(jd).getDate(&y, &m, &d);
    char buf[40];
    if (withMilliseconds)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d", y, m, d, ms / 3600000,
                      ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, ms / 3600000,
                      ms / 60000 % 60, ms / 1000 % 60);
    return QString::fromLatin1(buf);
}

// "YYYY-MM-DD", then optionally " HH:MM", ":SS" and ".f" to ".fff" (a "T"
// may stand for the blank).
bool ParseDateTimeText(QStringView text, qint64& naive)
{
    int y, mo, d;
    // The order matters: the size test stands before the first direct access to a character, so
    // short text fails instead of being read past its end.
    if (!Digits(text, 0, 4, y) || text.size() < 10 || text.at(4) != u'-' || !Digits(text, 5, 2, mo)
        || text.at(7) != u'-' || !Digits(text, 8, 2, d))
        return false;
    const QDate date(y, mo, d);
    if (!date.isValid() || y < 1)
        return false;
    int h = 0, mi = 0, sec = 0, ms = 0;
    qsizetype at = 10;
    if (at < text.size()) {
        if ((text.at(at) != u' ' && text.at(at) != u'T') || !Digits(text, at + 1, 2, h)
            || text.size() < at + 6 || text.at(at + 3) != u':' || !Digits(text, at + 4, 2, mi))
            return false;
        at += 6;
        if (at < text.size()) {
            if (text.at(at) != u':' || !Digits(text, at + 1, 2, sec))
                return false;
            at += 3;
        }
        if (at < text.size()) {
            if (text.at(at) != u'.')
                return false;
            int digits = 0;
            // Takes at most three digits; a fourth leaves `at` short of the end and is refused
            // below, as is a point with no digit after it.
            for (++at; at < text.size() && digits < 3; ++at, ++digits) {
                const char16_t c = text.at(at).unicode();
                if (c < '0' || c > '9')
                    return false;
                ms = ms * 10 + (c - '0');
            }
            if (digits == 0 || at != text.size())
                return false;
            // Scales a short fraction to milliseconds: ".5" is read as 5 and becomes 500, ".25"
            // becomes 250.
            for (; digits < 3; ++digits)
                ms *= 10;
        }
    }
    if (h > 23 || mi > 59 || sec > 59)
        return false;
    // naive is written only here, once everything has passed. 1970-01-01 is Julian day 2440588, so
    // "1970-01-01 00:00:01.5" gives 2440588 * 86400000 + 1500 = 210866803201500.
    naive = date.toJulianDay() * kDayMs + ((h * 60 + mi) * 60 + sec) * 1000 + ms;
    return true;
}

qint64 NaiveFromDateTime(const QDateTime& value)
{
    if (!value.isValid())
        return kNullNumber;
    // Values in UTC or another zone are turned into local clock time first, because the naive
    // count keeps no zone.
    const QDateTime local = value.timeSpec() == Qt::LocalTime ? value : value.toLocalTime();
    const QDate date = local.date();
    // The text form has exactly four year digits, so years that could not be read back are stored
    // as null.
    if (date.year() < 1 || date.year() > 9999)
        return kNullNumber;
    return date.toJulianDay() * kDayMs + local.time().msecsSinceStartOfDay();
}

// The clock reading is taken as local time, so a stored value shows the same date and hour
// whatever zone the machine is in.
QDateTime DateTimeFromNaive(qint64 naive)
{
    if (naive == kNullNumber)
        return QDateTime();
    const qint64 jd = FloorDiv(naive, kDayMs);
    return QDateTime(QDate::fromJulianDay(jd),
                     QTime::fromMSecsSinceStartOfDay(static_cast<int>(naive - jd * kDayMs)));
}

} // namespace vplat

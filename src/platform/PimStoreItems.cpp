// The items of a collection: contact cards and appointments.
#include "platform/PimStore.h"

#include "platform/Trace.h"

#include <algorithm>

namespace vplat {
namespace {

bool Refuse(QString* error, const QString& why)
{
    Trace("PimStore: " + why.toStdString());
    if (error)
        *error = why;
    return false;
}

// Content lines with folding undone (a line break followed by a blank or a
// tab continues the line).
QStringList UnfoldedLines(const QByteArray& bytes)
{
    QString text = QString::fromUtf8(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QStringLiteral("\n "), QString()).replace(QStringLiteral("\n\t"), QString());
    return text.split(QLatin1Char('\n'));
}

QString UnescapeText(const QString& v)
{
    QString out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            const QChar n = v[++i];
            out += (n == 'n' || n == 'N') ? QChar('\n') : n;
        } else {
            out += v[i];
        }
    }
    return out;
}

struct ContentLine {
    QString name; // upper case, group removed
    QStringList params;
    QString value;
};

// "group.NAME;param;param:value", with ":" and ";" inside double quotes
// taken as text.
bool SplitLine(const QString& line, ContentLine& out)
{
    bool quoted = false;
    qsizetype colon = -1;
    QStringList parts;
    QString cur;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == ':') {
            colon = i;
            break;
        }
        if (!quoted && c == ';') {
            parts << cur;
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (colon < 0)
        return false;
    parts << cur;
    QString name = parts.takeFirst().trimmed().toUpper();
    name = name.mid(name.lastIndexOf('.') + 1);
    out = {name, parts, line.mid(colon + 1)};
    return true;
}

QStringList TypesOf(const QStringList& params)
{
    QStringList types;
    for (const QString& p : params) {
        const qsizetype eq = p.indexOf('=');
        if (eq < 0) { // vCard 2.1: TEL;WORK;VOICE:
            types << p.trimmed().toUpper();
            continue;
        }
        if (p.left(eq).trimmed().compare(QLatin1String("TYPE"), Qt::CaseInsensitive) != 0)
            continue;
        QString v = p.mid(eq + 1);
        v.remove('"');
        for (const QString& t : v.split(',', Qt::SkipEmptyParts))
            types << t.trimmed().toUpper();
    }
    return types;
}

} // namespace

bool ReadContactCard(const QByteArray& bytes, PimContact& out, QString* error)
{
    out.uid.clear();
    out.fullName.clear();
    out.phones.clear();
    if (bytes.size() > kPimMaxItemBytes)
        return Refuse(error, QStringLiteral("card larger than %1 bytes").arg(kPimMaxItemBytes));
    int begins = 0, ends = 0;
    bool inside = false;
    for (const QString& raw : UnfoldedLines(bytes)) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        ContentLine cl;
        if (!SplitLine(line, cl)) {
            if (!inside)
                return Refuse(error, QStringLiteral("not a vCard"));
            continue;
        }
        if (cl.name == QLatin1String("BEGIN")
            && cl.value.trimmed().compare("VCARD", Qt::CaseInsensitive) == 0) {
            if (++begins > 1 || inside)
                return Refuse(error, QStringLiteral("more than one vCard"));
            inside = true;
            continue;
        }
        if (!inside)
            return Refuse(error, QStringLiteral("not a vCard"));
        if (cl.name == QLatin1String("END")
            && cl.value.trimmed().compare("VCARD", Qt::CaseInsensitive) == 0) {
            inside = false;
            ++ends;
        } else if (cl.name == QLatin1String("UID")) {
            out.uid = UnescapeText(cl.value.trimmed());
        } else if (cl.name == QLatin1String("FN")) {
            out.fullName = UnescapeText(cl.value).trimmed();
        } else if (cl.name == QLatin1String("TEL")) {
            QString number = cl.value.trimmed();
            if (number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
                number = number.mid(4);
            out.phones.push_back({UnescapeText(number), TypesOf(cl.params)});
        }
    }
    if (begins != 1 || ends != 1 || inside)
        return Refuse(error, QStringLiteral("not exactly one vCard"));
    return true;
}

std::vector<PimContact> PimCollection::Contacts() const
{
    std::vector<PimContact> out;
    if (m_type != PimItemType::Contact)
        return out;
    for (const PimItemFile& f : ItemFiles()) {
        PimContact c;
        QString why;
        if (!ReadItem(f.entryId, c.bytes, &why) || !ReadContactCard(c.bytes, c, &why)) {
            Trace("PimStore: card skipped: " + f.entryId.toStdString() + ": " + why.toStdString());
            continue;
        }
        c.entryId = f.entryId;
        out.push_back(std::move(c));
    }
    return out;
}

std::optional<PimContact>
PimCollection::FindContact(const std::function<bool(const PimContact&)>& match) const
{
    for (PimContact& c : Contacts())
        if (match(c))
            return std::move(c);
    return std::nullopt;
}

bool PimCollection::SaveContact(PimContact& contact, QString* error)
{
    if (m_type != PimItemType::Contact)
        return Refuse(error, QStringLiteral("not an address book: ") + m_path);
    PimContact parsed;
    if (!ReadContactCard(contact.bytes, parsed, error))
        return false;
    if (parsed.uid.isEmpty())
        return Refuse(error, QStringLiteral("card without UID"));
    if (!contact.uid.isEmpty() && parsed.uid != contact.uid)
        return Refuse(error, QStringLiteral("card UID differs from the contact's"));
    if (contact.entryId.isEmpty()) {
        if (!AddItem(parsed.uid, contact.bytes, &parsed.entryId, error))
            return false;
    } else {
        const QByteArray bytes = contact.bytes;
        if (!ModifyItem(
                contact.entryId,
                [&](QByteArray& current) {
                    current = bytes;
                    return true;
                },
                error))
            return false;
        parsed.entryId = contact.entryId;
    }
    parsed.bytes = contact.bytes;
    contact = std::move(parsed);
    return true;
}

std::vector<PimAppointment> PimCollection::ItemAppointments(const QString& entryId, const QDateTime& from,
                                                            const QDateTime& to) const
{
    std::vector<PimAppointment> out;
    if (m_type != PimItemType::Appointment)
        return out;
    QByteArray bytes;
    QString why;
    IcsItem item;
    if (!ReadItem(entryId, bytes, &why) || !IcsItem::Parse(bytes, item, &why)) {
        Trace("PimStore: calendar item skipped: " + entryId.toStdString() + ": " + why.toStdString());
        return out;
    }
    for (IcsOccurrence& o : item.Occurrences(from, to)) {
        PimAppointment a;
        static_cast<IcsOccurrence&>(a) = std::move(o);
        a.entryId = entryId;
        out.push_back(std::move(a));
    }
    return out;
}

std::vector<PimAppointment> PimCollection::Appointments(const QDateTime& from, const QDateTime& to) const
{
    std::vector<PimAppointment> out;
    for (const PimItemFile& f : ItemFiles()) {
        std::vector<PimAppointment> some = ItemAppointments(f.entryId, from, to);
        std::move(some.begin(), some.end(), std::back_inserter(out));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const PimAppointment& a, const PimAppointment& b) { return a.start < b.start; });
    return out;
}

bool PimCollection::CreateAppointment(const QString& subject, const QDateTime& start, const QDateTime& end,
                                      QString* entryId, QString* error)
{
    if (m_type != PimItemType::Appointment)
        return Refuse(error, QStringLiteral("not a calendar: ") + m_path);
    if (!start.isValid() || !end.isValid() || end < start)
        return Refuse(error, QStringLiteral("end before start"));
    const QString uid = NewIcsUid();
    return AddItem(uid, NewAppointmentItem(uid, subject, start, end), entryId, error);
}

bool PimCollection::UpdateAppointment(const QString& entryId, const QDateTime& recurrenceId,
                                      const QString& subject, const QDateTime& start, const QDateTime& end,
                                      QString* error)
{
    if (m_type != PimItemType::Appointment)
        return Refuse(error, QStringLiteral("not a calendar: ") + m_path);
    QString why;
    const bool ok = ModifyItem(
        entryId,
        [&](QByteArray& bytes) {
            IcsItem item;
            if (!IcsItem::Parse(bytes, item, &why) || !item.Update(recurrenceId, subject, start, end, &why))
                return false;
            bytes = item.ToBytes();
            return true;
        },
        error);
    if (!ok && error && !why.isEmpty())
        *error = why;
    return ok;
}

} // namespace vplat

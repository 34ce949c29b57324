// The items of a collection: contact cards and appointments.
#include "platform/PimStore.h"

#include "platform/PimStorePrivate.h"
#include "platform/Trace.h"

#include <algorithm>

namespace vplat {
namespace {

using pimstore::Refuse;

// The one card of an item; false when the bytes hold none or several.
bool ParseOneCard(const QByteArray& bytes, VCard& card, QString* error)
{
    QList<VCard> cards;
    // The size test comes before parsing, so an oversized item is refused without the parser
    // working through it.
    if (bytes.size() > kPimMaxItemBytes)
        return Refuse(error, QStringLiteral("card larger than %1 bytes").arg(kPimMaxItemBytes));
    if (!ParseVCards(bytes, cards, error))
        return false;
    // SaveContact writes a whole file from a single card, so an item with several cards would lose
    // the others; it is refused here instead.
    if (cards.size() != 1)
        return Refuse(error, QStringLiteral("not exactly one vCard"));
    card = cards.front();
    return true;
}

// A missing property and a blank one both give an empty string, so callers need only test
// isEmpty().
QString TextOf(const VCard& card, QStringView name)
{
    const VCardProperty* p = card.First(name);
    return p ? p->Text().trimmed() : QString();
}

} // namespace

QString PimContact::Uid() const
{
    return TextOf(card, u"UID");
}

QString PimContact::FullName() const
{
    return TextOf(card, u"FN");
}

// Reads and parses the files anew at each call; a collection that is not an address book gives an
// empty list.
std::vector<PimContact> PimCollection::Contacts() const
{
    std::vector<PimContact> out;
    if (m_type != PimItemType::Contact)
        return out;
    for (const PimItemFile& f : ItemFiles())
        if (auto c = ReadContact(f.entryId))
            out.push_back(std::move(*c));
    return out;
}

std::optional<PimContact> PimCollection::ReadContact(const QString& entryId) const
{
    PimContact c;
    QString why;
    // The chain stops at the first failure, so why names the step that failed; it stays empty when
    // the collection is no address book. readBytes must be filled before the card is parsed from
    // it, and SaveContact later compares the file with these same bytes.
    if (m_type != PimItemType::Contact || !ReadItem(entryId, c.readBytes, &why)
        || !ParseOneCard(c.readBytes, c.card, &why)) {
        Trace("PimStore: card skipped: " + entryId.toStdString() + ": " + why.toStdString());
        return std::nullopt;
    }
    c.entryId = entryId;
    return c;
}

std::optional<PimContact>
PimCollection::FindContact(const std::function<bool(const PimContact&)>& match) const
{
    // The whole folder is read before match is first called, so an early hit saves no disk reads.
    // The first hit in file order wins.
    for (PimContact& c : Contacts())
        if (match(c))
            return std::move(c);
    return std::nullopt;
}

// entryId and readBytes stay empty, which makes SaveContact add an item instead of replacing one.
// The UID is set here because SaveContact refuses a card without it.
PimContact PimCollection::NewContact()
{
    PimContact c;
    VCardProperty uid;
    uid.name = QStringLiteral("UID");
    uid.SetText(NewIcsUid());
    c.card.properties.append(uid);
    return c;
}

bool PimCollection::SaveContact(PimContact& contact, QString* error)
{
    if (m_type != PimItemType::Contact)
        return Refuse(error, QStringLiteral("not an address book: ") + m_path);
    const QString uid = contact.Uid();
    if (uid.isEmpty())
        return Refuse(error, QStringLiteral("card without UID"));
    // The same bytes go to disk and into readBytes, so a second save of this contact still matches
    // its file.
    const QByteArray bytes = WriteVCards({contact.card});
    if (contact.entryId.isEmpty()) {
        QString id;
        if (!AddItem(uid, bytes, &id, error))
            return false;
        contact.entryId = id;
        contact.readBytes = bytes;
        return true;
    }
    QString why;
    const bool ok = ModifyItem(
        contact.entryId,
        [&](QByteArray& current) {
            VCard onDisk;
            // Compared byte for byte: even a rewrite that only reorders the properties counts as a
            // change and stops the save.
            if (current != contact.readBytes) {
                why = QStringLiteral("the card changed since it was read");
                return false;
            }
            // The bytes match by now, so a differing UID means the caller changed it in memory.
            // The save is refused, as the file would then hold another card than before.
            if (!ParseOneCard(current, onDisk, &why) || TextOf(onDisk, u"UID") != uid) {
                why = why.isEmpty() ? QStringLiteral("the item holds another card") : why;
                return false;
            }
            current = bytes;
            return true;
        },
        error);
    // why is set only inside the edit. If it is empty, the failure came from ModifyItem, and the
    // error it was given is left alone.
    if (!ok)
        return why.isEmpty() ? false : Refuse(error, why + QStringLiteral(": ") + contact.entryId);
    contact.readBytes = bytes;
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
    // One recurring item can give several appointments with the same entryId; UpdateAppointment
    // tells them apart by recurrenceId.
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
    // Being stable, the sort leaves appointments with equal starts in file name order.
    std::stable_sort(out.begin(), out.end(),
                     [](const PimAppointment& a, const PimAppointment& b) { return a.start < b.start; });
    return out;
}

bool PimCollection::CreateAppointment(const QString& subject, const QDateTime& start, const QDateTime& end,
                                      QString* entryId, QString* error)
{
    if (m_type != PimItemType::Appointment)
        return Refuse(error, QStringLiteral("not a calendar: ") + m_path);
    // An end equal to the start is accepted; an invalid time is refused with the same text as a
    // reversed range.
    if (!start.isValid() || !end.isValid() || end < start)
        return Refuse(error, QStringLiteral("end before start"));
    // The one uid goes into the item and also names its file through AddItem.
    const QString uid = NewIcsUid();
    const QByteArray item = NewAppointmentItem(uid, subject, start, end);
    if (item.isEmpty())
        return Refuse(error, QStringLiteral("the calendar library cannot be opened"));
    return AddItem(uid, item, entryId, error);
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
            // bytes is assigned only after both parsing and updating succeed, so a failure leaves
            // the item as it was.
            if (!IcsItem::Parse(bytes, item, &why) || !item.Update(recurrenceId, subject, start, end, &why))
                return false;
            bytes = item.ToBytes();
            return true;
        },
        error);
    if (!ok && !why.isEmpty())
        return Refuse(error, why + QStringLiteral(": ") + entryId);
    return ok;
}

} // namespace vplat

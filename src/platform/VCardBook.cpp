/*
 * Maps numbered contact fields onto vCard properties and keeps a list of cards that is loaded
 * from, and written back to, a file or a byte array. Reading and writing a field share one lookup
 * that picks the property by name and TYPE. Where it finds none, a write appends a property that
 * the same lookup finds the next time. Field edits change the card in memory and reach the file
 * only through a save. Opening decides whether that save goes to the path or to the byte buffer.
 */
#include "platform/VCardBook.h"

#include "platform/Trace.h"

#include <QUuid>

namespace vplat {

namespace {

// Serves ADR properties as well, where the lookups test only work and home.
struct TelTypes {
    bool work, home, fax, cell, pager;
};

TelTypes TypesOf(const VCardProperty& p)
{
    // The comparison is case-sensitive, so it relies on Types() giving upper-case names. VOICE is
    // not recorded: "WORK,VOICE" counts the same as plain "WORK".
    const QStringList t = p.Types();
    return {t.contains(u"WORK"), t.contains(u"HOME"), t.contains(u"FAX"), t.contains(u"CELL"),
            t.contains(u"PAGER")};
}

// The property a field lives in: its index, or -1 when the card has none.
int Locate(const VCard& card, int id)
{
    // When several properties match, the earliest on the card wins for reads and writes alike, and
    // the later ones are left alone.
    auto first = [&](QStringView name, auto pred) {
        for (int i = card.IndexOf(name); i >= 0; i = card.IndexOf(name, i + 1)) {
            if (pred(TypesOf(card.properties[i])))
                return i;
        }
        return -1;
    };
    int i = -1;
    switch (id) {
    case VCardField::Uid:
        return card.IndexOf(u"UID");
    case VCardField::Name:
        return card.IndexOf(u"FN");
    case VCardField::Company:
    case VCardField::Department:
        return card.IndexOf(u"ORG");
    case VCardField::Email:
        return card.IndexOf(u"EMAIL");
    case VCardField::Note:
        return card.IndexOf(u"NOTE");
    case VCardField::HomeAddress:
        return first(u"ADR", [](const TelTypes& t) { return t.home && !t.work; });
    case VCardField::WorkAddress:
        // An ADR typed both HOME and WORK belongs to neither address field. An untyped one is
        // taken only when no purely WORK one exists, wherever the two stand on the card.
        i = first(u"ADR", [](const TelTypes& t) { return t.work && !t.home; });
        return i >= 0 ? i : first(u"ADR", [](const TelTypes& t) { return !t.work && !t.home; });
    case VCardField::WorkPhone:
        // The exclusions keep one number from showing up in two fields: "WORK,CELL" is the mobile
        // number and "WORK,FAX" the fax, so neither may be taken as the work phone.
        i = first(u"TEL",
                  [](const TelTypes& t) { return t.work && !t.home && !t.fax && !t.cell && !t.pager; });
        return i >= 0 ? i : first(u"TEL", [](const TelTypes& t) {
            return !t.work && !t.home && !t.fax && !t.cell && !t.pager;
        });
    case VCardField::WorkFax:
        // A FAX typed both HOME and WORK is accepted here; one typed HOME without WORK is refused
        // by both passes.
        i = first(u"TEL", [](const TelTypes& t) { return t.fax && t.work; });
        return i >= 0 ? i : first(u"TEL", [](const TelTypes& t) { return t.fax && !t.home; });
    case VCardField::HomePhone:
        return first(u"TEL",
                     [](const TelTypes& t) { return t.home && !t.work && !t.fax && !t.cell && !t.pager; });
    case VCardField::Mobile:
        return first(u"TEL", [](const TelTypes& t) { return t.cell; });
    default:
        return -1;
    }
}

// Name and TYPE of the property a field gets when the card has none.
VCardProperty NewProperty(int id)
{
    // The types given here must satisfy the lookup in Locate for the same id; otherwise a field
    // just written would read as empty and the next write would append another property. An id
    // that cannot be written, UID included, leaves the name empty, which SetVCardField tests for.
    VCardProperty p;
    auto typed = [&](const char* name, const char* types) {
        p.name = QString::fromLatin1(name);
        p.params.append({QStringLiteral("TYPE"), QString::fromLatin1(types)});
    };
    switch (id) {
    case VCardField::Name:
        p.name = QStringLiteral("FN");
        break;
    case VCardField::Company:
    case VCardField::Department:
        p.name = QStringLiteral("ORG");
        break;
    case VCardField::Email:
        typed("EMAIL", "INTERNET");
        break;
    case VCardField::Note:
        p.name = QStringLiteral("NOTE");
        break;
    case VCardField::HomeAddress:
        typed("ADR", "HOME");
        break;
    case VCardField::WorkAddress:
        typed("ADR", "WORK");
        break;
    case VCardField::WorkPhone:
        typed("TEL", "WORK,VOICE");
        break;
    case VCardField::WorkFax:
        typed("TEL", "WORK,FAX");
        break;
    case VCardField::HomePhone:
        typed("TEL", "HOME,VOICE");
        break;
    case VCardField::Mobile:
        typed("TEL", "CELL");
        break;
    default:
        break;
    }
    return p;
}

bool IsAddress(int id)
{
    return id == VCardField::HomeAddress || id == VCardField::WorkAddress;
}

bool IsPhone(int id)
{
    return id == VCardField::WorkPhone || id == VCardField::WorkFax || id == VCardField::HomePhone
        || id == VCardField::Mobile;
}

// Writes FN and N together so that the two names cannot disagree. An empty text is stored like any
// other, so both properties stay on the card.
void SetName(VCard& card, int at, const QString& text)
{
    if (at < 0) {
        card.properties.append(NewProperty(VCardField::Name));
        at = int(card.properties.size()) - 1;
    }
    card.properties[at].SetText(text);
    // N is looked up only after FN has been appended, because growing the list may move its
    // elements and leave an earlier pointer dangling.
    VCardProperty* n = card.First(u"N");
    if (!n) {
        VCardProperty p;
        p.name = QStringLiteral("N");
        card.properties.insert(at + 1, p);
        // The pointer is taken from the list after the insert, since p itself is only a local
        // copy.
        n = &card.properties[at + 1];
    }
    n->SetComponents(VCardNFromName(text));
}

} // namespace

QString GetVCardField(const VCard& card, int id)
{
    const int at = Locate(card, id);
    if (id == VCardField::Name) {
        const QString fn = at >= 0 ? card.properties[at].Text() : QString();
        const VCardProperty* n = card.First(u"N");
        // N stands in when FN is absent or empty, so a card that carries only N still shows a
        // name.
        return fn.isEmpty() && n ? VCardNameFromN(*n) : fn;
    }
    if (at < 0)
        return QString();
    const VCardProperty& p = card.properties[at];
    if (id == VCardField::Company || id == VCardField::Department) {
        const QStringList c = p.Components();
        const int k = id == VCardField::Company ? 0 : 1;
        // An ORG with a single component, such as "ORG:Acme", has no department and reads as empty
        // text.
        return k < c.size() ? c[k] : QString();
    }
    if (IsAddress(id)) {
        QStringList parts;
        for (const QString& c : p.Components()) {
            if (!c.trimmed().isEmpty())
                parts << c.trimmed();
        }
        return parts.join(u", ");
    }
    QString text = p.Text();
    // "tel:+1555" reads as "+1555"; the prefix is matched in either case.
    if (IsPhone(id) && text.startsWith(u"tel:", Qt::CaseInsensitive))
        text = text.mid(4);
    return text;
}

bool SetVCardField(VCard& card, int id, const QString& text)
{
    if (id == VCardField::Uid || NewProperty(id).name.isEmpty())
        return false;
    // For example, writing "+1555" over a stored "tel:+1555" compares equal and leaves the URI as
    // it is.
    if (GetVCardField(card, id) == text)
        return true; // keeps a card from elsewhere in its own form
    int at = Locate(card, id);
    if (id == VCardField::Name) {
        SetName(card, at, text);
        return true;
    }
    if (id == VCardField::Company || id == VCardField::Department) {
        QStringList c = at >= 0 ? card.properties[at].Components() : QStringList();
        // Padding to two components makes both indexes below valid. Components past the second are
        // kept, so "Acme;Sales;East" keeps "East" when the company changes.
        while (c.size() < 2)
            c << QString();
        c[id == VCardField::Company ? 0 : 1] = text;
        bool empty = true;
        for (const QString& s : c)
            empty = empty && s.isEmpty();
        // The property goes only when nothing is left in it: clearing the company of "Acme;Sales"
        // keeps ORG with an empty first component.
        if (empty) {
            if (at >= 0)
                card.properties.removeAt(at);
            return true;
        }
        if (c.size() == 2 && c[1].isEmpty())
            c.removeLast(); // "ORG:Company", as address books write it
        if (at < 0) {
            card.properties.append(NewProperty(id));
            at = int(card.properties.size()) - 1;
        }
        card.properties[at].SetComponents(c);
        return true;
    }
    if (text.isEmpty()) {
        if (at >= 0)
            card.properties.removeAt(at);
        return true;
    }
    if (at < 0) {
        card.properties.append(NewProperty(id));
        at = int(card.properties.size()) - 1;
    }
    VCardProperty& p = card.properties[at];
    if (IsAddress(id)) {
        // ADR has seven components and the street is the third. The joined text cannot be split
        // back reliably, so the other six are cleared; leaving an old city there would make it
        // appear twice on the next read.
        p.SetComponents({QString(), QString(), text, QString(), QString(), QString(), QString()});
    } else {
        if (IsPhone(id))
            p.RemoveParam(u"VALUE"); // a 4.0 "tel:" URI becomes plain text
        p.SetText(text);
    }
    return true;
}

bool VCardBook::Open(const QString& path)
{
    m_inMemory = false;
    m_path = path;
    m_error.clear();
    m_cards.clear();
    if (!ReadVCardFile(path, m_cards, &m_error)) {
        // Drops cards read before the error, so a failed open leaves an empty book and not part of
        // one.
        m_cards.clear();
        return false;
    }
    return true;
}

bool VCardBook::OpenBytes(const QByteArray& bytes)
{
    m_inMemory = true;
    m_path.clear();
    m_error.clear();
    m_memory = bytes;
    if (!ParseVCards(bytes, m_cards, &m_error)) {
        m_cards.clear();
        return false;
    }
    return true;
}

bool VCardBook::Save()
{
    // Checked before the target is chosen, so simulated failures affect in-memory and file books
    // alike and leave the stored bytes untouched.
    if (m_failWrites) {
        m_error = "cannot be written";
        return false;
    }
    if (m_inMemory) {
        m_memory = WriteVCards(m_cards);
        return true;
    }
    if (m_path.isEmpty()) {
        m_error = "no file";
        return false;
    }
    return WriteVCardFile(m_path, m_cards, &m_error);
}

// The new card holds just its UID, and it stays in memory until Save. Appending may move the
// cards, so references obtained from Card() earlier must not be used afterwards.
int VCardBook::Add()
{
    VCard card;
    VCardProperty uid;
    uid.name = QStringLiteral("UID");
    uid.value = QUuid::createUuid().toString(QUuid::WithoutBraces);
    card.properties.append(uid);
    m_cards.append(card);
    return int(m_cards.size()) - 1;
}

int VCardBook::FindUid(const QString& uid) const
{
    for (int i = 0; i < m_cards.size(); ++i) {
        const VCardProperty* p = m_cards[i].First(u"UID");
        // The match is exact and case-sensitive. Cards without a UID are skipped, so an empty uid
        // does not find them.
        if (p && p->Text() == uid)
            return i;
    }
    return -1;
}

} // namespace vplat

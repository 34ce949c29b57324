// A contact database kept as one vCard file of many cards, with the contact
// fields a contact manager addresses by number (the numbers below are the
// ids its automation used, so the phonebook's mapping reads one to one).
//
// Field ids and where each lives on a card:
//   1   UID (read only: Add gives each new card one)
//   25  ORG, first component (company)      88  ORG, second component (unit)
//   26  FN; writing it sets N too (family name = the last word)
//   27  ADR typed HOME (not WORK)           28  ADR typed WORK (not HOME), else an untyped ADR
//   35  TEL typed WORK, not HOME, FAX, CELL or PAGER; else a TEL with none of these types
//   36  TEL typed FAX and WORK; else FAX, not HOME
//   37  TEL typed HOME, not WORK, FAX, CELL or PAGER
//   38  TEL typed CELL
//   200 the first EMAIL                     201 the first NOTE
// An address reads as its non-empty components joined by ", " and is
// written whole into the street component. A TEL's "tel:" URI prefix (4.0)
// is dropped when read. Writing a field's current text changes nothing (a
// card from elsewhere keeps its own form); writing an empty text removes
// the property (ORG only when both components are empty). Every other
// property of a card stays as it was read.
//
// One thread uses a book; nothing throws.
#pragma once
#include "platform/VCard.h"

#include <QList>
#include <QString>

namespace vplat {

namespace VCardField {
enum : int {
    Uid = 1,
    Company = 25,
    Name = 26,
    HomeAddress = 27,
    WorkAddress = 28,
    WorkPhone = 35,
    WorkFax = 36,
    HomePhone = 37,
    Mobile = 38,
    Department = 88,
    Email = 200,
    Note = 201,
};
}

// The text of a field of card; empty for an id not in the table.
QString GetVCardField(const VCard& card, int id);
// False for an id not in the table and for the read-only UID.
bool SetVCardField(VCard& card, int id, const QString& text);

class VCardBook {
public:
    // Reads path; a file that is empty or holds only blank lines is a book
    // without cards. False with LastError() when it is no vCard file.
    bool Open(const QString& path);
    // Writes every card back to the file Open read, by atomic replace.
    bool Save();
    // The in-memory fake for tests of callers: a book over bytes; Save puts
    // its file's bytes in MemoryBytes.
    bool OpenBytes(const QByteArray& bytes);
    QByteArray MemoryBytes() const { return m_memory; }
    // Makes every later Save fail as a full disk would (tests only).
    void SimulateWriteFailures(bool on) { m_failWrites = on; }
    QString LastError() const { return m_error; }
    QString Path() const { return m_path; }

    int Count() const { return int(m_cards.size()); }
    const VCard& Card(int i) const { return m_cards[i]; }
    VCard& Card(int i) { return m_cards[i]; }
    const QList<VCard>& Cards() const { return m_cards; }

    // Appends a new 3.0 card with a fresh UID; returns its index.
    int Add();
    // The first card whose UID is uid; -1 when none.
    int FindUid(const QString& uid) const;

private:
    QString m_path;
    QString m_error;
    QList<VCard> m_cards;
    bool m_inMemory = false;
    bool m_failWrites = false;
    QByteArray m_memory;
};

} // namespace vplat

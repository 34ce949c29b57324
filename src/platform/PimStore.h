// The folder store in place of Outlook's contact and calendar folders: a
// "vdir" as vdirsyncer, khard and khal keep it, so the user's synced
// address books and calendars are ours too.
//
// Layout
//   - A store is a folder named by the setting "PIM_CONTACTS" or
//     "PIM_CALENDARS" (several separated by ";", "~" for the home folder);
//     the caller reads the setting and passes its value to PimStoreFolders.
//     An empty setting means the program's own folder, made with one
//     collection "default" the first time.
//   - A store's subfolders are its collections (address books or
//     calendars), named by the text of their "displayname" file, else by
//     the folder name. Dotfolders are skipped.
//   - An item is one file of a collection: "<uid>.vcf" with one vCard in a
//     contacts store, "<uid>.ics" with one VCALENDAR (ICalendar.h) in a
//     calendar store. Other files and dotfiles (temporary files of writers,
//     lock files) are skipped.
//   - Every folder and item has an EntryID: its canonical path (compared
//     exactly, letter case included). Collections and items must stay
//     inside their store and collection once ".." and symbolic links are
//     resolved; what leads outside is skipped when listed and refused when
//     named.
//   - Writes go to a temporary file renamed over the item (IniFile.h's
//     ModifyFileAtomically, under its lock), so a reader (ours, vdirsyncer,
//     khal) sees the old item or the new one; an appointment changed here
//     keeps every property the calendar does not show.
//   - Readers are bounded (kPimMaxItemBytes, ICalendar.h's bounds): a bad
//     item is skipped with a trace line and the rest of the folder is read.
//
// Contacts: a card is a VCard (VCard.h) with every property it was read
// with; VCardBook.h's fields read and set the ones the phonebook maps, and
// saving writes the whole card back (as vCard 3.0), so properties we do
// not map stay. A card is saved only over the file it was read from as it
// was read: a change made meanwhile (a sync) is not overwritten.
//
// Threads: every function runs on the calling thread and blocks on the
// disk; PimWatcher lives on a thread with an event loop (the UI thread).
// No function throws.
#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "platform/ICalendar.h"
#include "platform/VCard.h"

namespace vplat {

constexpr qsizetype kPimMaxItemBytes = kIcsMaxItemBytes;

// The kinds of item a folder holds, numbered as Outlook's DefaultItemType.
enum class PimItemType { Other = 0, Appointment = 1, Contact = 2 };

// The store folders a setting names: split at ";", blanks around each part
// removed, "~" and "~/" expanded to the home folder, empty parts dropped, a
// relative path dropped with a trace line. An empty value gives
// defaultFolder, made (private to the user) with a collection "default" when
// it does not exist yet.
QStringList PimStoreFolders(const QString& settingValue, const QString& defaultFolder);

struct PimFolder {
    QString name;
    QString entryId;
    // Other for a store; Contact or Appointment for a collection.
    PimItemType defaultItemType = PimItemType::Other;
    // A store's collections, by folder name; empty for a collection.
    std::vector<PimFolder> folders;
    bool IsCollection() const { return defaultItemType != PimItemType::Other; }
};

class PimNamespace {
public:
    PimNamespace(const QStringList& contactStores, const QStringList& calendarStores);

    // The stores with their collections, read from disk at each call:
    // contact stores first, then calendar stores, each in setting order. A
    // store folder that is missing is left out with a trace line.
    std::vector<PimFolder> Folders() const;
    // The store or collection whose EntryID is entryId exactly.
    std::optional<PimFolder> FindFolder(const QString& entryId) const;
    // The calendar to read when none is chosen: in the first calendar store
    // that has collections, the one whose folder is named "default", else
    // the first by folder name.
    std::optional<PimFolder> DefaultCalendar() const;

private:
    QStringList m_contacts, m_calendars;
};

struct PimItemFile {
    QString entryId;
    QString fileName;
};

struct PimContact {
    QString entryId; // empty for a card not saved yet
    VCard card;
    QByteArray readBytes; // the item as read; empty for a new card

    QString Uid() const;
    QString FullName() const;
};

struct PimAppointment : IcsOccurrence {
    QString entryId; // the item file
};

class PimCollection {
public:
    explicit PimCollection(const PimFolder& folder);

    // False when the folder is not a collection or no longer there.
    bool IsValid() const;
    QString EntryID() const { return m_path; }
    PimItemType ItemType() const { return m_type; }
    // ".vcf" or ".ics".
    QString Extension() const;

    // The item files, sorted by file name.
    std::vector<PimItemFile> ItemFiles() const;
    // True when entryId names an item of this collection (a file directly
    // in it, with its extension, not a dotfile, not leading outside).
    bool IsItemOf(const QString& entryId) const;
    bool ReadItem(const QString& entryId, QByteArray& bytes, QString* error = nullptr) const;
    // Adds a new item "<uid>.<ext>" (a uid that is not a plain file name is
    // replaced by its SHA-1 in hex); refuses to replace an existing file.
    bool AddItem(const QString& uid, const QByteArray& bytes, QString* entryId, QString* error = nullptr);
    // Replaces an existing item; edit gets its current bytes (under the
    // write lock) and returns false to leave it as it is.
    bool ModifyItem(const QString& entryId, const std::function<bool(QByteArray&)>& edit,
                    QString* error = nullptr);

    // Contacts: every item that is exactly one card, in file order (others
    // are skipped with a trace line).
    std::vector<PimContact> Contacts() const;
    std::optional<PimContact> FindContact(const std::function<bool(const PimContact&)>& match) const;
    // One item as a card; none (with a trace line) when it is not one.
    std::optional<PimContact> ReadContact(const QString& entryId) const;
    // A new card with a fresh UID, not saved yet.
    static PimContact NewContact();
    // Writes the card: over its item when entryId is set (refused when the
    // item changed since it was read or holds another UID), else as a new
    // item named by its UID. Afterwards entryId and readBytes are the
    // item's.
    bool SaveContact(PimContact& contact, QString* error = nullptr);

    // Appointments: the occurrences that overlap [from, to) of every item,
    // sorted by start.
    std::vector<PimAppointment> Appointments(const QDateTime& from, const QDateTime& to) const;
    // The same for one item (an item just added).
    std::vector<PimAppointment> ItemAppointments(const QString& entryId, const QDateTime& from,
                                                 const QDateTime& to) const;
    // A new item holding one appointment; entryId gets its file.
    bool CreateAppointment(const QString& subject, const QDateTime& start, const QDateTime& end,
                           QString* entryId, QString* error = nullptr);
    // Changes one occurrence (recurrenceId as the occurrence gave it).
    bool UpdateAppointment(const QString& entryId, const QDateTime& recurrenceId, const QString& subject,
                           const QDateTime& start, const QDateTime& end, QString* error = nullptr);

private:
    QString m_path;
    PimItemType m_type = PimItemType::Other;
};

// Item events of one collection, as Outlook's Items events: ItemAdd for a
// new item file, ItemChange for one whose content changed (written in place
// or renamed over), ItemRemove for one that went. Events come from the
// event loop after the change, one per item for all that changed since the
// last look (a write by temporary file and rename is one ItemChange).
class PimWatcher : public QObject {
    Q_OBJECT
public:
    explicit PimWatcher(QObject* parent = nullptr);
    // Watches collection (replacing the collection watched before); an
    // invalid one stops watching.
    void Watch(const PimCollection& collection);
    QString Watched() const { return m_path; }

signals:
    void ItemAdd(const QString& entryId);
    void ItemChange(const QString& entryId);
    void ItemRemove(const QString& entryId);

private:
    struct Seen {
        qint64 size = 0;
        qint64 mtimeNs = 0;
        quint64 inode = 0;
        bool operator==(const Seen&) const = default;
    };
    void Rescan();
    void WatchFiles();
    QHash<QString, Seen> Snapshot() const;

    QFileSystemWatcher m_watcher;
    QString m_path;
    QString m_ext;
    QHash<QString, Seen> m_seen;
};

} // namespace vplat

// The contact and calendar folders in place of Outlook's: the operations
// the phonebook exchange, the pop-up options, the calendar and the call
// display use, over the folder store (platform/PimStore.h).
//
// The stores are the settings "PIM_CONTACTS" and "PIM_CALENDARS" (section
// "IPKTS"), read anew at each operation; empty means the program's own
// "\Pim\Contacts" and "\Pim\Calendars", made with a collection "default"
// at first use. Folder ids ("DEFAULT_MFID", "DEFAULT_SCHMFID",
// "LastImportPath") are EntryIDs: canonical paths, compared exactly.
//
// Filters are predicates, not text: a name or number from a phonebook row
// never becomes part of a query.
//
// UI thread only; nothing throws: a failure is the "none" result.
#pragma once
#include "platform/PimStore.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

// Outlook's default folder type of the calendar.
inline constexpr int kOutlookFolderCalendar = 9;

vplat::PimNamespace OutlookNamespace();

// The default folder of folderType (9: the default calendar); none for any
// other type or when no calendar store has a collection.
std::optional<vplat::PimFolder> GetOutlookDefaultFolder(int folderType);
// The folder the user chooses in FormOutlookDirectory (tree read again);
// none on Cancel, on the root, on a store node, or without the dialog.
std::optional<vplat::PimFolder> PickOutlookFolder();
// The store or collection whose EntryID is entryId (letter case counting);
// each compared folder is traced.
std::optional<vplat::PimFolder> FindOutlookFolder(const QString& entryId);

// A contact-match or month-window filter.
struct TOutlookFilter {
    enum Kind { ContactMatch, MonthWindow } kind = ContactMatch;
    // Contact match: FN equal to name and a business number equal to one
    // of numbers (both exactly).
    QString name;
    QStringList numbers;
    // Month window: start after from and end before to (both strictly).
    QDateTime from;
    QDateTime to;

    bool Matches(const vplat::PimContact& contact) const;
    bool Matches(const vplat::IcsOccurrence& occurrence) const;
};
// Contact match: a is the name, b the number. Month window: a the year and
// b the month as texts (blanks allowed); an unreadable one gives a window
// that matches nothing.
TOutlookFilter BuildOutlookFilter(TOutlookFilter::Kind kind, const QString& a, const QString& b);

// The caller's card in the contact collection folderId, found by the dial
// digits of its numbers against the forms of number (with the country and
// area codes and the dialling prefixes of the settings; an internal call
// only as it stands). None for an empty number, a "CO" line text or no
// match.
std::optional<vplat::PimContact> FindCallerContact(const QString& number, const QString& folderId,
                                                   bool external);
// Shows the caller's card at the lower right of the screen (FormOutlookContactPopup).
void ShowOutlookContactPopup(const QString& number, const QString& folderId, bool external);

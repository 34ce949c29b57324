/*
 * Looks up contact and calendar folders in the configured stores, builds item filters and finds
 * the card that belongs to a caller's number. Lookups build a fresh PimNamespace and hand out
 * copies, so no result depends on a folder tree kept here. For a call, ShowOutlookContactPopup
 * asks FindCallerContact, which resolves the folder, turns the number into an ordered list of
 * digit forms, compares them with the telephone entries of the cards and returns the best match
 * for the pop-up.
 */
#include "contacts/UnitOutlookClass.h"

#include "contacts/UnitOutlookContactPopup.h"
#include "contacts/UnitOutlookDirectory.h"
#include "core/Udebug.h"
#include "core/UnitCallerName.h"
#include "core/UnitCommonProc.h"
#include "core/UnitDialRules.h"
#include "platform/VCardBook.h"

#include <QDate>

namespace {

QStringList StoresOf(const char* key, const char* ownFolder)
{
    return vplat::PimStoreFolders(ReadSetting(QLatin1String(key)), AppFile(QLatin1String(ownFolder)));
}

// Depth first: a folder is compared before its subfolders, and those before its next sibling. The
// result points into the caller's vector and is valid only as long as that vector.
const vplat::PimFolder* FindIn(const std::vector<vplat::PimFolder>& folders, const QString& entryId)
{
    for (const vplat::PimFolder& f : folders) {
        AddTrace("mf. " + f.entryId);
        if (f.entryId == entryId) {
            AddTrace(QString::fromUtf8("찾았다 ") + f.name + " ID " + entryId);
            return &f;
        }
        if (const vplat::PimFolder* sub = FindIn(f.folders, entryId))
            return sub;
    }
    return nullptr;
}

// "  7" and "2026" as numbers; 0 when the text is not one.
int NumberOf(const QString& text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : 0;
}

} // namespace

vplat::PimNamespace OutlookNamespace()
{
    return vplat::PimNamespace(StoresOf("PIM_CONTACTS", "\\Pim\\Contacts"),
                               StoresOf("PIM_CALENDARS", "\\Pim\\Calendars"));
}

std::optional<vplat::PimFolder> GetOutlookDefaultFolder(int folderType)
{
    if (folderType != kOutlookFolderCalendar)
        return std::nullopt;
    return OutlookNamespace().DefaultCalendar();
}

std::optional<vplat::PimFolder> PickOutlookFolder()
{
    // The dialog is not created here; without an existing one the answer is "none".
    if (!FormOutlookDirectory)
        return std::nullopt;
    return FormOutlookDirectory->Pick(OutlookNamespace().Folders());
}

std::optional<vplat::PimFolder> FindOutlookFolder(const QString& entryId)
{
    if (entryId.isEmpty())
        return std::nullopt;
    // Kept in a local variable because f points into it until the folder is copied into the
    // result.
    const std::vector<vplat::PimFolder> folders = OutlookNamespace().Folders();
    if (const vplat::PimFolder* f = FindIn(folders, entryId))
        return *f;
    return std::nullopt;
}

// Compares the work number as the card has it, without reducing either side to digits, so
// "555-1234" does not match "5551234".
bool TOutlookFilter::Matches(const vplat::PimContact& contact) const
{
    if (kind != ContactMatch || contact.FullName() != name)
        return false;
    return numbers.contains(vplat::GetVCardField(contact.card, vplat::VCardField::WorkPhone));
}

// An occurrence that starts exactly at 00:00 on the first of the month is outside, and so is one
// that ends exactly at 00:00 on the first of the next. A window that was never filled has an
// invalid from and matches nothing.
bool TOutlookFilter::Matches(const vplat::IcsOccurrence& occurrence) const
{
    return kind == MonthWindow && from.isValid() && occurrence.start > from && occurrence.end < to;
}

TOutlookFilter BuildOutlookFilter(TOutlookFilter::Kind kind, const QString& a, const QString& b)
{
    TOutlookFilter f;
    f.kind = kind;
    if (kind == TOutlookFilter::ContactMatch) {
        f.name = a;
        f.numbers = {b};
        return f;
    }
    const int year = NumberOf(a);
    const int month = NumberOf(b);
    // "2026" and " 7" give the window from 1 July 2026 to 1 August 2026; addMonths carries
    // December into the next year. Month 0 or 13 makes the date invalid. QDate accepts negative
    // years, so the year has a check of its own.
    const QDate first(year, month, 1);
    if (year < 1 || !first.isValid())
        return f;
    f.from = QDateTime(first, QTime(0, 0));
    f.to = QDateTime(first.addMonths(1), QTime(0, 0));
    return f;
}

// Candidate forms are kept in order of preference, and the position of a form in the list is its
// rank: the lower, the better.
std::optional<vplat::PimContact> FindCallerContact(const QString& number, const QString& folderId,
                                                   bool external)
{
    if (number.isEmpty() || number.startsWith(QLatin1String("CO")))
        return std::nullopt;
    const std::optional<vplat::PimFolder> folder = FindOutlookFolder(folderId);
    // An id can also name a folder of another item type, which has no cards to search.
    if (!folder || folder->defaultItemType != vplat::PimItemType::Contact) {
        AddTrace("Contact pop-up: no contact folder " + folderId);
        return std::nullopt;
    }
    const QString country = ReadSetting(QStringLiteral("MYCOUNTRYCODE")).trimmed();
    const QString area = ReadSetting(QStringLiteral("MYAREACODE")).trimmed();
    std::vector<TDialDigitsForm> forms;
    if (external) {
        for (int v = 0; v <= 9; ++v) {
            TDialDigitsForm f = BuildPhonebookForm(v, number, country, area);
            // An ending shorter than 5 digits would match too much.
            if (!f.Digits.isEmpty() && (!f.EndsWith || f.Digits.size() >= 5))
                forms.push_back(f);
        }
    } else {
        forms.push_back({number, false});
    }
    // The best form wins; among cards, the first in file order.
    std::optional<vplat::PimContact> best;
    // The rank to beat; forms.size() stands for no match yet. After a match on form 3 just forms 0
    // to 2 are tried, so a later card with form 3 cannot replace the earlier one. With no forms at
    // all the result stays empty.
    size_t bestForm = forms.size();
    for (vplat::PimContact& c : vplat::PimCollection(*folder).Contacts()) {
        for (const vplat::VCardProperty& p : c.card.properties) {
            if (p.name != QLatin1String("TEL"))
                continue;
            QString digits = p.Text();
            // A vCard may hold the number as a URI: "tel:+15551234" becomes "+15551234" before the
            // dialing rules are applied.
            if (digits.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
                digits = digits.mid(4);
            digits = ApplyDialingRules(digits);
            if (digits.isEmpty())
                continue;
            for (size_t i = 0; i < bestForm; ++i) {
                const TDialDigitsForm& f = forms[i];
                if (f.EndsWith ? digits.endsWith(f.Digits) : digits == f.Digits) {
                    bestForm = i;
                    best = c;
                    break;
                }
            }
        }
        // Nothing ranks above form 0, so the remaining cards need no look.
        if (bestForm == 0)
            break;
    }
    return best;
}

void ShowOutlookContactPopup(const QString& number, const QString& folderId, bool external)
{
    // The same test as in FindCallerContact; made here too, it keeps a call without a usable
    // number from being traced as a missing card.
    if (number.isEmpty() || number.startsWith(QLatin1String("CO")))
        return;
    const std::optional<vplat::PimContact> contact = FindCallerContact(number, folderId, external);
    if (!contact) {
        AddTrace("Contact pop-up: no card for " + number);
        return;
    }
    if (TFormOutlookContactPopup* popup = CreateFormOutlookContactPopup())
        popup->ShowContact(*contact, number);
}

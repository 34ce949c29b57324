// The phonebook's writers and readers: insert with the duplicate rule,
// update, the in-memory edit lock, the instant-messaging plug-in's contact
// commands, and the two lookups the terminal asks of the phonebook.
//
// Every writer goes through RecordOf, so each value is cut to its field's
// width and each of the five numbers gets its dial digits (ApplyDialingRules
// of the value as stored) in the same post.
#include "contacts/UnitToolbarWin.h"

#include "contacts/UnitDetailInfo.h"
#include "contacts/UnitMakeStandardFormat.h"
#include "core/Services.h"
#include "core/Udebug.h"
#include "core/UnitCommonProc.h"
#include "core/UnitDialRules.h"
#include "core/UnitLanguage.h"

bool AskYesNo(const QString& textKey)
{
    if (!gPhoneWindowServices)
        return false;
    return gPhoneWindowServices->ExecuteMessageDlg(GetText(QStringLiteral("com_confirm")), GetText(textKey),
                                                   0, true, 2, 1)
        == 1;
}

namespace {

const QString kName = QStringLiteral("NAME");
const QString kMainNum = QStringLiteral("MAIN_NUM");

} // namespace

vplat::Record TFormToolbarWin::RecordOf(const DETAIL_INFO& d, vplat::Bookmark base) const
{
    vplat::Dataset* ds = ClientDataSetPhoneBook;
    vplat::Record r = base != vplat::kNoBookmark ? ds->RecordAt(base) : ds->NewRecord();
    if (!r.IsValid())
        return r;
    const std::pair<const char*, const QString*> values[] = {
        {"IMG_PATH", &d.IMG_PATH},       {"NAME", &d.NAME},
        {"MAIN_NUM", &d.MAIN_NUM},       {"OFFICE", &d.OFFICE},
        {"DEPARTMENT", &d.DEPARTMENT},   {"OFFICE_TEL1", &d.OFFICE_TEL1},
        {"OFFICE_TEL2", &d.OFFICE_TEL2}, {"OFFICE_FAX", &d.OFFICE_FAX},
        {"OFFICE_ADDR", &d.OFFICE_ADDR}, {"EMAIL_ADDR", &d.EMAIL_ADDR},
        {"HOME_TEL", &d.HOME_TEL},       {"CELLUAR", &d.CELLUAR},
        {"HOME_ADDR", &d.HOME_ADDR},     {"MEMO", &d.MEMO},
    };
    for (const auto& [field, value] : values)
        r.SetAsString(QString::fromLatin1(field), *value);
    // The lock lives in memory; the row always says no editor has it.
    r.SetAsInteger(QStringLiteral("RELATED_WND"), 0);
    for (size_t i = 0; i < kNumberFields.size(); ++i)
        r.SetAsString(QString::fromLatin1(kHiddenNumberFields[i]),
                      ApplyDialingRules(r.FieldByName(QString::fromLatin1(kNumberFields[i])).AsString()));
    return r;
}

void TFormToolbarWin::ReportWriteFailure(bool silent)
{
    AddTrace("Phonebook: write failed: " + ClientDataSetPhoneBook->LastError());
    if (!silent)
        ShowMsg(GetText(QStringLiteral("error_database_write")), QString(), 2);
}

vplat::Bookmark TFormToolbarWin::FindContact(const QString& name, const QString& mainNumber) const
{
    vplat::Dataset* ds = ClientDataSetPhoneBook;
    if (!ds->IsOpen())
        return vplat::kNoBookmark;
    // Compared as the fields would store them (the record cuts them to
    // their width), and over every row, so a search on the page cannot
    // hide a twin.
    vplat::Record stored = ds->NewRecord();
    stored.SetAsString(kName, name);
    stored.SetAsString(kMainNum, mainNumber);
    const QString n = stored.FieldByName(kName).AsString();
    const QString m = stored.FieldByName(kMainNum).AsString();
    const int nameField = ds->FieldIndex(kName);
    const int mainField = ds->FieldIndex(kMainNum);
    return ds->Find([&](const vplat::RowView& row) {
        return row.Text(nameField).compare(n, Qt::CaseInsensitive) == 0
            && row.Text(mainField).compare(m, Qt::CaseInsensitive) == 0;
    });
}

DETAIL_INFO TFormToolbarWin::DetailOf(vplat::Bookmark bookmark) const
{
    DETAIL_INFO d;
    const vplat::RowView row = ClientDataSetPhoneBook->Row(bookmark);
    if (!row.IsValid())
        return d;
    auto f = [&row](const char* name) { return row.FieldByName(QString::fromLatin1(name)).AsString(); };
    d.Bookmark = bookmark;
    d.IMG_PATH = f("IMG_PATH");
    d.NAME = f("NAME");
    d.MAIN_NUM = f("MAIN_NUM");
    d.OFFICE = f("OFFICE");
    d.DEPARTMENT = f("DEPARTMENT");
    d.OFFICE_TEL1 = f("OFFICE_TEL1");
    d.OFFICE_TEL2 = f("OFFICE_TEL2");
    d.OFFICE_FAX = f("OFFICE_FAX");
    d.OFFICE_ADDR = f("OFFICE_ADDR");
    d.EMAIL_ADDR = f("EMAIL_ADDR");
    d.HOME_TEL = f("HOME_TEL");
    d.CELLUAR = f("CELLUAR");
    d.HOME_ADDR = f("HOME_ADDR");
    d.MEMO = f("MEMO");
    return d;
}

bool TFormToolbarWin::SaveContactFromDetail(bool isNew, const DETAIL_INFO& detail)
{
    if (isNew)
        return InsertContact(detail, false);
    // A row deleted meanwhile is written nothing, and the editor closes.
    if (!ClientDataSetPhoneBook->BookmarkValid(detail.Bookmark))
        return true;
    return UpdateContact(detail);
}

bool TFormToolbarWin::InsertContact(DETAIL_INFO detail, bool silent)
{
    vplat::Dataset* ds = ClientDataSetPhoneBook;
    if (!ds->IsOpen())
        return false;
    detail.NAME.replace(QLatin1Char('\''), QLatin1Char(' '));
    const vplat::Record r = RecordOf(detail, vplat::kNoBookmark);
    if (FindContact(detail.NAME, detail.MAIN_NUM) != vplat::kNoBookmark) {
        if (!silent)
            ShowMsg(GetText(QStringLiteral("error_duplicated_contact")), QString(), 2);
        return false;
    }
    // New contacts go to the top of the table.
    const vplat::Bookmark first = ds->Find([](const vplat::RowView&) { return true; });
    AddTrace("Hidden Main Number " + r.FieldByName(QStringLiteral("HIDDEN_MAIN_NUM")).AsString());
    const vplat::Bookmark added = first != vplat::kNoBookmark ? ds->InsertBefore(first, r) : ds->Append(r);
    if (added == vplat::kNoBookmark) {
        ReportWriteFailure(silent);
        return false;
    }
    ClearCallerNameCache();
    FocusBookmark(added);
    return true;
}

bool TFormToolbarWin::UpdateContact(const DETAIL_INFO& detail)
{
    vplat::Dataset* ds = ClientDataSetPhoneBook;
    if (detail.Bookmark == vplat::kNoBookmark || !ds->BookmarkValid(detail.Bookmark))
        return false;
    // No duplicate check here, and the name keeps its apostrophes.
    const vplat::Record r = RecordOf(detail, detail.Bookmark);
    AddTrace("Hidden Main Number " + r.FieldByName(QStringLiteral("HIDDEN_MAIN_NUM")).AsString());
    if (!ds->Post(detail.Bookmark, r)) {
        ReportWriteFailure(false);
        return false;
    }
    ClearCallerNameCache();
    return true;
}

void TFormToolbarWin::ReleaseContactEditLock(const DETAIL_INFO& detail)
{
    m_editLocks.remove(detail.Bookmark);
}

TFormDetailInfo* TFormToolbarWin::EditorOf(vplat::Bookmark bookmark) const
{
    const auto it = m_editLocks.constFind(bookmark);
    return it == m_editLocks.constEnd() ? nullptr : it->data();
}

// ---------------------------------------------------------------------------
// The plug-in's contact commands

DETAIL_INFO TFormToolbarWin::BuildContactFromExternal(const CONTACT_OF_SAMETIME& c, bool merge) const
{
    DETAIL_INFO d = merge ? ExternalEditCache : DETAIL_INFO();
    if (!merge)
        d.Bookmark = vplat::kNoBookmark;
    d.NAME = c.Name;
    d.MAIN_NUM = c.Number;
    d.OFFICE = c.Office;
    d.OFFICE_TEL1 = c.Number;
    d.HOME_TEL = c.HomeTel;
    d.CELLUAR = c.Cellular;
    return d;
}

void TFormToolbarWin::AddContactFromExternal(const CONTACT_OF_SAMETIME& contact)
{
    InsertContact(BuildContactFromExternal(contact, false), true);
}

void TFormToolbarWin::EditContactFromExternal(const CONTACT_OF_SAMETIME& contact, bool locate)
{
    vplat::Dataset* ds = ClientDataSetPhoneBook;
    if (locate) {
        const vplat::Bookmark b = FindContact(contact.Name, contact.Number);
        ExternalEditCache = b != vplat::kNoBookmark ? DetailOf(b) : DETAIL_INFO();
        return;
    }
    // The second half: the remembered row takes the new values; without a
    // row (none was found, or it is gone) the contact is added.
    if (ExternalEditCache.Bookmark != vplat::kNoBookmark && ds->BookmarkValid(ExternalEditCache.Bookmark))
        UpdateContact(BuildContactFromExternal(contact, true));
    else
        InsertContact(BuildContactFromExternal(contact, false), true);
}

void TFormToolbarWin::DeleteContactFromExternal(const CONTACT_OF_SAMETIME& contact)
{
    const DETAIL_INFO d = BuildContactFromExternal(contact, false);
    const vplat::Bookmark b = FindContact(d.NAME, d.MAIN_NUM);
    if (b == vplat::kNoBookmark)
        return;
    if (ClientDataSetPhoneBook->Delete(b))
        ClearCallerNameCache();
    else
        ReportWriteFailure(true);
}

// ---------------------------------------------------------------------------
// Lookups

bool TFormToolbarWin::LookupPhonebookName(const std::vector<TDialDigitsForm>& forms, QString& name) const
{
    // While the batch rewrites the numbers the phonebook is not asked.
    if (IsStandardFormatEnabled() && FormMakeStandardFormat && FormMakeStandardFormat->IsFormatRunning())
        return false;
    vplat::Dataset* ds = ClientDataSetPhoneBook;
    if (!ds->IsOpen() || ds->TotalCount() == 0)
        return false;
    std::vector<const TDialDigitsForm*> tried;
    for (const TDialDigitsForm& f : forms)
        if (!f.Digits.isEmpty())
            tried.push_back(&f);
    if (tried.empty())
        return false;
    int columns[kHiddenNumberFields.size()];
    for (size_t i = 0; i < kHiddenNumberFields.size(); ++i)
        columns[i] = ds->FieldIndex(QString::fromLatin1(kHiddenNumberFields[i]));

    // A value that matches any form ends with that form's digits, so it
    // ends with what all the forms end with: values that do not are passed
    // over before any form is tried (most are, on their last digit).
    QStringView common = tried[0]->Digits;
    for (const TDialDigitsForm* f : tried) {
        const QStringView d = f->Digits;
        qsizetype n = 0;
        while (n < common.size() && n < d.size() && common[common.size() - 1 - n] == d[d.size() - 1 - n])
            ++n;
        common = common.last(n);
    }

    // One pass over the rows in table order, keeping for the best form so
    // far its first row; the pass ends at a row that matches the first form.
    size_t best = tried.size();
    vplat::Bookmark bestRow = vplat::kNoBookmark;
    ds->Find([&](const vplat::RowView& row) {
        for (int c : columns) {
            const QStringView v = row.Text(c);
            if (v.isEmpty() || !v.endsWith(common))
                continue;
            for (size_t i = 0; i < best; ++i) {
                const TDialDigitsForm& f = *tried[i];
                if (f.EndsWith ? v.endsWith(f.Digits) : v == f.Digits) {
                    best = i;
                    bestRow = row.GetBookmark();
                    break;
                }
            }
        }
        return best == 0;
    });
    if (bestRow == vplat::kNoBookmark)
        return false;
    name = ds->Row(bestRow).FieldByName(kName).AsString();
    return true;
}

bool TFormToolbarWin::LookupNumberByName(const QString& name, QString& number) const
{
    vplat::Dataset* ds = ClientDataSetPhoneBook;
    if (name.isEmpty() || !ds->IsOpen() || ds->TotalCount() == 0)
        return false;
    const int nameField = ds->FieldIndex(kName);
    const vplat::Bookmark b = ds->Find([&](const vplat::RowView& row) {
        return row.Text(nameField).compare(name, Qt::CaseInsensitive) == 0;
    });
    if (b == vplat::kNoBookmark) {
        number.clear();
        return false;
    }
    number = ds->Row(b).FieldByName(kMainNum).AsString();
    return true;
}

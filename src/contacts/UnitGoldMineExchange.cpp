/*
 * Exchanges contacts with a pair of dBase tables, one record per Step, as an import run and an
 * export run for the exchange runner. Both open the tables through OpenTables, which also checks
 * the fields, so the steps can use field names without further tests. A contact's row leads to its
 * e-mail row through ACCOUNTNO: the import follows that link to read the address, the export
 * reuses or creates it. The import writes through TImportMerger, the export straight into the
 * tables.
 */
#include "contacts/UnitGoldMineExchange.h"

#include "contacts/UnitImportExportType.h"
#include "contacts/UnitToolbarWin.h"
#include "core/Udebug.h"
#include "platform/DBase.h"

#include <QDir>
#include <QFileInfo>

namespace {

// These two values and the account pick out the e-mail row. Import and export search with the same
// three, so an address written by one is found by the other.
const QString kEmailContact = QStringLiteral("E-mail Address");
const QString kEmailType = QStringLiteral("P");
// The order matters: both searches pass their values as account, type, contact.
const QStringList kMailKey
    = {QStringLiteral("ACCOUNTNO"), QStringLiteral("RECTYPE"), QStringLiteral("CONTACT")};

// The contact table's fields and the contact's member each one carries,
// the same both ways (PHONE1 is also OFFICE_TEL1 on import).
struct TGoldMineField {
    const char* Field;
    QString DETAIL_INFO::*Member;
};
// The import reads and the export writes through this one list, so an entry added here works both
// ways, and OpenTables then demands the field as well.
constexpr TGoldMineField kFields[] = {
    {"CONTACT", &DETAIL_INFO::NAME},          {"PHONE1", &DETAIL_INFO::MAIN_NUM},
    {"PHONE2", &DETAIL_INFO::HOME_TEL},       {"PHONE3", &DETAIL_INFO::CELLUAR},
    {"FAX", &DETAIL_INFO::OFFICE_FAX},        {"COMPANY", &DETAIL_INFO::OFFICE},
    {"DEPARTMENT", &DETAIL_INFO::DEPARTMENT}, {"ADDRESS1", &DETAIL_INFO::OFFICE_ADDR},
    {"ADDRESS2", &DETAIL_INFO::HOME_ADDR},    {"NOTES", &DETAIL_INFO::MEMO},
};

// Both tables opened; false with a trace line when either is refused or
// lacks a field the exchange uses.
bool OpenTables(const QString& file, vplat::DBaseTable& contacts, vplat::DBaseTable& mail)
{
    // The first reason found is kept: each later check runs only while why is empty, which also
    // keeps FieldIndex from being asked of a table that did not open.
    const QString support = GoldMineSupportTable(file);
    QString why;
    if (!contacts.Open(file))
        why = contacts.LastError();
    else if (support.isEmpty())
        why = QStringLiteral("no ContSupp.dbf beside it");
    else if (!mail.Open(support))
        why = "ContSupp.dbf: " + mail.LastError();
    for (const TGoldMineField& f : kFields)
        if (why.isEmpty() && contacts.FieldIndex(QString::fromLatin1(f.Field)) < 0)
            why = QStringLiteral("no field ") + QLatin1String(f.Field);
    // ACCOUNTNO is checked on its own because kFields, which lists the fields copied to and from a
    // contact, does not contain it.
    if (why.isEmpty() && contacts.FieldIndex(QStringLiteral("ACCOUNTNO")) < 0)
        why = QStringLiteral("no field ACCOUNTNO");
    for (const QString& f : kMailKey + QStringList{QStringLiteral("CONTSUPREF")})
        if (why.isEmpty() && mail.FieldIndex(f) < 0)
            why = "ContSupp.dbf: no field " + f;
    if (why.isEmpty())
        return true;
    AddTrace("GoldMine: " + file + " refused: " + why);
    return false;
}

class TGoldMineImport : public TExchangeRun {
public:
    TGoldMineImport(vplat::Dataset* ds, QString file, QString lastPath)
        : m_ds(ds), m_file(std::move(file)), m_lastPath(std::move(lastPath))
    { }
    bool IsImport() const override { return true; }

    bool Begin(int& total) override
    {
        // Frozen before the tables are tried; Finish lifts it also when Begin returns false.
        FreezePhonebookGrid(true);
        if (!m_ds->IsOpen() || !OpenTables(m_file, m_contacts, m_mail))
            return false;
        m_merger = std::make_unique<TImportMerger>(m_ds);
        total = m_contacts.RowCount();
        return true;
    }

    TStep Step(int i, QString& name) override
    {
        // Steps count from 1, table rows from 0.
        const int row = i - 1;
        DETAIL_INFO d;
        for (const TGoldMineField& f : kFields)
            d.*f.Member = m_contacts.Value(row, QString::fromLatin1(f.Field));
        d.NAME.replace(QLatin1Char('\''), QLatin1Char(' '));
        // PHONE1 fills two members, since kFields can name one member per entry.
        d.OFFICE_TEL1 = d.MAIN_NUM;
        const QString account = m_contacts.Value(row, QStringLiteral("ACCOUNTNO"));
        // Without an account, or without a matching e-mail row, EMAIL_ADDR stays empty, and Merge
        // writes that empty value into a matched contact too.
        if (!account.isEmpty()) {
            const int mailRow = m_mail.Find(kMailKey, {account, kEmailType, kEmailContact});
            if (mailRow >= 0)
                d.EMAIL_ADDR = m_mail.Value(mailRow, QStringLiteral("CONTSUPREF"));
        }
        name = d.NAME;
        // A row without a name is passed over and still counts as progress; unlike in the workbook
        // import, empty names do not end the run.
        if (d.NAME.isEmpty())
            return TStep::Next;
        // These tables have no field for OFFICE_TEL2, so false tells Merge to leave that number of
        // an existing contact alone.
        return m_merger->Merge(d, false) ? TStep::Next : TStep::Fail;
    }

    void Finish(bool, bool) override
    {
        FreezePhonebookGrid(false);
        // Every reading that got past the file choice is remembered.
        WriteLastImport(kImportGoldMine, m_lastPath);
    }

private:
    vplat::Dataset* m_ds;
    QString m_file;
    QString m_lastPath;
    vplat::DBaseTable m_contacts;
    vplat::DBaseTable m_mail;
    std::unique_ptr<TImportMerger> m_merger;
};

class TGoldMineExport : public TExchangeRun {
public:
    TGoldMineExport(const vplat::Dataset* ds, QString file) : m_ds(ds), m_file(std::move(file)) { }
    bool IsImport() const override { return false; }

    bool Begin(int& total) override
    {
        // The copy fixes the contacts and their order for the whole run, whatever is edited in the
        // phonebook meanwhile.
        m_rows = CopyPhonebook(*m_ds);
        total = int(m_rows.size());
        // An empty phonebook opens no table.
        return m_rows.empty() || OpenTables(m_file, m_contacts, m_mail);
    }

    TStep Step(int i, QString& name) override
    {
        const DETAIL_INFO& d = m_rows[size_t(i - 1)];
        name = d.NAME;
        const QStringList key = {QStringLiteral("CONTACT"), QStringLiteral("PHONE1")};
        // A contact is taken as present when both name and main number match; one whose main
        // number has changed since the last export gets a new row.
        const int row = m_contacts.Find(key, {d.NAME, d.MAIN_NUM});
        vplat::DBaseRecord rec = row >= 0 ? m_contacts.Edit(row) : m_contacts.NewRecord();
        QString account;
        if (row >= 0) {
            // An existing row keeps its account, so the e-mail row linked to it is found again
            // below.
            account = m_contacts.Value(row, QStringLiteral("ACCOUNTNO"));
        } else {
            account = NewAccountNumber(d.NAME + d.OFFICE + d.MAIN_NUM);
            m_contacts.SetValue(rec, QStringLiteral("ACCOUNTNO"), account);
        }
        for (const TGoldMineField& f : kFields)
            m_contacts.SetValue(rec, QString::fromLatin1(f.Field), d.*f.Member);
        // The contact goes first: if this write fails, no e-mail row is left behind for an account
        // without a contact.
        if (!m_contacts.Post(rec)) {
            AddTrace("GoldMine: the contact table cannot be written: " + m_contacts.LastError());
            return TStep::Fail;
        }
        // The e-mail row of the account, also for an empty address.
        const int mailRow = m_mail.Find(kMailKey, {account, kEmailType, kEmailContact});
        vplat::DBaseRecord mail = mailRow >= 0 ? m_mail.Edit(mailRow) : m_mail.NewRecord();
        if (mailRow < 0) {
            m_mail.SetValue(mail, QStringLiteral("ACCOUNTNO"), account);
            m_mail.SetValue(mail, QStringLiteral("RECTYPE"), kEmailType);
            m_mail.SetValue(mail, QStringLiteral("CONTACT"), kEmailContact);
        }
        m_mail.SetValue(mail, QStringLiteral("CONTSUPREF"), d.EMAIL_ADDR);
        // At a failure here the contact row has already been posted and stays; the run ends with
        // this contact.
        if (!m_mail.Post(mail)) {
            AddTrace("GoldMine: ContSupp.dbf cannot be written: " + m_mail.LastError());
            return TStep::Fail;
        }
        return TStep::Next;
    }

    // Each Step has posted its own two rows, so there is nothing to complete, and after a cancel
    // or failure nothing is taken back.
    void Finish(bool, bool) override { }

private:
    // The account number of a new contact: the joined text cut to the
    // field's width; when another contact has it already, a numbered
    // variant, so no contact ever shares another's e-mail row.
    QString NewAccountNumber(const QString& joined) const
    {
        // Cannot be negative here: OpenTables refuses a contact table without this field.
        const int field = m_contacts.FieldIndex(QStringLiteral("ACCOUNTNO"));
        const QStringList key = {QStringLiteral("ACCOUNTNO")};
        const int width = m_contacts.Fields()[field].length;
        QString candidate = joined.left(width);
        // With a width of 10, "SmithAcme555" is cut to "SmithAcme5". If that is taken, the next
        // tries are "SmithAcm~2", "SmithAcm~3" and so on; "~10" is one character longer, giving
        // "SmithAc~10". The text gives way to the suffix so that the number is not cut off by the
        // field.
        for (int n = 2; m_contacts.Find(key, {candidate}) >= 0; ++n) {
            const QString suffix = QLatin1Char('~') + QString::number(n);
            // qMax matters for a field narrower than the suffix: left() with a negative length
            // would return the whole text.
            candidate = joined.left(qMax(0, width - int(suffix.size()))) + suffix;
        }
        return candidate;
    }

    const vplat::Dataset* m_ds;
    QString m_file;
    std::vector<DETAIL_INFO> m_rows;
    vplat::DBaseTable m_contacts;
    vplat::DBaseTable m_mail;
};

} // namespace

QString GoldMineSupportTable(const QString& contactTable)
{
    // The absolute path makes a bare file name work too; its folder is then the current one.
    return vplat::FindFileNoCase(QFileInfo(contactTable).absolutePath(), QStringLiteral("ContSupp.dbf"));
}

std::unique_ptr<TExchangeRun> MakeGoldMineImportRun(vplat::Dataset* phonebook, const QString& file,
                                                    const QString& lastImportPath)
{
    return std::make_unique<TGoldMineImport>(phonebook, file, lastImportPath);
}

std::unique_ptr<TExchangeRun> MakeGoldMineExportRun(const vplat::Dataset* phonebook, const QString& file)
{
    return std::make_unique<TGoldMineExport>(phonebook, file);
}

// ---- The tool window's entries --------------------------------------------------

void TFormToolbarWin::ImportFromGoldMine(const QString& path)
{
    EnsureBuilt();
    // Empty both after a cancelled dialog and for a file that does not exist; either way no run
    // starts.
    const QString file = ChosenExistingFile(path, ExchangeFilter(kSourceGoldMine));
    if (!file.isEmpty())
        StartExchangeRun(MakeGoldMineImportRun(ClientDataSetPhoneBook, file, path));
}

void TFormToolbarWin::ExportToGoldMine(const QString& path)
{
    EnsureBuilt();
    // The export adds to an existing contact table and creates none, so it asks for an existing
    // file just as the import does.
    const QString file = ChosenExistingFile(path, ExchangeFilter(kSourceGoldMine));
    if (!file.isEmpty())
        StartExchangeRun(MakeGoldMineExportRun(ClientDataSetPhoneBook, file));
}

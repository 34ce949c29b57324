/*
 * Runs the exchange between the phonebook dataset and a file of vCards, with one class for each
 * direction. A run goes through Begin, then Step with item numbers from 1 to total, then Finish.
 * Import merges one card into the dataset at each step; export copies the rows first and changes
 * cards only in memory until Finish saves them. Both share one field table, and the two window
 * methods at the end pick the file and start the run.
 */
#include "contacts/UnitActExchange.h"

#include "contacts/UnitImportExportType.h"
#include "contacts/UnitToolbarWin.h"
#include "core/Udebug.h"
#include "core/UnitLanguage.h"
#include "platform/VCardBook.h"

#include <QDir>
#include <QFileInfo>

namespace {

namespace F = vplat::VCardField;

// The contact fields and the phonebook member each fills, in the order the
// export writes them (field 35 is also OFFICE_TEL1 on import).
struct TActField {
    int Id;
    QString DETAIL_INFO::*Member;
};
// Both directions walk this table, so a row added here is imported and exported at once.
// OFFICE_TEL2 and IMG_PATH have no row and do not travel.
constexpr TActField kFields[] = {
    {F::Name, &DETAIL_INFO::NAME},
    {F::Company, &DETAIL_INFO::OFFICE},
    {F::Department, &DETAIL_INFO::DEPARTMENT},
    {F::WorkPhone, &DETAIL_INFO::MAIN_NUM},
    {F::HomePhone, &DETAIL_INFO::HOME_TEL},
    {F::Mobile, &DETAIL_INFO::CELLUAR},
    {F::WorkFax, &DETAIL_INFO::OFFICE_FAX},
    {F::HomeAddress, &DETAIL_INFO::HOME_ADDR},
    {F::WorkAddress, &DETAIL_INFO::OFFICE_ADDR},
    {F::Note, &DETAIL_INFO::MEMO},
    {F::Email, &DETAIL_INFO::EMAIL_ADDR},
};

void NoteUnreadable(const QString& file, const QString& why)
{
    AddTrace("ACT: " + file + " cannot be opened: " + why);
    ShowMsg(GetText(QStringLiteral("error_unable_open_act_database")), QString(), 2);
}

class TActImport : public TExchangeRun {
public:
    TActImport(vplat::Dataset* ds, QString file, QString lastPath)
        : m_ds(ds), m_file(std::move(file)), m_lastPath(std::move(lastPath))
    { }
    bool IsImport() const override { return true; }

    bool Begin(int& total) override
    {
        // Merging changes the dataset under the grid, so the grid is frozen until Finish releases
        // it.
        FreezePhonebookGrid(true);
        if (!m_ds->IsOpen())
            return false;
        if (!m_book.Open(m_file)) {
            NoteUnreadable(m_file, m_book.LastError());
            return false;
        }
        m_merger = std::make_unique<TImportMerger>(m_ds);
        total = m_book.Count();
        return true;
    }

    TStep Step(int i, QString& name) override
    {
        const vplat::VCard& card = m_book.Card(i - 1);
        DETAIL_INFO d;
        for (const TActField& f : kFields)
            d.*f.Member = vplat::GetVCardField(card, f.Id);
        // The work phone fills both number columns; export writes back MAIN_NUM only.
        d.OFFICE_TEL1 = d.MAIN_NUM;
        name = d.NAME;
        if (d.NAME.isEmpty())
            return TStep::Next;
        // The merger gets the changed name, so O'Brien goes in as O Brien, and name is set again
        // to agree with it.
        d.NAME.replace(QLatin1Char('\''), QLatin1Char(' '));
        name = d.NAME;
        return m_merger->Merge(d, false) ? TStep::Next : TStep::Fail;
    }

    // Both flags are ignored: the grid is released and the path remembered however the run ended.
    void Finish(bool, bool) override
    {
        FreezePhonebookGrid(false);
        WriteLastImport(kImportAct, m_lastPath);
    }

private:
    vplat::Dataset* m_ds;
    QString m_file;
    QString m_lastPath;
    vplat::VCardBook m_book;
    std::unique_ptr<TImportMerger> m_merger;
};

class TActExport : public TExchangeRun {
public:
    TActExport(const vplat::Dataset* ds, QString file) : m_ds(ds), m_file(std::move(file)) { }
    bool IsImport() const override { return false; }

    bool Begin(int& total) override
    {
        m_rows = CopyPhonebook(*m_ds);
        total = int(m_rows.size());
        // An empty phonebook is a run of no steps, not a failure. The file is not opened, so
        // m_opened stays false and Finish leaves the file untouched.
        if (m_rows.empty())
            return true;
        if (!m_book.Open(m_file)) {
            NoteUnreadable(m_file, m_book.LastError());
            return false;
        }
        m_opened = true;
        return true;
    }

    TStep Step(int i, QString& name) override
    {
        const DETAIL_INFO& d = m_rows[size_t(i - 1)];
        name = d.NAME;
        // The contact with this name and main number, letter case counting.
        int card = -1;
        // Cards added by earlier steps are searched too, so two rows with the same name and main
        // number end in one card, the later row written over the earlier. Each search starts at
        // the first card, so the time grows with rows times cards.
        for (int c = 0; c < m_book.Count() && card < 0; ++c) {
            const vplat::VCard& v = m_book.Card(c);
            if (vplat::GetVCardField(v, F::Name) == d.NAME
                && vplat::GetVCardField(v, F::WorkPhone) == d.MAIN_NUM)
                card = c;
        }
        if (card < 0)
            card = m_book.Add();
        for (const TActField& f : kFields)
            vplat::SetVCardField(m_book.Card(card), f.Id, d.*f.Member);
        return TStep::Next;
    }

    void Finish(bool, bool) override
    {
        // What was written so far stays, after a cancel as well.
        if (m_opened && !m_book.Save()) {
            AddTrace("ACT: " + m_file + " cannot be written: " + m_book.LastError());
            ShowMsg(GetText(QStringLiteral("error_application_exception")), QString(), 2);
        }
    }

private:
    const vplat::Dataset* m_ds;
    QString m_file;
    std::vector<DETAIL_INFO> m_rows;
    vplat::VCardBook m_book;
    bool m_opened = false;
};

} // namespace

std::unique_ptr<TExchangeRun> MakeActImportRun(vplat::Dataset* phonebook, const QString& file,
                                               const QString& lastImportPath)
{
    return std::make_unique<TActImport>(phonebook, file, lastImportPath);
}

std::unique_ptr<TExchangeRun> MakeActExportRun(const vplat::Dataset* phonebook, const QString& file)
{
    return std::make_unique<TActExport>(phonebook, file);
}

void TFormToolbarWin::ImportFromAct(const QString& path)
{
    EnsureBuilt();
    const QString file = ChosenExistingFile(path, ExchangeFilter(kSourceAct));
    // The path as given, not the file chosen, is what the run remembers as the last import.
    if (!file.isEmpty())
        StartExchangeRun(MakeActImportRun(ClientDataSetPhoneBook, file, path));
}

void TFormToolbarWin::ExportToAct(const QString& path)
{
    EnsureBuilt();
    const QString file = ChosenExistingFile(path, ExchangeFilter(kSourceAct));
    if (!file.isEmpty())
        StartExchangeRun(MakeActExportRun(ClientDataSetPhoneBook, file));
}

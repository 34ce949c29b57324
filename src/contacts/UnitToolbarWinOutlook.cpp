// The phonebook to and from a contact folder of the folder store: one card
// per item file. The import merges every card by the import rule; the
// export finds the card with the row's full name and a business number
// equal to its MAIN_NUM or OFFICE_TEL1 (the number it writes there), so a
// second export updates the card the first one added, and saves each card
// over its own file, its other properties kept.
#include "contacts/UnitImportExport.h"
#include "contacts/UnitOutlookClass.h"
#include "contacts/UnitToolbarWin.h"
#include "core/Udebug.h"
#include "core/UnitLanguage.h"
#include "platform/VCardBook.h"

namespace {

namespace F = vplat::VCardField;

// The card fields and the phonebook member each fills, in the order the
// export writes them. The business number is MAIN_NUM too on import.
struct TOutlookField {
    int Id;
    QString DETAIL_INFO::*Member;
};
constexpr TOutlookField kFields[] = {
    {F::Name, &DETAIL_INFO::NAME},
    {F::Company, &DETAIL_INFO::OFFICE},
    {F::Department, &DETAIL_INFO::DEPARTMENT},
    {F::WorkPhone, &DETAIL_INFO::OFFICE_TEL1},
    {F::WorkFax, &DETAIL_INFO::OFFICE_FAX},
    {F::Email, &DETAIL_INFO::EMAIL_ADDR},
    {F::WorkAddress, &DETAIL_INFO::OFFICE_ADDR},
    {F::HomePhone, &DETAIL_INFO::HOME_TEL},
    {F::Mobile, &DETAIL_INFO::CELLUAR},
    {F::HomeAddress, &DETAIL_INFO::HOME_ADDR},
    {F::Note, &DETAIL_INFO::MEMO},
};

// A business voice number: typed WORK and none of the other kinds.
bool IsBusinessVoice(const vplat::VCardProperty& p)
{
    if (p.name != QLatin1String("TEL") || !p.HasType(u"WORK"))
        return false;
    for (const char16_t* t : {u"HOME", u"FAX", u"CELL", u"PAGER"})
        if (p.HasType(t))
            return false;
    return true;
}

// The second business number: the business voice TEL after the one the
// business number field reads.
int SecondBusinessIndex(const vplat::VCard& card)
{
    int seen = 0;
    for (int i = 0; i < card.properties.size(); ++i)
        if (IsBusinessVoice(card.properties[i]) && ++seen == 2)
            return i;
    return -1;
}

QString SecondBusinessPhone(const vplat::VCard& card)
{
    const int i = SecondBusinessIndex(card);
    return i < 0 ? QString() : card.properties[i].Text();
}

void SetSecondBusinessPhone(vplat::VCard& card, const QString& number)
{
    const int i = SecondBusinessIndex(card);
    if (i >= 0) {
        if (number.isEmpty())
            card.properties.removeAt(i);
        else if (card.properties[i].Text() != number)
            card.properties[i].SetText(number);
        return;
    }
    if (number.isEmpty())
        return;
    // A first business number is there to come before it (or none at all:
    // then the number becomes the first, as a sole business line).
    vplat::VCardProperty p;
    p.name = QStringLiteral("TEL");
    p.params.append({QStringLiteral("TYPE"), QStringLiteral("WORK")});
    p.params.append({QStringLiteral("TYPE"), QStringLiteral("VOICE")});
    p.SetText(number);
    card.properties.append(p);
}

void NoFolder(const char* key)
{
    ShowMsg(GetText(QLatin1String(key)), QString(), 2);
}

// The collection folderId names, or the one the user picks; none (with
// its message) when there is no such contact collection.
std::optional<vplat::PimCollection> ExchangeFolder(const QString& folderId)
{
    std::optional<vplat::PimFolder> folder;
    if (folderId.isEmpty()) {
        folder = PickOutlookFolder();
        if (!folder) {
            NoFolder("error_not_contact_folder");
            return std::nullopt;
        }
    } else {
        folder = FindOutlookFolder(folderId);
        if (!folder) {
            NoFolder("error_default_change_or_removed");
            return std::nullopt;
        }
    }
    vplat::PimCollection c(*folder);
    if (!c.IsValid() || c.ItemType() != vplat::PimItemType::Contact) {
        NoFolder("error_not_contact_folder");
        return std::nullopt;
    }
    return c;
}

class TOutlookImport : public TExchangeRun {
public:
    TOutlookImport(vplat::Dataset* ds, vplat::PimCollection folder)
        : m_ds(ds), m_folder(std::move(folder)) { }
    bool IsImport() const override { return true; }

    bool Begin(int& total) override
    {
        if (!m_ds->IsOpen())
            return false;
        m_items = m_folder.ItemFiles();
        total = int(m_items.size());
        if (total > 0) {
            FreezePhonebookGrid(true);
            m_merger = std::make_unique<TImportMerger>(m_ds);
            m_started = true;
        }
        return true;
    }

    TStep Step(int i, QString& name) override
    {
        // An item that is no card is passed over.
        const std::optional<vplat::PimContact> c = m_folder.ReadContact(m_items[size_t(i - 1)].entryId);
        if (!c)
            return TStep::Next;
        DETAIL_INFO d;
        for (const TOutlookField& f : kFields)
            d.*f.Member = vplat::GetVCardField(c->card, f.Id);
        d.NAME.replace(QLatin1Char('\''), QLatin1Char(' '));
        d.MAIN_NUM = d.OFFICE_TEL1;
        d.OFFICE_TEL2 = SecondBusinessPhone(c->card);
        name = d.NAME;
        return m_merger->Merge(d, true) ? TStep::Next : TStep::Fail;
    }

    void Finish(bool, bool) override
    {
        // An empty folder changes nothing, not even the options.
        if (!m_started)
            return;
        FreezePhonebookGrid(false);
        WriteLastImport(kImportOutlook, m_folder.EntryID());
    }

private:
    vplat::Dataset* m_ds;
    vplat::PimCollection m_folder;
    std::vector<vplat::PimItemFile> m_items;
    std::unique_ptr<TImportMerger> m_merger;
    bool m_started = false;
};

class TOutlookExport : public TExchangeRun {
public:
    TOutlookExport(const vplat::Dataset* ds, vplat::PimCollection folder)
        : m_ds(ds), m_folder(std::move(folder))
    { }
    bool IsImport() const override { return false; }

    bool Begin(int& total) override
    {
        m_rows = CopyPhonebook(*m_ds);
        total = int(m_rows.size());
        return true;
    }

    TStep Step(int i, QString& name) override
    {
        const DETAIL_INFO& d = m_rows[size_t(i - 1)];
        name = d.NAME;
        TOutlookFilter filter = BuildOutlookFilter(TOutlookFilter::ContactMatch, d.NAME, d.MAIN_NUM);
        filter.numbers << d.OFFICE_TEL1;
        std::optional<vplat::PimContact> found
            = m_folder.FindContact([&](const vplat::PimContact& c) { return filter.Matches(c); });
        vplat::PimContact c = found ? std::move(*found) : vplat::PimCollection::NewContact();
        for (const TOutlookField& f : kFields)
            vplat::SetVCardField(c.card, f.Id, d.*f.Member);
        SetSecondBusinessPhone(c.card, d.OFFICE_TEL2);
        QString error;
        if (!m_folder.SaveContact(c, &error)) {
            AddTrace("Export: " + d.NAME + " cannot be written: " + error);
            ShowMsg(GetText(QStringLiteral("error_application_exception")), QString(), 2);
            return TStep::Fail;
        }
        return TStep::Next;
    }

    void Finish(bool, bool) override { }

private:
    const vplat::Dataset* m_ds;
    vplat::PimCollection m_folder;
    std::vector<DETAIL_INFO> m_rows;
};

} // namespace

void TFormToolbarWin::ImportFromOutlook(const QString& folderId)
{
    EnsureBuilt();
    if (std::optional<vplat::PimCollection> folder = ExchangeFolder(folderId))
        StartExchangeRun(std::make_unique<TOutlookImport>(ClientDataSetPhoneBook, std::move(*folder)));
}

void TFormToolbarWin::ExportToOutlook(const QString& folderId)
{
    EnsureBuilt();
    if (std::optional<vplat::PimCollection> folder = ExchangeFolder(folderId))
        StartExchangeRun(std::make_unique<TOutlookExport>(ClientDataSetPhoneBook, std::move(*folder)));
}

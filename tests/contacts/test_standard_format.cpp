// The standard number format batch: the prefix and replace rules, the
// checks before a run, the run over the selected rows from the event loop
// (dial digits kept current, numbers that would grow past 50 characters
// left alone, 500 rows and not 501), and rows that vanish meanwhile.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QTableView>

#include "contacts/ContactsFixture.h"
#include "contacts/UnitMakeStandardFormat.h"
#include "contacts/UnitToolbarWin.h"
#include "core/UnitCommonProc.h"
#include "core/UnitDialRules.h"
#include "core/UnitLanguage.h"
#include "ui/DatasetModel.h"
#include "ui/zwToolbarBtn.h"

using namespace ctest;

namespace {

struct ReplaceCase {
    const char* number;
    const char* find;
    const char* with;
    bool firstOnly;
    const char* expected;
};

TEST(StandardFormatRules, ReplaceCountsLetterCaseAndOccurrences)
{
    // Each row separates one rule: the first hit against all of them, letter case, an empty
    // replacement that deletes ("1-2-3" gives "123", or "12-3" for the first hit only), an empty
    // number and a text that does not occur.
    const ReplaceCase cases[] = {
        {"0031-0031", "0031", "+31 ", true, "+31 -0031"},
        {"0031-0031", "0031", "+31 ", false, "+31 -+31 "},
        {"ext 12 EXT 13", "ext", "x", false, "x 12 EXT 13"},
        {"ext 12", "EXT", "x", false, "ext 12"},
        {"1-2-3", "-", "", false, "123"},
        {"1-2-3", "-", "", true, "12-3"},
        {"", "0", "1", false, ""},
        {"555", "9", "1", false, "555"},
    };
    for (const ReplaceCase& c : cases)
        EXPECT_EQ(ReplacedNumber(c.number, c.find, c.with, c.firstOnly), QString::fromLatin1(c.expected))
            << c.number << " " << c.find << " -> " << c.with;
    EXPECT_EQ(PrefixedNumber("5550100", "+44 "), "+44 5550100");
    // A bare prefix is a number nobody has: an empty number stays empty.
    EXPECT_EQ(PrefixedNumber("", "+44 "), "");
}

// Drives the form through its own fields and click handlers. A run goes on after the click
// returns, so Prefix() and Replace() wait for its end, while tests that look at a running batch
// call the handler directly and Finish() later.
class Batch : public ContactsTest {
protected:
    TFormMakeStandardFormat* form() { return FormMakeStandardFormat; }
    void SelectAll() { win->cxGridPhonebookView->selectAll(); }
    void ChooseColumns(std::initializer_list<int> entries)
    {
        // The form is shown before entries are selected; after show() the list holds its headers
        // with none selected. Calls add to the selection and do not clear it.
        form()->show();
        for (int i : entries)
            form()->ListBoxColumnList->item(i)->setSelected(true);
    }
    void Prefix(const QString& prefix)
    {
        form()->EditPrefix->setText(prefix);
        form()->btnPrefixCodeApplyClick();
        Finish();
    }
    void Replace(const QString& find, const QString& with, bool firstOnly)
    {
        form()->EditTextToFind->setText(find);
        form()->EditReplaceWith->setText(with);
        form()->CheckFirstOccur->setChecked(firstOnly);
        form()->btnReplaceClick();
        Finish();
    }
    void Finish()
    {
        // Waits up to 60 seconds for the run to end. A failed ASSERT_TRUE leaves only this helper,
        // and the calling test goes on with its own checks.
        ASSERT_TRUE(
            vtest::WaitUntil([this] { return !form()->IsFormatRunning(); }, std::chrono::seconds(60)));
    }
    bool Ended() const
    {
        // The status text and the full bar are both needed, so a run that merely stopped does not
        // count as ended.
        return FormMakeStandardFormat->LabelDescription->text() == GetText("standard_format_status_3")
            && FormMakeStandardFormat->cxProgressBar->value() == 100;
    }
};

TEST_F(Batch, ThePrefixGoesBeforeTheChosenNumbersAndTheirDigitsFollow)
{
    WriteSetting("MYCOUNTRYCODE", "82");
    DETAIL_INFO d = Contact("Pre", "5550100");
    d.OFFICE_TEL1 = "(31) 5550101";
    d.OFFICE_TEL2 = ""; // empty: stays empty
    // One character too long once the prefix is on: "+82 " has 4, which makes 51 against the limit
    // of 50.
    d.HOME_TEL = QString(47, '7');
    d.CELLUAR = "0105550104";
    const vplat::Bookmark b = Add(d);
    SelectAll();
    // Entries 0 to 3 leave out entry 4, the cell number, which must therefore stay as it is.
    ChooseColumns({0, 1, 2, 3});
    // The prefix from the own country code.
    form()->CheckBoxAddMyCountryCode->click();
    EXPECT_EQ(form()->EditPrefix->text(), "+82 ");
    Prefix(form()->EditPrefix->text());

    EXPECT_EQ(Field(b, "MAIN_NUM"), "+82 5550100");
    EXPECT_EQ(Field(b, "OFFICE_TEL1"), "+82 (31) 5550101");
    EXPECT_EQ(Field(b, "OFFICE_TEL2"), "");
    // 47 + 4 characters would not fit: left as it was.
    EXPECT_EQ(Field(b, "HOME_TEL"), QString(47, '7'));
    // Not chosen.
    EXPECT_EQ(Field(b, "CELLUAR"), "0105550104");
    // The two arrays are paired by index. Each hidden field must hold the dial digits of the
    // number beside it, including the numbers the run left alone.
    for (size_t i = 0; i < kNumberFields.size(); ++i)
        EXPECT_EQ(Field(b, kHiddenNumberFields[i]), ApplyDialingRules(Field(b, kNumberFields[i])));
    // The own country code drops out of the dial digits, so the prefix changes the shown number
    // but not what is dialled.
    EXPECT_EQ(Field(b, "HIDDEN_MAIN_NUM"), "5550100");
    EXPECT_TRUE(Ended());
    EXPECT_TRUE(win->cxTabSheetPhonebook->isEnabled());
    EXPECT_TRUE(form()->btnPrefixCodeApply->Enabled());
    // The number that was too long is passed over without a message.
    EXPECT_TRUE(phone.boxes.empty());

    form()->CheckBoxAddMyCountryCode->click();
    EXPECT_EQ(form()->EditPrefix->text(), "");
}

TEST_F(Batch, ReplaceRewritesOnlyTheSelectedRows)
{
    const vplat::Bookmark a = Add("A", "00-31-00-31");
    const vplat::Bookmark b = Add("B", "00-31-00-31");
    win->cxGridPhonebookView->clearSelection();
    // The view wants a row, not a bookmark, so the model translates it.
    win->cxGridPhonebookView->selectRow(win->DataSourcePhoneBook->RowOf(a));
    ChooseColumns({0});
    // Both hits go: "00-31-00-31" becomes "31-31". The next call works on that result and, limited
    // to the first hit, gives "+31 -31". Row and column stay selected between the two.
    Replace("00-", "", false);
    EXPECT_EQ(Field(a, "MAIN_NUM"), "31-31");
    EXPECT_EQ(Field(b, "MAIN_NUM"), "00-31-00-31");
    Replace("31", "+31 ", true);
    EXPECT_EQ(Field(a, "MAIN_NUM"), "+31 -31");
    EXPECT_EQ(Field(a, "HIDDEN_MAIN_NUM"), ApplyDialingRules("+31 -31"));
}

TEST_F(Batch, TheChecksComeFirstAndChangeNothing)
{
    Add("C", "1");
    SelectAll();
    form()->show();
    // Expects exactly one message of kind 0 and no run started, then clears the list so that the
    // next check starts from none.
    auto expectInfo = [this](const char* key) {
        ASSERT_EQ(phone.boxes.size(), 1u);
        EXPECT_EQ(phone.boxes[0].text, GetText(key));
        EXPECT_EQ(phone.boxes[0].kind, 0);
        phone.boxes.clear();
        EXPECT_FALSE(form()->IsFormatRunning());
    };
    // The column check comes before the text check: with a prefix but no column the message is
    // about the column. Only once a column is chosen do the empty prefix and the empty search text
    // get theirs.
    form()->EditPrefix->setText("9");
    form()->btnPrefixCodeApplyClick();
    expectInfo("standard_format_select_col");
    form()->ListBoxColumnList->item(4)->setSelected(true);
    form()->EditPrefix->clear();
    form()->btnPrefixCodeApplyClick();
    expectInfo("standard_format_prefix_empy");
    form()->EditTextToFind->clear();
    form()->btnReplaceClick();
    expectInfo("standard_format_text_to_find_empty");
}

TEST_F(Batch, FiveHundredRowsRunAndFiveHundredAndOneAreRefused)
{
    for (int i = 0; i < 501; ++i)
        win->InsertContact(Contact("N" + QString::number(i), QString::number(1000 + i)), true);
    ChooseColumns({0});
    SelectAll();
    form()->EditPrefix->setText("9");
    form()->btnPrefixCodeApplyClick();
    ASSERT_EQ(phone.boxes.size(), 1u);
    EXPECT_EQ(phone.boxes[0].text, GetText("standard_format_over_500"));
    // The numbers run from 1000 to 1500, so none begins with 9 unless the refused run has written
    // it.
    EXPECT_EQ(Phonebook().Find([](const vplat::RowView& r) { return r.Text(2).startsWith(u'9'); }),
              vplat::kNoBookmark);

    // One row less: all 500 change.
    auto* sel = win->cxGridPhonebookView->selectionModel();
    // The Rows flag widens the single index to its whole row, leaving 500 of the 501 selected.
    sel->select(win->DataSourcePhoneBook->index(0, 0),
                QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    phone.boxes.clear();
    Prefix("9");
    EXPECT_TRUE(phone.boxes.empty());
    int changed = 0;
    for (vplat::Bookmark b : Phonebook().AllBookmarks())
        changed += Field(b, "MAIN_NUM").startsWith('9') ? 1 : 0;
    EXPECT_EQ(changed, 500);
    EXPECT_TRUE(Ended());
}

TEST_F(Batch, NoSelectedRowEndsAtOnceWithAFullBar)
{
    Add("D", "1");
    win->cxGridPhonebookView->clearSelection();
    ChooseColumns({0});
    // With nothing to do the run still has to reach its end state, or the form would look as if it
    // were busy.
    Prefix("9");
    EXPECT_TRUE(Ended());
    EXPECT_EQ(Field(Phonebook().Find([](const vplat::RowView&) { return true; }), "MAIN_NUM"), "1");
}

TEST_F(Batch, RowsThatVanishMeanwhileAreNeverWritten)
{
    const vplat::Bookmark kept = Add("Kept", "100");
    const vplat::Bookmark gone = Add("Gone", "200");
    SelectAll();
    ChooseColumns({0});
    // The handler is called directly, because Prefix() would wait for the end and leave no moment
    // to delete a row in between.
    form()->EditPrefix->setText("9");
    form()->btnPrefixCodeApplyClick();
    // While it runs: the page is out of reach and the row goes.
    EXPECT_TRUE(form()->IsFormatRunning());
    EXPECT_FALSE(win->cxTabSheetPhonebook->isEnabled());
    EXPECT_FALSE(form()->btnReplace->Enabled());
    // The row is deleted after the run was started with it, so the run holds a bookmark that no
    // longer leads anywhere.
    ASSERT_TRUE(Phonebook().Delete(gone));
    Finish();
    EXPECT_EQ(Field(kept, "MAIN_NUM"), "9100");
    EXPECT_EQ(Phonebook().TotalCount(), 1);

    // Another phonebook opened meanwhile: none of its rows is written, and
    // the old file keeps what it had.
    const QString first = Phonebook().FileName();
    // The prefix "9" and the chosen column are still set from the first run, so selecting the rows
    // is enough to start a second one.
    SelectAll();
    form()->btnPrefixCodeApplyClick();
    const QString other = vtest::MakeTempFolder("other") + "/PhoneBook.cds";
    ASSERT_TRUE(win->OpenPhoneBook(other));
    Add("Other", "300");
    Finish();
    EXPECT_EQ(Field(Phonebook().Find([](const vplat::RowView&) { return true; }), "MAIN_NUM"), "300");
    ASSERT_TRUE(win->OpenPhoneBook(first));
    // Still "9100" and not "99100": the second run wrote nothing to the first file before it was
    // replaced.
    EXPECT_EQ(Field(Phonebook().Find([](const vplat::RowView&) { return true; }), "MAIN_NUM"), "9100");
}

TEST_F(Batch, TheColumnListShowsTheGridsHeaders)
{
    form()->show();
    // The other tests choose columns by these positions, with the main number at 0 and the cell
    // number at 4, so a change of order here changes what they test.
    ASSERT_EQ(form()->ListBoxColumnList->count(), 5);
    EXPECT_EQ(form()->ListBoxColumnList->item(0)->text(), GetText("column_main_number"));
    EXPECT_EQ(form()->ListBoxColumnList->item(4)->text(), GetText("column_cellular"));
    EXPECT_TRUE(form()->ListBoxColumnList->selectedItems().isEmpty());
    EXPECT_EQ(form()->LabelDescription->text(), "");
}

} // namespace

// The phonebook's writers and lookups: the duplicate rule, the dial-digit
// twins every writer computes, values cut to their fields, the plug-in's
// contact commands, a failed write, and the two lookups the terminal asks
// of the phonebook (the caller name over the number's written forms, and
// the number for a typed name).
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QListWidget>
#include <QTableView>

#include "contacts/ContactsFixture.h"
#include "contacts/UnitMakeStandardFormat.h"
#include "contacts/UnitToolbarWin.h"
#include "core/UnitCommonProc.h"
#include "core/UnitDialRules.h"
#include "core/UnitLanguage.h"

using namespace ctest;

namespace {

class Writers : public ContactsTest {
protected:
    // Every number field set, so every twin is written.
    static DETAIL_INFO Numbers(const QString& name)
    {
        DETAIL_INFO d = Contact(name, "+82 (31) 555-0100");
        d.OFFICE_TEL1 = "+1 (212) 5550101";
        d.OFFICE_TEL2 = "(2) 5550102";
        d.OFFICE_FAX = "5550199";
        d.HOME_TEL = "+82 5550103";
        d.CELLUAR = "010.5550.104#";
        return d;
    }
    void ExpectTwins(vplat::Bookmark b, const char* writer)
    {
        for (size_t i = 0; i < kNumberFields.size(); ++i) {
            const QString value = Field(b, kNumberFields[i]);
            EXPECT_EQ(Field(b, kHiddenNumberFields[i]), ApplyDialingRules(value))
                << writer << " " << kNumberFields[i];
        }
    }
    bool Lookup(const std::vector<TDialDigitsForm>& forms, QString& name)
    {
        return gContactsServices->LookupPhonebookName(forms, name);
    }
};

TEST_F(Writers, EveryWriterComputesTheDialDigitTwins)
{
    WriteSetting("MYCOUNTRYCODE", "82");
    WriteSetting("MYAREACODE", "31");
    // The insert (a new contact), and the dial digits as the rules make them.
    const vplat::Bookmark b = Add(Numbers("Nora"));
    ExpectTwins(b, "insert");
    EXPECT_EQ(Field(b, "HIDDEN_MAIN_NUM"), "5550100");
    EXPECT_EQ(Field(b, "HIDDEN_OFFICE_TEL1"), "12125550101");
    EXPECT_EQ(Field(b, "HIDDEN_CELLUAR"), "010*5550*104#");
    EXPECT_EQ(Field(b, "RELATED_WND"), "0");

    // The update (an edit), with other settings: the twins follow.
    WriteSetting("MYAREACODE", "2");
    DETAIL_INFO d = win->DetailOf(b);
    d.OFFICE_TEL2 = "(31) 5550199";
    ASSERT_TRUE(win->UpdateContact(d));
    ExpectTwins(b, "update");
    EXPECT_EQ(Field(b, "HIDDEN_MAIN_NUM"), "315550100");

    // The plug-in's add, and the second half of its edit.
    win->AddContactFromExternal({"Sam", "Acme", "+82 (31) 7000", "010 7001", "7002"});
    const vplat::Bookmark sam = win->FindContact("Sam", "+82 (31) 7000");
    ASSERT_NE(sam, vplat::kNoBookmark);
    ExpectTwins(sam, "external add");
    win->EditContactFromExternal({"Sam", "", "+82 (31) 7000", "", ""}, true);
    win->EditContactFromExternal({"Sam", "Acme", "+82 (2) 7100", "010 7101", "7102"}, false);
    ExpectTwins(sam, "external edit");
    EXPECT_EQ(Field(sam, "HIDDEN_MAIN_NUM"), "7100");
}

TEST_F(Writers, ValuesAreCutToTheirFieldsAndTheTwinFollowsTheCut)
{
    DETAIL_INFO d = Contact(QString(60, 'N'), QString(48, '1') + "-2345");
    d.EMAIL_ADDR = QString(300, 'e');
    d.MEMO = QString(5000, 'm');
    const vplat::Bookmark b = Add(d);
    EXPECT_EQ(Field(b, "NAME"), QString(50, 'N'));
    EXPECT_EQ(Field(b, "MAIN_NUM"), QString(48, '1') + "-2");
    EXPECT_EQ(Field(b, "HIDDEN_MAIN_NUM"), QString(48, '1') + "2");
    EXPECT_EQ(Field(b, "EMAIL_ADDR").size(), 255);
    EXPECT_EQ(Field(b, "MEMO").size(), 5000);
    // A second contact that differs only beyond the width is a duplicate.
    EXPECT_FALSE(win->InsertContact(Contact(QString(60, 'N') + "x", QString(48, '1') + "-2999"), true));
}

struct DuplicateCase {
    const char* name;
    const char* main;
    bool refused;
};

TEST_F(Writers, TheDuplicateRuleIgnoresLetterCaseAndTheSearch)
{
    Add("Anna Berg", "+46 (8) 100");
    // A search that hides the row does not hide it from the rule.
    win->cxTextEditPB_Search->setText("zz");
    const DuplicateCase cases[] = {
        {"anna berg", "+46 (8) 100", true},
        {"ANNA BERG", "+46 (8) 100", true},
        {"Anna Berg", "+46 (8) 101", false},
        {"Anna Bergs", "+46 (8) 100", false},
        {"", "", false},
        {"", "", true}, // the empty pair added just before
    };
    for (const DuplicateCase& c : cases) {
        phone.boxes.clear();
        const bool added = win->InsertContact(Contact(c.name, c.main), false);
        EXPECT_EQ(added, !c.refused) << c.name << " / " << c.main;
        if (c.refused) {
            ASSERT_EQ(phone.boxes.size(), 1u);
            EXPECT_EQ(phone.boxes[0].text, GetText("error_duplicated_contact"));
            EXPECT_EQ(phone.boxes[0].kind, 2);
        } else {
            EXPECT_TRUE(phone.boxes.empty());
        }
    }
    // Silent callers hear nothing.
    phone.boxes.clear();
    EXPECT_FALSE(win->InsertContact(Contact("anna BERG", "+46 (8) 100"), true));
    EXPECT_TRUE(phone.boxes.empty());
}

TEST_F(Writers, NewNamesLoseTheirApostrophesEditedNamesKeepThem)
{
    const vplat::Bookmark b = Add("O'Neil", "1");
    EXPECT_EQ(Field(b, "NAME"), "O Neil");
    // The duplicate rule compares the name as it will be stored.
    EXPECT_FALSE(win->InsertContact(Contact("o'neil", "1"), true));
    DETAIL_INFO d = win->DetailOf(b);
    d.NAME = "O'Neil";
    ASSERT_TRUE(win->UpdateContact(d));
    EXPECT_EQ(Field(b, "NAME"), "O'Neil");
    // New contacts go to the top.
    const vplat::Bookmark top = Add("Zed", "2");
    EXPECT_TRUE(Phonebook().Precedes(top, b));
}

TEST_F(Writers, StaleBookmarksWriteNothing)
{
    const vplat::Bookmark b = Add("Gone", "1");
    DETAIL_INFO d = win->DetailOf(b);
    ASSERT_TRUE(Phonebook().Delete(b));
    d.NAME = "Back";
    EXPECT_FALSE(win->UpdateContact(d));
    // The editor's save of a deleted row closes it without a word.
    EXPECT_TRUE(win->SaveContactFromDetail(false, d));
    EXPECT_EQ(Phonebook().TotalCount(), 0);
    DETAIL_INFO none = Contact("x", "1");
    EXPECT_FALSE(win->UpdateContact(none));
    EXPECT_TRUE(phone.boxes.empty());
}

TEST_F(Writers, AFailedWriteIsToldAndKeepsNothingHalfDone)
{
    ASSERT_TRUE(Phonebook().CreateInMemory(PhoneBookFields()));
    Add("Kept", "1");
    Phonebook().SimulateWriteFailures(1);
    EXPECT_FALSE(win->SaveContactFromDetail(true, Contact("Lost", "2")));
    ASSERT_EQ(phone.boxes.size(), 1u);
    EXPECT_EQ(phone.boxes[0].text, GetText("error_database_write"));
    EXPECT_EQ(Phonebook().TotalCount(), 1);
    // Silent writers only trace it.
    Phonebook().SimulateWriteFailures(1);
    win->AddContactFromExternal({"Lost", "", "3", "", ""});
    EXPECT_EQ(phone.boxes.size(), 1u);
    EXPECT_EQ(Phonebook().TotalCount(), 1);
}

// ---------------------------------------------------------------------------
// The plug-in's commands 1010, 1011 and 1012

TEST_F(Writers, ExternalAddFillsTheSixFieldsAndRefusesTwinsSilently)
{
    gContactsServices->AddContactFromExternal({"Ivo", "Acme", "4001", "010 4002", "4003"});
    const vplat::Bookmark b = win->FindContact("IVO", "4001");
    ASSERT_NE(b, vplat::kNoBookmark);
    EXPECT_EQ(Field(b, "OFFICE"), "Acme");
    EXPECT_EQ(Field(b, "OFFICE_TEL1"), "4001");
    EXPECT_EQ(Field(b, "CELLUAR"), "010 4002");
    EXPECT_EQ(Field(b, "HOME_TEL"), "4003");
    EXPECT_EQ(Field(b, "EMAIL_ADDR"), "");
    gContactsServices->AddContactFromExternal({"ivo", "Other", "4001", "", ""});
    EXPECT_EQ(Phonebook().TotalCount(), 1);
    EXPECT_TRUE(phone.boxes.empty());
}

TEST_F(Writers, ExternalEditPairsRenameAddOrFindNothing)
{
    DETAIL_INFO d = Contact("Ada", "5001");
    d.EMAIL_ADDR = "ada@example.org";
    d.MEMO = "kept";
    const vplat::Bookmark ada = Add(d);

    // A pair renames: the first half finds the row, the second writes the
    // six fields and keeps the other eight.
    gContactsServices->EditContactFromExternal({"ADA", "", "5001", "", ""}, true);
    gContactsServices->EditContactFromExternal({"Ada Lovelace", "Engines", "5002", "", "5003"}, false);
    EXPECT_EQ(Phonebook().TotalCount(), 1);
    EXPECT_EQ(Field(ada, "NAME"), "Ada Lovelace");
    EXPECT_EQ(Field(ada, "MAIN_NUM"), "5002");
    EXPECT_EQ(Field(ada, "OFFICE_TEL1"), "5002");
    EXPECT_EQ(Field(ada, "EMAIL_ADDR"), "ada@example.org");
    EXPECT_EQ(Field(ada, "MEMO"), "kept");

    // A pair for a contact that is not there adds it.
    gContactsServices->EditContactFromExternal({"Bo", "", "6001", "", ""}, true);
    gContactsServices->EditContactFromExternal({"Bo", "", "6001", "", ""}, false);
    EXPECT_NE(win->FindContact("Bo", "6001"), vplat::kNoBookmark);

    // A found row deleted between the halves: the second half adds it.
    gContactsServices->EditContactFromExternal({"Bo", "", "6001", "", ""}, true);
    ASSERT_TRUE(Phonebook().Delete(win->FindContact("Bo", "6001")));
    gContactsServices->EditContactFromExternal({"Bo", "", "6002", "", ""}, false);
    EXPECT_NE(win->FindContact("Bo", "6002"), vplat::kNoBookmark);
    EXPECT_TRUE(phone.boxes.empty());
}

TEST_F(Writers, ExternalEditOnAnEmptyPhonebookAdds)
{
    gContactsServices->EditContactFromExternal({"Cy", "", "7001", "", ""}, true);
    gContactsServices->EditContactFromExternal({"Cy", "", "7001", "", ""}, false);
    EXPECT_EQ(Phonebook().TotalCount(), 1);
}

TEST_F(Writers, ExternalDeleteFindsByNameAndMainNumberInAnyCase)
{
    Add("Dee", "8001");
    Add("Dee", "8002");
    gContactsServices->DeleteContactFromExternal({"DEE", "", "8001", "", ""});
    EXPECT_EQ(win->FindContact("Dee", "8001"), vplat::kNoBookmark);
    EXPECT_NE(win->FindContact("Dee", "8002"), vplat::kNoBookmark);
    // Nothing found: nothing happens, nothing is said.
    gContactsServices->DeleteContactFromExternal({"Nobody", "", "8002", "", ""});
    EXPECT_EQ(Phonebook().TotalCount(), 1);
    // A name longer than its field matches the stored cut.
    Add(QString(50, 'L'), "8003");
    gContactsServices->DeleteContactFromExternal({QString(254, 'L'), "", "8003", "", ""});
    EXPECT_EQ(Phonebook().TotalCount(), 1);
    EXPECT_TRUE(phone.boxes.empty());
}

// ---------------------------------------------------------------------------
// Lookups

// The ten forms the caller-name lookup tries for a number N with the
// country code C and the area code A: N, CN, AN, CAN, then the same with
// N2 (N from its second character), then numbers ending with N or N2 (only
// for N of at least five characters).
std::vector<TDialDigitsForm> TenForms(const QString& n, const QString& c, const QString& a)
{
    const QString n2 = n.mid(1, 25);
    std::vector<TDialDigitsForm> f
        = {{n}, {c + n}, {a + n}, {c + a + n}, {n2}, {c + n2}, {a + n2}, {c + a + n2}};
    f.push_back({n.size() >= 5 ? n : QString(), true});
    f.push_back({n2.size() >= 5 ? n2 : QString(), true});
    return f;
}

struct LookupCase {
    const char* stored; // a contact's number (its twin is its digits)
    const char* field;
    const char* number; // as the PBX reports it
    bool found;
};

TEST_F(Writers, CallerNameOverTheTenFormsOfANumber)
{
    const LookupCase cases[] = {
        {"123456", "MAIN_NUM", "123456", true},        // N
        {"82123456", "OFFICE_TEL1", "123456", true},   // C N
        {"31123456", "OFFICE_TEL2", "123456", true},   // A N
        {"8231123456", "HOME_TEL", "123456", true},    // C A N
        {"123456", "CELLUAR", "0123456", true},        // N2
        {"82123456", "MAIN_NUM", "0123456", true},     // C N2
        {"31123456", "MAIN_NUM", "0123456", true},     // A N2
        {"8231123456", "MAIN_NUM", "0123456", true},   // C A N2
        {"99912345678", "MAIN_NUM", "12345678", true}, // ends with N
        {"7777234567", "CELLUAR", "1234567", true},    // ends with N2
        {"1234", "MAIN_NUM", "234", false},            // too short to end with
        {"123456", "OFFICE_FAX", "123456", false},     // the fax has no twin
        {"5551234", "MAIN_NUM", "5551239", false},
    };
    for (const LookupCase& c : cases) {
        ASSERT_TRUE(Phonebook().EmptyDataSet());
        DETAIL_INFO d = Contact("Caller", "");
        if (QLatin1String(c.field) == QLatin1String("MAIN_NUM"))
            d.MAIN_NUM = c.stored;
        else if (QLatin1String(c.field) == QLatin1String("OFFICE_TEL1"))
            d.OFFICE_TEL1 = c.stored;
        else if (QLatin1String(c.field) == QLatin1String("OFFICE_TEL2"))
            d.OFFICE_TEL2 = c.stored;
        else if (QLatin1String(c.field) == QLatin1String("HOME_TEL"))
            d.HOME_TEL = c.stored;
        else if (QLatin1String(c.field) == QLatin1String("CELLUAR"))
            d.CELLUAR = c.stored;
        else
            d.OFFICE_FAX = c.stored;
        Add(d);
        QString name = "untouched";
        EXPECT_EQ(Lookup(TenForms(c.number, "82", "31"), name), c.found) << c.stored << " for " << c.number;
        EXPECT_EQ(name, c.found ? QString("Caller") : QString("untouched"));
    }
}

TEST_F(Writers, TheEarliestFormWinsThenTheEarliestRow)
{
    const vplat::Bookmark later = Add("By country and area", "8231123456");
    Add("Plain", "123456");   // on top now: first in table order
    Add("Also plain", "555"); // another number
    QString name;
    ASSERT_TRUE(Lookup(TenForms("123456", "82", "31"), name));
    EXPECT_EQ(name, "Plain");
    // Two rows of one form: the first in table order.
    Add("Plain too", "123456");
    ASSERT_TRUE(Lookup(TenForms("123456", "82", "31"), name));
    EXPECT_EQ(name, "Plain too");
    // The page's search does not narrow the lookup.
    win->cxTextEditPB_Search->setText("By");
    ASSERT_TRUE(Lookup(TenForms("123456", "82", "31"), name));
    EXPECT_EQ(name, "Plain too");
    // Forms that end differently: each still finds its own rows.
    ASSERT_TRUE(Lookup({{"777"}, {"23456", true}, {"555"}}, name));
    EXPECT_EQ(name, "Plain too");
    ASSERT_TRUE(Lookup({{"777"}, {"555"}, {"23456", true}}, name));
    EXPECT_EQ(name, "Also plain");
    (void)later;
}

TEST_F(Writers, EmptyFormsNeverMatchEmptyTwins)
{
    Add("No numbers", "");
    QString name;
    EXPECT_FALSE(Lookup(TenForms("", "", ""), name));
    EXPECT_FALSE(Lookup({{""}, {"", true}}, name));
    // The lookup of an unknown number on an empty phonebook.
    ASSERT_TRUE(Phonebook().EmptyDataSet());
    EXPECT_FALSE(Lookup(TenForms("123456", "82", "31"), name));
}

TEST_F(Writers, TheLookupLeavesThePhonebookAloneWhileTheBatchRuns)
{
    const vplat::Bookmark b = Add("Batch", "123456");
    win->FocusBookmark(b);
    win->cxGridPhonebookView->selectRow(0);
    FormMakeStandardFormat->show();
    FormMakeStandardFormat->ListBoxColumnList->item(1)->setSelected(true);
    FormMakeStandardFormat->EditPrefix->setText("+1 ");
    FormMakeStandardFormat->btnPrefixCodeApplyClick();
    ASSERT_TRUE(gContactsServices->IsFormatRunning());

    // Running, but the item was never revealed: the phonebook still answers.
    QString name;
    EXPECT_FALSE(gContactsServices->IsStandardFormatEnabled());
    EXPECT_TRUE(Lookup(TenForms("123456", "", ""), name));
    // Revealed and running: no name.
    win->RevealMakeStandardFormat();
    EXPECT_TRUE(gContactsServices->IsStandardFormatEnabled());
    name = "untouched";
    EXPECT_FALSE(Lookup(TenForms("123456", "", ""), name));
    EXPECT_EQ(name, "untouched");
    ASSERT_TRUE(vtest::WaitUntil([] { return !gContactsServices->IsFormatRunning(); }));
    EXPECT_TRUE(Lookup(TenForms("123456", "", ""), name));
    EXPECT_EQ(name, "Batch");
}

TEST_F(Writers, NumberByNameIgnoresLetterCase)
{
    QString number = "kept";
    EXPECT_FALSE(gContactsServices->LookupNumberByName("Ann", number));
    EXPECT_EQ(number, "kept"); // an empty phonebook leaves it
    Add("Ann Smith", "+44 (20) 1234");
    Add("Ann", "");
    EXPECT_TRUE(gContactsServices->LookupNumberByName("ANN SMITH", number));
    EXPECT_EQ(number, "+44 (20) 1234");
    EXPECT_TRUE(gContactsServices->LookupNumberByName("ann", number));
    EXPECT_EQ(number, "");
    number = "kept";
    EXPECT_FALSE(gContactsServices->LookupNumberByName("Ann Smit", number));
    EXPECT_EQ(number, "");
    EXPECT_FALSE(gContactsServices->LookupNumberByName("", number));
}

} // namespace

// The last import repeated at log-in: with "SyncDatabase" "ON" and
// "LastImport" "EXCEL", a log-in through the test PBX imports the workbook
// named by "LastImportPath"; with "OFF" it does not.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "common/TestEnv.h"
#include "contacts/UnitConfirmPhoneNumber.h"
#include "contacts/UnitImportExport.h"
#include "contacts/UnitMakeStandardFormat.h"
#include "contacts/UnitPhonebookColumn.h"
#include "contacts/UnitProcessing.h"
#include "contacts/UnitToolbarWin.h"
#include "core/SettingKeys.h"
#include "core/UnitCommonProc.h"
#include "integration/LoginFixture.h"
#include "platform/Workbook.h"

namespace {

// Holds one contacts workbook per test, written before log-in, because the import under test
// starts with the log-in itself.
class ExchangeLogin : public logintest::LoginTest {
protected:
    void SetUp() override
    {
        LoginTest::SetUp();
        CreateFormConfirmPhoneNumber();
        CreateFormMakeStandardFormat();
        CreateFormPhonebookColumn();
        CreateFormToolbarWin();
        // Both tests count every row of the phone book, so it has to start empty.
        FormToolbarWin->ClientDataSetPhoneBook->EmptyDataSet();
        vplat::Workbook book;
        vplat::WorkbookSheet s;
        s.name = "Data";
        // Row 1 holds the heading, rows 2 and 3 the contacts, and row 5 the word END after a blank
        // row 4. The expected count of 2 therefore also shows that neither the heading nor END
        // becomes a contact.
        s.SetCell(1, 1, "Name");
        s.SetCell(2, 1, "Ann");
        s.SetCell(2, 2, "100");
        s.SetCell(3, 1, "Bob");
        s.SetCell(3, 2, "200");
        s.SetCell(5, 1, "END");
        book.sheets << s;
        path = vtest::MakeTempFolder("sync") + "/phonebook.xlsx";
        ASSERT_TRUE(vplat::WriteXlsxFile(path, book));
    }
    void TearDown() override
    {
        // An exchange run may still be working with the forms, so the runs end before the first
        // form is deleted.
        WaitForExchangeRuns();
        delete FormProcessing;
        delete FormToolbarWin;
        delete FormPhonebookColumn;
        delete FormMakeStandardFormat;
        delete FormConfirmPhoneNumber;
        gContactsServices = nullptr;
        LoginTest::TearDown();
    }
    // Returns void because ASSERT_TRUE can only be used in such a function.
    void LogInAndSettle()
    {
        PressLogin();
        Advance(300);
        ASSERT_TRUE(WaitRegistered());
        // Several rounds let events posted by earlier events run too, so an import that the log-in
        // queues has started before the wait below.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        WaitForExchangeRuns();
    }
    static void Set(const char* key, const QString& value)
    {
        AccessIniValue(false, QString::fromLatin1(key), value, settings::kOptionData);
    }
    QString path;
};

} // namespace

TEST_F(ExchangeLogin, SyncOnImportsTheLastWorkbook)
{
    // The options are written before the log-in, which reads them.
    Set(optiondata::SyncDatabase, "ON");
    Set(optiondata::LastImport, "EXCEL");
    Set(optiondata::LastImportPath, path);
    LogInAndSettle();
    vplat::Dataset* pb = FormToolbarWin->ClientDataSetPhoneBook;
    ASSERT_EQ(pb->TotalCount(), 2);
    EXPECT_NE(FormToolbarWin->FindContact("Ann", "100"), vplat::kNoBookmark);
    EXPECT_NE(FormToolbarWin->FindContact("Bob", "200"), vplat::kNoBookmark);
}

TEST_F(ExchangeLogin, SyncOffImportsNothing)
{
    Set(optiondata::SyncDatabase, "OFF");
    Set(optiondata::LastImport, "EXCEL");
    Set(optiondata::LastImportPath, path);
    LogInAndSettle();
    // Path and import kind are the same as in the test above, so SyncDatabase alone accounts for
    // the missing rows.
    EXPECT_EQ(FormToolbarWin->ClientDataSetPhoneBook->TotalCount(), 0);
}

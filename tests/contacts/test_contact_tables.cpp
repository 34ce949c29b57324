// The contacts window's four tables on disk: created with their field lists
// at the window's creation, rows kept in insertion order over a restart,
// read and written by the sqlite3 program to the documented layout, a
// contact kept by a writer killed with SIGKILL, an unreadable file kept
// aside, and an unchanged table leaving its file alone.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTableView>

#include "contacts/ContactsFixture.h"
#include "contacts/UnitToolbarWin.h"
#include "core/UnitCommonProc.h"
#include "core/UnitLanguage.h"
#include "ui/DatasetModel.h"

using namespace ctest;

namespace {

// The declared type of a field in the file.
QString Declared(const vplat::FieldDef& f)
{
    // Only String uses the field's size, so a String field of size 50 is declared TEXT(50). The
    // other types ignore it.
    switch (f.type) {
    case vplat::FieldType::String:
        return QString("TEXT(%1)").arg(f.size);
    case vplat::FieldType::Memo:
        return "MEMO TEXT";
    case vplat::FieldType::Integer:
        return "INTEGER";
    case vplat::FieldType::DateTime:
        return "DATETIME";
    }
    // A field type with no case above yields an empty type, which would show up as a mismatch in
    // the column comparison.
    return QString();
}

// Checks the files from two sides: through the window's own model, and through sqlite3 run as a
// separate process, which sees only what has reached the file.
class Tables : public ContactsTest {
protected:
    bool HaveSqlite() const { return !QStandardPaths::findExecutable("sqlite3").isEmpty(); }
    // Runs the sqlite3 program on file; its output lines.
    QStringList Sqlite(const QString& file, const QString& sql)
    {
        QProcess p;
        // The bar separator makes each output line a row such as "26|_ORDER|INTEGER", which the
        // tests compare as plain text.
        p.start("sqlite3", {"-batch", "-noheader", "-separator", "|", file, sql});
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
        // Skipping empty parts drops the piece after the last newline. A row that prints as an
        // empty line would vanish too.
        return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }
    // Reads column 0 from the model's rows, so the result has the order the model presents, not
    // the one in the file.
    QStringList ShownNames() const
    {
        QStringList names;
        const vui::DatasetModel* m = win->DataSourcePhoneBook;
        for (int r = 0; r < m->rowCount(); ++r)
            names << m->data(m->index(r, 0)).toString();
        return names;
    }
};

TEST_F(Tables, TheFourTablesAreMadeWithTheirFieldLists)
{
    if (!HaveSqlite())
        GTEST_SKIP() << "sqlite3 is not installed";
    // The expected columns below come from the same field lists the program uses, so a field lost
    // from a list would go unnoticed there. The literal count and first name catch that.
    const struct {
        const char* file;
        vplat::FieldList fields;
        int count;
        const char* first;
    } tables[] = {
        {kPhoneBookFile, PhoneBookFields(), 26, "IMG_PATH"},
        {kCallLogFile, CallLogFields(), 6, "CALL_TYPE"},
        {kRecListFile, RecListFields(), 8, "WHO"},
        {kSchDialFile, SchDialFields(), 5, "DATE_TIME"},
    };
    for (const auto& t : tables) {
        const QString file = AppFile(t.file);
        ASSERT_TRUE(QFileInfo::exists(file)) << t.file;
        // Fatal on a mismatch, because the next line indexes the first field and needs a list that
        // isn't empty.
        ASSERT_EQ(int(t.fields.size()), t.count);
        EXPECT_EQ(t.fields[0].name, t.first);
        QStringList expected;
        int i = 0;
        for (const vplat::FieldDef& f : t.fields)
            expected << QString("%1|%2|%3").arg(i++).arg(f.name, Declared(f));
        // After the loop i equals the field count, so the order column must come directly after
        // the listed fields: number 26 in the phonebook, whose own fields are 0 to 25.
        expected << QString("%1|_ORDER|INTEGER").arg(i);
        EXPECT_EQ(Sqlite(file, "SELECT cid, name, type FROM pragma_table_info('DATA')"), expected) << t.file;
    }
    // The phonebook's number columns and their twins.
    const vplat::FieldList pb = PhoneBookFields();
    // The twins start right after this field, at 15, in the same order as kNumberFields.
    EXPECT_EQ(pb[14].name, "RELATED_WND");
    for (size_t i = 0; i < kNumberFields.size(); ++i)
        EXPECT_EQ(pb[15 + i].name, kHiddenNumberFields[i]);
    EXPECT_EQ(pb[25].name, "RESERVE6");
}

TEST_F(Tables, RowsKeepTheirInsertionOrderOverARestartAndForSqlite)
{
    // Each new contact goes on top, so the last one added is shown first.
    for (const char* n : {"First", "Second", "Third"})
        Add(n, "1");
    EXPECT_EQ(ShownNames().join(','), "Third,Second,First");
    RestartWindows();
    EXPECT_EQ(ShownNames().join(','), "Third,Second,First");
    // Returns instead of skipping, since the restart check above has already run and needs no
    // sqlite3.
    if (!HaveSqlite())
        return;
    EXPECT_EQ(Sqlite(AppFile(kPhoneBookFile), "SELECT NAME FROM DATA ORDER BY _ORDER, rowid"),
              QStringList({"Third", "Second", "First"}));
}

TEST_F(Tables, AFileWrittenBySqliteToTheLayoutOpensAsThePhonebook)
{
    if (!HaveSqlite())
        GTEST_SKIP() << "sqlite3 is not installed";
    const QString file = vtest::MakeTempFolder("sqlite") + "/PhoneBook.cds";
    QStringList columns;
    for (const vplat::FieldDef& f : PhoneBookFields())
        columns << f.name + " " + Declared(f);
    // The row inserted first has the higher _ORDER, 20 against 10, so the names come out as
    // Sooner, Later only if opening sorts by _ORDER and not by insertion. The twins are written by
    // hand because sqlite3 does not compute them.
    const QString sql = "CREATE TABLE DATA (" + columns.join(", ")
        + ", _ORDER INTEGER NOT NULL);"
          "INSERT INTO DATA (NAME, MAIN_NUM, HIDDEN_MAIN_NUM, RELATED_WND, _ORDER) VALUES"
          " ('Later', '+1 (212) 5550100', '12125550100', 0, 20),"
          " ('Sooner', '200', '200', 77, 10);";
    Sqlite(file, sql);
    ASSERT_TRUE(win->OpenPhoneBook(file));
    EXPECT_EQ(ShownNames().join(','), "Sooner,Later");
    QString name;
    EXPECT_TRUE(gContactsServices->LookupPhonebookName({{"12125550100"}}, name));
    EXPECT_EQ(name, "Later");
    // A row some other program locked reads as free: the lock is ours, in
    // memory, and an edit writes 0.
    const vplat::Bookmark sooner = win->FindContact("Sooner", "200");
    win->FocusBookmark(sooner);
    win->btnPB_EditClick();
    EXPECT_NE(win->EditorOf(sooner), nullptr);
    DETAIL_INFO d = win->DetailOf(sooner);
    ASSERT_TRUE(win->UpdateContact(d));
    // Read while the window still has the file open, so the update must have reached the file by
    // the time UpdateContact returned.
    EXPECT_EQ(Sqlite(file, "SELECT RELATED_WND FROM DATA WHERE NAME = 'Sooner'"), QStringList({"0"}));
}

TEST_F(Tables, AContactAddedByAKilledProgramIsThere)
{
    DestroyWindows();
    const QString folder = vtest::MakeTempFolder("killed");
    QProcess p;
    p.start(QCoreApplication::applicationDirPath() + "/contact_writer", {folder, "Kept Through", "4711"});
    ASSERT_TRUE(p.waitForStarted());
    // Also ends when the writer exits, so an early failure is reported at once with its error
    // output instead of after 30 seconds.
    ASSERT_TRUE(vtest::WaitUntil([&p] { return p.canReadLine() || p.state() != QProcess::Running; },
                                 std::chrono::seconds(30)));
    // The kill must wait for this line, otherwise it could strike before the contact was written.
    ASSERT_EQ(p.readLine().trimmed(), "added") << p.readAllStandardError().constData();
    p.kill(); // SIGKILL: no close, no exit handler
    ASSERT_TRUE(p.waitForFinished());
    EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);

    // Switched while no windows exist, so CreateWindows opens the files the killed writer left.
    gAppFolder = folder;
    CreateWindows();
    EXPECT_NE(win->FindContact("Kept Through", "4711"), vplat::kNoBookmark);
}

TEST_F(Tables, AnUnreadableFileIsKeptAsideAndAnEmptyOneStarted)
{
    DestroyWindows();
    const QString file = AppFile(kPhoneBookFile);
    const QString sched = AppFile(kSchDialFile);
    vtest::WriteFileBytes(file, QByteArray("this is not a phonebook at all\n").repeated(40));
    // A dataset of other fields under the scheduled-dial name.
    {
        // The inner scope ends this dataset before the file's bytes are read for the later
        // comparison.
        vplat::Dataset other;
        QFile::remove(sched);
        ASSERT_TRUE(other.CreateDataSet(sched, CallLogFields()));
    }
    const QByteArray scheduleBytes = vtest::ReadFileBytes(sched);
    CreateWindows();

    // One message for each of the two replaced files, the phonebook's first. Fatal, because the
    // box is indexed below.
    ASSERT_EQ(phone.boxes.size(), 2u) << phone.Texts().toStdString();
    EXPECT_EQ(phone.boxes[0].kind, 2);
    const QStringList aside
        = QDir(QFileInfo(file).absolutePath()).entryList({"PhoneBook.cds.unreadable-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    const QString kept = QFileInfo(file).absolutePath() + "/" + aside[0];
    EXPECT_EQ(vtest::ReadFileBytes(kept), QByteArray("this is not a phonebook at all\n").repeated(40));
    EXPECT_EQ(phone.boxes[0].text, GetText("error_database_unreadable").arg(file, kept));
    EXPECT_TRUE(Phonebook().IsOpen());
    EXPECT_EQ(Phonebook().TotalCount(), 0);
    EXPECT_TRUE(vplat::SameFields(Phonebook().Fields(), PhoneBookFields()));
    Add("New", "1");
    EXPECT_EQ(Phonebook().TotalCount(), 1);

    // A readable dataset with the wrong fields is treated like garbage: moved aside byte for byte
    // and replaced by an empty table with the right fields.
    const QStringList schedAside
        = QDir(QFileInfo(sched).absolutePath()).entryList({"SchDial.cds.unreadable-*"}, QDir::Files);
    ASSERT_EQ(schedAside.size(), 1);
    EXPECT_EQ(vtest::ReadFileBytes(QFileInfo(sched).absolutePath() + "/" + schedAside[0]), scheduleBytes);
    EXPECT_TRUE(vplat::SameFields(win->ClientDataSetSchDial->Fields(), SchDialFields()));
}

TEST_F(Tables, AFileTheUserNamesIsNeverMovedAside)
{
    Add("Mine", "1");
    const QString bad = vtest::MakeTempFolder("named") + "/Other.cds";
    vtest::WriteFileBytes(bad, "garbage");
    // Unlike the program's own files above, a file that was asked for by name is refused and left
    // in place.
    EXPECT_FALSE(win->OpenPhoneBook(bad));
    EXPECT_EQ(vtest::ReadFileBytes(bad), "garbage");
    // The phonebook it had stays open.
    EXPECT_NE(win->FindContact("Mine", "1"), vplat::kNoBookmark);
}

TEST_F(Tables, AnUnchangedTableLeavesItsFileAlone)
{
    Add("Still", "1");
    // Restarting first gets the write of the new contact over with, so the bytes and time taken
    // next are a settled baseline.
    RestartWindows();
    const QString file = AppFile(kPhoneBookFile);
    const QByteArray before = vtest::ReadFileBytes(file);
    const QDateTime modified = QFileInfo(file).lastModified();
    // Open, look, search, close: nothing is written.
    win->cxTextEditPB_Search->setText("S");
    QString number;
    gContactsServices->LookupNumberByName("Still", number);
    RestartWindows();
    EXPECT_EQ(vtest::ReadFileBytes(file), before);
    // The time catches a rewrite with identical content, which comparing bytes alone would miss.
    EXPECT_EQ(QFileInfo(file).lastModified(), modified);
}

} // namespace

// The dataset files from outside: what the sqlite3 program reads in them and
// writes to their layout, files that are not datasets, files left untouched,
// a writer killed with SIGKILL, copies (Save As, backups) and replacing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <sys/stat.h>

#include "common/TestEnv.h"
#include "platform/Dataset.h"
#include "platform/test_dataset_tables.h"

using namespace vplat;

namespace {

// Runs the sqlite3 program on file (an argument list, no shell).
QString Sqlite3(const QString& file, const QString& sql)
{
    QProcess p;
    // The list mode separates columns with | and rows with line ends, and prints NULL as nothing;
    // the expected strings in the tests are written in that form.
    p.start("sqlite3", {"-batch", "-noheader", "-list", file, sql});
    // After 30 seconds the test is marked failed and an empty text returned, so the caller goes on
    // to its own checks. The QProcess destructor ends a program that is still running.
    if (!p.waitForFinished(30000)) {
        ADD_FAILURE() << "sqlite3 did not finish";
        return QString();
    }
    // An SQL error shows as a nonzero exit code. The failure is not fatal because ASSERT cannot be
    // used in a function that returns a value.
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // Trimming drops the line end after the last row; without it a split at '\n' would give one
    // empty entry too many.
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The NAME values in the table's own order, so the result can be compared directly with what
// sqlite3 returns for ORDER BY _ORDER.
QStringList Names(const Dataset& ds)
{
    QStringList out;
    for (Bookmark b : ds.AllBookmarks())
        out << ds.Row(b).FieldByName("NAME").AsString();
    return out;
}

// The record takes its fields from ds but is not in the table yet: the caller decides where it
// goes with Append, Insert or InsertBefore.
Record Named(const Dataset& ds, const QString& name)
{
    Record r = ds.NewRecord();
    r.SetAsString("NAME", name);
    return r;
}

// Content and modification time together: a file rewritten with the same bytes still shows by its
// time.
struct FileStamp {
    QByteArray bytes;
    timespec mtime{};
};

FileStamp Stamp(const QString& path)
{
    FileStamp s;
    s.bytes = vtest::ReadFileBytes(path);
    struct stat st;
    // If stat fails the time stays zero, so a file that vanished between two stamps differs in its
    // time from one that was there.
    if (::stat(QFile::encodeName(path).constData(), &st) == 0)
        s.mtime = st.st_mtim;
    return s;
}

void ExpectSame(const FileStamp& a, const FileStamp& b)
{
    EXPECT_EQ(a.bytes, b.bytes);
    // Compared down to the nanosecond, since a rewrite can happen within the same second as the
    // first stamp.
    EXPECT_EQ(a.mtime.tv_sec, b.mtime.tv_sec);
    EXPECT_EQ(a.mtime.tv_nsec, b.mtime.tv_nsec);
}

} // namespace

// Builds four rows through the different ways of adding one, then has a second process look at
// columns, order and value types while ds still holds the file.
TEST(DatasetFile, TheSqliteProgramReadsAPhonebook)
{
    const QString path = vtest::MakeTempFolder("cli") + "/PhoneBook.cds";
    Dataset ds;
    ASSERT_TRUE(ds.CreateDataSet(path, PhoneBookFields()));
    // The bookmark keeps pointing at "c" while rows go in around it: [c], then Insert at the first
    // row gives [O'Neil, c], InsertBefore(c) gives [O'Neil, 100%, c], and Append puts d at the
    // end. The quote and the percent sign would break SQL or format strings put together without
    // care.
    const Bookmark c = ds.Append(Named(ds, "c"));
    ds.First();
    ds.Insert(Named(ds, "O'Neil"));
    ds.InsertBefore(c, Named(ds, "100%"));
    Record d = Named(ds, "d");
    // Digits with leading zeros show whether the column keeps text as text. SQLite gives a type
    // name containing TEXT text affinity, so "007" stays; in a column declared plain MEMO it would
    // become the number 7.
    d.SetAsString("MEMO", "007");
    d.SetAsInteger("RELATED_WND", 0);
    ds.Append(d);
    ASSERT_EQ(Names(ds), QStringList({"O'Neil", "100%", "c", "d"}));

    // Read while the program has the file open.
    // The columns as the file layout declares them.
    const char* declared[]
        = {"TEXT(255)", "TEXT(50)",  "TEXT(50)", "TEXT(50)", "TEXT(50)",  "TEXT(50)",  "TEXT(50)", "TEXT(50)",
           "TEXT(255)", "TEXT(255)", "TEXT(50)", "TEXT(50)", "TEXT(255)", "MEMO TEXT", "INTEGER"};
    QStringList expected;
    int cid = 0;
    for (const FieldDef& f : PhoneBookFields()) {
        expected << QString("%1|%2|%3|0||0").arg(cid).arg(f.name, cid < 15 ? declared[cid] : "TEXT(50)");
        ++cid;
    }
    // The order key comes after the program's own fields and is the one column declared NOT NULL.
    expected << QString("%1|_ORDER|INTEGER|1||0").arg(cid);
    EXPECT_EQ(Sqlite3(path, "PRAGMA table_info(DATA);").split('\n'), expected);
    EXPECT_EQ(Sqlite3(path, "SELECT NAME FROM DATA ORDER BY _ORDER;").split('\n'), Names(ds));
    // OFFICE was never set in row d and still has the type text: an unset text field is stored as
    // an empty text, not as NULL.
    EXPECT_EQ(
        Sqlite3(path,
                "SELECT typeof(MEMO), MEMO, typeof(RELATED_WND), typeof(OFFICE) FROM DATA WHERE NAME='d';"),
        "text|007|integer|text");
    EXPECT_EQ(Sqlite3(path, "PRAGMA application_id; PRAGMA user_version; PRAGMA journal_mode;"),
              QString("%1\n1\nwal").arg(0x56434453));

    // Dates: the stored text form, NULL when empty.
    const QString log = QFileInfo(path).absolutePath() + "/CallLog.cds";
    Dataset calls;
    ASSERT_TRUE(calls.CreateDataSet(log, CallLogFields()));
    Record r = calls.NewRecord();
    r.SetAsString("CALL_TYPE", "IN");
    // Five milliseconds must come out as .005; without the zero padding the text would read as
    // half a second.
    r.SetAsDateTime("DATE_TIME", QDateTime(QDate(2026, 12, 15), QTime(9, 26, 11, 5)));
    calls.Append(r);
    // The same record is changed and appended again. The first row must keep its date, which the
    // query below shows.
    r.Clear("DATE_TIME");
    calls.Append(r);
    EXPECT_EQ(Sqlite3(log, "SELECT typeof(DATE_TIME), DATE_TIME FROM DATA ORDER BY _ORDER;"),
              "text|2026-12-15 09:26:11.005\nnull|");
}

// Opens a file with awkward values made by another program, checks that reading leaves it alone,
// then that inserting repairs the order keys and keeps the old texts.
TEST(DatasetFile, AFileTheSqliteProgramWritesOpens)
{
    const QString path = vtest::MakeTempFolder("cli") + "/Hand.cds";
    // Repeated and missing order keys, a text too long for its field, an
    // integer beyond 32 bits and a date that does not parse.
    Sqlite3(
        path,
        "CREATE TABLE DATA (NAME TEXT(5), N INTEGER, NOTE MEMO TEXT, D DATETIME, _ORDER INTEGER NOT NULL);"
        "INSERT INTO DATA VALUES ('c', 3, 'x', '2026-01-02 03:04:05', 30);"
        "INSERT INTO DATA VALUES ('a', NULL, '007', NULL, 10);"
        "INSERT INTO DATA VALUES ('b', 2, '', '2026-01-02', 20);"
        "INSERT INTO DATA VALUES ('toolong', 99999999999, 'n', 'garbage', 20);");
    // The file has neither an application id nor a user version, so both are 0. That is accepted,
    // while the foreign id 42 and version 2 in the next test are refused.
    const FieldList fields
        = {StringField("NAME", 5), IntegerField("N"), MemoField("NOTE"), DateTimeField("D")};
    // Taken after sqlite3 has ended; the block below closes the table before the second stamp is
    // compared.
    const FileStamp before = Stamp(path);
    {
        Dataset ds;
        ASSERT_TRUE(ds.Open(path, fields)) << ds.LastError().toStdString();
        // Sorted by key: a (10), b and toolong (both 20), c (30). Rows with equal keys keep the
        // order they were inserted in, and the long name is cut to its five characters.
        EXPECT_EQ(Names(ds), QStringList({"a", "b", "toolo", "c"}));
        ds.Locate("NAME", {"toolo"}, false);
        // 99999999999 does not fit a 32-bit integer and reads as NULL, as does the date that
        // cannot be parsed; the row itself is kept.
        EXPECT_TRUE(ds.FieldByName("N").IsNull());
        EXPECT_TRUE(ds.FieldByName("D").IsNull());
        ds.Locate("NAME", {"a"}, false);
        EXPECT_EQ(ds.FieldByName("NOTE").AsString(), "007");
        ds.Locate("NAME", {"c"}, false);
        EXPECT_EQ(ds.FieldByName("N").AsInteger(), 3);
        EXPECT_EQ(ds.FieldByName("D").AsDateTime(), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    }
    ExpectSame(Stamp(path), before); // read and closed: not a byte changed
    {
        Dataset ds;
        ASSERT_TRUE(ds.Open(path, fields));
        // The cursor stands on c, so Insert puts m right before it, between the rows with keys 20
        // and 30.
        ds.Locate("NAME", {"c"}, false);
        ds.Insert(Named(ds, "m"));
        ds.Append(Named(ds, "z"));
    }
    // The name is still "toolong" in the file: the cut applies to the value read, and adding other
    // rows does not write it back.
    EXPECT_EQ(Sqlite3(path, "SELECT NAME FROM DATA ORDER BY _ORDER;"), "a\nb\ntoolong\nm\nc\nz");
    // Six rows and six different keys: the key 20 that b and toolong shared has been split up by
    // the writes.
    EXPECT_EQ(Sqlite3(path, "SELECT count(DISTINCT _ORDER) FROM DATA;"), "6");
    Dataset ds;
    ASSERT_TRUE(ds.Open(path, fields));
    EXPECT_EQ(Names(ds), QStringList({"a", "b", "toolo", "m", "c", "z"}));
}

// Open has to recognise a dataset from the file alone, as no field list is passed. Each refusal
// must give a reason and leave no trace on disk.
TEST(DatasetFile, FilesThatAreNotDatasetsAreRefusedUntouched)
{
    const QString dir = vtest::MakeTempFolder("refuse");
    struct Case {
        const char* what;
        QByteArray bytes; // written as they are
        const char* sql;  // else made by the sqlite3 program
    } cases[] = {
        {"garbage", QByteArray(4096, 'g'), nullptr},
        {"empty file", QByteArray(), nullptr},
        {"a text file", "IMG_PATH,NAME\nx,y\n", nullptr},
        {"another table", {}, "CREATE TABLE T (NAME TEXT(5), _ORDER INTEGER);"},
        {"no order column", {}, "CREATE TABLE DATA (NAME TEXT(5));"},
        {"unknown type", {}, "CREATE TABLE DATA (NAME BLOB, _ORDER INTEGER);"},
        {"bare MEMO", {}, "CREATE TABLE DATA (NOTE MEMO, _ORDER INTEGER);"},
        {"text without size", {}, "CREATE TABLE DATA (NAME TEXT, _ORDER INTEGER);"},
        {"bad field name", {}, "CREATE TABLE DATA (\"NA ME\" TEXT(5), _ORDER INTEGER);"},
        {"another program's file",
         {},
         "PRAGMA application_id=42; CREATE TABLE DATA (NAME TEXT(5), _ORDER INTEGER);"},
        {"a later version", {}, "PRAGMA user_version=2; CREATE TABLE DATA (NAME TEXT(5), _ORDER INTEGER);"},
        {"a view", {}, "CREATE TABLE X (NAME TEXT(5), _ORDER INTEGER); CREATE VIEW DATA AS SELECT * FROM X;"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = dir + QString("/f%1.cds").arg(i++);
        // A null sql means the bytes are written as they are, which is how the empty file gets its
        // zero bytes.
        if (c.sql)
            Sqlite3(path, c.sql);
        else
            vtest::WriteFileBytes(path, c.bytes);
        const FileStamp before = Stamp(path);
        Dataset ds;
        EXPECT_FALSE(ds.Open(path));
        EXPECT_FALSE(ds.IsOpen());
        EXPECT_FALSE(ds.LastError().isEmpty());
        ExpectSame(Stamp(path), before);
        // Looking at a file must not turn it to WAL mode or leave a journal beside it, not even
        // for a valid SQLite database with the wrong table.
        EXPECT_FALSE(QFileInfo::exists(path + "-wal"));
    }
    Dataset ds;
    // Open never creates: a missing path is an error and stays missing.
    EXPECT_FALSE(ds.Open(dir + "/missing.cds"));
    EXPECT_FALSE(QFileInfo::exists(dir + "/missing.cds"));
    EXPECT_FALSE(ds.Open(dir));
    // Opening a FIFO for reading normally blocks until someone opens it for writing. OpenOrCreate
    // must refuse it as well rather than take it for a file to be created.
    const QString fifo = dir + "/fifo.cds";
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(ds.Open(fifo)); // returns at once instead of waiting for a writer
    EXPECT_FALSE(ds.OpenOrCreate(fifo, SchDialFields()));
}

// Stamps the file after the table is closed, then runs through actions that have nothing to write
// and expects the same bytes and the same time.
TEST(DatasetFile, AnUnchangedTableLeavesItsFileUntouched)
{
    const QString path = vtest::MakeTempFolder("same") + "/SchDial.cds";
    {
        Dataset ds;
        ASSERT_TRUE(ds.CreateDataSet(path, SchDialFields()));
        for (const char* n : {"a", "b", "c"})
            ds.Append(Named(ds, n));
    }
    const FileStamp before = Stamp(path);
    // The second round opens a file the program has already opened and closed once, so a change
    // made only on reopening would show too.
    for (int round = 0; round < 2; ++round) {
        Dataset ds;
        ASSERT_TRUE(ds.Open(path, SchDialFields()));
        const int name = ds.FieldIndex("NAME");
        // The filter leaves a and c for the loop below; b must still be there when it is cleared.
        ds.SetFilter([name](const RowView& r) { return r.Text(name) != u"b"; });
        // Posts that change no value, a locate, a save onto itself, an
        // empty delete: nothing to write.
        for (ds.First(); !ds.Eof(); ds.Next())
            ASSERT_TRUE(ds.Post(ds.GetBookmark(), ds.RecordAt(ds.GetBookmark())));
        // With the last argument true the search ignores case, so "C" finds "c".
        EXPECT_TRUE(ds.Locate("NAME", {"C"}, true));
        EXPECT_TRUE(ds.SaveToFile(path));
        EXPECT_TRUE(ds.Delete(std::vector<Bookmark>{}));
        ds.ClearFilter();
        EXPECT_EQ(ds.RecordCount(), 3);
    }
    ExpectSame(Stamp(path), before);
    EXPECT_FALSE(QFileInfo::exists(path + "-wal"));
}

// A helper process posts rows and prints a line for each; it is killed in the middle, and the rows
// it reported must be in the file.
TEST(DatasetFile, AKilledWriterLosesNothingPosted)
{
    const QString path = vtest::MakeTempFolder("kill") + "/PhoneBook.cds";
    QProcess p;
    // 100000 rows are far more than the 200 lines waited for, so the kill should hit a writer
    // still at work.
    p.start(QCoreApplication::applicationDirPath() + "/dataset_writer", {path, "100000"});
    ASSERT_TRUE(p.waitForStarted(10000));
    QByteArray out;
    while (out.count('\n') < 200) {
        ASSERT_TRUE(p.waitForReadyRead(20000)) << p.readAllStandardError().toStdString();
        out += p.readAllStandardOutput();
    }
    p.kill(); // SIGKILL: no destructor, no close, no checkpoint
    ASSERT_TRUE(p.waitForFinished(10000));
    // CrashExit shows the process ended by the signal; a normal end would have closed the file and
    // proved nothing.
    EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
    out += p.readAllStandardOutput();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    // Rows are counted from 0, so a last line "posted 249" means 250 rows. If the last line does
    // not begin that way, the lines before it are counted.
    const int posted
        = lines.back().startsWith("posted ") ? lines.back().mid(7).toInt() + 1 : lines.size() - 1;
    ASSERT_GE(posted, 200);

    Dataset ds;
    ASSERT_TRUE(ds.Open(path, PhoneBookFields())) << ds.LastError().toStdString();
    // There may be more rows than reported, as a row can be stored before its line is read here.
    // With 250 rows, names[0] must be r249 and names[249] r0.
    const QStringList names = Names(ds);
    ASSERT_GE(names.size(), posted);
    // Every row is there, newest on top, none twice.
    for (int i = 0; i < names.size(); ++i)
        ASSERT_EQ(names[i], "r" + QString::number(names.size() - 1 - i)) << i;
    EXPECT_EQ(Sqlite3(path, "PRAGMA integrity_check;"), "ok");
}

// Saves one table to new, existing, open and journal-laden targets, and reopens the results to see
// what they hold.
TEST(DatasetFile, CopiesHoldEveryRowAndReplaceTheirTarget)
{
    const QString dir = vtest::MakeTempFolder("copy");
    const FieldList fields = SchDialFields();
    Dataset ds;
    ASSERT_TRUE(ds.CreateDataSet(dir + "/SchDial.cds", fields));
    for (const char* n : {"a", "b", "c"})
        ds.Append(Named(ds, n));
    const int name = ds.FieldIndex("NAME");
    ds.SetFilter([name](const RowView& r) { return r.Text(name) == u"b"; });

    // A copy holds every row, filter or not, and stays as it was written.
    ASSERT_TRUE(ds.SaveToFile(dir + "/PhoneBook_2026-12-15 09_26_11.cds"));
    // Added after the first copy: that copy must stay at a, b, c, while the next one has d as
    // well.
    ds.Append(Named(ds, "d"));
    // Over an existing file of other content.
    vtest::WriteFileBytes(dir + "/old.cds", "old bytes");
    ASSERT_TRUE(ds.SaveToFile(dir + "/old.cds"));
    // SaveToFile writes a copy and does not move the table to it; later changes still go to
    // SchDial.cds.
    EXPECT_EQ(ds.FileName(), dir + "/SchDial.cds");
    {
        // Opening a second file with the same object lets go of the first, so afterwards it is
        // old.cds that copy holds open.
        Dataset copy;
        ASSERT_TRUE(copy.Open(dir + "/PhoneBook_2026-12-15 09_26_11.cds", fields));
        EXPECT_EQ(Names(copy), QStringList({"a", "b", "c"}));
        ASSERT_TRUE(copy.Open(dir + "/old.cds", fields));
        EXPECT_EQ(Names(copy), QStringList({"a", "b", "c", "d"}));
        // A file open in another table is not replaced under it.
        EXPECT_FALSE(ds.SaveToFile(dir + "/old.cds"));
        EXPECT_EQ(Names(copy), QStringList({"a", "b", "c", "d"}));
    }

    // A journal an earlier program left beside the target belongs to the old
    // file: the copy must not get its pages.
    const QString t = dir + "/T.cds", t2 = dir + "/T2.cds";
    // w stays open on purpose: its rows are then still in T.cds-wal, and the two files copied to
    // T2 look like those of a program that ended without closing.
    Dataset w;
    ASSERT_TRUE(w.CreateDataSet(t, fields));
    for (const char* n : {"old1", "old2"})
        w.Append(Named(w, n));
    ASSERT_TRUE(QFileInfo::exists(t + "-wal"));
    vtest::WriteFileBytes(t2, vtest::ReadFileBytes(t));
    vtest::WriteFileBytes(t2 + "-wal", vtest::ReadFileBytes(t + "-wal"));
    // If the old -wal stayed beside the new file, SQLite could take its pages for part of it, and
    // old1 and old2 might come back or the copy be damaged.
    ASSERT_TRUE(ds.SaveToFile(t2));
    Dataset check;
    ASSERT_TRUE(check.Open(t2, fields));
    EXPECT_EQ(Names(check), QStringList({"a", "b", "c", "d"}));

    // The fake saves too.
    Dataset mem;
    ASSERT_TRUE(mem.CreateInMemory(fields));
    mem.Append(Named(mem, "m"));
    ASSERT_TRUE(mem.SaveToFile(dir + "/mem.cds"));
    ASSERT_TRUE(check.Open(dir + "/mem.cds", fields));
    EXPECT_EQ(Names(check), QStringList({"m"}));
}

// One table at a time may hold a file. The holder itself may start the file afresh, and other
// tables get it only after Close.
TEST(DatasetFile, ANewTableReplacesTheFileWhenNoOtherTableHasIt)
{
    const QString dir = vtest::MakeTempFolder("new");
    const QString path = dir + "/PhoneBook.cds";
    const FieldList fields = PhoneBookFields();
    Dataset book;
    ASSERT_TRUE(book.OpenOrCreate(path, fields));
    for (const char* n : {"a", "b"})
        book.Append(Named(book, n));

    Dataset other;
    const FileStamp before = Stamp(path);
    EXPECT_FALSE(other.Open(path));
    EXPECT_FALSE(other.CreateDataSet(path, fields));
    ExpectSame(Stamp(path), before);

    // The phonebook's New: a backup, then an empty table in the same file.
    ASSERT_TRUE(book.SaveToFile(dir + "/PhoneBook_backup.cds"));
    // The same call that failed for other succeeds for book, because book is the table that has
    // the file open.
    ASSERT_TRUE(book.CreateDataSet(path, fields));
    EXPECT_EQ(book.RecordCount(), 0);
    EXPECT_EQ(book.FileName(), path);
    book.Append(Named(book, "new"));
    book.Close();
    ASSERT_TRUE(other.Open(path, fields));
    EXPECT_EQ(Names(other), QStringList({"new"}));
    // The backup was made before the file was emptied and must not have followed it.
    ASSERT_TRUE(other.Open(dir + "/PhoneBook_backup.cds", fields));
    EXPECT_EQ(Names(other), QStringList({"a", "b"}));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask leaves the permission bits and drops the file type. A phonebook is private, so a
    // new file is for its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The dataset layer's table in memory and on file: field lists, row order
// after reopen, bookmarks, the cursor, filters, locate, values cut to their
// fields, failed writes and the notifications.
#include <gtest/gtest.h>

#include <QFile>
#include <functional>
#include <map>
#include <sqlite3.h>

#include "common/TestEnv.h"
#include "platform/Dataset.h"
#include "platform/test_dataset_tables.h"

using namespace vplat;

namespace {

FieldList Contacts()
{
    return {StringField("NAME", 10), StringField("MAIN_NUM", 20), MemoField("NOTE"), IntegerField("N"),
            DateTimeField("WHEN")};
}

Record Contact(const Dataset& ds, const QString& name, const QString& number = QString())
{
    Record r = ds.NewRecord();
    r.SetAsString("NAME", name);
    r.SetAsString("MAIN_NUM", number);
    return r;
}

// The rows the cursor walks, by name.
QStringList Walk(Dataset& ds)
{
    // Moves the cursor: it ends at Eof, and the row that was current before is lost. Under a
    // filter the list holds just the shown rows.
    QStringList out;
    for (ds.First(); !ds.Eof(); ds.Next())
        out << ds.FieldByName("NAME").AsString();
    return out;
}

QStringList AllNames(const Dataset& ds)
{
    QStringList out;
    for (Bookmark b : ds.AllBookmarks())
        out << ds.Row(b).FieldByName("NAME").AsString();
    return out;
}

QString NewPath(const QString& name)
{
    return vtest::MakeTempFolder("ds") + "/" + name;
}

} // namespace

TEST(DatasetFields, FourTablesCreatedAndReopened)
{
    // The count is written out by hand, because a list compared with the file made from it would
    // agree even after a field was added or dropped.
    struct Case {
        const char* file;
        FieldList fields;
        int count;
    } cases[] = {
        {"PhoneBook.cds", PhoneBookFields(), 26},
        {"CallLog.cds", CallLogFields(), 6},
        {"RecList.cds", RecListFields(), 8},
        {"SchDial.cds", SchDialFields(), 5},
    };
    const QString dir = vtest::MakeTempFolder("tables");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = dir + "/" + c.file;
        ASSERT_EQ(static_cast<int>(c.fields.size()), c.count);
        {
            // The inner block ends this object before the next one opens the file, so the fields
            // compared below are read back from the file and not from memory.
            Dataset ds;
            ASSERT_TRUE(ds.CreateDataSet(path, c.fields)) << ds.LastError().toStdString();
            EXPECT_EQ(ds.RecordCount(), 0);
        }
        Dataset ds;
        ASSERT_TRUE(ds.Open(path)) << ds.LastError().toStdString();
        ASSERT_EQ(ds.Fields().size(), c.fields.size());
        for (size_t i = 0; i < c.fields.size(); ++i) {
            EXPECT_EQ(ds.Fields()[i].name, c.fields[i].name) << i;
            EXPECT_EQ(ds.Fields()[i].type, c.fields[i].type) << c.fields[i].name.toStdString();
            EXPECT_EQ(ds.Fields()[i].size, c.fields[i].size) << c.fields[i].name.toStdString();
        }
        ds.Close();
        EXPECT_TRUE(ds.Open(path, c.fields));
    }
    // The phonebook's open check: a file of another table is refused.
    Dataset ds;
    // Taken before the refused open, so the comparison shows that a mismatch leaves the file as it
    // was, with nothing converted or added.
    const QByteArray before = vtest::ReadFileBytes(dir + "/CallLog.cds");
    EXPECT_FALSE(ds.Open(dir + "/CallLog.cds", PhoneBookFields()));
    EXPECT_FALSE(ds.IsOpen());
    EXPECT_EQ(vtest::ReadFileBytes(dir + "/CallLog.cds"), before);
    // The same object opens another file after the refusal. Were this open to fail, the empty
    // string would fail the comparison, instead of front() reading from a list that may be empty.
    EXPECT_EQ(ds.Open(dir + "/PhoneBook.cds") ? ds.Fields().front().name : QString(), QString("IMG_PATH"));
}

TEST(DatasetFields, BadFieldListsAreRefused)
{
    struct Case {
        const char* what;
        FieldList fields;
    } cases[] = {
        {"no fields", {}},
        {"name twice in other case", {StringField("NAME", 5), StringField("name", 5)}},
        {"the order column's name", {StringField("_order", 5)}},
        {"quote in a name", {StringField("NA\"ME", 5)}},
        {"blank in a name", {StringField("NA ME", 5)}},
        {"leading digit", {StringField("1NAME", 5)}},
        {"string without size", {StringField("NAME", 0)}},
        {"string too wide", {StringField("NAME", kMaxStringFieldSize + 1)}},
        {"sized integer", {FieldDef{"N", FieldType::Integer, 4}}},
    };
    for (const Case& c : cases) {
        // A new object for each case, so a message in LastError stems from this case's own two
        // attempts, in memory and on file.
        Dataset ds;
        EXPECT_FALSE(ds.CreateInMemory(c.fields)) << c.what;
        EXPECT_FALSE(ds.CreateDataSet(NewPath("bad.cds"), c.fields)) << c.what;
        EXPECT_FALSE(ds.LastError().isEmpty()) << c.what;
    }
}

TEST(DatasetOrder, InsertsKeepTheirPlaceAfterReopen)
{
    struct Op {
        char kind; // 't' at the top, 'a' appended, 'b' before the row named `at`
        QString name;
        QString at;
    };
    // Each m row goes directly before z and so after the previous m row: a, m01, m02 up to m40, z.
    // The room between the newest row and z gets smaller with each insert, and the table has to
    // find new keys without changing the order.
    std::vector<Op> crowd = {{'a', "a", {}}, {'a', "z", {}}};
    QStringList crowdOrder = {"a"};
    // 40 inserts at one spot use up the gap between two keys.
    for (int i = 1; i <= 40; ++i) {
        const QString n = QString("m%1").arg(i, 2, 10, QChar('0'));
        crowd.push_back({'b', n, "z"});
        crowdOrder << n;
    }
    crowdOrder << "z";
    // The mixed case grows step by step: 3; 1 3; 1 2 3; 1 2 3 5; 1 2 3 4 5; 0 1 2 3 4 5. It
    // combines inserts at the top, in the middle and at the end, so each key has to fit between
    // those given before.
    struct Case {
        const char* what;
        std::vector<Op> ops;
        QStringList expected;
    } cases[] = {
        {"writers insert at the top", {{'t', "a", {}}, {'t', "b", {}}, {'t', "c", {}}}, {"c", "b", "a"}},
        {"appends after the top", {{'a', "a", {}}, {'a', "b", {}}, {'t', "c", {}}}, {"c", "a", "b"}},
        {"in the middle", {{'a', "a", {}}, {'a', "c", {}}, {'b', "b", "c"}}, {"a", "b", "c"}},
        {"before the first", {{'a', "a", {}}, {'b', "z", "a"}}, {"z", "a"}},
        {"mixed",
         {{'t', "3", {}}, {'t', "1", {}}, {'b', "2", "3"}, {'a', "5", {}}, {'b', "4", "5"}, {'t', "0", {}}},
         {"0", "1", "2", "3", "4", "5"}},
        {"many at one spot", crowd, crowdOrder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = NewPath("order.cds");
        {
            Dataset ds;
            ASSERT_TRUE(ds.CreateDataSet(path, Contacts()));
            // Finds the target row of a 'b' step by its name. The target has to be inserted
            // earlier in the same case, since at() throws for an unknown name, and names must not
            // repeat within a case, as a second one would replace the first bookmark.
            std::map<QString, Bookmark> marks;
            for (const Op& op : c.ops) {
                Bookmark b = kNoBookmark;
                if (op.kind == 't')
                    b = ds.InsertBefore(ds.AllBookmarks().empty() ? kNoBookmark : ds.AllBookmarks().front(),
                                        Contact(ds, op.name));
                else if (op.kind == 'a')
                    b = ds.Append(Contact(ds, op.name));
                else
                    b = ds.InsertBefore(marks.at(op.at), Contact(ds, op.name));
                ASSERT_NE(b, kNoBookmark) << op.name.toStdString() << ": " << ds.LastError().toStdString();
                marks[op.name] = b;
            }
            EXPECT_EQ(AllNames(ds), c.expected);
        }
        Dataset again;
        ASSERT_TRUE(again.Open(path, Contacts()));
        EXPECT_EQ(Walk(again), c.expected);
    }
}

TEST(DatasetOrder, InsertGoesBeforeTheCurrentRow)
{
    Dataset ds;
    ASSERT_TRUE(ds.CreateInMemory(Contacts()));
    // Empty table: the insert is the first row and becomes current.
    const Bookmark b = ds.Insert(Contact(ds, "b"));
    EXPECT_EQ(ds.GetBookmark(), b);
    ds.Append(Contact(ds, "d"));
    // Insert works from the current row, so the cursor is set first: on d, c goes before it and
    // becomes current; then on b, a goes before that.
    ds.Last();
    ds.Insert(Contact(ds, "c"));
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), "c");
    ds.First();
    ds.Insert(Contact(ds, "a"));
    EXPECT_EQ(Walk(ds), QStringList({"a", "b", "c", "d"}));
}

TEST(DatasetBookmarks, SurviveDeletesOfOtherRows)
{
    Dataset ds;
    ASSERT_TRUE(ds.CreateDataSet(NewPath("marks.cds"), Contacts()));
    std::vector<Bookmark> m;
    for (const char* n : {"a", "b", "c", "d"})
        m.push_back(ds.Append(Contact(ds, n, QString(n) + "1")));
    ASSERT_TRUE(ds.Delete(m[1]));
    ASSERT_TRUE(ds.Delete(m[3])); // the newest row: a file would hand its rowid out again
    EXPECT_TRUE(ds.GotoBookmark(m[2]));
    EXPECT_EQ(ds.FieldByName("MAIN_NUM").AsString(), "c1");
    EXPECT_TRUE(ds.BookmarkValid(m[0]));

    // A new row never takes a deleted row's bookmark, so a stale one (an
    // editor whose row went away) cannot write into it.
    const Bookmark e = ds.Append(Contact(ds, "e"));
    for (Bookmark gone : {m[1], m[3]}) {
        EXPECT_NE(e, gone);
        EXPECT_FALSE(ds.BookmarkValid(gone));
        EXPECT_FALSE(ds.GotoBookmark(gone));
        EXPECT_FALSE(ds.Post(gone, Contact(ds, "x")));
        EXPECT_FALSE(ds.RecordAt(gone).IsValid());
        EXPECT_EQ(ds.InsertBefore(gone, Contact(ds, "x")), kNoBookmark);
    }
    EXPECT_EQ(AllNames(ds), QStringList({"a", "c", "e"}));

    // Another table's bookmarks name nothing here.
    Dataset other;
    ASSERT_TRUE(other.CreateInMemory(Contacts()));
    // Both o and a are the first row of their table. Bookmarks counted from the same start in each
    // table would be equal here, so they have to differ across objects as well.
    const Bookmark o = other.Append(Contact(other, "o"));
    EXPECT_FALSE(ds.BookmarkValid(o));
    EXPECT_FALSE(other.BookmarkValid(m[0]));
}

TEST(DatasetCursor, WalkHonoursTheFilter)
{
    Dataset ds;
    ASSERT_TRUE(ds.CreateInMemory(Contacts()));
    for (const char* n : {"Ann", "bob", "Abe", "cid", "Amy"})
        ds.Append(Contact(ds, n));
    const int name = ds.FieldIndex("NAME");
    // Shows Ann, Abe and Amy. The field index is looked up once and copied into the function, so
    // it stays right just as long as the table keeps this field list.
    ds.SetFilter([name](const RowView& r) { return r.Text(name).startsWith(u"a", Qt::CaseInsensitive); });
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(ds.TotalCount(), 5);
    EXPECT_EQ(Walk(ds), QStringList({"Ann", "Abe", "Amy"}));
    EXPECT_TRUE(ds.Eof());

    ds.First();
    EXPECT_TRUE(ds.Bof());
    EXPECT_FALSE(ds.Eof());
    ds.Next();
    // RecNo counts from zero among the shown rows: Abe is 1, though the hidden bob lies between
    // Ann and Abe in the table.
    EXPECT_EQ(ds.RecNo(), 1);
    ds.Prior();
    ds.Prior();
    EXPECT_TRUE(ds.Bof());
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), "Ann");
    // Last sets Eof although Amy is still current, while Next onto the last row leaves Eof false;
    // otherwise Walk would miss that row. A loop that ends on Eof therefore has to begin with
    // First.
    ds.Last();
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), "Amy");

    // A hidden row cannot become current.
    const Bookmark bob = ds.Find([name](const RowView& r) { return r.Text(name) == u"bob"; });
    ASSERT_NE(bob, kNoBookmark);
    EXPECT_FALSE(ds.GotoBookmark(bob));
    EXPECT_EQ(ds.IndexOf(bob), -1);
    EXPECT_TRUE(ds.BookmarkValid(bob));

    // Deleting the current row moves to the next shown one, at the end to
    // the previous one.
    ds.First();
    // Ann goes, and Abe follows as the next shown row. Then the cursor is put on Amy, the last
    // one, and deleting that row leads back to Abe, the single shown row left.
    ASSERT_TRUE(ds.Delete());
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), "Abe");
    ds.Last();
    ASSERT_TRUE(ds.Delete());
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), "Abe");
    EXPECT_EQ(ds.RecordCount(), 1);

    // A post that hides the current row moves the cursor off it; one that
    // shows a row brings it in at its place.
    Record r = ds.RecordAt(ds.GetBookmark());
    r.SetAsString("NAME", "zed");
    // The row named zed stays in the table, out of sight: with no shown row left the cursor has
    // none either, and GetBookmark gives kNoBookmark.
    ASSERT_TRUE(ds.Post(ds.GetBookmark(), r));
    EXPECT_EQ(ds.RecordCount(), 0);
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.GetBookmark(), kNoBookmark);
    Record rb = ds.RecordAt(bob);
    rb.SetAsString("NAME", "abby");
    ASSERT_TRUE(ds.Post(bob, rb));
    EXPECT_EQ(Walk(ds), QStringList({"abby"}));

    // An insert the filter hides leaves the cursor; clearing the filter
    // shows every row, cursor on the first.
    ds.First();
    // The row abby is current, so xavier is placed before it in the table even though the filter
    // hides the new row. That place shows once the filter is cleared: xavier, abby, zed, cid.
    ds.Insert(Contact(ds, "xavier"));
    EXPECT_EQ(ds.GetBookmark(), bob);
    ds.ClearFilter();
    EXPECT_FALSE(ds.IsFiltered());
    EXPECT_EQ(Walk(ds), QStringList({"xavier", "abby", "zed", "cid"}));
}

TEST(DatasetFilter, NamePrefixInAnyLetterCase)
{
    Dataset ds;
    ASSERT_TRUE(ds.CreateInMemory(Contacts()));
    // The quote, "%" and "_" have a meaning in SQL text and patterns. These names make sure that a
    // search takes them as plain characters: "a_" finds a_b but not axb, and "100%" does not find
    // 1000. The pair with "Ü" and "ü" checks letter case beyond ASCII.
    const QStringList names
        = {"O'Neil", "o'neil", "ONeil", "100%", "1000", "a_b", "axb", "%x", "Ünal", "ünal", "Kim"};
    for (const QString& n : names)
        ds.Append(Contact(ds, n));
    const int name = ds.FieldIndex("NAME");
    struct Case {
        QString search;
        QStringList expected;
    } cases[] = {
        {"o'", {"O'Neil", "o'neil"}},
        {"O'NEIL", {"O'Neil", "o'neil"}},
        {"100%", {"100%"}},
        {"a_", {"a_b"}},
        {"%", {"%x"}},
        {"ü", {"Ünal", "ünal"}},
        {"'", {}},
        {"kim", {"Kim"}},
        {"Kimberly", {}},
        {"eil", {}}, // contains, not begins with
    };
    for (const Case& c : cases) {
        const QString t = c.search;
        ds.SetFilter([name, t](const RowView& r) { return r.Text(name).startsWith(t, Qt::CaseInsensitive); });
        EXPECT_EQ(Walk(ds), c.expected) << c.search.toStdString();
        EXPECT_EQ(ds.RecordCount(), c.expected.size()) << c.search.toStdString();
    }
    ds.ClearFilter();
    EXPECT_EQ(Walk(ds), names);
}

TEST(DatasetLocate, SeveralFieldsInAnyLetterCase)
{
    Dataset ds;
    ASSERT_TRUE(ds.CreateInMemory(Contacts()));
    // O Neil and o neil differ just in letter case, so a search that ignores case has to tell them
    // apart by MAIN_NUM. N is 7 in each row and can be searched by the text "7".
    for (auto [n, m] :
         {std::pair{"O Neil", "100"}, {"o neil", "200"}, {"Kim", "100%"}, {"k_m", "1_0"}, {"Lee", ""}}) {
        Record r = Contact(ds, n, m);
        r.SetAsInteger("N", 7);
        ds.Append(r);
    }
    // A search succeeds when each named field equals its value as a whole. Take "kim" and "100":
    // the name fits Kim, but the number there is "100%", so no row is found. Field names may have
    // blanks around them and come in any letter case.
    struct Case {
        const char* fields;
        QStringList values;
        bool caseInsensitive;
        const char* found; // NAME of the row found, nullptr for none
    } cases[] = {
        {"NAME;MAIN_NUM", {"o neil", "100"}, true, "O Neil"},
        {"NAME;MAIN_NUM", {"O NEIL", "200"}, true, "o neil"},
        {"name ; main_num", {"kim", "100%"}, true, "Kim"},
        {"NAME;MAIN_NUM", {"kim", "100"}, true, nullptr}, // whole values
        {"NAME;MAIN_NUM", {"k%", "1%"}, true, nullptr},   // "%" is itself
        {"NAME;MAIN_NUM", {"k_m", "1_0"}, true, "k_m"},   // "_" is itself
        {"NAME;MAIN_NUM", {"kXm", "1x0"}, true, nullptr},
        {"NAME;MAIN_NUM", {"o neil", "100"}, false, nullptr}, // letter case counts
        {"NAME", {"LEE"}, true, "Lee"},
        {"NAME;MAIN_NUM", {"Lee", ""}, false, "Lee"},
        {"NAME;N", {"Kim", "7"}, false, "Kim"},
        {"NAME;MAIN_NUM", {"Kim"}, true, nullptr},    // a value missing
        {"NAME;NOSUCH", {"Kim", "1"}, true, nullptr}, // an unknown field
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fields) + " " + c.values.join('|').toStdString());
        // Starts from the last row, Lee, so a search has to look at rows before the cursor as
        // well, and a failed one can be seen to leave the cursor there.
        ds.Last();
        const Bookmark before = ds.GetBookmark();
        const bool found = ds.Locate(c.fields, c.values, c.caseInsensitive);
        EXPECT_EQ(found, c.found != nullptr);
        if (c.found)
            EXPECT_EQ(ds.FieldByName("NAME").AsString(), QString(c.found));
        else
            EXPECT_EQ(ds.GetBookmark(), before); // the cursor stays
    }
    // Locate sees only the shown rows.
    const int name = ds.FieldIndex("NAME");
    ds.SetFilter([name](const RowView& r) { return r.Text(name) != u"Kim"; });
    EXPECT_FALSE(ds.Locate("NAME", {"kim"}, true));
}

TEST(DatasetFind, SeesEveryRowAndLeavesTheCursor)
{
    Dataset ds;
    ASSERT_TRUE(ds.CreateInMemory(PhoneBookFields()));
    const char* hidden[] = {"HIDDEN_MAIN_NUM", "HIDDEN_OFFICE_TEL1", "HIDDEN_OFFICE_TEL2", "HIDDEN_HOME_TEL",
                            "HIDDEN_CELLUAR"};
    for (int i = 0; i < 5; ++i) {
        // Row i has a number in hidden field i alone, such as 02555013 for n3 in the fourth field,
        // so each search below can hit one row and needs another column each time.
        Record r = ds.NewRecord();
        r.SetAsString("NAME", QString("n%1").arg(i));
        r.SetAsString(hidden[i], QString("0255501%1").arg(i));
        ds.Append(r);
    }
    std::vector<int> cols;
    for (const char* h : hidden)
        cols.push_back(ds.FieldIndex(h));
    // Builds a search function for one ending. The inner function copies n, so it does not depend
    // on the caller's string, but it holds cols by reference, so cols has to outlive each use.
    auto endsWith = [&](const QString& n) {
        return [&cols, n](const RowView& r) {
            for (int c : cols)
                if (r.Text(c).endsWith(n))
                    return true;
            return false;
        };
    };
    const int name = ds.FieldIndex("NAME");
    // Shows n0 alone: the searches for n1 to n4 succeed just because Find looks at hidden rows
    // too, unlike Locate.
    ds.SetFilter([name](const RowView& r) { return r.Text(name) == u"n0"; });
    ds.First();
    const Bookmark cursor = ds.GetBookmark();
    for (int i = 0; i < 5; ++i) {
        const Bookmark b = ds.Find(endsWith(QString("5501%1").arg(i)));
        ASSERT_NE(b, kNoBookmark) << i;
        EXPECT_EQ(ds.Row(b).FieldByName("NAME").AsString(), QString("n%1").arg(i));
    }
    EXPECT_EQ(ds.Find(endsWith("99")), kNoBookmark);
    EXPECT_EQ(ds.GetBookmark(), cursor);
}

TEST(DatasetValues, TextIsCutToItsFieldByEveryWriter)
{
    Dataset ds;
    ASSERT_TRUE(
        ds.CreateInMemory({StringField("S", 5), MemoField("M"), IntegerField("N"), DateTimeField("D")}));
    // Field width counts UTF-16 units, and a cut must not split a pair. "abcd" plus this character
    // is six units; a cut at five would leave half of the pair, so the text ends at "abcd". With
    // "ab" before it the pair ends at unit four, and "c" still fits.
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
    struct Case {
        const char* what;
        std::function<bool(Record&)> write;
        const char* field;
        QString expected;
    } cases[] = {
        {"longer text", [](Record& r) { return r.SetAsString("S", "abcdefgh"); }, "S", "abcde"},
        {"exact width", [](Record& r) { return r.SetAsString("S", "abcde"); }, "S", "abcde"},
        {"pair at the edge", [&](Record& r) { return r.SetAsString("S", "abcd" + smile); }, "S", "abcd"},
        {"pair inside", [&](Record& r) { return r.SetAsString("S", "ab" + smile + "cd"); }, "S",
         "ab" + smile + "c"},
        {"integer into text", [](Record& r) { return r.SetAsInteger("S", 1234567); }, "S", "12345"},
        {"date into text",
         [](Record& r) { return r.SetAsDateTime("S", QDateTime(QDate(2026, 12, 15), QTime(9, 26))); }, "S",
         "2026-"},
        {"memo is not cut", [](Record& r) { return r.SetAsString("M", QString(10000, 'x')); }, "M",
         QString(10000, 'x')},
    };
    for (const Case& c : cases) {
        Record r = ds.NewRecord();
        // Cutting is no failure: the setters return true. The value is checked in the record and
        // again in the stored row, which shows that the cut happens when the field is set, before
        // Append.
        ASSERT_TRUE(c.write(r)) << c.what;
        EXPECT_EQ(r.FieldByName(c.field).AsString(), c.expected) << c.what;
        const Bookmark b = ds.Append(r);
        EXPECT_EQ(ds.Row(b).FieldByName(c.field).AsString(), c.expected) << c.what;
    }
}

TEST(DatasetValues, TypedReadsAndWrites)
{
    Dataset ds;
    ASSERT_TRUE(ds.CreateInMemory({StringField("S", 20), IntegerField("N"), DateTimeField("D")}));
    const QDateTime when(QDate(2026, 12, 15), QTime(9, 26, 11, 250));
    // For refused input the expected columns show the values set beforehand, 7 and the date,
    // because a failed set keeps the old value. 2147483648 is one above the largest 32-bit
    // integer, so N stays 7.
    struct Case {
        const char* what;
        const char* field;
        QString input;
        bool accepted;
        QString asString;
        qint32 asInteger;
        bool isNull;
    } cases[] = {
        {"integer", "N", " 42 ", true, "42", 42, false},
        {"negative", "N", "-2147483648", true, "-2147483648", std::numeric_limits<qint32>::min(), false},
        {"beyond 32 bits", "N", "2147483648", false, "7", 7, false},
        {"not a number", "N", "abc", false, "7", 7, false},
        {"empty integer", "N", "", true, "", 0, true},
        {"date and time", "D", "2026-12-15 09:26:11", true, "2026-12-15 09:26:11", 0, false},
        {"T separator and fraction", "D", "2026-12-15T09:26:11.5", true, "2026-12-15 09:26:11", 0, false},
        {"date only", "D", "2026-12-15", true, "2026-12-15 00:00:00", 0, false},
        {"no such day", "D", "2026-02-30 10:00:00", false, "2026-12-15 09:26:11", 0, false},
        {"no such hour", "D", "2026-02-03 24:00:00", false, "2026-12-15 09:26:11", 0, false},
        {"zone suffix", "D", "2026-02-03 10:00:00Z", false, "2026-12-15 09:26:11", 0, false},
        {"empty date", "D", " ", true, "", 0, true},
        {"number in text", "S", "123", true, "123", 123, false},
        {"text in text", "S", "12a", true, "12a", 0, false},
    };
    for (const Case& c : cases) {
        Record r = ds.NewRecord();
        r.SetAsInteger("N", 7);
        r.SetAsDateTime("D", when);
        EXPECT_EQ(r.SetAsString(c.field, c.input), c.accepted) << c.what;
        const FieldValue v = r.FieldByName(c.field);
        EXPECT_EQ(v.AsString(), c.asString) << c.what;
        // Text that is not a whole number reads as zero and not as its leading digits: "12a" gives
        // 0, not 12. A date and a null read as zero as well.
        EXPECT_EQ(v.AsInteger(), c.asInteger) << c.what;
        EXPECT_EQ(v.IsNull(), c.isNull) << c.what;
    }
    Record r = ds.NewRecord();
    EXPECT_TRUE(r.FieldByName("N").IsNull());
    EXPECT_TRUE(r.SetAsDateTime("D", when));
    EXPECT_EQ(r.FieldByName("D").AsDateTime(), when);
    EXPECT_TRUE(r.SetAsDateTime("D", when.toUTC())); // any zone becomes local time
    EXPECT_EQ(r.FieldByName("D").AsDateTime(), when);
    EXPECT_FALSE(r.SetAsDateTime("N", when));
    EXPECT_FALSE(r.SetAsString("NOSUCH", "x"));
    EXPECT_FALSE(r.FieldByName("NOSUCH").IsValid());
    EXPECT_EQ(r.FieldByName("n").Def()->name, "N"); // names in any case
    EXPECT_TRUE(r.Clear("D"));
    EXPECT_FALSE(r.FieldByName("D").AsDateTime().isValid());
    // A record of another table is refused.
    Dataset other;
    ASSERT_TRUE(other.CreateInMemory({StringField("S", 21)}));
    EXPECT_EQ(ds.Append(other.NewRecord()), kNoBookmark);
    EXPECT_EQ(ds.Append(Record()), kNoBookmark);
}

TEST(DatasetWrite, FailedWriteChangesNothing)
{
    Dataset ds;
    ASSERT_TRUE(ds.CreateInMemory(Contacts()));
    const Bookmark a = ds.Append(Contact(ds, "a"));
    ds.Append(Contact(ds, "b"));
    // Counts the four signals about rows. They are connected after the two appends of the setup,
    // so the count has to stay at zero until a write succeeds.
    int notices = 0;
    QObject::connect(&ds, &Dataset::RowInserted, [&] { ++notices; });
    QObject::connect(&ds, &Dataset::RowChanged, [&] { ++notices; });
    QObject::connect(&ds, &Dataset::RowsDeleted, [&] { ++notices; });
    QObject::connect(&ds, &Dataset::DataReset, [&] { ++notices; });
    struct Case {
        const char* what;
        std::function<bool()> write;
    } cases[] = {
        {"insert", [&] { return ds.Insert(Contact(ds, "x")) != kNoBookmark; }},
        {"append", [&] { return ds.Append(Contact(ds, "x")) != kNoBookmark; }},
        {"post", [&] { return ds.Post(a, Contact(ds, "x")); }},
        {"delete", [&] { return ds.Delete(a); }},
        {"delete several", [&] { return ds.Delete(ds.AllBookmarks()); }},
        {"empty", [&] { return ds.EmptyDataSet(); }},
    };
    for (const Case& c : cases) {
        // Makes one write fail and no more: each case arms it anew, and the append after the loop
        // goes through without a reset.
        ds.SimulateWriteFailures(1);
        EXPECT_FALSE(c.write()) << c.what;
        EXPECT_FALSE(ds.LastError().isEmpty()) << c.what;
        EXPECT_EQ(AllNames(ds), QStringList({"a", "b"})) << c.what;
        EXPECT_EQ(notices, 0) << c.what;
    }
    EXPECT_NE(ds.Append(Contact(ds, "c")), kNoBookmark);
    EXPECT_EQ(notices, 1);
}

TEST(DatasetWrite, FileLockedByAnotherProgramFailsThenRecovers)
{
    const QString path = NewPath("locked.cds");
    Dataset ds;
    ASSERT_TRUE(ds.CreateDataSet(path, Contacts()));
    const Bookmark a = ds.Append(Contact(ds, "a"));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
    // The second connection plays the other program. EXCLUSIVE takes the lock at once and not at
    // the first write, so the append below is sure to meet it.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(ds.Append(Contact(ds, "b")), kNoBookmark);
    EXPECT_TRUE(ds.LastError().contains("lock")) << ds.LastError().toStdString();
    EXPECT_EQ(AllNames(ds), QStringList({"a"}));
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    Record r = Contact(ds, "a2");
    ASSERT_TRUE(ds.Post(a, r));
    ASSERT_NE(ds.Append(Contact(ds, "c")), kNoBookmark);
    // Reopening reads the file again, so the rows below show that the writes made after the lock
    // was released reached it and that b did not.
    ds.Close();
    ASSERT_TRUE(ds.Open(path));
    EXPECT_EQ(AllNames(ds), QStringList({"a2", "c"}));
}

TEST(DatasetNotify, SignalsFollowCommittedChanges)
{
    Dataset ds;
    std::vector<std::string> seen;
    // Connected before the table is created, because creating it already emits DataReset, the
    // first entry of the expected list.
    QObject::connect(&ds, &Dataset::RowInserted, [&](Bookmark) { seen.push_back("inserted"); });
    QObject::connect(&ds, &Dataset::RowChanged, [&](Bookmark) { seen.push_back("changed"); });
    QObject::connect(&ds, &Dataset::RowsDeleted, [&](const QList<Bookmark>& l) {
        seen.push_back("deleted " + std::to_string(l.size()));
    });
    QObject::connect(&ds, &Dataset::FilterChanged, [&] { seen.push_back("filter"); });
    QObject::connect(&ds, &Dataset::DataReset, [&] { seen.push_back("reset"); });
    ASSERT_TRUE(ds.CreateInMemory(Contacts()));
    const Bookmark a = ds.Append(Contact(ds, "a"));
    const Bookmark b = ds.Append(Contact(ds, "b"));
    ds.Post(a, ds.RecordAt(a)); // nothing changes: nothing written, nothing said
    ds.Post(a, Contact(ds, "a2"));
    // Two rows for four entries: the repeated a and kNoBookmark are passed over, and one signal
    // reports both rows.
    ds.Delete({a, b, a, kNoBookmark});
    ds.SetFilter([](const RowView&) { return true; });
    ds.EmptyDataSet(); // already empty
    ds.Append(Contact(ds, "c"));
    ds.EmptyDataSet();
    ds.Close();
    // What is absent matters as much as what is listed: the post without a change and the emptying
    // of an empty table add nothing. Emptying a table of one row gives a reset and not a deletion,
    // and Close gives the last reset.
    const std::vector<std::string> expected
        = {"reset", "inserted", "inserted", "changed", "deleted 2", "filter", "inserted", "reset", "reset"};
    EXPECT_EQ(seen, expected);
}

// The grid model over a dataset: rows and columns, values by type, sorting
// by a header click (the view only), following inserts, changes, deletes and
// filter changes with selections kept, and grid layouts stored and restored.
// Qt's model tester checks every signal against the model contract.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QDir>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>
#include <algorithm>

#include "common/TestEnv.h"
#include "platform/Dataset.h"
#include "platform/Registry.h"
#include "ui/DatasetModel.h"

using namespace vplat;
using vui::DatasetModel;

namespace {

// Collects the model tester's complaints (it reports through qWarning).
QStringList* gComplaints = nullptr;
// A message handler is a plain function without a context pointer, so the complaints travel
// through the global gComplaints. Any Qt warning or worse counts, not only the tester's, and
// nothing is passed on to the console; the texts appear only in the failure that TearDown reports.
void CollectWarnings(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (gComplaints && type != QtDebugMsg && type != QtInfoMsg)
        *gComplaints << msg;
}

// Gives each test an empty four-field table in memory and a place for Qt's warnings. A model made
// in a test body is destroyed before TearDown runs, so complaints raised while it goes away still
// fail the test.
class ModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The list is in place before the handler is installed, so no warning is lost in between.
        gComplaints = &m_complaints;
        m_oldHandler = qInstallMessageHandler(CollectWarnings);
        ASSERT_TRUE(ds.CreateInMemory({StringField("NAME", 50), StringField("MAIN_NUM", 50),
                                       IntegerField("N"), DateTimeField("DATE_TIME")}));
    }
    void TearDown() override
    {
        // The old handler comes back before the list is judged and destroyed; a handler left
        // installed would go on into the next tests.
        qInstallMessageHandler(m_oldHandler);
        gComplaints = nullptr;
        EXPECT_TRUE(m_complaints.isEmpty()) << m_complaints.join('\n').toStdString();
    }

    // Only name is required. With n = 5 the row gets MAIN_NUM "105" and N 5; with n = 0 it gets
    // "100" and N is never set, so the integer stays empty rather than zero. The default when is
    // an invalid date and leaves DATE_TIME without a value.
    Bookmark Add(const QString& name, int n = 0, const QDateTime& when = QDateTime(), bool top = false)
    {
        Record r = ds.NewRecord();
        r.SetAsString("NAME", name);
        r.SetAsString("MAIN_NUM", "10" + QString::number(n));
        if (n)
            r.SetAsInteger("N", n);
        r.SetAsDateTime("DATE_TIME", when);
        if (top) {
            // Insert works from the current row, so moving to the first one puts the new row ahead
            // of all others; Append puts it at the end.
            ds.First();
            return ds.Insert(r);
        }
        return ds.Append(r);
    }

    // Edits a copy of the record and posts it back under the same bookmark, which stays valid for
    // further renames. The ASSERT leaves only this helper, not the calling test.
    void Rename(Bookmark b, const QString& name)
    {
        Record r = ds.RecordAt(b);
        r.SetAsString("NAME", name);
        ASSERT_TRUE(ds.Post(b, r));
    }

    // Builds a model over ds with a tester attached. The last column names a field that the table
    // lacks, so every test using this model also runs with a column that has no data behind it.
    std::unique_ptr<DatasetModel> MakeModel()
    {
        auto m = std::make_unique<DatasetModel>(&ds,
                                                std::vector<DatasetModel::Column>{
                                                    {"PBName", "NAME", "Name"},
                                                    {"PBMainNumber", "MAIN_NUM", "Main Number"},
                                                    {"PBN", "N", "N"},
                                                    {"CLDateTime", "DATE_TIME", "Date & Time"},
                                                    {"PBGone", "NO_SUCH_FIELD", "Gone"},
                                                });
        // There is one tester per fixture: a second call replaces it, and the model made first is
        // no longer checked.
        m_tester = std::make_unique<QAbstractItemModelTester>(
            m.get(), QAbstractItemModelTester::FailureReportingMode::Warning);
        return m;
    }

    // Reads the texts in the model's row order, so the result shows sort and filter together. A
    // cell without a value comes out as an empty string.
    static QStringList Column(const DatasetModel& m, int column = 0)
    {
        QStringList out;
        for (int r = 0; r < m.rowCount(); ++r)
            out << m.data(m.index(r, column)).toString();
        return out;
    }

    Dataset ds;
    QStringList m_complaints;
    QtMessageHandler m_oldHandler = nullptr;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

} // namespace

TEST_F(ModelTest, RowsColumnsAndValues)
{
    const QDateTime when(QDate(2026, 12, 15), QTime(9, 26, 11));
    const Bookmark a = Add("Ann", 5, when);
    Add("bob");
    auto m = MakeModel();
    ASSERT_EQ(m->rowCount(), 2);
    ASSERT_EQ(m->columnCount(), 5);
    EXPECT_EQ(m->headerData(1, Qt::Horizontal).toString(), "Main Number");
    EXPECT_EQ(m->data(m->index(0, 0)).toString(), "Ann");
    // The type is checked as well as the value, because toInt would also turn a text "5" into 5.
    EXPECT_EQ(m->data(m->index(0, 2)).userType(), QMetaType::Int);
    EXPECT_EQ(m->data(m->index(0, 2)).toInt(), 5);
    EXPECT_EQ(m->data(m->index(0, 3)).toDateTime(), when);
    EXPECT_FALSE(m->data(m->index(1, 2)).isValid()); // empty integer: no value, not 0
    EXPECT_FALSE(m->data(m->index(1, 3)).isValid());
    EXPECT_FALSE(m->data(m->index(0, 4)).isValid()); // a field the table lacks
    EXPECT_EQ(m->data(m->index(0, 0), DatasetModel::BookmarkRole).toLongLong(), a);
    EXPECT_EQ(m->RowOf(a), 0);
    EXPECT_FALSE(m->flags(m->index(0, 0)) & Qt::ItemIsEditable);

    // Setting the same caption twice must signal once: the second call changes nothing.
    int headerChanges = 0;
    QObject::connect(m.get(), &QAbstractItemModel::headerDataChanged, [&] { ++headerChanges; });
    m->SetCaption(0, "이름");
    m->SetCaption(0, "이름");
    EXPECT_EQ(headerChanges, 1);
    EXPECT_EQ(m->headerData(0, Qt::Horizontal).toString(), "이름");
}

TEST_F(ModelTest, ATableThatGoesAwayEmptiesTheModel)
{
    // The test owns this table itself, since ds lives until after the test body and could not go
    // away under a living model.
    auto table = std::make_unique<Dataset>();
    ASSERT_TRUE(table->CreateInMemory({StringField("NAME", 50)}));
    Record r = table->NewRecord();
    r.SetAsString("NAME", "a");
    table->Append(r);
    DatasetModel m(table.get(), {{"PBName", "NAME", "Name"}});
    QAbstractItemModelTester tester(&m, QAbstractItemModelTester::FailureReportingMode::Warning);
    QTableView view;
    view.setModel(&m);
    ASSERT_EQ(m.rowCount(), 1);
    // The model holds only a plain pointer to the table. It must drop its rows and that pointer
    // when the table dies, with a view still attached; the calls below then run with no table at
    // all.
    table.reset();
    EXPECT_EQ(m.rowCount(), 0);
    EXPECT_EQ(m.GetDataset(), nullptr);
    m.sort(0);
    EXPECT_FALSE(m.data(m.index(0, 0)).isValid());
}

TEST_F(ModelTest, HeaderClickSortsTheViewOnly)
{
    const QDateTime t0(QDate(2026, 1, 1), QTime(8, 0));
    Add("beta", 2, t0.addDays(2));
    Add("Alpha", 10, t0);
    Add("alpha", 1, t0.addDays(5));
    Add("", 0);
    Add("Beta", 3, t0.addDays(1));
    auto m = MakeModel();
    QTableView view;
    view.setModel(m.get());
    // Enabling sorting sorts at once by whatever column the indicator shows. Section -1 means
    // none, so the rows start in table order.
    view.horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    view.setSortingEnabled(true);
    EXPECT_EQ(Column(*m), QStringList({"beta", "Alpha", "alpha", "", "Beta"})); // no sort of its own

    // Descending is not ascending read backwards: "beta" was added before "Beta" and stays ahead
    // of it in both directions, because equal keys keep their table order.
    struct Case {
        int column;
        Qt::SortOrder order;
        QStringList names;
    } cases[] = {
        // Letter case ignored, ties in table order, the empty name first.
        {0, Qt::AscendingOrder, {"", "Alpha", "alpha", "beta", "Beta"}},
        {0, Qt::DescendingOrder, {"beta", "Beta", "Alpha", "alpha", ""}},
        // Numbers by value (10 after 3), the empty one first.
        {2, Qt::AscendingOrder, {"", "alpha", "beta", "Beta", "Alpha"}},
        // The call log's order: newest first, no date last.
        {3, Qt::DescendingOrder, {"alpha", "beta", "Beta", "Alpha", ""}},
    };
    for (const Case& c : cases) {
        view.sortByColumn(c.column, c.order); // what a header click does
        EXPECT_EQ(Column(*m), c.names) << c.column << " " << c.order;
        EXPECT_EQ(m->SortColumn(), c.column);
    }
    // The table keeps its order; sort(-1) shows it again.
    QStringList stored;
    // Reads the names through the table and not the model, to show that the sorts moved nothing in
    // the dataset.
    for (Bookmark b : ds.AllBookmarks())
        stored << ds.Row(b).FieldByName("NAME").AsString();
    EXPECT_EQ(stored, QStringList({"beta", "Alpha", "alpha", "", "Beta"}));
    m->sort(-1);
    EXPECT_EQ(Column(*m), stored);
}

TEST_F(ModelTest, TextSortsAsQtComparesWithoutLetterCase)
{
    // Plain, accented and non-Latin names, differing early, late, only in
    // case or only in length; the model's order must be Qt's, and a row
    // inserted into the sorted view must land where Qt's order puts it.
    const QStringList names = {"Zoe",  "zoë",   "Émile",  "emile",  "Ångström", "angstrom", "Anna",
                               "ANNA", "Anna-", "anna b", "李",     "Łukasz",   "lukasz",   "Ölz",
                               "Olz",  "o",     "O'Neil", "o neil", "[x]",      "_under",   "~tilde"};
    for (const QString& n : names)
        Add(n);
    auto m = MakeModel();
    m->sort(0, Qt::AscendingOrder);
    QStringList expected = names;
    // The sort must be stable: "Anna" and "ANNA" compare equal here, and the model is expected to
    // leave them in the order they were added.
    std::stable_sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    EXPECT_EQ(Column(*m), expected);
    Add("Ölzer", 0, QDateTime(), true);
    // The expected list is rebuilt from the table, where the new row now stands first, so that
    // ties would again follow table order.
    expected.clear();
    for (Bookmark b : ds.AllBookmarks())
        expected << ds.Row(b).FieldByName("NAME").AsString();
    std::stable_sort(expected.begin(), expected.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    EXPECT_EQ(Column(*m), expected);
}

TEST_F(ModelTest, SortKeepsTheSelectionOnItsRows)
{
    for (const char* n : {"d", "b", "a", "c"})
        Add(n);
    auto m = MakeModel();
    QTableView view;
    view.setModel(m.get());
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSelectionMode(QAbstractItemView::ExtendedSelection);
    QItemSelectionModel* sel = view.selectionModel();
    // NoUpdate makes the cell current without selecting it; b becomes selected only through the
    // loop below.
    sel->setCurrentIndex(m->index(1, 1), QItemSelectionModel::NoUpdate); // b
    // Row 2, a, is left out. If the selection stuck to row numbers 0, 1 and 3, it would hold a, b
    // and d after the sort instead of b, c and d.
    for (int row : {0, 3, 1})                                            // d, c, b
        sel->select(m->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    m->sort(0, Qt::AscendingOrder);
    EXPECT_EQ(Column(*m), QStringList({"a", "b", "c", "d"}));
    QStringList selected;
    for (const QModelIndex& i : view.selectionModel()->selectedRows())
        selected << i.data().toString();
    selected.sort();
    EXPECT_EQ(selected, QStringList({"b", "c", "d"}));
    EXPECT_EQ(view.currentIndex().row(), 1);
    EXPECT_EQ(view.currentIndex().column(), 1);
}

TEST_F(ModelTest, FollowsInsertsChangesAndDeletes)
{
    Add("b");
    Add("d");
    auto m = MakeModel();
    struct Case {
        const char* what;
        bool sorted;
    } modes[] = {{"table order", false}, {"sorted by name", true}};
    // Both passes use the same model, so emptying the table and switching the sort are followed
    // live as well.
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.what);
        ds.EmptyDataSet();
        Add("b");
        const Bookmark d = Add("d");
        m->sort(mode.sorted ? 0 : -1);
        // New rows come at the top of the table; a sorted view puts them in place.
        const Bookmark c = Add("c", 0, QDateTime(), true);
        const Bookmark a = Add("a");
        EXPECT_EQ(Column(*m),
                  mode.sorted ? QStringList({"a", "b", "c", "d"}) : QStringList({"c", "b", "d", "a"}));
        // A change moves the row when sorted, stays put when not.
        Rename(d, "0d");
        // "0d" sorts before the letters, so the row travels from last to first; "zz" below sends
        // it back to the end.
        EXPECT_EQ(Column(*m),
                  mode.sorted ? QStringList({"0d", "a", "b", "c"}) : QStringList({"c", "b", "0d", "a"}));
        Rename(d, "zz");
        EXPECT_EQ(Column(*m, 0).indexOf("zz"), mode.sorted ? 3 : 2);
        // Deleting rows removes exactly those.
        ASSERT_TRUE(ds.Delete(std::vector<Bookmark>{a, c}));
        EXPECT_EQ(Column(*m), mode.sorted ? QStringList({"b", "zz"}) : QStringList({"b", "zz"}));
        // The bookmark of a deleted row must give -1, not the row that took its place.
        EXPECT_EQ(m->RowOf(a), -1);
    }
}

TEST_F(ModelTest, FollowsTheFilterKeepingTheSort)
{
    const QStringList names = {"Kim", "kang", "Lee", "kwon", "Park", "ko"};
    for (const QString& n : names)
        Add(n);
    auto m = MakeModel();
    m->sort(0, Qt::DescendingOrder);
    const int name = ds.FieldIndex("NAME");
    // Counting starts after the sort, so the single reset expected below belongs to SetFilter
    // alone.
    int resets = 0;
    QObject::connect(m.get(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    ds.SetFilter([name](const RowView& r) { return r.Text(name).startsWith(u"k", Qt::CaseInsensitive); });
    EXPECT_EQ(Column(*m), QStringList({"kwon", "ko", "Kim", "kang"}));
    EXPECT_EQ(resets, 1);
    // Rows the filter hides stay out; a change can bring one in or take it out.
    const Bookmark lim = Add("Lim");
    EXPECT_EQ(m->rowCount(), 4);
    // The renamed row now passes the filter and must appear at its sorted place: descending, "Kyu"
    // comes before "kwon".
    Rename(lim, "Kyu");
    EXPECT_EQ(Column(*m), QStringList({"Kyu", "kwon", "ko", "Kim", "kang"}));
    Rename(lim, "Yu");
    EXPECT_EQ(m->rowCount(), 4);
    ds.ClearFilter();
    EXPECT_EQ(Column(*m), QStringList({"Yu", "Park", "Lee", "kwon", "ko", "Kim", "kang"}));
    // Reopening the table resets the model, the sort stays.
    ds.Close();
    EXPECT_EQ(m->rowCount(), 0);
    ASSERT_TRUE(ds.CreateInMemory({StringField("NAME", 50)}));
    Add("b");
    Add("a");
    EXPECT_EQ(Column(*m), QStringList({"b", "a"}));
    // The new table has only NAME, yet the count stays 5: columns come from the model's own list,
    // not from the table's fields.
    EXPECT_EQ(m->columnCount(), 5);
}

TEST_F(ModelTest, GridLayoutStoredAndRestored)
{
    Add("Ann", 5, QDateTime(QDate(2026, 12, 15), QTime(9, 26)));
    auto m = MakeModel();
    QTableView view;
    view.setModel(m.get());
    QHeaderView* h = view.horizontalHeader();
    h->setSectionsMovable(true);
    h->resizeSection(0, 83);
    h->resizeSection(1, 91);
    h->setSectionHidden(2, true);
    // moveSection takes visual positions, while 3 is a logical column, hence the conversion. The
    // visual order becomes 3, 0, 1, 2, 4.
    h->moveSection(h->visualIndex(3), 0); // CLDateTime first
    Registry reg(vtest::MakeTempFolder("layout") + "/registry.keys");
    ASSERT_TRUE(StoreGridLayout(reg, "PB_OPT1", vui::CaptureGridLayout(*h, *m)));

    std::vector<GridColumnState> stored;
    ASSERT_TRUE(RestoreGridLayout(reg, "PB_OPT1", stored));
    stored.push_back({"PBNotInThisGrid", 9, true, 40}); // a column the grid lacks is ignored
    // A fresh model and view start with the default layout, so whatever matches below was brought
    // by ApplyGridLayout.
    auto m2 = MakeModel();
    QTableView again;
    again.setModel(m2.get());
    QHeaderView* h2 = again.horizontalHeader();
    // Gives the column that will be hidden a width of its own, to be found again at the end.
    h2->resizeSection(2, 77);
    vui::ApplyGridLayout(*h2, *m2, stored);
    for (int i = 0; i < m->columnCount(); ++i) {
        EXPECT_EQ(h2->visualIndex(i), h->visualIndex(i)) << i;
        EXPECT_EQ(h2->isSectionHidden(i), h->isSectionHidden(i)) << i;
    }
    EXPECT_EQ(h2->sectionSize(0), 83);
    EXPECT_EQ(h2->sectionSize(1), 91);
    // A hidden section reports size 0, so it must be shown before its width can be read.
    h2->setSectionHidden(2, false);
    EXPECT_EQ(h2->sectionSize(2), 77); // hidden when stored: the width stays as it was

    // The grid shown with its values, for a look.
    Add("Bob", 12);
    again.resize(420, 120);
    const QString dir = vtest::BuildDir() + "/renders";
    QDir().mkpath(dir);
    EXPECT_TRUE(again.grab().save(dir + "/dataset_model.png"));
}

// The recordings grid keeps what the user changed in it (column widths and
// order, shown columns) from one run to the next ("REC_OPT1"), beside the
// phonebook grid's layout.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTableView>

#include "contacts/ContactsFixture.h"
#include "contacts/UnitToolbarWin.h"
#include "ui/DatasetModel.h"

using namespace ctest;

namespace {

class RecListLayout : public ContactsTest { };

TEST_F(RecListLayout, WidthsOrderAndShownColumnsSurviveARestart)
{
    auto column
        = [this](const char* name) { return win->DataSourceRecList->ColumnOf(QString::fromLatin1(name)); };
    QHeaderView* h = win->cxGridRecListDBTableView->horizontalHeader();
    const bool pathShown = !win->cxGridRecListDBTableView->isColumnHidden(column("RLFilePath"));
    h->resizeSection(column("RLName"), 150);
    h->moveSection(h->visualIndex(column("RLPhoneNumber")), h->visualIndex(column("RLName")));
    const int phoneAt = h->visualIndex(column("RLPhoneNumber"));
    ASSERT_LT(phoneAt, h->visualIndex(column("RLName")));

    RestartWindows();
    h = win->cxGridRecListDBTableView->horizontalHeader();
    EXPECT_EQ(150, h->sectionSize(column("RLName")));
    EXPECT_EQ(phoneAt, h->visualIndex(column("RLPhoneNumber")));
    EXPECT_LT(h->visualIndex(column("RLPhoneNumber")), h->visualIndex(column("RLName")));
    EXPECT_EQ(pathShown, !win->cxGridRecListDBTableView->isColumnHidden(column("RLFilePath")));
}

} // namespace

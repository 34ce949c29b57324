// The contacts window's history pages rendered offscreen to PNG files
// (build/renders/), each with rows, checked for the skin's frame and a few
// pixels of its own.
#include <gtest/gtest.h>

#include <QImage>
#include <QTableView>

#include "contacts/ContactsFixture.h"
#include "contacts/UnitToolbarWin.h"
#include "ui/DatasetModel.h"
#include "ui/SkinProbe.h"
#include "ui/zwImageBtn.h"

using namespace ctest;

namespace {

class HistoryRenders : public ContactsTest { };

TEST_F(HistoryRenders, CallLogPageWithRows)
{
    Add("Yuki Tanaka", "301");
    Add("Marta Kowalska", "0481234567");
    win->AddCallLog("20261226091502", "301", "A1", "000312", "");
    win->AddCallLog("20261226094011", "0481234567", "D2", "001045", "CO2");
    win->AddCallLog("20261226101733", "0215550147", "N2", "000000", "CO1");
    win->AddCallLog("20261226110005", "305", "L1", "002130", "");
    win->AddCallLog("20261226113048", "302", "A2", "000009", "");
    win->SelectPageByTag(2);
    win->show();
    win->cxGridCallLogView->selectRow(1);
    const QImage img = win->grab().toImage();
    ASSERT_EQ(img.size(), QSize(423, 306));
    skinprobe::SaveRender(img, "contacts_call_log.png");
    skinprobe::ExpectSkinFrame(img, 200);
    EXPECT_TRUE(skinprobe::Is(img, win->PanelCallLogTop->mapTo(win, QPoint(250, 15)), skin::kPanelBack));
    EXPECT_FALSE(skinprobe::Is(img, win->btnCL_New->mapTo(win, QPoint(19, 11)), skin::kPanelBack));
    EXPECT_EQ(win->DataSourceCallLog->rowCount(), 5);
    EXPECT_TRUE(win->cxGridCallLogView->isColumnHidden(5)) << "the CO line is not shown";
}

} // namespace

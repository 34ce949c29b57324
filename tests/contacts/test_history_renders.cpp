// The contacts window's history pages rendered offscreen to PNG files
// (build/renders/), each with rows, and the text-comment dialog, checked for the skin's frame and a few
// pixels of its own.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

#include "contacts/ContactsFixture.h"
#include "contacts/UnitTextComment.h"
#include "contacts/UnitToolbarWin.h"
#include "core/UnitEventSession.h"
#include "media/UnitCallRecording.h"
#include "ui/DatasetModel.h"
#include "ui/SkinProbe.h"
#include "ui/zwImageBtn.h"

using namespace ctest;

namespace {

// Fills the call log and recordings pages with rows and the text-comment dialog with a text, grabs
// each into an image, and checks its size, skin frame and a few colours. The fixture adds nothing
// to ContactsTest, whose window each test uses through win. The page tests keep one order: add
// rows, pick the page by tag, show, select a row, grab.
class HistoryRenders : public ContactsTest { };

TEST_F(HistoryRenders, CallLogPageWithRows)
{
    Add("Yuki Tanaka", "301");
    Add("Marta Kowalska", "0481234567");
    // The first two rows use the numbers of the contacts just added and the other three match
    // neither, so the picture holds both kinds of row.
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
    // grab() covers the whole window, so mapTo turns a point inside a child widget into the pixel
    // to read in the image.
    EXPECT_TRUE(skinprobe::Is(img, win->PanelCallLogTop->mapTo(win, QPoint(250, 15)), skin::kPanelBack));
    EXPECT_FALSE(skinprobe::Is(img, win->btnCL_New->mapTo(win, QPoint(19, 11)), skin::kPanelBack));
    EXPECT_EQ(win->DataSourceCallLog->rowCount(), 5);
    EXPECT_TRUE(win->cxGridCallLogView->isColumnHidden(5)) << "the CO line is not shown";
}

TEST_F(HistoryRenders, RecordingsPageWithRows)
{
    gMyNumber = "301";
    // Only the folder part of the helper's path is kept; the row paths are built from it, such as
    // folder + "/20261226_091502.wav".
    const QString folder = QFileInfo(RecordingFolderFile("x")).absolutePath();
    const struct {
        const char* owner;
        const char* name;
        const char* number;
        const char* file;
    } rows[] = {
        {"301", "Yuki Tanaka", "0312345678", "20261226_091502"},
        {"305", "Marta Kowalska", "0481234567", "20261226_094011"},
        {"", "Helpdesk", "2100", "20261226_101733"},
    };
    for (const auto& r : rows)
        win->AddRecList(r.owner, r.name, r.number, r.file, folder + "/" + r.file + ".wav", "");
    win->SelectPageByTag(5);
    win->show();
    win->cxGridRecListDBTableView->selectRow(0);
    win->SetPlayProgress(100, 35);
    win->cxLabelTimeMinSec->setText("00:12");
    const QImage img = win->grab().toImage();
    ASSERT_EQ(img.size(), QSize(423, 306));
    skinprobe::SaveRender(img, "contacts_recordings.png");
    skinprobe::ExpectSkinFrame(img, 200);
    EXPECT_TRUE(skinprobe::Is(img, win->PanelPlayBox->mapTo(win, QPoint(250, 20)), skin::kPanelBack));
    EXPECT_TRUE(skinprobe::Is(img, win->ImageMediaLeft->mapTo(win, QPoint(5, 1)), skin::kAccent));
    // One row belongs to gMyNumber, one to 305 and one has no owner, yet all three are listed.
    EXPECT_EQ(win->DataSourceRecList->rowCount(), 3);
}

TEST_F(HistoryRenders, TextCommentDialog)
{
    // The dialog lives on the stack, so it is gone before the fixture tears down win.
    TFormTextComment dialog(win);
    dialog.EditTextComment->setText("Price talk with Marta");
    dialog.show();
    const QImage img = dialog.grab().toImage();
    ASSERT_EQ(img.size(), QSize(326, 140));
    skinprobe::SaveRender(img, "contacts_text_comment.png");
    skinprobe::ExpectSkinFrame(img, 200);
}

} // namespace

// The scheduled-calls page with rows, the input dialog and the question,
// rendered offscreen to PNG files (build/renders/).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QImage>
#include <QLineEdit>
#include <QTableView>
#include <QTimeEdit>

#include "contacts/ContactsFixture.h"
#include "contacts/UnitScheduleDial.h"
#include "contacts/UnitToolbarWin.h"
#include "ui/DatasetModel.h"
#include "ui/SkinProbe.h"

using namespace ctest;

namespace {

// Draws the scheduled-calls page, its input dialog and its question, and saves each as a PNG after
// filling it with fixed data. Nothing here goes through the schedule timer or a set wall time:
// rows go straight into the table and the question is opened by a direct call. The two dialogs are
// checked for their exact size, the page for its frame, one panel colour and its row count.
class ScheduleRenders : public ContactsTest { };

TEST_F(ScheduleRenders, PageWithRows)
{
    const struct {
        const char* when;
        const char* name;
        const char* number;
        const char* company;
        const char* status;
    } rows[] = {
        {"2026-12-26 09:30:00", "Yuki Tanaka", "301", "Acme", "PAST"},
        {"2026-12-26 14:00:00", "Marta Kowalska", "0481234567", "Kowalska & Co", "READY"},
        {"2026-12-27 00:00:01", "Night shift", "305", "", "READY"},
    };
    // The input dialog writes new plans as READY, so the PAST row could not be made through it.
    // Inserting records directly also keeps the rows free of the dialog's check against the
    // current time.
    for (const auto& r : rows) {
        vplat::Record rec = win->ClientDataSetSchDial->NewRecord();
        rec.SetAsDateTime("DATE_TIME", QDateTime::fromString(r.when, "yyyy-MM-dd HH:mm:ss"));
        rec.SetAsString("NAME", r.name);
        rec.SetAsString("PHONE_NUMBER", r.number);
        rec.SetAsString("COMPANY", r.company);
        rec.SetAsString("STATUS", r.status);
        ASSERT_NE(vplat::kNoBookmark, win->ClientDataSetSchDial->Insert(rec));
    }
    win->SelectPageByTag(3);
    win->show();
    win->cxGridSchDialDBTableView->selectRow(1);
    const QImage img = win->grab().toImage();
    skinprobe::SaveRender(img, "contacts_schedule.png");
    skinprobe::ExpectSkinFrame(img, 200);
    EXPECT_TRUE(skinprobe::Is(img, win->PanelSchDialTop->mapTo(win, QPoint(250, 15)), skin::kPanelBack));
    EXPECT_EQ(3, win->DataSourceSchDial->rowCount());
}

TEST_F(ScheduleRenders, InputDialog)
{
    TFormScheduleDialInput* d = win->FormScheduleDialInput;
    win->btnSD_NewClick();
    // The fields are filled after the New click has opened the dialog; OK is not pressed, so no
    // plan is written.
    d->EditName->setText("Marta Kowalska");
    d->ComboBoxNumber->addItems({"0481234567", "0215550147"});
    d->ComboBoxNumber->setCurrentText("0481234567");
    d->EditCompany->setText("Kowalska & Co");
    // A fixed date and time keep the picture the same from run to run.
    d->cxDateEditReserved->setDate(QDate(2026, 12, 26));
    d->DateTimeReserved->setTime(QTime(14, 0));
    const QImage img = d->grab().toImage();
    ASSERT_EQ(QSize(330, 196), img.size());
    skinprobe::SaveRender(img, "contacts_schedule_input.png");
}

TEST_F(ScheduleRenders, Question)
{
    TFormConfirmScheduleDial* q = win->FormConfirmScheduleDial;
    q->Ask("Marta Kowalska", "0481234567", "Kowalska & Co");
    const QImage img = q->grab().toImage();
    ASSERT_EQ(QSize(301, 162), img.size());
    skinprobe::SaveRender(img, "contacts_schedule_question.png");
    // Closes the question by Cancel, which dials nothing.
    q->btnCancelClick();
}

} // namespace

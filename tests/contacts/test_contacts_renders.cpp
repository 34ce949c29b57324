// The contacts windows rendered offscreen to PNG files (build/renders/):
// the phonebook page with contacts, the column chooser, the contact editor
// with a picture, the number confirmation and the standard-format window,
// each checked for the skin's frame and a few of its own pixels.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTableView>

#include "contacts/ContactsFixture.h"
#include "contacts/UnitConfirmPhoneNumber.h"
#include "contacts/UnitDetailInfo.h"
#include "contacts/UnitMakeStandardFormat.h"
#include "contacts/UnitPhonebookColumn.h"
#include "contacts/UnitToolbarWin.h"
#include "core/UnitCommonProc.h"
#include "ui/DatasetModel.h"
#include "ui/SkinProbe.h"
#include "ui/zwImageBtn.h"

using namespace ctest;

namespace {

// Puts one contacts window at a time into a presentable state, grabs it into an image and saves
// that as a PNG. The image's exact size is asserted first, because the probes that follow read
// pixels at fixed places, so a window of the wrong size ends its test before a PNG is written. The
// sample contacts and the drawn portrait come from the two helpers here, while the windows,
// settings and phonebook come from the fixture.
class Renders : public ContactsTest {
protected:
    void AddSampleContacts()
    {
        // Empty strings stand for fields the contact lacks, so the grid also shows gaps. The
        // phonebook page test counts these seven entries, so adding or removing one means changing
        // the number there.
        const struct {
            const char* name;
            const char* main;
            const char* office;
            const char* cell;
        } people[] = {
            {"Yuki Tanaka", "+81 (3) 5550182", "Tanaka Trading", "090 5550 1234"},
            {"Marta Kowalska", "+48 (22) 5550147", "Vistula Logistics", ""},
            {"Liam O Connor", "+353 (1) 5550163", "Harbour Design", "087 555 0199"},
            {"Ines Duarte", "+351 (21) 5550121", "", "912 555 012"},
            {"Helpdesk", "2100", "IT", ""},
            {"Ahmed Saleh", "+20 (2) 5550176", "Nile Systems", ""},
            {"Camille Roux", "+33 (1) 5550138", "Atelier Roux", "06 55 50 13 80"},
        };
        for (const auto& p : people) {
            DETAIL_INFO d = Contact(p.name, p.main);
            d.OFFICE = p.office;
            d.CELLUAR = p.cell;
            Add(d);
        }
    }
    // A picture of a few shapes in the skin's colours.
    QString SamplePicture()
    {
        // A new QImage of this size holds undefined pixels. The gradient below fills the whole
        // rectangle, so none of them reach the saved file.
        QImage img(160, 160, QImage::Format_RGB32);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, 0, 160);
        g.setColorAt(0, skin::kTitleTop);
        g.setColorAt(1, skin::kAccentDark);
        p.fillRect(img.rect(), g);
        p.setPen(Qt::NoPen);
        p.setBrush(skin::kIconWarning.Top);
        p.drawEllipse(QRectF(50, 28, 60, 64));
        p.setBrush(skin::kIconQuestion.Top);
        // The shape runs from y 100 to 180 on an image 160 high. The lower 20 pixels are cut off,
        // so only the rounded upper corners show.
        p.drawRoundedRect(QRectF(26, 100, 108, 80), 40, 40);
        // Painting has to end before the image is saved, so that the file holds the finished
        // drawing.
        p.end();
        const QString path = vtest::MakeTempFolder("picture") + "/portrait.jpg";
        EXPECT_TRUE(img.save(path, "JPG"));
        return path;
    }
};

TEST_F(Renders, PhonebookPageWithContacts)
{
    AddSampleContacts();
    win->SelectPageByTag(1);
    win->show();
    win->cxGridPhonebookView->selectRow(2);
    const QImage img = win->grab().toImage();
    // The grab is in device pixels, so this size holds at a device pixel ratio of 1.
    ASSERT_EQ(img.size(), QSize(423, 306));
    skinprobe::SaveRender(img, "contacts_phonebook.png");
    skinprobe::ExpectSkinFrame(img, 200);
    // The search box and the buttons on their panel, the grid below.
    EXPECT_TRUE(skinprobe::Is(img, win->PanelPhonebook->mapTo(win, QPoint(250, 15)), skin::kPanelBack));
    // The point is given inside the button and mapped to the window, so it follows the button if
    // the layout moves it.
    const QPoint newButton = win->btnPB_New->mapTo(win, QPoint(19, 11));
    EXPECT_FALSE(skinprobe::Is(img, newButton, skin::kPanelBack)) << "the New button is drawn";
    EXPECT_EQ(win->DataSourcePhoneBook->rowCount(), 7);
}

TEST_F(Renders, ColumnChooser)
{
    AddSampleContacts();
    win->SetColumnVisible("PBCelluar", true);
    FormPhonebookColumn->show();
    const QImage img = FormPhonebookColumn->grab().toImage();
    ASSERT_EQ(img.size(), QSize(284, 170));
    skinprobe::SaveRender(img, "contacts_column_chooser.png");
    skinprobe::ExpectSkinFrame(img, 150);
}

TEST_F(Renders, ContactEditorWithAPicture)
{
    WriteSetting("MYCOUNTRYCODE", "81");
    DETAIL_INFO d = Contact("Yuki Tanaka", "+81 (3) 5550182");
    d.IMG_PATH = SamplePicture();
    d.OFFICE = "Tanaka Trading";
    d.DEPARTMENT = "Export";
    d.OFFICE_TEL1 = "+81 (3) 5550183";
    d.OFFICE_FAX = "+81 (3) 5550189";
    d.EMAIL_ADDR = "yuki.tanaka@example.jp";
    d.OFFICE_ADDR = "2-1 Marunouchi, Chiyoda, Tokyo";
    d.CELLUAR = "090 5550 1234";
    d.MEMO = "Prefers mornings (JST).";
    const vplat::Bookmark b = Add(d);
    // The edit button's handler takes no argument and works on the focused row, so the new contact
    // is focused first. The same bookmark then finds the editor that was opened for it.
    win->FocusBookmark(b);
    win->btnPB_EditClick();
    TFormDetailInfo* e = win->EditorOf(b);
    ASSERT_TRUE(e);
    // Checked before the grab, since the pixel test at the end says nothing about the portrait if
    // the editor did not load the file.
    ASSERT_TRUE(e->ShowsPictureFile());
    const QImage img = e->grab().toImage();
    ASSERT_EQ(img.size(), QSize(426, 392));
    skinprobe::SaveRender(img, "contacts_editor.png");
    skinprobe::ExpectSkinFrame(img, 200);
    // The picture is the portrait's, not the default one.
    const QPoint face = e->ImageUser->mapTo(e, QPoint(36, 20));
    EXPECT_FALSE(skinprobe::Is(img, face, skin::kPanelBack, 30));
}

TEST_F(Renders, NumberConfirmation)
{
    WriteSetting("MYCOUNTRYCODE", "81");
    WriteSetting("MYAREACODE", "3");
    // The number brings its own area code 6, which wins over the configured area 3, and only the
    // country code 81 is added: "(6) 5550147" becomes "+81 (6) 5550147".
    FormConfirmPhoneNumber->SetPhoneNumber("(6) 5550147", 0, 0);
    FormConfirmPhoneNumber->show();
    const QImage img = FormConfirmPhoneNumber->grab().toImage();
    ASSERT_EQ(img.size(), QSize(347, 152));
    skinprobe::SaveRender(img, "contacts_confirm_number.png");
    skinprobe::ExpectSkinFrame(img, 150);
    EXPECT_EQ(FormConfirmPhoneNumber->ResultNumber(), "+81 (6) 5550147");
    FormConfirmPhoneNumber->hide();
}

TEST_F(Renders, StandardFormatWindow)
{
    AddSampleContacts();
    win->cxGridPhonebookView->selectAll();
    FormMakeStandardFormat->show();
    FormMakeStandardFormat->ListBoxColumnList->item(0)->setSelected(true);
    FormMakeStandardFormat->ListBoxColumnList->item(4)->setSelected(true);
    FormMakeStandardFormat->EditTextToFind->setText("+81");
    FormMakeStandardFormat->EditReplaceWith->setText("+81 ");
    FormMakeStandardFormat->btnReplaceClick();
    // The click only starts the replacement, which goes on in the event loop. Grabbing before it
    // ends would catch the window in the middle of its run.
    ASSERT_TRUE(vtest::WaitUntil([] { return !FormMakeStandardFormat->IsFormatRunning(); }));
    // Filled in after the run and followed by no click, so it is there for the picture and changes
    // no contact.
    FormMakeStandardFormat->EditPrefix->setText("+44 ");
    const QImage img = FormMakeStandardFormat->grab().toImage();
    ASSERT_EQ(img.size(), QSize(397, 435));
    skinprobe::SaveRender(img, "contacts_standard_format.png");
    skinprobe::ExpectSkinFrame(img, 150);
}

} // namespace

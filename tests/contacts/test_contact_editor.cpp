// The contact editor and the number confirmation dialog: the number split
// over its written forms, the dialog's check boxes and keys, the editor's
// OK chain (empty name, the main-number offer, duplicates), the edit lock
// released on every way an editor closes, and pictures (formats, and files
// that must not be read).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <sys/stat.h>

#include "contacts/ContactPictures.h"
#include "contacts/ContactsFixture.h"
#include "contacts/UnitConfirmPhoneNumber.h"
#include "contacts/UnitDetailInfo.h"
#include "contacts/UnitToolbarWin.h"
#include "core/UnitCommonProc.h"
#include "core/UnitLanguage.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

using namespace ctest;

namespace {

// One written number and the text expected after it was split and put together again.
struct SplitCase {
    const char* number;
    const char* composed;
};

// An empty number takes both own codes, but "1234" without a separator takes the country code
// alone. The first separator after the area ends it, and later ones stay in the local part:
// "031-123-4567" gives area 031 and local "123-4567". An area is taken as it stands, even when
// odd: "+(31) 123" has the area "+(31", which is then set in brackets again.
TEST(ConfirmPhoneNumber, SplitAndComposeOverTheWrittenForms)
{
    // The country code 82 and the area code 2 are the user's own.
    const SplitCase cases[] = {
        {"1234", "+82 1234"}, // an extension gets the country code only
        {"", "+82 (2) "},     // nothing: the own codes
        {"   ", "+82 (2) "},
        {"+82 (31) 1234567", "+82 (31) 1234567"}, // standard form stays
        {"+1 (212) 5550100", "+1 (212) 5550100"},
        {"(02) 5551234", "+82 (02) 5551234"}, // area kept, country defaulted
        {"02) 5551234", "+82 (02) 5551234"},
        {"1 2345", "+82 1 2345"}, // a separator at 2: no area
        {"031-123-4567", "+82 (031) 123-4567"},
        {"031 123 4567", "+82 (031) 123 4567"},
        {"+44-20-1234", "+44 (20) 1234"},
        {"+1 212 5550100", "+1 (212) 5550100"},
        {"+(31) 123", "+82 (+(31) 123"}, // "(" at 2: no country part
        {"+821234", "+82 +821234"},      // no separator at all
    };
    for (const SplitCase& c : cases) {
        // The own codes are passed in as arguments, so this test does not depend on stored
        // settings.
        const TPhoneNumberParts p = SplitPhoneNumber(QString::fromLatin1(c.number), "82", "2");
        EXPECT_EQ(ComposeStandardNumber(p.Nation, p.Area, p.Local), QString::fromLatin1(c.composed))
            << "number \"" << c.number << "\"";
    }
}

// Helpers to open an editor through the window's own buttons, to answer the modal number dialog
// and to wait for an editor's end. Tests that close an editor keep a QPointer to it, as the plain
// pointer dangles afterwards.
class Editor : public ContactsTest {
protected:
    TFormDetailInfo* OpenEdit(vplat::Bookmark b)
    {
        // The row is focused first because the Edit button takes no row of its own. EditorOf(b)
        // then gives the editor that holds this row, or null when there is none.
        win->FocusBookmark(b);
        win->btnPB_EditClick();
        return win->EditorOf(b);
    }
    TFormDetailInfo* OpenNew()
    {
        win->btnPB_NewClick();
        return win->LastEditorHandle.data();
    }
    // Answers the number dialog once it is up.
    void AnswerDialogWith(int result)
    {
        // Must be called before the click that opens the dialog: the click does not return while
        // the dialog is up, and the queued call runs inside the dialog's loop.
        QTimer::singleShot(0, [result] {
            if (result == 1)
                FormConfirmPhoneNumber->btnOkClick();
            else
                FormConfirmPhoneNumber->btnCancelClick();
        });
    }
    static bool Gone(const QPointer<TFormDetailInfo>& e)
    {
        // A QPointer turns null when its object is deleted, so this waits for the editor to be
        // destroyed and not merely hidden.
        return vtest::WaitUntil([&e] { return e.isNull(); });
    }
};

TEST_F(Editor, TheDialogReadsTheSettingsAtEachUseAndItsBoxesDropParts)
{
    WriteSetting("MYCOUNTRYCODE", "44");
    WriteSetting("MYAREACODE", "20");
    TFormConfirmPhoneNumber* d = FormConfirmPhoneNumber;
    d->SetPhoneNumber("", 0, 0);
    EXPECT_EQ(d->ResultNumber(), "+44 (20) ");
    // The same dialog object is used again after the setting has changed; +33 in the next result
    // shows that the code was not kept from the first use. The area code 20 does not appear there,
    // since 4321 counts as an extension.
    WriteSetting("MYCOUNTRYCODE", "33");
    d->SetPhoneNumber("4321", 120, 80);
    EXPECT_EQ(d->pos(), QPoint(120, 80));
    EXPECT_EQ(d->ResultNumber(), "+33 4321");
    d->show();
    // Where the platform gives the window no focus, focusWidget() is null, and that is accepted as
    // well.
    EXPECT_TRUE(d->EditPhoneNumber->hasFocus() || !QApplication::focusWidget());
    // Unticking the country keeps the bare extension; ticking again leaves
    // the part empty until typed.
    d->CheckBoxNationCode->click();
    EXPECT_FALSE(d->EditNationCode->isEnabled());
    EXPECT_EQ(d->ResultNumber(), "4321");
    d->CheckBoxNationCode->click();
    EXPECT_TRUE(d->EditNationCode->isEnabled());
    // The box is ticked again but its field is now empty, so the number is composed without a plus
    // sign or country code.
    EXPECT_EQ(d->ResultNumber(), "4321");
    QTest::keyClicks(d->EditNationCode, "49");
    EXPECT_EQ(d->ResultNumber(), "+49 4321");
    d->hide();
}

// The dialog ends with 1 for OK and 2 for a refusal. The 2 matters to callers: QDialog::Rejected
// is 0, so a comparison with that would miss it.
TEST_F(Editor, EnterAnswersOkAndEscapeCancel)
{
    TFormConfirmPhoneNumber* d = FormConfirmPhoneNumber;
    for (const auto& [key, result] : {std::pair{Qt::Key_Return, 1}, std::pair{Qt::Key_Escape, 2}}) {
        d->SetPhoneNumber("5", 0, 0);
        // The key press is queued before exec() blocks. The variable is copied as key = key
        // because a structured binding cannot be captured directly in C++17.
        QTimer::singleShot(0, [d, key = key] { QTest::keyClick(d->EditAreaCode, key); });
        EXPECT_EQ(d->exec(), result);
    }
    d->SetPhoneNumber("5", 0, 0);
    // The close button in the dialog's frame has to count as Cancel and give the same 2 as Escape.
    QTimer::singleShot(0, [d] { d->Frame->zwImageBtnClose->OnClick(); });
    EXPECT_EQ(d->exec(), 2);
}

TEST_F(Editor, ANumberFieldGoesThroughTheDialogBelowIt)
{
    WriteSetting("MYCOUNTRYCODE", "82");
    TFormDetailInfo* e = OpenNew();
    ASSERT_TRUE(e);
    e->EditOfficeTel1->setText("  5550100 ");
    AnswerDialogWith(1);
    // The click returns after the queued OK has closed the dialog, so the field can be read at
    // once. The blanks around 5550100 are gone, and without a separator it gets the country code
    // but no area.
    QTest::mouseClick(e->EditOfficeTel1, Qt::LeftButton);
    EXPECT_EQ(e->EditOfficeTel1->text(), "+82 5550100");
    // The dialog's corner belongs at the lower left corner of the field, in screen coordinates.
    const QPoint below = e->EditOfficeTel1->mapToGlobal(QPoint(0, e->EditOfficeTel1->height()));
    EXPECT_EQ(FormConfirmPhoneNumber->pos(), below);
    // Cancel leaves the field as it was.
    AnswerDialogWith(2);
    QTest::mouseDClick(e->ComboBoxMainNumber->lineEdit(), Qt::LeftButton);
    EXPECT_EQ(e->ComboBoxMainNumber->currentText(), "");
    AnswerDialogWith(1);
    QTest::mouseDClick(e->ComboBoxMainNumber->lineEdit(), Qt::LeftButton);
    // An empty number becomes the country code and a blank. No brackets appear, as this test sets
    // a country code but no area code.
    EXPECT_EQ(e->ComboBoxMainNumber->currentText(), "+82 ");
}

TEST_F(Editor, OkNeedsANameAndSavesANewContact)
{
    TFormDetailInfo* e = OpenNew();
    ASSERT_TRUE(e);
    e->show();
    EXPECT_EQ(e->LabelTitle->text(), GetText("com_detail_info") + " ( " + GetText("com_new") + " )");
    e->ComboBoxMainNumber->setEditText("100");
    e->btnOKClick();
    ASSERT_EQ(phone.boxes.size(), 1u);
    EXPECT_EQ(phone.boxes[0].text, GetText("error_empty_name"));
    // A refused OK must leave the editor open and the phonebook untouched.
    EXPECT_TRUE(e->isVisible());
    EXPECT_EQ(Phonebook().TotalCount(), 0);

    // A name of blanks is a name.
    QPointer<TFormDetailInfo> p = e;
    e->EditName->setText(" ");
    e->EditEmail->setText("x@example.org");
    e->Memo->setPlainText("line 1\nline 2");
    e->btnOKClick();
    ASSERT_TRUE(Gone(p));
    ASSERT_EQ(Phonebook().TotalCount(), 1);
    // There is one row at this point, so a condition that accepts everything finds it.
    const vplat::Bookmark b = Phonebook().Find([](const vplat::RowView&) { return true; });
    EXPECT_EQ(Field(b, "NAME"), " ");
    EXPECT_EQ(Field(b, "EMAIL_ADDR"), "x@example.org");
    EXPECT_EQ(Field(b, "MEMO"), "line 1\nline 2");
}

// A set of number fields with the answer given, the question expected and the main number that
// must end up in the saved contact.
struct ChainCase {
    const char* tel1;
    const char* tel2;
    const char* home;
    const char* cell;
    int answer;           // 1 yes, 2 no
    const char* askedKey; // "" when nothing is asked
    const char* main;     // the main number saved
};

// The first filled field is offered in the order office 1, office 2, home, cell: with 1102 in
// office 2 and 1103 at home, 1102 is offered. A "no" does not move on to the next number; with
// 1101 and 0105 filled, one question is asked and the contact is saved with an empty main number.
TEST_F(Editor, AnEmptyMainNumberIsOfferedTheFirstOtherNumberOnce)
{
    const ChainCase cases[] = {
        {"", "", "", "0105", 2, "confirm_empty_main_num_so_cellular", ""},
        {"", "", "", "0105", 1, "confirm_empty_main_num_so_cellular", "0105"},
        {"1101", "", "", "0105", 2, "confirm_empty_main_num_so_office1", ""},
        {"", "1102", "1103", "", 1, "confirm_empty_main_num_so_office2", "1102"},
        {"", "", "1103", "0105", 1, "confirm_empty_main_num_so_home_tel", "1103"},
        {"", "", "", "", 1, "", ""},
    };
    int n = 0;
    for (const ChainCase& c : cases) {
        phone.boxes.clear();
        // Assigned anew for each case, so an answer left unused by a case that asks nothing cannot
        // reach a later one.
        phone.answers = {c.answer};
        TFormDetailInfo* e = OpenNew();
        // A name of its own for each case keeps the duplicate check out of the way and lets the
        // search below find this case's contact.
        const QString name = "Chain " + QString::number(++n);
        e->EditName->setText(name);
        e->EditOfficeTel1->setText(c.tel1);
        e->EditOfficeTel2->setText(c.tel2);
        e->EditHomeTel->setText(c.home);
        e->EditCellPhone->setText(c.cell);
        e->btnOKClick();
        if (*c.askedKey) {
            ASSERT_EQ(phone.boxes.size(), 1u) << name.toStdString();
            EXPECT_EQ(phone.boxes[0].text, GetText(c.askedKey));
            EXPECT_EQ(phone.boxes[0].caption, GetText("com_confirm"));
            EXPECT_TRUE(phone.boxes[0].modal);
        } else {
            EXPECT_TRUE(phone.boxes.empty());
        }
        // The search goes by name and main number together, so it proves both that the contact was
        // saved and which number it got.
        const vplat::Bookmark b = win->FindContact(name, c.main);
        EXPECT_NE(b, vplat::kNoBookmark) << name.toStdString();
    }
}

TEST_F(Editor, ARefusedDuplicateKeepsTheEditorAndItsInput)
{
    Add("Twin", "200");
    TFormDetailInfo* e = OpenNew();
    // The name differs from the stored one in case alone, so the refusal shows that case is
    // ignored when the number is the same.
    e->EditName->setText("TWIN");
    e->ComboBoxMainNumber->setEditText("200");
    e->EditOffice->setText("typed");
    e->btnOKClick();
    ASSERT_EQ(phone.boxes.size(), 1u);
    EXPECT_EQ(phone.boxes[0].text, GetText("error_duplicated_contact"));
    // Gives a close or deletion that was merely queued the chance to happen; otherwise the editor
    // could look open just because its end was still pending.
    QApplication::processEvents();
    EXPECT_TRUE(e->isVisible());
    EXPECT_EQ(e->EditOffice->text(), "typed");
    // Corrected, it saves.
    QPointer<TFormDetailInfo> p = e;
    e->ComboBoxMainNumber->setEditText("201");
    e->btnOKClick();
    EXPECT_TRUE(Gone(p));
    EXPECT_EQ(Phonebook().TotalCount(), 2);
}

TEST_F(Editor, EditingShowsTheRowAndOkRewritesItsDialDigits)
{
    DETAIL_INFO d = Contact("Edna", "");
    d.OFFICE_TEL1 = "(31) 5550001";
    d.CELLUAR = "010 5550002";
    d.OFFICE_TEL2 = "";
    const vplat::Bookmark b = Add(d);
    // Written after the contact was added, so the stored digits still contain the area: "(31)
    // 5550001" was kept as 315550001. OK computes them again with 31 as the own area, which leaves
    // 5550001.
    WriteSetting("MYAREACODE", "31");
    // The twin was computed without the area setting.
    EXPECT_EQ(Field(b, "HIDDEN_OFFICE_TEL1"), "315550001");

    TFormDetailInfo* e = OpenEdit(b);
    ASSERT_TRUE(e);
    e->show();
    EXPECT_EQ(e->LabelTitle->text(),
              GetText("com_detail_info") + " ( " + GetText("com_edit") + " ) - " + QString("Edna"));
    // No main number: the office number stands in; the list holds the others.
    EXPECT_EQ(e->ComboBoxMainNumber->currentText(), "(31) 5550001");
    // Empty numbers are left out of the list, so the office and the cell number make two entries.
    ASSERT_EQ(e->ComboBoxMainNumber->count(), 2);
    EXPECT_EQ(e->ComboBoxMainNumber->itemText(1), "010 5550002");
    // The drop-down rebuilds the list from the fields as they are now.
    e->EditHomeTel->setText("7000");
    // The rebuild adds the home number as a third entry but must not change the text standing in
    // the main number field.
    e->ComboBoxMainNumberDropDown();
    EXPECT_EQ(e->ComboBoxMainNumber->count(), 3);
    EXPECT_EQ(e->ComboBoxMainNumber->currentText(), "(31) 5550001");
    // Cleared again so that 7000 is not saved with the contact.
    e->EditHomeTel->clear();

    QPointer<TFormDetailInfo> p = e;
    e->btnOKClick();
    ASSERT_TRUE(Gone(p));
    // The office number that stood in for the main number is now stored as the main number.
    EXPECT_EQ(Field(b, "MAIN_NUM"), "(31) 5550001");
    EXPECT_EQ(Field(b, "HIDDEN_OFFICE_TEL1"), "5550001");
    EXPECT_EQ(win->EditorOf(b), nullptr);
}

// An editor holds its row while it is open. The same row is opened again for each way of closing,
// and after each one EditorOf must give null, or the row would stay tied to an editor that no
// longer exists.
TEST_F(Editor, EveryWayOfClosingReleasesTheRow)
{
    const vplat::Bookmark b = Add("Lock", "1");
    const std::vector<std::pair<const char*, std::function<void(TFormDetailInfo*)>>> ways = {
        {"OK", [](TFormDetailInfo* e) { e->btnOKClick(); }},
        {"Cancel", [](TFormDetailInfo* e) { e->btnCancel->OnClick(); }},
        {"close button", [](TFormDetailInfo* e) { e->btnClose->OnClick(); }},
        {"Escape", [](TFormDetailInfo* e) { QTest::keyClick(e, Qt::Key_Escape); }},
        {"window manager", [](TFormDetailInfo* e) { e->close(); }},
    };
    for (const auto& [way, close] : ways) {
        TFormDetailInfo* e = OpenEdit(b);
        ASSERT_TRUE(e) << way;
        e->show();
        // Taken before the close, because e may not be used once the editor is deleted.
        QPointer<TFormDetailInfo> p = e;
        close(e);
        ASSERT_TRUE(Gone(p)) << way;
        EXPECT_EQ(win->EditorOf(b), nullptr) << way;
    }
    EXPECT_EQ(Field(b, "NAME"), "Lock");
    // None of the five ways may leave a mark behind: the stored window field is back at "0".
    EXPECT_EQ(Field(b, "RELATED_WND"), "0");
}

TEST_F(Editor, AnEditorThatWasNeverFilledIgnoresOk)
{
    // Made directly and not through the window's buttons, so it was never given a contact. OK must
    // then neither save nor complain, and the test deletes the editor itself.
    auto* e = new TFormDetailInfo();
    e->EditName->setText("Ghost");
    e->btnOKClick();
    EXPECT_EQ(Phonebook().TotalCount(), 0);
    EXPECT_TRUE(phone.boxes.empty());
    delete e;
}

// ---------------------------------------------------------------------------
// Pictures

class Pictures : public Editor {
protected:
    QString dir;
    void SetUp() override
    {
        Editor::SetUp();
        dir = vtest::MakeTempFolder("pictures");
    }
    // Writes a plain picture of 40 x 30 pixels and returns its path. The format is given apart
    // from the name, so the content does not depend on the file's extension.
    QString Saved(const char* name, const char* format)
    {
        QImage img(40, 30, QImage::Format_RGB32);
        img.fill(QColor(10, 120, 200));
        const QString path = dir + "/" + name;
        EXPECT_TRUE(img.save(path, format)) << name;
        return path;
    }
};

TEST_F(Pictures, CommonFormatsLoadAndTheirPathIsStored)
{
    TFormDetailInfo* e = OpenNew();
    // Qt writes no GIF: a 1 x 1 one by hand.
    vtest::WriteFileBytes(dir + "/p.gif",
                          QByteArray::fromHex("47494638396101000100800000000000ffffff21f904"
                                              "01000000002c00000000010001000002024401003b"));
    for (const auto& [name, format] : {std::pair{"p.png", "PNG"}, std::pair{"p.jpg", "JPG"},
                                       std::pair{"p.bmp", "BMP"}, std::pair{"p.gif", ""}}) {
        // An empty format marks the GIF, which was written above; the others are made here.
        const QString path = *format ? Saved(name, format) : dir + "/" + name;
        e->ChoosePicture(path);
        EXPECT_TRUE(e->ShowsPictureFile()) << name;
        // The path is in the editor's record as soon as a picture is chosen, before OK saves it.
        EXPECT_EQ(e->ContactRecord.IMG_PATH, path) << name;
    }
    // A JPEG is read by its content, whatever its name says.
    QFile::rename(dir + "/p.jpg", dir + "/jpeg.picture");
    QImage image;
    EXPECT_TRUE(contacts::LoadContactPicture(dir + "/jpeg.picture", image));
    EXPECT_EQ(image.size(), QSize(40, 30));

    e->EditName->setText("Pic");
    e->ChoosePicture(Saved("final.png", "PNG"));
    e->btnOKClick();
    // The contact has no number at all, so it is saved without a question and is found with an
    // empty main number.
    EXPECT_EQ(Field(win->FindContact("Pic", ""), "IMG_PATH"), dir + "/final.png");
    // The clear item forgets the picture.
    TFormDetailInfo* again = OpenEdit(win->FindContact("Pic", ""));
    EXPECT_TRUE(again->ShowsPictureFile());
    // Clearing affects both the picture shown and the path in the record; a path left there would
    // be saved again with OK.
    again->PopupClearClick();
    EXPECT_FALSE(again->ShowsPictureFile());
    EXPECT_EQ(again->ContactRecord.IMG_PATH, "");
}

TEST_F(Pictures, WhatCannotBeShownGivesTheDefaultPictureAndNeverBlocks)
{
    // A FIFO (opening it for reading would wait for a writer), a folder, a
    // file over 10 MB, text named as a picture, a picture whose header
    // claims 30000 x 30000 pixels, and a file that is not there.
    const QString fifo = dir + "/fifo.png";
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    const QString big = dir + "/big.png";
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Resizing makes the file one byte larger than the limit without writing its content.
        ASSERT_TRUE(f.resize(contacts::kMaxPictureFileBytes + 1));
    }
    const QString text = dir + "/text.png";
    vtest::WriteFileBytes(text, "not a picture at all");
    // A PNG signature, a true IHDR chunk and an empty IDAT chunk: enough
    // for the size to be read.
    QByteArray header = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
    header += QByteArray::fromHex("00007530000075300802000000e9456fed");
    header += QByteArray::fromHex("0000000049444154") + QByteArray::fromHex("35af061e");
    const QString huge = dir + "/huge.png";
    vtest::WriteFileBytes(huge, header);

    TFormDetailInfo* e = OpenNew();
    for (const QString& path : {fifo, dir, big, text, huge, dir + "/missing.png"}) {
        // A good picture is loaded before each bad one. Otherwise the editor would already show
        // the default, and the checks below could not tell whether the bad path had replaced
        // anything.
        e->ChoosePicture(Saved("ok.png", "PNG"));
        ASSERT_TRUE(e->ShowsPictureFile());
        e->ChoosePicture(path);
        EXPECT_FALSE(e->ShowsPictureFile()) << path.toStdString();
        // The path of the good picture must go too, so the record never names a file other than
        // the one shown.
        EXPECT_EQ(e->ContactRecord.IMG_PATH, "") << path.toStdString();
    }
}

// Opening a contact differs here from choosing a file: ChoosePicture empties the path when the
// file cannot be shown, while a path that came with the contact stays in the record although the
// default picture is displayed.
TEST_F(Pictures, AStoredPathOfAMissingFileIsKept)
{
    DETAIL_INFO d = Contact("Faded", "1");
    d.IMG_PATH = dir + "/was-here.png";
    const vplat::Bookmark b = Add(d);
    TFormDetailInfo* e = OpenEdit(b);
    EXPECT_FALSE(e->ShowsPictureFile());
    QPointer<TFormDetailInfo> p = e;
    // Saving without touching the picture must write the old path back unchanged.
    e->btnOKClick();
    ASSERT_TRUE(Gone(p));
    EXPECT_EQ(Field(b, "IMG_PATH"), dir + "/was-here.png");
}

} // namespace

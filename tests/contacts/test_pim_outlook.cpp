// The folder picker over the folder store, the folder search by EntryID,
// the filters, the pop-up options' contact-folder button, and the caller's
// card window found by the dial digits of a call.
#include "contacts/PimFixture.h"
#include "core/UnitLanguage.h"
#include "phone/UnitPopupSetting.h"
#include "ui/SkinProbe.h"
#include "ui/zwImageBtn.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>

using namespace ctest;

namespace {

// QImage comparison takes the pixel format into account, so the icon is converted to one fixed
// format, as the expected picture is in the test below.
QImage Picture(const QTreeWidgetItem* n)
{
    return n->icon(0).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

class Pim : public PimTest {
protected:
    // The lines must end in CRLF themselves, since END:VCARD is appended directly after them. The
    // caller also supplies UID and FN.
    void Card(const QString& collection, const char* file, const QByteArray& lines)
    {
        Write(contacts + "/" + collection + "/" + file,
              "BEGIN:VCARD\r\nVERSION:3.0\r\n" + lines + "END:VCARD\r\n");
    }
};

} // namespace

TEST_F(Pim, ThePickerShowsTheStoresAndCollectionsUnderTheRoot)
{
    TFormOutlookDirectory* d = FormOutlookDirectory;
    d->Fill(OutlookNamespace().Folders());
    QTreeWidget* t = d->TreeViewOutlookDir;
    ASSERT_EQ(t->topLevelItemCount(), 1);
    QTreeWidgetItem* root = t->topLevelItem(0);
    EXPECT_EQ(root->text(0), "*Outlook*");
    ASSERT_EQ(root->childCount(), 2) << "one contacts store, one calendars store";
    struct Case {
        const char* text;
        int picture;
    };
    // The numbers are indexes for FolderTypePicture: 3 for the root, 2 for a store, 1 for a
    // contact collection and 0 for a calendar.
    const Case cases[]
        = {{"*Outlook*", 3}, {"contacts", 2}, {"calendars", 2}, {"default", 1}, {"Work", 1}, {"home", 0}};
    for (const Case& c : cases) {
        QTreeWidgetItem* n = Node(d, c.text);
        // Stops before Picture() would read through a null item.
        ASSERT_NE(n, nullptr) << c.text;
        EXPECT_EQ(Picture(n),
                  TFormOutlookDirectory::FolderTypePicture(c.picture).toImage().convertToFormat(
                      QImage::Format_ARGB32))
            << c.text;
    }
    // The contacts store comes first, and within it "Work" stands second, after "default".
    EXPECT_EQ(root->child(0)->child(1)->text(0), "Work") << "collections by folder name";
    EXPECT_TRUE(root->child(0)->isExpanded());

    t->setCurrentItem(root);
    // An empty result here is what lets PickOutlookFolder() treat choosing the root like choosing
    // nothing.
    EXPECT_FALSE(d->Selected()) << "the root carries no folder";
    t->setCurrentItem(Node(d, "Work"));
    ASSERT_TRUE(d->Selected());
    EXPECT_EQ(d->Selected()->entryId, Id(contacts + "/work"));
    EXPECT_EQ(d->Selected()->defaultItemType, vplat::PimItemType::Contact);
}

TEST_F(Pim, PickingGivesTheChosenFolderAndNoneForRootOrCancel)
{
    // The answer is prepared before the call, because PickOutlookFolder() returns only once the
    // picker has been answered.
    PickerAnswers("home");
    std::optional<vplat::PimFolder> f = PickOutlookFolder();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->entryId, Id(calendars + "/home"));
    // The picker itself accepts a calendar. Refusing it is left to the callers that need contacts,
    // such as the import and the options button.
    EXPECT_EQ(f->defaultItemType, vplat::PimItemType::Appointment);
    PickerAnswers("*Outlook*");
    EXPECT_FALSE(PickOutlookFolder());
    PickerAnswers("");
    EXPECT_FALSE(PickOutlookFolder());
}

TEST_F(Pim, ThePickerRendersItsTree)
{
    TFormOutlookDirectory* d = FormOutlookDirectory;
    d->Fill(OutlookNamespace().Folders());
    d->TreeViewOutlookDir->setCurrentItem(Node(d, "Work"));
    d->show();
    // Lets the shown window handle its pending events before it is grabbed.
    QCoreApplication::processEvents();
    const QImage img = d->grab().toImage();
    d->hide();
    EXPECT_EQ(img.size(), QSize(341, 262));
    skinprobe::ExpectSkinFrame(img, 260);
    skinprobe::SaveRender(img, "pim_folder_picker.png");
}

TEST_F(Pim, FindingAFolderComparesTheEntryIdExactly)
{
    const QString work = Id(contacts + "/work");
    std::optional<vplat::PimFolder> f = FindOutlookFolder(work);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->name, "Work");
    // The same id in upper case is a different id, so no folder is found.
    EXPECT_FALSE(FindOutlookFolder(work.toUpper()));
    EXPECT_FALSE(FindOutlookFolder(QString()));
    EXPECT_FALSE(FindOutlookFolder(dir + "/elsewhere"));
    ASSERT_TRUE(GetOutlookDefaultFolder(kOutlookFolderCalendar));
    EXPECT_EQ(GetOutlookDefaultFolder(kOutlookFolderCalendar)->entryId, Id(calendars + "/default"));
    // Asking for number 6 gives no folder rather than falling back to another one.
    EXPECT_FALSE(GetOutlookDefaultFolder(6));
}

// An occurrence is shown when it starts after the first midnight of the month and ends before the
// first midnight of the next. For 2026/12 a start at 00:00 on 1 December is out and 00:01 is in;
// an end at 23:59 on 31 December is in and 00:00 on 1 January is out.
TEST_F(Pim, TheMonthWindowIsStrictAtBothEdges)
{
    struct Case {
        const char* year;
        const char* month;
        QDateTime start, end;
        bool shown;
    };
    const QDate d(2026, 12, 1);
    // The offsets count from 1 December: +30 is 31 December, -2 is 29 November and -1 is 30
    // November. The month " 2" with its leading blank still reads as February, while the year "x"
    // and the month "13" match nothing.
    const Case cases[] = {
        {"2026", "12", QDateTime(d, QTime(0, 0)), QDateTime(d, QTime(1, 0)), false}, // starts at the edge
        {"2026", "12", QDateTime(d, QTime(0, 1)), QDateTime(d, QTime(1, 0)), true},
        {"2026", "12", QDateTime(d.addDays(30), QTime(0, 0)), QDateTime(QDate(2027, 1, 1), QTime(0, 0)),
         false},
        {"2026", "12", QDateTime(d.addDays(30), QTime(9, 0)), QDateTime(d.addDays(30), QTime(23, 59)), true},
        {"2026", "11", QDateTime(d.addDays(-2), QTime(9, 0)), QDateTime(d.addDays(-2), QTime(10, 0)), true},
        {"2026", "11", QDateTime(d.addDays(-1), QTime(23, 0)), QDateTime(d, QTime(1, 0)), false}, // crosses
        {"2026", " 2", QDateTime(QDate(2026, 2, 28), QTime(8, 0)), QDateTime(QDate(2026, 2, 28), QTime(9, 0)),
         true},
        {"x", "12", QDateTime(d, QTime(9, 0)), QDateTime(d, QTime(10, 0)), false},
        {"2026", "13", QDateTime(d, QTime(9, 0)), QDateTime(d, QTime(10, 0)), false},
    };
    for (const Case& c : cases) {
        vplat::IcsOccurrence o;
        o.start = c.start;
        o.end = c.end;
        EXPECT_EQ(BuildOutlookFilter(TOutlookFilter::MonthWindow, c.year, c.month).Matches(o), c.shown)
            << c.year << "/" << c.month << " " << c.start.toString(Qt::ISODate).toStdString();
    }
}

TEST_F(Pim, TheContactFolderButtonTakesOnlyAContactCollection)
{
    auto* options = new TFormPopupSetting();
    // A known value, so that a refused choice can be told from one that was saved.
    WriteSetting(QStringLiteral("DEFAULT_MFID"), QStringLiteral("before"));
    PickerAnswers("home");
    options->btnDefaltMFClick();
    EXPECT_EQ(ReadSetting(QStringLiteral("DEFAULT_MFID")), "before");
    PickerAnswers("");
    options->btnDefaltMFClick();
    EXPECT_EQ(ReadSetting(QStringLiteral("DEFAULT_MFID")), "before");
    // One message for the calendar and one for the cancelled picker; both leave the setting alone.
    ASSERT_EQ(phone.boxes.size(), 2u);
    EXPECT_EQ(phone.boxes[1].text, GetText("error_not_contact_folder"));
    EXPECT_EQ(phone.boxes[1].kind, 2);
    PickerAnswers("Work");
    options->btnDefaltMFClick();
    EXPECT_EQ(ReadSetting(QStringLiteral("DEFAULT_MFID")), Id(contacts + "/work"));
    // Still two: the accepted folder is saved without a message.
    EXPECT_EQ(phone.boxes.size(), 2u);
    delete options;
}

TEST_F(Pim, TheCallersCardIsFoundByTheDialDigitsOfItsNumbers)
{
    // With country 82 and area 31, +82 (31) 123-4567 is dialled from here as 1234567, and +82 (2)
    // 555-0100 as 025550100. The cases below build on these two forms.
    WriteSetting(QStringLiteral("MYCOUNTRYCODE"), QStringLiteral("82"));
    WriteSetting(QStringLiteral("MYAREACODE"), QStringLiteral("31"));
    Card("work", "a.vcf", "UID:a\r\nFN:Park Jiho\r\nTEL;TYPE=WORK:+82 (31) 123-4567\r\n");
    Card("work", "b.vcf", "UID:b\r\nFN:Lee Sora\r\nTEL;TYPE=CELL:+82 (2) 555-0100\r\nTEL:210\r\n");
    Card("work", "c.vcf", "UID:c\r\nFN:Kim Mina\r\nTEL;TYPE=HOME:tel:+82-31-777-8888\r\n");
    // The same digits as Park Jiho's number, once in a file that is no card and once in another
    // collection. Neither may answer a search in the work book.
    Write(contacts + "/work/notes.txt", "TEL:1234567");
    Card("default", "d.vcf", "UID:d\r\nFN:Other Book\r\nTEL:1234567\r\n");
    const QString work = Id(contacts + "/work");
    struct Case {
        const char* number;
        bool external;
        const char* folder; // empty: the work book
        const char* name;   // empty: none
    };
    // 0315550100 shares its last seven digits with Lee Sora's number but has the wrong area, so it
    // finds no card. 234567 is the tail of Park Jiho's number, and an internal call must match in
    // full.
    const Case cases[] = {
        {"1234567", true, "", "Park Jiho"},  // own area, outside line
        {"0315550100", true, "", ""},        // no card holds it
        {"025550100", true, "", "Lee Sora"}, // another area with the trunk prefix
        {"317778888", true, "", "Kim Mina"}, // a tel: URI
        {"210", false, "", "Lee Sora"},      // a station, as it stands
        {"1234567", false, "", "Park Jiho"}, // as the card's number dials from here
        {"234567", false, "", ""},           // internal: no endings
        {"CO1", true, "", ""},               // a line text
        {"", true, "", ""},                  // nothing
        {"1234567", true, "/default", "Other Book"},
        {"1234567", true, "/none", ""}, // no such folder
    };
    for (const Case& c : cases) {
        const QString folder = *c.folder ? contacts + c.folder : work;
        const std::optional<vplat::PimContact> found
            = FindCallerContact(c.number, *c.folder ? Id(folder) : work, c.external);
        // No card found becomes a null string, which Qt compares as equal to the empty name in the
        // table.
        EXPECT_EQ(found ? found->FullName() : QString(), QString::fromUtf8(c.name)) << c.number << c.folder;
    }
    EXPECT_FALSE(FindCallerContact("1234567", Id(calendars + "/home"), true)) << "not a contact folder";
}

TEST_F(Pim, TheCardWindowShowsAtTheLowerRightWithoutTakingTheFocus)
{
    // NOTE holds an escaped line break, backslash and n in the card itself, so it reads as two
    // lines once parsed.
    Card("work", "a.vcf",
         "UID:a\r\nFN:Marta Kowalska\r\nORG:Vistula Logistics;Sales\r\nTEL;TYPE=WORK:+48 (22) 5550147\r\n"
         "EMAIL:marta@vistula.example\r\nNOTE:Prefers calls after 10:00\\nsecond line\r\n");
    WriteSetting(QStringLiteral("MYCOUNTRYCODE"), QStringLiteral("82"));
    ShowOutlookContactPopup("CO1", Id(contacts + "/work"), true);
    // A caller text that matches no card opens no window at all.
    EXPECT_FALSE(FormOutlookContactPopup);
    ShowOutlookContactPopup("48225550147", Id(contacts + "/work"), true);
    TFormOutlookContactPopup* p = FormOutlookContactPopup;
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->isVisible());
    EXPECT_EQ(p->LabelName->text(), "Marta Kowalska");
    EXPECT_EQ(p->LabelCompany->text(), "Vistula Logistics / Sales");
    // The label shows the number as the call gave it, not as the card writes it.
    EXPECT_EQ(p->LabelNumber->text(), "48225550147");
    EXPECT_EQ(p->LabelEmail->text(), "marta@vistula.example");
    // Only the first line of the note is shown.
    EXPECT_EQ(p->LabelNote->text(), "Prefers calls after 10:00");
    // The attribute keeps show() from activating the window, and the flag checked next keeps it
    // from taking the focus later, so a pop-up does not interrupt typing elsewhere.
    EXPECT_TRUE(p->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(p->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_NE(QApplication::activeWindow(), p);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // right() and bottom() are the last pixel inside a rectangle on both sides of the comparison,
    // so the gap is exactly 10 pixels.
    EXPECT_EQ(p->frameGeometry().right(), area.right() - 10);
    EXPECT_EQ(p->frameGeometry().bottom(), area.bottom() - 10);
    const QImage img = p->grab().toImage();
    skinprobe::SaveRender(img, "pim_caller_card.png");
    EXPECT_TRUE(skinprobe::Is(img, QPoint(4, 4), skin::kAccent));
    p->zwImageBtnClose->OnClick();
    EXPECT_FALSE(p->isVisible());
}

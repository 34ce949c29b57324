// The call log: the call-type codes, the prefix cut, the duration cut and
// the start key over tables of cases; AddCallLog's rows (name lookup with
// and without the exact flag, the switch, the missed-call hand-off, the
// 1000-row cap), the tray's recent calls (ten items, caption, glyph, dial
// with the CO line), dialling a row, a contact from a row and deleting.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>

#include "contacts/ContactsFixture.h"
#include "contacts/HistoryGrid.h"
#include "contacts/UnitDetailInfo.h"
#include "contacts/UnitToolbarWin.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "phone/UnitDialbeamMain.h"
#include "ui/DatasetModel.h"

using namespace ctest;

namespace {

// The table is keyed by the expected result, so a new code goes into the list of its type.
// Matching is exact in case and length: "A2" is a missed call, while "a2" and "A2 " match nothing
// and fall back to "IN", the type given to whatever is not listed.
TEST(CallLogRules, CallTypeCodes)
{
    const struct {
        const char* type;
        std::vector<const char*> codes;
    } table[] = {
        {"IN",
         {"A1", "E1", "E2", "G1", "H1", "I1", "I2", "N1", "P1", "Q1", "R1", "V1", "91", "J1", "J2", "Z1"}},
        {"OUT", {"D1", "X1", "D2", "X2"}},
        {"MISS", {"A2", "G2", "H2", "P2", "N2", "Q2", "R2", "V2", "Z2", "92"}},
        {"CONF", {"L1", "L2", "44"}},
        // Not in the table, the empty code, another letter case, a longer code.
        {"IN", {"B1", "", "a2", "d1", "A2 ", "X"}},
    };
    for (const auto& row : table)
        for (const char* code : row.codes)
            EXPECT_EQ(QString::fromLatin1(row.type), CallLogTypeOfCode(QString::fromLatin1(code))) << code;
}

// The index joins a type text to its picture. An unlisted type, which includes "in" in lower case,
// gives -1, and CallTypePicture answers -1 with a null pixmap instead of one of the four 16x16
// glyphs.
TEST(CallLogRules, TypeImages)
{
    EXPECT_EQ(0, CallLogTypeImage("IN"));
    EXPECT_EQ(1, CallLogTypeImage("OUT"));
    EXPECT_EQ(2, CallLogTypeImage("MISS"));
    EXPECT_EQ(3, CallLogTypeImage("CONF"));
    EXPECT_EQ(-1, CallLogTypeImage("in"));
    EXPECT_EQ(-1, CallLogTypeImage(""));
    EXPECT_TRUE(contacts::CallTypePicture(-1).isNull());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(QSize(16, 16), contacts::CallTypePicture(i).size());
}

// Prefixes are tried in list order and one match ends the search, so order counts and not length.
// "9902155" loses one digit when "9" stands before "99", giving "902155", and two when "99" comes
// first, giving "02155".
TEST(CallLogRules, PrefixCut)
{
    const struct {
        const char* number;
        QStringList prefixes;
        const char* cut;
    } table[] = {
        {"90215551234", {"9", "", ""}, "0215551234"},
        {"90215551234", {"", "", "9"}, "0215551234"}, // empty codes passed over
        {"9902155", {"9", "99", ""}, "902155"},       // the first match only, in order
        {"9902155", {"99", "9", ""}, "02155"},
        {"9902155", {"7", "8", "6"}, "9902155"}, // none matches
        {"", {"9", "", ""}, ""},                 // empty stays empty
        {"9", {"9", "", ""}, ""},                // the whole number
        {"0215551234", {"", "", ""}, "0215551234"},
    };
    for (const auto& c : table)
        EXPECT_EQ(QString::fromLatin1(c.cut), CutOutsidePrefix(QString::fromLatin1(c.number), c.prefixes))
            << c.number;
}

// The text is cut by position alone: characters 1-2, 3-4 and 5-6 are joined by colons. Missing
// pieces stay empty, so "12" becomes "12::", and what follows the sixth character is dropped, so
// "12345678" becomes "12:34:56".
TEST(CallLogRules, DurationCut)
{
    const struct {
        const char* digits;
        const char* text;
    } table[] = {
        {"000042", "00:00:42"},   {"013005", "01:30:05"}, {"12", "12::"}, {"1234", "12:34:"}, {"", "::"},
        {"12345678", "12:34:56"}, {"ab", "ab::"}, // neither length nor digits are tested
    };
    for (const auto& c : table)
        EXPECT_EQ(QString::fromLatin1(c.text), CallLogDuration(QString::fromLatin1(c.digits))) << c.digits;
}

TEST(CallLogRules, StartKey)
{
    EXPECT_EQ(QDateTime(QDate(2026, 12, 26), QTime(10, 15, 0)), DecodeCallLogStart("20261226101500"));
    EXPECT_EQ(QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59)), DecodeCallLogStart("20240229235959"));
    // A key must be fourteen digits that form a real date and time. Refused here are month 13, 29
    // February in a year that is not a leap year, hour 24 with minute 60, thirteen and fifteen
    // digits, a letter in the last place, the empty key and a date with separators.
    for (const char* bad : {"20261326101500", "20250229101500", "20261226246000", "2026122610150",
                            "202612261015000", "2026122610150x", "", "2026-12-26 10:1"})
        EXPECT_FALSE(DecodeCallLogStart(QString::fromLatin1(bad)).isValid()) << bad;
}

// Missed calls as the inbox would get them.
class RecordingInbox : public MessagingServices {
public:
    void AddMissedCall(const QString& name, const QString& number, const QString& coLine,
                       const QDateTime& start) override
    {
        missed.push_back({name, number, coLine, start});
    }
    struct Call {
        QString name, number, coLine;
        QDateTime start;
    };
    std::vector<Call> missed;
};

// The contact windows are taken down and made again after the main window, so that they come up
// with it already there. The tests then feed AddCallLog and read the result from the grid's data
// source, the tray menu, the inbox or the keys sent.
class CallLog : public ContactsTest {
protected:
    void SetUp() override
    {
        ContactsTest::SetUp();
        DestroyWindows();
        main = std::make_unique<TFormDialbeamMain>();
        CreateWindows();
        // AddCallLog stores no row while the log is switched off, so each test starts with it on.
        main->dxBarCallLogOnClick();
        // The global only points at a member of this fixture, which is why TearDown clears it
        // before anything else goes.
        gMessagingServices = &inbox;
        // With the three codes blank, numbers are stored as they arrive, and a test that wants a
        // cut sets its own.
        for (const char* k : {"FILTERINGCODE1", "FILTERINGCODE2", "FILTERINGCODE3"})
            WriteSetting(QLatin1String(k), QString());
        // These globals outlive a test. A number left in them that equals one used here would give
        // its name to the call.
        gLastLookupNumber.clear();
        gLastLookupName.clear();
        // The menu is a copy of the rows made when it is built, so emptying the log has to be
        // followed by a rebuild or old calls would still be counted.
        Log().EmptyDataSet();
        win->RebuildRecentCallMenu();
    }
    void TearDown() override
    {
        gMessagingServices = nullptr;
        DestroyWindows();
        main.reset();
        ContactsTest::TearDown();
    }
    vplat::Dataset& Log() const { return *win->ClientDataSetCallLog; }
    // The grid's row i (newest first) as "TYPE|name|number|duration|line".
    QString Row(int i) const
    {
        // The grid row is turned into a bookmark first, because the dataset's own order is not the
        // sorted order on screen. The result therefore follows the sort in force at the moment of
        // the call.
        const vplat::RowView r = Log().Row(win->DataSourceCallLog->BookmarkAt(i));
        QStringList v;
        for (const char* f : {"CALL_TYPE", "NAME", "PHONE_NUMBER", "DURATION", "COLINE"})
            v << r.FieldByName(QString::fromLatin1(f)).AsString();
        return v.join('|');
    }
    QDateTime Start(int i) const
    {
        return Log().Row(win->DataSourceCallLog->BookmarkAt(i)).FieldByName("DATE_TIME").AsDateTime();
    }
    // What the dial of a number reaches the PBX as, with a CO line as the
    // dial option.
    std::string Dialled(const QString& number, const QString& coLine)
    {
        // The first Keys() throws away what was sent earlier, so the returned text is this dial
        // alone, and the second leaves nothing behind. The access code stays set afterwards, so a
        // click made next is compared under the same setting.
        WriteSetting("COACCESSCODE", "9");
        Keys();
        if (coLine.isEmpty())
            SendKeyEvent(kBtnModeDialKeys, 0, number, 1, kBtnKindPlain);
        else
            SendKeyEvent(kBtnModeDialKeys, 0, number, 1, kBtnKindPlain, 1, coLine);
        return Keys();
    }
    QList<QAction*> Recent() const { return main->dxBarSubItemMenuRecent->actions(); }
    void FocusRow(int i)
    {
        // The row becomes both current and the only one selected, which serves handlers that look
        // at either.
        win->cxGridCallLogView->selectionModel()->setCurrentIndex(win->DataSourceCallLog->index(i, 1),
                                                                  QItemSelectionModel::ClearAndSelect
                                                                      | QItemSelectionModel::Rows);
    }

    std::unique_ptr<TFormDialbeamMain> main;
    RecordingInbox inbox;
};

TEST_F(CallLog, ARowPerCallNewestFirst)
{
    Add("Dana Fields", "301");
    // The empty last argument means no CO line, a call between stations. Code "A1" gives "IN" and
    // "D2" gives "OUT"; neither is a missed call, so the inbox must stay empty.
    win->AddCallLog("20261226101500", "301", "A1", "000042", "");
    win->AddCallLog("20261226111500", "0215551234", "D2", "013005", "CO3");
    ASSERT_EQ(2, Log().RecordCount());
    EXPECT_EQ("OUT|Unknown|0215551234|01:30:05|CO3", Row(0));
    EXPECT_EQ("IN|Dana Fields|301|00:00:42|", Row(1));
    EXPECT_EQ(QDateTime(QDate(2026, 12, 26), QTime(11, 15, 0)), Start(0));
    EXPECT_TRUE(inbox.missed.empty());
}

TEST_F(CallLog, TheCallDisplaysLastLookupNamesTheCall)
{
    // No contact has the number 305, so the name in the row can only come from the remembered
    // lookup.
    gLastLookupNumber = "305";
    gLastLookupName = "From The Display";
    win->AddCallLog("20261226101500", "305", "A1", "000001", "");
    EXPECT_EQ("IN|From The Display|305|00:00:01|", Row(0));
}

TEST_F(CallLog, AStationCallIsLookedUpExactly)
{
    Add("Far Away", "0215551234");
    // Only the last digits: found through an outside line, not between stations.
    win->AddCallLog("20261226101500", "5551234", "A1", "000001", "");
    // Both calls carry the same number. Without this the "Unknown" found for the first could be
    // answered again from the cache, and the second lookup, which may match on the last digits,
    // would not be tried.
    ClearCallerNameCache();
    win->AddCallLog("20261226101600", "5551234", "A1", "000001", "CO1");
    EXPECT_EQ("IN|Far Away|5551234|00:00:01|CO1", Row(0));
    EXPECT_EQ("IN|Unknown|5551234|00:00:01|", Row(1));
}

TEST_F(CallLog, ThePrefixIsCutAfterTheLookup)
{
    // The blanks around the code must be trimmed before comparing. If " 9 " were taken as it
    // stands it would not match, the second code "90" would, and the number would come out as
    // "215551234" instead of "0215551234".
    WriteSetting("FILTERINGCODE1", " 9 ");
    WriteSetting("FILTERINGCODE2", "90");
    win->AddCallLog("20261226101500", "90215551234", "N2", "000000", "CO2");
    EXPECT_EQ("MISS|Unknown|0215551234|00:00:00|CO2", Row(0));
    ASSERT_EQ(1u, inbox.missed.size());
    EXPECT_EQ("0215551234", inbox.missed[0].number);
    EXPECT_EQ("CO2", inbox.missed[0].coLine);
    EXPECT_EQ("Unknown", inbox.missed[0].name);
    EXPECT_EQ(QDateTime(QDate(2026, 12, 26), QTime(10, 15, 0)), inbox.missed[0].start);
}

TEST_F(CallLog, AMissedCallReachesTheInboxWithTheLogSwitchedOff)
{
    // The switch governs only the rows. With it off, the missed call "A2" still reaches the inbox,
    // while the answered "A1" leaves no trace in either place; once it is on again, a missed call
    // goes to both.
    main->dxBarCallLogOffClick();
    win->AddCallLog("20261226101500", "302", "A2", "000007", "");
    win->AddCallLog("20261226101600", "303", "A1", "000007", "");
    EXPECT_EQ(0, Log().RecordCount());
    ASSERT_EQ(1u, inbox.missed.size());
    EXPECT_EQ("302", inbox.missed[0].number);
    main->dxBarCallLogOnClick();
    win->AddCallLog("20261226101700", "304", "A2", "000007", "");
    EXPECT_EQ(1, Log().RecordCount());
    EXPECT_EQ(2u, inbox.missed.size());
}

TEST_F(CallLog, AStartKeyThatDoesNotDecodeTakesTheArrivalTime)
{
    // The month "XX" cannot be decoded, so the row takes the current time. A second of slack on
    // both sides allows for the time being stored or compared with less precision than the clock.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    win->AddCallLog("2026XX26101500", "302", "A2", "000007", "");
    ASSERT_EQ(1, Log().RecordCount());
    EXPECT_EQ("MISS|Unknown|302|00:00:07|", Row(0));
    EXPECT_GE(Start(0), before);
    EXPECT_LE(Start(0), QDateTime::currentDateTime().addSecs(1));
    ASSERT_EQ(1u, inbox.missed.size()) << "the missed call is not lost either";
}

TEST_F(CallLog, TheThousandAndFirstRowDropsTheOldestOnly)
{
    // A file that holds more than the cap already: one row goes per call.
    const QDateTime base(QDate(2026, 1, 1), QTime(0, 0, 0));
    // Since 7 and 1002 share no factor, each minute from 0 to 1001 turns up exactly once. Minute 0
    // is stored first, minute 1 only at i = 859, and the last row stored has minute 995, so
    // storage order cannot stand in for age.
    for (int i = 0; i < 1002; ++i) {
        vplat::Record r = Log().NewRecord();
        r.SetAsString("CALL_TYPE", "IN");
        r.SetAsString("PHONE_NUMBER", QString::number(1000 + i));
        // Inserted in a shuffled order of time: the oldest is not the last stored.
        r.SetAsDateTime("DATE_TIME", base.addSecs(((i * 7) % 1002) * 60));
        ASSERT_NE(vplat::kNoBookmark, Log().Append(r));
    }
    // Rows are looked up by their time and not by position, so the answer does not depend on the
    // sort or on where the new call was inserted.
    auto has = [this, &base](int minute) {
        const QDateTime t = base.addSecs(minute * 60);
        return Log().Find([&](const vplat::RowView& r) {
            return r.FieldByName("DATE_TIME").AsDateTime() == t;
        }) != vplat::kNoBookmark;
    };
    ASSERT_TRUE(has(0));
    win->AddCallLog("20261226101500", "302", "A1", "000007", "");
    // One row in and one out leaves 1002. The log is not trimmed down to the cap in one go; a file
    // that was over it stays at its size.
    EXPECT_EQ(1002, Log().RecordCount());
    EXPECT_FALSE(has(0)) << "the oldest went";
    EXPECT_TRUE(has(1));
    win->AddCallLog("20261226101600", "303", "A1", "000007", "");
    EXPECT_EQ(1002, Log().RecordCount());
    EXPECT_FALSE(has(1));
    EXPECT_TRUE(has(2));
    EXPECT_EQ("IN|Unknown|303|00:00:07|", Row(0));
}

TEST_F(CallLog, TheRecentMenuHoldsTheTenNewest)
{
    // The calls start at seconds 00 to 11 and have the numbers 300 to 311, so the ten newest run
    // from 311 down to 302. Only the last one has a CO line, which makes it the item to check for
    // the line being carried along.
    for (int i = 0; i < 12; ++i)
        win->AddCallLog(QString("202612261015%1").arg(i, 2, 10, QChar('0')), QString::number(300 + i),
                        i % 2 ? "D1" : "L1", "000001", i == 11 ? "CO4" : "");
    const QList<QAction*> items = Recent();
    ASSERT_EQ(10, items.size());
    EXPECT_EQ("Unknown (311)", items[0]->text());
    EXPECT_EQ("Unknown (302)", items[9]->text());
    EXPECT_FALSE(items[0]->icon().isNull());
    EXPECT_TRUE(main->dxBarSubItemMenuRecent->menuAction()->isVisible());
    // Each action holds the number and line as its own data, apart from the caption, which shows
    // the name and number only.
    const TCallLogInfo info = items[0]->data().value<TCallLogInfo>();
    EXPECT_EQ("311", info.Number);
    EXPECT_EQ("CO4", info.CoLine);
    // A click dials it key by key; the CO line goes along (the terminal puts
    // the access code in front).
    const std::string want = Dialled("311", "CO4");
    main->TrayRecentClick(items[0]);
    EXPECT_EQ(want, Keys());
    EXPECT_NE(Dialled("311", ""), want) << "the CO line changes what is dialled";
}

TEST_F(CallLog, AnUnknownTypeHasNoGlyphInTheMenu)
{
    // AddCallLog turns every code into one of the four known types, so a row with another type has
    // to be put into the dataset directly, and the menu rebuilt by hand.
    vplat::Record r = Log().NewRecord();
    r.SetAsString("CALL_TYPE", "ODD");
    r.SetAsString("NAME", "Odd");
    r.SetAsString("PHONE_NUMBER", "399");
    r.SetAsDateTime("DATE_TIME", QDateTime::currentDateTime());
    Log().Insert(r);
    win->RebuildRecentCallMenu();
    ASSERT_EQ(1, Recent().size());
    EXPECT_EQ("Odd (399)", Recent()[0]->text());
    EXPECT_TRUE(Recent()[0]->icon().isNull());
}

TEST_F(CallLog, AHeaderClickSortsOnlyUntilTheNextCall)
{
    win->AddCallLog("20261226101500", "302", "A1", "000001", "");
    win->AddCallLog("20261226101400", "301", "A1", "000001", "");
    EXPECT_EQ("IN|Unknown|302|00:00:01|", Row(0)) << "newest first, whatever the order of arrival";
    // Ascending order puts 301 on top. The next AddCallLog sets the sort back to column 1,
    // descending, so 300, the earliest call, does not come first and 302 from 10:15 is on top
    // again.
    win->cxGridCallLogView->sortByColumn(3, Qt::AscendingOrder);
    EXPECT_EQ("IN|Unknown|301|00:00:01|", Row(0));
    win->AddCallLog("20261226101300", "300", "A1", "000001", "");
    EXPECT_EQ(1, win->DataSourceCallLog->SortColumn());
    EXPECT_EQ(Qt::DescendingOrder, win->DataSourceCallLog->SortOrder());
    EXPECT_EQ("IN|Unknown|302|00:00:01|", Row(0));
}

TEST_F(CallLog, DialTheFocusedRow)
{
    win->AddCallLog("20261226101500", "302", "A1", "000001", "");
    win->AddCallLog("20261226101600", "0215", "D1", "000001", "CO3");
    // The expected keys are recorded before the clicks, through the same SendKeyEvent the terminal
    // uses. Row 0 is the later call, 0215 over CO3, and row 1 is station 302.
    const std::string station = Dialled("302", "");
    const std::string outside = Dialled("0215", "CO3");
    // If nothing were sent at all, two empty texts would compare equal and the test would pass
    // without a dial.
    ASSERT_FALSE(station.empty());
    FocusRow(1);
    win->btnCL_makecallClick();
    EXPECT_EQ(station, Keys());
    // The double click names its row by argument: the focus was put on row 1, yet row 0 is
    // dialled.
    win->cxGridCallLogViewCellDblClick(0);
    EXPECT_EQ(outside, Keys());
}

TEST_F(CallLog, NothingToDialInAnEmptyLog)
{
    win->btnCL_makecallClick();
    EXPECT_EQ("", Keys());
}

TEST_F(CallLog, KeepAsContact)
{
    // The number is expected in the office phone field of a new editor, whose place is 100 to the
    // right of and 50 below the window. LastEditorHandle moves on to each new editor, and the next
    // one is set 10 right and 27 down from the one before.
    win->AddCallLog("20261226101500", "0215551234", "A1", "000001", "CO1");
    FocusRow(0);
    win->btnCL_NewClick();
    TFormDetailInfo* editor = win->LastEditorHandle;
    ASSERT_TRUE(editor);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ("0215551234", editor->EditOfficeTel1->text());
    EXPECT_EQ(QPoint(win->x() + 100, win->y() + 50), editor->pos());
    // The next one falls in a cascade from it.
    win->btnCL_NewClick();
    TFormDetailInfo* second = win->LastEditorHandle;
    ASSERT_NE(editor, second);
    EXPECT_EQ(QPoint(editor->x() + 10, editor->y() + 27), second->pos());
}

TEST_F(CallLog, DeleteAsksAndTakesTheSelectedRows)
{
    // The last digit of the number also ends the start key, so 303 starts at 10:15:03 and is row
    // 0, the one selected for deletion.
    for (const char* n : {"301", "302", "303"})
        win->AddCallLog(QString("2026122610150") + n[2], n, "A1", "000001", "");
    win->cxGridCallLogView->selectRow(0);
    // The queued number is the reply to the next message box: 2 declines and keeps the rows, 1
    // confirms and deletes them.
    phone.answers = {2};
    win->btnCL_DeleteClick();
    EXPECT_EQ(3, Log().RecordCount()) << "No keeps them";
    EXPECT_EQ(GetText("confirm_delete_selected_list"), phone.boxes.back().text);
    EXPECT_EQ(GetText("com_confirm"), phone.boxes.back().caption);
    phone.answers = {1};
    win->btnCL_DeleteClick();
    ASSERT_EQ(2, Log().RecordCount());
    EXPECT_EQ("IN|Unknown|302|00:00:01|", Row(0));
    EXPECT_EQ(3, Recent().size()) << "the menu keeps them until the next call";
    phone.answers = {2};
    win->btnCL_DeleteAllClick();
    EXPECT_EQ(2, Log().RecordCount());
    phone.answers = {1};
    win->btnCL_DeleteAllClick();
    EXPECT_EQ(0, Log().RecordCount());
}

TEST_F(CallLog, RowsSurviveARestart)
{
    win->AddCallLog("20261226101500", "302", "A1", "000042", "CO1");
    // The windows are made anew, so the row has to come back from what was stored. The menu is
    // expected without a new call or a rebuild by the test.
    RestartWindows();
    ASSERT_EQ(1, Log().RecordCount());
    EXPECT_EQ("IN|Unknown|302|00:00:42|CO1", Row(0));
    ASSERT_EQ(1, Recent().size()) << "the start-up builds the menu";
}

} // namespace

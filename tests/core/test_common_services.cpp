// The common services of the windows: the docking geometry over real
// top-level windows (offscreen), the date helpers, the file-name and dial
// string helpers, the file search and the clipboard.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QWidget>
#include <memory>

#include "common/TestEnv.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"

namespace {

class Docking : public ::testing::Test {
protected:
    void SetUp() override
    {
        gMoveChildWindows = true;
        main = Window(100, 100, 423, 306);
        phone = Window(900, 600, 200, 300);
        flex = Window(900, 100, 150, 200);
        tool = Window(1300, 100, 300, 250);
        ResetDockChains(main.get());
    }
    void TearDown() override { ResetDockChains(nullptr); }
    static std::unique_ptr<QWidget> Window(int x, int y, int w, int h)
    {
        auto win = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
        win->resize(w, h);
        win->move(x, y);
        win->show();
        return win;
    }
    static QPoint At(const std::unique_ptr<QWidget>& w) { return w->frameGeometry().topLeft(); }
    std::unique_ptr<QWidget> main, phone, flex, tool;
};

TEST_F(Docking, SnapsWithinFortyFivePixelsInclusive)
{
    struct Case {
        const char* what;
        QPoint drop;
        QPoint after;
    };
    // The main window's bottom-left corner is (100, 406), its top-right (523, 100).
    const Case cases[] = {
        {"45 right and 45 below", {145, 451}, {100, 406}},
        {"45 left and 45 above", {55, 361}, {100, 406}},
        {"46 right", {146, 451}, {146, 451}},
        {"46 below", {145, 452}, {145, 452}},
        {"beside the top-right corner", {540, 80}, {523, 100}},
        {"46 from the top-right corner", {569, 100}, {569, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetDockChains(main.get());
        DockWindowOnMove(phone.get(), c.drop.x(), c.drop.y());
        EXPECT_EQ(c.after, At(phone));
    }
    // Snapped below: the main window leads the phone.
    ResetDockChains(main.get());
    DockWindowOnMove(phone.get(), 120, 420);
    EXPECT_EQ(phone.get(), DockFollowerOf(main.get(), true));
    EXPECT_EQ(0, DockSlotOf(flex.get(), true)) << "a window gets its slot when it first docks";
}

TEST_F(Docking, OneFollowerBelowAndOneToTheRight)
{
    DockWindowOnMove(phone.get(), 100, 406);
    // The flex window dropped at the same corner: the main window has its
    // follower below already, and the phone's bottom is far.
    DockWindowOnMove(flex.get(), 100, 406);
    EXPECT_EQ(QPoint(100, 406), At(flex));
    EXPECT_EQ(phone.get(), DockFollowerOf(main.get(), true));
    // To the right it may.
    DockWindowOnMove(tool.get(), 530, 90);
    EXPECT_EQ(QPoint(523, 100), At(tool));
    EXPECT_EQ(tool.get(), DockFollowerOf(main.get(), false));
}

TEST_F(Docking, FollowersMoveWithTheirLeaderWhileMoveChildIsOn)
{
    DockWindowOnMove(phone.get(), 100, 406);      // below the main window
    DockWindowOnMove(flex.get(), 100, 406 + 300); // below the phone
    DockWindowOnMove(tool.get(), 523, 100);       // right of the main window
    ASSERT_EQ(QPoint(100, 706), At(flex));
    main->move(300, 200);
    MoveDockedWindows(main.get());
    EXPECT_EQ(QPoint(300, 506), At(phone));
    EXPECT_EQ(QPoint(300, 806), At(flex));
    EXPECT_EQ(QPoint(723, 200), At(tool));

    gMoveChildWindows = false;
    main->move(0, 0);
    MoveDockedWindows(main.get());
    EXPECT_EQ(QPoint(300, 506), At(phone)) << "with it off the followers stay";
}

TEST_F(Docking, ALeaderNeverFollowsItsFollower)
{
    DockWindowOnMove(phone.get(), 100, 406); // the phone hangs below the main window
    // The main window cannot hang below the phone: refused, and not moved.
    const QPoint before = At(main);
    DockWindowOnMove(main.get(), 100, 706);
    EXPECT_EQ(before, At(main));
    EXPECT_EQ(nullptr, DockFollowerOf(phone.get(), true));

    // Across the chains: the tool window hangs right of the phone; the
    // phone may not then hang below the tool window (it lets go of the
    // main window, as any window dropped elsewhere does, but is not
    // moved), so moving the followers always ends.
    DockWindowOnMove(tool.get(), 300, 406);
    ASSERT_EQ(tool.get(), DockFollowerOf(phone.get(), false));
    const QPoint phoneBefore = At(phone);
    DockWindowOnMove(phone.get(), 300, 656);
    EXPECT_EQ(phoneBefore, At(phone));
    EXPECT_EQ(nullptr, DockFollowerOf(tool.get(), true));
    EXPECT_EQ(nullptr, DockFollowerOf(main.get(), true));
    phone->move(0, 0);
    MoveDockedWindows(phone.get());
    EXPECT_EQ(QPoint(200, 0), At(tool));
}

TEST_F(Docking, UndockAndLinksThatMoved)
{
    DockWindowOnMove(tool.get(), 523, 100); // right of the main window
    // The tool window moves below the phone: it no longer hangs right of
    // the main window, and a new window there is not undone by it later.
    phone->move(900, 600);
    DockWindowOnMove(phone.get(), 900, 600);
    DockWindowOnMove(tool.get(), 900, 900);
    EXPECT_EQ(tool.get(), DockFollowerOf(phone.get(), true));
    EXPECT_EQ(nullptr, DockFollowerOf(main.get(), false));
    DockWindowOnMove(flex.get(), 523, 100);
    ASSERT_EQ(flex.get(), DockFollowerOf(main.get(), false));
    UndockWindow(tool.get());
    EXPECT_EQ(flex.get(), DockFollowerOf(main.get(), false));
    EXPECT_EQ(nullptr, DockFollowerOf(phone.get(), true));
    EXPECT_NE(0, DockSlotOf(tool.get(), true)) << "an undocked window keeps its slots";

    // A hidden window is not placed.
    flex->hide();
    DockWindowOnMove(flex.get(), 5, 5);
    EXPECT_EQ(QPoint(523, 100), At(flex));
}

TEST(DateHelpers, LeapYearsAndMonthLengths)
{
    struct Case {
        int year, month, days;
    };
    const Case cases[] = {{2000, 2, 29}, {1900, 2, 28}, {2024, 2, 29}, {2023, 2, 28}, {2100, 2, 28},
                          {2023, 1, 31}, {2023, 4, 30}, {2023, 9, 30}, {2023, 12, 31}};
    for (const Case& c : cases) {
        for (int day : {1, 15, 28})
            EXPECT_EQ(c.days, DaysInMonth(QDate(c.year, c.month, day))) << c.year << "-" << c.month;
    }
    EXPECT_TRUE(IsLeapYear(QDate(2000, 6, 1)));
    EXPECT_FALSE(IsLeapYear(QDate(1900, 6, 1)));
    EXPECT_EQ(QDateTime(QDate(2024, 2, 29), QTime(13, 5, 7, 250)), MakeDateTime(2024, 2, 29, 13, 5, 7, 250));
    EXPECT_FALSE(MakeDateTime(2023, 2, 29, 0, 0, 0, 0).isValid());
}

TEST(TextHelpers, FileNamesAndDialStrings)
{
    const std::pair<const char*, const char*> names[] = {
        {"a:b*c", "a_b.c"},
        {"x\\y/z", "x_y_z"},
        {"?\"<>|", "_____"},
        {"plain name.wav", "plain name.wav"},
    };
    for (const auto& [in, out] : names)
        EXPECT_EQ(QString::fromLatin1(out), SanitizeFileName(QString::fromLatin1(in))) << in;
    const std::pair<const char*, const char*> dials[] = {
        {"02.555-1234#", "02*5551234#"},
        {"+82 (2) 123", "822123"},
        {"abc", ""},
        {"*#.9", "*#*9"},
    };
    for (const auto& [in, out] : dials)
        EXPECT_EQ(QString::fromLatin1(out), CleanDialString(QString::fromLatin1(in))) << in;
    EXPECT_EQ(QString(), CleanDialString(QStringLiteral("٣٤"))) << "digits of other scripts are not dialled";
}

TEST(TextHelpers, FileSearchLooksInTheCurrentFolderFirst)
{
    const QString here = vtest::MakeTempFolder("cwd");
    const QString there = vtest::MakeTempFolder("own");
    vtest::WriteFileBytes(here + "/both.txt", "1");
    vtest::WriteFileBytes(there + "/both.txt", "2");
    vtest::WriteFileBytes(there + "/own.txt", "3");
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(here));
    EXPECT_EQ(QStringLiteral("both.txt"), SearchFilePath(there + "/both.txt"));
    EXPECT_EQ(there + "/own.txt", SearchFilePath(there + "/own.txt"));
    EXPECT_EQ(QString(), SearchFilePath(there + "/none.txt"));
    QDir::setCurrent(before);
}

TEST(TextHelpers, ClipboardTextOnly)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("0311234567"));
    EXPECT_EQ(QStringLiteral("0311234567"), GetClipboardText());
    auto* data = new QMimeData;
    data->setImageData(QImage(4, 4, QImage::Format_RGB32));
    clipboard->setMimeData(data);
    EXPECT_EQ(QString(), GetClipboardText());
}

} // namespace

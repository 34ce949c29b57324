// The window list over the fake desktop: what it takes, when it rebuilds
// (and when it leaves its items and their objects alone), its timer and
// its rectangles.
#include "messaging/FindWin.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimer>

namespace {

namespace fake = vplat::FakeDesktop;
using vplat::DesktopRect;
using vplat::DesktopWindow;

// Derives the process and both rectangles from the id, so a test can tell whose data an item
// carries. Id 4 gives process 4004, frame {40, 20, 340, 220} and client area {42, 40, 338, 218},
// as left, top, right and bottom.
DesktopWindow Win(uint64_t id, const char* title, bool viewable = true, bool taskbar = true,
                  uint64_t owner = 0)
{
    DesktopWindow w;
    w.id = id;
    w.title = title;
    w.owner = owner;
    w.className = "Editor";
    w.pid = 4000 + int64_t(id);
    w.frame = {int(id) * 10, 20, int(id) * 10 + 300, 220};
    w.client = {int(id) * 10 + 2, 40, int(id) * 10 + 298, 218};
    w.viewable = viewable;
    w.taskbarStyle = taskbar;
    return w;
}

// The list is constructed before SetUp selects the fake desktop. The tests therefore rely on it
// reading no windows until a Refresh or a timer tick.
class WinListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake::Reset();
        ASSERT_TRUE(vplat::SelectDesktopBackend("fake"));
    }
    void TearDown() override
    {
        fake::Reset();
        // The choice of desktop outlives the fixture, so it is dropped for whatever test runs
        // next.
        vplat::ForgetDesktopChoice();
    }
    TWinList list;
};

TEST_F(WinListTest, DefaultsAreVisibleTaskBarWindowsWithTitlesAndNoTimer)
{
    EXPECT_EQ(list.WhatDoFind, id_VisOnly);
    EXPECT_FALSE(list.EmptyNames);
    EXPECT_TRUE(list.TaskBarSty);
    EXPECT_EQ(list.TimerIntval(), 1000);
    EXPECT_FALSE(list.EnableTimer());
    EXPECT_TRUE(list.About.isEmpty());
    EXPECT_TRUE(list.WindowList().isEmpty());
}

// Which windows each setting takes, front (last added) first.
TEST_F(WinListTest, TakingRules)
{
    fake::AddWindow(Win(1, "Mail"));
    fake::AddWindow(Win(2, ""));                             // untitled
    fake::AddWindow(Win(3, "Minimised", false));             // not viewable
    fake::AddWindow(Win(4, "Find", true, false, 1));         // a dialog of Mail
    fake::AddWindow(Win(5, "Tool palette", true, false, 0)); // not of task-bar style
    fake::AddWindow(Win(6, "Editor"));
    // In the first case window 2 drops out for its empty title, 3 because it is not viewable, and
    // 4 and 5 for their style, which leaves Editor and Mail. The last case lifts all three limits
    // and takes all six.
    struct Case {
        TFind_ID find;
        bool emptyNames;
        bool taskBar;
        QStringList expected;
    } const cases[] = {
        {id_VisOnly, false, true, {"Editor", "Mail"}},
        {id_VisOnly, true, true, {"Editor", "", "Mail"}},
        {id_VisOnly, false, false, {"Editor", "Tool palette", "Find", "Mail"}},
        {id_InvisOnly, false, true, {"Minimised"}},
        {id_All, true, false, {"Editor", "Tool palette", "Find", "Minimised", "", "Mail"}},
    };
    for (const Case& c : cases) {
        // A new list for each case, so nothing taken under the settings before it can stay in the
        // result.
        TWinList l;
        l.WhatDoFind = c.find;
        l.EmptyNames = c.emptyNames;
        l.TaskBarSty = c.taskBar;
        l.Refresh();
        EXPECT_EQ(l.WindowList(), c.expected) << c.find << c.emptyNames << c.taskBar;
    }
}

TEST_F(WinListTest, ItemsCarryTheirWindowsInformation)
{
    DesktopWindow mail = Win(1, "Mail");
    // Longer than the list keeps: the class name here and the title of window 6 must come back cut
    // to kMaxClassName and kMaxTitle.
    mail.className = std::string(150, 'c');
    fake::AddWindow(mail);
    fake::AddWindow(Win(4, "Find", true, true, 1));
    // No window has the id 77, so this owner cannot be given a title.
    fake::AddWindow(Win(5, "Orphan", true, true, 77));
    fake::AddWindow(Win(6, std::string(300, 't').c_str()));
    list.TaskBarSty = false;
    list.Refresh();
    // Front first, the rows are the long title (6), Orphan (5), Find (4) and Mail (1). The row
    // numbers below depend on this order.
    ASSERT_EQ(list.WindowList().size(), 4);
    EXPECT_EQ(list.WindowList()[0].size(), TWinList::kMaxTitle);
    const TWinInfo* find = list.Objects(2);
    ASSERT_TRUE(find);
    EXPECT_EQ(list.WindowList()[2], "Find");
    EXPECT_EQ(find->WinHandle, 4u);
    EXPECT_EQ(find->OwnerHandle, 1u);
    EXPECT_EQ(find->OwnerName, "Mail");
    EXPECT_EQ(find->ProcessID, 4004);
    EXPECT_EQ(find->WindowRect, (DesktopRect{40, 20, 340, 220}));
    EXPECT_EQ(find->ClientRect, (DesktopRect{42, 40, 338, 218}));
    EXPECT_EQ(list.Objects(1)->OwnerName, "NoName") << "an owner the desktop does not list";
    // An owner of 0 reads "Desktop", unlike an owner that is set but not found, which reads
    // "NoName".
    EXPECT_EQ(list.Objects(3)->OwnerName, "Desktop");
    EXPECT_EQ(list.Objects(3)->ClassName.size(), TWinList::kMaxClassName);
    EXPECT_EQ(list.Handle(2), 4u);
    EXPECT_EQ(list.Rect(2), find->WindowRect);
    // Row 4 is one past the last. A row outside the list gives 0, an empty rectangle or null.
    EXPECT_EQ(list.Handle(4), 0u);
    EXPECT_EQ(list.Handle(-1), 0u);
    EXPECT_EQ(list.Rect(9), DesktopRect{});
    EXPECT_EQ(list.Objects(9), nullptr);
}

TEST_F(WinListTest, OpeningAndClosingAWindowRebuildsASameSetLeavesTheListAlone)
{
    fake::AddWindow(Win(1, "Mail"));
    fake::AddWindow(Win(2, "Editor"));
    list.Refresh();
    EXPECT_TRUE(list.Changed());
    ASSERT_EQ(list.WindowList(), (QStringList{"Editor", "Mail"}));
    // Kept only to be compared: the same address after the next Refresh shows that the items were
    // not built anew.
    TWinInfo* before = list.Objects(0);

    // Same windows, even renamed and moved: nothing is rebuilt.
    fake::RemoveWindow(2);
    DesktopWindow renamed = Win(2, "Editor - changed");
    fake::AddWindow(renamed);
    fake::MoveWindow(1, {0, 0, 50, 50}, {1, 1, 49, 49});
    list.Refresh();
    EXPECT_FALSE(list.Changed());
    EXPECT_EQ(list.Objects(0), before);
    EXPECT_EQ(list.WindowList(), (QStringList{"Editor", "Mail"}));

    // A third id changes the set, and the rebuild it causes also brings in the new title that the
    // Refresh before it passed over.
    fake::AddWindow(Win(3, "Terminal"));
    list.Refresh();
    EXPECT_TRUE(list.Changed());
    EXPECT_EQ(list.WindowList(), (QStringList{"Terminal", "Editor - changed", "Mail"}));

    fake::RemoveWindow(1);
    list.Refresh();
    EXPECT_TRUE(list.Changed());
    EXPECT_EQ(list.WindowList(), (QStringList{"Terminal", "Editor - changed"}));
}

// Two sets with the same sum of ids are different sets.
TEST_F(WinListTest, ADifferentSetWithTheSameSumIsNoticed)
{
    // Both sets hold two windows, and 1 + 4 = 2 + 3 = 5, so neither the count nor the sum tells
    // them apart.
    fake::AddWindow(Win(1, "A"));
    fake::AddWindow(Win(4, "B"));
    list.Refresh();
    fake::RemoveWindow(1);
    fake::RemoveWindow(4);
    fake::AddWindow(Win(2, "C"));
    fake::AddWindow(Win(3, "D"));
    list.Refresh();
    EXPECT_TRUE(list.Changed());
    EXPECT_EQ(list.WindowList(), (QStringList{"D", "C"}));
}

TEST_F(WinListTest, AnEmptyWindowIsTakenButNotListed)
{
    DesktopWindow empty = Win(1, "Zero width");
    // Left and right edges are equal in both windows, at 30 here and at -40 below. Only this one
    // is left out, so a width of 0 alone does not keep a window off the list.
    empty.frame = {30, 20, 30, 200};
    DesktopWindow offLeft = Win(2, "Left of the screen");
    offLeft.frame = {-40, 20, -40, 200};
    fake::AddWindow(empty);
    fake::AddWindow(offLeft);
    list.Refresh();
    EXPECT_EQ(list.WindowList(), (QStringList{"Left of the screen"}));
}

TEST_F(WinListTest, AtMost156WindowsTheFrontOnes)
{
    for (uint64_t id = 1; id <= 200; ++id)
        fake::AddWindow(Win(id, ("W" + std::to_string(id)).c_str()));
    list.Refresh();
    ASSERT_EQ(list.WindowList().size(), TWinList::kMaxHandles);
    EXPECT_EQ(list.WindowList().front(), "W200");
    // The 156 front windows run from id 200 down to 200 - 156 + 1 = 45.
    EXPECT_EQ(list.WindowList().back(), "W45");
    // A window behind the 156th changes nothing.
    fake::RemoveWindow(3);
    list.Refresh();
    EXPECT_FALSE(list.Changed());
}

TEST_F(WinListTest, RefreshRectReadsTheWindowAgain)
{
    fake::AddWindow(Win(1, "Mail"));
    list.Refresh();
    fake::MoveWindow(1, {5, 6, 105, 206}, {7, 26, 103, 204});
    EXPECT_EQ(list.Rect(0), (DesktopRect{10, 20, 310, 220})) << "stored until asked";
    list.RefreshRect(0);
    EXPECT_EQ(list.Rect(0), (DesktopRect{5, 6, 105, 206}));
    EXPECT_EQ(list.Objects(0)->ClientRect, (DesktopRect{7, 26, 103, 204}));
    fake::RemoveWindow(1);
    // No Refresh has run since the window went, so row 0 still exists. Reading it again finds no
    // window and must leave the stored rectangle alone.
    list.RefreshRect(0);
    EXPECT_EQ(list.Rect(0), (DesktopRect{5, 6, 105, 206})) << "a gone window keeps its last rectangle";
    // There is no row 5; the call must simply return.
    list.RefreshRect(5);
}

// The ticks are the timer's own signal, raised by the test.
TEST_F(WinListTest, TimerSignalsOnlyAChange)
{
    QTimer* timer = list.findChild<QTimer*>();
    ASSERT_TRUE(timer);
    // timeout is a private signal of QTimer, so it is raised by name through the meta-object. An
    // ASSERT that fails in here leaves only the lambda, not the test.
    const auto tick = [timer] { ASSERT_TRUE(QMetaObject::invokeMethod(timer, "timeout")); };
    QSignalSpy changed(&list, &TWinList::OnChanged);
    EXPECT_FALSE(timer->isActive());
    list.SetTimerIntval(250);
    list.SetEnableTimer(true);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 250);

    fake::AddWindow(Win(1, "Mail"));
    tick();
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QObject*>(), &list);
    EXPECT_EQ(list.WindowList(), (QStringList{"Mail"}));
    EXPECT_TRUE(timer->isActive()) << "started again after the refresh";
    tick();
    tick();
    EXPECT_EQ(changed.count(), 1) << "no change, no signal";
    fake::AddWindow(Win(2, "Editor"));
    tick();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(list.WindowList(), (QStringList{"Editor", "Mail"}));

    // A plain Refresh does not signal.
    fake::AddWindow(Win(3, "Terminal"));
    list.Refresh();
    EXPECT_TRUE(list.Changed());
    // Changed tells of the new window, but the signal belongs to the ticks: the count stays at 2.
    EXPECT_EQ(changed.count(), 2);

    // Below 1 the timer goes off and stays off after a tick.
    list.SetTimerIntval(0);
    EXPECT_FALSE(list.EnableTimer());
    EXPECT_EQ(list.TimerIntval(), 0);
    EXPECT_FALSE(timer->isActive());
    fake::RemoveWindow(3);
    // The timer is off, yet a timeout raised by hand is still handled as a tick: the loss of
    // window 3 is signalled as the third change, and with an interval of 0 the timer is not
    // started again.
    tick();
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(changed.count(), 3);
    list.SetEnableTimer(false);
    EXPECT_FALSE(timer->isActive());
}

} // namespace

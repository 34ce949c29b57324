// The contacts window from the main window: the bottom tool bar opens it on
// the button's page below the main window, its close button and the exit
// decide whether the log-in shows it again (on its remembered page), and
// the call box's hidden text reveals the phonebook's standard-format item.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>

#include "contacts/ContactsFixture.h"
#include "contacts/UnitToolbarWin.h"
#include "core/UnitLanguage.h"
#include "phone/UnitDialbeamMain.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

using namespace ctest;

namespace {

class FromMainWindow : public ContactsTest {
protected:
    void SetUp() override
    {
        ContactsTest::SetUp();
        // The start-up's order: the main window first, then the others.
        DestroyWindows();
        OpenMain();
    }
    void TearDown() override
    {
        CloseMain();
        ContactsTest::TearDown();
    }
    void OpenMain()
    {
        main = std::make_unique<TFormDialbeamMain>();
        CreateWindows();
        main->RestoreWindowLayout(true);
        main->show();
        main->ShowAfterLoginLayout();
    }
    void CloseMain()
    {
        if (main && !main->CloseDone())
            main->close();
        DestroyWindows();
        main.reset();
    }
    void Click(const char* button)
    {
        auto* b = main->findChild<TzwImageBtn*>(QString::fromLatin1(button));
        ASSERT_TRUE(b) << button;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    std::unique_ptr<TFormDialbeamMain> main;
};

TEST_F(FromMainWindow, ToolBarButtonsOpenTheirPagesBelowTheMainWindow)
{
    EXPECT_FALSE(win->isVisible());
    Click("ToolbarPhoneBook");
    ASSERT_TRUE(win->isVisible());
    EXPECT_EQ(win->cxPageControlToolbar->currentWidget(), win->cxTabSheetPhonebook);
    EXPECT_EQ(win->LabelTitle->text(), GetText("menu_view_phonebook"));
    EXPECT_EQ(win->pos(), QPoint(main->x(), main->y() + main->height()));
    EXPECT_EQ(main->ToolbarLayout.CurrentTabTag, 1);
    Click("ToolbarSchDial");
    EXPECT_EQ(win->cxPageControlToolbar->currentWidget(), win->cxTabSheetSchDial);
    EXPECT_EQ(main->ToolbarLayout.CurrentTabTag, 3);
    // Shown for a moment, it counts as open.
    ASSERT_TRUE(vtest::WaitUntil([this] { return main->ToolbarLayout.WindowShown; }));
}

TEST_F(FromMainWindow, LeftOpenAtExitItComesBackOnItsPage)
{
    Click("ToolbarCallLog");
    ASSERT_TRUE(vtest::WaitUntil([this] { return main->ToolbarLayout.WindowShown; }));
    win->move(win->x() + 30, win->y() + 20);
    const QPoint place = win->pos();
    CloseMain(); // the exit only hides it
    OpenMain();
    EXPECT_TRUE(win->isVisible());
    EXPECT_EQ(win->cxPageControlToolbar->currentWidget(), win->cxTabSheetCallLog);
    EXPECT_EQ(win->LabelTitle->text(), GetText("menu_view_call_log"));
    EXPECT_EQ(win->pos(), place);

    // Closed with its own button, it stays closed at the next start.
    win->zwImageBtnCloseClick();
    EXPECT_FALSE(win->isVisible());
    CloseMain();
    OpenMain();
    EXPECT_FALSE(win->isVisible());
}

TEST_F(FromMainWindow, TheCallBoxsHiddenTextRevealsTheStandardFormatItem)
{
    EXPECT_FALSE(win->IsStandardFormatEnabled());
    main->cxComboBoxCallBox->setEditText(QString::fromLatin1(kRevealFormatText));
    QTest::mouseClick(main->zwToolbarBtnCall->CaptionChild, Qt::LeftButton);
    EXPECT_TRUE(win->IsStandardFormatEnabled());
    EXPECT_TRUE(win->dxBarPhoneBookMakeStandard->isVisible());
    EXPECT_EQ(Keys(), "") << "nothing is dialled";
}

} // namespace

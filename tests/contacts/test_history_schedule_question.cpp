// The scheduled call's question and the keyboard: the hidden OK button has
// the focus when it asks and its skinned button shows highlighted; the
// highlight follows the focus to Cancel and back; Enter answers with the
// focused button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "contacts/ContactsFixture.h"
#include "contacts/UnitScheduleDial.h"
#include "contacts/UnitToolbarWin.h"
#include "ui/zwToolbarBtn.h"

using namespace ctest;

namespace {

class ScheduleQuestion : public ContactsTest { };

TEST_F(ScheduleQuestion, FocusHighlightAndEnter)
{
    TFormConfirmScheduleDial* q = win->FormConfirmScheduleDial;
    q->Ask("Reception", "205", "Acme");
    QApplication::setActiveWindow(q);
    ASSERT_TRUE(QTest::qWaitForWindowActive(q));
    EXPECT_TRUE(q->btnOK_Normal->hasFocus());
    EXPECT_TRUE(q->btnOK->StateHeld());
    EXPECT_EQ(zwLookOver, q->btnOK->HeldState());
    EXPECT_FALSE(q->btnCancel->StateHeld());
    // The stand-ins lie under the skinned buttons.
    EXPECT_TRUE(q->btnOK->geometry().contains(q->btnOK_Normal->geometry()));
    EXPECT_TRUE(q->btnCancel->geometry().contains(q->btnCancel_Normal->geometry()));

    q->btnCancel_Normal->setFocus();
    EXPECT_TRUE(q->btnCancel->StateHeld());
    EXPECT_FALSE(q->btnOK->StateHeld());
    q->btnOK_Normal->setFocus();
    EXPECT_TRUE(q->btnOK->StateHeld());
    EXPECT_FALSE(q->btnCancel->StateHeld());

    // Enter on Cancel: no call.
    q->btnCancel_Normal->setFocus();
    QTest::keyClick(q->btnCancel_Normal, Qt::Key_Return);
    EXPECT_FALSE(q->isVisible());
    EXPECT_EQ("", Keys());

    // Enter on OK: the number is dialled key by key.
    q->Ask("Reception", "205", "Acme");
    QApplication::setActiveWindow(q);
    ASSERT_TRUE(QTest::qWaitForWindowActive(q));
    QTest::keyClick(q->btnOK_Normal, Qt::Key_Return);
    EXPECT_FALSE(q->isVisible());
    EXPECT_EQ("k17 k25 k20", Keys());
}

} // namespace

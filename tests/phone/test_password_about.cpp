// The password change window (the current password checked first, the
// "-1" before any log-in never taken, the request sent and the window
// closed before the PBX answers) and the About box's hidden digits (the
// last five count, the keypad does not, each showing starts from "00000").
#include <QLineEdit>

#include "core/Udebug.h"
#include "core/UnitRequests.h"
#include "phone/OptionWindowsTest.h"
#include "phone/UnitAbout.h"
#include "phone/UnitPasswordChange.h"

using namespace optiontest;

namespace {

// A request that was sent stays pending in global state after its window is gone. TearDown
// therefore answers it as failed, so that the next test starts with nothing pending.
class PasswordWindow : public OptionWindows {
protected:
    void TearDown() override
    {
        PasswordChangeAnswered(false, 0);
        OptionWindows::TearDown();
    }
    void Type(TFormPasswordChange& w, const char* current, const char* fresh, const char* again)
    {
        w.EditCurrentPW->setText(current);
        w.EditNewPW->setText(fresh);
        w.EditConfirmNewPW->setText(again);
    }
};

TEST_F(PasswordWindow, TheChecksComeInOrder)
{
    gLoginPassword = "1111";
    TFormPasswordChange w;
    w.show();
    // focusWidget() is asked of the window itself, so this holds even when the window is not the
    // active one on the desktop.
    EXPECT_EQ(w.EditCurrentPW, w.focusWidget());
    struct Case {
        const char* current;
        const char* fresh;
        const char* again;
        const char* box;
    };
    const Case refused[] = {
        {"1112", "2222", "3333", "pw_message01"}, // wrong current, even when the new ones differ
        {"", "2222", "2222", "pw_message01"},
        {"1111", "2222", "2223", "pw_message02"},
    };
    // A refused try leaves the window open, so one show serves all the rows, and Type() replaces
    // all three texts each time.
    for (const Case& c : refused) {
        phone.boxes.clear();
        Type(w, c.current, c.fresh, c.again);
        Click(w.btnOK);
        ASSERT_EQ(1u, phone.boxes.size()) << c.current;
        EXPECT_EQ(GetText(c.box), phone.boxes[0].text);
        EXPECT_EQ(2, phone.boxes[0].kind);
        EXPECT_TRUE(w.isVisible());
        EXPECT_FALSE(PasswordChangePending());
    }
    phone.boxes.clear();
    // The two new texts are equal, both being empty, so they pass the comparison that refused
    // "2222" and "2223".
    Type(w, "1111", "", "");
    Click(w.btnOK);
    EXPECT_TRUE(phone.boxes.empty());
    EXPECT_TRUE(PasswordChangePending()) << "an empty new password is sent too";
    EXPECT_FALSE(w.isVisible()) << "closed before the answer";
    EXPECT_EQ("1111", gLoginPassword) << "changed only by the answer";

    // Showing again clears the three edits.
    w.show();
    EXPECT_TRUE(w.EditCurrentPW->text().isEmpty());
    EXPECT_TRUE(w.EditNewPW->text().isEmpty());
}

TEST_F(PasswordWindow, BeforeTheFirstLogInNoCurrentPasswordExists)
{
    gLoginPassword = "-1";
    TFormPasswordChange w;
    w.show();
    // The typed text equals the stored "-1", so a plain comparison would accept it. It has to be
    // refused as a case of its own.
    Type(w, "-1", "2222", "2222");
    Click(w.btnOK);
    EXPECT_TRUE(phone.Shown("pw_message01"));
    EXPECT_FALSE(PasswordChangePending());
    EXPECT_EQ(12, w.EditNewPW->maxLength());
    EXPECT_EQ(QLineEdit::Password, w.EditConfirmNewPW->echoMode());
}

// The trace window is global and outlives a test. TearDown stops and hides it if it was ever made,
// so that tracing does not run on into later tests.
class AboutBox : public OptionWindows {
protected:
    void TearDown() override
    {
        if (fmdebug) {
            fmdebug->SetStarted(false);
            fmdebug->hide();
        }
        OptionWindows::TearDown();
    }
    // Takes only the characters 0 to 9, since each is turned into a key by its distance from '0':
    // '6' gives Key_0 + 6, which is Key_6.
    static void Digits(TFormAbout& w, const char* digits, bool keypad = false)
    {
        for (const char* d = digits; *d; ++d)
            QTest::keyClick(&w, Qt::Key(Qt::Key_0 + (*d - '0')),
                            keypad ? Qt::KeypadModifier : Qt::NoModifier);
    }
};

TEST_F(AboutBox, TheLastFiveDigitsOfTheMainKeyboardOpenTheTrace)
{
    TFormAbout w;
    w.show();
    EXPECT_EQ("5.0Ae", w.LabelVersionDetail1->text());
    EXPECT_EQ("21/APR/2008", w.LabelReleaseDateReal->text());
    EXPECT_EQ("00000", w.DigitBuffer);
    // Made, stopped and hidden beforehand, so that only the digits typed later can account for it
    // being visible and started.
    Tfmdebug* trace = EnsureTraceWindow();
    trace->SetStarted(false);
    trace->hide();

    // With the 6 that follows, these are the five digits that open the trace, here sent from the
    // keypad.
    Digits(w, "4063", true);
    QTest::keyClick(&w, Qt::Key_6, Qt::KeypadModifier);
    EXPECT_EQ("00000", w.DigitBuffer) << "the keypad does not count";
    QTest::keyClick(&w, Qt::Key_A);
    EXPECT_EQ("00000", w.DigitBuffer);
    // Leaves "09940" in the buffer, so the "00000" after reopening comes from a real reset.
    Digits(w, "9940");
    // Reopening starts again from "00000".
    w.close();
    w.show();
    EXPECT_EQ("00000", w.DigitBuffer);
    Digits(w, "063");
    EXPECT_FALSE(trace->isVisible());
    // Eight more digits push out everything before them and their own first three, 1, 2 and 3,
    // which leaves "40636".
    Digits(w, "12340636");
    EXPECT_EQ("40636", w.DigitBuffer);
    EXPECT_TRUE(trace->isVisible());
    EXPECT_TRUE(trace->Started());
    EXPECT_TRUE(TraceActive());
}

} // namespace

// The message box: answers of the modal box, the modeless box freeing
// itself, icons, button panels and captions, the keyboard highlight, the
// fixed-line SMS action, the phone window's message service, and pictures
// of the look rendered to PNG files.
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "common/TestEnv.h"
#include "core/Services.h"
#include "core/UnitLanguage.h"
#include "phone/UnitMessageDlg.h"
#include "phone/UnitPhoneServices.h"
#include "ui/SkinPictures.h"
#include "ui/SkinProbe.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

namespace {

// Boxes alive now, once the deletions already asked for have run.
int LiveBoxes()
{
    // Closing a box only queues its deletion, so the queue is run here for all objects (null
    // receiver). Without this a closed box would still be counted until control got back to an
    // event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int n = 0;
    // The list also holds hidden widgets, so a box that was closed but not destroyed still counts.
    for (QWidget* w : QApplication::allWidgets())
        if (qobject_cast<TFormMessageDlg*>(w))
            ++n;
    return n;
}

// Shared ground for the tests below: each one starts with no box alive and must end that way, with
// FormMessageDlg back at null. A test therefore has to close or delete what it creates.
class MessageDlg : public ::testing::Test {
protected:
    // Runs once for a whole suite. Titles and captions are compared with GetText, so the texts
    // must be loaded before the first box is built.
    static void SetUpTestSuite() { LoadLanguageFileFrom(vtest::SourceDir() + "/resources/Language.txt"); }
    // A fatal failure here skips the test body, so a box left over from an earlier test cannot
    // distort the counts of this one.
    void SetUp() override { ASSERT_EQ(LiveBoxes(), 0); }
    void TearDown() override
    {
        // The hooks set by the tests capture a local counter by reference. That counter is gone
        // once the test body ends, so the hook must not live on into the next test.
        gShowFixedSmsReceivePage = nullptr;
        // This call also runs the pending deletions, so it has to come before the FormMessageDlg
        // check below.
        EXPECT_EQ(LiveBoxes(), 0) << "a message box was leaked";
        EXPECT_EQ(FormMessageDlg, nullptr);
    }
};

// Clicks a skinned captioned button the way the mouse does: on its caption.
void ClickSkinned(TzwToolbarBtn* b)
{
    QTest::mouseClick(b->CaptionChild, Qt::LeftButton);
}

// Asks the window for its own focus child, not the application for the focused widget. The answer
// does not depend on the window being active, so key tests need not wait for activation.
QWidget* Focused(TFormMessageDlg* box)
{
    return box->focusWidget();
}

// Runs a modal box through the message service and answers it with act,
// once the box is up.
int RunModal(int buttons, const std::function<void(TFormMessageDlg*)>& act, int kind = 1)
{
    // Queued before the blocking call below, the timer can fire only inside the modal box's own
    // event loop, when FormMessageDlg already names the box. The lambda holds its own copy of act.
    QTimer::singleShot(0, [act] {
        TFormMessageDlg* box = FormMessageDlg;
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(box->isVisible());
        act(box);
    });
    InstallPhoneWindowServices();
    // The argument order differs from the box's own ExecuteMessageDlg. Here the modal flag comes
    // before the buttons and the icon kind is last; the box takes icon, buttons, modal flag, then
    // action.
    return gPhoneWindowServices->ExecuteMessageDlg("Question", "Go on?", 0, true, buttons, kind);
}

// One way of answering a modal box. Buttons 0 is the lone OK, 1 is OK and Cancel, 2 is Yes and No.
// The expected result is 1 for OK or Yes and 2 for every other way out, Esc and the close button
// included.
struct ModalCase {
    const char* name;
    int buttons;
    std::function<void(TFormMessageDlg*)> act;
    int result;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ModalCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ModalCase& c, std::ostream* os)
{
    *os << c.name;
}

// Deriving from MessageDlg gives every parameterised case the same leak checks before and after
// it.
class ModalAnswer : public MessageDlg, public ::testing::WithParamInterface<ModalCase> { };

TEST_P(ModalAnswer, ReturnsTheAnswerAndFreesTheBox)
{
    const ModalCase& c = GetParam();
    EXPECT_EQ(RunModal(c.buttons, c.act), c.result);
    // Read before anything calls LiveBoxes, so a deletion that was merely queued and still waiting
    // would fail here.
    EXPECT_EQ(FormMessageDlg, nullptr) << "the modal box is freed before it answers";
}

const auto kEsc = [](TFormMessageDlg* box) { QTest::keyClick(box, Qt::Key_Escape); };
// The key goes to the focused button first, unlike kEsc, which hands it straight to the box. The
// box must answer 2 either way, although the button has the first chance to consume the key.
const auto kEscOnFocus = [](TFormMessageDlg* box) { QTest::keyClick(Focused(box), Qt::Key_Escape); };
const auto kClose = [](TFormMessageDlg* box) { QTest::mouseClick(box->zwImageBtnClose, Qt::LeftButton); };

// The last argument turns each case name into the end of the test name, so names must be unique
// and made of letters and digits. A duplicate would stop the test program at registration.
INSTANTIATE_TEST_SUITE_P(
    Modal, ModalAnswer,
    ::testing::Values(
        ModalCase{"OkAlone", 0, [](TFormMessageDlg* b) { ClickSkinned(b->btnOKOK); }, 1},
        ModalCase{"OkAloneEsc", 0, kEsc, 2}, ModalCase{"OkAloneCloseButton", 0, kClose, 2},
        ModalCase{"OkCancelOk", 1, [](TFormMessageDlg* b) { ClickSkinned(b->BtnOKCancelOK); }, 1},
        ModalCase{"OkCancelCancel", 1, [](TFormMessageDlg* b) { ClickSkinned(b->BtnOKCancelCancel); }, 2},
        ModalCase{"YesNoYes", 2, [](TFormMessageDlg* b) { ClickSkinned(b->BtnOKCancelOK); }, 1},
        ModalCase{"YesNoNo", 2, [](TFormMessageDlg* b) { ClickSkinned(b->BtnOKCancelCancel); }, 2},
        ModalCase{"YesNoEsc", 2, kEsc, 2}, ModalCase{"YesNoEscSeenBeforeTheFocusedButton", 2, kEscOnFocus, 2},
        ModalCase{"YesNoCloseButton", 2, kClose, 2},
        ModalCase{"WindowClosedFromOutside", 2, [](TFormMessageDlg* b) { b->close(); }, 2},
        ModalCase{"EnterPressesFocusedOk", 0,
                  [](TFormMessageDlg* b) { QTest::keyClick(Focused(b), Qt::Key_Return); }, 1},
        ModalCase{"SpacePressesFocusedYes", 2,
                  [](TFormMessageDlg* b) { QTest::keyClick(Focused(b), Qt::Key_Space); }, 1},
        ModalCase{"TabThenEnterPressesNo", 2,
                  [](TFormMessageDlg* b) {
                      // Focus starts on Yes and Tab moves it to No. Focused is asked again for the
                      // next key, so Return reaches No and the result is 2.
                      QTest::keyClick(Focused(b), Qt::Key_Tab);
                      QTest::keyClick(Focused(b), Qt::Key_Return);
                  },
                  2},
        ModalCase{"FocusButtonClickIsTheSameHandler", 1,
                  [](TFormMessageDlg* b) { b->BtnOKCancelCancel_Normal->click(); }, 2}),
    [](const ::testing::TestParamInfo<ModalCase>& info) { return std::string(info.param.name); });

// Goes through the three button sets and the different ways of closing. Each round creates a fresh
// box, because the previous one has destroyed itself.
TEST_F(MessageDlg, ModelessReturnsAtOnceAndFreesItselfOnClose)
{
    struct Case {
        int buttons;
        std::function<void(TFormMessageDlg*)> close;
    } cases[] = {
        {0, [](TFormMessageDlg* b) { ClickSkinned(b->btnOKOK); }},
        {0, kClose},
        {0, kEsc},
        {1, [](TFormMessageDlg* b) { ClickSkinned(b->BtnOKCancelOK); }},
        {2, [](TFormMessageDlg* b) { ClickSkinned(b->BtnOKCancelCancel); }},
        {2, kEscOnFocus},
    };
    for (const Case& c : cases) {
        TFormMessageDlg* box = CreateFormMessageDlg();
        // Becomes null when the box is destroyed. After the close the raw pointer may dangle, so
        // only this one is looked at from then on.
        QPointer<TFormMessageDlg> alive(box);
        // A modeless call returns before the user has answered, so it gives 0, which is neither of
        // the modal answers 1 and 2.
        EXPECT_EQ(box->ExecuteMessageDlg("Notice", "Saved.", 0, c.buttons, false, 0), 0);
        EXPECT_TRUE(box->isVisible());
        EXPECT_EQ(FormMessageDlg, box);
        // The count runs queued deletions first, so it also shows that the open box has not been
        // scheduled for deletion.
        EXPECT_EQ(LiveBoxes(), 1);
        c.close(box);
        // Waiting runs the event loop, which carries out the deletion as it would happen in the
        // program. It returns as soon as the pointer is null; 2000 ms is only the upper limit.
        EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 2000)) << "buttons " << c.buttons;
        EXPECT_EQ(FormMessageDlg, nullptr);
    }
}

TEST_F(MessageDlg, SeveralModelessBoxesEachFreeThemselves)
{
    InstallPhoneWindowServices();
    QPointer<TFormMessageDlg> boxes[3];
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(
            gPhoneWindowServices->ExecuteMessageDlg("Notice", QString("Number %1").arg(i), 0, false, 0, 0),
            0);
        // Taken right after each call, because the next box takes over the variable and this one
        // could no longer be reached through it.
        boxes[i] = FormMessageDlg;
    }
    EXPECT_EQ(LiveBoxes(), 3);
    EXPECT_EQ(FormMessageDlg, boxes[2].data()) << "the variable names the newest box";
    // The boxes are closed in the order 1, 0, 2, each in a different way. Box 1 is not the one
    // FormMessageDlg names, so freeing a box must work without relying on that variable.
    ClickSkinned(boxes[1]->btnOKOK);
    // LiveBoxes performs the queued deletion, which is why the pointer can be tested for null
    // right afterwards.
    EXPECT_EQ(LiveBoxes(), 2);
    EXPECT_TRUE(boxes[1].isNull());
    QTest::keyClick(boxes[0], Qt::Key_Escape);
    EXPECT_EQ(LiveBoxes(), 1);
    QTest::mouseClick(boxes[2]->zwImageBtnClose, Qt::LeftButton);
    EXPECT_EQ(LiveBoxes(), 0);
}

TEST_F(MessageDlg, FixedSmsActionOnlyOnOk)
{
    // The last field is how often the hook must run. With action 1 both the skinned OK and its
    // focus button run it once, while the close button and Esc leave it at 0.
    struct Case {
        int action;
        int buttons;
        std::function<void(TFormMessageDlg*)> close;
        int opened;
    } cases[] = {
        {1, 0, [](TFormMessageDlg* b) { ClickSkinned(b->btnOKOK); }, 1},
        {1, 0, [](TFormMessageDlg* b) { b->btnOKOK_Normal->click(); }, 1},
        {1, 0, kClose, 0},
        {1, 0, kEsc, 0},
        {0, 0, [](TFormMessageDlg* b) { ClickSkinned(b->btnOKOK); }, 0},
        // Only the lone OK button carries the action.
        {1, 1, [](TFormMessageDlg* b) { ClickSkinned(b->BtnOKCancelOK); }, 0},
    };
    for (const Case& c : cases) {
        int opened = 0;
        // Replaced in every round, because the lambda refers to the counter of that round only.
        gShowFixedSmsReceivePage = [&] { ++opened; };
        QPointer<TFormMessageDlg> box = CreateFormMessageDlg();
        box->ExecuteMessageDlg("Information", GetText("info_fixed_sms_received"), 0, c.buttons, false,
                               c.action);
        c.close(box);
        // Checked straight after the closing action and before any event loop runs, so the hook
        // has to be called within the click itself.
        EXPECT_EQ(opened, c.opened) << "action " << c.action << " buttons " << c.buttons;
        EXPECT_EQ(LiveBoxes(), 0);
    }
    // Without the messaging window's hook OK just closes the box.
    gShowFixedSmsReceivePage = nullptr;
    QPointer<TFormMessageDlg> box = CreateFormMessageDlg();
    box->ExecuteMessageDlg("Information", "x", 0, 0, false, 1);
    ClickSkinned(box->btnOKOK);
    EXPECT_EQ(LiveBoxes(), 0);
}

TEST_F(MessageDlg, ModalOkWithFixedSmsActionOpensIt)
{
    int opened = 0;
    gShowFixedSmsReceivePage = [&] { ++opened; };
    // No box exists yet when the timer is set, so the lambda reads FormMessageDlg only when it
    // fires, inside the modal loop of the next statement.
    QTimer::singleShot(0, [] { ClickSkinned(FormMessageDlg->btnOKOK); });
    // The box is freed before the call returns, so no pointer to it is kept. The action must not
    // change the answer, which is still 1.
    EXPECT_EQ(CreateFormMessageDlg()->ExecuteMessageDlg("T", "x", 0, 0, true, 1), 1);
    EXPECT_EQ(opened, 1);
}

TEST_F(MessageDlg, IconsAndStoredState)
{
    struct Case {
        int icon;
        // A pointer to member, so each row can name the hidden source picture that ImageShow is
        // expected to display in whichever box the loop creates.
        QLabel* TFormMessageDlg::*picture;
    } cases[] = {
        {0, &TFormMessageDlg::ImageInformation},
        {1, &TFormMessageDlg::ImageQuestion},
        {2, &TFormMessageDlg::ImageWarning},
        // Another value keeps the designed picture.
        {3, &TFormMessageDlg::ImageInformation},
        {-1, &TFormMessageDlg::ImageInformation},
    };
    for (const Case& c : cases) {
        TFormMessageDlg* box = CreateFormMessageDlg();
        box->ExecuteMessageDlg("Title text", "Body text", c.icon, 1, false, 1);
        // Compares the pixels of the two images, so it does not matter whether the labels share
        // one pixmap.
        EXPECT_EQ(box->ImageShow->pixmap().toImage(), (box->*c.picture)->pixmap().toImage()) << c.icon;
        EXPECT_EQ(box->LabelTitle->text(), "Title text");
        EXPECT_EQ(box->LabelDisplayText->text(), "Body text");
        EXPECT_EQ(box->Buttons, 1);
        EXPECT_FALSE(box->Modal);
        EXPECT_EQ(box->Action, 1);
        box->close();
        EXPECT_EQ(LiveBoxes(), 0);
    }
    // The three pictures differ from each other.
    TFormMessageDlg* box = CreateFormMessageDlg();
    // If these pictures were equal, the loop above could not tell a wrong icon from the right one.
    EXPECT_NE(box->ImageInformation->pixmap().toImage(), box->ImageQuestion->pixmap().toImage());
    EXPECT_NE(box->ImageQuestion->pixmap().toImage(), box->ImageWarning->pixmap().toImage());
    // This box was never shown, so there is no close to trigger its deletion and it is deleted
    // directly. TearDown then checks that FormMessageDlg is null after this path too.
    delete box;
}

TEST_F(MessageDlg, ButtonPanelsAndCaptions)
{
    // Checked against a literal first. The rows below compare GetText with captions that should
    // come from the same table, so they could agree even if no texts had been loaded.
    ASSERT_EQ(GetText("com_btn_yes"), "Yes") << "the language file was not read";
    struct Case {
        int buttons;
        // Expected visibility of PanelOK and PanelOKCancel. A panel reports itself visible only
        // while its window is shown, hence the modeless call before the checks.
        bool ok, pair;
        const char* first;
        const char* second;
    } cases[] = {
        {0, true, false, "com_btn_ok", "com_btn_cancel"},
        {1, false, true, "com_btn_ok", "com_btn_cancel"},
        {2, false, true, "com_btn_yes", "com_btn_no"},
        // Another value changes neither panel: both stay as designed.
        {5, false, false, "com_btn_ok", "com_btn_cancel"},
    };
    for (const Case& c : cases) {
        TFormMessageDlg* box = CreateFormMessageDlg();
        box->ExecuteMessageDlg("T", "x", 0, c.buttons, false, 0);
        EXPECT_EQ(box->PanelOK->isVisible(), c.ok) << c.buttons;
        EXPECT_EQ(box->PanelOKCancel->isVisible(), c.pair) << c.buttons;
        EXPECT_EQ(box->btnOKOK->Caption(), GetText("com_btn_ok"));
        EXPECT_EQ(box->BtnOKCancelOK->Caption(), GetText(c.first));
        EXPECT_EQ(box->BtnOKCancelCancel->Caption(), GetText(c.second));
        box->close();
        EXPECT_EQ(LiveBoxes(), 0);
    }
}

TEST_F(MessageDlg, KeyboardFocusHighlightsItsSkinnedButton)
{
    TFormMessageDlg* box = CreateFormMessageDlg();
    box->ExecuteMessageDlg("T", "x", 1, 2, false, 0);
    // QApplication::focusWidget is null while no window of the program is active, so activation
    // has to be awaited before the focus is examined.
    ASSERT_TRUE(QTest::qWaitForWindowActive(box));
    EXPECT_EQ(QApplication::focusWidget(), box->BtnOKCancelOK_Normal);
    EXPECT_TRUE(box->BtnOKCancelOK->StateHeld());
    EXPECT_EQ(box->BtnOKCancelOK->ShownLook(), zwLookOver);
    EXPECT_FALSE(box->BtnOKCancelCancel->StateHeld());
    // The mouse passing over the highlighted button leaves it highlighted.
    QTest::mouseMove(box->BtnOKCancelCancel->CaptionChild);
    // Focus and highlight must move together: the button that gains focus is held with the hover
    // look, and the one that loses it returns to the normal look.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), box->BtnOKCancelCancel_Normal);
    EXPECT_TRUE(box->BtnOKCancelCancel->StateHeld());
    EXPECT_EQ(box->BtnOKCancelCancel->ShownLook(), zwLookOver);
    EXPECT_FALSE(box->BtnOKCancelOK->StateHeld());
    EXPECT_EQ(box->BtnOKCancelOK->ShownLook(), zwLookNormal);
    // A second Tab comes back to the first button, so the two focus buttons form a closed ring
    // with no other stop in the box.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), box->BtnOKCancelOK_Normal);
    EXPECT_TRUE(box->BtnOKCancelOK->StateHeld());
    EXPECT_FALSE(box->BtnOKCancelCancel->StateHeld());
    box->close();

    // The lone OK: held while its focus button has the focus.
    box = CreateFormMessageDlg();
    box->ExecuteMessageDlg("T", "x", 0, 0, false, 0);
    ASSERT_TRUE(QTest::qWaitForWindowActive(box));
    EXPECT_EQ(QApplication::focusWidget(), box->btnOKOK_Normal);
    EXPECT_TRUE(box->btnOKOK->StateHeld());
    // The event is sent by hand and the real focus does not move. This shows that the highlight
    // reacts to the focus event itself, as when another window becomes active.
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(box->btnOKOK_Normal, &out);
    EXPECT_FALSE(box->btnOKOK->StateHeld());
    EXPECT_EQ(box->btnOKOK->ShownLook(), zwLookNormal);
    box->close();
}

TEST_F(MessageDlg, WindowShapeAndPlaces)
{
    TFormMessageDlg* box = CreateFormMessageDlg();
    EXPECT_EQ(box->size(), QSize(347, 142));
    EXPECT_TRUE(box->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(box->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(box->ImageMain_top_center->geometry(), QRect(12, 0, 323, 27));
    EXPECT_EQ(box->zwImageBtnClose->geometry(), QRect(315, 5, 18, 18));
    EXPECT_EQ(box->ImageShow->geometry(), QRect(16, 40, 38, 38));
    EXPECT_EQ(box->LabelDisplayText->geometry(), QRect(56, 40, 274, 41));
    EXPECT_TRUE(box->LabelDisplayText->wordWrap());
    // Both panels have the same place, since at most one is shown at a time.
    EXPECT_EQ(box->PanelOK->pos(), QPoint(96, 102));
    EXPECT_EQ(box->PanelOKCancel->pos(), QPoint(96, 102));
    // Button positions are relative to their panel. In window coordinates this one starts at 96 +
    // 43 = 139 across and 102 + 4 = 106 down, the sum the rendering test uses.
    EXPECT_EQ(box->btnOKOK->geometry(), QRect(43, 4, 75, 27));
    EXPECT_EQ(box->BtnOKCancelOK->geometry(), QRect(5, 1, 75, 27));
    EXPECT_EQ(box->BtnOKCancelCancel->geometry(), QRect(85, 1, 75, 27));
    // Each focus button sits under its disabled cover.
    for (auto [button, cover] :
         {std::pair{box->btnOKOK_Normal, box->Panel1}, std::pair{box->BtnOKCancelOK_Normal, box->Panel2},
          std::pair{box->BtnOKCancelCancel_Normal, box->Panel2}}) {
        EXPECT_FALSE(cover->isEnabled());
        EXPECT_TRUE(cover->geometry().contains(button->geometry())) << button->objectName().toStdString();
        // A child of a disabled widget is disabled as well, so this also shows that the focus
        // button is not a child of its cover and can still take the keyboard.
        EXPECT_TRUE(button->isEnabled());
    }
    EXPECT_NE(box->findChild<TzwToolbarBtn*>("btnOKOK"), nullptr) << "components carry their names";
    delete box;
}

TEST_F(MessageDlg, CentredOnTheMainWindow)
{
    QWidget main;
    main.setObjectName("FormDialbeamMain");
    main.setGeometry(120, 80, 420, 600);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    TFormMessageDlg* box = CreateFormMessageDlg();
    box->ExecuteMessageDlg("T", "x", 0, 0, false, 0);
    // The box is given no pointer to the main window, so its placement is judged from the centres
    // of both frames on the screen.
    const QPoint offset = box->frameGeometry().center() - main.frameGeometry().center();
    // The sum of both offsets may reach 2 because centres fall on whole pixels. A box 347 wide in
    // a window 420 wide would need a margin of 36.5, which cannot be met exactly.
    EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << "," << offset.y();
    box->close();
}

TEST_F(MessageDlg, TitleBarDragsTheWindow)
{
    TFormMessageDlg* box = CreateFormMessageDlg();
    box->ExecuteMessageDlg("Drag me", "x", 0, 0, false, 0);
    const QPoint start = box->pos();
    auto send
        = [](QWidget* w, QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons held) {
              // Computed from the screen position at the moment of sending, because the handle
              // moves with the window and an earlier local position would no longer match.
              const QPointF local = w->mapFromGlobal(QPointF(global));
              QMouseEvent e(type, local, QPointF(global), button, held, Qt::NoModifier);
              QApplication::sendEvent(w, &e);
          };
    // Both the title picture and the caption label must work as handles. The second drag starts
    // where the first one left the box, so the origin is read anew.
    for (QWidget* handle :
         {static_cast<QWidget*>(box->ImageMain_top_center), static_cast<QWidget*>(box->LabelTitle)}) {
        const QPoint origin = box->pos();
        const QPoint grab = handle->mapToGlobal(QPoint(4, 4));
        send(handle, QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
        send(handle, QEvent::MouseMove, grab + QPoint(30, 20), Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(box->pos(), origin + QPoint(30, 20));
        // Movement is measured from the grab point, not from the previous move. After +30,+20 this
        // event puts the box at origin -10,+5; adding it up step by step would give +20,+25.
        send(handle, QEvent::MouseMove, grab + QPoint(-10, 5), Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(box->pos(), origin + QPoint(-10, 5));
        send(handle, QEvent::MouseButtonRelease, grab + QPoint(-10, 5), Qt::LeftButton, Qt::NoButton);
        // The pointer travels on with no button held, and the box must stay where the release left
        // it.
        send(handle, QEvent::MouseMove, grab + QPoint(50, 50), Qt::NoButton, Qt::NoButton);
        EXPECT_EQ(box->pos(), origin + QPoint(-10, 5)) << "the release ends the drag";
    }
    // Two drags of -10,+5 each leave the box at start -20,+10, so they do not cancel out.
    EXPECT_NE(box->pos(), start);
    box->close();
}

TEST_F(MessageDlg, ServiceMapsKindToIconAndShowMsgUsesIt)
{
    InstallPhoneWindowServices();
    // Through the service: kind is the icon, buttons pick the panel.
    QImage shown;
    bool pair = false;
    // The box is gone once the modal call returns, so its picture and panel state are copied into
    // locals while it is still up, before the click that ends it.
    QTimer::singleShot(0, [&] {
        shown = FormMessageDlg->ImageShow->pixmap().toImage();
        pair = FormMessageDlg->PanelOKCancel->isVisible();
        ClickSkinned(FormMessageDlg->BtnOKCancelCancel);
    });
    EXPECT_EQ(gPhoneWindowServices->ExecuteMessageDlg("Delete", "Sure?", 0, true, 2, 2), 2);
    // The size 38 is that of the ImageShow label, so the images can be compared without scaling.
    EXPECT_EQ(shown, skin::MessageIcon(2, 38).toImage());
    EXPECT_TRUE(pair);

    // The core's ShowMsg: a modeless error box with the error title.
    ShowMsg("The line is busy.", QString(), 2);
    // The box is modeless, so it is still open when ShowMsg returns. The assertion stops the test
    // before a null pointer would be used.
    ASSERT_NE(FormMessageDlg, nullptr);
    TFormMessageDlg* box = FormMessageDlg;
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->LabelTitle->text(), GetText("com_error"));
    EXPECT_EQ(box->LabelDisplayText->text(), "The line is busy.");
    EXPECT_EQ(box->ImageShow->pixmap().toImage(), box->ImageWarning->pixmap().toImage());
    EXPECT_TRUE(box->PanelOK->isVisible());
    ClickSkinned(box->btnOKOK);
    EXPECT_EQ(LiveBoxes(), 0);
}

// Pictures of the look, to be looked at: each kind of box with one and two
// buttons; known pixels of the skin pinned to the palette.
TEST_F(MessageDlg, RendersTheLookToPng)
{
    const char* kinds[] = {"information", "question", "warning"};
    const char* texts[] = {"The settings have been saved.", "Delete the selected entries from the list?",
                           "The connection to the PBX failed. Check the network settings and try again."};
    for (int icon = 0; icon < 3; ++icon) {
        // 0 and 2 bring up the two different panels, so three icons give six pictures.
        for (int buttons : {0, 2}) {
            TFormMessageDlg* box = CreateFormMessageDlg();
            box->ExecuteMessageDlg(GetText(icon == 2       ? "com_error"
                                               : icon == 1 ? "com_confirm"
                                                           : "com_info"),
                                   texts[icon], icon, buttons, false, 0);
            const QImage img = box->grab().toImage();
            skinprobe::SaveRender(img,
                                  QString("message_%1_%2.png").arg(kinds[icon]).arg(buttons ? "two" : "one"));
            // Must hold before fixed pixels are sampled. The grabbed image is in device pixels, so
            // on a scaled display its size would differ and the positions below would miss.
            ASSERT_EQ(img.size(), QSize(347, 142));
            skinprobe::ExpectSkinFrame(img, 300);
            // A spot of bare background: the text label ends at 56 + 274 = 330, left of this
            // pixel.
            EXPECT_TRUE(skinprobe::Is(img, {338, 60}, skin::kWindowBack));
            // Height 94 lies between the text label, which ends at 40 + 41 = 81, and the button
            // panels, which start at 102.
            EXPECT_TRUE(skinprobe::Is(img, {30, 94}, skin::kSeparator));
            // The first button has the keyboard's hover look, the second the normal one.
            if (buttons == 0) {
                // The panel's place plus the button's place within it gives the face in window
                // coordinates, here 139,106.
                skinprobe::ExpectButtonFace(img, QRect(96 + 43, 102 + 4, 75, 27), zwLookOver);
            } else {
                skinprobe::ExpectButtonFace(img, QRect(96 + 5, 102 + 1, 75, 27), zwLookOver);
                skinprobe::ExpectButtonFace(img, QRect(96 + 85, 102 + 1, 75, 27), zwLookNormal);
            }
            // Closed in every round, so that the next box is the only one open when it is drawn.
            box->close();
        }
    }
}

} // namespace

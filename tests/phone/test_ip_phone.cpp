// The on-screen phone and the pop-up keypad: every key's code, the double
// click, the feature keys on the release, the keyboard (Shift+3 and
// Shift+8, the numeric pad), the keypad's echo into the call box and its
// closing, the title drag and the close; and their renders.
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

#include "core/UnitBtnEvent.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitRegister.h"
#include "phone/PhoneTestKit.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitF1Keypad.h"
#include "phone/UnitIPPhone.h"
#include "ui/SkinPalette.h"
#include "ui/SkinProbe.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

using phonetest::DoubleClick;
using phonetest::KeyWorker;
using phonetest::RecordingLink;

namespace {

// Follows a dial key from the keyboard or the mouse to the PBX. A key with its modifiers becomes
// an index from 0 to 11, the window shows that key pressed, and the worker turns the index into a
// PBX code that RecordingLink writes down as text. This first test checks only the step from key
// to index and from index to character; the Phones tests go through the real windows. There the
// keypad also writes each character into the main window's call box, so the main window has to
// exist first.
TEST(DialKeys, KeyboardKeysAndTheirIndexes)
{
    // Indexes 0 to 9 are the digits, 10 is the star, 11 is the hash, and -1 is a key that does not
    // dial. Shift turns only 3 and 8 into other keys, so Shift+5 gives -1 rather than 5. An arrow
    // key counts only with the keypad modifier: Up with Shift on the numeric pad is its 8 and so
    // gives 10, but a plain Up gives -1.
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        int index;
    } cases[] = {
        {Qt::Key_0, Qt::NoModifier, 0},
        {Qt::Key_5, Qt::NoModifier, 5},
        {Qt::Key_9, Qt::KeypadModifier, 9},
        {Qt::Key_3, Qt::ShiftModifier, 11},
        {Qt::Key_8, Qt::ShiftModifier, 10},
        {Qt::Key_NumberSign, Qt::ShiftModifier, 11}, // what Shift+3 types on most layouts
        {Qt::Key_Asterisk, Qt::ShiftModifier, 10},
        {Qt::Key_PageDown, Qt::KeypadModifier | Qt::ShiftModifier, 11}, // the numeric pad's 3 with Shift
        {Qt::Key_Up, Qt::KeypadModifier | Qt::ShiftModifier, 10},
        {Qt::Key_Up, Qt::NoModifier, -1},
        {Qt::Key_5, Qt::ShiftModifier, -1},
        {Qt::Key_3, Qt::ControlModifier, -1},
        {Qt::Key_A, Qt::NoModifier, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DialKeyIndexOf(c.key, c.mods), c.index) << c.key << " " << int(c.mods);
    EXPECT_EQ(DialKeyCharacter(0), QChar('0'));
    EXPECT_EQ(DialKeyCharacter(10), QChar('*'));
    EXPECT_EQ(DialKeyCharacter(11), QChar('#'));
    // One past the last index yields the null character.
    EXPECT_TRUE(DialKeyCharacter(12).isNull());
}

// Makes the main window, the on-screen phone and the keypad together, since the phone's place is
// kept in the main window's IpPhoneLayout and the keypad echoes into its call box.
class Phones : public ::testing::Test {
protected:
    void SetUp() override
    {
        phonetest::FreshFolders();
        gLastP5System = true;
        gSpeakerOn = false;
        gPbxRecording = false;
        main = std::make_unique<TFormDialbeamMain>();
        worker = std::make_unique<KeyWorker>(link);
        main->show();
        main->ShowAfterLoginLayout();
        phone = CreateFormIPPhone();
        pad = CreateFormF1Keypad();
    }
    // The phone and the keypad are deleted while the main window still exists, and the main window
    // goes last. gClosing is global and is put back so that the next test does not start in the
    // closing state.
    void TearDown() override
    {
        main->close();
        worker.reset();
        delete FormIPPhone;
        delete FormF1Keypad;
        main.reset();
        gClosing = false;
    }
    // Returns only the keys sent since the last call, separated by blanks, such as "k22 k22" for a
    // double click.
    std::string Sent()
    {
        worker->Run();
        const std::string s = link.Text();
        link.Clear();
        return s;
    }
    // Delivers the key straight to the target, without regard to the keyboard focus, and returns
    // after it has been handled.
    void Key(QWidget* target, QEvent::Type type, int key, Qt::KeyboardModifiers mods)
    {
        QKeyEvent e(type, key, mods);
        QApplication::sendEvent(target, &e);
    }

    // Declared before the worker, which writes into it, so it is destroyed later.
    RecordingLink link;
    std::unique_ptr<TFormDialbeamMain> main;
    std::unique_ptr<KeyWorker> worker;
    TFormIPPhone* phone = nullptr;
    TFormF1Keypad* pad = nullptr;
};

TEST_F(Phones, OnScreenPhoneKeysSendTheirCodes)
{
    phone->show();
    // Dial pad: the worker turns the index into the PBX's code.
    const int codes[12] = {25, 16, 17, 18, 19, 20, 21, 22, 23, 24, 26, 27};
    for (int i = 0; i < 12; ++i) {
        QTest::mouseClick(phone->Keys[i], Qt::LeftButton);
        EXPECT_EQ(Sent(), "k" + std::to_string(codes[i])) << i;
    }
    QTest::mouseClick(phone->zwBtnUP, Qt::LeftButton);
    EXPECT_EQ(Sent(), "k97");
    QTest::mouseClick(phone->zwBtnDown, Qt::LeftButton);
    EXPECT_EQ(Sent(), "k96");
    QTest::mouseClick(phone->zwBtnHold, Qt::LeftButton);
    EXPECT_EQ(Sent(), "k111");
    QTest::mouseClick(phone->zwBtnSPK, Qt::LeftButton);
    EXPECT_EQ(Sent(), "k110");
    // A double click presses the key twice, a click once.
    DoubleClick(phone->zwImageBtnKey7);
    EXPECT_EQ(Sent(), "k22 k22");
}

// The twelve feature keys have the codes 98 to 109 in the order of FeatureKeys, so FeatureKeys[3]
// sends k101. The mouse events go to the caption on top of the key, which must pass them on.
TEST_F(Phones, FeatureKeysGoOnTheRelease)
{
    phone->show();
    for (int i = 0; i < 12; ++i) {
        TzwToolbarBtn* key = phone->FeatureKeys[i];
        QWidget* caption = key->CaptionChild;
        QTest::mousePress(caption, Qt::LeftButton);
        EXPECT_EQ(Sent(), "") << "not on the press";
        QTest::mouseRelease(caption, Qt::LeftButton);
        EXPECT_EQ(Sent(), "k" + std::to_string(98 + i)) << key->objectName().toStdString();
    }
    EXPECT_EQ(phone->zwBtnTrans->Caption(), GetText("ipphone_trans"));
    EXPECT_EQ(phone->zwBtnMSG_CB->Caption(), GetText("ipphone_callbk"));
    EXPECT_EQ(phone->zwBtnSPK->toolTip(), GetText("ipphone_speaker"));
    // Lamp n belongs to the key with code n + 74, found by its name.
    for (int lamp = 24; lamp <= 35; ++lamp)
        EXPECT_EQ(phone->findChild<QLabel*>(QStringLiteral("led%1").arg(lamp)), phone->LampImage(lamp))
            << lamp;
}

// The keyboard works through the hidden text input: the press shows the screen key pressed, and
// the release sends it and shows the normal picture again.
TEST_F(Phones, OnScreenPhoneKeyboard)
{
    phone->show();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 290), phone->mapToGlobal(QPointF(10, 290)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(phone, &press);
    QLineEdit* input = phone->EditPhoneKeyInput;
    // A null shown marks a key that is no dial key, for which no picture is compared and nothing
    // may be sent.
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        const char* sent;
        TzwImageBtn* shown;
    } cases[] = {
        {Qt::Key_4, Qt::NoModifier, "k19", phone->zwImageBtnKey4},
        {Qt::Key_0, Qt::KeypadModifier, "k25", phone->zwImageBtnKey0},
        {Qt::Key_3, Qt::ShiftModifier, "k27", phone->zwImageBtnKeyP},
        {Qt::Key_8, Qt::ShiftModifier, "k26", phone->zwImageBtnKeyS},
        {Qt::Key_PageDown, Qt::ShiftModifier | Qt::KeypadModifier, "k27", phone->zwImageBtnKeyP},
        {Qt::Key_A, Qt::NoModifier, "", nullptr},
    };
    for (const Case& c : cases) {
        Key(input, QEvent::KeyPress, c.key, c.mods);
        if (c.shown)
            EXPECT_EQ(c.shown->ShownPicture().toImage(), c.shown->PicturePress().toImage()) << c.sent;
        EXPECT_EQ(Sent(), "") << "sent on the key's release";
        Key(input, QEvent::KeyRelease, c.key, c.mods);
        if (c.shown)
            EXPECT_EQ(c.shown->ShownPicture().toImage(), c.shown->PictureNormal().toImage()) << c.sent;
        EXPECT_EQ(Sent(), c.sent);
    }
    // Shift let go before the 3: the key shown pressed is the one sent.
    Key(input, QEvent::KeyPress, Qt::Key_3, Qt::ShiftModifier);
    // Without Shift the released key alone would mean index 3 and k18, so the expected k27 shows
    // that the index is kept from the press.
    Key(input, QEvent::KeyRelease, Qt::Key_3, Qt::NoModifier);
    EXPECT_EQ(Sent(), "k27");
    // The typed characters must not pile up in the input field.
    EXPECT_TRUE(input->text().isEmpty());
}

TEST_F(Phones, TitleDragMovesAndTheCloseForgetsTheShownFlag)
{
    phone->move(200, 150);
    phone->show();
    // The layout has to have noted the place before the drag. The rest of the test would mean
    // nothing without it, hence the assertion that ends it.
    ASSERT_TRUE(vtest::WaitUntil([this] { return main->IpPhoneLayout.PositionNoted; }));
    QWidget* title = phone->ImageMain_top_center;
    const QPoint grab = title->mapToGlobal(QPoint(30, 10));
    // Takes global points and works out the local one at each call, because the title moves along
    // with the window and a local point from before the move would be wrong after it.
    auto send = [title](QEvent::Type t, QPoint global, Qt::MouseButton b, Qt::MouseButtons held) {
        QMouseEvent e(t, title->mapFromGlobal(QPointF(global)), QPointF(global), b, held, Qt::NoModifier);
        QApplication::sendEvent(title, &e);
    };
    send(QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, grab + QPoint(25, 14), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, grab + QPoint(25, 14), Qt::LeftButton, Qt::NoButton);
    // The window follows the mouse by the same distance: 200 + 25 and 150 + 14.
    EXPECT_EQ(phone->pos(), QPoint(225, 164));
    EXPECT_EQ(main->IpPhoneLayout.RememberedLeft, 225);
    EXPECT_EQ(main->IpPhoneLayout.RememberedTop, 164);
    QTest::mouseClick(phone->btnClose, Qt::LeftButton);
    EXPECT_FALSE(phone->isVisible());
    // Closing clears only the noted flag, while the remembered place stays for the next opening.
    EXPECT_FALSE(main->IpPhoneLayout.PositionNoted);
    EXPECT_EQ(main->IpPhoneLayout.RememberedLeft, 225);
}

TEST_F(Phones, KeypadEchoesIntoTheCallBoxAndPressesAtOnce)
{
    QComboBox* box = main->cxComboBoxCallBox;
    box->setEditText(QString());
    main->zwImageBtnPadClick();
    ASSERT_TRUE(pad->isVisible());
    EXPECT_EQ(pad->size(), QSize(120, 106));
    // The indexes come out as characters in the box and as codes on the link: 2, 0, 5, 10 and 11
    // give "205*#" and k17 k25 k20 k26 k27.
    for (int index : {2, 0, 5, 10, 11}) {
        QTest::mouseClick(pad->Keys[index], Qt::LeftButton);
        (void)index;
    }
    EXPECT_EQ(box->currentText(), "205*#");
    EXPECT_EQ(Sent(), "k17 k25 k20 k26 k27");
    DoubleClick(pad->zwImageBtnKey9);
    // A double click writes the digit twice as well as sending it twice, so the box and the PBX
    // agree.
    EXPECT_EQ(box->currentText(), "205*#99");
    EXPECT_EQ(Sent(), "k24 k24");
    // The keyboard: the character on the key's release.
    Key(pad, QEvent::KeyPress, Qt::Key_8, Qt::ShiftModifier);
    EXPECT_EQ(pad->zwImageBtnKeyS->ShownPicture().toImage(), pad->zwImageBtnKeyS->PicturePress().toImage());
    // Still unchanged, because the press only shows the key as pressed.
    EXPECT_EQ(box->currentText(), "205*#99");
    Key(pad, QEvent::KeyRelease, Qt::Key_8, Qt::ShiftModifier);
    EXPECT_EQ(box->currentText(), "205*#99*");
    EXPECT_EQ(Sent(), "k26");
    // Enter empties the call box (the digits went one by one) and closes.
    EXPECT_TRUE(main->zwImageBtnPad->StateHeld());
    Key(pad, QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    EXPECT_FALSE(pad->isVisible());
    EXPECT_EQ(box->currentText(), "");
    EXPECT_FALSE(main->zwImageBtnPad->StateHeld());
    EXPECT_EQ(Sent(), "") << "nothing is dialled by Enter";
    // Opened again, so that Escape is tried on a fresh keypad.
    main->zwImageBtnPadClick();
    Key(pad, QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(pad->isVisible());
}

TEST_F(Phones, LampsAndLcdOnTheOnScreenPhone)
{
    phone->show();
    // The blanks at both ends and the ampersand must survive, so the label has to show plain text
    // and not treat the ampersand as a shortcut mark.
    phone->ShowLcdLines(QStringLiteral(" 205 KIM & LEE        "), QStringLiteral(" 04/21 MON  09:30 PM"));
    EXPECT_EQ(phone->cxLabelPhoneLCD1->text(), " 205 KIM & LEE        ") << "an ampersand stays one";
    EXPECT_EQ(phone->cxLabelPhoneLCD1->textFormat(), Qt::PlainText);
    phone->ShowLamp(27, true);
    EXPECT_EQ(phone->LampImage(27)->pixmap().toImage(), phone->ImageLedOn->pixmap().toImage());
    phone->ShowLamp(27, false);
    EXPECT_EQ(phone->LampImage(27)->pixmap().toImage(), phone->ImageLedOff->pixmap().toImage());
    // Lamps 36 and 37 have no lamp image: they swap the speaker and the hold key for a lit copy.
    // isHidden() asks about the widget's own state.
    phone->ShowLamp(36, true);
    EXPECT_TRUE(phone->zwBtnSPK->isHidden());
    EXPECT_FALSE(phone->zwBtnSPKOn->isHidden());
    phone->ShowLamp(37, true);
    EXPECT_TRUE(phone->zwBtnHold->isHidden());
    EXPECT_FALSE(phone->zwBtnHoldOn->isHidden());
    phone->ShowLamp(36, false);
    EXPECT_FALSE(phone->zwBtnSPK->isHidden());
    // Nothing is compared afterwards; the call just has to return without touching a lamp.
    phone->ShowLamp(99, true); // no such lamp here
}

TEST_F(Phones, KeypadRender)
{
    pad->move(100, 100);
    pad->show();
    const QImage img = pad->grab().toImage();
    // Ends the test on a wrong size, since the probes below use fixed pixel positions.
    ASSERT_EQ(img.size(), QSize(120, 106));
    phonetest::SaveRenders(img, QStringLiteral("f1_keypad"));
    EXPECT_TRUE(skinprobe::Is(img, {0, 50}, skin::kFrameLine));
    EXPECT_TRUE(skinprobe::Is(img, {2, 2}, skin::kPanelBack));
    // The twelve keys in four rows of three, aligned.
    for (int i = 0; i < 12; ++i) {
        const QRect r = pad->Keys[i]->geometry();
        EXPECT_EQ(r.size(), QSize(36, 23));
        EXPECT_TRUE(skinprobe::Is(img, {r.center().x(), r.top()}, skin::kFaceNormal.Edge, 40)) << i;
    }
}

} // namespace

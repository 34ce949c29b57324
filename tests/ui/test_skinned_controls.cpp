// The skinned buttons: their look tables as mouse scripts, clicks, the
// held look, disabling and the caption child's rules; their drawn looks
// rendered to a picture with known pixels pinned to the palette.
#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ui/SkinPictures.h"
#include "ui/SkinProbe.h"
#include "ui/WidgetFactory.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QLabel>

namespace {

// Each call makes a new pixmap with its own cacheKey, even for a colour used before. The fixtures
// rely on that: they tell looks apart by key, so two looks of the same colour would still count as
// different.
QPixmap Solid(QColor c, QSize size = QSize(20, 20))
{
    QPixmap pm(size);
    // A new QPixmap holds undefined pixels until it is filled.
    pm.fill(c);
    return pm;
}

// --- event senders ---------------------------------------------------------

void SendEnter(QWidget* w, QPoint pos)
{
    // The position is given both as the local and as the window point; only the global one is
    // mapped. sendEvent delivers before it returns, so the event can live on the stack.
    QEnterEvent e(pos, pos, w->mapToGlobal(pos));
    QApplication::sendEvent(w, &e);
}

void SendLeave(QWidget* w)
{
    // A plain leave carries no position, so the receiver has only the fact of the crossing to go
    // by.
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

void SendHover(QWidget* w, QPoint pos)
{
    // With no button held this is a hover, not a drag. Qt drops such moves for a widget without
    // mouse tracking, so the H steps also depend on the control having tracking on.
    QMouseEvent e(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Runs one script step on w: "E" enter, "L" leave, "H" hover move, "P"
// press, "D" move with the left button held (the grab sends it to w even
// outside), "R" release; the second letter 'i' or 'o' says inside or
// outside.
void RunStep(QWidget* w, const std::string& step)
{
    // For a 20 by 20 button the inside point is (10,10) and the outside one is (-8,10), eight
    // pixels beyond the left edge.
    const QPoint inside(w->width() / 2, w->height() / 2);
    const QPoint outside(-8, w->height() / 2);
    // "E" and "L" come without a second letter; the size test lets them fall through to the inside
    // point.
    const QPoint pos = step.size() > 1 && step[1] == 'o' ? outside : inside;
    switch (step[0]) {
    case 'E':
        SendEnter(w, inside);
        break;
    case 'L':
        SendLeave(w);
        break;
    case 'H':
        SendHover(w, pos);
        break;
    case 'P':
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, pos);
        break;
    case 'D':
        // Every D step in the scripts comes after a P step, so that there is a held button and a
        // grab to speak of.
        QTest::mouseMove(w, pos);
        break;
    case 'R':
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, pos);
        break;
    default:
        // FAIL returns from RunStep only. The calling test is marked as failed but goes on with
        // its next checks.
        FAIL() << "bad step " << step;
    }
}

// Cuts at spaces and drops empty pieces, so extra spaces in a script do no harm: "E2  L1" gives
// "E2" and "L1".
std::vector<std::string> Split(const std::string& s)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        size_t j = s.find(' ', i);
        // The last token has no space after it, so it runs to the end of the string.
        if (j == std::string::npos)
            j = s.size();
        if (j > i)
            out.push_back(s.substr(i, j - i));
        // After the last token this puts i past s.size(), which ends the loop.
        i = j + 1;
    }
    return out;
}

// An empty list gives an empty string, which is how a test states that nothing was logged.
// {"enter","leave"} gives "enter,leave".
std::string Join(const std::vector<std::string>& v)
{
    std::string s;
    for (const auto& x : v)
        s += (s.empty() ? "" : ",") + x;
    return s;
}

// --- TzwImageBtn -------------------------------------------------------------

struct ImageFixture {
    // The host is the button's Qt parent and deletes it, so the fixture has no destructor of its
    // own.
    QWidget host;
    TzwImageBtn* btn;
    std::vector<std::string> log;
    int clicks = 0;

    // The pictures go in before Loaded and the handlers after it, so the log starts empty whatever
    // the setup raises. The handlers capture this; the QWidget member keeps the fixture from being
    // copied, so that pointer stays good.
    ImageFixture()
    {
        host.resize(100, 60);
        btn = new TzwImageBtn(&host);
        btn->setGeometry(20, 20, 20, 20);
        btn->SetPictureDisable(Solid(Qt::gray));
        btn->SetPictureOver(Solid(Qt::yellow));
        btn->SetPicturePress(Solid(Qt::red));
        btn->SetPictureNormal(Solid(Qt::blue));
        btn->Loaded();
        btn->OnMouseEnter = [this](const TMouseMessage&) { log.push_back("enter"); };
        btn->OnMouseLeave = [this](const TMouseMessage&) { log.push_back("leave"); };
        btn->OnMouseDown = [this](const TMouseMessage&) { log.push_back("down"); };
        btn->OnMouseUp = [this](const TMouseMessage&) { log.push_back("up"); };
        btn->OnMouseMove = [this](const TMouseMessage&) { log.push_back("move"); };
        btn->OnClick = [this] {
            ++clicks;
            log.push_back("click");
        };
    }

    // The look whose picture is up, -1 when none matches.
    int Shown() const
    {
        // Compares pixmap identity, not pixels. A null pixmap has key 0 and two null ones would
        // match, so this works only because the constructor fills all four looks.
        for (int look = 0; look <= 3; ++look)
            if (btn->ShownPicture().cacheKey() == btn->LookPicture(look).cacheKey())
                return look;
        // Reached when the picture on show has since been replaced in its slot, as happens after a
        // setter that only keeps the new picture.
        return -1;
    }
};

// One row of a mouse script, used by the suites of both button kinds. In "E2 Pi3 Ri2" the cursor
// enters and look 2 must be up, a press inside must give look 3, and the release must give look 2
// again.
struct ScriptCase {
    const char* name;
    // Steps, each followed by the look it must leave up.
    const char* script;
    // How often OnClick must have run by the end of the script.
    int clicks;
    // The whole log in order, joined with commas. It is compared as one string, so an extra,
    // missing or swapped event fails the case.
    const char* events;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ScriptCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ScriptCase& c, std::ostream* os)
{
    *os << c.name << ": " << c.script;
}

class ImageBtnScript : public ::testing::TestWithParam<ScriptCase> { };

// Plays a script on a fresh button and checks after each step, then compares clicks and log once
// at the end. The picture and the state are checked separately because a held look can make them
// differ, though no script here holds one.
TEST_P(ImageBtnScript, LooksClicksAndEvents)
{
    const ScriptCase& c = GetParam();
    ImageFixture f;
    for (const std::string& token : Split(c.script)) {
        // The last character is the expected look and the rest is the step: "Do1" splits into "Do"
        // and 1, "E2" into "E" and 2.
        const std::string step = token.substr(0, token.size() - 1);
        const int look = token.back() - '0';
        RunStep(f.btn, step);
        EXPECT_EQ(f.Shown(), look) << "after " << step << " in " << c.script;
        EXPECT_EQ(f.btn->CurrentState(), look) << "after " << step << " in " << c.script;
    }
    EXPECT_EQ(f.clicks, c.clicks);
    EXPECT_EQ(Join(f.log), c.events);
    // Each script that presses also releases, inside or outside, so no press may be left over.
    EXPECT_FALSE(f.btn->MousePressed());
}

// The button derives crossings from positions. In "E2 Pi3 Do1 Di3 Ri2" the move out logs leave
// then move, the move back logs enter then move and shows Press again because the press is
// remembered, and the release logs click before up. A release outside with no move before it, "Pi3
// Ro1", still logs leave before up.
INSTANTIATE_TEST_SUITE_P(
    Mouse, ImageBtnScript,
    ::testing::Values(ScriptCase{"HoverInAndOut", "E2 L1", 0, "enter,leave"},
                      ScriptCase{"Click", "E2 Pi3 Ri2", 1, "enter,down,click,up"},
                      ScriptCase{"DragOutAndBackShowsPressAgain", "E2 Pi3 Do1 Di3 Ri2", 1,
                                 "enter,down,leave,move,enter,move,click,up"},
                      ScriptCase{"ReleaseOutsideGivesNoClick", "E2 Pi3 Do1 Do1 Ro1 L1", 0,
                                 "enter,down,leave,move,move,up"},
                      ScriptCase{"ReleaseOutsideThenHoverAgain", "E2 Pi3 Do1 Ro1 L1 E2", 0,
                                 "enter,down,leave,move,up,enter"},
                      ScriptCase{"PressWithoutEnterDerivesIt", "Pi3 Ri2", 1, "enter,down,click,up"},
                      ScriptCase{"HoverMovesKeepOver", "E2 Hi2 Hi2", 0, "enter,move,move"},
                      ScriptCase{"FirstHoverMoveEnters", "Hi2 L1", 0, "enter,move,leave"},
                      ScriptCase{"ReleaseAtOutsidePointWithoutMove", "E2 Pi3 Ro1", 0, "enter,down,leave,up"}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

// With support off the button skips looks, state, locks and all handlers but OnClick. The seven
// steps hold one full press and release inside, so the log is the single word "click".
TEST(ImageBtn, SupportOffKeepsPictureAndEventsButClicks)
{
    ImageFixture f;
    f.btn->SetSupport(false);
    for (const char* step : {"E", "Pi", "Do", "Di", "Ri", "Hi", "L"})
        RunStep(f.btn, step);
    EXPECT_EQ(f.Shown(), zwLookNormal);
    EXPECT_EQ(f.btn->CurrentState(), 0);
    EXPECT_EQ(f.clicks, 1);
    EXPECT_EQ(Join(f.log), "click");
    // The lock is refused outright: no hold is recorded and the picture stays Normal.
    f.btn->LockState(zwLookPress);
    EXPECT_FALSE(f.btn->StateHeld());
    EXPECT_EQ(f.Shown(), zwLookNormal);
}

// QWidget itself keeps presses, releases and moves from a disabled widget, but not enter and
// leave. The empty log therefore also shows that the button drops those two on its own.
TEST(ImageBtn, DisabledIgnoresTheMouse)
{
    ImageFixture f;
    f.btn->SetEnabled(false);
    EXPECT_FALSE(f.btn->isEnabled());
    EXPECT_EQ(f.Shown(), zwLookDisable);
    for (const char* step : {"E", "Pi", "Ri", "Hi", "L"})
        RunStep(f.btn, step);
    EXPECT_EQ(f.Shown(), zwLookDisable);
    EXPECT_EQ(f.clicks, 0);
    EXPECT_TRUE(f.log.empty()) << Join(f.log);
    // Lock and unlock do nothing while disabled.
    f.btn->LockState(zwLookOver);
    EXPECT_FALSE(f.btn->StateHeld());
    f.btn->UnlockState();
    // On an enabled button UnlockState shows Normal, so a Disable look here proves the call had no
    // effect.
    EXPECT_EQ(f.Shown(), zwLookDisable);
}

// A held look covers only the picture. The steps would show 2, 2, 3, 1, 3, 2 on a free button;
// here the picture stays at Press while the state underneath follows that path and ends at Over.
TEST(ImageBtn, HeldLookStaysThroughTheMouse)
{
    ImageFixture f;
    f.btn->LockState(zwLookPress);
    EXPECT_TRUE(f.btn->StateHeld());
    EXPECT_EQ(f.btn->HeldState(), zwLookPress);
    EXPECT_EQ(f.btn->CurrentState(), 0) << "locking leaves the mouse state alone";
    EXPECT_EQ(f.Shown(), zwLookPress);
    for (const char* step : {"E", "Hi", "Pi", "Do", "Di", "Ri"}) {
        RunStep(f.btn, step);
        EXPECT_EQ(f.Shown(), zwLookPress) << step;
    }
    // The mouse logic went on underneath; the click still came.
    EXPECT_EQ(f.btn->CurrentState(), zwLookOver);
    // The drag out and back did not lose the press, so the release inside counts as one click.
    EXPECT_EQ(f.clicks, 1);
    // Unlocking shows Normal even with the cursor over the button.
    f.btn->UnlockState();
    EXPECT_FALSE(f.btn->StateHeld());
    EXPECT_EQ(f.Shown(), zwLookNormal);
    // The button still knows the cursor is inside, so the Normal look above comes from the unlock
    // and not from a leave.
    EXPECT_TRUE(f.btn->MouseInside());
}

// Any number can be held, but only 0 to 3 have a picture. Since Over is put up first, an expected
// Over for 7 and -1 means the picture was left as it was.
TEST(ImageBtn, LockStateTable)
{
    struct Case {
        int state;
        int shown;
    } cases[] = {{0, zwLookDisable}, {1, zwLookNormal}, {2, zwLookOver},
                 {3, zwLookPress},   {7, zwLookOver},   {-1, zwLookOver}};
    for (const Case& c : cases) {
        ImageFixture f;
        SendEnter(f.btn, QPoint(5, 5)); // Over is up before the lock
        f.btn->LockState(c.state);
        EXPECT_TRUE(f.btn->StateHeld()) << c.state;
        // The value is kept as given, not clamped: after LockState(7) HeldState is 7.
        EXPECT_EQ(f.btn->HeldState(), c.state);
        EXPECT_EQ(f.Shown(), c.shown) << "a look outside 0..3 changes no picture: " << c.state;
    }
}

// SetEnabled writes the picture without regard to the hold, while the hold itself survives. That
// leaves a button which shows Normal, still counts as held at Over, and so ignores the mouse until
// it is unlocked.
TEST(ImageBtn, EnablingReplacesHeldPicture)
{
    ImageFixture f;
    f.btn->LockState(zwLookOver);
    f.btn->SetEnabled(false);
    EXPECT_EQ(f.Shown(), zwLookDisable);
    f.btn->SetEnabled(true);
    EXPECT_EQ(f.Shown(), zwLookNormal);
    EXPECT_TRUE(f.btn->StateHeld()) << "enabling does not release the held look";
    RunStep(f.btn, "E");
    EXPECT_EQ(f.Shown(), zwLookNormal) << "still held: the mouse does not change the picture";
}

// Walks through which setters change the picture on show. The steps build on one another, so their
// order matters.
TEST(ImageBtn, PictureSetters)
{
    ImageFixture f;
    RunStep(f.btn, "E");
    ASSERT_EQ(f.Shown(), zwLookOver);
    // Over and Press are only kept.
    f.btn->SetPicturePress(Solid(Qt::darkRed));
    f.btn->SetPictureOver(Solid(Qt::darkYellow));
    // Keys are compared directly because Shown() cannot help here: the old yellow picture is still
    // up but no longer sits in any slot, so it would give -1.
    EXPECT_NE(f.btn->ShownPicture().cacheKey(), f.btn->PictureOver().cacheKey());
    // Disable shows only when disabled.
    f.btn->SetPictureDisable(Solid(Qt::darkGray));
    EXPECT_NE(f.btn->ShownPicture().cacheKey(), f.btn->PictureDisable().cacheKey());
    // Normal goes up at once, whatever the look.
    f.btn->SetPictureNormal(Solid(Qt::darkBlue));
    EXPECT_EQ(f.Shown(), zwLookNormal);
    // A held picture is replaced by a new Normal one too.
    f.btn->LockState(zwLookPress);
    // The hold at Press does not shield the picture; the setter puts the new Normal up over it.
    f.btn->SetPictureNormal(Solid(Qt::cyan));
    EXPECT_EQ(f.Shown(), zwLookNormal);
    f.btn->SetEnabled(false);
    // Now the button is disabled, so the same setter that was silent above puts its picture up at
    // once.
    f.btn->SetPictureDisable(Solid(Qt::black));
    EXPECT_EQ(f.Shown(), zwLookDisable);
    // The pictures are copies: the button's own objects.
    QPixmap mine = Solid(Qt::green);
    f.btn->SetPictureOver(mine);
    // QPixmap copies share their data until one of them is changed. The fill detaches mine, and
    // the button's copy stays green.
    mine.fill(Qt::magenta);
    EXPECT_EQ(f.btn->PictureOver().toImage().pixelColor(0, 0), QColor(Qt::green));
}

// Counts the calls to the source per look to show that pictures are made on demand and then kept.
// At the end each of the four counts must be exactly 1.
TEST(ImageBtn, PictureSourceDrawsEachLookOnceWhenFirstNeeded)
{
    QWidget host;
    host.resize(100, 60);
    auto* btn = new TzwImageBtn(&host);
    btn->setGeometry(10, 10, 20, 20);
    // Indexed by look: 0 gray, 1 blue, 2 yellow, 3 red.
    const QColor colours[] = {Qt::gray, Qt::blue, Qt::yellow, Qt::red};
    int drawn[4] = {};
    btn->SetPictureSource([&](int look) {
        ++drawn[look];
        return Solid(colours[look]);
    });
    btn->Loaded();
    // Nothing is drawn before the button is painted or a picture asked for.
    EXPECT_EQ(drawn[0] + drawn[1] + drawn[2] + drawn[3], 0);

    // The first paint draws the normal look only.
    host.show();
    // The window must be exposed before the first paint can be relied on, and the rest makes no
    // sense without it, hence ASSERT.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // grab paints the button once more, so the count of 1 below also shows that a repaint does not
    // ask the source again.
    EXPECT_EQ(btn->grab().toImage().pixelColor(5, 5), QColor(Qt::blue));
    EXPECT_EQ(drawn[zwLookNormal], 1);
    EXPECT_EQ(drawn[zwLookOver] + drawn[zwLookPress] + drawn[zwLookDisable], 0);

    // Hover and press put their looks up, each drawn once however often.
    for (int i = 0; i < 2; ++i) {
        RunStep(btn, "E");
        EXPECT_EQ(btn->ShownPicture().toImage().pixelColor(0, 0), QColor(Qt::yellow));
        RunStep(btn, "Pi");
        EXPECT_EQ(btn->ShownPicture().toImage().pixelColor(0, 0), QColor(Qt::red));
        RunStep(btn, "Ri");
        RunStep(btn, "L");
    }
    // Two rounds of hover and press went by, yet each look was asked for once.
    EXPECT_EQ(drawn[zwLookOver], 1);
    EXPECT_EQ(drawn[zwLookPress], 1);

    // Disabling shows the disabled look; a picture set directly wins over
    // the source and is not drawn over later.
    btn->SetEnabled(false);
    // This is the first time the disabled look is needed, so its count goes from 0 to 1 here.
    EXPECT_EQ(btn->ShownPicture().toImage().pixelColor(0, 0), QColor(Qt::gray));
    btn->SetEnabled(true);
    // Over was already drawn from the source once; the green picture replaces that one, and
    // reading it back must not raise the count to 2.
    btn->SetPictureOver(Solid(Qt::green));
    EXPECT_EQ(btn->PictureOver().toImage().pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(btn->LookPicture(zwLookOver).toImage().pixelColor(0, 0), QColor(Qt::green));
    EXPECT_EQ(btn->sizeHint(), QSize(20, 20));
    // A look outside 0 to 3 must be turned away before the source is called, since the lambda
    // above indexes its four-element arrays with it.
    EXPECT_TRUE(btn->LookPicture(7).isNull());
    for (int look = 0; look < 4; ++look)
        EXPECT_EQ(drawn[look], 1) << look;
}

// Compares the pictures pixel by pixel with ones drawn directly, for all four looks.
TEST(ImageBtn, SkinnedButtonDrawsItsLooksFromTheGlyphAtItsSize)
{
    // The factory's button: the pictures come at the size the button had
    // when skinned, the same as drawn directly.
    QWidget host;
    TzwImageBtn* b = ui::MakeImageButton(&host, "b", QRect(0, 0, 24, 18), skin::CloseGlyph());
    // The resize comes before the first picture is asked for, so a match at 24 by 18 below shows
    // that the size was fixed at creation and not read when drawing.
    b->resize(40, 40);
    for (int look = 0; look < 4; ++look) {
        const QImage got = b->LookPicture(look).toImage();
        const QImage want = skin::ImageButtonPicture(QSize(24, 18), look, skin::CloseGlyph()).toImage();
        EXPECT_EQ(got, want) << look;
    }
}

// Loaded ends a hold taken before it and also resets the held value: Over was locked, yet
// HeldState reads Press afterwards.
TEST(ImageBtn, LoadedResetsHeldLook)
{
    TzwImageBtn btn;
    EXPECT_TRUE(btn.Support());
    EXPECT_TRUE(btn.Enabled());
    EXPECT_EQ(btn.CurrentState(), 0);
    EXPECT_FALSE(btn.MouseInside());
    btn.LockState(zwLookOver);
    btn.Loaded();
    EXPECT_FALSE(btn.StateHeld());
    EXPECT_EQ(btn.HeldState(), zwLookPress);
}

// The press and the release use different points, (3,7) and (4,9), so a message that repeated the
// earlier position would be caught.
TEST(ImageBtn, MouseMessageCarriesIdAndPosition)
{
    ImageFixture f;
    std::vector<TMouseMessage> got;
    // These replace the handlers set by the fixture, so down and up go to got and not to the log.
    f.btn->OnMouseDown = [&](const TMouseMessage& m) { got.push_back(m); };
    f.btn->OnMouseUp = [&](const TMouseMessage& m) { got.push_back(m); };
    QTest::mousePress(f.btn, Qt::LeftButton, Qt::ShiftModifier, QPoint(3, 7));
    QTest::mouseRelease(f.btn, Qt::LeftButton, Qt::NoModifier, QPoint(4, 9));
    // Stops the test here if a message is missing, because the lines below index both entries.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].Msg, MSG_LBUTTONDOWN);
    EXPECT_EQ(got[0].XPos, 3);
    EXPECT_EQ(got[0].YPos, 7);
    EXPECT_TRUE(got[0].Keys & Qt::ShiftModifier);
    EXPECT_TRUE(got[0].Buttons & Qt::LeftButton);
    EXPECT_EQ(got[1].Msg, MSG_LBUTTONUP);
    EXPECT_EQ(got[1].XPos, 4);
    EXPECT_EQ(got[1].YPos, 9);
}

// A right press still makes Qt grab the mouse for the button, which then gets moves from outside
// its area. The first one counts as a leave and shows Normal; the second changes nothing.
TEST(ImageBtn, RightButtonNeitherPressesNorClicks)
{
    ImageFixture f;
    RunStep(f.btn, "E");
    QTest::mousePress(f.btn, Qt::RightButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(f.Shown(), zwLookOver);
    // The grab of the right button sends moves outside: no hover look there.
    QTest::mouseMove(f.btn, QPoint(-6, 5));
    EXPECT_EQ(f.Shown(), zwLookNormal);
    QTest::mouseMove(f.btn, QPoint(-9, 5));
    EXPECT_EQ(f.Shown(), zwLookNormal);
    QTest::mouseRelease(f.btn, Qt::RightButton, Qt::NoModifier, QPoint(-9, 5));
    EXPECT_EQ(f.clicks, 0);
    // No down or up is logged for the right button, and its outside moves are not logged either,
    // unlike those of a left drag.
    EXPECT_EQ(Join(f.log), "enter,leave");
}

// The first press and release make the click. The double-click event that follows shows Press and
// raises OnDblClick, and its release returns to Over without a second click.
TEST(ImageBtn, DoubleClickRaisesOneClickAndOneDoubleClick)
{
    ImageFixture f;
    int dbl = 0;
    f.btn->OnDblClick = [&] { ++dbl; };
    int signalled = 0;
    // The Qt signal and the OnClick handler are two ways to hear of the same click, so both
    // counters must end at 1.
    QObject::connect(f.btn, &TzwImageBtn::clicked, [&] { ++signalled; });
    RunStep(f.btn, "Pi");
    RunStep(f.btn, "Ri");
    QTest::mouseDClick(f.btn, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_EQ(f.Shown(), zwLookPress);
    RunStep(f.btn, "Ri");
    EXPECT_EQ(f.clicks, 1);
    EXPECT_EQ(signalled, 1);
    EXPECT_EQ(dbl, 1);
    EXPECT_EQ(f.Shown(), zwLookOver);
}

// The same drag through the platform's own event path: Qt routes the moves
// to the pressed button by its grab and sends no leave or enter meanwhile.
TEST(ImageBtn, DragThroughThePlatformEventPath)
{
    ImageFixture f;
    f.host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.host));
    // A widget has a window handle only once its native window exists, so this has to come after
    // show.
    QWindow* win = f.host.windowHandle();
    // The host is the window itself, so the button's geometry in it is already in window
    // coordinates: the centre of (20,20,20,20) is (29,29).
    const QPoint in = f.btn->geometry().center();
    const QPoint out(90, 50);
    // Puts the pointer outside first, so that the next move is a true crossing into the button.
    QTest::mouseMove(win, out);
    QTest::mouseMove(win, in);
    EXPECT_EQ(f.Shown(), zwLookOver);
    QTest::mousePress(win, Qt::LeftButton, Qt::NoModifier, in);
    EXPECT_EQ(f.Shown(), zwLookPress);
    QTest::mouseMove(win, out);
    EXPECT_EQ(f.Shown(), zwLookNormal);
    QTest::mouseMove(win, in);
    EXPECT_EQ(f.Shown(), zwLookPress);
    QTest::mouseMove(win, out);
    // The leave was already derived when the drag went out, so this release logs only up and gives
    // no click.
    QTest::mouseRelease(win, Qt::LeftButton, Qt::NoModifier, out);
    EXPECT_EQ(f.Shown(), zwLookNormal);
    EXPECT_EQ(f.clicks, 0);
    QTest::mouseMove(win, in);
    EXPECT_EQ(f.Shown(), zwLookOver);
    QTest::mouseClick(win, Qt::LeftButton, Qt::NoModifier, in);
    EXPECT_EQ(f.clicks, 1);
    QTest::mouseMove(win, out);
    EXPECT_EQ(f.Shown(), zwLookNormal);
    // Moves out during the drag log leave and move because the grab still sends them to the
    // button. The last move out, with no button held, goes to the host, so the log ends with leave
    // alone.
    EXPECT_EQ(Join(f.log),
              "enter,move,down,leave,move,enter,move,leave,move,up,enter,move,down,click,up,leave");
}

// --- TzwToolbarBtn -----------------------------------------------------------

struct ToolbarFixture {
    QWidget host;
    TzwToolbarBtn* btn;
    std::vector<std::string> log;
    int clicks = 0;

    // The handlers are split over two objects: crossings and moves are taken from the caption
    // child, press, release and click from the button. The caption's own down and up get names of
    // their own, so they would stand out in the log if they were ever raised.
    ToolbarFixture()
    {
        host.resize(200, 60);
        btn = new TzwToolbarBtn(&host);
        btn->move(10, 10);
        const QColor colours[4] = {Qt::gray, Qt::blue, Qt::yellow, Qt::red};
        // Fills four looks of three slices, twelve pictures in all. The parts get darker factors
        // of 100, 120 and 140, where 100 leaves the colour unchanged.
        for (int look = 0; look <= 3; ++look)
            for (int part = 0; part < 3; ++part)
                btn->SetPicture(look, part, Solid(colours[look].darker(100 + 20 * part), QSize(5, 25)));
        btn->SetCaption("OK");
        btn->Loaded();
        TzwToolbarBtnCaption* cap = btn->CaptionChild;
        cap->OnMouseEnter = [this](const TMouseMessage&) { log.push_back("enter"); };
        cap->OnMouseLeave = [this](const TMouseMessage&) { log.push_back("leave"); };
        cap->OnMouseMove = [this](const TMouseMessage&) { log.push_back("move"); };
        cap->OnMouseDown = [this](const TMouseMessage&) { log.push_back("caption-down"); };
        cap->OnMouseUp = [this](const TMouseMessage&) { log.push_back("caption-up"); };
        btn->OnMouseDown = [this](const TMouseMessage&) { log.push_back("down"); };
        btn->OnMouseUp = [this](const TMouseMessage&) { log.push_back("up"); };
        btn->OnClick = [this] {
            ++clicks;
            log.push_back("click");
        };
    }

    // The look whose three slices are up, -1 when they do not match one.
    int Shown() const
    {
        // All three slices must belong to the same look. A change that updated only some of them
        // gives -1, so a half-made switch fails the check.
        for (int look = 0; look <= 3; ++look)
            if (btn->LeftSlice->pixmap().cacheKey() == btn->Picture(look, 0).cacheKey()
                && btn->MiddleSlice->pixmap().cacheKey() == btn->Picture(look, 1).cacheKey()
                && btn->RightSlice->pixmap().cacheKey() == btn->Picture(look, 2).cacheKey())
                return look;
        return -1;
    }
};

// Shares ScriptCase with the image button, but its cases differ where the two controls behave
// differently.
class ToolbarBtnScript : public ::testing::TestWithParam<ScriptCase> { };

// Plays the script on the caption child, which covers the button and receives the real mouse. The
// looks land on the button's slices, and the button and its caption must agree on the state after
// each step.
TEST_P(ToolbarBtnScript, LooksClicksAndEvents)
{
    const ScriptCase& c = GetParam();
    for (bool support : {true, false}) {
        // Support does not matter to the mouse looks.
        ToolbarFixture f;
        f.btn->SetSupport(support);
        for (const std::string& token : Split(c.script)) {
            const std::string step = token.substr(0, token.size() - 1);
            const int look = token.back() - '0';
            RunStep(f.btn->CaptionChild, step);
            EXPECT_EQ(f.Shown(), look) << "after " << step << " in " << c.script;
            EXPECT_EQ(f.btn->CurrentState(), look) << "after " << step;
            EXPECT_EQ(f.btn->CaptionChild->CurrentState(), look) << "after " << step;
        }
        EXPECT_EQ(f.clicks, c.clicks);
        EXPECT_EQ(Join(f.log), c.events);
        EXPECT_FALSE(f.btn->CaptionChild->MousePressed());
        // Like the press flag, a pending click must not outlive its script, or a later release
        // could raise it.
        EXPECT_FALSE(f.btn->CaptionChild->ClickPending());
    }
}

// A drag differs here from the image button's: leaving logs no move, further moves outside log
// nothing, and coming back shows Over, not Press. In "E2 Pi3 Do1 Di2 Ri2" the click still comes on
// release because the pending click outlives the pressed look.
INSTANTIATE_TEST_SUITE_P(
    Mouse, ToolbarBtnScript,
    ::testing::Values(ScriptCase{"HoverInAndOut", "E2 L1", 0, "enter,leave"},
                      ScriptCase{"Click", "E2 Pi3 Ri2", 1, "enter,down,click,up"},
                      // Leaving forgets the press: back inside shows Over, and the
                      // release there still clicks.
                      ScriptCase{"DragOutAndBackShowsOverAndClicks", "E2 Pi3 Do1 Di2 Ri2", 1,
                                 "enter,down,leave,enter,move,click,up"},
                      ScriptCase{"DragOutStaysNormalAndReleasesWithoutClick", "E2 Pi3 Do1 Do1 Do1 Ro1 L1", 0,
                                 "enter,down,leave,up"},
                      ScriptCase{"PressWithoutEnterDerivesIt", "Pi3 Ri2", 1, "enter,down,click,up"},
                      ScriptCase{"HoverMoves", "Hi2 Hi2 L1", 0, "enter,move,move,leave"},
                      ScriptCase{"ReleaseAtOutsidePointWithoutMove", "E2 Pi3 Ro1", 0, "enter,down,leave,up"}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) { return std::string(info.param.name); });

// Pins the sizes that hold before any caller changes anything, then the slice positions that
// Loaded gives.
TEST(ToolbarBtn, ConstructionDefaultsAndLayout)
{
    TzwToolbarBtn btn;
    EXPECT_EQ(btn.size(), QSize(77, 29));
    EXPECT_TRUE(btn.Caption().isEmpty());
    EXPECT_TRUE(btn.Support());
    EXPECT_TRUE(btn.Enabled());
    EXPECT_EQ(btn.ImageHeight(), 25);
    EXPECT_EQ(btn.LayoutHeight(), 25);
    ASSERT_NE(btn.CaptionChild, nullptr);
    EXPECT_TRUE(btn.CaptionChild->Attached());
    EXPECT_EQ(btn.CaptionChild->alignment(), Qt::AlignCenter);
    btn.Loaded();
    EXPECT_EQ(btn.CaptionChild->geometry(), QRect(0, 0, 77, 29));
    // For the width of 77 the slices leave 2 pixels free at both ends, and neighbours overlap a
    // little: the left one covers x 2 to 5, the middle one 5 to 71, the right one 70 to 74.
    EXPECT_EQ(btn.LeftSlice->geometry(), QRect(2, 2, 4, 25));
    EXPECT_EQ(btn.MiddleSlice->geometry(), QRect(5, 2, 67, 25));
    EXPECT_EQ(btn.RightSlice->geometry(), QRect(70, 2, 5, 25));
    // Only the middle slice stretches its picture to fill its width; the left one keeps its
    // picture's own size.
    EXPECT_TRUE(btn.MiddleSlice->hasScaledContents());
    EXPECT_FALSE(btn.LeftSlice->hasScaledContents());
    btn.show();
    // The caption child is in front of the slices.
    EXPECT_EQ(btn.childAt(3, 10), btn.CaptionChild);
    // One point lies over the left slice and one over the middle; both must hit the caption, or
    // the slices would take the mouse from it.
    EXPECT_EQ(btn.childAt(40, 10), btn.CaptionChild);
}

// The middle slice is 10 narrower than the button and the right one starts 7 before its end: for
// width 120 that is 110 wide and x 113. The slice height is the ImageHeight that was set.
TEST(ToolbarBtn, LayoutFollowsSizeAndLoadedHeight)
{
    struct Case {
        int width, height, imageHeight;
        QRect middle, right;
    } cases[] = {
        {75, 27, 23, QRect(5, 2, 65, 23), QRect(68, 2, 5, 23)},
        {120, 37, 33, QRect(5, 2, 110, 33), QRect(113, 2, 5, 33)},
        {90, 26, 22, QRect(5, 2, 80, 22), QRect(83, 2, 5, 22)},
    };
    for (const Case& c : cases) {
        TzwToolbarBtn btn;
        btn.resize(c.width, c.height);
        // Has to come before Loaded, which fixes the layout height for good.
        btn.SetImageHeight(c.imageHeight);
        btn.Loaded();
        EXPECT_EQ(btn.LayoutHeight(), c.imageHeight);
        EXPECT_EQ(btn.MiddleSlice->geometry(), c.middle);
        EXPECT_EQ(btn.RightSlice->geometry(), c.right);
        EXPECT_EQ(btn.CaptionChild->geometry(), QRect(0, 0, c.width, c.height));
        // After loading, a new ImageHeight no longer changes the layout.
        btn.SetImageHeight(40);
        // A caption change after the new ImageHeight must still leave the layout at the height
        // taken by Loaded.
        btn.SetCaption("Re-laid");
        EXPECT_EQ(btn.LayoutHeight(), c.imageHeight);
        EXPECT_EQ(btn.LeftSlice->height(), c.imageHeight);
    }
}

TEST(ToolbarBtn, CaptionTextGoesToTheChild)
{
    TzwToolbarBtn btn;
    btn.SetCaption("Cancel");
    EXPECT_EQ(btn.Caption(), "Cancel");
    EXPECT_EQ(btn.CaptionChild->text(), "Cancel");
}

// Create gives back null, not a detached caption, when the owner is null or not a toolbar button.
TEST(ToolbarBtn, CaptionRefusesAnyOtherOwner)
{
    QWidget plain;
    TzwImageBtn image;
    EXPECT_EQ(TzwToolbarBtnCaption::Create(&plain), nullptr);
    EXPECT_EQ(TzwToolbarBtnCaption::Create(&image), nullptr);
    EXPECT_EQ(TzwToolbarBtnCaption::Create(nullptr), nullptr);
    // A refused call must not leave a half-made child behind on the widget it was given.
    EXPECT_TRUE(plain.findChildren<TzwToolbarBtnCaption*>().isEmpty());
}

// CurrentState keeps the number as given, while the picture for anything outside 0 to 3 is the
// disabled one: state 4 stays 4 and shows look 0. The image button's lock differs, leaving its
// picture alone for such values.
TEST(ToolbarBtn, SetStateTable)
{
    struct Case {
        int state;
        int shown;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 0}, {-2, 0}};
    for (const Case& c : cases) {
        ToolbarFixture f;
        f.btn->SetState(c.state);
        EXPECT_EQ(f.btn->CurrentState(), c.state);
        EXPECT_EQ(f.Shown(), c.shown) << "state " << c.state;
    }
}

// The steps end with a leave, so the state underneath is Normal at the end while Over stays up.
// The drag out and back in between still gives its one click.
TEST(ToolbarBtn, HeldLookStaysThroughTheMouse)
{
    ToolbarFixture f;
    f.btn->LockState(zwLookOver);
    EXPECT_TRUE(f.btn->StateHeld());
    EXPECT_EQ(f.btn->HeldState(), zwLookOver);
    EXPECT_EQ(f.Shown(), zwLookOver);
    for (const char* step : {"E", "Pi", "Do", "Di", "Ri", "L"}) {
        RunStep(f.btn->CaptionChild, step);
        EXPECT_EQ(f.Shown(), zwLookOver) << step;
    }
    EXPECT_EQ(f.btn->CurrentState(), zwLookNormal) << "the mouse state goes on underneath";
    EXPECT_EQ(f.clicks, 1);
    // Unlock shows Normal even with the cursor over the button.
    RunStep(f.btn->CaptionChild, "E");
    f.btn->UnlockState();
    EXPECT_FALSE(f.btn->StateHeld());
    EXPECT_EQ(f.Shown(), zwLookNormal);
    // Unlocking also sets the state back to Normal, although the enter just before had made it
    // Over and no leave has come.
    EXPECT_EQ(f.btn->CurrentState(), zwLookNormal);
}

TEST(ToolbarBtn, SupportOffIgnoresLockButKeepsHover)
{
    ToolbarFixture f;
    f.btn->SetSupport(false);
    f.btn->LockState(zwLookPress);
    EXPECT_FALSE(f.btn->StateHeld());
    EXPECT_EQ(f.Shown(), zwLookNormal);
    RunStep(f.btn->CaptionChild, "E");
    EXPECT_EQ(f.Shown(), zwLookOver);
    f.btn->UnlockState();
    // Over is up at this point, so if UnlockState had acted, Normal would show.
    EXPECT_EQ(f.Shown(), zwLookOver) << "UnlockState is ignored too";
}

// Disabling this button leaves its slices alone, unlike the image button, which switches to its
// disabled picture. Only the enter from before the disabling may be in the log.
TEST(ToolbarBtn, DisabledKeepsLookTakesNoMouseAndIgnoresLock)
{
    ToolbarFixture f;
    RunStep(f.btn->CaptionChild, "E");
    f.btn->SetEnabled(false);
    EXPECT_FALSE(f.btn->isEnabled());
    // Qt disables children along with their parent, which is what stops the mouse at the caption.
    EXPECT_FALSE(f.btn->CaptionChild->isEnabled());
    EXPECT_EQ(f.Shown(), zwLookOver) << "disabling does not change the look";
    f.btn->LockState(zwLookPress);
    EXPECT_FALSE(f.btn->StateHeld());
    f.btn->UnlockState();
    EXPECT_EQ(f.Shown(), zwLookOver);
    for (const char* step : {"Pi", "Ri"})
        RunStep(f.btn->CaptionChild, step);
    EXPECT_EQ(f.clicks, 0);
    EXPECT_EQ(Join(f.log), "enter");
    // Enabled again: held looks work.
    f.btn->SetEnabled(true);
    f.btn->LockState(zwLookPress);
    EXPECT_EQ(f.Shown(), zwLookPress);
}

TEST(ToolbarBtn, PictureSettersAndCopies)
{
    TzwToolbarBtn btn;
    QPixmap left = Solid(Qt::green, QSize(4, 25));
    btn.SetPictureNormalLeft(left);
    btn.SetPictureOverMiddle(Solid(Qt::yellow, QSize(4, 25)));
    // Normal slices go up at once; the others are only kept.
    EXPECT_EQ(btn.LeftSlice->pixmap().cacheKey(), btn.PictureNormalLeft().cacheKey());
    // Only an Over picture was given for the middle, so its slice has nothing to show yet.
    EXPECT_TRUE(btn.MiddleSlice->pixmap().isNull());
    left.fill(Qt::magenta);
    EXPECT_EQ(btn.PictureNormalLeft().toImage().pixelColor(0, 0), QColor(Qt::green));
    EXPECT_FALSE(btn.PictureOverMiddle().isNull());
    EXPECT_TRUE(btn.PicturePressRight().isNull());
}

// One click on the caption reaches three listeners once each: the caption's OnClick, the button's
// OnClick and the button's signal.
TEST(ToolbarBtn, CaptionClickRaisesOwnerClickOnce)
{
    ToolbarFixture f;
    int captionClicks = 0;
    int signalled = 0;
    f.btn->CaptionChild->OnClick = [&] { ++captionClicks; };
    QObject::connect(f.btn, &TzwToolbarBtn::clicked, [&] { ++signalled; });
    // Without a position QTest clicks the centre. No enter was sent before, so the one in the log
    // is derived from the press.
    QTest::mouseClick(f.btn->CaptionChild, Qt::LeftButton);
    EXPECT_EQ(captionClicks, 1);
    EXPECT_EQ(f.clicks, 1);
    EXPECT_EQ(signalled, 1);
    // The caption's own down and up are never raised.
    EXPECT_EQ(Join(f.log), "enter,down,click,up");
}

TEST(ToolbarBtn, OwnerMouseMessageCarriesPosition)
{
    ToolbarFixture f;
    TMouseMessage down;
    f.btn->OnMouseDown = [&](const TMouseMessage& m) { down = m; };
    // The point is in the caption's coordinates. The caption sits at (0,0) of the button, so the
    // same numbers hold for the button that raises the message.
    QTest::mousePress(f.btn->CaptionChild, Qt::LeftButton, Qt::ControlModifier, QPoint(11, 6));
    QTest::mouseRelease(f.btn->CaptionChild, Qt::LeftButton, Qt::NoModifier, QPoint(11, 6));
    EXPECT_EQ(down.Msg, MSG_LBUTTONDOWN);
    EXPECT_EQ(down.XPos, 11);
    EXPECT_EQ(down.YPos, 6);
    EXPECT_TRUE(down.Keys & Qt::ControlModifier);
}

// Where the caption does not cover the button, the button raises its own
// down and up, and changes no look.
TEST(ToolbarBtn, PressOnTheButtonItself)
{
    ToolbarFixture f;
    // QTest hands the event straight to the widget it is given, so the caption lying over this
    // point does not take it.
    QTest::mousePress(f.btn, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    QTest::mouseRelease(f.btn, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    EXPECT_EQ(Join(f.log), "down,up");
    EXPECT_EQ(f.clicks, 0);
    EXPECT_EQ(f.Shown(), zwLookNormal);
}

// Under a real window the pointer crossings come from the platform too;
// the merged tracker must still count each crossing once.
TEST(ToolbarBtn, RealAndDerivedCrossingsCountOnce)
{
    ToolbarFixture f;
    // This move derives an enter by itself, so the real enter that follows must be swallowed; of
    // the two leaves only the first counts.
    RunStep(f.btn->CaptionChild, "Hi");
    SendEnter(f.btn->CaptionChild, QPoint(4, 4)); // the platform's enter, late
    SendLeave(f.btn->CaptionChild);
    SendLeave(f.btn->CaptionChild);
    EXPECT_EQ(Join(f.log), "enter,move,leave");
    EXPECT_EQ(f.Shown(), zwLookNormal);
}

TEST(ToolbarBtn, DragThroughThePlatformEventPath)
{
    ToolbarFixture f;
    f.host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.host));
    QWindow* win = f.host.windowHandle();
    const QPoint in = f.btn->geometry().center();
    // The host is 200 by 60, so this point is clear of the button but still inside the window.
    const QPoint out(190, 55);
    QTest::mouseMove(win, out);
    QTest::mouseMove(win, in);
    EXPECT_EQ(f.Shown(), zwLookOver);
    QTest::mousePress(win, Qt::LeftButton, Qt::NoModifier, in);
    EXPECT_EQ(f.Shown(), zwLookPress);
    QTest::mouseMove(win, out);
    EXPECT_EQ(f.Shown(), zwLookNormal);
    // A second move outside, to (187,52), must not bring a hover or pressed look back while the
    // grab lasts.
    QTest::mouseMove(win, out + QPoint(-3, -3));
    EXPECT_EQ(f.Shown(), zwLookNormal);
    QTest::mouseMove(win, in);
    // Over and not Press: leaving dropped the pressed look. The release below still clicks.
    EXPECT_EQ(f.Shown(), zwLookOver);
    QTest::mouseRelease(win, Qt::LeftButton, Qt::NoModifier, in);
    EXPECT_EQ(f.Shown(), zwLookOver);
    EXPECT_EQ(f.clicks, 1);
    QTest::mouseMove(win, out);
    EXPECT_EQ(f.Shown(), zwLookNormal);
}

// The skinned buttons in every look, to be looked at: a captioned button
// and three picture buttons per look, and the title-bar close button on its
// bar. The faces must show the palette's colours.
TEST(SkinnedLooks, RenderEveryLookInThePalette)
{
    QWidget row;
    ui::StyleClient(&row);
    // 370 by 130 pixels: four columns of 90, one per look, plus a margin of 10.
    row.resize(4 * 90 + 10, 2 * 40 + 50);
    // Indexed by look, so the order must follow the look numbers from 0 to 3.
    const char* lookNames[] = {"Disabled", "Normal", "Hover", "Pressed"};
    std::vector<TzwImageBtn*> pictures;
    for (int look = zwLookDisable; look <= zwLookPress; ++look) {
        const int x0 = 10 + look * 90;
        TzwToolbarBtn* t = ui::MakeToolbarButton(&row, "t", QRect(x0, 10, 77, 29), lookNames[look]);
        // The lock must come before SetEnabled(false), because a disabled toolbar button ignores
        // LockState.
        t->LockState(look);
        if (look == zwLookDisable)
            t->SetEnabled(false); // greys the caption as a disabled button shows it
        int x = x0;
        for (const skin::GlyphPainter& glyph :
             {skin::CloseGlyph(), skin::MinimizeGlyph(), skin::TextGlyph("5")}) {
            TzwImageBtn* b = ui::MakeImageButton(&row, "p", QRect(x, 50, 24, 24), glyph);
            // Puts the look up directly, without playing mouse events on each button.
            b->PutPictureUp(look);
            pictures.push_back(b);
            // Buttons 24 wide at steps of 28 leave gaps of 4; the third ends at x0 + 80, inside
            // its column of 90.
            x += 28;
        }
        ui::MakeImage(&row, "bar", skin::TitleBar(QSize(77, 27), skin::TitlePart::Center),
                      QRect(x0, 85, 77, 27));
        // Made after the bar so that it is stacked above it, since Qt puts later siblings on top.
        // It ends 4 pixels short of the bar's right edge.
        TzwImageBtn* close = ui::MakeImageButton(&row, "close", QRect(x0 + 55, 89, 18, 18),
                                                 skin::CloseGlyph(), skin::Ground::TitleBar);
        close->PutPictureUp(look);
    }
    // grab renders the widget with its children, so the window need not be shown.
    const QImage img = row.grab().toImage();
    skinprobe::SaveRender(img, "skinned_buttons.png");
    // Enlarged, so the joins of the slices can be checked by eye.
    skinprobe::SaveRender(img.scaled(img.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation),
                          "skinned_buttons_x4.png");
    for (int look = zwLookDisable; look <= zwLookPress; ++look) {
        const int x0 = 10 + look * 90;
        // Adds the name of the look to any failure in this round, since the same checks run for
        // each column.
        SCOPED_TRACE(lookNames[look]);
        skinprobe::ExpectButtonFace(img, QRect(x0, 10, 77, 29), look);
        // The picture button's face: its top edge and its body below the glyph.
        const skin::Face& f = skin::FaceOf(look);
        EXPECT_TRUE(skinprobe::Is(img, {x0 + 12, 50}, f.Edge, 2));
        // The body runs from Top to Bottom in colour, so a pixel halfway down is only required to
        // lie between the two.
        EXPECT_TRUE(skinprobe::Between(img, {x0 + 4, 50 + 12}, f.Top, f.Bottom));
        // The title bar's own line stays under the close button's looks.
        EXPECT_TRUE(skinprobe::Is(img, {x0 + 30, 85 + skin::kTitleBarHeight - 1}, skin::kTitleLine));
    }
    // This point lies above and to the left of the first column, so only the row's own background
    // can be there.
    EXPECT_TRUE(skinprobe::Is(img, {5, 5}, skin::kWindowBack));
}

} // namespace

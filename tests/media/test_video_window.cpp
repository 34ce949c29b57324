// The video window and the large video window as windows: their designed
// layout, captions and menus, the rotation of far-end pictures, the large
// window's mirror of the chosen channel and its sizing, and both windows
// rendered with decoded pictures.
#include "media/VideoWindowFixture.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QTransform>

#include "core/Udebug.h"
#include "core/UnitSessionTimer.h"
#include "media/VideoCap.h"
#include "ui/SkinProbe.h"
#include "ui/zwImageBtn.h"

using namespace videowin;

namespace {

class VideoWindow : public VideoWindowTest {
protected:
    // Frames from the pattern to channel index `index` until one is
    // painted; returns the number of the last frame sent.
    int PaintFrom(PatternCoder& coder, const vtest::UdpPeer& peer, int index, int frames = 1)
    {
        int last = -1;
        for (int i = 0; i < frames; ++i) {
            // The first frame of each call is an intra frame, so a call can follow a jump of the
            // pattern number or a channel just opened; later ones build on it.
            const Frame f = coder.Next(i == 0);
            SendFrom(peer, index, f.payload);
            EXPECT_TRUE(TickUntilTaken(index));
            last = f.number;
        }
        return last;
    }
    vtest::UdpPeer peer1, peer2;
};

TEST_F(VideoWindow, DesignedLayoutWithOneFarEnd)
{
    EXPECT_EQ(window->size(), QSize(170, 306));
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window->PanelVideo1->geometry(), QRect(17, 36, 136, 124));
    EXPECT_EQ(window->PanelVideo2->geometry(), QRect(17, 168, 136, 124));
    EXPECT_EQ(window->PanelVideo3->geometry(), QRect(17, 301, 136, 124));
    // The third panel ends at 301 + 124 = 425, below the window's 306, so the window has to grow
    // before it can show. isVisibleTo asks whether the panel would show along with its window,
    // since the window itself is not shown here.
    EXPECT_FALSE(window->PanelVideo3->isVisibleTo(window));
    for (QWidget* w :
         {static_cast<QWidget*>(window->ImagePanelVideo1), static_cast<QWidget*>(window->ImageVideo2),
          static_cast<QWidget*>(window->ImageVideo3)})
        EXPECT_EQ(w->size(), QSize(120, 98)) << w->objectName().toStdString();
    EXPECT_EQ(window->ImageVideo2->PopupMenu, window->PopupMenuVideoImage1);
    EXPECT_EQ(window->ImageVideo3->PopupMenu, window->PopupMenuVideoImage2);
    EXPECT_FALSE(window->TimerRtp->Enabled());
    EXPECT_FALSE(window->TimerVideoSendFlag.Enabled());
    // Tags of the send items; the far-end items' rotations.
    const std::pair<QAction*, int> tags[]
        = {{window->SendVideo1, 8},      {window->SendVideoFrame1, 1},   {window->SendVideoFrame2, 2},
           {window->SendVideoFrame4, 4}, {window->SendVideoFrame15, 15}, {window->Normal1, 0},
           {window->Rotate90Degree1, 1}, {window->Rotate270Degree2, 2}};
    // A send item's tag is its frame rate, a far-end item's tag is the turn: 0 upright, 1
    // clockwise, 2 counter-clockwise.
    for (const auto& [item, tag] : tags)
        EXPECT_EQ(item->data().toInt(), tag) << item->objectName().toStdString();
    EXPECT_EQ(large->size(), QSize(376, 319));
    EXPECT_EQ(large->ImageLarge->geometry(), QRect(12, 27, 352, 288));
    EXPECT_EQ(large->LabelTitle->text(), QStringLiteral("Large Video"));
    // The small corner mark of the first far end opens the trace window.
    QTest::mouseDClick(window->Image6, Qt::LeftButton);
    ASSERT_TRUE(fmdebug);
    EXPECT_TRUE(fmdebug->isVisible());
    // The trace window is a global and would stay on the screen for the tests after this one.
    fmdebug->hide();
}

TEST_F(VideoWindow, CaptionsFromTheLanguage)
{
    window->ApplyLanguage();
    const std::pair<QString, QString> captions[] = {
        {window->LabelTitle->text(), "Video Display"},
        {window->SendVideo1->text(), "Send"},
        {window->SendVideoFrame1->text(), "Send 1 frame(s) per second"},
        {window->SendVideoFrame4->text(), "Send 4 frame(s) per second"},
        {window->SendVideoFrame15->text(), "Send 15 frame(s) per second"},
        {window->Stop1->text(), "Stop"},
        {window->VideoEnlarge2->text(), "Large Display"},
        {window->Normal1->text(), "Normal"},
        {window->Rotate90Degree2->text(), "Rotate 90 Degrees"},
        {window->Rotate270Degree1->text(), "Rotate 270 Degrees"},
        {window->LabelMyName->text(), "Me"},
    };
    for (const auto& [got, want] : captions)
        EXPECT_EQ(got, want);
    large->ApplyLanguage();
    EXPECT_EQ(large->windowTitle(), QStringLiteral("Large Display"));
}

TEST_F(VideoWindow, SendMenuSetsTheRateAndThePacing)
{
    struct Case {
        int tag;
        int rate;
        int intervalMs;
    };
    // 1000 div rate; a tag outside 1..15 is 8 frames a second.
    const Case cases[]
        = {{8, 8, 125}, {1, 1, 1000}, {2, 2, 500}, {4, 4, 250}, {15, 15, 66}, {0, 8, 125}, {16, 8, 125}};
    for (const Case& c : cases) {
        QAction item;
        item.setData(c.tag);
        // Rate and interval come from the item's data, so an action that is in no menu will do.
        // Each click also starts the interval anew, or the permission reached by the case before
        // would still stand.
        window->SendVideo1Click(&item);
        EXPECT_EQ(gVideoFrameRate.load(), c.rate) << "tag " << c.tag;
        EXPECT_EQ(window->TimerVideoSendFlag.Interval(), c.intervalMs) << "tag " << c.tag;
        EXPECT_TRUE(window->VideoRequested());
        EXPECT_FALSE(window->TimerVideoSendFlag.SendAllowed()) << "the first tick is one interval away";
        // Checks both sides of the limit: at 15 frames a second nothing is allowed at 65 ms and
        // sending is allowed at 66 ms.
        clock.AdvanceMs(c.intervalMs - 1);
        EXPECT_FALSE(window->TimerVideoSendFlag.SendAllowed());
        clock.AdvanceMs(1);
        EXPECT_TRUE(window->TimerVideoSendFlag.SendAllowed()) << "tag " << c.tag;
    }
    window->Stop1Click();
    EXPECT_FALSE(window->VideoRequested());
    EXPECT_FALSE(window->TimerVideoSendFlag.Enabled());
    EXPECT_FALSE(window->TimerVideoSendFlag.SendAllowed());
    window->TimerVideoSendFlag.Restart();
    EXPECT_FALSE(window->TimerVideoSendFlag.Enabled()) << "a restart after the stop keeps it off";
}

TEST_F(VideoWindow, RotationMovesEveryPixelWhereItBelongs)
{
    // 3 x 2: rows "a b c" over "d e f".
    QImage source(3, 2, QImage::Format_RGB888);
    // The value runs on from row to row, 0 to 200 in steps of 40, so the six pixels all differ and
    // one in a wrong place shows. Widths of 3 and 2 pixels give rows of 9 and 6 bytes, which
    // QImage pads to 12 and 8, so a rotation that takes the rows as packed fails too.
    int v = 0;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x, v += 40)
            source.setPixelColor(x, y, QColor(v, 255 - v, x * 50 + y));
    QImage cw = source;
    TFormVideoFrame::Rotate90(cw);
    ASSERT_EQ(cw.size(), QSize(2, 3));
    EXPECT_EQ(cw, source.transformed(QTransform().rotate(90))) << "clockwise";
    QImage ccw = source;
    TFormVideoFrame::Rotate270(ccw);
    ASSERT_EQ(ccw.size(), QSize(2, 3));
    EXPECT_EQ(ccw, source.transformed(QTransform().rotate(270))) << "counter-clockwise";
    // 32-bit pictures turn the same way; 1-bit ones are left alone.
    QImage wide = source.convertToFormat(QImage::Format_RGB32);
    TFormVideoFrame::Rotate90(wide);
    EXPECT_EQ(wide.convertToFormat(QImage::Format_RGB888), cw);
    QImage mono(9, 5, QImage::Format_Mono);
    mono.fill(1);
    TFormVideoFrame::Rotate90(mono);
    EXPECT_EQ(mono.size(), QSize(9, 5));
}

TEST_F(VideoWindow, RotatedFarEndShowsWithTheNextFrame)
{
    Open(1, 1, peer1);
    PatternCoder coder;
    PaintFrom(coder, peer1, 0);
    const QImage upright = window->ImageVideo2->Picture();
    ASSERT_EQ(upright.size(), QSize(176, 144));
    // The menu item only sets the tag; the turn is made when a frame is painted.
    window->Rotate90Degree1->trigger();
    EXPECT_EQ(window->ImageVideo2->Tag, 1);
    EXPECT_EQ(window->ImageVideo2->Picture().size(), QSize(176, 144))
        << "the picture shown stays until the next";
    coder.StartAt(0);
    PaintFrom(coder, peer1, 0);
    const QImage turned = window->ImageVideo2->Picture();
    ASSERT_EQ(turned.size(), QSize(144, 176));
    // The number is read from an upright picture, so the turn is undone first: 90 and 270 degrees
    // make a full circle.
    EXPECT_EQ(NumberOf(turned.transformed(QTransform().rotate(270))), 0);
    window->Rotate270Degree1->trigger();
    PaintFrom(coder, peer1, 0);
    EXPECT_EQ(window->ImageVideo2->Tag, 2);
    // The coder was set to 0 and goes on counting: 0 with the first turn, 1 with the second, 2
    // upright again.
    EXPECT_EQ(NumberOf(window->ImageVideo2->Picture().transformed(QTransform().rotate(90))), 1);
    window->Normal1->trigger();
    PaintFrom(coder, peer1, 0);
    EXPECT_EQ(NumberOf(window->ImageVideo2->Picture()), 2);
}

TEST_F(VideoWindow, LargeWindowMirrorsItsChannelWhileShown)
{
    Open(1, 1, peer1);
    Open(2, 1, peer2);
    ASSERT_EQ(gVideoRxChannels.load(), 3);
    PatternCoder coder;
    PaintFrom(coder, peer1, 0);
    EXPECT_FALSE(large->ImageLarge->HasPicture()) << "hidden: nothing is copied";

    window->VideoEnlarge2->trigger();
    EXPECT_TRUE(large->isVisible());
    EXPECT_EQ(large->LargeChannel, 2);
    // Each run starts at a number of its own, 40, 70, 90 or 95, so the number read back tells
    // which channel's frame was copied and when.
    coder.StartAt(40);
    PaintFrom(coder, peer1, 0);
    EXPECT_FALSE(large->ImageLarge->HasPicture()) << "channel 1 is not the one enlarged";
    coder.StartAt(70);
    PaintFrom(coder, peer2, 1);
    EXPECT_EQ(NumberOf(window->ImageVideo3->Picture()), 70);
    EXPECT_EQ(NumberOf(large->ImageLarge->Picture()), 70);

    // A double click on the first picture enlarges channel 1.
    window->show();
    QTest::mouseDClick(window->ImageVideo2, Qt::LeftButton);
    EXPECT_EQ(large->LargeChannel, 1);
    coder.StartAt(90);
    PaintFrom(coder, peer1, 0);
    EXPECT_EQ(NumberOf(large->ImageLarge->Picture()), 90);
    large->close();
    coder.StartAt(95);
    PaintFrom(coder, peer1, 0);
    // Closing keeps the last copied picture; frame 95 reaches the small picture only.
    EXPECT_EQ(NumberOf(large->ImageLarge->Picture()), 90) << "closed: the copying stops";
}

TEST_F(VideoWindow, WithOneChannelTheLargeWindowMirrorsTheFirstPicture)
{
    // Only channel 2 receives: its pictures go to the first picture, and
    // the large window shows them whichever channel it was given.
    Open(2, 1, peer2);
    // Channel 1 is asked for on purpose though it does not receive.
    large->ShowChannel(1);
    PatternCoder coder;
    coder.StartAt(12);
    PaintFrom(coder, peer2, 1);
    EXPECT_EQ(NumberOf(window->ImageVideo2->Picture()), 12);
    EXPECT_FALSE(window->ImageVideo3->HasPicture());
    EXPECT_EQ(NumberOf(large->ImageLarge->Picture()), 12);
    // 306 is the height for one far end, so no room was made for the third panel.
    EXPECT_EQ(window->height(), 306);
}

TEST_F(VideoWindow, LargeWindowSizesByItsEdgesAndGrip)
{
    large->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(large));
    const QRect before = large->geometry();
    auto drag = [](QWidget* handle, QPoint by) {
        const QPoint start = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        // A real move during a drag has no button of its own but the left one held, which the
        // event built here states. The global position is worked out before the move is sent, as
        // the window may change size or place under it.
        QMouseEvent move(QEvent::MouseMove, QPointF(start + by), handle->mapToGlobal(QPointF(start + by)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &move);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, start + by);
        QCoreApplication::processEvents();
    };
    drag(large->ImageResize, {40, 30});
    EXPECT_EQ(large->size(), before.size() + QSize(40, 30));
    EXPECT_EQ(large->ImageLarge->geometry(), QRect(12, 27, 352 + 40, 288 + 30)) << "the picture grows along";
    // The sizes below add up from the first one: the width is 40 - 20 = 20 over the start, while
    // the 50 downwards are ignored and the height stays at 30 over.
    drag(large->ImageMain_middle_right, {-20, 50});
    EXPECT_EQ(large->size(), before.size() + QSize(20, 30)) << "the right edge sizes the width only";
    drag(large->ImageMain_bottom_center, {70, -10});
    EXPECT_EQ(large->size(), before.size() + QSize(20, 20)) << "the bottom edge sizes the height only";
    const QRect g = large->geometry();
    // Pulling 15 to the left moves the window's left side, so the width grows by 15 and the right
    // side stays; a handle that only changed the size would push the right side out.
    drag(large->ImageMain_bottom_left, {-15, 5});
    EXPECT_EQ(large->geometry().right(), g.right()) << "the lower left corner keeps the right side";
    EXPECT_EQ(large->width(), g.width() + 15);
    EXPECT_EQ(large->height(), g.height() + 5);
    // A pull far beyond the size stops at the minimum instead of giving a negative size.
    drag(large->ImageResize, {-1000, -1000});
    EXPECT_EQ(large->size(), large->minimumSize());
    EXPECT_GE(large->minimumWidth(), 176);
}

TEST_F(VideoWindow, RendersWithDecodedPictures)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    Advance(200); // the own picture's preview
    Open(1, 1, peer1);
    PatternCoder coder;
    coder.StartAt(21);
    PaintFrom(coder, peer1, 0, 3);
    const QImage one = window->grab().toImage();
    skinprobe::SaveRender(one, QStringLiteral("video_window.png"));
    skinprobe::ExpectSkinFrame(one, 118);
    EXPECT_EQ(one.size(), QSize(170, 306));
    ASSERT_TRUE(CaptureWindow());
    // The exact number does not matter; a negative one would mean that no pattern was read.
    EXPECT_GE(NumberOf(CaptureWindow()->Picture()), 0) << "the own picture is the camera's";

    Open(2, 1, peer2);
    PatternCoder second(0);
    second.StartAt(300);
    PaintFrom(second, peer2, 1, 2);
    window->ImageVideo3->Tag = 1;
    PaintFrom(second, peer2, 1);
    const QImage two = window->grab().toImage();
    skinprobe::SaveRender(two, QStringLiteral("video_window_two.png"));
    EXPECT_EQ(two.size(), QSize(170, 433));
    skinprobe::ExpectSkinFrame(two, 118);

    large->ShowChannel(1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(large));
    // Two frames are painted, 33 and 34, so the number checked at the end is 34.
    coder.StartAt(33);
    PaintFrom(coder, peer1, 0, 2);
    const QImage big = large->grab().toImage();
    skinprobe::SaveRender(big, QStringLiteral("video_large.png"));
    // Both points lie outside the picture, which starts at 12, 27: the first left of it, the
    // second above.
    EXPECT_TRUE(skinprobe::Is(big, {6, 150}, skin::kVideoBack)) << "the large window's black ground";
    EXPECT_TRUE(skinprobe::Between(big, {200, 2}, skin::kTitleTop, skin::kTitleBottom)) << "title bar";
    // The enlarged picture is the pattern: its number band reads back.
    const QImage picture = big.copy(12, 27, 352, 288).scaled(176, 144).convertToFormat(QImage::Format_RGB888);
    EXPECT_EQ(NumberOf(picture), 34);
}

} // namespace

// The scrolling text control: its defaults, the fade between background and
// font colour, the step and wrap in both directions, standing still while
// disabled, a green font, the rebuild on every change, and its render.
#include <QTimer>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "phone/PhoneTestKit.h"
#include "phone/UnitScrollingText.h"
#include "ui/SkinPalette.h"
#include "ui/SkinProbe.h"

namespace {

TEST(Fade, RunsFromTheBackgroundToTheFontColour)
{
    const QColor bg(0, 100, 200);
    const QColor ink(255, 0, 100);
    struct Case {
        int k, n;
        QColor want;
    } cases[] = {
        {1, 10, bg},
        {10, 10, ink},
        // 0 + 4 * 255 / 9 = 113.3, 100 - 44.4 = 55.6, 200 - 44.4 = 155.6
        {5, 10, QColor(113, 56, 156)},
        {2, 3, QColor(128, 50, 150)}, // halves round to the nearest
        {1, 1, bg},                   // one column wide: its outer colour
    };
    for (const Case& c : cases)
        EXPECT_EQ(Fade(bg, ink, c.k, c.n), c.want) << c.k << " of " << c.n;
    for (int k : {0, 11, -3}) {
        try {
            Fade(bg, ink, k, 10);
            ADD_FAILURE() << k << " was accepted";
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(std::string(e.what()), "ColorIndex can't be less than 1 or greater than 10");
        }
    }
}

TEST(ScrollingText, DefaultsAfterConstruction)
{
    TALScrollingText t;
    EXPECT_EQ(t.Text(), "Text");
    EXPECT_EQ(t.Speed(), 50);
    EXPECT_EQ(t.EdgeFadeWidth(), 15);
    EXPECT_EQ(t.Layout(), tlCenter);
    EXPECT_EQ(t.TextDirection(), tdLeftToRight);
    EXPECT_EQ(t.PixelJump(), 1);
    EXPECT_TRUE(t.Visible());
    EXPECT_EQ(t.size(), QSize(50, 18));
    EXPECT_TRUE(t.Timer()->isActive());
    EXPECT_EQ(t.Timer()->interval(), 50);
    t.SetSpeed(40);
    EXPECT_EQ(t.Timer()->interval(), 40);
}

TEST(ScrollingText, RightToLeftReentersAfterTextAndWidth)
{
    TALScrollingText t;
    t.resize(139, 13);
    t.SetText("Meeting 10:00");
    t.SetTextDirection(tdRightToLeft);
    t.Loaded();
    const int w = t.width();
    const int tw = t.TextWidth();
    ASSERT_GT(tw, 0);
    EXPECT_EQ(t.StripWidth(), w + tw + w);
    EXPECT_EQ(t.Offset(), 0);
    for (int i = 1; i < tw + w; ++i) {
        t.Tick();
        ASSERT_EQ(t.Offset(), -i);
    }
    t.Tick(); // at -(T + W) it starts again just beyond the right edge
    EXPECT_EQ(t.Offset(), 0);
}

TEST(ScrollingText, LeftToRightWrapsToTheLeftEdge)
{
    TALScrollingText t;
    t.resize(60, 13);
    t.SetText("abc");
    t.SetPixelJump(4);
    t.Loaded();
    const int limit = t.width() - t.StripWidth();
    EXPECT_EQ(t.Offset(), limit);
    int ticks = 0;
    while (t.Offset() != limit || ticks == 0) {
        t.Tick();
        ASSERT_LE(t.Offset(), 0);
        ASSERT_LT(++ticks, 1000);
    }
    // A step that reaches 0 goes back to the start at once.
    EXPECT_EQ(ticks, (-limit + 3) / 4);
}

TEST(ScrollingText, EmptyTextStillWrapsEveryWidth)
{
    TALScrollingText t;
    t.resize(40, 13);
    t.SetText(QString());
    t.SetTextDirection(tdRightToLeft);
    t.Loaded();
    EXPECT_EQ(t.TextWidth(), 0);
    for (int i = 0; i < 39; ++i)
        t.Tick();
    EXPECT_EQ(t.Offset(), -39);
    t.Tick();
    EXPECT_EQ(t.Offset(), 0);
}

TEST(ScrollingText, StandsStillWhileDisabledAndResumes)
{
    TALScrollingText t;
    t.resize(80, 13);
    t.SetTextDirection(tdRightToLeft);
    t.Loaded();
    t.Tick();
    t.Tick();
    EXPECT_EQ(t.Offset(), -2);
    t.SetVisible(false);
    EXPECT_FALSE(t.isEnabled());
    EXPECT_FALSE(t.Timer()->isActive()) << "no wake-ups while it stands";
    t.Tick();
    EXPECT_EQ(t.Offset(), -2);
    t.SetVisible(true);
    EXPECT_TRUE(t.isEnabled());
    EXPECT_TRUE(t.Timer()->isActive());
    t.Tick();
    EXPECT_EQ(t.Offset(), -3);
}

// The font colour shows through the text only, faded at the edges.
TEST(ScrollingText, TextShowsInItsFontColourAlsoWhenGreen)
{
    for (const QColor& ink : {QColor(Qt::white), QColor(0, 255, 0)}) {
        TALScrollingText t;
        t.resize(139, 18);
        t.SetBackgroundColor(skin::kLcdPanelBack);
        t.SetEdgeFadeWidth(10);
        QPalette pal = t.palette();
        pal.setColor(QPalette::WindowText, ink);
        t.setPalette(pal);
        QFont f = t.font();
        f.setPixelSize(14);
        f.setBold(true);
        t.setFont(f);
        t.SetText("MMMMMMMMMMMMMMMMMMMMMMMM");
        t.SetTextDirection(tdRightToLeft);
        t.Loaded();
        for (int i = 0; i < t.width() + 5; ++i)
            t.Tick(); // the text now covers the middle
        const QImage img = t.grab().toImage();
        int inked = 0;
        int background = 0;
        for (int x = 20; x < 120; ++x) {
            for (int y = 0; y < img.height(); ++y) {
                const QColor c = img.pixelColor(x, y);
                inked += c == ink;
                background += c == skin::kLcdPanelBack;
            }
        }
        EXPECT_GT(inked, 50) << ink.name().toStdString();
        EXPECT_GT(background, 50) << ink.name().toStdString();
        // The outermost column is the background, faded towards the ink.
        EXPECT_EQ(t.FadeStrip().pixelColor(0, 5), skin::kLcdPanelBack);
        EXPECT_EQ(t.FadeStrip().pixelColor(10, 5), ink);
        if (ink == QColor(Qt::white))
            phonetest::SaveRenders(img, QStringLiteral("scrolling_text"));
    }
}

TEST(ScrollingText, ChangesRebuildTheStrips)
{
    TALScrollingText t;
    t.resize(100, 13);
    t.show(); // a hidden control gets its resizes when it shows
    t.Loaded();
    const int before = t.StripWidth();
    t.SetText("a much longer line of text");
    EXPECT_GT(t.StripWidth(), before);
    t.resize(150, 13);
    EXPECT_EQ(t.FadeStrip().width(), 150);
    EXPECT_EQ(t.StripWidth(), 150 + t.TextWidth() + 150);
    t.SetBackgroundColor(Qt::red);
    EXPECT_EQ(t.TextStrip().pixelColor(0, 0), QColor(Qt::red));
    // A change of direction puts the text back at its start.
    t.Tick();
    t.SetTextDirection(tdRightToLeft);
    EXPECT_EQ(t.Offset(), 0);
    t.SetTextDirection(tdLeftToRight);
    EXPECT_EQ(t.Offset(), t.width() - t.StripWidth());
}

} // namespace

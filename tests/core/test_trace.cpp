// The trace window: when lines are written, the 15000-line rule, numbers,
// lines from other threads and the flag they read, the adapter list,
// masking, and its look rendered to a picture.
#include "common/TestEnv.h"
#include "core/Udebug.h"
#include "platform/Trace.h"
#include "ui/SkinProbe.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Clicks a skinned button the way the mouse does: on its caption.
void Click(TzwToolbarBtn* b)
{
    QTest::mouseClick(b->CaptionChild, Qt::LeftButton);
}

// TraceActive as another thread sees it.
bool ActiveSeenFromWorker()
{
    bool seen = false;
    std::thread([&seen] { seen = TraceActive(); }).join();
    return seen;
}

QStringList Lines()
{
    // An empty first line looks like an empty memo in the block list; the
    // plain text tells them apart ("" against "\n...").
    QString text = fmdebug->Memo1->toPlainText();
    if (text.isEmpty())
        return fmdebug->LineCount() == 1 ? QStringList{""} : QStringList{};
    return text.split('\n');
}

// The tests share one global window, so each has to start from the same state: hidden, which also
// stops tracing, and empty.
class TraceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureTraceWindow();
        fmdebug->hide();
        fmdebug->ClearLines();
    }
    void TearDown() override { fmdebug->hide(); }
};

TEST_F(TraceTest, WritesOnlyWhileShownAndStarted)
{
    AddTrace("hidden");
    fmdebug->SetStarted(true);
    AddTrace("hidden but started");
    EXPECT_TRUE(Lines().isEmpty());

    fmdebug->show(); // showing starts tracing
    EXPECT_TRUE(fmdebug->Started());
    EXPECT_TRUE(TraceActive());
    AddTrace("one");
    Click(fmdebug->Button2); // Stop
    AddTrace("stopped");
    Click(fmdebug->ButtonStart);
    AddTrace("two");
    EXPECT_EQ(Lines(), (QStringList{"one", "two"}));

    fmdebug->close();
    EXPECT_FALSE(fmdebug->Started());
    AddTrace("closed");
    fmdebug->show();
    Click(fmdebug->ButtonClear);
    EXPECT_TRUE(Lines().isEmpty());
}

TEST_F(TraceTest, NumberAddsASecondLine)
{
    fmdebug->show();
    AddTrace("with zero", 0);
    // Of these three numbers only -1 adds no line. 0 and -5 are printed, so a caller cannot pass
    // just any negative value to mean "no number".
    AddTrace("without", -1);
    AddTrace("negative", -5);
    EXPECT_EQ(Lines(), (QStringList{"with zero", "0", "without", "negative", "-5"}));
}

TEST_F(TraceTest, ClearsPast15000Lines)
{
    fmdebug->show();
    QStringList many;
    for (int i = 0; i < 15000; ++i)
        many << QString::number(i);
    // setPlainText() bypasses AddTrace(), so the rule is not applied while the memo fills. The
    // 14999 newlines make exactly 15000 lines.
    fmdebug->Memo1->setPlainText(many.join('\n'));
    ASSERT_EQ(fmdebug->LineCount(), 15000);
    // The count is checked before the line is added: 15000 is not past the limit, so this call
    // makes 15001. The next call finds 15001, clears the memo and then writes, which leaves its
    // own line alone.
    AddTrace("15001st");
    EXPECT_EQ(fmdebug->LineCount(), 15001);
    AddTrace("after clear");
    EXPECT_EQ(Lines(), (QStringList{"after clear"}));
}

TEST_F(TraceTest, LinesFromOtherThreadsArriveInOrder)
{
    fmdebug->show();
    InstallTraceSink();
    std::thread worker([] {
        for (int i = 0; i < 200; ++i)
            AddTrace(QString("w%1").arg(i));
        vplat::Trace("from the library layer");
    });
    // join() blocks the GUI thread without running its events, so AddTrace() on a worker must hand
    // its line over without waiting for that thread, or both would hang.
    worker.join();
    // 200 numbered lines plus the one through the sink make 201. This is an ASSERT because
    // lines[200] below would be out of range with fewer.
    ASSERT_TRUE(vtest::WaitUntil([] { return fmdebug->LineCount() >= 201; }));
    QStringList lines = Lines();
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(lines[i], QString("w%1").arg(i));
    EXPECT_EQ(lines[200], "from the library layer");
    vplat::SetTraceSink(nullptr);
}

TEST_F(TraceTest, OtherThreadsSeeTheFlagTheWindowKeeps)
{
    // Each step, then whether tracing is on for a worker thread.
    struct Step {
        const char* name;
        std::function<void()> act;
        // Expected once this step and those before it have run; the steps build on each other, so
        // their order matters.
        bool on;
    } steps[] = {
        {"hidden", [] {}, false},
        {"started while hidden", [] { fmdebug->SetStarted(true); }, false},
        {"shown", [] { fmdebug->show(); }, true},
        {"stop", [] { Click(fmdebug->Button2); }, false},
        {"start", [] { Click(fmdebug->ButtonStart); }, true},
        {"close button",
         [] { QTest::mouseClick(fmdebug->findChild<TzwImageBtn*>("zwImageBtnClose"), Qt::LeftButton); },
         false},
        {"shown again", [] { fmdebug->show(); }, true},
        {"hidden again", [] { fmdebug->hide(); }, false},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(ActiveSeenFromWorker(), s.on) << s.name;
        EXPECT_EQ(TraceActive(), s.on) << s.name;
    }
}

TEST_F(TraceTest, LinesFromOtherThreadsWhileOffAreDropped)
{
    fmdebug->show();
    Click(fmdebug->Button2);
    // The line must be dropped for good, not held until the start: if it were queued without a
    // look at the flag, it would turn up after the click below.
    std::thread([] { AddTrace("while stopped"); }).join();
    Click(fmdebug->ButtonStart);
    std::thread([] { AddTrace("after start"); }).join();
    ASSERT_TRUE(vtest::WaitUntil([] { return fmdebug->LineCount() >= 1; }));
    // One more round of events gives a late "while stopped" the chance to appear before the exact
    // comparison.
    QCoreApplication::processEvents();
    EXPECT_EQ(Lines(), (QStringList{"after start"}));
}

TEST_F(TraceTest, RendersInTheSkin)
{
    fmdebug->resize(321, 805);
    fmdebug->show();
    AddTrace("12:00:01 Start");
    AddTrace("Register request sent", 31);
    const QImage img = fmdebug->grab().toImage();
    ASSERT_EQ(img.size(), QSize(321, 805));
    skinprobe::SaveRender(img, "trace_window.png");
    skinprobe::ExpectSkinFrame(img, 250);
    EXPECT_EQ(fmdebug->findChild<QLabel*>("LabelTitle")->text(), "Trace Data");
    // The tool panel, its four buttons, the text area.
    EXPECT_TRUE(skinprobe::Is(img, {318, 60}, skin::kPanelBack));
    const int panelTop = skin::kTitleBarHeight;
    for (TzwToolbarBtn* b :
         {fmdebug->ButtonStart, fmdebug->Button2, fmdebug->ButtonClear, fmdebug->ButtonGetAdaterInfo})
        skinprobe::ExpectButtonFace(img, QRect(b->mapTo(fmdebug, QPoint(0, 0)), b->size()), zwLookNormal);
    EXPECT_EQ(fmdebug->ButtonStart->mapTo(fmdebug, QPoint(0, 0)).y(), panelTop + 8);
    EXPECT_TRUE(skinprobe::Is(img, {150, 700}, skin::kMemoBack));

    // Sized smaller, the frame and the text area follow.
    fmdebug->resize(400, 300);
    const QImage small = fmdebug->grab().toImage();
    skinprobe::SaveRender(small, "trace_window_resized.png");
    skinprobe::ExpectSkinFrame(small, 300);
    // bottom() is y + height - 1, so 298 is the memo's last row. The window's last row is 299,
    // which leaves one row below the memo.
    EXPECT_EQ(fmdebug->Memo1->geometry().bottom(), 300 - 2);
    // The window is shared and SetUp() does not restore its size.
    fmdebug->resize(321, 805);
}

TEST_F(TraceTest, AdapterBufferListing)
{
    // Written whether or not tracing is started.
    QByteArray buf(4097, '\0');
    // A zero ends each name and a second one in a row ends the list; the literal's own terminator
    // supplies that last one. That makes 20 bytes: 12 + 1 + 5 + 1 + 1.
    const char names[] = "eth0 (Intel)\0wlan0\0";
    memcpy(buf.data(), names, sizeof names);
    fmdebug->ListAdapterBuffer(buf.constData(), 4096);
    EXPECT_EQ(Lines(),
              (QStringList{"", "<<<<<<< Network Adapter Info. >>>>>>>", "eth0 (Intel)", "wlan0", "",
                           "<<<<<<<<<<<<<<<<.>>>>>>>>>>>>>>>>", ""}));

    fmdebug->ClearLines();
    QByteArray full(4097, 'x'); // no zero at all: wrapped, never past the buffer
    // This zero lies at index 4096, just outside the 4096 bytes the call is told about, so the
    // size has to stop the listing, not the zero.
    full[4096] = 0;
    fmdebug->ListAdapterBuffer(full.constData(), 4096);
    QStringList lines = Lines();
    ASSERT_GE(lines.size(), 4);
    for (const QString& l : lines)
        EXPECT_LE(l.size(), 500);
}

TEST_F(TraceTest, AdapterButtonUsesTheLibrarySource)
{
    Tfmdebug::SetAdapterNameSource([](char* b, int size) {
        const char n[] = "lo\0";
        memcpy(b, n, std::min<int>(size, sizeof n));
        return 1;
    });
    Click(fmdebug->ButtonGetAdaterInfo);
    // Entries 0 and 1 are the empty line and the heading, so mid(2, 2) takes the name and the
    // empty line after the list.
    EXPECT_EQ(Lines().mid(2, 2), (QStringList{"lo", ""}));
    Tfmdebug::SetAdapterNameSource(nullptr);
}

TEST(TraceMask, MasksEverySecret)
{
    // Each secret becomes eight asterisks whatever its length, 6 characters for s3cret and 4 for
    // k1k1, so the mask does not show how long it was. The second s3cret is masked as well.
    EXPECT_EQ(MaskSecrets("user=ab pw=s3cret key=k1k1 again s3cret", {"s3cret", "k1k1", ""}),
              "user=ab pw=******** key=******** again ********");
}

} // namespace

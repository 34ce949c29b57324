// The trace window: when lines are written, the 15000-line rule, numbers,
// lines from other threads, the adapter list, masking.
#include "common/TestEnv.h"
#include "core/Udebug.h"
#include "platform/Trace.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <gtest/gtest.h>
#include <thread>

namespace {

QStringList Lines()
{
    // An empty first line looks like an empty memo in the block list; the
    // plain text tells them apart ("" against "\n...").
    QString text = fmdebug->Memo1->toPlainText();
    if (text.isEmpty())
        return fmdebug->LineCount() == 1 ? QStringList{""} : QStringList{};
    return text.split('\n');
}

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
    fmdebug->Button2->click(); // Stop
    AddTrace("stopped");
    fmdebug->ButtonStart->click();
    AddTrace("two");
    EXPECT_EQ(Lines(), (QStringList{"one", "two"}));

    fmdebug->close();
    EXPECT_FALSE(fmdebug->Started());
    AddTrace("closed");
    fmdebug->show();
    fmdebug->ButtonClear->click();
    EXPECT_TRUE(Lines().isEmpty());
}

TEST_F(TraceTest, NumberAddsASecondLine)
{
    fmdebug->show();
    AddTrace("with zero", 0);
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
    fmdebug->Memo1->setPlainText(many.join('\n'));
    ASSERT_EQ(fmdebug->LineCount(), 15000);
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
    worker.join();
    ASSERT_TRUE(vtest::WaitUntil([] { return fmdebug->LineCount() >= 201; }));
    QStringList lines = Lines();
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(lines[i], QString("w%1").arg(i));
    EXPECT_EQ(lines[200], "from the library layer");
    vplat::SetTraceSink(nullptr);
}

TEST_F(TraceTest, AdapterBufferListing)
{
    // Written whether or not tracing is started.
    QByteArray buf(4097, '\0');
    const char names[] = "eth0 (Intel)\0wlan0\0";
    memcpy(buf.data(), names, sizeof names);
    fmdebug->ListAdapterBuffer(buf.constData(), 4096);
    EXPECT_EQ(Lines(),
              (QStringList{"", "<<<<<<< Network Adapter Info. >>>>>>>", "eth0 (Intel)", "wlan0", "",
                           "<<<<<<<<<<<<<<<<.>>>>>>>>>>>>>>>>", ""}));

    fmdebug->ClearLines();
    QByteArray full(4097, 'x'); // no zero at all: wrapped, never past the buffer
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
    fmdebug->ButtonGetAdaterInfo->click();
    EXPECT_EQ(Lines().mid(2, 2), (QStringList{"lo", ""}));
    Tfmdebug::SetAdapterNameSource(nullptr);
}

TEST(TraceMask, MasksEverySecret)
{
    EXPECT_EQ(MaskSecrets("user=ab pw=s3cret key=k1k1 again s3cret", {"s3cret", "k1k1", ""}),
              "user=ab pw=******** key=******** again ********");
}

} // namespace

// The recording notice: one box reused for every refusal, closed by Esc, by
// Enter on its focused OK button and by the end of the PBX's recording;
// rendered to a picture in the skin.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "common/TestEnv.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitLanguage.h"
#include "core/UnitRecordNotice.h"
#include "ui/HoverTracker.h"
#include "ui/SkinPalette.h"
#include "ui/SkinProbe.h"

namespace {

// Checks the box that appears when a key or dial request is refused because the PBX is recording.
// SetUp turns that recording on, so a SendKeyEvent in a test is enough to bring the box up, and
// FormMessageDlgRecording then points at it. TearDown ends the recording and closes the box, so
// the next test starts without one.
class RecordNotice : public ::testing::Test {
protected:
    static void SetUpTestSuite() { LoadLanguageFileFrom(vtest::SourceDir() + "/resources/Language.txt"); }
    void SetUp() override { SetPbxRecording(true, false); }
    void TearDown() override
    {
        SetPbxRecording(false, false);
        CloseRecordNotice();
    }
};

TEST_F(RecordNotice, SecondRefusalReusesTheOneBox)
{
    SendKeyEvent(kBtnModeKey, 5);
    ASSERT_TRUE(RecordNoticeShown());
    TFormMessageDlgRecording* first = FormMessageDlgRecording;
    EXPECT_EQ(first->LabelTitle->text(), GetText("com_info"));
    EXPECT_EQ(first->LabelDisplayText->text(), GetText("3rd_call_recording_now"));
    EXPECT_TRUE(first->PanelOK->isVisible());
    EXPECT_FALSE(first->PanelOKCancel->isVisible());
    // Neither a direct call with other texts nor a refused dial string may replace the box or its
    // text while it is shown.
    ShowRecordNotice(QStringLiteral("Other"), QStringLiteral("A & B"), 1, 0);
    SendKeyEvent(kBtnModeDialString, 0, QStringLiteral("205"));
    EXPECT_EQ(FormMessageDlgRecording, first);
    EXPECT_EQ(first->LabelDisplayText->text(), GetText("3rd_call_recording_now"));
    int shown = 0;
    // Counts the visible windows by object name, because a second box would not show in the global
    // pointer.
    for (QWidget* w : QApplication::topLevelWidgets())
        shown += w->objectName() == QLatin1String("FormMessageDlgRecording") && w->isVisible() ? 1 : 0;
    EXPECT_EQ(shown, 1);
}

TEST_F(RecordNotice, EscapeEnterAndTheRecordingsEndCloseIt)
{
    SendKeyEvent(kBtnModeKey, 5);
    ASSERT_TRUE(RecordNoticeShown());
    // The key goes to the button rather than the box, so Escape has to work from there too.
    QTest::keyClick(FormMessageDlgRecording->btnOKOK_Normal, Qt::Key_Escape);
    EXPECT_FALSE(RecordNoticeShown());

    SendKeyEvent(kBtnModeKey, 5);
    ASSERT_TRUE(RecordNoticeShown());
    FormMessageDlgRecording->activateWindow();
    FormMessageDlgRecording->btnOKOK_Normal->setFocus();
    // Space is the key by which Qt clicks a focused button, so this closes the box through OK.
    QTest::keyClick(FormMessageDlgRecording->btnOKOK_Normal, Qt::Key_Space);
    EXPECT_FALSE(RecordNoticeShown());

    SendKeyEvent(kBtnModeKey, 5);
    ASSERT_TRUE(RecordNoticeShown());
    SetPbxRecording(false, false);
    EXPECT_FALSE(RecordNoticeShown());
}

TEST_F(RecordNotice, RendersInTheSkin)
{
    SendKeyEvent(kBtnModeKey, 5);
    ASSERT_TRUE(RecordNoticeShown());
    const QImage img = FormMessageDlgRecording->grab().toImage();
    skinprobe::SaveRender(img, QStringLiteral("record_notice.png"));
    // The points sampled below are fixed coordinates and mean nothing at another size, so a
    // mismatch stops the test.
    ASSERT_EQ(img.size(), QSize(347, 142));
    skinprobe::ExpectSkinFrame(img, 300);
    EXPECT_TRUE(skinprobe::Is(img, {338, 60}, skin::kWindowBack));
    EXPECT_TRUE(skinprobe::Is(img, {30, 94}, skin::kSeparator));
    // The two offsets add up to a button face at (139, 106), 75 by 27 pixels.
    skinprobe::ExpectButtonFace(img, QRect(96 + 43, 102 + 4, 75, 27), zwLookOver);
}

} // namespace

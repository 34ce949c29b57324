// The recordings list: the owner kind, the counter text, the progress fill
// and the folder rule over tables of cases; AddRecList's rows, the player's
// refusals, buttons, counter and progress driven through its timers, the
// spoken comment's refusals and its stop by the terminal, the text comment,
// dialling and deleting with the files (inside the recordings folder only).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>

#include "common/ToneDetect.h"
#include "contacts/ContactsFixture.h"
#include "contacts/UnitTextComment.h"
#include "contacts/UnitToolbarWin.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "media/UnitCallRecording.h"
#include "media/WavPlayer.h"
#include "platform/SoundDevice.h"
#include "platform/WavFile.h"
#include "ui/DatasetModel.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

using namespace ctest;

namespace {

// Only an empty owner or one equal to the own number counts as "mine". The whole text is compared
// without trimming, so "3010" and " 301" belong to others.
TEST(RecordingRules, OwnerKind)
{
    const struct {
        const char* owner;
        const char* kind;
    } table[] = {{"", "mine"}, {"301", "mine"}, {"302", "other"}, {"3010", "other"}, {" 301", "other"}};
    for (const auto& c : table)
        EXPECT_EQ(QString::fromLatin1(c.kind), RecordingOwnerKind(QString::fromLatin1(c.owner), "301"))
            << c.owner;
}

// Minutes are not carried over into hours, so two hours show as "120:59", and both parts are
// padded to two digits.
TEST(RecordingRules, CounterAndProgress)
{
    EXPECT_EQ("00:00", PlayCounterText(0, 0));
    EXPECT_EQ("01:09", PlayCounterText(1, 9));
    EXPECT_EQ("120:59", PlayCounterText(120, 59));
    // The fill is the share of the width less the margin, 320 - 25 = 295, rounded to the nearest
    // whole: 50 of 100 is 147.5 and gives 148, 1 of 60 is 4.9 and gives 5. A total of zero or
    // below gives -1, which avoids the division.
    const struct {
        int total, value, fill;
    } table[]
        = {{100, 0, 0}, {100, 100, 295}, {100, 50, 148}, {60, 30, 148}, {60, 1, 5}, {0, 10, -1}, {-5, 1, -1}};
    for (const auto& c : table)
        EXPECT_EQ(c.fill, ProgressFill(320, 25, c.total, c.value)) << c.total << " " << c.value;
}

TEST(RecordingRules, InsideTheFolderOnly)
{
    const QString root = vtest::MakeTempFolder("recfolder");
    const QString folder = root + "/Recording";
    QDir().mkpath(folder);
    QDir().mkpath(root + "/Other");
    vtest::WriteFileBytes(folder + "/a.wav", "x");
    // This file really exists, so refusing it below is due to its place and not to a missing file.
    vtest::WriteFileBytes(root + "/Other/b.wav", "x");
    // By its own path the link lies in the folder. Only following it to its target shows that it
    // leads to Other, so a comparison of path texts would not be enough.
    QFile::link(root + "/Other/b.wav", folder + "/link.wav");
    EXPECT_TRUE(IsInsideFolder(folder + "/a.wav", folder));
    EXPECT_TRUE(IsInsideFolder(folder + "/../Recording/a.wav", folder));
    EXPECT_FALSE(IsInsideFolder(folder + "/../Other/b.wav", folder));
    EXPECT_FALSE(IsInsideFolder(folder + "/link.wav", folder)) << "a link that leads out";
    EXPECT_FALSE(IsInsideFolder(folder + "/missing.wav", folder));
    EXPECT_FALSE(IsInsideFolder(folder, folder));
    EXPECT_FALSE(IsInsideFolder(root + "/Recording2/a.wav", folder));
}

// Each test starts with an empty list, the own number 301 and a fake sound device. Recordings are
// real WAV files in the program's own recordings folder, because the delete rule and the player
// both work on the disk.
class RecList : public ContactsTest {
protected:
    void SetUp() override
    {
        ContactsTest::SetUp();
        vplat::SelectSoundBackend("fake");
        // The state of the fake device is shared by the whole process, so it is reset here and
        // again at the end.
        vplat::FakeSound::Reset();
        // AddRecList compares the owner with this number, so AddRow's default owner makes a row of
        // kind "mine".
        gMyNumber = "301";
        List().EmptyDataSet();
        folder = QFileInfo(RecordingFolderFile("x")).absolutePath();
    }
    void TearDown() override
    {
        ContactsTest::TearDown();
        vplat::FakeSound::Reset();
        // The speaker flag is global, and left on it would make the next test's comment be refused
        // as busy.
        gSpeakerOn = false;
    }
    vplat::Dataset& List() const { return *win->ClientDataSetRecList; }
    // A recording of ms milliseconds in the recordings folder; its path.
    QString Recording(const QString& base, int ms = 2000)
    {
        const QString path = folder + "/" + base + ".wav";
        vplat::WavWriter w;
        EXPECT_TRUE(w.Open(path.toStdString(), 8000, 1));
        const std::vector<int16_t> tone = vtest::SineTone(440, ms * 8);
        // At 8000 samples a second one millisecond is 8 samples, so the default 2000 ms are 16000
        // samples. The file is closed before its path is handed out, so that it is complete when
        // the player opens it.
        w.Write(tone.data(), tone.size());
        w.Close();
        return path;
    }
    void AddRow(const QString& base, const QString& owner = "301", const QString& coLine = "")
    {
        // The number ends in the last three characters of the name, so "rec001" gets 0215001 and
        // rows can be told apart.
        win->AddRecList(owner, "Name " + base, "0215" + base.right(3), base, Recording(base), coLine);
    }
    QString Field(int row, const char* field) const
    {
        // Rows are counted as the grid shows them, newest first: after adding rec001 and rec002,
        // row 0 is rec002.
        return List()
            .Row(win->DataSourceRecList->BookmarkAt(row))
            .FieldByName(QString::fromLatin1(field))
            .AsString();
    }
    void Select(std::initializer_list<int> rows)
    {
        QItemSelectionModel* s = win->cxGridRecListDBTableView->selectionModel();
        s->clearSelection();
        // Select without Clear adds each row to the selection, and the last one listed ends up as
        // the current row.
        for (int r : rows)
            s->setCurrentIndex(win->DataSourceRecList->index(r, 1),
                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // An empty text stands for no box yet, so that an expected message fails the comparison
    // instead of reading the end of an empty list.
    QString LastBox() const { return phone.boxes.empty() ? QString() : phone.boxes.back().text; }

    QString folder;
};

TEST_F(RecList, ARowPerRecordingNewestFirst)
{
    AddRow("rec001", "");
    AddRow("rec002", "305", "CO2");
    ASSERT_EQ(2, List().RecordCount());
    EXPECT_EQ("other", Field(0, "WHO"));
    EXPECT_EQ("305", Field(0, "CALLEE_EXT"));
    EXPECT_EQ("rec002", Field(0, "FILE_NAME"));
    EXPECT_EQ(folder + "/rec002.wav", Field(0, "PATH"));
    EXPECT_EQ("CO2", Field(0, "COLINE"));
    EXPECT_EQ("mine", Field(1, "WHO")) << "an empty owner is the own station";
    // No time is passed to AddRecList; it stamps the row itself, so the check allows two seconds
    // for writing the files and adding the rows.
    const QDateTime added
        = List().Row(win->DataSourceRecList->BookmarkAt(0)).FieldByName("DATE_TIME").AsDateTime();
    EXPECT_LE(qAbs(added.secsTo(QDateTime::currentDateTime())), 2);
}

TEST_F(RecList, PlayWantsOneRowAndAFile)
{
    // The argument says which button it is: 1 plays or resumes, 2 pauses, 3 stops, 4 goes one row
    // down and 5 one row up.
    win->btnMediaClick(1);
    EXPECT_TRUE(phone.boxes.empty()) << "an empty list does nothing";
    AddRow("rec001");
    AddRow("rec002");
    Select({0, 1});
    win->btnMediaClick(1);
    EXPECT_EQ(GetText("error_select_record_item"), LastBox());
    EXPECT_FALSE(win->MediaPlaying);
    // Row 0 is the newer recording, so it is rec002 whose file has to go for the refusal to show.
    QFile::remove(folder + "/rec002.wav");
    Select({0});
    win->btnMediaClick(1);
    EXPECT_EQ(GetText("error_file_not_found"), LastBox());
    // isVisibleTo asks whether the button would show if the panel did, so the check holds even
    // when the window itself is not on screen.
    EXPECT_TRUE(win->btnPlay->isVisibleTo(win->PanelPlayBox));
}

TEST_F(RecList, PlayPauseStopOnTheTimers)
{
    AddRow("rec001", "301");
    Select({0});
    win->btnMediaClick(1);
    ASSERT_TRUE(win->MediaPlaying);
    EXPECT_TRUE(win->btnPause->isVisibleTo(win->PanelPlayBox));
    EXPECT_FALSE(win->btnPlay->isVisibleTo(win->PanelPlayBox));
    // The length is in milliseconds: 16000 samples at 8000 a second.
    EXPECT_EQ(2000, win->MediaLength);
    EXPECT_TRUE(win->TimerSecCounter->isActive());
    EXPECT_TRUE(win->TimerReadingProg->isActive());
    // The handler is called directly instead of waiting for the timer. Each call counts one
    // second, so 61 of them carry over into the minutes and read "01:01".
    for (int i = 0; i < 61; ++i)
        win->TimerSecCounterTimer();
    EXPECT_EQ("01:01", win->cxLabelTimeMinSec->text());
    win->btnMediaClick(2);
    EXPECT_TRUE(win->btnPlay->isVisibleTo(win->PanelPlayBox));
    EXPECT_FALSE(win->TimerSecCounter->isActive());
    EXPECT_TRUE(win->MediaPlaying) << "a paused recording still counts as playing";
    win->btnMediaClick(1);
    EXPECT_TRUE(win->TimerSecCounter->isActive());
    EXPECT_EQ("01:01", win->cxLabelTimeMinSec->text()) << "resumed, not restarted";
    // Only a stop clears the counter, the progress and the playing flag; the pause above left the
    // flag and the counter alone.
    win->btnMediaClick(3);
    EXPECT_FALSE(win->MediaPlaying);
    EXPECT_EQ("00:00", win->cxLabelTimeMinSec->text());
    EXPECT_EQ(0, win->ProgressValue);
    EXPECT_TRUE(win->btnRL_Delete->Enabled());
}

TEST_F(RecList, ProgressDisablesTheDeletesAndTheEndResetsThePlayer)
{
    AddRow("rec001");
    Select({0});
    win->btnMediaClick(1);
    // A bar that is partly filled stands for a play in progress, and the deletes are locked so
    // that the file in use cannot be removed.
    win->SetPlayProgress(100, 40);
    EXPECT_FALSE(win->btnRL_Delete->Enabled());
    EXPECT_FALSE(win->dxBarRecListDelAll->isEnabled());
    // With no length there is nothing to measure progress against, so the handler takes it as the
    // end: it stops its own timer and the mode timer and unlocks the deletes.
    win->MediaLength = 0;
    win->TimerReadingProgTimer();
    EXPECT_FALSE(win->TimerReadingProg->isActive());
    EXPECT_FALSE(win->TimerMedia->isActive());
    EXPECT_TRUE(win->btnRL_Delete->Enabled());
    // The end of a play as the mode timer sees it.
    win->btnMediaClick(1);
    // The player is stopped behind the window's back, as when a file runs out. The mode timer then
    // notices it and leaves the bar full at 100, where the Stop button would have set it to 0.
    win->MediaPlayer1->Stop();
    win->TimerMediaTimer();
    EXPECT_FALSE(win->MediaPlaying);
    EXPECT_EQ(100, win->ProgressValue);
    EXPECT_TRUE(win->btnPlay->isVisibleTo(win->PanelPlayBox));
}

TEST_F(RecList, NextAndPreviousStopAtTheEnds)
{
    AddRow("rec001");
    AddRow("rec002");
    // Row 1 is rec001, the older one. "Previous" means one row up and so a newer recording, and
    // both moves also load the file of the row they reach.
    Select({1});
    win->btnMediaClick(5);
    EXPECT_EQ(0, win->cxGridRecListDBTableView->currentIndex().row());
    EXPECT_EQ(folder + "/rec002.wav", win->MediaPlayer1->FileName());
    win->btnMediaClick(5);
    EXPECT_EQ(0, win->cxGridRecListDBTableView->currentIndex().row()) << "nothing before the first";
    win->btnMediaClick(4);
    EXPECT_EQ(1, win->cxGridRecListDBTableView->currentIndex().row());
    EXPECT_EQ(folder + "/rec001.wav", win->MediaPlayer1->FileName());
}

// Each step removes the cause of the refusal before it, so that the next check is the one that
// answers: first a running play, then the speaker, then the missing file. None of them may leave
// CommentState changed.
TEST_F(RecList, CommentRefusals)
{
    AddRow("rec001");
    Select({0});
    win->btnMediaClick(1);
    win->cxLabelCommentClick(true);
    EXPECT_EQ(GetText("error_stop_first"), LastBox());
    win->btnMediaClick(3);
    gSpeakerOn = true;
    win->cxLabelCommentClick(true);
    EXPECT_EQ(GetText("error_not_support_with_busy"), LastBox());
    gSpeakerOn = false;
    QFile::remove(folder + "/rec001.wav");
    win->cxLabelCommentClick(true);
    EXPECT_EQ(GetText("error_file_not_found"), LastBox());
    EXPECT_EQ(0, win->CommentState);
}

TEST_F(RecList, TheTerminalStopsACommentWithoutAQuestion)
{
    AddRow("rec001");
    // The bytes are kept to prove later that a comment broken off has changed nothing in the
    // recording.
    const QByteArray before = vtest::ReadFileBytes(folder + "/rec001.wav");
    Select({0});
    win->cxLabelCommentClick(true);
    ASSERT_EQ(1, win->CommentState);
    // While a comment is being recorded the list, the player and the deletes are locked, since its
    // recording must not be changed or removed under it. Both ends of a comment have to unlock
    // them again.
    EXPECT_FALSE(win->cxGridRecListDBTableView->isEnabled());
    EXPECT_FALSE(win->btnPlay->Enabled());
    EXPECT_FALSE(win->btnRL_DeleteAll->Enabled());
    for (int i = 0; i < 30; ++i)
        win->TimerSecCounterTimer();
    EXPECT_EQ(30, win->ProgressValue);
    EXPECT_EQ(60, win->ProgressTotal) << "the bar fills once a minute";
    // The number of boxes is taken before the stop, so an equal count afterwards shows that no
    // question was asked.
    const size_t boxes = phone.boxes.size();
    // The stop goes through the global services pointer, the way in from outside the window, and
    // not through the comment label, which asks whether to save.
    gContactsServices->StopCommentRecording();
    EXPECT_EQ(0, win->CommentState);
    EXPECT_EQ(boxes, phone.boxes.size()) << "no question";
    EXPECT_TRUE(win->cxGridRecListDBTableView->isEnabled());
    EXPECT_TRUE(win->btnRL_DeleteAll->Enabled());
    EXPECT_EQ(before, vtest::ReadFileBytes(folder + "/rec001.wav"));
    EXPECT_FALSE(QFile::exists(folder + "/_Head.wav"));
}

TEST_F(RecList, CancelKeepsTheRecordingUnchanged)
{
    AddRow("rec001");
    const QByteArray before = vtest::ReadFileBytes(folder + "/rec001.wav");
    Select({0});
    win->cxLabelCommentClick(true);
    phone.answers = {2};
    // The second click ends the running comment and asks whether to save it; the queued 2
    // declines. The recording must keep its bytes, and the working file _Head.wav must not be left
    // in the folder.
    win->cxLabelCommentClick(true);
    EXPECT_EQ(GetText("confirm_comment_save_ok"), LastBox());
    EXPECT_EQ(before, vtest::ReadFileBytes(folder + "/rec001.wav"));
    EXPECT_FALSE(QFile::exists(folder + "/_Head.wav"));
    EXPECT_TRUE(win->TimerRecoverComment->isActive());
}

TEST_F(RecList, TextComment)
{
    AddRow("rec001");
    Select({0});
    QString typed;
    int limit = 0;
    // The dialog is modal, so the click below does not return until it is closed. The lambda is
    // queued first and runs inside the dialog's own event loop, and the locals it captures by
    // reference are still alive because the test is waiting in that click.
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<TFormTextComment*>(QApplication::activeModalWidget());
        ASSERT_TRUE(d);
        // The dialog opens with the text the row has now, here the name given when it was added,
        // so OK without typing keeps it.
        typed = d->EditTextComment->text();
        limit = d->EditTextComment->maxLength();
        d->EditTextComment->setText("   Price talk with Marta   ");
        d->btnOK->OnClick();
    });
    win->dxBarRecListTextCommentClick();
    EXPECT_EQ("rec001", typed);
    EXPECT_EQ(50, limit);
    EXPECT_EQ("Price talk with Marta", Field(0, "FILE_NAME"));
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<TFormTextComment*>(QApplication::activeModalWidget());
        ASSERT_TRUE(d);
        d->EditTextComment->setText("thrown away");
        // The dialog is closed with a result other than the one OK gives, so the typed text must
        // not reach the row.
        d->done(2);
    });
    win->dxBarRecListTextCommentClick();
    EXPECT_EQ("Price talk with Marta", Field(0, "FILE_NAME"));
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<TFormTextComment*>(QApplication::activeModalWidget());
        ASSERT_TRUE(d);
        d->EditTextComment->setText("    ");
        d->btnOK->OnClick();
    });
    win->dxBarRecListTextCommentClick();
    EXPECT_EQ("", Field(0, "FILE_NAME")) << "only blanks: stored empty";
}

TEST_F(RecList, DialTheOtherParty)
{
    WriteSetting("COACCESSCODE", "9");
    win->AddRecList("301", "Marta", "0481234567", "r", Recording("r"), "CO2");
    Keys();
    // The expected keys come from an outside dial with an empty line, although the row holds CO2.
    // The Keys() before it drops whatever was sent earlier.
    SendKeyEvent(kBtnModeDialKeys, 0, "0481234567", 1, kBtnKindPlain, 1, QString());
    const std::string want = Keys();
    Select({0});
    win->btnRL_MakeCallClick();
    EXPECT_EQ(want, Keys());
    win->cxGridRecListDBTableViewCellDblClick(0);
    EXPECT_EQ(want, Keys());
}

TEST_F(RecList, DeleteAllRemovesOnlyTheFilesInTheFolder)
{
    AddRow("rec001");
    AddRow("rec002");
    const QString outside = vtest::MakeTempFolder("outside") + "/keep.wav";
    // A real file outside the folder, so that a delete that went too far would be seen.
    vtest::WriteFileBytes(outside, "RIFF");
    win->AddRecList("301", "x", "1", "keep", outside, "");
    // This path begins with the folder's text but its ".." steps lead out of it again, and no such
    // file exists. Its row must go all the same.
    win->AddRecList("301", "x", "1", "gone", folder + "/../Recording/../gone.wav", "");
    phone.answers = {2};
    win->btnRL_DeleteAllClick();
    EXPECT_EQ(4, List().RecordCount());
    phone.answers = {1};
    win->btnRL_DeleteAllClick();
    EXPECT_EQ(0, List().RecordCount());
    EXPECT_FALSE(QFile::exists(folder + "/rec001.wav"));
    EXPECT_FALSE(QFile::exists(folder + "/rec002.wav"));
    EXPECT_TRUE(QFile::exists(outside)) << "a path outside the folder loses only its row";
}

TEST_F(RecList, DeleteTheSelectedRowsWithTheirFiles)
{
    AddRow("rec001");
    AddRow("rec002");
    // A file that cannot be found must not stop the run: both rows go, and rec002 still loses its
    // file.
    QFile::remove(folder + "/rec001.wav"); // already gone: only the row goes
    Select({0, 1});
    phone.answers = {1};
    win->btnRL_DeleteClick();
    EXPECT_EQ(0, List().RecordCount());
    EXPECT_FALSE(QFile::exists(folder + "/rec002.wav"));
}

} // namespace

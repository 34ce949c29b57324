// The call history of real calls: this test's terminal and a `vocantra`
// child through the test PBX (see CallFixture.h), with the contacts window
// behind the terminal's contacts services. A call that ends leaves one row
// in the call log with the name, the type and the duration; a call that is
// not answered leaves a "MISS" row; a recorded call appears in the
// recordings list, plays through the fake speaker with the recorded audio,
// and Delete All leaves none of its files; a spoken comment goes in front
// of it, or, cancelled, leaves it as it was.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTableView>

#include "common/TestEnv.h"
#include "common/ToneDetect.h"
#include "contacts/UnitToolbarWin.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCallRecord.h"
#include "core/UnitCallTable.h"
#include "core/UnitDisplayProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "integration/CallFixture.h"
#include "media/UnitCallRecording.h"
#include "platform/SoundDevice.h"
#include "platform/WavFile.h"
#include "ui/DatasetModel.h"

using testpbx::CallPbx;

namespace {

// The phone window's hand-off as the program has it: the record goes on to
// the terminal's call-log step (and is kept for the test as well).
class HistoryPhone : public calltest::CallPhone {
public:
    void PassCallToCallLog(const QString& key, const QString& number, const QString& type,
                           const QString& duration, const QString& line) override
    {
        CallPhone::PassCallToCallLog(key, number, type, duration, line);
        ::PassCallToCallLog(key, number, type, duration, line);
    }
    // The answer of the modal boxes (the questions of the pages).
    int ExecuteMessageDlg(const QString& caption, const QString& text, int action, bool modal, int buttons,
                          int kind) override
    {
        CallPhone::ExecuteMessageDlg(caption, text, action, modal, buttons, kind);
        return modal ? answer : 0;
    }
    int answer = 2;
};

class CallHistory : public calltest::TwoStations {
protected:
    void SetUp() override
    {
        TwoStations::SetUp();
        ASSERT_TRUE(LoadLanguageFileFrom(vtest::SourceDir() + "/resources/Language.txt"));
        gLanguageMode = 1;
        CreateFormToolbarWin();
        FormToolbarWin->ClientDataSetCallLog->EmptyDataSet();
        FormToolbarWin->ClientDataSetPhoneBook->EmptyDataSet();
        history.request = phone.request;
        gPhoneWindowServices = &history;
    }
    void TearDown() override
    {
        TwoStations::TearDown();
        delete FormToolbarWin;
        FormToolbarWin = nullptr;
    }
    CallPbx::Options Options() const
    {
        CallPbx::Options o;
        o.wrapKey = wrapKey.toLatin1();
        return o;
    }
    vplat::Dataset& Log() const { return *FormToolbarWin->ClientDataSetCallLog; }
    QString Row(int i, const char* field) const
    {
        return Log()
            .Row(FormToolbarWin->DataSourceCallLog->BookmarkAt(i))
            .FieldByName(QString::fromLatin1(field))
            .AsString();
    }

    void RecordACall();

    HistoryPhone history;
};

TEST_F(CallHistory, AnEndedCallIsOneRow)
{
    DETAIL_INFO desk;
    desk.NAME = "Second Desk";
    desk.MAIN_NUM = "302";
    ASSERT_TRUE(FormToolbarWin->InsertContact(desk, true));
    ASSERT_TRUE(BothUp(Options()));
    SendKeyEvent(3, 0, QStringLiteral("302"));
    ASSERT_TRUE(WaitFor([&] { return calls.CallState() == CallPbx::State::Ringing; }));
    calls.Press(child, testpbx::kSpeakerKey); // the child answers
    ASSERT_TRUE(WaitFor([&] { return calls.CallState() == CallPbx::State::Connected; }));
    Advance(65000);
    SendKeyEvent(1, kKeySpeaker);
    ASSERT_TRUE(WaitFor([&] { return Log().RecordCount() > 0; }));
    Pass(300);
    ASSERT_EQ(1, Log().RecordCount());
    EXPECT_EQ("OUT", Row(0, "CALL_TYPE"));
    EXPECT_EQ("Second Desk", Row(0, "NAME"));
    EXPECT_EQ("302", Row(0, "PHONE_NUMBER"));
    EXPECT_EQ("", Row(0, "COLINE"));
    ASSERT_EQ(1u, history.log.size());
    const QString d = history.log[0].duration;
    EXPECT_EQ(d.mid(0, 2) + ":" + d.mid(2, 2) + ":" + d.mid(4, 2), Row(0, "DURATION"));
    EXPECT_TRUE(Row(0, "DURATION").startsWith("00:01:")) << Row(0, "DURATION").toStdString();
    const QDateTime start
        = Log().Row(FormToolbarWin->DataSourceCallLog->BookmarkAt(0)).FieldByName("DATE_TIME").AsDateTime();
    EXPECT_EQ(DecodeCallLogStart(history.log[0].key), start);
}

TEST_F(CallHistory, AnUnansweredCallIsAMissRow)
{
    ASSERT_TRUE(BothUp(Options()));
    calls.Dial(child, "301");
    ASSERT_TRUE(WaitFor([&] { return CountActiveCalls() == 1; }));
    Advance(7000);
    calls.Press(child, testpbx::kSpeakerKey); // the child gives up
    ASSERT_TRUE(WaitFor([&] { return Log().RecordCount() > 0; }));
    ASSERT_EQ(1, Log().RecordCount());
    EXPECT_EQ("MISS", Row(0, "CALL_TYPE"));
    EXPECT_EQ("302", Row(0, "PHONE_NUMBER"));
    EXPECT_EQ(GetText("com_unknown"), Row(0, "NAME"));
    EXPECT_EQ("00:00:07", Row(0, "DURATION"));
}

// A call from the child, answered here and recorded for two seconds: one
// row in the recordings list.
void CallHistory::RecordACall()
{
    ASSERT_TRUE(BothUp(Options()));
    QDir(RecordingFolderFile(QString())).removeRecursively();
    FormToolbarWin->ClientDataSetRecList->EmptyDataSet();
    calls.Dial(child, "301");
    ASSERT_TRUE(WaitFor([&] { return CountActiveCalls() == 1; }));
    SendKeyEvent(1, kKeySpeaker);
    ASSERT_TRUE(WaitFor([&] { return calls.CallState() == CallPbx::State::Connected; }));
    ASSERT_TRUE(WaitFor([&] { return HereHearsTone(kChildTone); }, 10000));
    RecordCallOnOff(true);
    ASSERT_TRUE(WaitFor([&] { return gRecording == 1; }));
    Pass(2000);
    calls.Press(child, testpbx::kSpeakerKey);
    vplat::Dataset& list = *FormToolbarWin->ClientDataSetRecList;
    ASSERT_TRUE(WaitFor([&] { return gRecording == 0 && list.RecordCount() == 1; }));
}

TEST_F(CallHistory, ARecordedCallIsListedPlaysAndGoesWithDeleteAll)
{
    ASSERT_NO_FATAL_FAILURE(RecordACall());
    vplat::Dataset& list = *FormToolbarWin->ClientDataSetRecList;
    vui::DatasetModel* model = FormToolbarWin->DataSourceRecList;
    const vplat::RowView row = list.Row(model->BookmarkAt(0));
    EXPECT_EQ("mine", row.FieldByName("WHO").AsString());
    EXPECT_EQ("302", row.FieldByName("PHONE_NUMBER").AsString());
    const QString path = row.FieldByName("PATH").AsString();
    EXPECT_EQ(RecordingFolderFile(row.FieldByName("FILE_NAME").AsString() + ".wav"), path);
    ASSERT_TRUE(QFile::exists(path));

    // Played through the player: the fake speaker gets the child's tone
    // that the recording holds, after the call's own sound.
    Pass(500);
    const size_t mark = HereMark();
    FormToolbarWin->cxGridRecListDBTableView->selectRow(0);
    FormToolbarWin->btnMediaClick(1);
    ASSERT_TRUE(FormToolbarWin->MediaPlaying);
    EXPECT_TRUE(WaitFor([&] { return HereHearsTone(kChildTone, mark); }, 4000));

    FormToolbarWin->btnMediaClick(3);
    history.answer = 1;
    FormToolbarWin->btnRL_DeleteAllClick();
    EXPECT_EQ(0, list.RecordCount());
    EXPECT_FALSE(QFile::exists(path));
}

// A spoken comment recorded from this terminal's microphone: Cancel leaves
// the recording as it was; kept, it stands in front of the recording (sox
// reads the new file: the comment's samples, then the recording's).
TEST_F(CallHistory, ASpokenCommentGoesInFrontOrIsDropped)
{
    ASSERT_NO_FATAL_FAILURE(RecordACall());
    vplat::Dataset& list = *FormToolbarWin->ClientDataSetRecList;
    const QString path
        = list.Row(FormToolbarWin->DataSourceRecList->BookmarkAt(0)).FieldByName("PATH").AsString();
    const QByteArray before = vtest::ReadFileBytes(path);
    std::vector<int16_t> recording;
    vplat::WavInfo info;
    ASSERT_TRUE(vplat::ReadWavFile(path.toStdString(), recording, info));
    const QString head = RecordingFolderFile("_Head.wav");
    FormToolbarWin->cxGridRecListDBTableView->selectRow(0);
    auto speak = [&](int answer) {
        history.answer = answer;
        FormToolbarWin->cxLabelCommentClick(true);
        ASSERT_EQ(1, FormToolbarWin->CommentState);
        Pass(1500);
        FormToolbarWin->cxLabelCommentClick(true);
        ASSERT_EQ(0, FormToolbarWin->CommentState);
    };

    ASSERT_NO_FATAL_FAILURE(speak(2));
    EXPECT_EQ(before, vtest::ReadFileBytes(path)) << "Cancel keeps the recording byte for byte";
    EXPECT_FALSE(QFile::exists(head));

    ASSERT_NO_FATAL_FAILURE(speak(1));
    EXPECT_FALSE(QFile::exists(head));
    QProcess soxi;
    soxi.start("soxi", {"-s", path});
    ASSERT_TRUE(soxi.waitForFinished(10000));
    ASSERT_EQ(0, soxi.exitCode()) << soxi.readAllStandardError().toStdString();
    const qint64 samples = soxi.readAllStandardOutput().trimmed().toLongLong();
    std::vector<int16_t> joined;
    vplat::WavInfo joinedInfo;
    ASSERT_TRUE(vplat::ReadWavFile(path.toStdString(), joined, joinedInfo));
    EXPECT_EQ(info.sampleRate, joinedInfo.sampleRate);
    EXPECT_EQ(qint64(joined.size()), samples);
    const qint64 comment = samples - qint64(recording.size());
    // About the 1.5 s spoken, at the recording's rate.
    EXPECT_GT(comment, qint64(info.sampleRate));
    EXPECT_LT(comment, qint64(info.sampleRate) * 3);
    ASSERT_GT(comment, 0);
    // The recording follows unchanged; the comment before it is this
    // terminal's tone.
    EXPECT_TRUE(std::equal(recording.begin(), recording.end(), joined.begin() + comment));
    const std::vector<int16_t> front(joined.begin() + comment / 4, joined.begin() + comment * 3 / 4);
    EXPECT_GT(vtest::ToneStrength(front, kHereTone, info.sampleRate),
              5 * vtest::ToneStrength(front, kChildTone, info.sampleRate));
}

} // namespace

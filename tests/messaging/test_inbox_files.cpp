// The inbox files on disk: what a killed program had filed is there when
// the inbox opens the files again, and a file of other columns is left as
// it is.
#include "messaging/InboxFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include "core/UnitCommonProc.h"
#include "messaging/MessageTables.h"
#include "messaging/UnitMessageList.h"
#include "ui/DatasetModel.h"

using namespace mtest;

namespace {

// Checks how the inbox deals with files it did not write itself. Each test first deletes the
// window that the fixture opened, then prepares the folder or file, and last calls
// CreateFormMessageList, which opens the files. That order matters: the files must be in place
// before the new window exists.
class InboxFiles : public InboxTest { };

TEST_F(InboxFiles, AKilledProgramLosesNoFiledRow)
{
    delete FormMessageList;
    const QString folder = vtest::MakeTempFolder("inboxkill");
    QProcess p;
    p.start(QCoreApplication::applicationDirPath() + "/inbox_filer", {folder, "kept through a kill"});
    ASSERT_TRUE(p.waitForStarted());
    // Waiting also ends when the helper stops running, so an early failure is reported with its
    // error output at once instead of after 30 seconds.
    ASSERT_TRUE(vtest::WaitUntil([&p] { return p.canReadLine() || p.state() != QProcess::Running; },
                                 std::chrono::seconds(30)));
    ASSERT_EQ(p.readLine().trimmed(), "filed") << p.readAllStandardError().constData();
    p.kill(); // SIGKILL: no close, no exit handler
    ASSERT_TRUE(p.waitForFinished());
    // Shows that the kill ended the helper, not a normal exit that could have closed the files.
    EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);

    // Must be set before the window is created, as that is when the files are looked up.
    gAppFolder = folder;
    inbox = CreateFormMessageList();
    ASSERT_EQ(1, inbox->ClientDataSetMsgSMS->TotalCount());
    EXPECT_EQ("new|2008-12-31 23:59:00|Filer|301|kept through a kill",
              RowText(*inbox->ClientDataSetMsgSMS, inbox->DataSourceSMS->BookmarkAt(0),
                      {"NEW_READ", "DATE_TIME", "NAME", "NUMBER", "CONTENT"}));
    ASSERT_EQ(1, inbox->ClientDataSetMsgMissCall->TotalCount());
    EXPECT_EQ("new|Filer|302|3",
              RowText(*inbox->ClientDataSetMsgMissCall, inbox->DataSourceMissCall->BookmarkAt(0),
                      {"NEW_READ", "NAME", "NUMBER", "COLINE"}));
}

TEST_F(InboxFiles, AFileOfOtherColumnsIsLeftAlone)
{
    delete FormMessageList;
    const QString sms = AppFile(kMsgSMSFile);
    QFile::remove(sms);
    {
        // The inner block destroys this dataset before the file is read and the inbox tries to
        // open it.
        vplat::Dataset other;
        ASSERT_TRUE(other.CreateDataSet(sms, MsgMissCallFields()));
    }
    const QByteArray before = vtest::ReadFileBytes(sms);
    inbox = CreateFormMessageList();
    EXPECT_FALSE(inbox->ClientDataSetMsgSMS->IsOpen());
    EXPECT_FALSE(inbox->AddReceivedSMS("12/31/2008 23:59", "Ann", "301", "x"));
    // Deleted before the comparison, so that anything written on closing would be noticed too.
    delete FormMessageList;
    inbox = nullptr;
    EXPECT_EQ(before, vtest::ReadFileBytes(sms));
}

} // namespace

// The SMS inbox against the test PBX: the stored SMS the PBX reports are
// asked for with the inbox's refresh, filed new at the top of the table
// and acknowledged one by one; an SMS pushed while the inbox is open is
// filed first, marked new, and counted.
#include <gtest/gtest.h>

#include <QDate>

#include "common/TestEnv.h"
#include "core/UnitCommonProc.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitRegister.h"
#include "integration/LoginFixture.h"
#include "messaging/UnitMessageList.h"
#include "pbx/TestPbxMessages.h"
#include "ui/DatasetModel.h"

using namespace testpbx;

namespace {

constexpr uint32_t kStation = 0x105;

class InboxPbx : public logintest::LoginTest {
protected:
    void SetUp() override
    {
        // Created before the base SetUp, so the inbox and the log-in work in a home folder that
        // belongs to this test alone.
        folders = std::make_unique<vtest::FreshProgramFolders>(QStringLiteral("inboxpbx"));
        gAppFolder = folders->Home();
        LoginTest::SetUp();
        ASSERT_TRUE(LoadLanguageFileFrom(vtest::SourceDir() + "/resources/Language.txt"));
        gLanguageMode = 1;
        inbox = CreateFormMessageList();
    }
    void TearDown() override
    {
        delete FormMessageList;
        gMessagingServices = nullptr;
        LoginTest::TearDown();
    }
    bool Wait(const std::function<bool()>& f)
    {
        return vtest::WaitUntil(f, std::chrono::milliseconds(10000));
    }
    // Goes through the model's bookmarks, so i counts the rows as displayed, with 0 at the top.
    // The five fields are joined with bars so that one comparison covers a whole row.
    QString Row(int i) const
    {
        const vplat::RowView r = inbox->ClientDataSetMsgSMS->Row(inbox->DataSourceSMS->BookmarkAt(i));
        QStringList f;
        for (const char* n : {"NEW_READ", "DATE_TIME", "NAME", "NUMBER", "CONTENT"})
            f << r.FieldByName(n).AsString();
        return f.join('|');
    }
    // A negative index marks a message that is no SMS acknowledgement. The others are kept in the
    // order the PBX received them, duplicates included.
    std::vector<int> Acks() const
    {
        std::vector<int> v;
        for (const Message& m : pbx.Received())
            if (SmsAckIndex(m) >= 0)
                v.push_back(SmsAckIndex(m));
        return v;
    }

    std::unique_ptr<vtest::FreshProgramFolders> folders;
    TFormMessageList* inbox = nullptr;
};

TEST_F(InboxPbx, StoredSmsAreFiledNewAndAcknowledged)
{
    PressLogin();
    Advance(300);
    ASSERT_TRUE(WaitRegistered(kStation));
    gSystemType = 7;
    // The PBX sends month, day, hour and minute without a year: "12302210" is filed as 12-30
    // 22:10:00 in the current year.
    const QString year = QString::number(QDate::currentDate().year());
    ASSERT_TRUE(pbx.Send(NewSmsCount(kStation, 2)));
    // The refresh comes only after the reported count has arrived, so the inbox already knows that
    // two messages are stored.
    ASSERT_TRUE(Wait([] { return gNewSmsCount == 2; }));
    // Cleared before the refresh, so the type 163 message found below is the request it sent, and
    // Acks starts from nothing.
    pbx.ClearReceived();
    inbox->btnSMSRefreshClick();
    ASSERT_TRUE(Wait([&] {
        for (const Message& m : pbx.Received())
            if (m.type == 163)
                return true;
        return false;
    }));
    ASSERT_TRUE(pbx.Send(StoredSms(kStation, 1, "12302210", "first stored", "301", "Ann")));
    ASSERT_TRUE(pbx.Send(StoredSms(kStation, 2, "12312359", "second stored", "302", "")));
    ASSERT_TRUE(Wait([&] { return Acks().size() == 2; }));
    // Comparing the whole vector checks the order as well: each index is acknowledged once, 1
    // before 2.
    EXPECT_EQ((std::vector<int>{1, 2}), Acks());
    ASSERT_EQ(2, inbox->ClientDataSetMsgSMS->TotalCount());
    // The message stored second has the later time and stands on top. Its empty name is replaced
    // by the text for an unknown name, while Ann's is kept.
    EXPECT_EQ("new|" + year + "-12-31 23:59:00|" + GetText("com_unknown") + "|302|second stored", Row(0));
    EXPECT_EQ("new|" + year + "-12-30 22:10:00|Ann|301|first stored", Row(1));

    // Pushed while the inbox is open: first, new, counted.
    ASSERT_TRUE(pbx.Send(StationSms(kStation, "12312359", "pushed", "303", "Cy")));
    ASSERT_TRUE(Wait([&] { return inbox->ClientDataSetMsgSMS->TotalCount() == 3; }));
    // Takes the first bookmark of the table itself, not of the model as Row does, so this checks
    // where the pushed message was filed.
    const vplat::Bookmark top = inbox->ClientDataSetMsgSMS->AllBookmarks().front();
    EXPECT_EQ("pushed", inbox->ClientDataSetMsgSMS->Row(top).FieldByName("CONTENT").AsString());
    EXPECT_EQ("new", inbox->ClientDataSetMsgSMS->Row(top).FieldByName("NEW_READ").AsString());
    // The two stored messages the PBX reported plus the pushed one make 3; filing the stored ones
    // did not count them a second time.
    EXPECT_EQ(3, gNewSmsCount);
}

} // namespace

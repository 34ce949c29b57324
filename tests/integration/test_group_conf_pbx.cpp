// A group call from the invitation to its end against the test PBX: the
// PBX invites, the invitation names the inviter and the group, Yes answers
// the PBX and presses the speaker key, the member events fill the
// conference window (the own station's joining shows it), and the end of
// the conference empties and closes both windows.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTreeWidget>

#include "common/TestEnv.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCommonProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitLanguage.h"
#include "core/UnitRegister.h"
#include "integration/LoginFixture.h"
#include "messaging/UnitConferenceWindow.h"
#include "messaging/UnitMessageList.h"
#include "pbx/TestPbxCalls.h"
#include "pbx/TestPbxDisplay.h"
#include "pbx/TestPbxMessages.h"

using namespace testpbx;

namespace {

// Given both to WaitRegistered and to each message the PBX sends, so that registration and
// messages name the same station.
constexpr uint32_t kStation = 0x105;

class GroupCallPbx : public logintest::LoginTest {
protected:
    void SetUp() override
    {
        // The fresh folders and gAppFolder are in place before the base SetUp, so whatever that
        // sets up already sees this test's own home.
        folders = std::make_unique<vtest::FreshProgramFolders>(QStringLiteral("groupcall"));
        gAppFolder = folders->Home();
        LoginTest::SetUp();
        // The expected labels are compared with GetText, so the texts are loaded before the
        // windows are created.
        ASSERT_TRUE(LoadLanguageFileFrom(vtest::SourceDir() + "/resources/Language.txt"));
        gLanguageMode = 1;
        CreateConferenceWindows();
        CreateFormMessageList();
    }
    void TearDown() override
    {
        // The global goes first, so nothing can reach the worker through it while it stops. The
        // worker is null when a test failed before creating it; otherwise the fixture's unique_ptr
        // frees it later.
        gBtnEventThread = nullptr;
        if (worker)
            worker->Stop();
        delete FormMessageList;
        delete FormConferenceWindow;
        delete FormConfAcceptMsg;
        gMessagingServices = nullptr;
        LoginTest::TearDown();
    }
    // Gives up after ten seconds and returns false, which the callers turn into a failure with
    // ASSERT_TRUE.
    bool Wait(const std::function<bool()>& f)
    {
        return vtest::WaitUntil(f, std::chrono::milliseconds(10000));
    }
    int Rows() const { return FormConferenceWindow->ListViewConfGrpCallList->topLevelItemCount(); }

    std::unique_ptr<vtest::FreshProgramFolders> folders;
    std::unique_ptr<TThreadBtnStrEvent> worker;
};

TEST_F(GroupCallPbx, FromTheInvitationToTheEnd)
{
    PressLogin();
    Advance(300);
    ASSERT_TRUE(WaitRegistered(kStation));
    // Group calls are the newest generation's.
    gLastP5System = true;
    // The worker runs on the fixture's clock, and the global is set only after Start, so key
    // events find a running worker.
    worker = std::make_unique<TThreadBtnStrEvent>(PbxKeyLink(), &clock);
    worker->Start();
    gBtnEventThread = worker.get();
    // Read after registration and checked, because the last joining event below has to carry this
    // station's own number.
    const QByteArray own = gMyNumber.toLatin1();
    ASSERT_FALSE(own.isEmpty());

    ASSERT_TRUE(pbx.Send(GroupInvitation(kStation, "201", "Sales")));
    ASSERT_TRUE(Wait([] { return FormConfAcceptMsg->isVisible(); }));
    // The invitation carries the number 201 but no name, so the label joins the number and the
    // text for an unknown name: "201-" and then that text.
    EXPECT_EQ("201-" + GetText("com_unknown"), FormConfAcceptMsg->LabelInvitorReal->text());
    EXPECT_EQ("Sales", FormConfAcceptMsg->LabelGrpNameReal->text());
    EXPECT_EQ("Sales", FormConferenceWindow->LabelGrpNameReal->text());

    // Received messages are cleared and the sent count is taken before Yes is pressed, so the
    // checks below see only what the answer caused.
    pbx.ClearReceived();
    const uint64_t before = Sent();
    FormConfAcceptMsg->btnYesClick();
    EXPECT_FALSE(FormConfAcceptMsg->isVisible());
    StepKeyWorker(*worker, before);
    ASSERT_TRUE(Wait([&] {
        for (const Message& m : pbx.Received())
            if (ConferenceAnswer(m) == 1)
                return true;
        return false;
    }));
    // The speaker key must arrive as a key press, not as a dial entry, hence the test of e.dial.
    // On failure the key events received are printed.
    ASSERT_TRUE(Wait([&] {
        for (const KeyEvent& e : KeyEvents(pbx.Received()))
            if (!e.dial && e.code == kSpeakerKey)
                return true;
        return false;
    })) << KeyEventText(KeyEvents(pbx.Received()));

    // The members as the PBX reports them; the own station joins last.
    ASSERT_TRUE(pbx.Send(GroupMemberEvent(kStation, 1, 4, "201", 26, 0)));
    ASSERT_TRUE(pbx.Send(GroupMemberEvent(kStation, 2, 4, "202", 16, 0)));
    // The own station's event is what shows the window. Three members have been reported but two
    // rows are expected, as the own station gets no row in this list.
    ASSERT_TRUE(pbx.Send(GroupMemberEvent(kStation, 0, 4, own, 27, 0)));
    ASSERT_TRUE(Wait([] { return FormConferenceWindow->isVisible(); }));
    ASSERT_EQ(2, Rows());
    EXPECT_EQ(GetText("conf_call_status_connect"),
              FormConferenceWindow->ListViewConfGrpCallList->topLevelItem(0)->text(2));
    // Event 11 for 202 takes one row away, from 2 to 1, and the conference goes on.
    ASSERT_TRUE(pbx.Send(GroupMemberEvent(kStation, 2, 11, "202", 26, 0)));
    ASSERT_TRUE(Wait([&] { return Rows() == 1; }));

    ASSERT_TRUE(pbx.Send(GroupMemberEvent(kStation, 1, 13, "201", 26, 0)));
    // Rows and visibility are awaited together, since the list may be empty a moment before the
    // window closes.
    ASSERT_TRUE(Wait([&] { return Rows() == 0 && !FormConferenceWindow->isVisible(); }));
    EXPECT_EQ(0, FormConferenceWindow->ListViewConfGrpCallListPair->topLevelItemCount());
    EXPECT_FALSE(FormConfAcceptMsg->isVisible());
}

} // namespace

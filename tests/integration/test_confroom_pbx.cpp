// A conference room through the test PBX: the station logs in to a PBX of
// the newest generation, creates a room (the PBX picks it), finds it in
// the room list, joins it (the room number and code dialled key by key),
// shows the members the PBX reports, and deletes it.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

#include "common/TestEnv.h"
#include "contacts/UnitConferenceRoomList.h"
#include "contacts/UnitConfirmPhoneNumber.h"
#include "contacts/UnitMakeStandardFormat.h"
#include "contacts/UnitPhonebookColumn.h"
#include "contacts/UnitToolbarWin.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"
#include "core/UnitLogin.h"
#include "core/UnitRegister.h"
#include "core/UnitSessionTimer.h"
#include "integration/LoginFixture.h"
#include "pbx/TestPbxDisplay.h"
#include "pbx/TestPbxRooms.h"
#include "ui/zwToolbarBtn.h"

using namespace testpbx;

namespace {

constexpr uint32_t kStation = 0x105;

// The digits of the key presses among the PBX's key events (releases and
// other keys left out).
std::string DialledDigits(const std::vector<KeyEvent>& events)
{
    std::string out;
    for (const KeyEvent& e : events) {
        if (e.dial || e.code >= 128)
            continue;
        if (e.code >= 16 && e.code <= 24)
            out += char('1' + e.code - 16);
        else if (e.code == 25)
            out += '0';
        else if (e.code == 26)
            out += '*';
        else if (e.code == 27)
            out += '#';
    }
    return out;
}

class ConfRoomPbx : public logintest::LoginTest {
protected:
    void SetUp() override
    {
        LoginTest::SetUp();
        session.SetSystem(QByteArray("KTS-E.07"), 7);
        CreateFormConfirmPhoneNumber();
        CreateFormMakeStandardFormat();
        CreateFormPhonebookColumn();
        CreateFormToolbarWin();
        CreateFormConferenceRoomList();
        FormToolbarWin->ClientDataSetPhoneBook->EmptyDataSet();
    }
    void TearDown() override
    {
        gBtnEventThread = nullptr;
        if (worker)
            worker->Stop();
        delete FormConferenceRoomList;
        delete FormToolbarWin;
        delete FormPhonebookColumn;
        delete FormMakeStandardFormat;
        delete FormConfirmPhoneNumber;
        gContactsServices = nullptr;
        LoginTest::TearDown();
    }
    bool BoxShown(const char* key)
    {
        return vtest::WaitUntil([&] {
            for (const auto& b : phone.boxes)
                if (b.text == GetText(QLatin1String(key)))
                    return true;
            return false;
        });
    }

    RoomPbx rooms{pbx};
    std::unique_ptr<TThreadBtnStrEvent> worker;
};

TEST_F(ConfRoomPbx, CreateListJoinShowMembersDelete)
{
    TFormToolbarWin* win = FormToolbarWin;
    PressLogin();
    Advance(300);
    ASSERT_TRUE(WaitRegistered(kStation));
    ASSERT_TRUE(vtest::WaitUntil([] { return gLastP5System; }));
    worker = std::make_unique<TThreadBtnStrEvent>(PbxKeyLink(), &clock);
    worker->Start();
    gBtnEventThread = worker.get();

    // Create: no room number, so the PBX picks 4001.
    win->cxTextEditConfAccessCode->setText("12345");
    win->btnConf_CreateClick();
    ASSERT_TRUE(BoxShown("info_conf_room_create_ok"));
    EXPECT_EQ("4001", win->cxTextEditConfRoomNumber->text());
    EXPECT_EQ("0215550100", win->EditDidNumber->text());
    EXPECT_EQ("\n" + GetText("conf_room_number_cap") + " : 4001\n" + GetText("conf_room_code_co_number")
                  + " : 0215550100\n" + GetText("conf_room_access_code_cap") + " : 12345",
              win->cxMemoConfMemo->toPlainText());
    EXPECT_EQ("4001", win->cxTextEditConfEnterRoomNumber->text());
    EXPECT_EQ("12345", win->cxTextEditConfEnterAccessCode->text());
    ASSERT_EQ(1u, rooms.Rooms().size());
    EXPECT_EQ("12345", rooms.Rooms().begin()->second.password);

    // The room list: nine rooms, 4001 created; picked for the Enter page.
    TFormConferenceRoomList* list = FormConferenceRoomList;
    win->cxTextEditConfEnterRoomNumber->clear();
    bool listed = false;
    int rows = 0;
    QTimer::singleShot(0, list, [&] {
        listed = vtest::WaitUntil([&] { return (rows = list->ListViewRoomList->rowCount()) == 9; });
        if (listed) {
            EXPECT_EQ("4001", list->ListViewRoomList->item(0, 0)->text());
            EXPECT_EQ(GetText("conf_room_created"), list->ListViewRoomList->item(0, 1)->text());
            EXPECT_EQ("0", list->ListViewRoomList->item(0, 2)->text());
            EXPECT_EQ(GetText("conf_room_vacant"), list->ListViewRoomList->item(1, 1)->text());
            list->ListViewRoomList->selectRow(0);
        }
        list->btnOKClick();
        if (list->isVisible())
            list->done(2);
    });
    win->btnConfRoomListClick(2);
    ASSERT_TRUE(listed) << rows << " rooms listed";
    EXPECT_EQ("4001", win->cxTextEditConfEnterRoomNumber->text());

    // Join: room and code as one dial, key by key.
    pbx.ClearReceived();
    const uint64_t sentBefore = Sent();
    win->zwToolbarBtnConfEnterMouseDown();
    win->btnConf_EnterClick();
    StepKeyWorker(*worker, sentBefore);
    EXPECT_EQ("400112345", DialledDigits(KeyEvents(pbx.Received())));

    // The PBX reports who is in the room.
    rooms.SetMembers("4001", {"2005", "0481234567"});
    ASSERT_TRUE(rooms.ReportMembers(kStation, "4001"));
    QTreeWidget* members = win->ListViewConfCallList;
    ASSERT_TRUE(vtest::WaitUntil([&] { return members->topLevelItemCount() == 2; }));
    QStringList numbers;
    for (int i = 0; i < members->topLevelItemCount(); ++i)
        numbers << members->topLevelItem(i)->text(1);
    numbers.sort();
    EXPECT_EQ(QStringList({"0481234567", "2005"}), numbers);

    // Delete with the room's code.
    win->zwToolbarBtnConfCreateMouseDown();
    win->btnConf_CancelClick();
    ASSERT_TRUE(BoxShown("info_conf_room_delete_ok"));
    EXPECT_TRUE(rooms.Rooms().empty());
}

} // namespace

namespace {

// The contacts window's side of the log-out: no plan is asked for until the
// next registration acknowledgement starts the schedule timer again.
TEST_F(ConfRoomPbx, LogOutStopsTheScheduleTimer)
{
    TFormToolbarWin* win = FormToolbarWin;
    PressLogin();
    Advance(300);
    ASSERT_TRUE(WaitRegistered(kStation));
    ASSERT_TRUE(vtest::WaitUntil([&] { return win->TimerScheduleDial->Enabled(); }));
    Logout();
    EXPECT_FALSE(win->TimerScheduleDial->Enabled());
}

} // namespace

// The connection dialog without a network: what its show fills in from the
// settings and the protocol library's adapters, Retry and Multicast in
// their exact order (settings, profile, log-in flags and values, the
// registration timer), a system IP that does not parse, the adapter
// question and its Cancel, and the dialog the registration timer's
// no-answer path brings up.
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include "core/UIpktsCore.h"
#include "core/UnitAdapters.h"
#include "core/UnitLogin.h"
#include "core/UnitProfileStore.h"
#include "core/UnitRegisterTimer.h"
#include "core/UnitSessionTimer.h"
#include "phone/OptionWindowsTest.h"
#include "phone/UnitNetConnection.h"
#include "phone/UnitPhoneServices.h"
#include "platform/Clock.h"

using namespace optiontest;

namespace {

// Takes the place of the phone's window services while a test runs. It keeps only the latest
// station text and its status flag, so a test reads the final state of the label and not how often
// it was set. The message boxes, their prepared answers and the count of shown connection dialogs
// come from RecordingBoxes.
class StationLabel : public RecordingBoxes {
public:
    void SetStationLabel(const QString& text, bool isStatus) override
    {
        station = text;
        stationIsStatus = isStatus;
    }
    QString station;
    bool stationIsStatus = false;
};

// Sets up the dialog over global state: the adapter lists, the log-in values and a registration
// timer that runs on a manual clock. The tests change settings or globals first and then call
// show(), because showing the dialog is what reads them.
class NetConnection : public OptionWindows {
protected:
    void SetUp() override
    {
        OptionWindows::SetUp();
        // Set after the base SetUp so that this is the pointer in force. Boxes raised by the
        // dialog therefore land in label.boxes and take their answers from label.answers, not from
        // phone.
        gPhoneWindowServices = &label;
        // The clock has to be in place before RearmSessionTimers(), so that the timers are armed
        // on the manual clock.
        vplat::SetDefaultClock(&clock);
        RearmSessionTimers();
        // The count leaves out the default adapter. The lists below hold three entries, and the
        // one at index 2, equal to the count, is the default adapter, which has no description,
        // address or MAC of its own.
        gAdapterCount = 2;
        gAdapterNames = QStringList{"eth0", "eth1", kDefaultAdapterName};
        gAdapterDescs = QStringList{"Wired", "Spare", ""};
        gAdapterIps = QStringList{"10.0.0.5", "0.0.0.0", ""};
        gAdapterMacs = QStringList{"00:1A:2B:3C:4D:5E", "00:1A:2B:3C:4D:5F", ""};
        gAdapterIndex = 0;
        gLocalIpText = "10.0.0.5";
        gLocalMacText = "00:1A:2B:3C:4D:5E";
        // The route expectation in RetryInItsOrder rests on this: the log-in runs over the default
        // adapter.
        gLoginAdapterName = kDefaultAdapterName;
        gRoutedZaroAddress.clear();
        gAdapterChanged = false;
        gLoginUserID = "old";
        gLoginPassword = "oldpw";
        w = std::make_unique<TFormNetConnection>();
    }
    void TearDown() override
    {
        // The dialog goes first, while the services and the clock it was made with are still in
        // place.
        w.reset();
        RegisterTimer()->SetEnabled(false);
        // The manual clock is a member of the fixture and dies with it, so the global pointer must
        // be dropped before that and the timers rearmed without it.
        vplat::SetDefaultClock(nullptr);
        RearmSessionTimers();
        gRegistrationCycle = {};
        gStationId = kNoStationId;
        OptionWindows::TearDown();
    }
    // A registered session, as a Retry finds it.
    void Registered()
    {
        // The flags that Retry changes start at the opposite of what it must leave, for example
        // gStunWanted false to true and the attempts 0 to 1. A step that is left out therefore
        // shows up in the expectations.
        g_bSetCallID = true;
        gAppendStationIdIE = true;
        g_bSetCadence = true;
        gRegistered = true;
        gRegisterAttempts = 0;
        gStunWanted = false;
        // Must differ from kNoStationId, or the reset by Multicast could not be seen.
        gStationId = 0x105;
        RegisterTimer()->SetEnabled(false);
    }

    // Declared before the dialog, as are the clock's members: destruction runs in reverse order,
    // so the dialog never outlives what it uses.
    StationLabel label;
    vplat::ManualClock clock;
    std::unique_ptr<TFormNetConnection> w;
};

TEST_F(NetConnection, ShowFillsTheFieldsAndTheLibrarysAdapters)
{
    WriteSetting("ZAROIPADDRESS", "10.0.0.1");
    WriteSetting("REMOTEMODE", "");
    WriteSetting("NETWORKADAPTER", "eth0");
    w->show();
    EXPECT_EQ("10.0.0.1", w->EditCurrentSystemIP->text());
    EXPECT_TRUE(w->radioRemote->isChecked()) << "only exactly LOCAL checks Local";
    // Two adapters from the library plus the default entry.
    ASSERT_EQ(3, w->ComboBoxMacAddrList->count());
    EXPECT_EQ("10.0.0.5(Wired)", w->ComboBoxMacAddrList->itemText(0));
    EXPECT_EQ("", w->ComboBoxMacAddrList->itemText(1)) << "an adapter without an address";
    EXPECT_EQ(kDefaultAdapterName, w->ComboBoxMacAddrList->itemText(2));
    EXPECT_EQ(0, w->ComboBoxMacAddrList->currentIndex());
    EXPECT_EQ("10.0.0.5(Wired)", w->ComboBoxMacAddrList->toolTip());
    EXPECT_EQ("10.0.0.5", w->LabelYourCurIPReal->text());
    EXPECT_EQ("00:1A:2B:3C:4D:5E", w->LabelYourCurMacReal->text());
    w->close();

    // The default adapter in the settings: the last entry, and the index
    // in use points at it.
    WriteSetting("NETWORKADAPTER", kDefaultAdapterName);
    WriteSetting("REMOTEMODE", "LOCAL");
    w->show();
    // SetUp left the index at 0, so it is the show that moved it to the default entry.
    EXPECT_EQ(2, gAdapterIndex);
    EXPECT_EQ(2, w->ComboBoxMacAddrList->currentIndex());
    EXPECT_TRUE(w->radioLocal->isChecked());
}

TEST_F(NetConnection, RetryInItsOrder)
{
    // Slots 2 and 6 become list rows 0 and 1. Row and slot number differ on purpose here, since
    // Retry has to write back to slot 2 when row 0 is chosen.
    WriteLoginProfile(2, {"Office", "LOCAL", "10.0.0.1", "2001", "pw"});
    WriteLoginProfile(6, {"Home", "LOCAL", "10.0.0.9", "3001", "pw6"});
    SetCurrentProfileKey("Profile6");
    Registered();
    w->show();
    ASSERT_EQ("Home", w->cxComboboxProfile->currentText());
    w->cxComboboxProfile->setCurrentIndex(0);
    EXPECT_EQ("2001", w->Edit_UserID->text()) << "a choice shows the profile";
    // The edits come after the choice of a profile, because the choice fills these same fields and
    // would overwrite them.
    w->radioRemote->setChecked(true);
    w->EditCurrentSystemIP->setText(" 10.5.5.5 ");
    w->Edit_UserID->setText("2002");
    w->Edit_Pw->setText("npw");
    Click(w->btnRetry);

    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(GetText("lcd_offline"), label.station);
    EXPECT_TRUE(label.stationIsStatus);
    EXPECT_EQ("REMOTE", ReadSetting("REMOTEMODE"));
    EXPECT_EQ("10.5.5.5", ReadSetting("ZAROIPADDRESS")) << "trimmed";
    EXPECT_EQ("10.5.5.5", gZaroIpText);
    // The first octet is the highest byte: 10 is 0x0A and each 5 is 0x05.
    EXPECT_EQ(0x0A050505u, gZaroIp);
    TLoginProfile p;
    ASSERT_TRUE(ReadLoginProfile(2, p));
    EXPECT_EQ("REMOTE", p.Mode);
    EXPECT_EQ("10.5.5.5", p.SystemIP);
    EXPECT_EQ("2002", p.UserID);
    EXPECT_EQ("npw", p.Password);
    // The key was Profile6 until now. Retry, not the choice in the list, makes the chosen profile
    // current.
    EXPECT_EQ("Profile2", CurrentProfileKey());
    EXPECT_FALSE(g_bSetCallID.load());
    EXPECT_FALSE(gAppendStationIdIE.load());
    EXPECT_FALSE(g_bSetCadence.load());
    EXPECT_TRUE(gRegistered) << "Retry leaves the registered flag";
    EXPECT_TRUE(gStunWanted);
    EXPECT_EQ(1, gRegisterAttempts);
    EXPECT_EQ("2002", gLoginUserID);
    EXPECT_EQ("npw", gLoginPassword);
    EXPECT_TRUE(RegisterTimer()->Enabled());
    EXPECT_EQ(500, RegisterTimer()->Interval());
    EXPECT_TRUE(gRoutedZaroAddress.isEmpty()) << "the default adapter never adds a route";

    // Without a user ID the log-in values stay; an empty address is stored
    // empty and touches no route.
    w->show();
    w->Edit_UserID->clear();
    w->EditCurrentSystemIP->clear();
    QTest::keyClick(w->EditCurrentSystemIP, Qt::Key_Return);
    EXPECT_FALSE(w->isVisible()) << "Enter runs Retry";
    EXPECT_EQ("2002", gLoginUserID);
    EXPECT_EQ("", ReadSetting("ZAROIPADDRESS"));
    EXPECT_EQ(0u, gZaroIp);
    EXPECT_EQ("Profile2", CurrentProfileKey());
}

TEST_F(NetConnection, RetryRefusesASystemIpThatDoesNotParse)
{
    WriteSetting("ZAROIPADDRESS", "10.0.0.1");
    WriteLoginProfile(1, {"Office", "LOCAL", "10.0.0.1", "2001", "pw"});
    SetCurrentProfileKey("Profile1");
    Registered();
    // The first text has four octets in range and is still refused. The others have letters, an
    // empty octet and a missing last octet.
    for (const char* bad : {"255.255.255.255", "a.b.c.d", "10..0.1", "10.0.0."}) {
        w->show();
        w->EditCurrentSystemIP->setText(bad);
        // Cleared in each round, so that the single box counted below belongs to this text.
        label.boxes.clear();
        Click(w->btnRetry);
        ASSERT_EQ(1u, label.boxes.size()) << bad;
        EXPECT_EQ(GetText("log_in_failed_message"), label.boxes[0].text);
        EXPECT_EQ(2, label.boxes[0].kind);
        EXPECT_TRUE(w->isVisible());
        // From here on everything must be as it was before the click. The address is therefore
        // tested ahead of the first write, flag change or timer start.
        EXPECT_EQ("10.0.0.1", ReadSetting("ZAROIPADDRESS")) << bad;
        TLoginProfile p;
        ASSERT_TRUE(ReadLoginProfile(1, p));
        EXPECT_EQ("10.0.0.1", p.SystemIP);
        EXPECT_FALSE(RegisterTimer()->Enabled()) << "no registration starts";
        EXPECT_TRUE(g_bSetCallID.load());
        EXPECT_EQ(0, gRegisterAttempts);
    }
}

TEST_F(NetConnection, MulticastInItsOrder)
{
    WriteSetting("ZAROIPADDRESS", "10.0.0.1");
    WriteLoginProfile(3, {"Office", "REMOTE", "10.0.0.1", "2001", "pw"});
    Registered();
    gRegisterAttempts = 0;
    w->show();
    w->cxComboboxProfile->setCurrentIndex(0);
    w->radioLocal->setChecked(true);
    Click(w->btnMultiCast);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(GetText("lcd_offline"), label.station);
    EXPECT_EQ("LOCAL", ReadSetting("REMOTEMODE"));
    EXPECT_EQ("", ReadSetting("ZAROIPADDRESS"));
    EXPECT_EQ("", gZaroIpText);
    EXPECT_EQ(0u, gZaroIp);
    EXPECT_FALSE(g_bSetCallID.load());
    EXPECT_FALSE(gAppendStationIdIE.load());
    EXPECT_FALSE(g_bSetCadence.load());
    EXPECT_FALSE(gStunWanted) << "no STUN for the group";
    // Unlike Retry, Multicast gives up the registration: the flag falls and the station ID goes
    // from 0x105 to kNoStationId.
    EXPECT_FALSE(gRegistered);
    EXPECT_EQ(kNoStationId, gStationId.load());
    EXPECT_EQ(0, gRegisterAttempts) << "Multicast leaves the attempts";
    // Taken from the field that the chosen profile filled; SetUp had left "old" here.
    EXPECT_EQ("2001", gLoginUserID);
    TLoginProfile p;
    ASSERT_TRUE(ReadLoginProfile(3, p));
    EXPECT_EQ("", p.SystemIP);
    EXPECT_EQ("LOCAL", p.Mode);
    EXPECT_EQ("Profile3", CurrentProfileKey());
    EXPECT_TRUE(RegisterTimer()->Enabled());
    EXPECT_EQ(500, RegisterTimer()->Interval());

    // No profile selected: the current one stays as it is.
    SetCurrentProfileKey("Profile9");
    w->show();
    // Slot 9 holds no profile, so the show finds nothing to select and Multicast has no profile to
    // rewrite.
    ASSERT_EQ(-1, w->cxComboboxProfile->currentIndex());
    Click(w->btnMultiCast);
    EXPECT_EQ("Profile9", CurrentProfileKey());
}

TEST_F(NetConnection, TheAdapterQuestionsCancelRestoresTheSelection)
{
    WriteSetting("NETWORKADAPTER", "eth0");
    w->show();
    ASSERT_EQ(0, w->ComboBoxMacAddrList->currentIndex());
    // The library's own index, the entry of the default adapter.
    w->ComboBoxMacAddrList->setCurrentIndex(2);
    phone.answers.clear();
    // Answers are the button results: 2 is Cancel and 1, used further down, is OK.
    label.answers = {2};
    // Qt emits activated only for a choice made by the user, not for setCurrentIndex(), so the
    // test has to emit it after moving the index.
    emit w->ComboBoxMacAddrList->activated(2);
    ASSERT_EQ(1u, label.boxes.size());
    EXPECT_TRUE(label.boxes[0].modal);
    EXPECT_EQ(GetText("net_adapter_message01"), label.boxes[0].text);
    EXPECT_EQ(0, w->ComboBoxMacAddrList->currentIndex());
    EXPECT_EQ("eth0", ReadSetting("NETWORKADAPTER"));
    EXPECT_FALSE(gAdapterChanged);
    EXPECT_TRUE(w->isVisible());

    // Choosing the adapter in use asks nothing.
    emit w->ComboBoxMacAddrList->activated(0);
    EXPECT_EQ(1u, label.boxes.size());

    // OK: stored, and the program is told to end.
    w->ComboBoxMacAddrList->setCurrentIndex(1);
    label.answers = {1};
    emit w->ComboBoxMacAddrList->activated(1);
    EXPECT_EQ("eth1", ReadSetting("NETWORKADAPTER"));
    // The description comes from the library's list at index 1, although the row itself shows no
    // text for lack of an address.
    EXPECT_EQ("Spare", ReadSetting("REGISTEREDDESCRIPT"));
    EXPECT_TRUE(gAdapterChanged);
    EXPECT_FALSE(w->isVisible());
    // The flag is global, so it is put back for whatever runs next.
    gAdapterChanged = false;
}

TEST_F(NetConnection, AProfileWithoutANameCannotBeTaken)
{
    WriteLoginProfile(1, {"", "LOCAL", "10.0.0.1", "2001", "pw"});
    WriteLoginProfile(2, {"Office", "LOCAL", "10.0.0.2", "2002", "pw"});
    w->show();
    EXPECT_TRUE(label.boxes.empty()) << "filling the list is no choice";
    w->cxComboboxProfile->setCurrentIndex(0);
    ASSERT_EQ(1u, label.boxes.size());
    EXPECT_EQ(GetText("error_enter_profile_name"), label.boxes[0].text);
    EXPECT_EQ(2, label.boxes[0].kind);
    QTest::keyClick(w->Edit_Pw, Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible()) << "Esc closes";
}

TEST_F(NetConnection, TheRegistrationTimersNoAnswerBringsTheDialogUp)
{
    // Swaps the recording services for the real ones, so that ShowNetConnection() acts on the
    // fixture's dialog. The label is put back before the timer part, where the call is only to be
    // counted.
    InstallPhoneWindowServices();
    gPhoneWindowServices->ShowNetConnection();
    EXPECT_TRUE(w->isVisible());
    w->move(5, 5);
    gPhoneWindowServices->ShowNetConnection();
    EXPECT_EQ(QPoint(5, 5), w->pos()) << "a shown dialog stays where it is";
    w->close();
    gPhoneWindowServices = &label;

    // The timer's last tick without an answer.
    gRegistrationCycle = {.attempts = 2};
    gNetConnected = 1;
    // Called directly instead of moving the clock on. With two attempts already counted, this tick
    // gives up and both the message and the dialog are asked for through label.
    RegisterTimerTimer();
    EXPECT_EQ(1, label.netConnectionShown);
    EXPECT_TRUE(label.Shown("log_in_failed_no_response"));
    gNetConnected = 0;
}

} // namespace

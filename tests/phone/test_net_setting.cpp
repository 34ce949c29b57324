// The network settings window and the profile editor on real files: the
// show without and with a current profile, OK's system-IP test and its
// profile rewrite, Add, Edit and Delete through the modal editor with the
// refusals of a name already taken and of a full store, the adapter choice
// before and after the first log-in with its question, and the edits that
// refuse a "#".
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include "core/UnitAdapters.h"
#include "core/UnitLogin.h"
#include "core/UnitProfileStore.h"
#include "phone/OptionWindowsTest.h"
#include "phone/UnitDialbeamMain.h"
#include "phone/UnitNetSettingSimple.h"
#include "phone/UnitProfileSetting.h"
#include "platform/IniFile.h"

using namespace optiontest;

namespace {

// Drives the settings window and the modal profile editor over an adapter table of two adapters
// and the default row. A test writes settings and profiles, shows the window, acts on its controls
// and reads the store back. The protocol library counts as not initialised unless a test says
// otherwise, and in that state OK stores the adapter without a question.
class NetSetting : public OptionWindows {
protected:
    void SetUp() override
    {
        OptionWindows::SetUp();
        gProtocolInitialised = false;
        gAdapterChanged = false;
        gZaroIpText.clear();
        gZaroIp = 0;
        // The table is global, so every row is emptied first; a row left by another test would
        // turn up in the adapter list.
        for (AdapterTableRow& r : gAdapterTable)
            r = AdapterTableRow();
        // In order: name, description, address, MAC, the text shown in the list, and the mask.
        gAdapterTable[0]
            = {"eth0", "Wired", "10.0.0.5", "00:1A:2B:3C:4D:5E", "10.0.0.5(Wired)", "255.255.255.0"};
        gAdapterTable[1]
            = {"wlan0", "Radio", "192.168.1.7", "00:1A:2B:3C:4D:60", "192.168.1.7(Radio)", "255.255.255.0"};
        gAdapterTable[2] = {kDefaultAdapterName, "Wired",        "10.0.0.5", "00:1A:2B:3C:4D:5E",
                            kDefaultAdapterName, "255.255.255.0"};
        w = std::make_unique<TFormNetSettingSimple>();
        // The editor is made once and reused by later tests through the global pointer. The result
        // of new is not kept here, so the code relies on the constructor to set
        // FormProfileSetting.
        if (!FormProfileSetting)
            new TFormProfileSetting();
    }
    void TearDown() override
    {
        w.reset();
        OptionWindows::TearDown();
    }
    // Runs the editor that the click opens with fill, then OK (or Cancel).
    void RunEditor(const std::function<void()>& open, const std::function<void(TFormProfileSetting*)>& fill,
                   bool ok = true)
    {
        // The handler has to be registered before open() runs, because the click does not return
        // while the modal editor is up.
        WhenModal([fill, ok] {
            TFormProfileSetting* e = FormProfileSetting;
            ASSERT_TRUE(e->isVisible());
            fill(e);
            Click(ok ? e->btnOK : e->btnCancel);
        });
        // Returns only after the editor has closed, so the lines after a RunEditor call see what
        // was stored.
        open();
    }
    // Adds a profile with the New button and OK. The mode is not touched, so it stays at the Local
    // that a new profile starts with.
    void AddProfile(const QString& name, const QString& ip = "10.1.1.1", const QString& user = "u",
                    const QString& pw = "p")
    {
        RunEditor([this] { Click(w->btnSetting_New); },
                  [=](TFormProfileSetting* e) {
                      e->EditProfileName->setText(name);
                      e->EditSystemIP->setText(ip);
                      e->Edit_UserID->setText(user);
                      e->Edit_Pw->setText(pw);
                  });
    }

    std::unique_ptr<TFormNetSettingSimple> w;
};

TEST_F(NetSetting, WithoutACurrentProfileTheSettingsShow)
{
    WriteSetting("REMOTEMODE", "REMOTE");
    WriteSetting("ZAROIPADDRESS", "10.2.3.4");
    WriteLoginProfile(1, {"Office", "LOCAL", "10.0.0.1", "2001", "pw"});
    w->show();
    EXPECT_EQ(1, w->cxComboboxProfile->count());
    EXPECT_EQ(-1, w->cxComboboxProfile->currentIndex());
    EXPECT_TRUE(w->Edit_UserID->text().isEmpty());
    EXPECT_TRUE(w->Edit_Pw->text().isEmpty());
    EXPECT_TRUE(w->radioRemote->isChecked());
    EXPECT_EQ("10.2.3.4", w->EditSystemIP->text());
    // SetUp cleared this, so the show itself loads the address into the global as well as into the
    // field.
    EXPECT_EQ("10.2.3.4", gZaroIpText);
    // No adapter set: the default entry is written and used (row 2).
    EXPECT_EQ(kDefaultAdapterName, ReadSetting("NETWORKADAPTER"));
    EXPECT_EQ(2, w->ComboBoxMacAddrList->currentIndex());
    EXPECT_EQ("10.0.0.5", w->LabelYourCurIPReal->text());
}

TEST_F(NetSetting, TheCurrentProfileIsSelectedAndAChoiceOnlyShows)
{
    // Slots 1 and 3 become list rows 0 and 1, with different values in every field so that a
    // mix-up of row and slot would show.
    WriteLoginProfile(1, {"Office", "REMOTE", "10.0.0.1", "2001", "pw1"});
    WriteLoginProfile(3, {"Home", "LOCAL", "192.168.0.9", "3001", "pw3"});
    SetCurrentProfileKey("Profile3");
    WriteSetting("NETWORKADAPTER", "wlan0");
    w->show();
    EXPECT_EQ("Home", w->cxComboboxProfile->currentText());
    EXPECT_EQ("3001", w->Edit_UserID->text());
    EXPECT_EQ("pw3", w->Edit_Pw->text());
    EXPECT_TRUE(w->radioLocal->isChecked());
    EXPECT_EQ("192.168.0.9", w->EditSystemIP->text());
    // The stored name "wlan0" is looked up in the adapter table and found in row 1, whose MAC the
    // label then shows.
    EXPECT_EQ(1, w->ComboBoxMacAddrList->currentIndex());
    EXPECT_EQ("00:1A:2B:3C:4D:60", w->LabelYourCurMacReal->text());

    w->cxComboboxProfile->setCurrentIndex(0);
    EXPECT_EQ("2001", w->Edit_UserID->text());
    EXPECT_TRUE(w->radioRemote->isChecked());
    EXPECT_EQ("10.0.0.1", w->EditSystemIP->text());
    EXPECT_EQ("Profile3", CurrentProfileKey()) << "a choice writes nothing";
    // The test never wrote this setting: the show stored the address of the current profile,
    // Profile3. The later choice of "Office" leaves it alone, though the field now reads 10.0.0.1.
    EXPECT_EQ("192.168.0.9", ReadSetting("ZAROIPADDRESS"));
}

TEST_F(NetSetting, OkTakesOnlyAUsableSystemIp)
{
    const std::pair<const char*, const char*> cases[] = {
        {"10.0.0.1", "10.0.0.1"}, {"255.255.255.255", "10.0.0.1"}, {"a.b.c.d", "10.0.0.1"},
        {"10..0.1", "10.0.0.1"},  {"10.0.0.", "10.0.0.1"},         {"", ""},
    };
    for (const auto& [typed, stored] : cases) {
        w->show();
        w->EditSystemIP->setText(typed);
        phone.boxes.clear();
        Click(w->btnOK);
        // The window closes even when the address is refused, unlike Retry in the connection
        // dialog, which stays open with a message.
        EXPECT_FALSE(w->isVisible());
        EXPECT_EQ(QString(stored), ReadSetting("ZAROIPADDRESS")) << typed;
        EXPECT_EQ(QString(stored), gZaroIpText) << typed;
        EXPECT_TRUE(phone.boxes.empty()) << "a refused text gives no message";
    }
    // The last round stored the empty address, and its numeric form is 0.
    EXPECT_EQ(0u, gZaroIp);
}

TEST_F(NetSetting, OkRewritesTheSelectedProfileAndMakesItCurrent)
{
    // Slot 4 is the only one in use and so is list row 0. OK must map the row back to slot 4.
    WriteLoginProfile(4, {"Office", "LOCAL", "10.0.0.1", "2001", "pw"});
    w->show();
    // Selecting comes first because it fills the fields edited below.
    w->cxComboboxProfile->setCurrentIndex(0);
    w->radioRemote->setChecked(true);
    w->EditSystemIP->setText("10.7.7.7");
    w->Edit_UserID->setText("2002");
    w->Edit_Pw->setText("npw");
    QTest::keyClick(w->Edit_Pw, Qt::Key_Return);
    EXPECT_FALSE(w->isVisible()) << "Enter runs OK";
    TLoginProfile p;
    ASSERT_TRUE(ReadLoginProfile(4, p));
    EXPECT_EQ("REMOTE", p.Mode);
    EXPECT_EQ("10.7.7.7", p.SystemIP);
    EXPECT_EQ("2002", p.UserID);
    EXPECT_EQ("npw", p.Password);
    EXPECT_EQ("Profile4", CurrentProfileKey());
    EXPECT_EQ("REMOTE", ReadSetting("REMOTEMODE"));
    // Before the first log-in the chosen adapter is stored.
    EXPECT_EQ(kDefaultAdapterName, ReadSetting("NETWORKADAPTER"));
    EXPECT_EQ("Wired", ReadSetting("REGISTEREDDESCRIPT")) << "the default row repeats the first description";

    // Esc closes without saving.
    w->show();
    w->EditSystemIP->setText("10.8.8.8");
    QTest::keyClick(w->EditSystemIP, Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ("10.7.7.7", ReadSetting("ZAROIPADDRESS"));
}

TEST_F(NetSetting, AddEditAndDeleteProfiles)
{
    w->show();
    // Goes into slot 1, the first free one.
    AddProfile("Office", "10.0.0.1", "2001", "pw");
    EXPECT_EQ(1, w->cxComboboxProfile->count());
    EXPECT_EQ("", CurrentProfileKey()) << "a new profile does not become current";
    TLoginProfile p;
    ASSERT_TRUE(ReadLoginProfile(1, p));
    EXPECT_EQ("Office", p.Name);
    EXPECT_EQ("10.0.0.1", p.SystemIP);

    // The editor for a new profile starts empty, Local, "0.0.0.0".
    RunEditor([this] { Click(w->btnSetting_New); },
              [](TFormProfileSetting* e) {
                  EXPECT_TRUE(e->EditProfileName->text().isEmpty());
                  EXPECT_TRUE(e->radioLocal->isChecked());
                  EXPECT_EQ("0.0.0.0", e->EditSystemIP->text());
                  EXPECT_TRUE(e->LabelTitle->text().endsWith(GetText("com_new")));
              },
              false);
    EXPECT_EQ(1, w->cxComboboxProfile->count()) << "Cancel stores nothing";

    // A name another profile has: refused, the editor stays open.
    bool stayedOpen = false;
    // The fill function presses OK itself and notes whether the editor is still up. The false at
    // the end then makes RunEditor leave with Cancel, as the refused editor would otherwise stay
    // open and the click would not return.
    RunEditor([this] { Click(w->btnSetting_New); },
              [&](TFormProfileSetting* e) {
                  e->EditProfileName->setText("Office");
                  Click(e->btnOK);
                  stayedOpen = e->isVisible();
              },
              false);
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(phone.Shown("net_profile_message02"));
    EXPECT_EQ(1, w->cxComboboxProfile->count());

    // An empty name closes with OK and stores nothing.
    AddProfile("");
    EXPECT_EQ(1, w->cxComboboxProfile->count());

    // Edit renames the current profile: it stays current (the key is kept).
    SetCurrentProfileKey("Profile1");
    // Takes slot 2. The list must go on showing "Office" after this, because Edit works on the
    // selected profile.
    AddProfile("Home", "10.0.0.2");
    ASSERT_EQ("Office", w->cxComboboxProfile->currentText());
    RunEditor([this] { Click(w->btnSetting_Edit); },
              [](TFormProfileSetting* e) {
                  EXPECT_EQ("Office", e->EditProfileName->text());
                  EXPECT_TRUE(e->LabelTitle->text().endsWith(GetText("com_edit")));
                  e->EditProfileName->setText("Office2");
              });
    // The current profile is held by slot key and not by name, so a new name leaves it valid.
    EXPECT_EQ("Profile1", CurrentProfileKey());
    EXPECT_EQ("Office2", w->cxComboboxProfile->currentText());
    // Edit to the name of another profile is refused as Add refuses it.
    phone.boxes.clear();
    RunEditor([this] { Click(w->btnSetting_Edit); },
              [&](TFormProfileSetting* e) {
                  e->EditProfileName->setText("Home");
                  Click(e->btnOK);
                  stayedOpen = e->isVisible();
              },
              false);
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(phone.Shown("net_profile_message02"));
    // FindProfileSlot() gives slot numbers from 1, and 0 when no profile has the name.
    EXPECT_EQ(2, FindProfileSlot("Home"));
    EXPECT_EQ(1, FindProfileSlot("Office2")) << "the refused edit stored nothing";

    // Delete the current one: no question, the key left on an empty slot,
    // nothing selected next time.
    Click(w->btnSetting_Del);
    // The slot is emptied and not closed up: "Home" keeps slot 2 and is the one row left in the
    // list.
    EXPECT_EQ(0, FindProfileSlot("Office2"));
    EXPECT_EQ("Profile1", CurrentProfileKey());
    EXPECT_EQ(-1, w->cxComboboxProfile->currentIndex());
    EXPECT_EQ(1, w->cxComboboxProfile->count());
}

TEST_F(NetSetting, TenProfilesAtMost)
{
    // Slots count from 1. The names P1, P2 and so on differ from the one added below, so the
    // refusal is for lack of room and not for a name already taken.
    for (int slot = 1; slot <= kProfileSlots; ++slot)
        WriteLoginProfile(slot, {QString("P%1").arg(slot), "LOCAL", "", "", ""});
    w->show();
    AddProfile("Eleventh");
    EXPECT_TRUE(phone.Shown("net_profile_message01"));
    EXPECT_EQ(0, FindProfileSlot("Eleventh"));
    EXPECT_EQ(kProfileSlots, w->cxComboboxProfile->count());
}

TEST_F(NetSetting, AnAdapterChangeAfterTheFirstLogInAsksAndEndsTheProgram)
{
    // Stands for the state after the first log-in. From here on OK compares the chosen adapter
    // with the one in use and asks before it stores another.
    gProtocolInitialised = true;
    gLoginAdapterName = "eth0";
    WriteSetting("NETWORKADAPTER", "eth0");
    WriteSetting("REGISTEREDDESCRIPT", "Wired");
    w->show();
    EXPECT_EQ(0, w->ComboBoxMacAddrList->currentIndex());

    // The same adapter: nothing written, no question.
    Click(w->btnOK);
    EXPECT_TRUE(phone.boxes.empty());

    // Another one, and Cancel: nothing saved, the window stays hidden.
    w->show();
    w->ComboBoxMacAddrList->setCurrentIndex(1);
    w->EditSystemIP->setText("10.3.3.3");
    // 2 answers the question with Cancel; the 1 further down answers it with OK.
    phone.answers = {2};
    Click(w->btnOK);
    ASSERT_EQ(1u, phone.boxes.size());
    EXPECT_TRUE(phone.boxes[0].modal);
    EXPECT_EQ(1, phone.boxes[0].buttons);
    EXPECT_EQ(1, phone.boxes[0].kind) << "the question icon";
    EXPECT_EQ(GetText("com_confirm"), phone.boxes[0].caption);
    EXPECT_EQ(GetText("net_adapter_message01"), phone.boxes[0].text);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ("eth0", ReadSetting("NETWORKADAPTER"));
    EXPECT_FALSE(gAdapterChanged);

    // OK: the adapter is stored and the program is told to end.
    w->show();
    w->ComboBoxMacAddrList->setCurrentIndex(1);
    phone.answers = {1};
    Click(w->btnOK);
    // Name and description both come from row 1 of the table and are stored together.
    EXPECT_EQ("wlan0", ReadSetting("NETWORKADAPTER"));
    EXPECT_EQ("Radio", ReadSetting("REGISTEREDDESCRIPT"));
    EXPECT_TRUE(gAdapterChanged);
    EXPECT_FALSE(w->isVisible());
    // Both flags are global, and other fixtures do not reset them.
    gProtocolInitialised = false;
    gAdapterChanged = false;
}

TEST_F(NetSetting, NoHashInTheFieldsAProfileIsMadeOf)
{
    w->show();
    for (QLineEdit* e : {w->Edit_UserID, w->EditSystemIP, FormProfileSetting->EditProfileName,
                         FormProfileSetting->Edit_UserID, FormProfileSetting->EditSystemIP}) {
        e->setFocus();
        e->clear();
        // Typed as key events, because setText() would go past a filter on typing. Of "a#b" only
        // the "#" is dropped; the characters around it stay.
        QTest::keyClicks(e, "a#b");
        EXPECT_EQ("ab", e->text()) << e->objectName().toStdString();
    }
    // The password takes a "#": it is the last field.
    w->Edit_Pw->clear();
    QTest::keyClicks(w->Edit_Pw, "a#b");
    EXPECT_EQ("a#b", w->Edit_Pw->text());
    EXPECT_EQ(20, w->Edit_UserID->maxLength());
    EXPECT_EQ(50, w->EditSystemIP->maxLength());
    // The address field is shorter in the editor than in the settings window: 20 characters
    // against 50.
    EXPECT_EQ(20, FormProfileSetting->EditSystemIP->maxLength());
}

} // namespace

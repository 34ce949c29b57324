// The dialing rules window on real settings ("NULL" for a missing CO code,
// the "=" refusal after the codes are stored, the area-dial box) and call
// forwarding: the key sequences of the table, and the window's keys reaching
// a key link through the real key queue on a manual clock, the password's
// keys marked secret.
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <mutex>

#include "core/UnitBtnEvent.h"
#include "phone/OptionWindowsTest.h"
#include "phone/UnitDialingRules.h"
#include "phone/UnitForwardSetting.h"
#include "platform/Clock.h"
#include "platform/IniFile.h"

using namespace optiontest;

namespace {

// --- dialing rules ------------------------------------------------------------------

class DialingRules : public OptionWindows {
protected:
    // The base prepares the settings first and the window comes after; TearDown goes the other way
    // round, so the window does not outlive what the base set up.
    void SetUp() override
    {
        OptionWindows::SetUp();
        w = std::make_unique<TFormDialingRules>();
    }
    void TearDown() override
    {
        w.reset();
        OptionWindows::TearDown();
    }
    std::unique_ptr<TFormDialingRules> w;
};

TEST_F(DialingRules, AMissingCoCodeShowsAndSavesAsNull)
{
    w->show();
    EXPECT_EQ("NULL", w->EditCoAccessCode->text());
    EXPECT_FALSE(w->CheckBoxAreaDial->isChecked());
    EXPECT_EQ(w->EditCoAccessCode, w->focusWidget());
    Click(w->btnSave);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ("NULL", vplat::IniReadString(gAppFolder + "/zaro.ini", "IPKTS", "COACCESSCODE", "<none>"));
}

TEST_F(DialingRules, AnInsertNumberWithEqualsIsRefusedAfterTheCodesAreStored)
{
    // The window already exists, built in SetUp, so finding these values after show() means that
    // they are loaded at each showing and not at creation.
    WriteSetting("PREFIXDIALNUMBER", "77");
    WriteSetting("PAUSETIME", "1500");
    WriteSetting("DIALAREACODE", "sure");
    w->show();
    EXPECT_TRUE(w->CheckBoxAreaDial->isChecked()) << "any stored text checks the box";
    EXPECT_EQ("1500", w->EditPauseTime->text());
    w->EditCoAccessCode->setText(" 9 ");
    w->EditPBXAccessCode->setText("8");
    w->EditIPAccessCode->setText("#7");
    w->EditCountyCode->setText("82");
    w->EditAreaCode->setText("31");
    w->EditInternationalAC->setText("001");
    w->EditFilteringCode1->setText("0");
    w->EditFilteringCode3->setText("00");
    w->EditPrefixDialingNumber->setText("12=3");
    w->EditPauseTime->setText("2000");
    // Return in an edit saves like the button. The codes are written before the insert number is
    // checked, so after the refusal they are new while PREFIXDIALNUMBER and PAUSETIME keep 77 and
    // 1500.
    QTest::keyClick(w->EditPauseTime, Qt::Key_Return);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(phone.Shown("dr_message01"));
    EXPECT_EQ("9", ReadSetting("COACCESSCODE")) << "stored trimmed";
    EXPECT_EQ("8", ReadSetting("PBXACCESSCODE"));
    EXPECT_EQ("#7", ReadSetting("IPCOACCESSCODE"));
    EXPECT_EQ("82", ReadSetting("MYCOUNTRYCODE"));
    EXPECT_EQ("31", ReadSetting("MYAREACODE"));
    EXPECT_EQ("001", ReadSetting("INTERNATIONALCODE"));
    EXPECT_EQ("YES", ReadSetting("DIALAREACODE"));
    EXPECT_EQ("0", ReadSetting("FILTERINGCODE1"));
    EXPECT_EQ("", ReadSetting("FILTERINGCODE2"));
    EXPECT_EQ("00", ReadSetting("FILTERINGCODE3"));
    EXPECT_EQ("77", ReadSetting("PREFIXDIALNUMBER"));
    EXPECT_EQ("1500", ReadSetting("PAUSETIME"));

    w->EditPrefixDialingNumber->setText(" 123 ");
    w->CheckBoxAreaDial->setChecked(false);
    // The pause time was not typed again: the edit still holds 2000 from the refused try, and this
    // save stores it.
    Click(w->btnSave);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ("123", ReadSetting("PREFIXDIALNUMBER"));
    EXPECT_EQ("2000", ReadSetting("PAUSETIME"));
    // An unchecked box is stored as empty text, since any other text, even "NO", would check it at
    // the next showing.
    EXPECT_EQ("", ReadSetting("DIALAREACODE"));

    w->show();
    w->EditCountyCode->setText("1");
    QTest::keyClick(w->EditCountyCode, Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ("82", ReadSetting("MYCOUNTRYCODE")) << "Esc saves nothing";
}

// --- forwarding -------------------------------------------------------------------

struct K {
    int code;
    bool queued = false;
    bool secret = false;
};

// The cast is needed because a braced initialiser does not allow an int variable to be narrowed to
// uint8_t.
std::vector<TForwardKey> Keys(std::initializer_list<K> keys)
{
    std::vector<TForwardKey> v;
    for (const K& k : keys)
        v.push_back({uint8_t(k.code), k.queued, k.secret});
    return v;
}

TEST(ForwardSequence, TheTableOfTheKeys)
{
    // The keys of the digits 1 to 4, marked secret as they are typed as a password.
    const K s16{16, false, true}, s17{17, false, true}, s18{18, false, true}, s19{19, false, true};
    struct Case {
        const char* what;
        std::vector<TForwardKey> got;
        std::vector<TForwardKey> want;
    };
    // The arguments are clear, remote, password, type, speed and number. Clearing ignores the last
    // three, so "55" leaves no keys. Setting marks 110 as queued; then come 25 and the password if
    // remote, the type's key and the number. "busy 205" is 17 for type 2, then 17, 25, 20 for the
    // digits. Speed puts 108 before the number, and type 0 ends with 27 as clearing does.
    const Case cases[] = {
        {"clear", ForwardKeySequence(true, false, "", 0, false, ""), Keys({{110}, {100}, {27}})},
        {"clear remote 1234", ForwardKeySequence(true, true, "1234", 2, true, "55"),
         Keys({{110}, {100}, {25}, s16, s17, s18, s19, {27}})},
        {"busy 205", ForwardKeySequence(false, false, "", 2, false, "205"),
         Keys({{110, true}, {100}, {17}, {17}, {25}, {20}})},
        {"unconditional remote speed", ForwardKeySequence(false, true, "9*", 1, true, "12"),
         Keys({{110, true}, {100}, {25}, {24, false, true}, {26, false, true}, {16}, {108}, {16}, {17}})},
        {"busy or no answer 0#", ForwardKeySequence(false, false, "", 4, false, "0#"),
         Keys({{110, true}, {100}, {19}, {25}, {27}})},
        {"no type chosen", ForwardKeySequence(false, false, "", 0, true, "205"),
         Keys({{110, true}, {100}, {27}})},
        {"no type chosen, remote", ForwardKeySequence(false, true, "1", 0, false, "205"),
         Keys({{110, true}, {100}, {25}, s16, {27}})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.want, c.got) << c.what;
}

// The keys the worker sends, with their secret marks.
class RecordingLink : public TKeyLink {
public:
    void SendKey(uint8_t code) override { Add(code, false); }
    void SendSecretKey(uint8_t code) override { Add(code, true); }
    void SendDialString(const QByteArray&) override { }
    // Returns a copy made under the lock, because the worker's thread may be adding keys while the
    // test reads.
    std::vector<std::pair<int, bool>> Sent()
    {
        std::lock_guard<std::mutex> g(m_lock);
        return m_sent;
    }

private:
    void Add(uint8_t code, bool secret)
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_sent.emplace_back(code, secret);
    }
    std::mutex m_lock;
    std::vector<std::pair<int, bool>> m_sent;
};

class Forward : public OptionWindows {
protected:
    void SetUp() override
    {
        OptionWindows::SetUp();
        gSpeakerOn = false;
        worker = std::make_unique<TThreadBtnStrEvent>(link, &clock);
        worker->Start();
        // Set after the worker has started and cleared before it is stopped, so the window does
        // not queue keys to a thread that is not running.
        gBtnEventThread = worker.get();
        w = std::make_unique<TFormForwardSetting>();
    }
    void TearDown() override
    {
        w.reset();
        gBtnEventThread = nullptr;
        worker->Stop();
        worker.reset();
        OptionWindows::TearDown();
    }
    // Runs the queue to its end, stepping the clock over each wait.
    bool Drain()
    {
        // WaitDueUs() is negative when no wait is pending; otherwise the clock jumps straight to
        // the due time. The worker has its own thread, so this repeats until it reports idle.
        return vtest::WaitUntil([this] {
            const int64_t due = worker->WaitDueUs();
            if (due >= 0)
                clock.SetUs(due);
            return worker->Idle();
        });
    }
    std::vector<std::pair<int, bool>> Codes(std::initializer_list<int> plain, int secretFrom = -1,
                                            int secretTo = -1)
    {
        std::vector<std::pair<int, bool>> v;
        int i = 0;
        for (int c : plain) {
            // Both ends count, by position in the list. With the defaults of -1 no position is low
            // enough, so no key is marked.
            v.emplace_back(c, i >= secretFrom && i <= secretTo);
            ++i;
        }
        return v;
    }

    vplat::ManualClock clock;
    RecordingLink link;
    std::unique_ptr<TThreadBtnStrEvent> worker;
    std::unique_ptr<TFormForwardSetting> w;
};

TEST_F(Forward, ClearRemoteSendsThePasswordAsSecretKeysAndStaysOpen)
{
    w->show();
    EXPECT_TRUE(w->cxRadioClear->isChecked());
    w->cxChkRemote->setChecked(true);
    w->EditPwd->setText("1234");
    Click(w->btnOK);
    ASSERT_TRUE(Drain());
    // Positions 3 to 6 are the four password digits. The 25 before them and the closing 27 have to
    // stay plain.
    EXPECT_EQ(Codes({110, 100, 25, 16, 17, 18, 19, 27}, 3, 6), link.Sent());
    EXPECT_TRUE(w->isVisible());
}

TEST_F(Forward, SetBusyQueuesTheSpeakerKeyAndCloses)
{
    w->show();
    w->cxRadioBusy->click();
    ASSERT_EQ(2, w->ForwardType);
    w->EditNumber->setText("205");
    Click(w->btnOK);
    ASSERT_TRUE(Drain());
    EXPECT_EQ(Codes({110, 100, 17, 17, 25, 20}), link.Sent());
    EXPECT_FALSE(w->isVisible());
}

TEST_F(Forward, RefusalsSendNothing)
{
    w->show();
    w->cxRadioUncon->click();
    w->cxChkRemote->setChecked(true);
    w->EditNumber->setText("205");
    Click(w->btnOK);
    EXPECT_EQ(w->EditPwd, w->focusWidget()) << "the empty password";
    w->EditPwd->setText("12");
    // The password is filled by now, so this click gets past that check and stops at the number.
    w->EditNumber->clear();
    Click(w->btnOK);
    EXPECT_EQ(w->EditNumber, w->focusWidget()) << "the empty number";
    // With a call up the button does nothing, clear included.
    gSpeakerOn = true;
    w->cxRadioClear->click();
    Click(w->btnOK);
    gSpeakerOn = false;
    // Draining first makes the empty list meaningful: a key still waiting in the queue would
    // otherwise go unnoticed.
    ASSERT_TRUE(Drain());
    EXPECT_TRUE(link.Sent().empty());
    EXPECT_TRUE(phone.boxes.empty()) << "no message";
    EXPECT_TRUE(w->isVisible());
    // The window takes no keys.
    QTest::keyClick(w->EditNumber, Qt::Key_Escape);
    EXPECT_TRUE(w->isVisible());
}

} // namespace

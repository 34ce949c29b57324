// The key-event worker on a manual clock: the key codes of every mode and
// kind, the pacing (190 ms before dial-pad and feature keys and each digit,
// none before flex keys), the speaker key's flush, the pauses, the volume
// flags, the recording refusal and the refusal of numbers too long to
// dial; and the dial-string rules over tables of numbers and settings.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/TestEnv.h"
#include "core/Services.h"
#include "core/UnitBtnEvent.h"
#include "core/UnitCommonProc.h"
#include "core/UnitDialRules.h"
#include "core/UnitGlobals.h"
#include "core/UnitLamp.h"
#include "core/UnitLanguage.h"
#include "core/UnitRecordNotice.h"
#include "core/UnitRegister.h"
#include "core/UnitRegisterTimer.h"
#include "core/UnitSessionTimer.h"
#include "platform/Clock.h"

namespace {

// What the worker sent, stamped with the manual clock's milliseconds.
class RecordingLink : public TKeyLink {
public:
    // The clock is held by reference, so it has to outlive the link; the fixture declares its
    // clock before the link for this reason.
    explicit RecordingLink(const vplat::Clock& clock) : m_clock(clock) { }
    void SendKey(uint8_t code) override { Add("k" + std::to_string(code)); }
    void SendDialString(const QByteArray& text) override { Add("d" + text.toStdString()); }

    struct Sent {
        std::string what;
        int64_t ms;
    };
    std::vector<Sent> Log() const
    {
        // SendKey is reached from the worker and also straight from the thread that calls
        // SendKeyEvent, as the speaker key shows, so the log is copied under the lock and callers
        // walk their own copy.
        std::lock_guard<std::mutex> lk(m_lock);
        return m_log;
    }
    // "k20@190 k148@190" style: each key press is followed by its release,
    // which the link's SendKey stands for, so one entry per key.
    std::string Text() const
    {
        std::string s;
        for (const Sent& e : Log())
            s += (s.empty() ? "" : " ") + e.what + "@" + std::to_string(e.ms);
        return s;
    }

private:
    void Add(const std::string& what)
    {
        std::lock_guard<std::mutex> lk(m_lock);
        // The stamp is the clock's absolute time. The fixture's clock starts at 1000 ms, so a key
        // sent without a wait reads "@1000" in Text(), while Worker::Send subtracts the start and
        // gives "@0".
        m_log.push_back({what, m_clock.NowMs()});
    }
    const vplat::Clock& m_clock;
    mutable std::mutex m_lock;
    std::vector<Sent> m_log;
};

// Stands in for the phone window and notes the calls in order, so a test can check what happened
// around a key as well as the key itself. Message boxes go to a separate list and are answered
// with 0 at once, so a refusal never blocks.
class WorkerWindows : public PhoneWindowServices {
public:
    int ExecuteMessageDlg(const QString&, const QString& text, int, bool, int, int kind) override
    {
        boxes.push_back(text);
        (void)kind;
        return 0;
    }
    void ClearSpeakerOn() override { calls.push_back("ClearSpeakerOn"); }
    void SetPendingKeyTone(const QString& file) override
    {
        // Just the file name is kept, so the expected text does not depend on where the
        // application directory lies.
        calls.push_back("Tone:" + QFileInfo(file).fileName());
    }
    void PlayPendingKeyTone() override { calls.push_back("Play"); }
    void SaveVolumeForKeys() override { calls.push_back("SaveVolume"); }
    void StartRecoverVolDelay() override { calls.push_back("RecoverVolume"); }
    void RestartRecoverSendPlayOut() override { calls.push_back("RecoverPlayout"); }
    std::vector<QString> calls;
    std::vector<QString> boxes;
};

class Contacts : public ContactsServices {
public:
    bool LookupNumberByName(const QString& name, QString& number) override
    {
        // One name is known. For any other the method returns false and leaves number as it was.
        if (name != QLatin1String("Alice"))
            return false;
        number = QStringLiteral("205");
        return true;
    }
};

// Runs the real worker thread against a manual clock. Nothing that waits moves on until RunWorker
// sets the clock, so the millisecond stamps are exact and do not depend on the machine's speed.
class Worker : public ::testing::Test {
protected:
    void SetUp() override
    {
        gPhoneWindowServices = &windows;
        gContactsServices = &contacts;
        // This selects the generation that takes a whole number in one message, which the mode 3
        // tests expect as a "d" entry. WholeStringOnTheOlderGenerationGoesKeyByKey turns it off.
        gLastP5System = true;
        gSpeakerOn = false;
        gLed33On = false;
        gNoSoundDevice = false;
        gVolumeDownPending = false;
        gVolumeUpPending = false;
        gPbxRecording = false;
        gPbxRecordingOwnCall = false;
        gSrtpDisabled = false;
        // Settings are stored outside the fixture and a dial walk can write one itself (PAUSETIME
        // becomes 3000), so each test puts them back before it starts.
        for (const char* k :
             {"COACCESSCODE", "PBXACCESSCODE", "MYCOUNTRYCODE", "MYAREACODE", "INTERNATIONALCODE",
              "IPCOACCESSCODE", "DIALAREACODE", "PREFIXDIALNUMBER", "PAUSETIME"})
            WriteSetting(QLatin1String(k), QString());
        // The manual clock is made the default before the session timers are rearmed and before
        // the worker starts. TearDown rearms them again after taking the clock away, since the
        // clock dies with the fixture.
        vplat::SetDefaultClock(&clock);
        RearmSessionTimers();
        worker.Start();
        gBtnEventThread = &worker;
    }
    void TearDown() override
    {
        // The global pointer goes first, so no new event can reach a worker that is stopping. The
        // worker must be stopped before the service pointers are cleared, because its thread calls
        // them during a walk, and before the members die: windows and contacts are declared after
        // it and so are destroyed earlier.
        gBtnEventThread = nullptr;
        worker.Stop();
        CloseRecordNotice();
        // The SRTP test leaves this timer enabled at 100 ms; without this it would stay on for the
        // tests that follow.
        RegisterTimer()->SetEnabled(false);
        gPhoneWindowServices = nullptr;
        gContactsServices = nullptr;
        vplat::SetDefaultClock(nullptr);
        RearmSessionTimers();
    }

    // Steps the clock from wait to wait until the worker has nothing left.
    void RunWorker()
    {
        // The bound turns a worker that keeps asking for new waits into a failed test instead of a
        // hang.
        for (int guard = 0; guard < 2000; ++guard) {
            // Until the worker is idle or has published a due time (0 or more) it is still
            // running, and moving the clock then would give its next key a wrong stamp. A failed
            // ASSERT here leaves just RunWorker; the calling test goes on.
            ASSERT_TRUE(vtest::WaitUntil([this] { return worker.Idle() || worker.WaitDueUs() >= 0; }));
            if (worker.Idle())
                return;
            const int64_t due = worker.WaitDueUs();
            // The clock jumps exactly to the due time, not past it. For "12" begun at 1000 ms it
            // stops at 1190 and 1380, which Send reports as 190 and 380.
            clock.SetUs(due);
            // The worker wakes on its own thread some time after the clock moves. Waiting until
            // its due time changes keeps the loop from taking the old wait for a new one.
            ASSERT_TRUE(vtest::WaitUntil([this, due] { return worker.WaitDueUs() != due || worker.Idle(); }));
        }
        FAIL() << "worker never went idle";
    }

    // Sends one event, runs the worker dry and returns what that event added to the log, timed
    // from its start. This lets a test call it several times in a row without clearing the log.
    std::string Send(int mode, int key, const QString& text = QString(), int kind = 0, bool tone = false,
                     bool outside = false, const QString& outsideText = QString())
    {
        const int64_t start = clock.NowMs();
        const size_t before = link.Log().size();
        SendKeyEvent(mode, uint8_t(key), text, tone ? 1 : 0, kind, outside ? 1 : 0, outsideText);
        RunWorker();
        // Only what this event sent, in milliseconds from its start.
        const auto log = link.Log();
        std::string s;
        for (size_t i = before; i < log.size(); ++i)
            s += (s.empty() ? "" : " ") + log[i].what + "@" + std::to_string(log[i].ms - start);
        return s;
    }

    // Declaration order is construction order: link and worker both take the clock, and worker
    // takes the link. The start value is in microseconds, so 1000000 is the 1000 ms seen in
    // link.Text().
    vplat::ManualClock clock{1000000};
    RecordingLink link{clock};
    TThreadBtnStrEvent worker{link, &clock};
    WorkerWindows windows;
    Contacts contacts;
};

TEST_F(Worker, KeyCodesOfModeOne)
{
    struct Case {
        int key;
        std::string sent;
    };
    // In mode 1 the digits 1 to 9 become 16 to 24, 0 becomes 25, and 10 and 11 become 26 and 27.
    // The other keys listed keep their number. The split in pacing is not by size: 12, 43 and 79
    // go at once, 96 to 111 wait 190 ms, and 112 and 255 go at once again.
    const Case cases[] = {
        {0, "k25@190"},    {1, "k16@190"},    {5, "k20@190"},  {9, "k24@190"},  {10, "k26@190"},
        {11, "k27@190"},   {96, "k96@190"},   {97, "k97@190"}, {98, "k98@190"}, {103, "k103@190"},
        {109, "k109@190"}, {111, "k111@190"}, {43, "k43@0"},   {12, "k12@0"},   {79, "k79@0"},
        {112, "k112@0"},   {255, "k255@0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const size_t before = link.Log().size();
        const int64_t start = clock.NowMs();
        SendKeyEvent(1, uint8_t(c.key));
        RunWorker();
        const auto log = link.Log();
        // The count is asserted first so that log.back() below is known to belong to this key and
        // not to the one before.
        ASSERT_EQ(log.size(), before + 1);
        EXPECT_EQ(log.back().what + "@" + std::to_string(log.back().ms - start), c.sent);
    }
}

// Flex key 12 leaves as code 43 and without a wait, so its stamp is still the clock's start value.
TEST_F(Worker, FlexKeyGoesAtOnce)
{
    SendFlexKey(12);
    RunWorker();
    EXPECT_EQ(link.Text(), "k43@1000");
}

// The pause adds to the normal pacing and does not replace it: 2 goes at 380, the pause ends at
// 3380, and 3 follows one 190 ms step later at 3570.
TEST_F(Worker, DialKeyByKeyWithPacingAndPause)
{
    // "PAUSETIME" empty: 3000 ms, and the default is stored.
    EXPECT_EQ(Send(2, 0, QStringLiteral("12P34")), "k16@190 k17@380 k18@3570 k19@3760");
    EXPECT_EQ(ReadSetting(QStringLiteral("PAUSETIME")), QStringLiteral("3000"));
    // The volume is saved before the first key and recovered after the last, so these two calls
    // bracket the walk.
    EXPECT_EQ(windows.calls.front(), QStringLiteral("SaveVolume"));
    EXPECT_EQ(windows.calls.back(), QStringLiteral("RecoverVolume"));
}

TEST_F(Worker, DialCharactersAndSkips)
{
    WriteSetting(QStringLiteral("PAUSETIME"), QStringLiteral("500"));
    // The full stop is dialled as the star key, 26. Hyphen, brackets and space send nothing and
    // cost no time: the stop goes at 760 and the 9 at 950. The comma is a pause like P, so the 1
    // goes at 950 + 500 + 190 = 1640.
    EXPECT_EQ(Send(2, 0, QStringLiteral("0*#.-( )9,1")), "k25@190 k26@380 k27@570 k26@760 k24@950 k16@1640");
}

// The 1 is sent, the pause cannot be read as a number, and the 2 is never reached. The walk still
// ends through the volume recovery, which must not be skipped on this path.
TEST_F(Worker, PauseThatIsNotANumberEndsTheWalk)
{
    WriteSetting(QStringLiteral("PAUSETIME"), QStringLiteral("soon"));
    EXPECT_EQ(Send(2, 0, QStringLiteral("1P2")), "k16@190");
    EXPECT_EQ(windows.calls.back(), QStringLiteral("RecoverVolume"));
}

TEST_F(Worker, PrefixGoesInAtEachEquals)
{
    WriteSetting(QStringLiteral("PREFIXDIALNUMBER"), QStringLiteral("9"));
    // The prefix is put in as ordinary digits, so in a key walk it is paced like the rest: the 9
    // goes at 190 and the 1 at 380. In mode 3 it lands in the middle of the string, where the
    // equals sign stood.
    EXPECT_EQ(Send(2, 0, QStringLiteral("=12")), "k24@190 k16@380 k17@570");
    EXPECT_EQ(Send(3, 0, QStringLiteral("1=2")), "d192@0");
}

// Kind 1 sends key 98 at once, before the number. The first digit then comes at 380 and not 190,
// as an extra 190 ms separates the feature key from the digit's own wait.
TEST_F(Worker, TransferAndConferenceKinds)
{
    EXPECT_EQ(Send(2, 0, QStringLiteral("205"), 1), "k98@0 k17@380 k25@570 k20@760");
}

// Kind 2 starts like kind 1, then sends key 110 3000 ms after the last digit: 760 + 3000 = 3760.
TEST_F(Worker, UnscreenedTransferEndsWithTheSpeakerKey)
{
    EXPECT_EQ(Send(2, 0, QStringLiteral("205"), 2), "k98@0 k17@380 k25@570 k20@760 k110@3760");
}

// Kind 3 puts key 101 in front, and the dial message follows 190 ms later. In a whole string the
// comma is not timed here but travels as P.
TEST_F(Worker, ConferenceKindAndDialMessage)
{
    EXPECT_EQ(Send(3, 0, QStringLiteral("12,34"), 3), "k101@0 d12P34@190");
}

// With gLastP5System off, a mode 3 event falls back to the key walk, with the same codes and
// pacing as mode 2.
TEST_F(Worker, WholeStringOnTheOlderGenerationGoesKeyByKey)
{
    gLastP5System = false;
    EXPECT_EQ(Send(3, 0, QStringLiteral("12")), "k16@190 k17@380");
}

// An IP address gets its own access code in front and a closing #, and keeps its dots.
TEST_F(Worker, AddressNumbers)
{
    WriteSetting(QStringLiteral("IPCOACCESSCODE"), QStringLiteral("77"));
    EXPECT_EQ(Send(3, 0, QStringLiteral("192.168.0.10")), "d77192.168.0.10#@0");
}

// The outside flag adds the access code 9, and the hyphen is gone by the time the string is sent:
// 555-0100 becomes 95550100.
TEST_F(Worker, OutsideLineNumberGetsTheAccessCode)
{
    WriteSetting(QStringLiteral("COACCESSCODE"), QStringLiteral("9"));
    EXPECT_EQ(Send(3, 0, QStringLiteral("555-0100"), 0, false, true), "d95550100@0");
}

TEST_F(Worker, NameIsDialledAsItsNumber)
{
    EXPECT_EQ(Send(3, 0, QStringLiteral("Alice")), "d205@0");
}

TEST_F(Worker, SpeakerKeyFlushesTheQueue)
{
    // Three walks are queued, so the flush has to end the one in progress and also drop the two
    // behind it.
    gSpeakerOn = true;
    for (int i = 0; i < 3; ++i)
        SendKeyEvent(2, 0, QStringLiteral("123"));
    // The first walk is under way when the speaker key comes.
    ASSERT_TRUE(vtest::WaitUntil([this] { return worker.WaitDueUs() >= 0; }));
    SendKeyEvent(1, kKeySpeaker);
    // This is checked before RunWorker and with the clock unmoved: the speaker key is sent inside
    // SendKeyEvent itself and does not pass through the queue.
    EXPECT_EQ(link.Text(), "k110@1000");
    EXPECT_FALSE(gSpeakerOn);
    EXPECT_EQ(windows.calls.back(), QStringLiteral("ClearSpeakerOn"));
    RunWorker();
    // The text is unchanged after the worker has run dry, so no digit of the three numbers slipped
    // out behind the speaker key.
    EXPECT_EQ(link.Text(), "k110@1000");
    EXPECT_EQ(worker.QueueLength(), 0);
    // The next accepted event is performed normally.
    EXPECT_EQ(Send(1, 5), "k20@190");
}

// kBtnKindQueuedSpeaker turns the flush off: the key 1 queued earlier is still sent at 1190, and
// the speaker key takes its own 190 ms step and goes at 1380.
TEST_F(Worker, QueuedSpeakerKeyWaitsItsTurn)
{
    SendKeyEvent(1, 1);
    SendKeyEvent(1, kKeySpeaker, QString(), 0, kBtnKindQueuedSpeaker);
    RunWorker();
    EXPECT_EQ(link.Text(), "k16@1190 k110@1380");
}

// The two flags are mutually exclusive: volume down sets its own flag and clears the one that
// volume up had set. With gLed33On set, a press of volume up leaves the down flag standing.
TEST_F(Worker, VolumeKeysSetThePendingFlags)
{
    Send(1, kKeyVolumeUp);
    EXPECT_TRUE(gVolumeUpPending.load());
    EXPECT_FALSE(gVolumeDownPending.load());
    Send(1, kKeyVolumeDown);
    EXPECT_TRUE(gVolumeDownPending.load());
    EXPECT_FALSE(gVolumeUpPending.load());
    gLed33On = true;
    Send(1, kKeyVolumeUp);
    EXPECT_TRUE(gVolumeDownPending.load());
}

TEST_F(Worker, KeyToneIsPlayedOnTheUiThreadBeforeTheKey)
{
    const QString sound = AppFile(QStringLiteral("\\Sound\\"));
    // The directory is made first because opening a QFile for writing does not create missing
    // directories. The file's path comes from the NUM_5 setting, the same place from which key 5
    // gets its tone.
    QDir().mkpath(sound);
    QFile f(ReadSetting(QStringLiteral("NUM_5")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Four bytes are enough, as WorkerWindows only notes the file name and plays nothing.
    f.write("RIFF");
    f.close();
    gVoiceChannels = 1;
    EXPECT_EQ(Send(1, 5, QString(), 0, true), "k20@190");
    gVoiceChannels = 0;
    const std::vector<QString> expected
        = {QStringLiteral("RecoverPlayout"), QStringLiteral("Tone:five.wav"), QStringLiteral("Play")};
    EXPECT_EQ(windows.calls, expected);
    QFile::remove(f.fileName());
    windows.calls.clear();
    // Without the file the key still goes after its wait.
    EXPECT_EQ(Send(1, 5, QString(), 0, true), "k20@190");
    EXPECT_TRUE(windows.calls.empty());
}

// The second argument of SetPbxRecording tells whether the recorded call is the station's own. The
// lock-out must also stop the speaker key, which otherwise goes out at once past the queue.
TEST_F(Worker, ThirdPartyRecordingRefusesEveryKey)
{
    SetPbxRecording(true, false);
    ASSERT_TRUE(IsThirdPartyRecording());
    SendKeyEvent(1, 5);
    SendKeyEvent(1, kKeySpeaker);
    SendKeyEvent(3, 0, QStringLiteral("205"));
    RunWorker();
    EXPECT_TRUE(link.Log().empty());
    ASSERT_TRUE(RecordNoticeShown());
    EXPECT_EQ(FormMessageDlgRecording->LabelDisplayText->text(), GetText("3rd_call_recording_now"));
    // A recording of the station's own call locks nothing.
    SetPbxRecording(true, true);
    EXPECT_FALSE(RecordNoticeShown());
    EXPECT_EQ(Send(1, 5), "k20@190");
    // The end of the recording lifts the lock-out.
    SetPbxRecording(true, false);
    // The lock-out was set again just before this, so the key 6 below shows that the end of the
    // recording lifts it.
    SetPbxRecording(false, false);
    EXPECT_EQ(Send(1, 6), "k21@190");
}

TEST_F(Worker, NumbersTooLongAreRefusedNotCut)
{
    const QString fifty(50, QLatin1Char('1'));
    // Fifty characters is the longest string that mode 3 accepts, and it goes out whole. The next
    // call has 51 and sends nothing at all, because a shortened number would reach somebody else.
    EXPECT_EQ(Send(3, 0, fifty), "d" + fifty.toStdString() + "@0");
    EXPECT_TRUE(windows.boxes.empty());
    // Refused before the transfer key, so no speaker key ends it either.
    EXPECT_EQ(Send(3, 0, fifty + QStringLiteral("2"), 2), "");
    ASSERT_EQ(windows.boxes.size(), 1u);
    EXPECT_EQ(windows.boxes[0], GetText("info_dial_number_too_long"));
    // The key walk takes 100 positions; one more is refused before any key.
    const QString hundred = QString(99, QLatin1Char('(')) + QStringLiteral("7");
    // The limit counts positions, not keys: 99 brackets and a 7 make 100, so the walk runs and
    // sends a single key at 190. The skipped brackets cost no time.
    EXPECT_EQ(Send(2, 0, hundred), "k22@190");
    EXPECT_EQ(Send(2, 0, hundred + QStringLiteral("8")), "");
    EXPECT_EQ(windows.boxes.size(), 2u);
}

// The command takes effect inside SendKeyEvent, so the flag and the 100 ms registration timer are
// checked before the worker has run.
TEST_F(Worker, SrtpCommandsRepeatTheRegistration)
{
    SendKeyEvent(3, 0, QStringLiteral("mediasecoff"));
    EXPECT_TRUE(gSrtpDisabled);
    EXPECT_TRUE(RegisterTimer()->Enabled());
    EXPECT_EQ(RegisterTimer()->Interval(), 100);
    RunWorker();
    EXPECT_TRUE(link.Log().empty()); // its letters dial nothing
    SendKeyEvent(3, 0, QStringLiteral("mediasecon"));
    EXPECT_FALSE(gSrtpDisabled);
    RunWorker();
}

// The manual clock is never moved here, so the wait for the first digit would not end by itself;
// Stop has to wake it. The limit of one second is therefore measured in real time. TearDown calls
// Stop again, so a second call must do no harm.
TEST_F(Worker, StopDuringAWaitReturnsAtOnce)
{
    SendKeyEvent(2, 0, QStringLiteral("123456789"));
    ASSERT_TRUE(vtest::WaitUntil([this] { return worker.WaitDueUs() >= 0; }));
    const auto t0 = std::chrono::steady_clock::now();
    worker.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
    EXPECT_TRUE(link.Log().empty());
}

// Characters without a key of their own, such as A and the space, come out as 25, the code of 0. A
// caller must therefore drop them first, as the key walk does with the space in
// DialCharactersAndSkips.
TEST(KeyCodes, CharToKeyCode)
{
    const std::pair<char, int> cases[]
        = {{'1', 16}, {'5', 20}, {'9', 24}, {'0', 25}, {'*', 26}, {'.', 26}, {'#', 27}, {'A', 25}, {' ', 25}};
    for (const auto& c : cases)
        EXPECT_EQ(CharToKeyCode(QLatin1Char(c.first)), c.second) << c.first;
}

// ---- Dial-string rules ----

class DialRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        Set("MYCOUNTRYCODE", "82");
        Set("MYAREACODE", "31");
        Set("COACCESSCODE", "9");
        Set("PBXACCESSCODE", "");
        Set("INTERNATIONALCODE", "001");
        Set("IPCOACCESSCODE", "77");
        Set("DIALAREACODE", "");
        Set("PREFIXDIALNUMBER", "");
    }
    static void Set(const char* key, const char* value)
    {
        WriteSetting(QLatin1String(key), QLatin1String(value));
    }
};

TEST_F(DialRules, ComposeTable)
{
    struct Case {
        const char* number;
        const char* outsideText;
        bool outside;
        const char* dialAreaCode;
        const char* pbxCode;
        const char* expected;
    };
    // The own country code is always dropped, the own area code unless DIALAREACODE is YES, and a
    // foreign country code gets 001 in front. The codes stack from the outside in: +1 (212)
    // 555-0100 with PBX code 8 gives 9, 8, 001, 1, 212 and the number. Hyphens in the number stay.
    // An address takes 77 and one closing #, even with the outside flag set, but 10..0.1 is no
    // address and passes unchanged.
    const Case cases[] = {
        {"+82 (31) 123-4567", "", false, "", "", "9123-4567"},
        {"+82 (31) 123-4567", "", false, "YES", "", "931123-4567"},
        {"+82 (2) 555-1234", "", false, "", "", "92555-1234"},
        {"+1 (212) 555-0100", "", false, "", "", "90011212555-0100"},
        {"+1 (212) 555-0100", "", false, "", "8", "980011212555-0100"},
        {"205", "", false, "", "", "205"},
        {"  205  ", "", false, "", "", "205"},
        {"555-0100", "", true, "", "", "9555-0100"},
        {"555-0100", "CO 3", false, "", "", "9555-0100"},
        {"205", "SURE_CO", false, "", "", "9205"},
        {"205", "SURE_CO", false, "", "8", "98205"},
        {"(31) 123-4567", "SURE_CO", false, "", "", "9123-4567"},
        {"192.168.0.10", "", false, "", "", "77192.168.0.10#"},
        {"192*168*0*10#", "", false, "", "", "77192*168*0*10#"},
        {"192.168.0.10", "", true, "", "", "77192.168.0.10#"},
        {"10..0.1", "", false, "", "", "10..0.1"},
        {"+82(31)1234567", "", false, "", "", "91234567"},
        {"", "", false, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        // These two settings are written for each row, because a value left by the row before
        // would change the result.
        Set("DIALAREACODE", c.dialAreaCode);
        Set("PBXACCESSCODE", c.pbxCode);
        EXPECT_EQ(ComposeDialString(QLatin1String(c.number), QLatin1String(c.outsideText), c.outside),
                  QLatin1String(c.expected));
    }
}

TEST_F(DialRules, UnsetAccessCodeReadsNull)
{
    WriteSetting(QStringLiteral("COACCESSCODE"), QStringLiteral("NULL"));
    EXPECT_EQ(ComposeDialString(QStringLiteral("555"), QString(), true), QStringLiteral("NULL555"));
}

TEST_F(DialRules, ApplyTable)
{
    struct Case {
        const char* number;
        const char* dialAreaCode;
        const char* prefix;
        const char* expected;
    };
    // Unlike ComposeDialString, this adds no access code or international code, although SetUp
    // stores both, and it strips the hyphens: +1 (212) 555-0100 becomes 12125550100. Dots become
    // stars, and the equals sign gives way to the prefix.
    const Case cases[] = {
        {"+82 (31) 123-4567", "", "", "1234567"},
        {"+82 (31) 123-4567", "YES", "", "311234567"},
        {"+82 (2) 555-1234", "", "", "25551234"},
        {"+1 (212) 555-0100", "", "", "12125550100"},
        {"+1(212)555-0100", "", "", "12125550100"},
        {"10.0.0.5", "", "", "10*0*0*5"},
        {"(31) 555", "", "", "555"},
        {"=123", "", "9", "9123"},
        {"*12#", "", "", "*12#"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        Set("DIALAREACODE", c.dialAreaCode);
        Set("PREFIXDIALNUMBER", c.prefix);
        EXPECT_EQ(ApplyDialingRules(QLatin1String(c.number)), QLatin1String(c.expected));
    }
}

TEST(FieldSeparators, Counts)
{
    // Neighbouring separators count once, so 10..0.1 gives 2, and a separator at either end makes
    // the whole result 0. A count of 3 therefore means four non-empty fields.
    const std::pair<const char*, int> cases[]
        = {{"10.0.0.1", 3}, {"10..0.1", 2}, {"10.0.0.", 0}, {".10.0.0.1", 0}, {"1", 0}, {"", 0}, {"1.2", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(CountFieldSeparators(QLatin1String(c.first), QStringLiteral(".")), c.second) << c.first;
    EXPECT_EQ(CountFieldSeparators(QStringLiteral("1*2*3*4"), QStringLiteral("*")), 3);
}

} // namespace

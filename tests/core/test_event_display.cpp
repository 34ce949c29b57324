// The event display over the call table: what a call's change paints and
// in which order, the calls it leaves alone (the own number, a camp-on, a
// pick-up not yet connected, a conference room's call), the next call after
// a disconnect, the one-entry name cache, the pop-up and desktop-contact
// switches, the idle view, the call-log hand-off and the video call table.
// The windows are a recorder of what they are asked to paint.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

#include "common/TestEnv.h"
#include "core/CallEntries.h"
#include "core/Services.h"
#include "core/UnitCallTable.h"
#include "core/UnitCommonProc.h"
#include "core/UnitDisplayProc.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitLanguage.h"

namespace {

// What the windows were asked to paint, one entry per request.
class PaintLog : public PhoneWindowServices {
public:
    int ExecuteMessageDlg(const QString&, const QString&, int, bool, int, int) override { return 0; }
    void ShowLcdIdleView(bool idle) override { Add(idle ? "idle" : "callview"); }
    // Keeps only the file name, so the expected entries do not depend on the folder the clips are
    // in.
    void SetCallAnimation(const QString& file) override { Add("anim " + file.section(QLatin1Char('/'), -1)); }
    void ShowCallConnected() override { Add("connected"); }
    void ShowLcdInfoLines(const QString& l1, const QString& l2, const QString& name,
                          const QString& number) override
    {
        Add("lines " + l1 + "|" + l2 + "|" + name + "|" + number);
    }
    void ReleaseDialPad() override { Add("pad"); }
    void UpdateCallListItem(uint32_t id, const QString& number, int video, int party,
                            const QString& name) override
    {
        // A report fills in only what it knows: call reports pass -1 for video, and video reports
        // pass -1 for party. Party is 0 for an internal call and 1 for one on an outside line.
        Add(QStringLiteral("row %1 %2 %3 %4 %5").arg(id).arg(number).arg(video).arg(party).arg(name));
    }
    void RemoveCallListItem(uint32_t id, const QString& number) override
    {
        Add(QStringLiteral("unrow %1 %2").arg(id).arg(number));
    }
    void ShowListPanel(bool calls) override { Add(calls ? "list calls" : "list favourites"); }
    void ShowCallPopup(const QString& number, const QString& name, bool inbound, bool toFront) override
    {
        // The four texts go in with one arg call, so a percent sign in a name or number is not
        // taken for a further placeholder.
        Add(QStringLiteral("popup %1 %2 %3 %4")
                .arg(number, name, inbound ? "in" : "out", toFront ? "front" : "behind"));
        // From here on CallPopupVisible answers true. Nothing in the recorder takes this back, so
        // a test that needs a closed pop-up sets the flag itself.
        popupShown = true;
    }
    void RefreshPopup() override { Add("refresh"); }
    void FillMultiCallList() override { Add("fill"); }
    bool CallPopupVisible() override { return popupShown; }
    std::vector<TFavourite> FavouriteContacts() override
    {
        // Counts the questions, which lets a test tell a name taken from a cache from one looked
        // up again.
        ++favouriteReads;
        return favourites;
    }

    void Add(const QString& s) { log << s; }
    QStringList log;
    bool popupShown = false;
    std::vector<TFavourite> favourites;
    int favouriteReads = 0;
};

class ContactsLog : public ContactsServices {
public:
    void AddCallLog(const QString& key, const QString& number, const QString& type, const QString& duration,
                    const QString& line) override
    {
        // An empty line still gets its separator, so the entry of an internal call ends in a
        // space.
        log << QStringList{"calllog", key, number, type, duration, line}.join(' ');
    }
    // Stands for an open conference room: while it is true the display must leave calls alone.
    bool ConfCallListHasRows() override { return confRows; }
    void ClearConfCallList() override { log << "conf cleared"; }
    void StopCommentRecording() override { log << "comment stopped"; }
    void ShowOutlookContactPopup(const QString& number, const QString& profile, bool outside) override
    {
        log << QStringLiteral("outlook %1 %2 %3").arg(number, profile).arg(outside);
    }
    QStringList log;
    bool confRows = false;
};

// Call codes by their letter.
constexpr uint32_t kRingIcm = 32;      // A
constexpr uint32_t kRingBackIcm = 69;  // D
constexpr uint32_t kCampOn = 36;       // E
constexpr uint32_t kPickedUp = 39;     // H
constexpr uint32_t kRingCo = 45;       // N
constexpr uint32_t kRingBackCo = 88;   // X
// Together with a connected status this gives a call that is shown but has no direction, so it
// sets no animation clip, and the pop-up reports it as outgoing.
constexpr uint32_t kIcmConnected = 54; // S: no direction

using calltest::Call;

class EventDisplay : public ::testing::Test {
protected:
    // Expected LCD lines and the name for unknown callers are built with GetText, so the texts
    // must be loaded before the first test.
    static void SetUpTestSuite() { LoadLanguageFileFrom(vtest::SourceDir() + "/resources/Language.txt"); }
    void SetUp() override
    {
        // The display works on globals, so each one a test relies on is set afresh here: the
        // services, the call table, the display state, the name cache and the own number.
        gAppFolder = folders.Home();
        gPhoneWindowServices = &windows;
        gContactsServices = &contacts;
        calltest::EmptyCallTable();
        gEventDisplay = TEventDisplay{};
        ClearCallerNameCache();
        gMyNumber = QStringLiteral("205");
        // The blanks around the LCD lines are deliberate: the expected paints hold the trimmed
        // texts, "301 KIM" and "RINGING".
        gLcdLine1 = QStringLiteral(" 301 KIM  ");
        gLcdLine2 = QStringLiteral(" RINGING ");
        // Numbers 399 and 555 are left out on purpose; tests use them as callers nobody knows.
        windows.favourites = {{"KIM", "301"}, {"LEE", "302"}, {"PARK", "303"}};
        SetOptions({{"POPUPSIMPLE", "TRUE"}, {"POPUPRINGING", "TRUE"}, {"POPUPRINGBACK", "TRUE"}});
    }
    void TearDown() override
    {
        // The recorders are members of the fixture and die with it, so the global pointers must
        // not outlive the test.
        gPhoneWindowServices = nullptr;
        gContactsServices = nullptr;
        gMyNumber.clear();
        ClearCallerNameCache();
        calltest::EmptyCallTable();
    }
    // Every pop-up option off, then the given ones.
    void SetOptions(std::initializer_list<std::pair<const char*, const char*>> values)
    {
        // Switching everything off first keeps an option from an earlier call of SetOptions from
        // leaking into the next case.
        for (const char* k : {"POPUPSIMPLE", "POPUPRINGING", "POPUPRINGBACK", "POPUPOUTLOOK",
                              "POPUPOUTLOOK_INTERNAL", "POPUPSIMPLE_MULTI"})
            WriteSetting(QLatin1String(k), QStringLiteral("FALSE"));
        for (const auto& [k, v] : values)
            WriteSetting(QLatin1String(k), QLatin1String(v));
    }
    // Enters the call in the table (as the call table does before it shows
    // a ring or connect) and shows it.
    void Report(const CallInfo& c, int slot = 0)
    {
        // The entry has to be in the table before the display runs, because the display also looks
        // at the table, for example to see whether calls remain.
        gCallInfos[slot] = c;
        ShowCallInfo(c);
    }
    // A finished call: its entry is freed, then its last state is shown.
    void Disconnect(CallInfo c, int slot)
    {
        // The entry is freed first so that the display, when it looks for the next call or counts
        // the rest, no longer finds the finished one. The call is taken by value and so keeps its
        // number and type for the last paint.
        gCallInfos[slot] = CallInfo{};
        c.Status = kCallStatusDisconnected;
        ShowCallInfo(c);
    }
    void Clear()
    {
        // Empties the logs only. The pop-up flag, the count of favourite reads, the settings and
        // the name cache carry over into the next step of the test.
        windows.log.clear();
        contacts.log.clear();
    }
    vtest::FreshProgramFolders folders;
    PaintLog windows;
    ContactsLog contacts;
};

TEST_F(EventDisplay, DirectionsAndTraceNamesOfTheLetters)
{
    const struct {
        const char* letter;
        int direction;
        const char* name;
    } cases[] = {
        {"A", kCallIncoming, "ICM Incomming"},
        {"D", kCallOutgoing, "ICM Outgoing"},
        {"E", kCallNoDirection, "Comp On"},
        {"G", kCallNoDirection, "ICM Transfered"},
        {"H", kCallNoDirection, "Picked Up"},
        {"L", kCallNoDirection, "Conference"},
        {"N", kCallIncoming, "CO Incomming"},
        {"P", kCallIncoming, "CO Incomming"},
        {"Q", kCallNoDirection, "CO Transferd"},
        {"X", kCallOutgoing, "CO Outgoing"},
        {"S", kCallNoDirection, ""},
        {"Z", kCallNoDirection, ""},
        {"", kCallNoDirection, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CallDirectionOfLetter(c.letter), c.direction) << c.letter;
        EXPECT_EQ(CallTraceName(c.letter), QLatin1String(c.name)) << c.letter;
    }
}

TEST_F(EventDisplay, RingingCallPaintsInOrder)
{
    Report(Call(7, kRingIcm, kCallStatusRinging, "301"));
    const QString lines
        = "lines 301 KIM|RINGING|" + GetText("lcd_name") + "KIM|" + GetText("lcd_number") + "301";
    // The whole list is compared, so both order and repeats count: the LCD lines are painted once
    // for the call view and again after the pop-up request. A ringing call asks for the pop-up in
    // front.
    EXPECT_EQ(windows.log,
              (QStringList{"anim Softphone_incoming_ani.avi", "pad", "callview", lines,
                           "popup 301 KIM in front", lines}));
    EXPECT_EQ(contacts.log, QStringList{"comment stopped"});
}

TEST_F(EventDisplay, ConnectedCallGoesIntoTheListAndThePopup)
{
    Report(Call(7, kRingBackCo, kCallStatusConnected, "302", "CO3"));
    const QString lines
        = "lines 301 KIM|RINGING|" + GetText("lcd_name") + "LEE|" + GetText("lcd_number") + "302";
    // Unlike a ringing call, a connected one gets a row and brings up the call list, and its
    // pop-up stays behind. The 1 in the row comes from the outside line CO3.
    EXPECT_EQ(windows.log,
              (QStringList{"anim Softphone_outgoing_ani.avi", "callview", "connected", "row 7 302 -1 1 LEE",
                           "list calls", "popup 302 LEE out behind", lines}));
}

TEST_F(EventDisplay, OwnNumberIsShownOnlyAtItsEnd)
{
    for (uint32_t status : {kCallStatusRinging, kCallStatusConnected}) {
        Report(Call(7, kRingIcm, status, "205"));
        EXPECT_TRUE(windows.log.isEmpty()) << status;
    }
    // The own-number rule must not hold back the end of a call; otherwise its row would stay and
    // the idle view would not return.
    Disconnect(Call(7, kRingIcm, kCallStatusConnected, "205"), 0);
    EXPECT_TRUE(windows.log.contains("idle"));
    EXPECT_TRUE(windows.log.contains("unrow 7 205"));
}

TEST_F(EventDisplay, CampOnAndPickUp)
{
    const struct {
        uint32_t type;
        uint32_t status;
        bool shown;
    } cases[] = {
        {kCampOn, kCallStatusRinging, false},        {kCampOn, kCallStatusConnected, false},
        {kPickedUp, kCallStatusRinging, false},      {kPickedUp, kCallStatusConnected, true},
        {kIcmConnected, kCallStatusConnected, true},
    };
    for (const auto& c : cases) {
        Clear();
        Report(Call(7, c.type, c.status, "301"));
        EXPECT_EQ(!windows.log.isEmpty(), c.shown) << c.type << " " << c.status;
        if (c.shown) {
            // No direction: the animation keeps its clip.
            EXPECT_FALSE(windows.log.first().startsWith("anim")) << c.type;
        }
    }
}

TEST_F(EventDisplay, ConferenceRoomOwnsTheDisplay)
{
    // With rows in the conference list neither the ring nor the end of the call may paint
    // anything, and the comment recording is not stopped either.
    contacts.confRows = true;
    Report(Call(7, kRingIcm, kCallStatusRinging, "301"));
    Disconnect(Call(7, kRingIcm, kCallStatusRinging, "301"), 0);
    EXPECT_TRUE(windows.log.isEmpty());
    EXPECT_TRUE(contacts.log.isEmpty());
}

TEST_F(EventDisplay, TwoReportsOfOneNumberAskOnce)
{
    // One known and one unknown number: a failed lookup has to be remembered as well, or 399 would
    // be asked for on each report.
    for (const char* number : {"301", "399"}) {
        ClearCallerNameCache();
        Report(Call(7, kRingIcm, kCallStatusRinging, number));
        const int reads = windows.favouriteReads;
        EXPECT_GE(reads, 1) << number;
        // Even without the lookup's own cache the second report asks nobody.
        gNameCache.clear();
        Clear();
        Report(Call(7, kRingIcm, kCallStatusConnected, number));
        EXPECT_EQ(windows.favouriteReads, reads) << number;
        const QString name = QLatin1String(number) == QLatin1String("301") ? "KIM" : GetText("com_unknown");
        EXPECT_TRUE(windows.log.contains(QStringLiteral("row 7 %1 -1 0 %2").arg(number, name)))
            << windows.log.join(", ").toStdString();
    }
}

TEST_F(EventDisplay, NextCallAfterADisconnect)
{
    // The ended call sits in slot 0 and the remaining ones follow from slot 1. In the first case
    // 303 in slot 2 wins over 302 in slot 1, because connected goes before ringing. In the second
    // both ring, and the lower slot wins.
    const CallInfo ended = Call(7, kRingIcm, kCallStatusConnected, "301");
    struct Case {
        const char* what;
        std::vector<CallInfo> left; // slots 1, 2, ...
        QString expected;           // a request the display must make
        QString absent;             // one it must not make
    } cases[] = {
        {"connected before ringing",
         {Call(8, kRingIcm, kCallStatusRinging, "302"), Call(9, kRingIcm, kCallStatusConnected, "303")},
         "row 9 303 -1 0 PARK",
         "popup 302 LEE in front"},
        {"first ringing in table order",
         {Call(8, kRingIcm, kCallStatusRinging, "302"), Call(10, kRingCo, kCallStatusRinging, "303", "CO2")},
         "popup 302 LEE in front",
         "popup 303 PARK in front"},
    };
    for (const Case& c : cases) {
        calltest::EmptyCallTable();
        for (size_t i = 0; i < c.left.size(); ++i)
            gCallInfos[i + 1] = c.left[i];
        Clear();
        // The pop-up opened by the case before would otherwise still count as visible.
        windows.popupShown = false;
        Disconnect(ended, 0);
        EXPECT_TRUE(windows.log.contains(c.expected))
            << c.what << ": " << windows.log.join(", ").toStdString();
        EXPECT_FALSE(windows.log.contains(c.absent)) << c.what;
        EXPECT_TRUE(windows.log.contains("unrow 7 301")) << c.what;
        EXPECT_FALSE(windows.log.contains("idle")) << c.what << ": calls remain, the call view stays";
        EXPECT_FALSE(windows.log.contains("list calls")) << c.what << ": the next call keeps the list panel";
        // The ended call and the next one are handled in one pass, and together they may stop the
        // recording only once.
        EXPECT_EQ(contacts.log.count("comment stopped"), 1) << c.what;
    }
}

TEST_F(EventDisplay, OwnLegLeftAloneEndsTheCallView)
{
    // The only call left is the one with the own number, 205. It must not be picked as the next
    // call or keep the call view open, so the display frees it and goes idle.
    gCallInfos[3] = Call(9, kIcmConnected, kCallStatusConnected, "205");
    Disconnect(Call(7, kRingIcm, kCallStatusConnected, "301"), 0);
    EXPECT_EQ(gCallInfos[3].dwCallID, 0u) << "the own leg is freed";
    EXPECT_EQ(CountActiveCalls(), 0);
    EXPECT_TRUE(windows.log.contains("idle"));
    EXPECT_TRUE(windows.log.contains("list favourites"));
    // Both removals name the ended call 7, not the own leg with id 9.
    EXPECT_EQ(windows.log.count("unrow 7 301"), 2) << windows.log.join(", ").toStdString();
}

TEST_F(EventDisplay, PopupSwitches)
{
    struct Case {
        const char* simple;
        const char* ringing;
        const char* ringBack;
        uint32_t type;
        uint32_t status;
        bool popupVisible;
        const char* expected; // the pop-up request, "" none
    } cases[] = {
        {"TRUE", "TRUE", "FALSE", kRingIcm, kCallStatusRinging, false, "popup 301 KIM in front"},
        {"TRUE", "FALSE", "TRUE", kRingIcm, kCallStatusRinging, false, ""},
        {"TRUE", "FALSE", "TRUE", kRingBackIcm, kCallStatusRinging, false, "popup 301 KIM out front"},
        {"TRUE", "TRUE", "FALSE", kRingBackIcm, kCallStatusRinging, false, ""},
        {"TRUE", "true", "true", kRingIcm, kCallStatusRinging, false, ""},
        {"true", "TRUE", "TRUE", kRingIcm, kCallStatusRinging, false, ""},
        {"FALSE", "TRUE", "TRUE", kRingIcm, kCallStatusConnected, false, ""},
        // Connected: shown whatever the ringing switches say, not raised.
        {"TRUE", "FALSE", "FALSE", kRingIcm, kCallStatusConnected, false, "popup 301 KIM in behind"},
        {"TRUE", "FALSE", "FALSE", kIcmConnected, kCallStatusConnected, true, "popup 301 KIM out behind"},
    };
    for (const Case& c : cases) {
        SetOptions({{"POPUPSIMPLE", c.simple}, {"POPUPRINGING", c.ringing}, {"POPUPRINGBACK", c.ringBack}});
        Clear();
        windows.popupShown = c.popupVisible;
        Report(Call(7, c.type, c.status, "301"));
        QStringList popups = windows.log.filter(QRegularExpression("^popup"));
        // The whole filtered list is compared, so a second pop-up request for the same report
        // would fail too.
        EXPECT_EQ(popups, QLatin1String(c.expected).isEmpty() ? QStringList{} : QStringList{c.expected})
            << c.simple << " " << c.ringing << " " << c.ringBack << " " << c.type;
        ClearCallerNameCache();
    }
    // The end of the last call: the pop-up only looks again (its close check).
    SetOptions({{"POPUPSIMPLE", "TRUE"}});
    Clear();
    // No call is left in the table, so this also takes the path to the idle view, which is where
    // the refresh request belongs.
    Disconnect(Call(7, kRingIcm, kCallStatusConnected, "301"), 0);
    EXPECT_TRUE(windows.log.filter(QRegularExpression("^popup")).isEmpty());
    EXPECT_TRUE(windows.log.contains("refresh")) << windows.log.join(", ").toStdString();
}

TEST_F(EventDisplay, DesktopContactOncePerNumberUntilIdle)
{
    SetOptions({{"POPUPOUTLOOK", "TRUE"}, {"POPUPRINGING", "TRUE"}});
    WriteSetting(QStringLiteral("DEFAULT_MFID"), QStringLiteral("mf7"));
    // A call refused by the switches must not be remembered as shown, or the same number would
    // stay silent below once the internal switch is on.
    Report(Call(7, kRingIcm, kCallStatusRinging, "301"));
    EXPECT_TRUE(contacts.log.filter("outlook").isEmpty()) << "an internal call needs the internal switch";

    SetOptions({{"POPUPOUTLOOK", "TRUE"}, {"POPUPRINGING", "TRUE"}, {"POPUPOUTLOOK_INTERNAL", "TRUE"}});
    Clear();
    Report(Call(7, kRingIcm, kCallStatusRinging, "301"));
    Report(Call(7, kRingIcm, kCallStatusConnected, "301"));
    Report(Call(7, kRingIcm, kCallStatusRinging, "301"));
    // Three reports of 301 give one request. It carries the profile from DEFAULT_MFID, and the
    // last digit is 0 for an internal call and 1 for an outside one.
    EXPECT_EQ(contacts.log.filter("outlook"), QStringList{"outlook 301 mf7 0"});

    // The idle view forgets the number: the next call shows it again.
    Disconnect(Call(7, kRingIcm, kCallStatusConnected, "301"), 0);
    Clear();
    Report(Call(8, kRingCo, kCallStatusRinging, "301", "CO1"));
    EXPECT_EQ(contacts.log.filter("outlook"), QStringList{"outlook 301 mf7 1"});
}

TEST_F(EventDisplay, ConnectedCallShowsTheContactWhenRingingDidNot)
{
    // An outgoing call that was not announced while ringing back.
    SetOptions({{"POPUPOUTLOOK", "TRUE"}, {"POPUPRINGBACK", "TRUE"}});
    Report(Call(7, kRingBackCo, kCallStatusConnected, "555", "CO2"));
    // No profile is set in this fresh folder, which leaves two spaces in a row. The contact
    // appears although no ringing report came first.
    EXPECT_EQ(contacts.log.filter("outlook"), QStringList{"outlook 555  1"});
}

TEST_F(EventDisplay, IdleViewWithAndWithoutCalls)
{
    gCallInfos[4] = Call(9, kRingIcm, kCallStatusRinging, "303");
    // Asking for idle is only a request: one call in any slot, here slot 4, is enough to refuse
    // it. With POPUPSIMPLE_MULTI on, the refused request fills the multi-call list instead.
    DP_LCDinIdleStats(true);
    EXPECT_TRUE(windows.log.isEmpty()) << "the call view stays while a call remains";
    SetOptions({{"POPUPSIMPLE_MULTI", "TRUE"}});
    DP_LCDinIdleStats(true);
    EXPECT_EQ(windows.log, QStringList{"fill"});

    gCallInfos[4] = CallInfo{};
    // Puts a contact number and a video call in place, so the checks below show that going idle
    // really clears them.
    gLastOutlookNumber = QStringLiteral("301");
    SetVideoCall(false, QStringLiteral("301"), 0);
    Clear();
    DP_LCDinIdleStats(true);
    EXPECT_EQ(windows.log, (QStringList{"idle", "refresh", "list favourites"}));
    EXPECT_EQ(contacts.log, QStringList{"conf cleared"});
    EXPECT_TRUE(gLastOutlookNumber.isEmpty());
    QString number;
    EXPECT_FALSE(FindVideoCallByPort(0, number)) << "the video calls are reset";

    Clear();
    // Leaving idle only switches the view; it does not look for a call in the table, which is
    // empty here.
    DP_LCDinIdleStats(false);
    EXPECT_EQ(windows.log, QStringList{"callview"});
}

TEST_F(EventDisplay, FinishedCallGoesToTheCallLog)
{
    PassCallToCallLog("20261226101500", "301", "A1", "000042", "");
    PassCallToCallLog("20261226101600", "0215551234", "N2", "000000", "CO3");
    EXPECT_EQ(contacts.log,
              (QStringList{"calllog 20261226101500 301 A1 000042 ",
                           "calllog 20261226101600 0215551234 N2 000000 CO3"}));
}

TEST_F(EventDisplay, VideoOnBothChannels)
{
    // Channel 0 writes videoLabel2 and channel 1 videoLabel3. In the row, video is 0 when a video
    // call starts and 1 when it stops.
    ShowVideoCallStarted(0, "301", "127.0.0.5");
    EXPECT_EQ(gEventDisplay.videoLabel2, "KIM");
    ShowVideoCallStarted(1, "399", "127.0.0.6");
    EXPECT_EQ(gEventDisplay.videoLabel2, "KIM");
    // This differs from a normal call, where an unknown number gets the com_unknown text as its
    // name.
    EXPECT_EQ(gEventDisplay.videoLabel3, "399") << "a number nobody knows shows itself";
    EXPECT_EQ(windows.log, (QStringList{"row 0 301 0 -1 KIM", "row 0 399 0 -1 399"}));

    Clear();
    // The remaining partner moves up into the first label, but its table entry stays on port 1, so
    // labels and channels no longer match one to one.
    ShowVideoCallStopped(0);
    EXPECT_EQ(gEventDisplay.videoLabel2, "399");
    EXPECT_TRUE(gEventDisplay.videoLabel3.isEmpty());
    EXPECT_EQ(windows.log, QStringList{"row 0 301 1 -1 KIM"});
    QString number;
    EXPECT_FALSE(FindVideoCallByPort(0, number));
    ASSERT_TRUE(FindVideoCallByPort(1, number));
    EXPECT_EQ(number, "399");

    Clear();
    ShowVideoCallStopped(0);
    EXPECT_TRUE(windows.log.isEmpty()) << "nothing more to stop on channel 1";
    ShowVideoCallStarted(2, "301", "127.0.0.5");
    // The refused channel must not spill into an existing one, so the peer of channel 0 stays
    // empty.
    EXPECT_EQ(gVideoPeers[0], "") << "no third video channel";
}

TEST_F(EventDisplay, VideoCallTableKeepsTwentyFour)
{
    // Offers 25 numbers, 300 to 324, on ports 0 and 1 in turn. The first 24 fill the table, which
    // leaves 324 without an entry.
    for (int i = 0; i < kVideoCallCount + 1; ++i)
        SetVideoCall(false, QString::number(300 + i), i % 2);
    int used = 0;
    for (const TVideoCallEntry& e : gVideoCalls)
        used += e.Free == 0;
    EXPECT_EQ(used, kVideoCallCount);
    EXPECT_FALSE(std::any_of(std::begin(gVideoCalls), std::end(gVideoCalls), [](const TVideoCallEntry& e) {
        return e.Number == "324";
    })) << "a 25th is not kept";

    // A number already in the table is updated in place, so this works although the table is full.
    // Freeing 300 then makes entry 0 the only gap, which 500 takes.
    SetVideoCall(false, "300", -1);
    EXPECT_EQ(gVideoCalls[0].Port, 0) << "-1 leaves the channel";
    SetVideoCall(true, "300", 1);
    EXPECT_EQ(gVideoCalls[0].Free, 1);
    EXPECT_TRUE(gVideoCalls[0].Number.isEmpty());
    EXPECT_EQ(gVideoCalls[0].Port, -1);
    SetVideoCall(false, "500", 1);
    EXPECT_EQ(gVideoCalls[0].Number, "500") << "the first free entry is taken";
    QString number;
    // Port 1 is also used by 301 in entry 1 and by other odd numbers; 500 is found because the
    // search starts at entry 0.
    ASSERT_TRUE(FindVideoCallByPort(1, number));
    EXPECT_EQ(number, "500") << "the first entry in use on the channel";

    ResetVideoCalls();
    for (const TVideoCallEntry& e : gVideoCalls)
        EXPECT_TRUE(e.Free == 1 && e.Number.isEmpty() && e.Port == -1);
}

} // namespace

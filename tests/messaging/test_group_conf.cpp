// The group call's windows: member events over the indications and call
// statuses (rows, status texts and the exact trace lines), the own
// station's events, the end of the conference, the invitation (shown on
// top without the keyboard, its inviter and group name), hang-up, the
// log-out, and both windows rendered.
#include "messaging/InboxFixture.h"

#include "core/UnitCommonProc.h"
#include "core/UnitLanguage.h"
#include "ui/zwImageBtn.h"
#include "ui/zwToolbarBtn.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QTreeWidget>

#include "contacts/UnitToolbarWin.h"
#include "core/UnitConference.h"
#include "core/UnitEventSession.h"
#include "core/UnitGlobals.h"
#include "core/UnitRegister.h"
#include "messaging/UnitConferenceWindow.h"
#include "ui/SkinProbe.h"
#include "ui/zwToolbarBtn.h"

using namespace mtest;

namespace {

// Feeds member events, invitations and group names into gMessagingServices and checks what the
// conference window, the invitation and the phonebook menu make of them. Event() is the input of
// most tests here; Rows(), the labels, the windows' visibility and Traces() are the output. The
// own number is set to "200" before each test, so an event that carries "200" is about the own
// station and takes another path than one about a member. Reading Traces() uses up the lines it
// returns, so tests call it with an empty text to drop earlier lines before the event they
// examine.
class GroupConf : public InboxTest {
protected:
    // The last call drops whatever the set-up traced, because some tests compare their first
    // Traces() read with an exact list.
    void SetUp() override
    {
        InboxTest::SetUp();
        gMyNumber = "200";
        conf = FormConferenceWindow;
        invite = FormConfAcceptMsg;
        Traces(QString());
    }
    // The rows as "index:name/number/status/picture", in order.
    QString Rows() const
    {
        // The index comes from the Pair list and the other texts from the visible list, matched by
        // position. Both lists must therefore stay in step: if the Pair list were shorter,
        // topLevelItem(i) would be null and the read would crash.
        QStringList out;
        for (int i = 0; i < conf->ListViewConfGrpCallList->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* it = conf->ListViewConfGrpCallList->topLevelItem(i);
            // The picture is identified by one pixel of its 16x16 rendering: "#3b78c9" is expected
            // for members of type 0 and "#2e8b57" for type 1.
            const QImage pic = it->icon(0).pixmap(16, 16).toImage();
            out << conf->ListViewConfGrpCallListPair->topLevelItem(i)->text(0) + ":" + it->text(0) + "/"
                    + it->text(1) + "/" + it->text(2) + "/" + pic.pixelColor(3, 8).name();
        }
        return out.join(' ');
    }
    // The type is last here, so that events of type 0 can leave it out, while UpdateMemberStatus
    // takes it before the status. Event(3, 4, "0215551234", 25, 1) becomes UpdateMemberStatus(3,
    // 4, 1, 25, "0215551234").
    void Event(int index, int indication, const QString& number, int status, int type = 0)
    {
        gMessagingServices->UpdateMemberStatus(index, indication, type, status, number);
    }
    TFormConferenceWindow* conf = nullptr;
    TFormConfAcceptMsg* invite = nullptr;
};

QString S(const char* key)
{
    return GetText(key);
}

TEST_F(GroupConf, CallStatusesDecideTheRowAndTheTrace)
{
    // "stays" tells whether the member has a row after the event, "known" whether the first trace
    // line carries the status text or "Unknown". The text alone does not decide about the row: 15
    // and 16 share one text, but only 16 keeps it. The unlisted statuses 3 and 99 still give a
    // row, with the "try" text.
    const struct {
        int status;
        const char* text;
        bool stays;
        bool known;
    } cases[] = {
        {14, "conf_call_status_invald", false, true}, {23, "conf_call_status_invald", false, true},
        {15, "conf_call_status_try", false, true},    {24, "conf_call_status_try", false, true},
        {16, "conf_call_status_try", true, true},     {17, "conf_call_status_try", true, true},
        {25, "conf_call_status_try", true, true},     {26, "conf_call_status_connect", true, true},
        {27, "conf_call_status_connect", true, true}, {3, "conf_call_status_try", true, false},
        {99, "conf_call_status_try", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // For an index without a row, then for one with a row.
        for (int withRow = 0; withRow < 2; ++withRow) {
            // Empties the lists between passes, so that a row kept by the pass before cannot be
            // taken for a result of this one.
            conf->LogOut();
            if (withRow) {
                // Status 16 is one that keeps its row, which gives the second pass something to
                // update or remove.
                Event(4, 4, "201", 16);
                ASSERT_EQ(1, conf->ListViewConfGrpCallList->topLevelItemCount());
            }
            Traces(QString());
            // For indication 6 the IndInfo line repeats the text of the call status; 7, 11 and 12
            // bring a text of their own, as the next test shows.
            Event(4, 6, "201", c.status);
            const QString status = S(c.text);
            // The lines are compared whole and in order. For status 99 the first one is "CONF MSG
            // Unknown", while the IndInfo line still carries the "try" text.
            EXPECT_EQ((QStringList{"CONF MSG " + (c.known ? status : QString("Unknown")),
                                   "CONF MSG Info  Index          ->4",
                                   "CONF MSG Info  IndInfo        ->6 " + status,
                                   "CONF MSG Info  Type           ->0",
                                   "CONF MSG Info  nCallStatus    ->" + QString::number(c.status),
                                   "CONF MSG Info  Number         ->201"}),
                      Traces("CONF MSG"));
            // The same result is expected in both passes: a status that does not stay neither
            // creates a row nor leaves an existing one.
            if (c.stays)
                EXPECT_EQ("4:" + S("com_unknown") + "/201/" + status + "/#3b78c9", Rows());
            else
                EXPECT_EQ("", Rows());
        }
    }
}

TEST_F(GroupConf, IndicationsRemoveOrEnd)
{
    // Filed before the events, so that 202 gets its name from the phonebook, while 201 and the
    // outside number fall back to the "unknown" text.
    Add("Bea Station", "202");
    Event(1, 4, "201", 26);
    Event(2, 4, "202", 26);
    Event(3, 4, "0215551234", 25, 1);
    ASSERT_EQ(3, conf->ListViewConfGrpCallList->topLevelItemCount());
    // A second event for an index updates its row in place.
    Event(2, 8, "202", 17);
    // Status 17 turns row 2 from the "connect" text to the "try" text; its name, picture and place
    // between rows 1 and 3 are unchanged.
    EXPECT_EQ("1:" + S("com_unknown") + "/201/" + S("conf_call_status_connect")
                  + "/#3b78c9 2:Bea Station/202/" + S("conf_call_status_try") + "/#3b78c9 3:"
                  + S("com_unknown") + "/0215551234/" + S("conf_call_status_try") + "/#2e8b57",
              Rows());
    // The events below carry status 26, which by itself keeps a row, so a row that goes must have
    // been removed by the indication.
    Traces(QString());
    // 7 with another number, 11 and 12 remove that member only.
    Event(1, 7, "201", 26);
    EXPECT_EQ(QStringList{"CONF MSG Info  IndInfo        ->7 " + S("conf_call_status_diconnect")},
              Traces("CONF MSG Info  IndInfo"));
    Event(9, 11, "209", 26); // no row: nothing
    // This one has a row, unlike index 9 above, so of the three members only index 2 is left.
    Event(3, 12, "0215551234", 26, 1);
    EXPECT_EQ((QStringList{"CONF MSG Info  IndInfo        ->11 " + S("conf_call_status_diconnect"),
                           "CONF MSG Info  IndInfo        ->12 " + S("conf_call_status_invald")}),
              Traces("CONF MSG Info  IndInfo"));
    ASSERT_EQ(1, conf->ListViewConfGrpCallList->topLevelItemCount());
    EXPECT_EQ("2", conf->ListViewConfGrpCallListPair->topLevelItem(0)->text(0));
    // 13, 28, and 7 with the own number end it: lists empty, windows closed,
    // no "Info" lines.
    for (const auto& [indication, number] : {std::pair{13, "201"}, {28, "201"}, {7, "200"}}) {
        // Every pass needs a fresh member and both windows open, since the end of the conference
        // in the pass before emptied and closed them. In the last pass the row belongs to "205"
        // but the ending event carries "200": with indication 7 it is the number in the event that
        // counts.
        Event(5, 4, "205", 26);
        conf->show();
        invite->show();
        Traces(QString());
        Event(5, indication, number, 26);
        EXPECT_EQ(0, conf->ListViewConfGrpCallList->topLevelItemCount()) << indication;
        EXPECT_EQ(0, conf->ListViewConfGrpCallListPair->topLevelItemCount());
        EXPECT_FALSE(conf->isVisible());
        EXPECT_FALSE(invite->isVisible());
        EXPECT_EQ(QStringList{"CONF MSG Conference is ended....."}, Traces("CONF MSG"));
    }
}

TEST_F(GroupConf, TheOwnStationNeverHasARowAndJoiningShowsTheWindow)
{
    invite->show();
    // With status 16 the own station has not joined yet, so the invitation stays open; status 27
    // below swaps it for the conference window.
    Event(0, 4, "200", 16);
    EXPECT_EQ("", Rows());
    EXPECT_TRUE(invite->isVisible());
    EXPECT_FALSE(conf->isVisible());
    Event(0, 4, "200", 27);
    EXPECT_EQ("", Rows());
    EXPECT_FALSE(invite->isVisible());
    EXPECT_TRUE(conf->isVisible());
    // Closing keeps the rows; showing again shows them.
    Event(1, 4, "201", 26);
    conf->btnClose->OnClick();
    EXPECT_FALSE(conf->isVisible());
    conf->show();
    EXPECT_EQ(1, conf->ListViewConfGrpCallList->topLevelItemCount());
}

TEST_F(GroupConf, TheInvitationNamesTheInviterAndTheGroup)
{
    gMessagingServices->ShowConfInvitation("201");
    EXPECT_EQ(QStringList{"CONF MSG AcceptRejectEvent From ->201"}, Traces("CONF MSG"));
    EXPECT_TRUE(invite->isVisible());
    // The label is the number, a hyphen and the phonebook name. An empty number, tried further
    // down, leaves just the hyphen and the "unknown" text.
    EXPECT_EQ("201-" + S("com_unknown"), invite->LabelInvitorReal->text());
    // On top, and never the keyboard's.
    EXPECT_TRUE(invite->windowFlags() & Qt::WindowStaysOnTopHint);
    // Focus is kept away at several levels: this flag addresses the window system, the attribute
    // the moment of showing, and the focus policy Qt's own handling of clicks and tabs.
    EXPECT_TRUE(invite->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(invite->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(Qt::NoFocus, invite->focusPolicy());
    gMessagingServices->SetGroupName("");
    EXPECT_EQ(QStringList{"CONF MSG grp name ->"}, Traces("CONF MSG"));
    // The two windows treat an empty group name differently: the invitation shows a replacement
    // text, the conference window shows nothing.
    EXPECT_EQ(S("conf_grp_not_assigned"), invite->LabelGrpNameReal->text());
    EXPECT_EQ("", conf->LabelGrpNameReal->text());
    gMessagingServices->SetGroupName("<b>Sales</b>");
    EXPECT_EQ("<b>Sales</b>", invite->LabelGrpNameReal->text());
    // Plain text keeps a group name with markup as it was typed; with automatic detection, QLabel
    // would show "Sales" in bold.
    EXPECT_EQ(Qt::PlainText, invite->LabelGrpNameReal->textFormat());
    Add("Bea Station", "202");
    gMessagingServices->ShowConfInvitation("202");
    EXPECT_EQ("202-Bea Station", invite->LabelInvitorReal->text());
    gMessagingServices->ShowConfInvitation("");
    EXPECT_EQ("-" + S("com_unknown"), invite->LabelInvitorReal->text());
    // Its close button answers nothing.
    invite->zwImageBtnClose->OnClick();
    EXPECT_FALSE(invite->isVisible());
    EXPECT_EQ("", Keys());
}

TEST_F(GroupConf, HangUpPressesTheSpeakerOnlyWhenItIsOn)
{
    conf->show();
    // With the speaker off, hanging up closes the window and sends no key to the PBX.
    gSpeakerOn = false;
    conf->btnHangupClick();
    EXPECT_FALSE(conf->isVisible());
    EXPECT_EQ("", Keys());
}

TEST_F(GroupConf, TheLogOutEmptiesBothListsAndClosesBoth)
{
    // Both lists get rows and both windows are open beforehand, otherwise the checks below would
    // hold even if the log-out did nothing.
    Event(1, 4, "201", 26);
    Event(2, 4, "202", 26);
    conf->show();
    invite->show();
    gMessagingServices->CloseMessageWindows();
    EXPECT_EQ(0, conf->ListViewConfGrpCallList->topLevelItemCount());
    EXPECT_EQ(0, conf->ListViewConfGrpCallListPair->topLevelItemCount());
    EXPECT_FALSE(conf->isVisible());
    EXPECT_FALSE(invite->isVisible());
}

TEST_F(GroupConf, RendersTheInvitationAndTheWindow)
{
    Add("Bea Station", "202");
    gMessagingServices->ShowConfInvitation("202");
    gMessagingServices->SetGroupName("Sales team");
    QImage img = invite->grab().toImage();
    skinprobe::SaveRender(img, "group_conf_invitation.png");
    skinprobe::ExpectSkinFrame(img, 150);
    // The three members give the picture a named contact, an outside number and an unknown
    // station, in different states.
    Event(1, 4, "202", 27);
    Event(2, 4, "0215551234", 25, 1);
    Event(3, 4, "203", 16);
    // The own station's joining adds no row; it is what opens the conference window for the grab.
    Event(0, 4, "200", 27);
    ASSERT_TRUE(conf->isVisible());
    img = conf->grab().toImage();
    skinprobe::SaveRender(img, "group_conf_window.png");
    skinprobe::ExpectSkinFrame(img, 150);
}

} // namespace

namespace {

// Builds on GroupConf for its own number "200", which the start of a group call is expected to put
// into the member list.
class GroupCallItems : public GroupConf { };

TEST_F(GroupCallItems, ShownWhenTheNewestPbxOffersGroupCalls)
{
    ASSERT_NE(nullptr, dxBarPhoneBookConfGrpCall);
    ASSERT_NE(nullptr, dxBarPhoneBookConfGrpCallAddNew);
    // After the conference item, in the phonebook's menu.
    const QList<QAction*> items = win->dxBarPopupMenuPhoneBook->actions();
    // Two places further on means that exactly one other action lies between the two items.
    EXPECT_EQ(items.indexOf(win->dxBarPhoneBookConfCall) + 2, items.indexOf(dxBarPhoneBookConfGrpCall));
    EXPECT_FALSE(dxBarPhoneBookConfGrpCall->isVisible());
    const struct {
        bool available, newest, shown;
    } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}, {false, false, false}};
    for (const auto& c : cases) {
        // Set before the call below, because the items are checked straight after it. They are
        // shown only if both conditions hold.
        gLastP5System = c.newest;
        SetGroupConferenceAvailable(c.available);
        EXPECT_EQ(c.shown, dxBarPhoneBookConfGrpCall->isVisible()) << c.available << c.newest;
        EXPECT_EQ(c.shown, dxBarPhoneBookConfGrpCallAddNew->isVisible());
    }
    // The last case leaves the flag false, so it is set back for the tests that follow.
    gLastP5System = true;
}

TEST_F(GroupCallItems, StartTakesTheOwnNumberAndTheSelectedMainNumbers)
{
    // One contact of each kind: a plain number, no main number, which adds no member, and "3-02",
    // which arrives as "302" without its hyphen.
    Add("Ann", "301");
    Add("No Main", "");
    Add("Bea", "3-02");
    QTableView* grid = win->cxGridPhonebookView;
    grid->selectAll();
    gConfMembers.Clear();
    // 999 must be missing from the result, which shows that starting a call replaces the old list
    // instead of adding to it.
    gConfMembers.AddInvitee(1, "999"); // a list left from before
    dxBarPhoneBookConfGrpCallClick();
    QStringList numbers;
    for (int i = 0; i < kConfMemberSlots; ++i)
        if (gConfMembers.InUse[i])
            numbers << gConfMembers.Number[i];
    // Sorted because the slot that a member lands in is not part of what is checked.
    numbers.sort();
    EXPECT_EQ((QStringList{"200", "301", "302"}), numbers);
    // Nothing selected: nothing changes.
    grid->clearSelection();
    // Emptied first, so that a used slot could only come from the two clicks. Without a selection
    // not even the own number is entered.
    gConfMembers.Clear();
    dxBarPhoneBookConfGrpCallClick();
    dxBarPhoneBookConfGrpCallAddNewClick();
    int used = 0;
    for (int i = 0; i < kConfMemberSlots; ++i)
        used += gConfMembers.InUse[i];
    EXPECT_EQ(0, used);
}

} // namespace

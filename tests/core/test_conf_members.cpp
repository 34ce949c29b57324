// The group-call member list: adding invitees and late members, the PBX's
// member events, and the bounds of its 32 slots.
#include <gtest/gtest.h>

#include <QStringList>

#include "core/UnitConference.h"
#include "core/UnitEventSession.h"

namespace {

// Drives a TConfMember list directly, with the tests playing both the user who invites and the PBX
// that reports members. A test starts from a reset list and own number 200, changes the list, then
// compares all slots in use, as text, with what it expects. In that text status 1 is a new
// invitee, 2 a late one, and 3 one already invited or reported by a member event. The own number
// is a global that the late-member rule depends on, so it is cleared again afterwards.
class ConfMembers : public ::testing::Test {
protected:
    void SetUp() override
    {
        gMyNumber = QStringLiteral("200");
        list.Reset();
    }
    void TearDown() override { gMyNumber.clear(); }
    // "slot:index/kind/number/status" of every slot in use.
    QStringList Slots() const
    {
        QStringList s;
        // Scans the InUse flags instead of trusting Count, so a test that checks both notices when
        // they drift apart.
        for (int i = 0; i < kConfMemberSlots; ++i)
            if (list.InUse[i])
                s << QStringLiteral("%1:%2/%3/%4/%5")
                         .arg(i)
                         .arg(list.Index[i])
                         .arg(list.Kind[i])
                         .arg(list.Number[i])
                         .arg(list.Status[i]);
        return s;
    }
    TConfMember list;
};

TEST_F(ConfMembers, InviteesAreAddedTwiceUntilInvited)
{
    list.AddInvitee(1, QStringLiteral("201"));
    list.AddInvitee(1, QStringLiteral("201"));
    EXPECT_EQ((QStringList{"0:0/1/201/1", "1:1/1/201/1"}), Slots());
    // The duplicate check depends on the status: two entries of 201 at status 1 were accepted, and
    // only kConfSlotInvited blocks a third.
    list.Status[0] = kConfSlotInvited;
    list.Status[1] = kConfSlotInvited;
    list.AddInvitee(1, QStringLiteral("201"));
    EXPECT_EQ(2, list.Count) << "an invited number is not added again";
    list.Clear();
    EXPECT_EQ(0, list.Count);
    list.AddInvitee(1, QStringLiteral("202"));
    EXPECT_EQ(QStringList{"0:0/1/202/1"}, Slots()) << "after Clear slot 0 again";
}

TEST_F(ConfMembers, LateMembersOnlyOnTheOwnCall)
{
    list.AddLateInvitee(1, QStringLiteral("201"));
    EXPECT_EQ(0, list.Count) << "empty list";
    list.AddInvitee(1, QStringLiteral("300"));
    list.AddLateInvitee(1, QStringLiteral("201"));
    EXPECT_EQ(1, list.Count) << "slot 0 holds another station";
    list.Reset();
    // Late members need the own number in slot 0. Then 201, already invited, is skipped, while 202
    // takes slot 2 with status 2.
    list.AddInvitee(1, gMyNumber);
    list.AddInvitee(1, QStringLiteral("201"));
    list.Status[1] = kConfSlotInvited;
    list.AddLateInvitee(1, QStringLiteral("201"));
    list.AddLateInvitee(1, QStringLiteral("202"));
    EXPECT_EQ((QStringList{"0:0/1/200/1", "1:1/1/201/3", "2:2/1/202/2"}), Slots());
}

TEST_F(ConfMembers, MemberEventsOfThePbx)
{
    struct Event {
        int index, indication, type;
        const char* number;
    };
    struct Case {
        const char* what;
        std::vector<Event> events;
        QStringList held;
    };
    // Indications 4, 6, 8 and 10 add here, and 5, 7, 9 and 12 remove. A missing index, -1, is
    // stored as 255 and never matches an earlier entry on adding. Type 0x1FF keeps 0xFF, which is
    // 255.
    const Case cases[] = {
        {"additions add once, then update the kind",
         {{5, 4, 2, "201"}, {5, 6, 7, "201"}, {6, 8, 2, "202"}},
         {"0:5/7/201/3", "1:6/2/202/3"}},
        {"removals of every kind", {{1, 4, 2, "a"}, {2, 10, 2, "b"}, {1, 5, 0, ""}, {2, 12, 0, ""}}, {}},
        {"a removal of an index not held changes nothing", {{1, 4, 2, "a"}, {9, 7, 0, ""}}, {"0:1/2/a/3"}},
        {"no index: an addition always adds with index 255",
         {{-1, 4, 2, "a"}, {-1, 4, 2, "a"}},
         {"0:255/2/a/3", "1:255/2/a/3"}},
        {"a removal without index removes index 255", {{-1, 4, 2, "a"}, {-1, 9, 0, ""}}, {}},
        {"indication 28 empties the list like 13", {{1, 4, 2, "a"}, {2, 4, 2, "b"}, {0, 28, 0, ""}}, {}},
        {"other indications do nothing", {{1, 4, 2, "a"}, {1, 3, 0, ""}, {1, 14, 0, ""}}, {"0:1/2/a/3"}},
        {"a type wider than a byte keeps its low byte", {{1, 4, 0x1FF, "a"}}, {"0:1/255/a/3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list.Reset();
        for (const Event& e : c.events)
            list.ApplyEvent(e.index, e.indication, e.type, 0, QString::fromLatin1(e.number));
        EXPECT_EQ(c.held, Slots());
        EXPECT_EQ(int(c.held.size()), list.Count);
    }
}

TEST_F(ConfMembers, AFullListIgnoresMore)
{
    for (int i = 0; i < kConfMemberSlots + 5; ++i)
        list.AddInvitee(1, QString::number(100 + i));
    EXPECT_EQ(kConfMemberSlots, list.Count);
    // Indexes 200 to 204 are not in the list, so each event would need a new slot and cannot pass
    // as an update.
    for (int i = 0; i < 5; ++i)
        list.ApplyEvent(200 + i, 4, 2, 0, QStringLiteral("x"));
    EXPECT_EQ(kConfMemberSlots, list.Count);
    list.AddLateInvitee(1, QStringLiteral("999"));
    EXPECT_EQ(kConfMemberSlots, list.Count);
    // Reset clears the request flag and title as well.
    list.RequestFlag = 1;
    list.Title = QStringLiteral("t");
    list.Reset();
    EXPECT_EQ(0, list.RequestFlag);
    EXPECT_TRUE(list.Title.isEmpty());
    EXPECT_TRUE(Slots().isEmpty());
}

} // namespace

// Exit in every state of the session: registered, still registering, and
// logged out. The teardown ends at once and leaves no thread behind; while
// registered the speaker release and the log-out notice still go out.
#include <gtest/gtest.h>

#include <QDir>
#include <chrono>

#include "common/TestEnv.h"
#include "core/UIpkts.h"
#include "core/UnitGlobals.h"
#include "core/UnitRegisterTimer.h"
#include "core/UnitSessionTimer.h"
#include "integration/LoginFixture.h"

using namespace testpbx;

namespace {

int ThreadCount()
{
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

enum class State { Registered, Registering, LoggedOut };

class ExitTest : public logintest::LoginTest, public ::testing::WithParamInterface<State> { };

TEST_P(ExitTest, TeardownEndsAtOnceWithNoThreadLeft)
{
    const int baseline = ThreadCount();
    if (GetParam() == State::Registering)
        session.SetAnswering(false);
    PressLogin();
    Advance(300);
    if (GetParam() == State::Registering) {
        ASSERT_TRUE(WaitRegistrations(1));
        EXPECT_FALSE(gRegistered);
    } else {
        ASSERT_TRUE(WaitRegistered());
        // The terminal information answering the acknowledgement is on its
        // way; it is not part of what the exit sends.
        ASSERT_TRUE(vtest::WaitUntil([this] {
            for (const Message& m : pbx.Received())
                if (m.type == 0)
                    return true;
            return false;
        }));
    }
    if (GetParam() == State::LoggedOut)
        LogOutAction();
    EXPECT_GT(ThreadCount(), baseline) << "the library's and the receive thread run";
    gSpeakerOn = GetParam() == State::Registered;
    pbx.ClearReceived();

    const auto start = std::chrono::steady_clock::now();
    gClosing = true;
    ShutdownSession();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_EQ(nullptr, gRecvThread);
    EXPECT_EQ(0, gRecvQueue.load());
    EXPECT_EQ(0, gSendQueue.load());
    EXPECT_FALSE(RegisterTimer()->Enabled());
    EXPECT_FALSE(DisplayTimer()->Enabled());
    EXPECT_TRUE(
        vtest::WaitUntil([baseline] { return ThreadCount() <= baseline; }, std::chrono::milliseconds(1000)))
        << ThreadCount() << " threads, " << baseline << " before";

    if (GetParam() == State::Registered) {
        // Speaker press and release, then the log-out notice, before the
        // queues closed.
        ASSERT_TRUE(vtest::WaitUntil([this] { return pbx.ReceivedCount() >= 3; }));
        const auto got = pbx.Received();
        ASSERT_EQ(3u, got.size());
        EXPECT_EQ(160, got[0].type);
        EXPECT_EQ(Bytes({110}), got[0].Value(0x91));
        EXPECT_EQ(Bytes({238}), got[1].Value(0x91));
        EXPECT_EQ(30, got[2].type);
        EXPECT_EQ(0x105u, got[2].stationId);
    }
    gClosing = false;
}

INSTANTIATE_TEST_SUITE_P(States, ExitTest,
                         ::testing::Values(State::Registered, State::Registering, State::LoggedOut),
                         [](const ::testing::TestParamInfo<State>& i) {
                             switch (i.param) {
                             case State::Registered:
                                 return std::string("Registered");
                             case State::Registering:
                                 return std::string("Registering");
                             default:
                                 return std::string("LoggedOut");
                             }
                         });

} // namespace

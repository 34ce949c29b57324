// Windows that build their controls later: never shown or drawn unbuilt,
// built once, and all built in the idle turns after the start.
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/LaterBuild.h"

namespace {

std::vector<std::string> gLog;

// A window in the shape the program's windows take: cheap constructor,
// controls in Build.
class TLazyWindow : public QWidget {
public:
    explicit TLazyWindow(const char* name)
    {
        setObjectName(name);
        resize(120, 40);
        fBuild.Set(this, [this] { Build(); });
    }
    void EnsureBuilt() { fBuild.Run(); }
    bool Built() const { return fBuild.Built(); }
    QLabel* Label = nullptr;
    int Builds = 0;

private:
    void Build()
    {
        ++Builds;
        gLog.push_back(objectName().toStdString());
        // An entry point reached during the build does not build again.
        EnsureBuilt();
        Label = new QLabel(QStringLiteral("built"), this);
        Label->setGeometry(0, 0, 120, 40);
    }
    ui::TLaterBuild fBuild;
};

void RunIdleTurns(int turns)
{
    for (int i = 0; i < turns; ++i)
        QCoreApplication::processEvents();
}

} // namespace

TEST(LaterBuild, OutsideTheStartUpScopeTheControlsComeAtOnce)
{
    gLog.clear();
    EXPECT_FALSE(ui::BuildingLater());
    TLazyWindow w("now");
    EXPECT_TRUE(w.Built());
    ASSERT_NE(w.Label, nullptr);
    EXPECT_EQ(w.Builds, 1);
}

TEST(LaterBuild, AWindowIsBuiltBeforeItFirstShowsOrIsDrawn)
{
    gLog.clear();
    std::unique_ptr<TLazyWindow> shown, drawn, asked;
    {
        ui::TBuildLaterScope later;
        EXPECT_TRUE(ui::BuildingLater());
        shown = std::make_unique<TLazyWindow>("shown");
        drawn = std::make_unique<TLazyWindow>("drawn");
        asked = std::make_unique<TLazyWindow>("asked");
    }
    EXPECT_FALSE(ui::BuildingLater());
    EXPECT_EQ(shown->Label, nullptr);

    // Shown: its controls exist and are visible with it.
    shown->show();
    ASSERT_TRUE(shown->Built());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shown.get()));
    EXPECT_TRUE(shown->Label->isVisible());

    // Drawn without being shown (a rendered picture): built first.
    const QImage picture = drawn->grab().toImage();
    EXPECT_TRUE(drawn->Built());
    EXPECT_FALSE(picture.isNull());

    // Asked for by an entry point.
    asked->EnsureBuilt();
    asked->EnsureBuilt();
    EXPECT_EQ(asked->Builds, 1);
    EXPECT_EQ(gLog, (std::vector<std::string>{"shown", "drawn", "asked"}));
    RunIdleTurns(3);
    EXPECT_EQ(shown->Builds + drawn->Builds + asked->Builds, 3);
}

TEST(LaterBuild, TheRestAreBuiltInOrderOnePerIdleTurn)
{
    gLog.clear();
    std::vector<std::unique_ptr<TLazyWindow>> windows;
    {
        ui::TBuildLaterScope later;
        for (const char* name : {"a", "b", "gone", "c"})
            windows.push_back(std::make_unique<TLazyWindow>(name));
    }
    EXPECT_EQ(ui::WaitingBuilds(), 4);
    // A window destroyed while it waits is skipped.
    windows[2].reset();
    EXPECT_EQ(ui::WaitingBuilds(), 3);

    ui::BuildTheRestLater();
    EXPECT_TRUE(gLog.empty()); // nothing before the event loop turns
    RunIdleTurns(10);
    EXPECT_EQ(gLog, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(ui::WaitingBuilds(), 0);
    for (const auto& w : windows) {
        if (w) {
            EXPECT_EQ(w->Builds, 1);
        }
    }
}

TEST(LaterBuild, AWindowThatCannotBuildLeavesATraceAndTheRestGoOn)
{
    gLog.clear();
    struct TFailing : QWidget {
        TFailing()
        {
            setObjectName("failing");
            fBuild.Set(this, [] { throw std::runtime_error("no memory"); });
        }
        ui::TLaterBuild fBuild;
    };
    std::unique_ptr<TFailing> failing;
    std::unique_ptr<TLazyWindow> after;
    {
        ui::TBuildLaterScope later;
        failing = std::make_unique<TFailing>();
        after = std::make_unique<TLazyWindow>("after");
    }
    ui::BuildTheRestLater();
    RunIdleTurns(10);
    EXPECT_TRUE(failing->fBuild.Built());
    EXPECT_TRUE(after->Built());
    failing->show(); // shows without controls, and does not try again
    EXPECT_TRUE(failing->isVisible());
}

TEST(LaterBuild, TheEventLoopAloneDoesNotBuildAWaitingWindow)
{
    // Qt posts each new widget a polish request; served at the first turns
    // of the event loop, it must not build the windows before the main
    // window's first paint.
    gLog.clear();
    std::unique_ptr<TLazyWindow> waiting;
    {
        ui::TBuildLaterScope later;
        waiting = std::make_unique<TLazyWindow>("waiting");
    }
    RunIdleTurns(5);
    EXPECT_FALSE(waiting->Built());
    EXPECT_TRUE(gLog.empty());
    // Still built before it first shows, with its controls polished.
    waiting->show();
    ASSERT_TRUE(waiting->Built());
    EXPECT_TRUE(waiting->Label->testAttribute(Qt::WA_WState_Polished));
}

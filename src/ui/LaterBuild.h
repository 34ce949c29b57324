// Windows the program makes at start but does not show at once build their
// controls later, so the main window appears sooner. A window keeps its
// place in the order of creation and its object exists from the start; only
// its controls wait, until the first of:
//   - its first polish (Qt polishes a window just before it is first shown,
//     grabbed or rendered), so nothing is ever shown unbuilt;
//   - Run(), which every entry point that reaches the controls from outside
//     calls first;
//   - the idle time after the main window's first paint (BuildTheRestLater),
//     one window per turn of the event loop, so all are built soon anyway.
// Outside a TBuildLaterScope (windows made by dialogs, tests, later in the
// run) Set builds at once, as a constructor would.
//
// Threading: GUI thread only, like the windows.
#pragma once
#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace ui {

// While one exists, windows that use TLaterBuild build later. The start-up
// holds one while it makes its windows.
class TBuildLaterScope {
public:
    TBuildLaterScope();
    ~TBuildLaterScope();
    TBuildLaterScope(const TBuildLaterScope&) = delete;
    TBuildLaterScope& operator=(const TBuildLaterScope&) = delete;
};
bool BuildingLater();

class TLaterBuild : public QObject {
    Q_OBJECT
public:
    TLaterBuild();
    ~TLaterBuild() override;

    // The window's controls: built now, or later as said above.
    void Set(QWidget* owner, std::function<void()> build);
    // Builds them now unless they are built (or being built) already.
    void Run();
    bool Built() const { return fState == State::Built; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class State { None, Pending, Building, Built };
    State fState = State::None;
    QPointer<QWidget> fOwner;
    std::function<void()> fBuild;
};

// Builds every window still waiting, one per turn of the event loop.
void BuildTheRestLater();
// How many windows still wait.
int WaitingBuilds();

} // namespace ui

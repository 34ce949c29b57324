#include "ui/LaterBuild.h"

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <deque>

#include "platform/Trace.h"

namespace ui {

namespace {

int gScopes = 0;

// Waiting builds in the order their windows were made; a destroyed one
// leaves a null pointer behind, which the drain skips.
std::deque<QPointer<TLaterBuild>>& Waiting()
{
    static auto* q = new std::deque<QPointer<TLaterBuild>>;
    return *q;
}

bool gDraining = false;

void BuildNextWaiting()
{
    auto& q = Waiting();
    while (!q.empty()) {
        QPointer<TLaterBuild> next = q.front();
        q.pop_front();
        if (next && !next->Built()) {
            next->Run();
            break;
        }
    }
    if (q.empty()) {
        gDraining = false;
        return;
    }
    QTimer::singleShot(0, qApp, BuildNextWaiting);
}

} // namespace

TBuildLaterScope::TBuildLaterScope()
{
    ++gScopes;
}

TBuildLaterScope::~TBuildLaterScope()
{
    --gScopes;
}

bool BuildingLater()
{
    return gScopes > 0;
}

TLaterBuild::TLaterBuild() = default;

TLaterBuild::~TLaterBuild()
{
    if (fOwner && fState == State::Pending)
        fOwner->removeEventFilter(this);
}

void TLaterBuild::Set(QWidget* owner, std::function<void()> build)
{
    fOwner = owner;
    fBuild = std::move(build);
    fState = State::Pending;
    if (!BuildingLater() || !owner) {
        Run();
        return;
    }
    owner->installEventFilter(this);
    Waiting().push_back(QPointer<TLaterBuild>(this));
}

void TLaterBuild::Run()
{
    if (fState != State::Pending)
        return;
    fState = State::Building;
    if (fOwner)
        fOwner->removeEventFilter(this);
    // A window that cannot build its controls stays without them, as one
    // that could not be made at start; the program goes on.
    try {
        if (fBuild)
            fBuild();
    } catch (...) {
        vplat::Trace("Start: a window's controls could not be built ("
                     + (fOwner ? fOwner->objectName().toStdString() : std::string("?")) + ")");
    }
    fBuild = nullptr;
    fState = State::Built;
}

bool TLaterBuild::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != fOwner)
        return false;
    // Qt asks every new widget to polish itself at the next turn of the
    // event loop, which would build all waiting windows before the main
    // window's first paint; showing, grabbing or rendering polishes anyway.
    if (event->type() == QEvent::PolishRequest)
        return true;
    if (event->type() == QEvent::Polish)
        Run();
    return false;
}

void BuildTheRestLater()
{
    if (gDraining || Waiting().empty())
        return;
    gDraining = true;
    QTimer::singleShot(0, qApp, BuildNextWaiting);
}

int WaitingBuilds()
{
    int n = 0;
    for (const auto& w : Waiting())
        if (w && !w->Built())
            ++n;
    return n;
}

} // namespace ui

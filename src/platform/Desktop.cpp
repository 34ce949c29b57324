// Registry of the desktop backends, the "none" backend and the fake.
#include "platform/Desktop.h"

#include "platform/BackendRegistry.h"
#include "platform/DesktopBackends.h"
#include "platform/Trace.h"

#include <algorithm>
#include <map>
#include <utility>

namespace vplat {
namespace {

// Holds the table of desktop backends and forwards selection to it, and supplies two backends that
// need no window system. The "none" backend refuses hot keys and inherits the refusing defaults
// for window sharing. The fake backend keeps its data in one static state rather than in the
// object: the FakeDesktop functions write and read that state, and the backend's methods answer
// from it. A scene can thus be set up before a fake backend exists and inspected after it is gone,
// apart from the grabs, which end with the live backend.
BackendRegistry<DesktopBackend>& Reg()
{
    static BackendRegistry<DesktopBackend> r(
        {"desktop", "VOCANTRA_DESKTOP", "fake", "no desktop of its own: hot keys not available"},
        {{"x11", MakeX11DesktopBackend}, {"none", MakeNoDesktopBackend}, {"fake", MakeFakeDesktopBackend}},
        MakeNoDesktopBackend);
    return r;
}

// Kept only to be handed out again by X11Connection(); nothing here opens, closes or looks into
// it.
void* gX11Connection = nullptr;

// Outside X (Wayland, a console, the offscreen platform) there are no
// grabs: each call says so and does nothing.
class NoDesktop final : public DesktopBackend {
public:
    std::string Name() const override { return "none"; }
    bool Works() override { return true; }
    bool GrabHotKey(int id, unsigned, uint32_t) override
    {
        Trace("desktop: global hot key " + std::to_string(id) + " not available");
        return false;
    }
    void UngrabHotKey(int) override { }
    unsigned HeldModifiers() override { return 0; }
};

struct FakeGrab {
    unsigned modifiers = 0;
    uint32_t keysym = 0;
};

constexpr int kFakeScreenWidth = 1280;
constexpr int kFakeScreenHeight = 1024;

// Shared by the fake backend and the FakeDesktop functions. The screen must hold exactly
// screenWidth * screenHeight pixels, since capturing and filling compute indexes from those sizes
// without a further check.
struct FakeState {
    std::map<int, FakeGrab> grabs;
    unsigned held = 0;
    bool grabsFail = false;
    // The fake backend constructed last, or null; not owned. Hot key presses go through it because
    // the handler is stored in the backend object.
    DesktopBackend* live = nullptr;
    // Window sharing.
    std::vector<DesktopWindow> windows;
    uint64_t active = 0;
    int screenWidth = kFakeScreenWidth;
    int screenHeight = kFakeScreenHeight;
    // Written with round brackets to get a count and a fill value; in braces the two numbers would
    // be taken as the pixels themselves.
    std::vector<uint32_t> screen = std::vector<uint32_t>(size_t(kFakeScreenWidth) * kFakeScreenHeight, 0);
    bool captureFails = false;
    std::vector<FakeDesktop::Injection> injections;
    std::vector<uint64_t> raised;
    DesktopBackend::LocalInputHandler watcher;
};

FakeState& Fake()
{
    static FakeState s;
    return s;
}

class FakeDesktopBackend final : public DesktopBackend {
public:
    FakeDesktopBackend() { Fake().live = this; }
    ~FakeDesktopBackend() override
    {
        // When a newer fake has already taken over, the older one's end must not remove the newer
        // one's registration and grabs.
        if (Fake().live == this) {
            Fake().live = nullptr;
            Fake().grabs.clear();
        }
    }
    std::string Name() const override { return "fake"; }
    bool Works() override { return true; }
    bool GrabHotKey(int id, unsigned modifiers, uint32_t keysym) override
    {
        // The old key is let go before the failure check, so a failed attempt to grab an id again
        // leaves that id with no key at all.
        Fake().grabs.erase(id);
        if (Fake().grabsFail) {
            Trace("desktop: hot key " + std::to_string(id) + " is held by another program");
            return false;
        }
        Fake().grabs[id] = {modifiers, keysym};
        return true;
    }
    void UngrabHotKey(int id) override { Fake().grabs.erase(id); }
    unsigned HeldModifiers() override { return Fake().held; }
    // Opens the protected HotKeyPressed to FakeDesktop::PressHotKey, which is not a member.
    void Press(int id) const { HotKeyPressed(id); }

    std::vector<DesktopWindow> ListTopWindows() override { return Fake().windows; }
    // Either pointer may be null when the caller wants just one of the rectangles. For an unknown
    // id both are left untouched.
    bool WindowRects(uint64_t id, DesktopRect* frame, DesktopRect* client) override
    {
        for (const auto& w : Fake().windows) {
            if (w.id != id)
                continue;
            if (frame)
                *frame = w.frame;
            if (client)
                *client = w.client;
            return true;
        }
        return false;
    }
    uint64_t ActiveWindow() override { return Fake().active; }
    // The request is recorded even for an unknown id, so a test sees what was asked for; only a
    // listed window becomes active and returns true.
    bool RaiseWindow(uint64_t id) override
    {
        FakeState& f = Fake();
        f.raised.push_back(id);
        const bool known = std::any_of(f.windows.begin(), f.windows.end(),
                                       [id](const DesktopWindow& w) { return w.id == id; });
        if (known)
            f.active = id;
        return known;
    }
    DesktopRect ScreenRect() override { return {0, 0, Fake().screenWidth, Fake().screenHeight}; }
    bool CaptureArea(const DesktopRect& area, std::vector<uint32_t>* pixels) override
    {
        // Cleared before any check, so a failed capture does not leave an earlier picture behind.
        pixels->clear();
        const FakeState& f = Fake();
        if (f.captureFails || area.Width() <= 0 || area.Height() <= 0)
            return false;
        // Everything starts black and the loops copy only the part on the screen. For an area from
        // x -10 to 30 a row has 40 pixels: the first 10 stay black and screen column 0 lands in
        // column 10.
        pixels->assign(size_t(area.Width()) * size_t(area.Height()), 0);
        for (int y = std::max(area.top, 0); y < std::min(area.bottom, f.screenHeight); ++y)
            for (int x = std::max(area.left, 0); x < std::min(area.right, f.screenWidth); ++x)
                (*pixels)[size_t(y - area.top) * size_t(area.Width()) + size_t(x - area.left)]
                    = f.screen[size_t(y) * size_t(f.screenWidth) + size_t(x)];
        return true;
    }
    // Injected mouse actions and keys are only recorded, in order and in one common list. They do
    // not reach the watcher, which is meant for the user's own input.
    bool InjectMouse(DesktopMouse kind, int x, int y) override
    {
        FakeDesktop::Injection i;
        i.mouse = kind;
        i.x = x;
        i.y = y;
        Fake().injections.push_back(i);
        return true;
    }
    bool InjectKey(int virtualKey, bool down) override
    {
        FakeDesktop::Injection i;
        i.isKey = true;
        i.virtualKey = virtualKey;
        i.down = down;
        Fake().injections.push_back(i);
        return true;
    }
    bool WatchLocalInput(LocalInputHandler handler) override
    {
        // Replaces the previous handler; an empty one ends the watching, as WatchingLocalInput
        // then shows.
        Fake().watcher = std::move(handler);
        return true;
    }
};

} // namespace

std::unique_ptr<DesktopBackend> MakeNoDesktopBackend()
{
    return std::make_unique<NoDesktop>();
}

std::unique_ptr<DesktopBackend> MakeFakeDesktopBackend()
{
    return std::make_unique<FakeDesktopBackend>();
}

void* X11Connection()
{
    return gX11Connection;
}

void UseX11Connection(void* xcbConnection)
{
    gX11Connection = xcbConnection;
}

void RegisterDesktopBackend(const std::string& name, DesktopBackendFactory factory)
{
    Reg().Register(name, std::move(factory));
}

std::vector<std::string> DesktopBackendNames()
{
    return Reg().Names();
}

bool SelectDesktopBackend(const std::string& name)
{
    return Reg().Select(name);
}

DesktopBackend& CurrentDesktop()
{
    return Reg().Current();
}

std::string CurrentDesktopName()
{
    return CurrentDesktop().Name();
}

void ForgetDesktopChoice()
{
    Reg().Forget();
}

namespace FakeDesktop {

void PressHotKey(int id)
{
    // The cast holds because only the FakeDesktopBackend constructor sets live to a non-null
    // value.
    auto* b = static_cast<FakeDesktopBackend*>(Fake().live);
    if (b && Fake().grabs.count(id))
        b->Press(id);
}

void SetHeldModifiers(unsigned modifiers)
{
    Fake().held = modifiers;
}

// Either pointer may be null. When the id is not grabbed, neither target is written.
bool Grabbed(int id, unsigned* modifiers, uint32_t* keysym)
{
    const auto it = Fake().grabs.find(id);
    if (it == Fake().grabs.end())
        return false;
    if (modifiers)
        *modifiers = it->second.modifiers;
    if (keysym)
        *keysym = it->second.keysym;
    return true;
}

// Stays in force until switched off or Reset. Existing grabs remain unless their id is grabbed
// again.
void SetGrabsFail(bool fail)
{
    Fake().grabsFail = fail;
}

// Returns the scene to its starting values but keeps `live`: a fake backend that still exists goes
// on working, with the hot key handler it was given, though its grabs are gone.
void Reset()
{
    Fake().held = 0;
    Fake().grabsFail = false;
    Fake().grabs.clear();
    Fake().windows.clear();
    Fake().active = 0;
    SetScreen(kFakeScreenWidth, kFakeScreenHeight, {});
    Fake().captureFails = false;
    Fake().injections.clear();
    Fake().raised.clear();
    Fake().watcher = nullptr;
}

// Removing the id first keeps ids unique. A window added again moves to the end of the list, which
// is the top of the stacking order; the active window is not changed.
void AddWindow(const DesktopWindow& window)
{
    RemoveWindow(window.id);
    Fake().windows.push_back(window);
}

void RemoveWindow(uint64_t id)
{
    auto& w = Fake().windows;
    w.erase(std::remove_if(w.begin(), w.end(), [id](const DesktopWindow& x) { return x.id == id; }), w.end());
}

void MoveWindow(uint64_t id, const DesktopRect& frame, const DesktopRect& client)
{
    for (auto& w : Fake().windows)
        if (w.id == id) {
            w.frame = frame;
            w.client = client;
        }
}

// The id is taken without looking for it in the list, unlike RaiseWindow, so 0 can be set for no
// active window.
void SetActiveWindow(uint64_t id)
{
    Fake().active = id;
}

std::vector<uint64_t> Raised()
{
    return Fake().raised;
}

void SetScreen(int width, int height, const std::vector<uint32_t>& pixels)
{
    FakeState& f = Fake();
    // Negative sizes become 0, giving an empty screen.
    f.screenWidth = std::max(width, 0);
    f.screenHeight = std::max(height, 0);
    const size_t n = size_t(f.screenWidth) * size_t(f.screenHeight);
    // A short (or empty) picture is padded with black.
    f.screen = pixels;
    // Also cuts off surplus pixels, which keeps the length equal to width times height. A 2 by 2
    // screen given the single pixel 5 becomes 5, 0, 0, 0.
    f.screen.resize(n, 0);
}

// The area is clipped to the screen, so one lying partly outside paints just its visible part and
// one wholly outside paints nothing.
void FillScreenRect(const DesktopRect& area, uint32_t pixel)
{
    FakeState& f = Fake();
    for (int y = std::max(area.top, 0); y < std::min(area.bottom, f.screenHeight); ++y)
        for (int x = std::max(area.left, 0); x < std::min(area.right, f.screenWidth); ++x)
            f.screen[size_t(y) * size_t(f.screenWidth) + size_t(x)] = pixel;
}

void SetCaptureFails(bool fail)
{
    Fake().captureFails = fail;
}

std::vector<Injection> Injections()
{
    return Fake().injections;
}

void ClearInjections()
{
    Fake().injections.clear();
}

// Calls the watcher directly, so its effects are there when this returns.
void RaiseLocalInput(DesktopInput kind)
{
    if (Fake().watcher)
        Fake().watcher(kind);
}

bool WatchingLocalInput()
{
    return static_cast<bool>(Fake().watcher);
}

} // namespace FakeDesktop

} // namespace vplat

// The desktop layer: what the program needs of the user's desktop beyond
// its own windows. Today: one system-wide hot key and the modifier keys
// held now (the clipboard dial waits for Ctrl or Shift to come up); for
// window sharing, the top-level windows, screen capture, synthetic input
// and whether the user is working the desktop.
//
// How to use it
//   - CurrentDesktop().SetHotKeyHandler(fn); GrabHotKey(id, mods, keysym)
//     grabs the key (with every NumLock and CapsLock state) for the whole
//     desktop; fn(id) runs on the event loop's thread at each press.
//     False when the key cannot be had (another program holds it, or the
//     desktop has no hot keys): the reason is traced.
//   - HeldModifiers() reads the modifier keys held at this moment.
//   - Backend choice: VOCANTRA_DESKTOP=<name> picks one ("x11", "none",
//     "fake"); otherwise the first that works: "x11" works once the GUI
//     toolkit has handed over its X connection (UseX11Connection), "none"
//     always (every call traces "not available"); the fake is never chosen
//     on its own.
//   - "x11": key grabs on the root window of the connection's first
//     screen, the key code looked up from the keysym; the key events are
//     read by a native event filter on that connection, so they arrive on
//     the thread that runs the toolkit's event loop. The modifier state is
//     the pointer query's mask.
//   - Window sharing: ListTopWindows() in stacking order, bottom first;
//     CaptureArea() copies what the screen shows in a rectangle; Inject...
//     replays a viewer's mouse and keys as the user's own; WatchLocalInput
//     reports the user's own button releases and key presses (only that
//     one happened, never which key). A backend without them answers
//     empty / false and traces once why.
//   - "fake": remembers its grabs; FakeDesktop:: presses a hot key and sets
//     the held modifiers; for sharing it holds scripted windows, a screen
//     of pixels the test paints, records every injection and raises local
//     input on request (tests).
//
// Threads: every call on the UI thread (the thread of the event loop).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vplat {

// Modifier keys of a hot key and of HeldModifiers.
constexpr unsigned kDesktopShift = 1;
constexpr unsigned kDesktopControl = 2;
constexpr unsigned kDesktopAlt = 4;

// Keysyms of the keys the program grabs (X11's values, also the fake's).
constexpr uint32_t kKeysymD = 0x64; // 'd'

// A rectangle in screen coordinates; right and bottom are exclusive.
struct DesktopRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const DesktopRect&) const = default;
};

// One top-level window of the desktop.
struct DesktopWindow {
    uint64_t id = 0;    // the window system's id (never 0 for a real window)
    uint64_t owner = 0; // the window it belongs to (transient for), 0 none
    std::string title;  // UTF-8, empty when it has none
    std::string className;
    int64_t pid = 0;       // 0 when unknown
    DesktopRect frame;     // with the window manager's frame
    DesktopRect client;    // the window's own area
    bool viewable = false; // mapped and not minimised
    // A window a task bar would list: a normal window, not skipped by the
    // task bar and not belonging to another.
    bool taskbarStyle = false;
};

// A synthetic mouse action at a point of the screen.
enum class DesktopMouse { Move, LeftDown, LeftUp, RightDown, RightUp };

// The kinds of the user's own input WatchLocalInput reports.
enum class DesktopInput { ButtonUp, KeyDown, KeyUp };

class DesktopBackend {
public:
    using HotKeyHandler = std::function<void(int id)>;
    using LocalInputHandler = std::function<void(DesktopInput kind)>;

    virtual ~DesktopBackend() = default;
    virtual std::string Name() const = 0;
    virtual bool Works() = 0;
    // One id, one key; grabbing an id again first lets the old key go.
    virtual bool GrabHotKey(int id, unsigned modifiers, uint32_t keysym) = 0;
    virtual void UngrabHotKey(int id) = 0;
    // kDesktop... of the keys held now; 0 when it cannot be known.
    virtual unsigned HeldModifiers() = 0;
    void SetHotKeyHandler(HotKeyHandler handler) { m_handler = std::move(handler); }

    // ---- Window sharing (defaults: not available) ----
    virtual std::vector<DesktopWindow> ListTopWindows() { return {}; }
    // The window's rectangles now; false when it is gone.
    virtual bool WindowRects(uint64_t id, DesktopRect* frame, DesktopRect* client)
    {
        (void)id;
        (void)frame;
        (void)client;
        return false;
    }
    // The window that has the keyboard focus (0: none, or unknown).
    virtual uint64_t ActiveWindow() { return 0; }
    // Shows another program's window normally (restored from an icon) and
    // brings it to the front with the keyboard focus. False when it cannot
    // be asked (the window is gone, or no desktop); a window manager may
    // still decline a request that was sent.
    virtual bool RaiseWindow(uint64_t id)
    {
        (void)id;
        return false;
    }
    // The whole screen (the root window's size).
    virtual DesktopRect ScreenRect() { return {}; }
    // What the screen shows in area, as 0x00RRGGBB pixels, rows top down,
    // area.Width() per row. The part outside the screen is black. False
    // when nothing can be captured (then pixels is left empty).
    virtual bool CaptureArea(const DesktopRect& area, std::vector<uint32_t>* pixels)
    {
        (void)area;
        pixels->clear();
        return false;
    }
    // A mouse action at (x, y) in screen coordinates, as if the user did it.
    virtual bool InjectMouse(DesktopMouse kind, int x, int y)
    {
        (void)kind;
        (void)x;
        (void)y;
        return false;
    }
    // A key by its virtual-key code (platform/VirtualKeys.h), down or up.
    virtual bool InjectKey(int virtualKey, bool down)
    {
        (void)virtualKey;
        (void)down;
        return false;
    }
    // handler runs on the UI thread at each of the user's own button
    // releases and key presses while watched; an empty handler stops it.
    // Injected input is not reported. False when it cannot be seen.
    virtual bool WatchLocalInput(LocalInputHandler handler)
    {
        (void)handler;
        return false;
    }

protected:
    void HotKeyPressed(int id) const
    {
        if (m_handler)
            m_handler(id);
    }

private:
    HotKeyHandler m_handler;
};

using DesktopBackendFactory = std::function<std::unique_ptr<DesktopBackend>()>;

void RegisterDesktopBackend(const std::string& name, DesktopBackendFactory factory);
std::vector<std::string> DesktopBackendNames();
bool SelectDesktopBackend(const std::string& name);
DesktopBackend& CurrentDesktop();
std::string CurrentDesktopName();
// Tests: the next use chooses again (the grabs of the old backend go).
void ForgetDesktopChoice();

// The GUI toolkit's X connection (an xcb_connection_t*), handed over once
// the toolkit runs on X; nullptr: none (the program is not on X).
void UseX11Connection(void* xcbConnection);

namespace FakeDesktop {
// A press of a grabbed hot key (nothing for one not grabbed).
void PressHotKey(int id);
void SetHeldModifiers(unsigned modifiers);
// The modifiers and keysym grabbed under id; false when id is not grabbed.
bool Grabbed(int id, unsigned* modifiers = nullptr, uint32_t* keysym = nullptr);
// The next grabs fail, as when another program holds the key.
void SetGrabsFail(bool fail);

// Window sharing. Windows are listed in the order they were added.
void AddWindow(const DesktopWindow& window);
void RemoveWindow(uint64_t id);
void MoveWindow(uint64_t id, const DesktopRect& frame, const DesktopRect& client);
void SetActiveWindow(uint64_t id);
// The windows RaiseWindow was asked for, oldest first; a listed one also
// becomes the active window.
std::vector<uint64_t> Raised();
// The fake screen (black at first, 1280x1024 unless set): every pixel of
// it, rows top down.
void SetScreen(int width, int height, const std::vector<uint32_t>& pixels);
void FillScreenRect(const DesktopRect& area, uint32_t pixel);
// The next captures fail.
void SetCaptureFails(bool fail);
// One replayed action: a mouse action at a point, or a key.
struct Injection {
    bool isKey = false;
    DesktopMouse mouse = DesktopMouse::Move;
    int x = 0;
    int y = 0;
    int virtualKey = 0;
    bool down = false;
    bool operator==(const Injection&) const = default;
};
std::vector<Injection> Injections();
void ClearInjections();
// The user's own input, reported to the watcher (nothing when unwatched).
void RaiseLocalInput(DesktopInput kind);
bool WatchingLocalInput();

void Reset();
} // namespace FakeDesktop

} // namespace vplat

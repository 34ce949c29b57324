// The desktop layer: what the program needs of the user's desktop beyond
// its own windows. Today: one system-wide hot key and the modifier keys
// held now (the clipboard dial waits for Ctrl or Shift to come up). The
// sharing windows add the window list, screen capture and synthetic input.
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
//   - "fake": remembers its grabs; FakeDesktop:: presses a hot key and sets
//     the held modifiers (tests).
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

class DesktopBackend {
public:
    using HotKeyHandler = std::function<void(int id)>;

    virtual ~DesktopBackend() = default;
    virtual std::string Name() const = 0;
    virtual bool Works() = 0;
    // One id, one key; grabbing an id again first lets the old key go.
    virtual bool GrabHotKey(int id, unsigned modifiers, uint32_t keysym) = 0;
    virtual void UngrabHotKey(int id) = 0;
    // kDesktop... of the keys held now; 0 when it cannot be known.
    virtual unsigned HeldModifiers() = 0;
    void SetHotKeyHandler(HotKeyHandler handler) { m_handler = std::move(handler); }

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
void Reset();
} // namespace FakeDesktop

} // namespace vplat

// The X11 desktop backend: hot keys as key grabs on the root window, read
// by a native event filter on the toolkit's own X connection, and the
// modifier state from the pointer query. Its connection is the toolkit's
// (UseX11Connection): this backend never opens one of its own, so the key
// events arrive with the toolkit's other events, on its thread. Window
// sharing is DesktopX11Sharing.cpp's, on the same connection.
#include "platform/DesktopBackends.h"
#include "platform/Trace.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QCoreApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <map>
#include <vector>

namespace vplat {
namespace {

// FindNumLock looks up which keycodes carry this keysym, then which modifier those keycodes drive.
constexpr uint32_t kKeysymNumLock = 0xff7f;
// The X error a key grab gets when another client already holds the same key and modifier
// combination.
constexpr uint8_t kBadAccess = 10;

// Text for the trace lines. Letters are shown upper case, so Control with keysym 0x61 gives
// "Ctrl+A"; a keysym outside printable ASCII, such as 0xff7f, gives "keysym 65407".
std::string KeyName(unsigned modifiers, uint32_t keysym)
{
    std::string s;
    if (modifiers & kDesktopControl)
        s += "Ctrl+";
    if (modifiers & kDesktopShift)
        s += "Shift+";
    if (modifiers & kDesktopAlt)
        s += "Alt+";
    if (keysym >= 0x20 && keysym < 0x7f)
        s += static_cast<char>(keysym >= 'a' && keysym <= 'z' ? keysym - 32 : keysym);
    else
        s += "keysym " + std::to_string(keysym);
    return s;
}

// Alt is taken to be Mod1 here. nativeEventFilter and HeldModifiers make the same assumption, so
// the three must change together.
uint16_t XModifiers(unsigned modifiers)
{
    uint16_t m = 0;
    if (modifiers & kDesktopShift)
        m |= XCB_MOD_MASK_SHIFT;
    if (modifiers & kDesktopControl)
        m |= XCB_MOD_MASK_CONTROL;
    if (modifiers & kDesktopAlt)
        m |= XCB_MOD_MASK_1;
    return m;
}

class X11Desktop final : public DesktopBackend, public QAbstractNativeEventFilter {
public:
    // The connection is read once, here, so UseX11Connection must have been called before the
    // backend is made.
    X11Desktop() : m_c(static_cast<xcb_connection_t*>(X11Connection())) { }
    ~X11Desktop() override
    {
        // The application would otherwise keep calling a filter that no longer exists.
        if (m_filterInstalled && QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
        // Past the toolkit's application its connection is gone: the grabs
        // went with it.
        if (QCoreApplication::instance() && Works()) {
            // UngrabHotKey erases the entry it is given, even when the connection breaks midway,
            // so the loop ends.
            while (!m_grabs.empty())
                UngrabHotKey(m_grabs.begin()->first);
        }
        m_sharing.reset();
        if (m_syms)
            xcb_key_symbols_free(m_syms);
    }

    std::string Name() const override { return "x11"; }
    bool Works() override { return m_c && !xcb_connection_has_error(m_c); }

    bool GrabHotKey(int id, unsigned modifiers, uint32_t keysym) override
    {
        // An id holds one grab at most. The earlier one goes first, so it is also gone when the
        // new grab fails.
        UngrabHotKey(id);
        if (!Works() || !Prepare()) {
            Trace("desktop: global hot key " + KeyName(modifiers, keysym) + " not available");
            return false;
        }
        Grab g;
        g.modifiers = XModifiers(modifiers);
        if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(m_syms, keysym)) {
            // One keysym can sit on several keycodes, and every one of them is grabbed. The list
            // ends with XCB_NO_SYMBOL and belongs to the caller.
            for (xcb_keycode_t* k = codes; *k != XCB_NO_SYMBOL; ++k)
                g.codes.push_back(*k);
            std::free(codes);
        }
        if (g.codes.empty()) {
            Trace("desktop: no key for " + KeyName(modifiers, keysym) + ": hot key not available");
            return false;
        }
        // The grab must hold with NumLock and CapsLock on or off.
        const uint16_t locks[] = {0, m_numLock, XCB_MOD_MASK_LOCK, uint16_t(m_numLock | XCB_MOD_MASK_LOCK)};
        bool held = false;
        for (xcb_keycode_t code : g.codes) {
            // A grab matches the exact modifier state, lock keys included. With NumLock on Mod2
            // (16) and CapsLock as 2, Ctrl (4) is grabbed as 4, 20, 6 and 22. Without a NumLock
            // modifier two pairs coincide, and grabbing again from the same client changes
            // nothing.
            for (uint16_t lock : locks) {
                const xcb_void_cookie_t ck = xcb_grab_key_checked(m_c, 1, m_root, g.modifiers | lock, code,
                                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
                // The check waits for the server's answer, which is how a conflict becomes known
                // before the call returns.
                if (xcb_generic_error_t* e = xcb_request_check(m_c, ck)) {
                    // BadAccess alone counts as a conflict; another error is freed and does not
                    // make the call fail.
                    held = held || e->error_code == kBadAccess;
                    std::free(e);
                }
            }
        }
        if (held) {
            Trace("desktop: hot key " + KeyName(modifiers, keysym) + " is held by another program");
            // Some combinations may have been granted before the conflict showed. Ungrabbing one
            // that was refused has no effect.
            Release(g);
            return false;
        }
        m_grabs[id] = std::move(g);
        return true;
    }

    void UngrabHotKey(int id) override
    {
        const auto it = m_grabs.find(id);
        if (it == m_grabs.end())
            return;
        // On a broken connection there is nothing to send, but the entry is still forgotten.
        if (Works())
            Release(it->second);
        m_grabs.erase(it);
    }

    unsigned HeldModifiers() override
    {
        if (!Works() || !Prepare())
            return 0;
        // A round trip to the server: the mask is the state at the time of the query, not that of
        // the last event.
        xcb_query_pointer_reply_t* r = xcb_query_pointer_reply(m_c, xcb_query_pointer(m_c, m_root), nullptr);
        if (!r)
            return 0;
        unsigned held = 0;
        if (r->mask & XCB_MOD_MASK_SHIFT)
            held |= kDesktopShift;
        if (r->mask & XCB_MOD_MASK_CONTROL)
            held |= kDesktopControl;
        if (r->mask & XCB_MOD_MASK_1)
            held |= kDesktopAlt;
        std::free(r);
        return held;
    }

    // Window sharing: DesktopX11Sharing.cpp.
    std::vector<DesktopWindow> ListTopWindows() override { return Sharing().ListTopWindows(); }
    bool WindowRects(uint64_t id, DesktopRect* frame, DesktopRect* client) override
    {
        return Sharing().WindowRects(id, frame, client);
    }
    uint64_t ActiveWindow() override { return Sharing().ActiveWindow(); }
    bool RaiseWindow(uint64_t id) override { return Sharing().RaiseWindow(id); }
    DesktopRect ScreenRect() override { return Sharing().ScreenRect(); }
    bool CaptureArea(const DesktopRect& area, std::vector<uint32_t>* pixels) override
    {
        return Sharing().CaptureArea(area, pixels);
    }
    bool InjectMouse(DesktopMouse kind, int x, int y) override { return Sharing().InjectMouse(kind, x, y); }
    bool InjectKey(int virtualKey, bool down) override { return Sharing().InjectKey(virtualKey, down); }
    bool WatchLocalInput(LocalInputHandler handler) override
    {
        // The raw events come through the event filter.
        if (handler && (!Works() || !Prepare() || !m_filterInstalled)) {
            Trace("desktop: the user's own input cannot be seen (no X connection or no event loop)");
            return false;
        }
        return Sharing().WatchLocalInput(std::move(handler));
    }

    // Returning true ends the event's way through the toolkit; false lets the toolkit handle it as
    // usual.
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t" || !message)
            return false;
        auto* ev = static_cast<xcb_generic_event_t*>(message);
        // m_sharing is used directly rather than through Sharing(), so an event does not create
        // the object.
        if (m_sharing && m_sharing->HandleEvent(ev))
            return true;
        // The top bit marks events sent by another client with SendEvent; it is masked off to get
        // the type.
        if ((ev->response_type & 0x7f) != XCB_KEY_PRESS)
            return false;
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(ev);
        // Lock keys and mouse buttons are dropped from the state, so Ctrl with NumLock on Mod2
        // (0x14) compares as plain Ctrl (0x04).
        const uint16_t mods = key->state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
        for (const auto& [id, g] : m_grabs) {
            if (mods != g.modifiers)
                continue;
            for (xcb_keycode_t code : g.codes) {
                if (code == key->detail) {
                    HotKeyPressed(id);
                    // Returning right after the call ends the walk over m_grabs, so a handler that
                    // changes the grabs does not upset the iteration.
                    return true;
                }
            }
        }
        return false;
    }

private:
    // Made on first use, even without a connection: the object then answers its calls with failure
    // or empty results.
    X11Sharing& Sharing()
    {
        if (!m_sharing)
            m_sharing = X11Sharing::Make(m_c);
        return *m_sharing;
    }

    // What UngrabHotKey needs to undo a grab: X modifier bits without the lock keys, and the
    // keycodes grabbed.
    struct Grab {
        uint16_t modifiers = 0;
        std::vector<xcb_keycode_t> codes;
    };

    // Root window, key symbols, the NumLock modifier and the event filter,
    // once.
    bool Prepare()
    {
        // m_syms doubles as the done mark, so it is set after the root window is known and later
        // calls return at once.
        if (m_syms)
            return true;
        const xcb_setup_t* setup = xcb_get_setup(m_c);
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
        if (!it.rem)
            return false;
        m_root = it.data->root;
        m_syms = xcb_key_symbols_alloc(m_c);
        if (!m_syms)
            return false;
        // Needs m_syms, and must come before the first grab, which combines its modifiers with
        // m_numLock.
        m_numLock = FindNumLock();
        if (QCoreApplication::instance()) {
            QCoreApplication::instance()->installNativeEventFilter(this);
            m_filterInstalled = true;
        }
        return true;
    }

    // The modifier map has eight rows of keycodes_per_modifier keycodes, and row m stands for bit
    // 1 << m. NumLock found in row 4 gives 16, which is Mod2; 0 means that no modifier carries it.
    uint16_t FindNumLock()
    {
        uint16_t mask = 0;
        xcb_keycode_t* numCodes = xcb_key_symbols_get_keycode(m_syms, kKeysymNumLock);
        xcb_get_modifier_mapping_reply_t* map
            = xcb_get_modifier_mapping_reply(m_c, xcb_get_modifier_mapping(m_c), nullptr);
        if (numCodes && map) {
            const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map);
            const int per = map->keycodes_per_modifier;
            for (int m = 0; m < 8 && !mask; ++m)
                for (int i = 0; i < per && !mask; ++i)
                    for (xcb_keycode_t* n = numCodes; *n != XCB_NO_SYMBOL; ++n)
                        if (codes[m * per + i] == *n && *n != 0)
                            mask = uint16_t(1u << m);
        }
        std::free(numCodes);
        std::free(map);
        return mask;
    }

    // Walks the same lock combinations as GrabHotKey, as a combination left out here would stay
    // grabbed. No reply is awaited, so the flush is what sends the requests.
    void Release(const Grab& g)
    {
        const uint16_t locks[] = {0, m_numLock, XCB_MOD_MASK_LOCK, uint16_t(m_numLock | XCB_MOD_MASK_LOCK)};
        for (xcb_keycode_t code : g.codes)
            for (uint16_t lock : locks)
                xcb_ungrab_key(m_c, code, m_root, g.modifiers | lock);
        xcb_flush(m_c);
    }

    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
    xcb_key_symbols_t* m_syms = nullptr;
    uint16_t m_numLock = 0;
    bool m_filterInstalled = false;
    std::map<int, Grab> m_grabs;
    std::unique_ptr<X11Sharing> m_sharing;
};

} // namespace

std::unique_ptr<DesktopBackend> MakeX11DesktopBackend()
{
    return std::make_unique<X11Desktop>();
}

} // namespace vplat

// The X11 backend's window sharing, on the toolkit's own connection:
//   - windows: the window manager's client list in stacking order
//     (_NET_CLIENT_LIST_STACKING, else _NET_CLIENT_LIST); without one, the
//     root's children that carry WM_STATE (or whose child does), and with
//     no window manager at all the root's plain mapped children. Every
//     window's properties are asked for at once and read after, so a list
//     costs a few round trips, not a few per window.
//   - capture: MIT-SHM into one segment kept for the next capture, else
//     GetImage; 24 and 32 bit deep screens of 32 bits a pixel.
//   - input: XTest, at the point given (the pointer moves there first).
//   - the user's own input: XInput2 raw events on the root window. Raw
//     events of an XTest device are matched one for one against our own
//     injections; the rest (another program replaying input, a remote
//     desktop) count as the user's.
// Every failed request is traced and answered as "not there"; nothing here
// trusts a reply's length.
#include "platform/DesktopBackends.h"
#include "platform/Trace.h"
#include "platform/VirtualKeys.h"

#include <QCoreApplication>
#include <Qt>

#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

namespace vplat {
namespace {

// A reply freed at scope end.
template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;
// Lets the reply's type be deduced where a raw xcb reply is wrapped. Null is allowed and tests as
// false.
template <typename T> Reply<T> Take(T* r)
{
    return Reply<T>(r, &std::free);
}

// A reply; an error (a window gone meanwhile) is dropped here, not left
// for the toolkit's event loop to report.
template <typename F, typename C> auto ReplyOf(xcb_connection_t* c, F replyOf, C cookie)
{
    // Asking for the error as well makes xcb hand it over here; without one e stays null, which
    // free accepts.
    xcb_generic_error_t* e = nullptr;
    auto* r = replyOf(c, cookie, &e);
    std::free(e);
    return Take(r);
}

// The windows a list takes at most: more than any desktop shows.
constexpr size_t kMaxListed = 1024;
// The property length is requested in 32-bit units, so at most 16384 bytes come back and a longer
// value is cut there.
constexpr uint32_t kMaxPropertyWords = 4096;

// Filled once by InternAtoms. 0 means that the atom could not be had, and the code testing for
// states and types treats it as no match.
struct Atoms {
    xcb_atom_t clientListStacking = 0, clientList = 0, wmState = 0, netWmName = 0, utf8String = 0,
               netWmPid = 0, netWmState = 0, stateHidden = 0, stateSkipTaskbar = 0, windowType = 0,
               typeNormal = 0, activeWindow = 0, frameExtents = 0, supportingWmCheck = 0;
};

// Latin-1 codes equal the first 256 Unicode code points, so a byte from 0x80 up becomes two: 0xE9
// gives 0xC3 0xA9.
std::string Latin1ToUtf8(const std::string& s)
{
    std::string out;
    // Taken as unsigned, because a signed char from 0x80 up would be negative and pass the ASCII
    // test.
    for (unsigned char ch : s) {
        if (ch < 0x80) {
            out += char(ch);
        } else {
            out += char(0xC0 | (ch >> 6));
            out += char(0x80 | (ch & 0x3F));
        }
    }
    return out;
}

// The requests of one window's properties, sent before any is read.
struct WindowQuery {
    xcb_window_t id = 0;
    // Each cookie stands for a reply that xcb keeps until it is fetched, so a query made by Ask
    // has to be passed to Read exactly once.
    xcb_get_property_cookie_t netName, name, cls, transient, pid, state, type, extents;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
};

class X11SharingImpl final : public X11Sharing {
public:
    // With no connection or no screen m_screen stays null, and Usable then turns down the public
    // calls that need the server.
    explicit X11SharingImpl(xcb_connection_t* c) : m_c(c)
    {
        if (!m_c || xcb_connection_has_error(m_c))
            return;
        const xcb_setup_t* setup = xcb_get_setup(m_c);
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
        // The first screen of the connection is the one used for windows, capture and input alike.
        if (it.rem)
            m_screen = it.data;
        if (m_screen)
            InternAtoms();
    }
    ~X11SharingImpl() override
    {
        DropSegment();
        if (m_syms)
            xcb_key_symbols_free(m_syms);
    }

    std::vector<DesktopWindow> ListTopWindows() override
    {
        std::vector<DesktopWindow> out;
        if (!Usable("window list"))
            return out;
        std::vector<xcb_window_t> ids = ClientList();
        // Bounds the number of requests below, since the list's length comes from another
        // program's property.
        if (ids.size() > kMaxListed)
            ids.resize(kMaxListed);
        std::vector<WindowQuery> queries;
        queries.reserve(ids.size());
        // All windows are asked before the first reply is read. Ask sends 11 requests a window, so
        // three windows put 33 requests on the wire without waiting in between.
        for (xcb_window_t id : ids)
            queries.push_back(Ask(id));
        for (const WindowQuery& q : queries) {
            DesktopWindow w;
            // A window that closed between the list and its queries is left out without failing
            // the whole list.
            if (Read(q, &w))
                out.push_back(std::move(w));
        }
        return out;
    }

    bool WindowRects(uint64_t id, DesktopRect* frame, DesktopRect* client) override
    {
        // X window ids have 32 bits. A larger value would be cut by the cast below and could name
        // a different window.
        if (!Usable("window rectangles") || id == 0 || id > 0xFFFFFFFFu)
            return false;
        DesktopWindow w;
        if (!Read(Ask(xcb_window_t(id)), &w))
            return false;
        // Either rectangle may be null when the caller wants just the other.
        if (frame)
            *frame = w.frame;
        if (client)
            *client = w.client;
        return true;
    }

    uint64_t ActiveWindow() override
    {
        if (!Usable("active window"))
            return 0;
        // The manager is checked first because the root property can outlive the manager that
        // wrote it. A 0 in it is returned as it stands: no window is active.
        if (m_atoms.activeWindow && WindowManagerRuns()) {
            const std::vector<uint32_t> v = Words(m_screen->root, m_atoms.activeWindow, XCB_ATOM_WINDOW);
            if (!v.empty())
                return v[0];
        }
        // Without a manager's answer the keyboard focus decides. It may lie on an inner child
        // window, hence the climb in TopLevelOf.
        auto focus = ReplyOf(m_c, xcb_get_input_focus_reply, xcb_get_input_focus(m_c));
        if (!focus) {
            Trace("desktop: the input focus cannot be read");
            return 0;
        }
        // None and PointerRoot are special values of the focus reply, not window ids, and focus on
        // the root belongs to no window.
        if (focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT
            || focus->focus == m_screen->root)
            return 0;
        return TopLevelOf(focus->focus);
    }

    bool RaiseWindow(uint64_t id) override
    {
        if (!Usable("raise") || id == 0 || id > 0xFFFFFFFFu)
            return false;
        const auto w = xcb_window_t(id);
        // Asked with a round trip because the requests below do not report failure to the caller.
        // The true at the end means that they were sent, not that the window is already in front.
        if (!ReplyOf(m_c, xcb_get_window_attributes_reply, xcb_get_window_attributes(m_c, w))) {
            Trace("desktop: the window to raise is gone");
            return false;
        }
        // Mapping an iconic client asks its window manager to restore it.
        xcb_map_window(m_c, w);
        if (m_atoms.activeWindow && WindowManagerRuns()) {
            // A pager's request (source 2): the manager honours it rather
            // than treating it as an application stealing the focus.
            xcb_client_message_event_t ev{};
            // A client message of format 32 carries its arguments as 32-bit words; the type tells
            // the manager which request it is.
            ev.response_type = XCB_CLIENT_MESSAGE;
            ev.format = 32;
            ev.window = w;
            ev.type = m_atoms.activeWindow;
            ev.data.data32[0] = 2;
            ev.data.data32[1] = XCB_CURRENT_TIME;
            ev.data.data32[2] = XCB_NONE;
            // Sent to the root window with the substructure masks, because that is where a window
            // manager listens for such requests.
            xcb_send_event(m_c, 0, m_screen->root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&ev));
        } else {
            // With no manager to ask, the window is put on top and given the focus directly.
            const uint32_t above = XCB_STACK_MODE_ABOVE;
            xcb_configure_window(m_c, w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
            // Focus on a window not yet viewable fails; the map above may
            // still be on its way, so the error is dropped by the checker.
            xcb_discard_reply(
                m_c, xcb_set_input_focus_checked(m_c, XCB_INPUT_FOCUS_PARENT, w, XCB_CURRENT_TIME).sequence);
        }
        // Nothing here waits for a reply, so without the flush the requests could stay in xcb's
        // buffer.
        xcb_flush(m_c);
        return true;
    }

    DesktopRect ScreenRect() override
    {
        if (!Usable("screen"))
            return {};
        // Right and bottom are exclusive, so a screen 1920 pixels wide covers x from 0 to 1919.
        return {0, 0, m_screen->width_in_pixels, m_screen->height_in_pixels};
    }

    bool CaptureArea(const DesktopRect& area, std::vector<uint32_t>* pixels) override
    {
        // Cleared before anything can fail, so a false result comes with an empty vector. pixels
        // must not be null.
        pixels->clear();
        if (!Usable("capture"))
            return false;
        // Sides in 64 bits: a rectangle from anywhere must not overflow.
        const int64_t wide = int64_t(area.right) - area.left;
        const int64_t high = int64_t(area.bottom) - area.top;
        // Limited to a range that fits an int while still failing the test below. A side of
        // 4294967295 becomes 16385, which is over kMaxSide, and a negative one becomes -1.
        const int width = int(std::clamp<int64_t>(wide, -1, kMaxSide + 1));
        const int height = int(std::clamp<int64_t>(high, -1, kMaxSide + 1));
        if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) {
            Trace("desktop: capture of " + std::to_string(width) + "x" + std::to_string(height) + " refused");
            return false;
        }
        const DesktopRect screen = ScreenRect();
        // The part of the area that lies on the screen. Asking the server for pixels outside the
        // root window would be an error.
        const DesktopRect part{std::max(area.left, screen.left), std::max(area.top, screen.top),
                               std::min(area.right, screen.right), std::min(area.bottom, screen.bottom)};
        // Starts as black, which is what pixels off the screen stay. At the largest sides this is
        // 16384 * 16384 * 4 bytes, 1 GiB.
        std::vector<uint32_t> out(size_t(width) * size_t(height), 0);
        // An area wholly off the screen skips the capture and succeeds with a black picture.
        if (part.Width() > 0 && part.Height() > 0) {
            // Where the visible part begins in the full picture. For an area from (-10, -5) that
            // is 100 wide, the part starts at (0, 0) and so at index 5 * 100 + 10 = 510.
            uint32_t* at
                = out.data() + size_t(part.top - area.top) * size_t(width) + size_t(part.left - area.left);
            // Both write rows width pixels apart, which leaves the black margins alone. GetImage
            // starts over on the same pixels when shared memory did not deliver.
            if (!CaptureShm(part, at, width) && !CaptureGetImage(part, at, width))
                return false;
        }
        *pixels = std::move(out);
        return true;
    }

    bool InjectMouse(DesktopMouse kind, int x, int y) override
    {
        if (!Usable("mouse replay") || !XTest())
            return false;
        // The protocol carries coordinates as signed 16-bit numbers; a larger one would wrap to
        // another place on the screen.
        if (x < -32768 || x > 32767 || y < -32768 || y > 32767)
            return false;
        // Sent before the button event, which carries no position of its own and acts wherever the
        // pointer is. Detail 0 makes the position absolute.
        xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_screen->root, int16_t(x),
                            int16_t(y), 0);
        // Stays 0 for a plain move, and then no button event follows. X numbers the left button 1
        // and the right one 3.
        uint8_t type = 0;
        uint8_t button = 1;
        switch (kind) {
        case DesktopMouse::Move:
            break;
        case DesktopMouse::LeftDown:
            type = XCB_BUTTON_PRESS;
            break;
        case DesktopMouse::LeftUp:
            type = XCB_BUTTON_RELEASE;
            break;
        case DesktopMouse::RightDown:
            type = XCB_BUTTON_PRESS;
            button = 3;
            break;
        case DesktopMouse::RightUp:
            type = XCB_BUTTON_RELEASE;
            button = 3;
            break;
        }
        if (type) {
            // Releases are counted and presses are not, because HandleEvent reports button
            // releases but swallows presses. Without a watch no raw event would come back to lower
            // the count.
            if (type == XCB_BUTTON_RELEASE && m_watcher)
                ++m_ownButtonUps;
            xcb_test_fake_input(m_c, type, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        }
        xcb_flush(m_c);
        return true;
    }

    bool InjectKey(int virtualKey, bool down) override
    {
        if (!Usable("key replay") || !XTest())
            return false;
        // The virtual key goes through its keysym to a keycode of the keyboard map, since XTest
        // takes keycodes. Modifiers are not added here: they have to be injected as keys of their
        // own.
        const uint32_t keysym = X11KeysymOfVirtualKey(virtualKey);
        if (!keysym) {
            Trace("desktop: a key without a keysym is not replayed");
            return false;
        }
        // Allocated at the first replayed key and kept for later ones; the destructor frees it.
        if (!m_syms)
            m_syms = xcb_key_symbols_alloc(m_c);
        xcb_keycode_t code = 0;
        if (m_syms) {
            if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(m_syms, keysym)) {
                // The first keycode that carries the keysym is used. The list may also hold
                // nothing but its end mark, which the test below catches.
                code = codes[0];
                std::free(codes);
            }
        }
        if (code == 0 || code == XCB_NO_SYMBOL) {
            Trace("desktop: the keyboard has no key for a replayed key");
            return false;
        }
        // Counted after the last check that can refuse the key, so a key that is not sent leaves
        // no count behind.
        if (m_watcher)
            ++(down ? m_ownKeyDowns : m_ownKeyUps);
        xcb_test_fake_input(m_c, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, code, XCB_CURRENT_TIME, XCB_NONE, 0,
                            0, 0);
        xcb_flush(m_c);
        return true;
    }

    bool WatchLocalInput(DesktopBackend::LocalInputHandler handler) override
    {
        // Stopping succeeds even on a broken connection; the server is told only when it can still
        // be reached.
        if (!handler) {
            if (m_watcher && Usable("local input"))
                SelectRaw(false);
            m_watcher = nullptr;
            return true;
        }
        if (!Usable("local input") || !PrepareInput())
            return false;
        // When a watch already runs, the events are selected already and only the handler is
        // exchanged.
        if (!m_watcher && !SelectRaw(true))
            return false;
        // Counts left from an earlier watch would swallow later events that were not ours.
        m_ownButtonUps = m_ownKeyDowns = m_ownKeyUps = 0;
        m_watcher = std::move(handler);
        return true;
    }

    // Sorts the connection's events while a watch runs. True keeps the event from the toolkit, so
    // it must be returned for the raw events selected here and for nothing else.
    bool HandleEvent(const void* event) override
    {
        if (!m_watcher || !m_xiOpcode)
            return false;
        const auto* ev = static_cast<const xcb_ge_generic_event_t*>(event);
        // Extensions share the generic event type; the extension's major opcode is what tells
        // XInput events from those of others.
        if ((ev->response_type & 0x7f) != XCB_GE_GENERIC || ev->extension != m_xiOpcode)
            return false;
        DesktopInput kind;
        // Points at the counter of injections that this kind of event is matched against.
        int* own = nullptr;
        switch (ev->event_type) {
        case XCB_INPUT_RAW_KEY_PRESS:
            kind = DesktopInput::KeyDown;
            own = &m_ownKeyDowns;
            break;
        case XCB_INPUT_RAW_KEY_RELEASE:
            kind = DesktopInput::KeyUp;
            own = &m_ownKeyUps;
            break;
        case XCB_INPUT_RAW_BUTTON_RELEASE:
            kind = DesktopInput::ButtonUp;
            own = &m_ownButtonUps;
            break;
        case XCB_INPUT_RAW_BUTTON_PRESS:
            // Selected but not reported: the handler hears of a click when the button is released.
            return true;
        default:
            // Other XInput events on this connection belong to the toolkit.
            return false;
        }
        // The raw button event has the same leading fields as the raw key event, so one type
        // serves to read sourceid for both.
        const auto* raw = reinterpret_cast<const xcb_input_raw_key_press_event_t*>(ev);
        // The events are selected on master devices, while sourceid names the device behind them.
        // After two injected key presses the next two presses from an XTest device are swallowed,
        // and a third counts as the user's.
        if (m_xtestDevices.count(raw->sourceid) && *own > 0) {
            --*own;
            return true;
        }
        // The handler may stop the watch: a copy runs.
        const DesktopBackend::LocalInputHandler run = m_watcher;
        run(kind);
        return true;
    }

private:
    static constexpr int kMaxSide = 16384;

    // Guards the calls that talk to the server. One flag serves all of them, so a broken
    // connection is traced once, with the name of the call that met it first.
    bool Usable(const char* what)
    {
        if (m_c && !xcb_connection_has_error(m_c) && m_screen)
            return true;
        if (!m_tracedBroken) {
            Trace(std::string("desktop: ") + what + " not available (no X connection)");
            m_tracedBroken = true;
        }
        return false;
    }

    void InternAtoms()
    {
        // Pairs each atom's name with the field that receives it; a new atom needs its field in
        // Atoms and a row here.
        struct {
            xcb_atom_t* slot;
            const char* name;
        } const table[] = {{&m_atoms.clientListStacking, "_NET_CLIENT_LIST_STACKING"},
                           {&m_atoms.clientList, "_NET_CLIENT_LIST"},
                           {&m_atoms.wmState, "WM_STATE"},
                           {&m_atoms.netWmName, "_NET_WM_NAME"},
                           {&m_atoms.utf8String, "UTF8_STRING"},
                           {&m_atoms.netWmPid, "_NET_WM_PID"},
                           {&m_atoms.netWmState, "_NET_WM_STATE"},
                           {&m_atoms.stateHidden, "_NET_WM_STATE_HIDDEN"},
                           {&m_atoms.stateSkipTaskbar, "_NET_WM_STATE_SKIP_TASKBAR"},
                           {&m_atoms.windowType, "_NET_WM_WINDOW_TYPE"},
                           {&m_atoms.typeNormal, "_NET_WM_WINDOW_TYPE_NORMAL"},
                           {&m_atoms.activeWindow, "_NET_ACTIVE_WINDOW"},
                           {&m_atoms.frameExtents, "_NET_FRAME_EXTENTS"},
                           {&m_atoms.supportingWmCheck, "_NET_SUPPORTING_WM_CHECK"}};
        std::vector<xcb_intern_atom_cookie_t> cookies;
        // All names are asked for before the first answer is read, so the 14 atoms cost about one
        // round trip. The 0 has the server create an atom that does not exist yet.
        for (const auto& t : table)
            cookies.push_back(xcb_intern_atom(m_c, 0, uint16_t(std::strlen(t.name)), t.name));
        // The cookies are in table order, so index i serves both. An atom that fails becomes none
        // and does not stop the others.
        for (size_t i = 0; i < cookies.size(); ++i) {
            auto r = ReplyOf(m_c, xcb_intern_atom_reply, cookies[i]);
            *table[i].slot = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        }
    }

    xcb_get_property_cookie_t AskProperty(xcb_window_t w, xcb_atom_t property, xcb_atom_t type)
    {
        // Reads from the start of the property and leaves it in place: the first 0 means do not
        // delete, the second is the offset.
        return xcb_get_property(m_c, 0, w, property, type, 0, kMaxPropertyWords);
    }

    // A property's 32-bit items (empty when it is missing or not of 32 bits).
    // present: the property is there (it may hold no items).
    std::vector<uint32_t> WordsOf(xcb_get_property_cookie_t cookie, bool* present = nullptr)
    {
        auto r = ReplyOf(m_c, xcb_get_property_reply, cookie);
        std::vector<uint32_t> v;
        // The server answers a missing property with type none. One of another type than asked for
        // comes with its real type but no data, so it can count as present and yet hold no items.
        const bool there = r && r->format == 32 && r->type != XCB_ATOM_NONE;
        if (present)
            *present = there;
        if (!there)
            return v;
        // The length is in bytes: 12 bytes make three items.
        const int n = xcb_get_property_value_length(r.get()) / 4;
        const auto* p = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
        v.assign(p, p + std::max(n, 0));
        return v;
    }
    std::vector<uint32_t> Words(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, bool* present = nullptr)
    {
        // Sends and waits at once, so it suits single properties; for many windows Ask and Read
        // keep the two apart.
        return WordsOf(AskProperty(w, property, type), present);
    }
    // A property's bytes and its type.
    std::string BytesOf(xcb_get_property_cookie_t cookie, xcb_atom_t* type = nullptr)
    {
        auto r = ReplyOf(m_c, xcb_get_property_reply, cookie);
        // type is left untouched on this path, so the caller has to give it a starting value.
        if (!r || r->format != 8 || r->type == XCB_ATOM_NONE)
            return {};
        if (type)
            *type = r->type;
        const int n = xcb_get_property_value_length(r.get());
        // Built with its length because the bytes may contain zeros, as WM_CLASS does, and need
        // not end with one.
        return std::string(static_cast<const char*>(xcb_get_property_value(r.get())), size_t(std::max(n, 0)));
    }

    // The check window names itself while its window manager runs; one
    // that has gone leaves a stale id on the root.
    bool WindowManagerRuns()
    {
        // The root names a check window, and that window must name itself under the same property.
        // If the root says 0x400001, window 0x400001 must say 0x400001 too; a window that is gone
        // yields no items.
        const std::vector<uint32_t> v = Words(m_screen->root, m_atoms.supportingWmCheck, XCB_ATOM_WINDOW);
        if (v.empty() || v[0] == 0)
            return false;
        const std::vector<uint32_t> self = Words(v[0], m_atoms.supportingWmCheck, XCB_ATOM_WINDOW);
        return !self.empty() && self[0] == v[0];
    }

    // A window manager's list holds its clients, even when there are none.
    std::vector<xcb_window_t> ClientList()
    {
        const bool managed = WindowManagerRuns();
        if (managed) {
            // The stacking list comes first because its order tells which window is on top. A list
            // that is present but empty is an answer and ends the search.
            for (xcb_atom_t list : {m_atoms.clientListStacking, m_atoms.clientList}) {
                bool present = false;
                const std::vector<uint32_t> v = Words(m_screen->root, list, XCB_ATOM_WINDOW, &present);
                if (present)
                    return {v.begin(), v.end()};
            }
        }
        return TreeList(managed);
    }

    std::vector<xcb_window_t> Children(xcb_window_t w)
    {
        auto r = ReplyOf(m_c, xcb_query_tree_reply, xcb_query_tree(m_c, w));
        if (!r)
            return {};
        const xcb_window_t* c = xcb_query_tree_children(r.get());
        // Children come in stacking order, bottom first. They are copied, as the pointer leads
        // into the reply that is freed on return.
        return {c, c + std::max(xcb_query_tree_children_length(r.get()), 0)};
    }

    bool HasWmState(xcb_window_t w)
    {
        // Asks for no data (length 0), since the reply's type alone shows whether the property
        // exists.
        auto r = ReplyOf(m_c, xcb_get_property_reply,
                         xcb_get_property(m_c, 0, w, m_atoms.wmState, XCB_ATOM_ANY, 0, 0));
        return r && r->type != XCB_ATOM_NONE;
    }

    // Without a client list: the root's children (bottom first) that carry
    // WM_STATE or hold a child that does (a frame); with no window manager
    // nobody sets WM_STATE, and the mapped plain children are the windows.
    std::vector<xcb_window_t> TreeList(bool managed)
    {
        std::vector<xcb_window_t> out;
        const std::vector<xcb_window_t> top = Children(m_screen->root);
        for (xcb_window_t w : top) {
            if (HasWmState(w)) {
                out.push_back(w);
                continue;
            }
            for (xcb_window_t inner : Children(w)) {
                if (HasWmState(inner)) {
                    // The client inside is listed, not its frame, since the title, class and other
                    // properties sit on the client. The first match ends the search of that frame.
                    out.push_back(inner);
                    break;
                }
            }
        }
        // Under a manager an empty result stands: plain children of the root would then be frames
        // or the manager's own windows, not clients.
        if (!out.empty() || managed)
            return out;
        for (xcb_window_t w : top) {
            auto a = ReplyOf(m_c, xcb_get_window_attributes_reply, xcb_get_window_attributes(m_c, w));
            // Override-redirect windows are typically menus and tooltips, and input-only windows
            // have nothing to show.
            if (a && !a->override_redirect && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT
                && a->map_state == XCB_MAP_STATE_VIEWABLE)
                out.push_back(w);
        }
        return out;
    }

    // The listed window a focus window belongs to.
    uint64_t TopLevelOf(xcb_window_t w)
    {
        // Each step up costs a round trip, and the tree can change in between, so the climb is
        // limited.
        for (int depth = 0; depth < 64 && w && w != m_screen->root; ++depth) {
            if (HasWmState(w))
                return w;
            auto t = ReplyOf(m_c, xcb_query_tree_reply, xcb_query_tree(m_c, w));
            if (!t)
                return 0;
            // No window on the way carried WM_STATE: the child of the root stands for the whole,
            // which matches TreeList when no manager runs.
            if (t->parent == m_screen->root)
                return w;
            w = t->parent;
        }
        return 0;
    }

    // Sends the requests without waiting. A window that is gone shows up as missing replies in
    // Read, not here.
    WindowQuery Ask(xcb_window_t id)
    {
        WindowQuery q;
        q.id = id;
        q.netName = AskProperty(id, m_atoms.netWmName, m_atoms.utf8String);
        // Asked with any type because Read needs the actual type to tell how the text is encoded.
        q.name = AskProperty(id, XCB_ATOM_WM_NAME, XCB_ATOM_ANY);
        q.cls = AskProperty(id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
        q.transient = AskProperty(id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW);
        q.pid = AskProperty(id, m_atoms.netWmPid, XCB_ATOM_CARDINAL);
        q.state = AskProperty(id, m_atoms.netWmState, XCB_ATOM_ATOM);
        q.type = AskProperty(id, m_atoms.windowType, XCB_ATOM_ATOM);
        q.extents = AskProperty(id, m_atoms.frameExtents, XCB_ATOM_CARDINAL);
        q.attributes = xcb_get_window_attributes(m_c, id);
        q.geometry = xcb_get_geometry(m_c, id);
        // Asks where the window's own top left corner lies on the root. The position in the
        // geometry is relative to the parent, which under a reparenting manager is a frame.
        q.origin = xcb_translate_coordinates(m_c, id, m_screen->root, 0, 0);
        return q;
    }

    // Reads every reply of q (each must be read, even when the window is
    // gone); false when the window is gone.
    bool Read(const WindowQuery& q, DesktopWindow* w)
    {
        w->id = q.id;
        w->title = BytesOf(q.netName);
        xcb_atom_t nameType = XCB_ATOM_NONE;
        const std::string name = BytesOf(q.name, &nameType);
        // The UTF-8 title wins; the older name is the fallback. Its type STRING means Latin-1, and
        // text of another type is taken as it is.
        if (w->title.empty())
            w->title = nameType == XCB_ATOM_STRING ? Latin1ToUtf8(name) : name;
        // "instance\0class\0".
        const std::string cls = BytesOf(q.cls);
        const size_t split = cls.find('\0');
        // The class follows the first zero: "editor\0Editor\0" gives "Editor", with c_str() ending
        // the text at the second zero. Without a zero the class stays empty.
        if (split != std::string::npos)
            w->className = std::string(cls.c_str() + split + 1);
        const std::vector<uint32_t> owner = WordsOf(q.transient);
        w->owner = owner.empty() ? 0 : owner[0];
        const std::vector<uint32_t> pid = WordsOf(q.pid);
        w->pid = pid.empty() ? 0 : int64_t(pid[0]);
        const std::vector<uint32_t> states = WordsOf(q.state);
        const std::vector<uint32_t> types = WordsOf(q.type);
        const std::vector<uint32_t> ext = WordsOf(q.extents);
        auto a = ReplyOf(m_c, xcb_get_window_attributes_reply, q.attributes);
        auto g = ReplyOf(m_c, xcb_get_geometry_reply, q.geometry);
        auto o = ReplyOf(m_c, xcb_translate_coordinates_reply, q.origin);
        // Tested after the last reply has been fetched, so that none is left waiting in xcb.
        if (!a || !g || !o)
            return false;
        // An atom that could not be interned is 0 and must not match a 0 in the list.
        const auto has = [](const std::vector<uint32_t>& v, xcb_atom_t atom) {
            return atom && std::find(v.begin(), v.end(), atom) != v.end();
        };
        // A manager may mark a window hidden and still keep it mapped, so the map state alone is
        // not enough.
        w->viewable = a->map_state == XCB_MAP_STATE_VIEWABLE && !has(states, m_atoms.stateHidden);
        // A window that states no type counts as normal unless it is transient for another one.
        const bool normal = types.empty() ? w->owner == 0 : has(types, m_atoms.typeNormal);
        w->taskbarStyle = normal && w->owner == 0 && !has(states, m_atoms.stateSkipTaskbar);
        // The corner comes from the translated origin, the size from the geometry: origin (100,
        // 120) with 640x480 gives {100, 120, 740, 600}.
        w->client = {o->dst_x, o->dst_y, o->dst_x + g->width, o->dst_y + g->height};
        w->frame = w->client;
        // The extents are set by another program, so they are limited to 4096 to keep the sums
        // within an int. For the client {100, 120, 740, 600}, extents 4, 4, 30, 4 give the frame
        // {96, 90, 744, 604}.
        if (ext.size() >= 4) {
            // left, right, top, bottom.
            w->frame = {w->client.left - int(std::min(ext[0], 4096u)),
                        w->client.top - int(std::min(ext[2], 4096u)),
                        w->client.right + int(std::min(ext[1], 4096u)),
                        w->client.bottom + int(std::min(ext[3], 4096u))};
        } else {
            // Costs further round trips for this window, so it is done only when the extents are
            // missing.
            FrameFromParent(q.id, &w->frame);
        }
        return true;
    }

    // A reparenting window manager without _NET_FRAME_EXTENTS: the frame is
    // the child of the root that holds the window.
    void FrameFromParent(xcb_window_t w, DesktopRect* frame)
    {
        xcb_window_t top = w;
        // Climbs until the parent is the root. When a reply is missing, the last window reached
        // serves as the frame.
        for (int depth = 0; depth < 64; ++depth) {
            auto t = ReplyOf(m_c, xcb_query_tree_reply, xcb_query_tree(m_c, top));
            if (!t || t->parent == m_screen->root || t->parent == XCB_NONE)
                break;
            top = t->parent;
        }
        // The window is itself a child of the root, so the frame stays equal to the client
        // rectangle set by the caller.
        if (top == w)
            return;
        // X sizes leave out the border, which lies on both sides: 640 wide with a border of 2
        // spans 644. The window's parent is the root, so x and y are screen coordinates already.
        auto g = ReplyOf(m_c, xcb_get_geometry_reply, xcb_get_geometry(m_c, top));
        if (g)
            *frame
                = {g->x, g->y, g->x + g->width + 2 * g->border_width, g->y + g->height + 2 * g->border_width};
    }

    // ---- capture ----

    // The layout of the screen's pixels; false (traced once) when it is not
    // one this backend reads.
    bool PixelFormat(uint8_t depth, xcb_visualid_t visual, X11PixelFormat* f)
    {
        // Two tables of the server are combined: the pixmap formats give the bits a pixel for the
        // depth, the visual gives the colour masks.
        const xcb_setup_t* setup = xcb_get_setup(m_c);
        f->depth = depth;
        f->msbFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
        // 0 stays when no format fits the depth, and the masks below likewise stay 0 for an
        // unknown visual. X11PixelFormatReadable turns both down.
        f->bitsPerPixel = 0;
        for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
            if (it.data->depth == depth)
                f->bitsPerPixel = it.data->bits_per_pixel;
        f->red = f->green = f->blue = 0;
        for (auto d = xcb_screen_allowed_depths_iterator(m_screen); d.rem; xcb_depth_next(&d))
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == visual) {
                    f->red = v.data->red_mask;
                    f->green = v.data->green_mask;
                    f->blue = v.data->blue_mask;
                }
        if (X11PixelFormatReadable(*f))
            return true;
        if (!m_tracedFormat) {
            Trace("desktop: capture of a screen " + std::to_string(depth) + " bits deep at "
                  + std::to_string(f->bitsPerPixel) + " bits a pixel not available");
            m_tracedFormat = true;
        }
        return false;
    }

    bool ShmAvailable()
    {
        // The outcome is kept either way, so the question is asked, and a missing extension
        // traced, once.
        if (m_shmChecked)
            return m_shmWorks;
        m_shmChecked = true;
        // This reply belongs to xcb's own cache and must not be freed.
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(m_c, &xcb_shm_id);
        if (!ext || !ext->present) {
            Trace("desktop: no MIT-SHM: capture by GetImage");
            return false;
        }
        auto v = ReplyOf(m_c, xcb_shm_query_version_reply, xcb_shm_query_version(m_c));
        m_shmWorks = v != nullptr;
        if (!m_shmWorks)
            Trace("desktop: MIT-SHM does not answer: capture by GetImage");
        return m_shmWorks;
    }

    void DropSegment()
    {
        // The toolkit's connection ends with its application: past that the
        // segment goes with the process (it is marked for removal).
        if (m_seg && m_c && (!m_toolkits || QCoreApplication::instance()) && !xcb_connection_has_error(m_c)) {
            // The server is told to let go before our own mapping ends. No reply is awaited, hence
            // the flush.
            xcb_shm_detach(m_c, m_seg);
            xcb_flush(m_c);
        }
        if (m_shmAddr)
            shmdt(m_shmAddr);
        // Cleared so that a second call does nothing and EnsureSegment can start afresh.
        m_seg = 0;
        m_shmAddr = nullptr;
        m_shmSize = 0;
    }

    bool EnsureSegment(size_t bytes)
    {
        // The segment grows but does not shrink: a smaller capture uses the front of a larger one.
        if (m_shmAddr && m_shmSize >= bytes)
            return true;
        DropSegment();
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) {
            Trace("desktop: no shared memory for capture: capture by GetImage");
            return false;
        }
        void* addr = shmat(id, nullptr, 0);
        // shmat reports failure as -1, not as null. Nobody is attached yet, so marking the segment
        // for removal frees it at once.
        if (addr == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            Trace("desktop: shared memory for capture cannot be mapped: capture by GetImage");
            return false;
        }
        const xcb_shm_seg_t seg = xcb_generate_id(m_c);
        // The check waits until the server has attached. Only then may the segment be marked for
        // removal below, as it could otherwise vanish before the server had it. The last 0 asks
        // for write access, since the server fills the segment.
        xcb_generic_error_t* e = xcb_request_check(m_c, xcb_shm_attach_checked(m_c, seg, uint32_t(id), 0));
        // Marked for removal now: it goes when both sides have let it go.
        shmctl(id, IPC_RMID, nullptr);
        if (e) {
            std::free(e);
            // The segment is marked for removal already, so ending our mapping, the last one,
            // frees it.
            shmdt(addr);
            Trace("desktop: the X server cannot attach shared memory (another host?): capture by GetImage");
            return false;
        }
        // Set after every step has succeeded, so the three fields describe either a usable segment
        // or none.
        m_seg = seg;
        m_shmAddr = addr;
        m_shmSize = bytes;
        return true;
    }

    bool CaptureShm(const DesktopRect& part, uint32_t* out, int outStride)
    {
        // Once shared memory has failed it is not tried again, and later captures go straight to
        // GetImage.
        if (m_shmFailed || !ShmAvailable())
            return false;
        // Reckons with 4 bytes a pixel, the one size that is read later: 1920x1080 needs 8294400
        // bytes.
        const size_t bytes = size_t(part.Width()) * size_t(part.Height()) * 4;
        if (!EnsureSegment(bytes)) {
            m_shmFailed = true;
            return false;
        }
        xcb_generic_error_t* e = nullptr;
        // The pixels go into the segment from offset 0; the reply carries just the depth, the
        // visual and the size. Waiting for it is what makes the segment ready to read.
        auto r = Take(xcb_shm_get_image_reply(m_c,
                                              xcb_shm_get_image(m_c, m_screen->root, int16_t(part.left),
                                                                int16_t(part.top), uint16_t(part.Width()),
                                                                uint16_t(part.Height()), ~0u,
                                                                XCB_IMAGE_FORMAT_Z_PIXMAP, m_seg, 0),
                                              &e));
        if (!r) {
            Trace("desktop: MIT-SHM capture failed (error " + std::to_string(e ? e->error_code : 0)
                  + "): capture by GetImage");
            std::free(e);
            m_shmFailed = true;
            return false;
        }
        X11PixelFormat f;
        // The depth and visual come from the reply, so the layout is that of the pixels actually
        // delivered.
        if (!PixelFormat(r->depth, r->visual, &f))
            return false;
        // No more is read than the segment holds, whatever size the reply states.
        const size_t size = std::min<size_t>(r->size, m_shmSize);
        // Rows of 32-bit pixels need no padding, so the stride is the width times 4.
        return X11PixelsToRgb(f, static_cast<const uint8_t*>(m_shmAddr), size, part.Width(), part.Height(),
                              part.Width() * (f.bitsPerPixel / 8), out, outStride);
    }

    bool CaptureGetImage(const DesktopRect& part, uint32_t* out, int outStride)
    {
        // Strips keep each reply well inside the server's request limits.
        const int rowsPer = std::max(1, int((1u << 22) / (unsigned(part.Width()) * 4)));
        // A strip holds up to 4 MiB. At 1920 pixels a row takes 7680 bytes, so 1080 rows are
        // fetched as strips of 546 and 534.
        for (int top = part.top; top < part.bottom; top += rowsPer) {
            const int rows = std::min(rowsPer, part.bottom - top);
            xcb_generic_error_t* e = nullptr;
            auto r = Take(xcb_get_image_reply(m_c,
                                              xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_screen->root,
                                                            int16_t(part.left), int16_t(top),
                                                            uint16_t(part.Width()), uint16_t(rows), ~0u),
                                              &e));
            if (!r) {
                Trace("desktop: capture failed (error " + std::to_string(e ? e->error_code : 0) + ")");
                std::free(e);
                // Earlier strips may already be written to out; CaptureArea then drops the whole
                // picture.
                return false;
            }
            X11PixelFormat f;
            if (!PixelFormat(r->depth, r->visual, &f))
                return false;
            const int length = xcb_get_image_data_length(r.get());
            // A negative length counts as 0 bytes, which the size check in X11PixelsToRgb refuses.
            // Each strip lands below the ones before it.
            if (!X11PixelsToRgb(f, xcb_get_image_data(r.get()), size_t(std::max(length, 0)), part.Width(),
                                rows, part.Width() * (f.bitsPerPixel / 8),
                                out + size_t(top - part.top) * size_t(outStride), outStride)) {
                Trace("desktop: capture reply too short");
                return false;
            }
        }
        return true;
    }

    // ---- input ----

    bool XTest()
    {
        if (m_xtestChecked)
            return m_xtestWorks;
        m_xtestChecked = true;
        // Held in xcb's cache and not freed here. XTest needs no set-up beyond being present.
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(m_c, &xcb_test_id);
        m_xtestWorks = ext && ext->present;
        if (!m_xtestWorks)
            Trace("desktop: no XTest: input replay not available");
        return m_xtestWorks;
    }

    // XInput 2 and the ids of the XTest devices, once.
    bool PrepareInput()
    {
        // The opcode doubles as the result: it stays 0 until everything below has succeeded.
        if (m_xiChecked)
            return m_xiOpcode != 0;
        m_xiChecked = true;
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(m_c, &xcb_input_id);
        if (!ext || !ext->present) {
            Trace("desktop: no XInput: the user's own input cannot be seen");
            return false;
        }
        // Asking for a version below the one the toolkit asked for is an
        // error: 2.4 is never below it.
        xcb_generic_error_t* e = nullptr;
        // The error is asked for as well, so that a refusal ends here and does not reach the
        // toolkit.
        auto v = Take(xcb_input_xi_query_version_reply(m_c, xcb_input_xi_query_version(m_c, 2, 4), &e));
        if (!v || v->major_version < 2) {
            Trace("desktop: no XInput 2: the user's own input cannot be seen");
            std::free(e);
            return false;
        }
        auto d = ReplyOf(m_c, xcb_input_xi_query_device_reply,
                         xcb_input_xi_query_device(m_c, XCB_INPUT_DEVICE_ALL));
        // Without the device list the watch still works, but our own injections then count as the
        // user's.
        if (d) {
            for (auto it = xcb_input_xi_query_device_infos_iterator(d.get()); it.rem;
                 xcb_input_xi_device_info_next(&it)) {
                // The name in the reply is not ended by a zero, so its length has to be given.
                const std::string name(xcb_input_xi_device_info_name(it.data),
                                       size_t(xcb_input_xi_device_info_name_length(it.data)));
                // The X server's test devices carry this word in their names. Their ids are what
                // HandleEvent compares with sourceid.
                if (name.find("XTEST") != std::string::npos)
                    m_xtestDevices.insert(it.data->deviceid);
            }
        }
        // Set last, because a value other than 0 tells both PrepareInput and HandleEvent that
        // input can be watched.
        m_xiOpcode = ext->major_opcode;
        return true;
    }

    // Replaces the raw events this client has selected on the root window. An empty mask ends the
    // selection.
    bool SelectRaw(bool on)
    {
        // The request expects the mask words right behind the header, so both lie in one struct
        // and the header's address stands for the pair.
        struct {
            xcb_input_event_mask_t head;
            uint32_t bits;
        } mask{};
        // The master devices stand for all devices attached to them, so an action is reported once
        // and not again for the device behind it.
        mask.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
        // Counted in 32-bit words: the single word in bits.
        mask.head.mask_len = 1;
        mask.bits = on
            ? uint32_t(XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE
                       | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS
                       | XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE)
            : 0u;
        xcb_generic_error_t* e
            = xcb_request_check(m_c, xcb_input_xi_select_events_checked(m_c, m_screen->root, 1, &mask.head));
        if (e) {
            Trace("desktop: raw input events refused (error " + std::to_string(e->error_code) + ")");
            std::free(e);
            return false;
        }
        return true;
    }

    // Borrowed from the toolkit; this class does not close it.
    xcb_connection_t* m_c = nullptr;
    // The toolkit's connection (an application runs): it ends with it.
    const bool m_toolkits = QCoreApplication::instance() != nullptr;
    // Points into the connection's set-up data, so it is valid as long as the connection and is
    // not freed.
    xcb_screen_t* m_screen = nullptr;
    Atoms m_atoms;
    xcb_key_symbols_t* m_syms = nullptr;
    bool m_tracedBroken = false;
    bool m_tracedFormat = false;
    // Capture.
    bool m_shmChecked = false;
    bool m_shmWorks = false;
    // Set for good by the first failed attempt, unlike m_shmWorks, which tells whether the
    // extension answers.
    bool m_shmFailed = false;
    xcb_shm_seg_t m_seg = 0;
    // Our side of the mapping; m_seg is the server's name for the same memory. Both are set and
    // cleared together.
    void* m_shmAddr = nullptr;
    size_t m_shmSize = 0;
    // Input.
    bool m_xtestChecked = false;
    bool m_xtestWorks = false;
    bool m_xiChecked = false;
    uint8_t m_xiOpcode = 0;
    std::set<uint16_t> m_xtestDevices;
    // Empty while nobody watches. InjectMouse and InjectKey look at it to decide whether to count.
    DesktopBackend::LocalInputHandler m_watcher;
    // Our own injections whose raw events have not come back yet.
    int m_ownButtonUps = 0;
    int m_ownKeyDowns = 0;
    int m_ownKeyUps = 0;
};

} // namespace

std::unique_ptr<X11Sharing> X11Sharing::Make(void* xcbConnection)
{
    // Does not return null: a broken or missing connection gives an object whose calls fail.
    return std::make_unique<X11SharingImpl>(static_cast<xcb_connection_t*>(xcbConnection));
}

bool X11PixelFormatReadable(const X11PixelFormat& f)
{
    // A mask of 0 means that the visual was not found or has no such colour, so its channel could
    // not be read.
    return (f.depth == 24 || f.depth == 32) && f.bitsPerPixel == 32 && f.red && f.green && f.blue;
}

namespace {
// Shift and width of a mask's bits, to scale its value to 8 bits.
struct Channel {
    int shift = 0;
    int bits = 0;
    // Skips the zeros below the mask, then counts its ones: 0xFF00 gives shift 8 and 8 bits. The
    // test for 0 in the first loop keeps an empty mask from looping forever.
    explicit Channel(uint32_t mask)
    {
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        while (mask & 1) {
            mask >>= 1;
            ++bits;
        }
    }
    uint32_t Of(uint32_t pixel) const
    {
        if (bits == 0)
            return 0;
        const uint32_t v = (pixel >> shift) & ((1u << bits) - 1u);
        // Wider channels lose their low bits: 1023 of 10 bits gives 255. Narrower ones are
        // stretched so that the top value reaches 255: of 5 bits, 31 gives 255 and 16 gives 131.
        return bits >= 8 ? v >> (bits - 8) : (v * 255u) / ((1u << bits) - 1u);
    }
};
} // namespace

bool X11PixelsToRgb(const X11PixelFormat& f, const uint8_t* data, size_t size, int width, int height,
                    int stride, uint32_t* out, int outStride)
{
    // A stride below the row's own bytes would make rows overlap.
    if (!X11PixelFormatReadable(f) || width <= 0 || height <= 0 || stride < width * 4)
        return false;
    // The last row needs no padding behind it: 100x50 pixels with a stride of 512 need 49 * 512 +
    // 400 = 25488 bytes. Checked once here, so the loops need no further test.
    if (size < size_t(stride) * size_t(height - 1) + size_t(width) * 4)
        return false;
    // The common layout is already 0x00RRGGBB apart from its top byte, so masking replaces three
    // channel computations a pixel.
    const bool plain = f.red == 0xFF0000 && f.green == 0xFF00 && f.blue == 0xFF && !f.msbFirst;
    const Channel r(f.red), g(f.green), b(f.blue);
    for (int y = 0; y < height; ++y) {
        // Offsets are computed as size_t, because a row number times a stride can exceed an int in
        // a large picture.
        const uint8_t* row = data + size_t(y) * size_t(stride);
        uint32_t* dst = out + size_t(y) * size_t(outStride);
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = row + size_t(x) * 4;
            // Put together byte by byte, so the result depends on the server's byte order and not
            // on that of this machine.
            const uint32_t v = f.msbFirst
                ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
            dst[x] = plain ? (v & 0xFFFFFF) : (r.Of(v) << 16 | g.Of(v) << 8 | b.Of(v));
        }
    }
    return true;
}

uint32_t X11KeysymOfVirtualKey(int virtualKey)
{
    // Checked before the cast below, which would otherwise turn 0x141 into 0x41, a different key.
    if (virtualKey <= 0 || virtualKey > 0xFF)
        return 0;
    const QtKeyOfCode k = QtKeyOfVirtualKey(uint8_t(virtualKey));
    // Keypad keys have keysyms of their own, so a keypad 5 gives 0xFFB5 and not the 0x35 of the
    // main row. Keypad keys not listed here go on to the general rules below.
    if (k.keypad) {
        if (k.key >= Qt::Key_0 && k.key <= Qt::Key_9)
            return 0xFFB0 + uint32_t(k.key - Qt::Key_0);
        switch (k.key) {
        case Qt::Key_Asterisk:
            return 0xFFAA;
        case Qt::Key_Plus:
            return 0xFFAB;
        case Qt::Key_Comma:
            return 0xFFAC;
        case Qt::Key_Minus:
            return 0xFFAD;
        case Qt::Key_Period:
            return 0xFFAE;
        case Qt::Key_Slash:
            return 0xFFAF;
        default:
            break;
        }
    }
    // Printable keys: the keysym is the character (letters lower case).
    if (k.key >= 0x20 && k.key <= 0x7E)
        return uint32_t(k.key >= 'A' && k.key <= 'Z' ? k.key + 32 : k.key);
    // The function keys follow one another in both numberings: F5 is 4 past F1 and gives 0xFFC2.
    if (k.key >= Qt::Key_F1 && k.key <= Qt::Key_F24)
        return 0xFFBE + uint32_t(k.key - Qt::Key_F1);
    // Keys whose Qt code and keysym have no common rule. Shift, Control, Alt and Meta map to the
    // left-hand key.
    static const struct {
        int qt;
        uint32_t sym;
    } table[] = {{Qt::Key_Backspace, 0xFF08}, {Qt::Key_Tab, 0xFF09},      {Qt::Key_Return, 0xFF0D},
                 {Qt::Key_Enter, 0xFF8D},     {Qt::Key_Pause, 0xFF13},    {Qt::Key_ScrollLock, 0xFF14},
                 {Qt::Key_Escape, 0xFF1B},    {Qt::Key_Home, 0xFF50},     {Qt::Key_Left, 0xFF51},
                 {Qt::Key_Up, 0xFF52},        {Qt::Key_Right, 0xFF53},    {Qt::Key_Down, 0xFF54},
                 {Qt::Key_PageUp, 0xFF55},    {Qt::Key_PageDown, 0xFF56}, {Qt::Key_End, 0xFF57},
                 {Qt::Key_Print, 0xFF61},     {Qt::Key_Insert, 0xFF63},   {Qt::Key_Menu, 0xFF67},
                 {Qt::Key_NumLock, 0xFF7F},   {Qt::Key_Shift, 0xFFE1},    {Qt::Key_Control, 0xFFE3},
                 {Qt::Key_CapsLock, 0xFFE5},  {Qt::Key_Alt, 0xFFE9},      {Qt::Key_Meta, 0xFFEB},
                 {Qt::Key_Delete, 0xFFFF},    {Qt::Key_Clear, 0xFF0B}};
    for (const auto& t : table)
        if (t.qt == k.key)
            return t.sym;
    // InjectKey takes 0 as a key that it cannot replay.
    return 0;
}

} // namespace vplat

// Registry of the desktop backends, the "none" backend and the fake.
#include "platform/Desktop.h"

#include "platform/BackendRegistry.h"
#include "platform/DesktopBackends.h"
#include "platform/Trace.h"

#include <map>
#include <utility>

namespace vplat {
namespace {

BackendRegistry<DesktopBackend>& Reg()
{
    static BackendRegistry<DesktopBackend> r(
        {"desktop", "VOCANTRA_DESKTOP", "fake", "no desktop of its own: hot keys not available"},
        {{"x11", MakeX11DesktopBackend}, {"none", MakeNoDesktopBackend}, {"fake", MakeFakeDesktopBackend}},
        MakeNoDesktopBackend);
    return r;
}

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

struct FakeState {
    std::map<int, FakeGrab> grabs;
    unsigned held = 0;
    bool grabsFail = false;
    DesktopBackend* live = nullptr;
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
        if (Fake().live == this) {
            Fake().live = nullptr;
            Fake().grabs.clear();
        }
    }
    std::string Name() const override { return "fake"; }
    bool Works() override { return true; }
    bool GrabHotKey(int id, unsigned modifiers, uint32_t keysym) override
    {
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
    void Press(int id) const { HotKeyPressed(id); }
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
    auto* b = static_cast<FakeDesktopBackend*>(Fake().live);
    if (b && Fake().grabs.count(id))
        b->Press(id);
}

void SetHeldModifiers(unsigned modifiers)
{
    Fake().held = modifiers;
}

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

void SetGrabsFail(bool fail)
{
    Fake().grabsFail = fail;
}

void Reset()
{
    Fake().held = 0;
    Fake().grabsFail = false;
    Fake().grabs.clear();
}

} // namespace FakeDesktop

} // namespace vplat

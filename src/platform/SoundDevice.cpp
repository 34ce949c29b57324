// Registry of sound backends and the shorthands on the current one.
#include "platform/SoundDevice.h"
#include "platform/SoundBackends.h"
#include "platform/Trace.h"

#include <cstdlib>
#include <mutex>
#include <utility>

namespace vplat {
namespace {

// Keeps one process-wide table of named backend factories and the single backend in use, which is
// created when first needed or when selected by name. Device lists and stream opening go through
// CurrentSoundBackend(), which makes the choice if there is none yet. The mutex guards the table
// and the choice, not the calls then made on the backend. Selecting another backend destroys the
// current one, so no reference to it may be kept across a switch.
struct Registry {
    std::mutex mutex;
    std::vector<std::pair<std::string, SoundBackendFactory>> factories;
    std::unique_ptr<SoundBackend> current;
    Registry()
    {
        factories.emplace_back("alsa", MakeAlsaSoundBackend);
        factories.emplace_back("fake", MakeFakeSoundBackend);
    }
};

Registry& Reg()
{
    // Built on first use, so a backend can be registered even from the initialiser of another
    // static object.
    static Registry r;
    return r;
}

// Caller holds the mutex.
void ChooseLocked(Registry& r)
{
    if (r.current)
        return;
    const char* env = std::getenv("VOCANTRA_AUDIO");
    if (env && *env) {
        for (auto& [name, factory] : r.factories) {
            if (name == env) {
                // A backend named here is taken without asking Works(), unlike in the automatic
                // choice below.
                r.current = factory();
                Trace("sound: backend \"" + name + "\" chosen by VOCANTRA_AUDIO");
                return;
            }
        }
        // An unknown name is only traced; the automatic choice follows.
        Trace(std::string("sound: VOCANTRA_AUDIO names no backend: ") + env);
    }
    for (auto& [name, factory] : r.factories) {
        if (name == "fake")
            continue; // only ever chosen explicitly
        auto b = factory();
        if (b && b->Works()) {
            r.current = std::move(b);
            Trace("sound: backend \"" + name + "\"");
            return;
        }
    }
    // Nothing works: the ALSA backend then simply lists no device.
    r.current = MakeAlsaSoundBackend();
    Trace("sound: no working backend, no sound device");
}

} // namespace

void RegisterSoundBackend(const std::string& name, SoundBackendFactory factory)
{
    auto& r = Reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto& entry : r.factories) {
        if (entry.first == name) {
            // The entry keeps its place in the probing order. A backend already in use is not
            // replaced by this.
            entry.second = std::move(factory);
            return;
        }
    }
    r.factories.emplace_back(name, std::move(factory));
}

std::vector<std::string> SoundBackendNames()
{
    auto& r = Reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::vector<std::string> names;
    for (auto& entry : r.factories)
        names.push_back(entry.first);
    return names;
}

bool SelectSoundBackend(const std::string& name)
{
    auto& r = Reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto& [n, factory] : r.factories) {
        if (n == name) {
            // Selecting the backend in use keeps the object, and with it the references callers
            // hold.
            if (r.current && r.current->Name() == name)
                return true;
            r.current = factory();
            return r.current != nullptr;
        }
    }
    return false;
}

SoundBackend& CurrentSoundBackend()
{
    auto& r = Reg();
    std::lock_guard<std::mutex> lock(r.mutex);
    ChooseLocked(r);
    return *r.current;
}

std::string CurrentSoundBackendName()
{
    return CurrentSoundBackend().Name();
}

std::vector<SoundDeviceInfo> SoundOutputDevices()
{
    return CurrentSoundBackend().OutputDevices();
}
std::vector<SoundDeviceInfo> SoundInputDevices()
{
    return CurrentSoundBackend().InputDevices();
}
int SoundOutputDeviceCount()
{
    return int(SoundOutputDevices().size());
}
int SoundInputDeviceCount()
{
    return int(SoundInputDevices().size());
}

// The index is read by whichever backend is current now, so it has to come from that backend's own
// list.
std::unique_ptr<SoundOutput> OpenSoundOutput(int index, const SoundFormat& format, std::string* error)
{
    return CurrentSoundBackend().OpenOutput(index, format, error);
}

std::unique_ptr<SoundInput> OpenSoundInput(int index, const SoundFormat& format, std::string* error)
{
    return CurrentSoundBackend().OpenInput(index, format, error);
}

} // namespace vplat

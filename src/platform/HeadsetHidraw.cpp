// The hidraw headset backend: hidapi over hidraw. The port's reader thread
// owns the device: it looks for a headset once a second while none is
// attached, reads its input reports (100 ms at a time, so it sees its stop
// flag), writes the lamp reports the UI thread queued, and hands every
// event to the UI thread in order.
#include "platform/HeadsetBackends.h"
#include "platform/SharedLibrary.h"
#include "platform/Trace.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <hidapi/hidapi.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

namespace vplat {
namespace {

// hidapi is opened by the reader thread: linked, it would load (with
// libudev) before the first paint. Its header gives the types; every call
// goes through this table.
struct HidLib {
    decltype(&hid_init) init;
    decltype(&hid_exit) exit;
    decltype(&hid_enumerate) enumerate;
    decltype(&hid_free_enumeration) freeEnumeration;
    decltype(&hid_open_path) openPath;
    decltype(&hid_write) write;
    decltype(&hid_read_timeout) readTimeout;
    decltype(&hid_close) close;
};

bool FillHid(LibraryFile& f, HidLib& t)
{
    return f.Take(t.init, "hid_init") && f.Take(t.exit, "hid_exit") && f.Take(t.enumerate, "hid_enumerate")
        && f.Take(t.freeEnumeration, "hid_free_enumeration") && f.Take(t.openPath, "hid_open_path")
        && f.Take(t.write, "hid_write") && f.Take(t.readTimeout, "hid_read_timeout")
        && f.Take(t.close, "hid_close");
}

const HidLib* Hid()
{
    static auto* lib = new SharedLibrary<HidLib>("libhidapi-hidraw.so.0", "headset: hidapi", FillHid);
    return lib->Get();
}

// "/dev/hidraw3" -> the node's report descriptor in sysfs.
std::vector<uint8_t> ReadDescriptor(const std::string& path)
{
    const auto slash = path.rfind('/');
    const std::string node = slash == std::string::npos ? path : path.substr(slash + 1);
    if (node.rfind("hidraw", 0) != 0)
        return {};
    std::ifstream in("/sys/class/hidraw/" + node + "/device/report_descriptor", std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class HidrawPort final : public HeadsetPort {
public:
    explicit HidrawPort(Events events) : m_events(std::move(events)), m_alive(std::make_shared<bool>(true))
    {
        m_thread = std::thread([this] { Run(); });
    }
    ~HidrawPort() override
    {
        *m_alive = false;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stop = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

    void SetLamp(HeadsetLamp lamp, bool on) override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lampQueue.emplace_back(UsageOf(lamp), on);
    }
    bool Attached() const override { return m_attached.load(); }

private:
    // Runs fn on the UI thread unless the port is gone by then.
    void Post(std::function<void()> fn)
    {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        std::shared_ptr<bool> alive = m_alive;
        QMetaObject::invokeMethod(
            app,
            [alive, fn = std::move(fn)] {
                if (*alive)
                    fn();
            },
            Qt::QueuedConnection);
    }

    bool Stopping()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_stop;
    }

    // The first device whose descriptor has a hook switch input.
    hid_device* Find(HidLayout& layout)
    {
        if (!m_hid)
            return nullptr;
        hid_device_info* list = m_hid->enumerate(0, 0);
        hid_device* found = nullptr;
        for (hid_device_info* d = list; d && !found; d = d->next) {
            if (!d->path)
                continue;
            const std::vector<uint8_t> desc = ReadDescriptor(d->path);
            HidLayout l = ParseReportDescriptor(desc.data(), desc.size());
            if (!l.HasInput(kUsageHookSwitch))
                continue;
            found = m_hid->openPath(d->path);
            if (!found) {
                // Said once per node: the search repeats every second.
                if (m_refused.insert(d->path).second)
                    Trace(std::string("headset: ") + d->path + " not available (no access to the node)");
                continue;
            }
            Trace(std::string("headset: ") + d->path + " attached");
            layout = std::move(l);
        }
        m_hid->freeEnumeration(list);
        return found;
    }

    void WriteLamps(hid_device* dev, const HidLayout& layout)
    {
        std::deque<std::pair<uint32_t, bool>> q;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            q.swap(m_lampQueue);
        }
        for (const auto& [usage, on] : q) {
            if (!layout.HasOutput(usage))
                continue;
            const std::vector<uint8_t> report = EncodeOutputReport(layout, usage, on, m_lamps);
            bool known = false;
            for (UsageState& s : m_lamps)
                if (s.usage == usage) {
                    s.on = on;
                    known = true;
                }
            if (!known)
                m_lamps.push_back({usage, on});
            if (m_hid->write(dev, report.data(), report.size()) < 0)
                Trace("headset: lamp report not written");
        }
    }

    void Run()
    {
        // Without the library no headset is ever found (Find), and the
        // port waits to be closed like one with nothing plugged in.
        m_hid = Hid();
        if (m_hid)
            m_hid->init();
        while (!Stopping()) {
            HidLayout layout;
            hid_device* dev = Find(layout);
            if (!dev) {
                // Lamps asked for while nothing is attached are dropped.
                std::unique_lock<std::mutex> lock(m_lock);
                m_lampQueue.clear();
                m_cv.wait_for(lock, std::chrono::seconds(1), [this] { return m_stop; });
                continue;
            }
            m_attached = true;
            m_lamps.clear();
            Post([this] {
                m_tracker.Reset();
                if (m_events.attached)
                    m_events.attached();
            });
            uint8_t buf[64];
            while (!Stopping()) {
                WriteLamps(dev, layout);
                const int n = m_hid->readTimeout(dev, buf, sizeof buf, 100);
                if (n < 0)
                    break; // unplugged
                if (n == 0)
                    continue;
                std::vector<UsageState> states;
                if (!DecodeInputReport(layout, buf, size_t(n), states))
                    continue;
                Post([this, states] { m_tracker.Apply(states, m_events.input); });
            }
            m_hid->close(dev);
            m_attached = false;
            if (!Stopping()) {
                Trace("headset: detached");
                Post([this] {
                    if (m_events.detached)
                        m_events.detached();
                });
            }
        }
        if (m_hid)
            m_hid->exit();
    }

    Events m_events;
    std::shared_ptr<bool> m_alive;
    HeadsetInputTracker m_tracker; // UI thread
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_stop = false;
    std::deque<std::pair<uint32_t, bool>> m_lampQueue;
    std::vector<UsageState> m_lamps; // reader thread
    std::set<std::string> m_refused; // reader thread
    const HidLib* m_hid = nullptr;   // reader thread
    std::atomic<bool> m_attached{false};
    std::thread m_thread;
};

class HidrawBackend final : public HeadsetBackend {
public:
    std::string Name() const override { return "hidraw"; }
    bool Works() override { return true; }
    std::unique_ptr<HeadsetPort> Open(HeadsetPort::Events events) override
    {
        return std::make_unique<HidrawPort>(std::move(events));
    }
};

} // namespace

std::unique_ptr<HeadsetBackend> MakeHidrawHeadsetBackend()
{
    return std::make_unique<HidrawBackend>();
}

} // namespace vplat

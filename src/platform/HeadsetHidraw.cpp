// The hidraw headset backend: hidapi over hidraw. The port's reader thread
// owns the device: it looks for a headset once a second while none is
// attached, reads its input reports (100 ms at a time, so it sees its stop
// flag), writes the lamp reports the UI thread queued, and hands every
// event to the UI thread in order.
#include "platform/HeadsetBackends.h"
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
        hid_device_info* list = hid_enumerate(0, 0);
        hid_device* found = nullptr;
        for (hid_device_info* d = list; d && !found; d = d->next) {
            if (!d->path)
                continue;
            const std::vector<uint8_t> desc = ReadDescriptor(d->path);
            HidLayout l = ParseReportDescriptor(desc.data(), desc.size());
            if (!l.HasInput(kUsageHookSwitch))
                continue;
            found = hid_open_path(d->path);
            if (!found) {
                // Said once per node: the search repeats every second.
                if (m_refused.insert(d->path).second)
                    Trace(std::string("headset: ") + d->path + " not available (no access to the node)");
                continue;
            }
            Trace(std::string("headset: ") + d->path + " attached");
            layout = std::move(l);
        }
        hid_free_enumeration(list);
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
            if (hid_write(dev, report.data(), report.size()) < 0)
                Trace("headset: lamp report not written");
        }
    }

    void Run()
    {
        hid_init();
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
                const int n = hid_read_timeout(dev, buf, sizeof buf, 100);
                if (n < 0)
                    break; // unplugged
                if (n == 0)
                    continue;
                std::vector<UsageState> states;
                if (!DecodeInputReport(layout, buf, size_t(n), states))
                    continue;
                Post([this, states] { m_tracker.Apply(states, m_events.input); });
            }
            hid_close(dev);
            m_attached = false;
            if (!Stopping()) {
                Trace("headset: detached");
                Post([this] {
                    if (m_events.detached)
                        m_events.detached();
                });
            }
        }
        hid_exit();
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

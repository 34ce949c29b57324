// What the PIM and directory tests share: the trace lines a test caught,
// readable Qt strings in failure messages, and a fixed local zone with
// clock changes (Europe/Berlin) set before any time is read.
#pragma once
#include <QString>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "platform/Trace.h"

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace vtest {

// Catches the layers' trace lines while it lives.
class TraceLog {
public:
    TraceLog()
    {
        vplat::SetTraceSink([this](const std::string& l) {
            std::lock_guard<std::mutex> g(m_mutex);
            m_lines.push_back(l);
        });
    }
    ~TraceLog() { vplat::SetTraceSink({}); }
    TraceLog(const TraceLog&) = delete;
    TraceLog& operator=(const TraceLog&) = delete;

    bool Has(const std::string& part) const
    {
        std::lock_guard<std::mutex> g(m_mutex);
        for (const std::string& l : m_lines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

inline bool UseBerlinTime()
{
    static const bool set = [] {
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
        return true;
    }();
    return set;
}

} // namespace vtest

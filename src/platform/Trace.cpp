/*
 * Hands trace lines to one process-wide sink kept behind a mutex.
 */
#include "platform/Trace.h"

#include <mutex>

namespace vplat {
namespace {
std::mutex gSinkLock;
TraceSink& Sink()
{
    static TraceSink sink;
    return sink;
}
} // namespace

void SetTraceSink(TraceSink sink)
{
    std::lock_guard<std::mutex> lock(gSinkLock);
    Sink() = std::move(sink);
}

void Trace(const std::string& line)
{
    // The copy is called outside the lock, so a sink may itself trace or install another without
    // deadlock.
    TraceSink copy;
    {
        std::lock_guard<std::mutex> lock(gSinkLock);
        copy = Sink();
    }
    if (copy)
        copy(line);
}

} // namespace vplat

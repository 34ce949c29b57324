// Call-table entries as the call display's tests write them.
#pragma once
#include <cstdint>

#include "core/UnitGlobals.h"

namespace calltest {

// An occupied entry: call id, call code (its letter gives the direction),
// status, the far end's number and the outside line (empty: internal).
inline CallInfo Call(uint32_t id, uint32_t type, uint32_t status, const char* number, const char* line = "")
{
    CallInfo c;
    c.dwCallID = id;
    c.dwCallType = type;
    c.Status = status;
    c.sConnectedID = QLatin1String(number);
    c.sCoLine = QLatin1String(line);
    return c;
}

// Every entry free.
inline void EmptyCallTable()
{
    for (CallInfo& e : gCallInfos)
        e = CallInfo{};
}

} // namespace calltest

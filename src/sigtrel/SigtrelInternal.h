// Inner pieces of the protocol library shared by its units.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sigtrel/Sigtrel.h"

namespace sigtrel::detail {

using AdapterFacts = sigtrel::Adapter;
inline std::vector<AdapterFacts> EnumerateAdapters(bool* ok = nullptr)
{
    return sigtrel::ListAdapters(ok);
}

// Text of an IPv4 host-order address ("a.b.c.d").
std::string DottedText(uint32_t hostOrder);
// Standard dotted-quad parse; false when the text is not one.
bool ParseDotted(const std::string& text, uint32_t* hostOrder);

// Rate-limited trace for drops: the first few lines, then every 1000th.
void TraceDrop(const std::string& line);

} // namespace sigtrel::detail

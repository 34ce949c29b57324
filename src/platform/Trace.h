// Trace hand-off for the layers below the terminal (platform, sigtrel, qvrtp):
// they write plain lines here and the program routes them to its trace window.
#pragma once
#include <functional>
#include <string>

namespace vplat {

using TraceSink = std::function<void(const std::string& line)>;

// Installs the sink (the program sets it at start; tests may set their own).
// Safe from any thread; an empty sink drops lines.
void SetTraceSink(TraceSink sink);

// Writes one line to the sink. Safe from any thread. Callers mask secrets
// before they get here (see MaskSecret).
void Trace(const std::string& line);

// The text that stands in a trace line in place of a secret.
inline const char* MaskedText()
{
    return "********";
}

} // namespace vplat

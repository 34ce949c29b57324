// Factories of the built-in desktop backends.
#pragma once
#include "platform/Desktop.h"

namespace vplat {

std::unique_ptr<DesktopBackend> MakeX11DesktopBackend();
std::unique_ptr<DesktopBackend> MakeNoDesktopBackend();
std::unique_ptr<DesktopBackend> MakeFakeDesktopBackend();

// The connection UseX11Connection was given (nullptr: none).
void* X11Connection();

} // namespace vplat

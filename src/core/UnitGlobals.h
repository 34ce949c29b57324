// Program-wide state of the terminal that several units read.
#pragma once
#include <atomic>

// Set when the main window starts closing; timer handlers that touch the
// PBX link, the display or the tray test it first and do nothing.
extern std::atomic<bool> gClosing;

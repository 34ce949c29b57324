#include "core/UnitGlobals.h"

std::atomic<bool> gClosing{false};

// Factories of the built-in headset backends.
#pragma once
#include "platform/Headset.h"

namespace vplat {

std::unique_ptr<HeadsetBackend> MakeHidrawHeadsetBackend();
std::unique_ptr<HeadsetBackend> MakeFakeHeadsetBackend();

} // namespace vplat

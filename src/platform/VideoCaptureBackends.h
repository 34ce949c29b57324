// Factories of the built-in capture backends and the helpers they share.
#pragma once
#include "platform/VideoCapture.h"

namespace vplat {

std::unique_ptr<VideoBackend> MakeV4l2VideoBackend();
std::unique_ptr<VideoBackend> MakePatternVideoBackend();

// Scales an I420 picture of any size to QCIF by picking the nearest source
// pixel (a camera that will not give 176 x 144 is rare and this is cheap).
void ScaleI420ToQcif(const uint8_t* src, int width, int height, uint8_t* qcif);

} // namespace vplat

// The generator's names for the gauges' dial data: the very records the gauges hand to the host.
#pragma once

#include "framework/dial_geometry.h"

namespace artwork {

using PixelPoint = gauge::PixelPoint;
// A calibration row: the pixel the needle points at when it shows `value`.
using ScaleRow = gauge::NonlinearityEntry;

}  // namespace artwork

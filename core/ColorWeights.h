// The luma/chroma conversion's weights, one name each for the per-pixel
// conversion and the SIMD lanes alike: both must multiply by the same doubles.
#pragma once

namespace colorweights {

// Luma from red, green, blue.
constexpr double kYR = 0.299, kYG = 0.587, kYB = 0.114;
// Chroma U and V from red, green, blue (before the offset of 128.5).
constexpr double kUR = -0.169, kUG = -0.331, kUB = 0.5;
constexpr double kVR = 0.5, kVG = -0.419, kVB = -0.081;
// Back to red, green, blue from luma and the centred chroma u, v.
constexpr double kRV = 1.402, kGU = -0.344, kGV = -0.714, kBU = 1.772;

} // namespace colorweights

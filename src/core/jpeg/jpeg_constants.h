#pragma once

#include <algorithm>
#include <array>

// What both ways of requantizing (libjpeg's coefficient path and our scan
// reader) share, so that they give the same coefficients: the zigzag order,
// baseline coding's reach, and the one rounding step. The layer is built
// with -ffp-contract=off: the multiplication and the addition below must
// each be rounded on their own, never fused.
namespace ombrix::jpeg {

// Baseline Huffman coding carries at most 10 bits of magnitude for an AC
// coefficient and an 11-bit DC difference, so DC stays within 10 bits too.
inline constexpr int kMaxCoefficient = 1023;

// Zigzag position -> natural (row-major) position in a block.
inline constexpr std::array<int, 64> kNaturalOrder{
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// new = round(old x q_old / q_new), halves away from zero, within baseline
// coding's reach; `ratio` is q_old / q_new. Branch-free, so that a loop of it
// vectorises.
inline int requantized(int value, float ratio)
{
    const float scaled = float(value) * ratio;
    const int rounded = int(scaled + (scaled < 0 ? -0.5f : 0.5f));
    return std::clamp(rounded, -kMaxCoefficient, kMaxCoefficient);
}

// The same for a magnitude (>= 0), which rounds alike.
inline int requantizedMagnitude(int magnitude, float ratio)
{
    const float scaled = float(magnitude) * ratio;
    return std::min(int(scaled + 0.5f), kMaxCoefficient);
}

} // namespace ombrix::jpeg

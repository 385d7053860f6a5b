#pragma once
// Constant tables of the encoder and the quality-scaled quantization tables.
#include <array>
#include <cstdint>

namespace vq::jpeg {

// Natural position (8 × row + column) → zigzag index.
inline constexpr std::array<std::uint8_t, 64> kZigzag = {
    0,  1,  5,  6,  14, 15, 27, 28,  //
    2,  4,  7,  13, 16, 26, 29, 42,  //
    3,  8,  12, 17, 25, 30, 41, 43,  //
    9,  11, 18, 24, 31, 40, 44, 53,  //
    10, 19, 23, 32, 39, 45, 52, 54,  //
    20, 22, 33, 38, 46, 51, 55, 60,  //
    21, 34, 37, 47, 50, 56, 59, 61,  //
    35, 36, 48, 49, 57, 58, 62, 63};

// ISO/IEC 10918-1 Annex K, Tables K.1 (luminance) and K.2 (chrominance),
// held in zigzag order.
extern const std::array<std::uint8_t, 64> kBaseLuminance;
extern const std::array<std::uint8_t, 64> kBaseChrominance;

// AAN scale factors s(k) = 1 / (√8 × a(k)), a(0) = 1, a(k) = √2 cos(kπ/16).
extern const std::array<float, 8> kAanScale;

// A base table scaled by quality (already normalised to 50..100), zigzag
// order: (base × (200 − 2q) + 50) / 100 rounded half to even, kept in 1..255.
std::array<std::uint8_t, 64> ScaleQuantTable(const std::array<std::uint8_t, 64>& base,
                                             std::int32_t quality);

// Quantization multipliers by natural position p = 8r + c:
// s(r) × s(c) / table[zigzag(p)], in single precision.
std::array<float, 64> QuantMultipliers(const std::array<std::uint8_t, 64>& table);

}  // namespace vq::jpeg

#pragma once
// Constant tables of the encoder and the quality-scaled quantization tables.
#include <array>
#include <cstdint>

namespace vq::jpeg {

// Natural position (8 × row + column) → zigzag index.
extern const std::array<std::uint8_t, 64> kZigzag;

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

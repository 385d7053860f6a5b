/*
 * Prepares the quantization data the encoder needs. The Annex K base tables are reordered from
 * natural to zigzag order. ScaleQuantTable makes quality-scaled copies of them, still in zigzag
 * order. QuantMultipliers turns one such table into per-position float factors in natural order.
 */
#include "jpeg/tables.h"

namespace vq::jpeg {
namespace {

// The Annex K tables as printed (natural order).
constexpr std::array<std::uint8_t, 64> kLuminanceNatural = {
    16, 11, 10, 16, 24,  40,  51,  61,   //
    12, 12, 14, 19, 26,  58,  60,  55,   //
    14, 13, 16, 24, 40,  57,  69,  56,   //
    14, 17, 22, 29, 51,  87,  80,  62,   //
    18, 22, 37, 56, 68,  109, 103, 77,   //
    24, 35, 55, 64, 81,  104, 113, 92,   //
    49, 64, 78, 87, 103, 121, 120, 101,  //
    72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<std::uint8_t, 64> kChrominanceNatural = {
    17, 18, 24, 47, 99, 99, 99, 99,  //
    18, 21, 26, 66, 99, 99, 99, 99,  //
    24, 26, 56, 99, 99, 99, 99, 99,  //
    47, 66, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99,  //
    99, 99, 99, 99, 99, 99, 99, 99};

constexpr std::array<std::uint8_t, 64> ToZigzag(const std::array<std::uint8_t, 64>& natural) {
  std::array<std::uint8_t, 64> out{};
  // kZigzag maps a natural position to its zigzag index, so each entry moves to its zigzag slot;
  // natural position 8 (row 1, column 0, value 12) lands at index 2.
  for (int p = 0; p < 64; ++p) out[kZigzag[p]] = natural[p];
  return out;
}

}  // namespace

const std::array<std::uint8_t, 64> kBaseLuminance = ToZigzag(kLuminanceNatural);
const std::array<std::uint8_t, 64> kBaseChrominance = ToZigzag(kChrominanceNatural);

// Nearest floats to 1 / (√8 × a(k)).
const std::array<float, 8> kAanScale = {0.353553385f, 0.254897803f, 0.270598054f, 0.300672442f,
                                        0.353553385f, 0.449988097f, 0.65328151f,  1.28145778f};

std::array<std::uint8_t, 64> ScaleQuantTable(const std::array<std::uint8_t, 64>& base,
                                             std::int32_t quality) {
  // Scale 100 at quality 50 leaves the base unchanged; quality 75 gives 50, quality 100 gives 0.
  const std::int32_t scale = 200 - 2 * quality;
  std::array<std::uint8_t, 64> table{};
  for (int z = 0; z < 64; ++z) {
    const std::int32_t numerator = base[z] * scale + 50;
    std::int32_t entry = numerator / 100;
    const std::int32_t rest = numerator % 100;
    // At scale 50, base 10 gives 550: entry 5, rest 50, odd, so 6; base 16 gives 850 and stays 8.
    if (rest > 50 || (rest == 50 && entry % 2 != 0)) ++entry;  // half to even
    // At quality 100 every entry rounds to 0, and the clamp raises it to 1.
    table[z] = static_cast<std::uint8_t>(entry < 1 ? 1 : entry > 255 ? 255 : entry);
  }
  return table;
}

std::array<float, 64> QuantMultipliers(const std::array<std::uint8_t, 64>& table) {
  std::array<float, 64> mult{};
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      const int p = 8 * r + c;
      // The AAN output scale and the reciprocal step are folded together, so quantizing a
      // coefficient takes one multiplication.
      mult[p] = kAanScale[r] * kAanScale[c] / static_cast<float>(table[kZigzag[p]]);
    }
  return mult;
}

}  // namespace vq::jpeg

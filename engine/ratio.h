#pragma once
// Truncating division for the renderers' ratio indices, in a form that
// vectorises (packed integer division does not exist on x86).
#include <cstdint>

namespace vq {

// num / den truncated, for 0 <= num < 2^31 and 0 < den < 2^24 with a quotient
// of at most 4096. den is exact in single precision and num is off by at most
// 2^-24 relative, so the single-precision quotient is within 2^-11 of the true
// one and its truncation at most one away; the exact remainder (formed in
// wrapping 32-bit arithmetic, its true value lies in (-den, 2·den)) corrects it.
inline std::int32_t RatioIndex(std::int32_t num, std::int32_t den) {
  std::int32_t q = static_cast<std::int32_t>(static_cast<float>(num) / static_cast<float>(den));
  const auto r = static_cast<std::int32_t>(static_cast<std::uint32_t>(num) -
                                           static_cast<std::uint32_t>(q) * static_cast<std::uint32_t>(den));
  q += r >> 31;              // one too many
  q -= (den - 1 - r) >> 31;  // one too few
  return q;
}

}  // namespace vq

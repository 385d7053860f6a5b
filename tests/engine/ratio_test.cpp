#include <gtest/gtest.h>

#include <random>

#include "engine/ratio.h"

namespace vq {
namespace {

// The single-precision shortcut against integer division, where it is most
// likely to slip: numerators one either side of every multiple of the
// divisor, large numerators near 2^31, and random pairs across the range.
TEST(RatioIndex, EqualsIntegerDivision) {
  const auto check = [](std::int64_t num, std::int32_t den) {
    if (num < 0 || num > INT32_MAX || num / den > 4096) return;
    const auto n = static_cast<std::int32_t>(num);
    ASSERT_EQ(RatioIndex(n, den), n / den) << n << " / " << den;
  };
  for (std::int32_t den : {1, 2, 3, 7, 255, 4095, 4096, 4097, 65535, 100003, 524287, 524288, 1048575, 2097151,
                           (1 << 24) - 1}) {
    for (std::int64_t k = 0; k <= 4096; ++k)
      for (std::int64_t d : {-1, 0, 1}) check(k * den + d, den);
    for (std::int64_t d = 0; d < 64; ++d) check(INT32_MAX - d, den);
  }
  std::mt19937 rng(11);
  std::uniform_int_distribution<std::int32_t> dens(1, (1 << 21) - 1);
  for (int i = 0; i < 2'000'000; ++i) {
    const std::int32_t den = dens(rng);
    const std::int64_t limit = std::min<std::int64_t>(INT32_MAX, std::int64_t{den} * 4096 + den - 1);
    check(std::uniform_int_distribution<std::int64_t>(0, limit)(rng), den);
  }
}

}  // namespace
}  // namespace vq

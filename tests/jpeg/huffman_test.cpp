#include "jpeg/huffman.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace vq::jpeg {
namespace {

// Checks what every table must satisfy and returns the codes.
HuffmanCodes CheckValid(const SymbolCounts& counts, const HuffmanTable& table) {
  std::size_t coded = 0;
  for (int n = 1; n <= 16; ++n) coded += table.bits[n];
  EXPECT_EQ(table.bits[0], 0);
  EXPECT_EQ(coded, table.values.size());
  std::vector<int> expected;
  for (int s = 0; s < 256; ++s)
    if (counts[s] != 0) expected.push_back(s);
  std::vector<int> got(table.values.begin(), table.values.end());
  std::ranges::sort(got);
  EXPECT_EQ(got, expected) << "exactly the symbols that occur get codes";

  const HuffmanCodes codes = MakeCodes(table);
  for (int a : expected) {
    const int la = codes.length[a];
    EXPECT_NE(codes.code[a], (1u << la) - 1) << "all-ones code for symbol " << a;
    for (int b : expected) {
      if (a == b || codes.length[b] < la) continue;
      EXPECT_NE(codes.code[b] >> (codes.length[b] - la), codes.code[a])
          << "code of " << a << " is a prefix of " << b;
    }
  }
  return codes;
}

std::uint64_t Cost(const SymbolCounts& counts, const HuffmanCodes& codes) {
  std::uint64_t bits = 0;
  for (int s = 0; s < 256; ++s) bits += counts[s] * codes.length[s];
  return bits;
}

TEST(JpegHuffmanTest, SingleSymbolStillGetsAOneBitCode) {
  SymbolCounts counts{};
  counts[0] = 5000;
  const HuffmanTable table = BuildOptimalTable(counts);
  EXPECT_EQ(table.bits[1], 1);
  EXPECT_EQ(table.values, std::vector<std::uint8_t>{0});
  const HuffmanCodes codes = CheckValid(counts, table);
  EXPECT_EQ(codes.code[0], 0);
}

// Symbols 0 and 1 and the reserved symbol all occur once: with ties going to
// the larger symbol, reserved and 1 merge first and 0 keeps the short code.
TEST(JpegHuffmanTest, TiesMergeTheLargerSymbolFirst) {
  SymbolCounts counts{};
  counts[0] = 1;
  counts[1] = 1;
  const HuffmanTable table = BuildOptimalTable(counts);
  EXPECT_EQ(table.bits[1], 1);
  EXPECT_EQ(table.bits[2], 1);
  EXPECT_EQ(table.values, (std::vector<std::uint8_t>{0, 1}));
  CheckValid(counts, table);
}

TEST(JpegHuffmanTest, LongCodesAreFoldedToSixteenBits) {
  // Fibonacci counts make the plain Huffman tree as deep as it can be.
  SymbolCounts counts{};
  std::uint64_t a = 1, b = 1;
  for (int s = 0; s < 30; ++s) {
    counts[s * 7] = a;
    const std::uint64_t next = a + b;
    a = b;
    b = next;
  }
  const HuffmanTable table = BuildOptimalTable(counts);
  const HuffmanCodes codes = CheckValid(counts, table);
  int longest = 0;
  for (int s = 0; s < 256; ++s) longest = std::max<int>(longest, codes.length[s]);
  EXPECT_EQ(longest, 16);
  // A more frequent symbol never gets a longer code (the first two tie).
  for (int s = 2; s < 30; ++s) EXPECT_LE(codes.length[s * 7], codes.length[(s - 1) * 7]) << s;
}

// Without the length limit binding, the code is an optimal prefix code for
// the symbols plus one reserved leaf: its cost equals that of a textbook
// Huffman code built the same way, less the reserved leaf's own bits.
TEST(JpegHuffmanTest, CostMatchesAnIndependentHuffmanCode) {
  std::mt19937 rng(42);
  for (int round = 0; round < 20; ++round) {
    SymbolCounts counts{};
    const int used = 2 + static_cast<int>(rng() % 200);
    for (int i = 0; i < used; ++i) counts[rng() % 256] += 1 + rng() % 1000;

    // Sum of all merged weights = total cost of an optimal tree.
    std::vector<std::uint64_t> heap;
    for (int s = 0; s < 256; ++s)
      if (counts[s] != 0) heap.push_back(counts[s]);
    heap.push_back(1);
    std::ranges::make_heap(heap, std::greater<>());
    std::uint64_t optimal = 0;
    while (heap.size() > 1) {
      std::ranges::pop_heap(heap, std::greater<>());
      const std::uint64_t x = heap.back();
      heap.pop_back();
      std::ranges::pop_heap(heap, std::greater<>());
      const std::uint64_t merged = x + heap.back();
      heap.back() = merged;
      std::ranges::push_heap(heap, std::greater<>());
      optimal += merged;
    }

    const HuffmanTable table = BuildOptimalTable(counts);
    const HuffmanCodes codes = CheckValid(counts, table);
    int longest = 0;
    for (int n = 1; n <= 16; ++n)
      if (table.bits[n] != 0) longest = n;
    // The reserved leaf sat at the longest length (a weight-1 leaf is deepest).
    EXPECT_EQ(Cost(counts, codes) + longest, optimal) << "round " << round;
  }
}

}  // namespace
}  // namespace vq::jpeg

#include "jpeg/huffman.h"

namespace vq::jpeg {

HuffmanTable BuildOptimalTable(const SymbolCounts& counts) {
  // Symbol 256 is reserved with count 1: being the last leaf merged it takes
  // the all-ones code of the longest length, which Annex K.2 then removes.
  constexpr int kSymbols = 257;
  // 257 leaves give a tree at most 256 deep, so no length can overflow here.
  constexpr int kMaxDepth = kSymbols - 1;
  std::array<std::uint64_t, kSymbols> freq{};
  for (int s = 0; s < 256; ++s) freq[s] = counts[s];
  freq[256] = 1;
  std::array<int, kSymbols> codeSize{};
  std::array<int, kSymbols> others;
  others.fill(-1);

  for (;;) {
    // The two least frequent trees; on equal counts the larger symbol wins.
    int c1 = -1;
    for (int s = 0; s < kSymbols; ++s)
      if (freq[s] != 0 && (c1 < 0 || freq[s] <= freq[c1])) c1 = s;
    int c2 = -1;
    for (int s = 0; s < kSymbols; ++s)
      if (freq[s] != 0 && s != c1 && (c2 < 0 || freq[s] <= freq[c2])) c2 = s;
    if (c2 < 0) break;

    freq[c1] += freq[c2];
    freq[c2] = 0;
    ++codeSize[c1];
    while (others[c1] >= 0) {
      c1 = others[c1];
      ++codeSize[c1];
    }
    others[c1] = c2;
    ++codeSize[c2];
    while (others[c2] >= 0) {
      c2 = others[c2];
      ++codeSize[c2];
    }
  }

  std::array<int, kMaxDepth + 1> bits{};
  for (int s = 0; s < kSymbols; ++s)
    if (codeSize[s] != 0) ++bits[codeSize[s]];

  // Figure K.3: codes are paired at the longest length; one of a pair takes
  // the parent's length, and a shorter code is split to hold the other two.
  int n = kMaxDepth;
  for (; n > 16; --n) {
    while (bits[n] > 0) {
      int j = n - 2;
      while (bits[j] == 0) --j;
      bits[n] -= 2;
      ++bits[n - 1];
      bits[j + 1] += 2;
      --bits[j];
    }
  }
  // Drop the reserved symbol's code from the longest length in use.
  while (bits[n] == 0) --n;
  --bits[n];

  HuffmanTable table;
  for (int len = 1; len <= 16; ++len) table.bits[len] = static_cast<std::uint8_t>(bits[len]);
  // Ordered by the lengths before folding, as Figure K.4 does; folding keeps
  // that order valid because it only moves codes between adjacent groups.
  for (int len = 1; len <= kMaxDepth; ++len)
    for (int s = 0; s < 256; ++s)
      if (codeSize[s] == len) table.values.push_back(static_cast<std::uint8_t>(s));
  return table;
}

HuffmanCodes MakeCodes(const HuffmanTable& table) {
  HuffmanCodes codes;
  std::uint32_t code = 0;
  std::size_t k = 0;
  for (int len = 1; len <= 16; ++len) {
    for (int i = 0; i < table.bits[len] && k < table.values.size(); ++i, ++k) {
      codes.code[table.values[k]] = static_cast<std::uint16_t>(code++);
      codes.length[table.values[k]] = static_cast<std::uint8_t>(len);
    }
    code <<= 1;
  }
  return codes;
}

}  // namespace vq::jpeg

#pragma once
// Huffman tables optimised for one picture (ISO/IEC 10918-1 Annex K.2) and
// their canonical codes (Annex C).
#include <array>
#include <cstdint>
#include <vector>

namespace vq::jpeg {

// Occurrences of each symbol 0..255 in the data one table will code.
using SymbolCounts = std::array<std::uint64_t, 256>;

// A table as a DHT segment carries it.
struct HuffmanTable {
  std::array<std::uint8_t, 17> bits{};  // bits[n]: number of codes of length n (1..16)
  std::vector<std::uint8_t> values;     // symbols by increasing code length
};

struct HuffmanCodes {
  std::array<std::uint16_t, 256> code{};
  std::array<std::uint8_t, 256> length{};  // 0 for a symbol without a code
};

// Only symbols with a non-zero count get codes; no code consists only of
// one-bits, and no code is longer than 16 bits.
HuffmanTable BuildOptimalTable(const SymbolCounts& counts);

HuffmanCodes MakeCodes(const HuffmanTable& table);

}  // namespace vq::jpeg

// The encoder in five steps:
//  1. place the picture on a black canvas rounded up to whole 8 × 8 blocks,
//  2. convert, transform and quantize every block into three coefficient stores
//     (both in TransformPicture, one strip of block rows at a time);
//  3. count the DC and AC symbols the scan will code;
//  4. build the four optimal Huffman tables from the counts;
//  5. write the segments and the entropy-coded data into one buffer sized
//     from the exact bit count of the data.
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "jpeg/huffman.h"
#include "jpeg/jpeg_encoder.h"
#include "jpeg/tables.h"
#include "jpeg/transform.h"

namespace vq {
namespace {

using namespace jpeg;

constexpr std::int32_t kMaxSide = 65535;  // the frame header holds 16-bit sizes
// 256 Mpixel: the coefficient stores take 6 bytes per canvas pixel.
constexpr std::uint64_t kMaxCanvasPixels = std::uint64_t{1} << 28;
constexpr std::string_view kComment = "Made with the VQ 360 suite\r\nJPEG encoder by the VQ 360 team";

std::size_t RoundUp8(std::int32_t v) { return (static_cast<std::size_t>(v) + 7) & ~std::size_t{7}; }

// Magnitude category: 0 for 0, else 1 + floor(log2 |v|).
inline int Category(std::int32_t v) {
  return std::bit_width(static_cast<std::uint32_t>(v < 0 ? -v : v));
}

// Bit k set for each non-zero AC coefficient k (1..63) of a block. Four
// coefficients at a time: the top bit of each 16-bit lane of `flags` says
// whether the lane is non-zero, and one multiplication gathers the four
// flags (at bits 0, 16, 32, 48 after the shift) into bits 45..48 without
// carries.
inline std::uint64_t NonZeroAc(const Coefficient* block) {
  std::uint64_t mask = 0;
  if constexpr (std::endian::native != std::endian::little) {
    for (int k = 1; k < 64; ++k) mask |= static_cast<std::uint64_t>(block[k] != 0) << k;
    return mask;
  }
  constexpr std::uint64_t kLow15 = 0x7FFF7FFF7FFF7FFFull;
  constexpr std::uint64_t kGather = 1 + (1ull << 15) + (1ull << 30) + (1ull << 45);
  for (int w = 0; w < 16; ++w) {
    std::uint64_t lanes;
    std::memcpy(&lanes, block + 4 * w, sizeof lanes);
    const std::uint64_t flags = (((lanes & kLow15) + kLow15) | lanes) & ~kLow15;
    mask |= (((flags >> 15) * kGather) >> 45 & 0xF) << (4 * w);
  }
  return mask & ~std::uint64_t{1};
}

// Also keeps each block's NonZeroAc mask for the coding pass.
void CountSymbols(const Coefficient* store, std::size_t blocks, std::uint64_t* masks, SymbolCounts& dc,
                  SymbolCounts& ac) {
  std::int32_t previousDc = 0;
  for (std::size_t b = 0; b < blocks; ++b) {
    const Coefficient* block = store + 64 * b;
    ++dc[Category(block[0] - previousDc)];
    previousDc = block[0];
    masks[b] = NonZeroAc(block);
    int last = 0;  // index of the previous non-zero coefficient
    for (std::uint64_t mask = masks[b]; mask != 0; mask &= mask - 1) {
      const int k = std::countr_zero(mask);
      int run = k - last - 1;
      for (; run > 15; run -= 16) ++ac[0xF0];
      ++ac[run * 16 + Category(block[k])];
      last = k;
    }
    if (last != 63) ++ac[0x00];
  }
}

// Bits of entropy-coded data the counted symbols take with these codes.
std::uint64_t CodedBits(const SymbolCounts& counts, const HuffmanCodes& codes, bool ac) {
  std::uint64_t bits = 0;
  for (int s = 0; s < 256; ++s) {
    const int extra = ac ? (s & 15) : s;
    bits += counts[s] * (codes.length[s] + static_cast<std::uint64_t>(extra));
  }
  return bits;
}

// Most significant bit first, with a zero byte stuffed after every 0xFF.
class BitWriter {
 public:
  explicit BitWriter(std::uint8_t* out) : m_out(out) {}

  // n <= 27: a code of up to 16 bits with up to 11 extra bits.
  void Put(std::uint32_t bits, int n) {
    m_acc = (m_acc << n) | bits;
    m_count += n;
    if (m_count < 32) return;
    m_count -= 32;
    const auto word = static_cast<std::uint32_t>(m_acc >> m_count);
    // A byte of 0xFF is a zero byte of ~word.
    if (((~word - 0x01010101u) & word & 0x80808080u) == 0) {
      m_out[0] = static_cast<std::uint8_t>(word >> 24);
      m_out[1] = static_cast<std::uint8_t>(word >> 16);
      m_out[2] = static_cast<std::uint8_t>(word >> 8);
      m_out[3] = static_cast<std::uint8_t>(word);
      m_out += 4;
    } else {
      for (int shift = 24; shift >= 0; shift -= 8) Emit(static_cast<std::uint8_t>(word >> shift));
    }
  }

  // Writes the pending bits, the last byte completed with one-bits.
  std::uint8_t* Finish() {
    if (const int partial = m_count % 8; partial != 0) {
      m_acc = (m_acc << (8 - partial)) | ((1u << (8 - partial)) - 1);
      m_count += 8 - partial;
    }
    for (; m_count > 0; m_count -= 8) Emit(static_cast<std::uint8_t>(m_acc >> (m_count - 8)));
    return m_out;
  }

 private:
  void Emit(std::uint8_t byte) {
    *m_out++ = byte;
    if (byte == 0xFF) *m_out++ = 0;
  }

  std::uint8_t* m_out;
  std::uint64_t m_acc = 0;  // only the low m_count bits are pending
  int m_count = 0;          // below 32 between calls
};

// The low `size` bits of v, or of v − 1 for a negative v.
inline std::uint32_t ExtraBits(std::int32_t v, int size) {
  const std::int32_t bits = v < 0 ? v - 1 : v;
  return static_cast<std::uint32_t>(bits) & ((1u << size) - 1);
}

struct TableCodes {
  HuffmanCodes dc, ac;
};

void EncodeBlock(const Coefficient* block, std::uint64_t nonZeroAc, std::int32_t& previousDc,
                 const TableCodes& t, BitWriter& out) {
  const std::int32_t diff = block[0] - previousDc;
  previousDc = block[0];
  const int category = Category(diff);
  out.Put((std::uint32_t{t.dc.code[category]} << category) | ExtraBits(diff, category),
          t.dc.length[category] + category);
  int last = 0;
  for (std::uint64_t mask = nonZeroAc; mask != 0; mask &= mask - 1) {
    const int k = std::countr_zero(mask);
    int run = k - last - 1;
    for (; run > 15; run -= 16) out.Put(t.ac.code[0xF0], t.ac.length[0xF0]);
    const std::int32_t v = block[k];
    const int size = Category(v);
    const int symbol = run * 16 + size;
    out.Put((std::uint32_t{t.ac.code[symbol]} << size) | ExtraBits(v, size),
            t.ac.length[symbol] + size);
    last = k;
  }
  if (last != 63) out.Put(t.ac.code[0x00], t.ac.length[0x00]);
}

class SegmentWriter {
 public:
  explicit SegmentWriter(std::uint8_t* out) : m_out(out) {}
  void Byte(unsigned v) { *m_out++ = static_cast<std::uint8_t>(v); }
  void Word(unsigned v) {
    Byte(v >> 8);
    Byte(v);
  }
  void Bytes(const void* data, std::size_t n) {
    std::memcpy(m_out, data, n);
    m_out += n;
  }
  void Marker(unsigned code) { Word(0xFF00 | code); }
  std::uint8_t* At() const { return m_out; }
  void MoveTo(std::uint8_t* p) { m_out = p; }

 private:
  std::uint8_t* m_out;
};

void WriteDqt(SegmentWriter& w, int id, const std::array<std::uint8_t, 64>& table) {
  w.Marker(0xDB);
  w.Word(67);
  w.Byte(id);
  w.Bytes(table.data(), table.size());
}

void WriteDht(SegmentWriter& w, int classAndId, const HuffmanTable& table) {
  w.Marker(0xC4);
  w.Word(19 + static_cast<unsigned>(table.values.size()));
  w.Byte(classAndId);
  w.Bytes(&table.bits[1], 16);
  w.Bytes(table.values.data(), table.values.size());
}

std::vector<std::uint8_t> Encode(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                                 std::int32_t bitsPerPixel, std::int32_t quality) {
  const auto luminance = ScaleQuantTable(kBaseLuminance, quality);
  const auto chrominance = ScaleQuantTable(kBaseChrominance, quality);

  const std::size_t blockCount = RoundUp8(width) / 8 * (RoundUp8(height) / 8);
  std::array<std::unique_ptr<Coefficient[]>, 3> stores;
  for (auto& store : stores) store = std::make_unique_for_overwrite<Coefficient[]>(64 * blockCount);
  TransformPicture({pixels, width, height, bitsPerPixel}, QuantMultipliers(luminance),
                   QuantMultipliers(chrominance), {stores[0].get(), stores[1].get(), stores[2].get()});

  // Table 0 serves Y, table 1 serves Cb and Cr.
  std::array<SymbolCounts, 2> dcCounts{}, acCounts{};
  std::array<std::unique_ptr<std::uint64_t[]>, 3> masks;
  for (int c = 0; c < 3; ++c) {
    masks[c] = std::make_unique_for_overwrite<std::uint64_t[]>(blockCount);
    CountSymbols(stores[c].get(), blockCount, masks[c].get(), dcCounts[c == 0 ? 0 : 1],
                 acCounts[c == 0 ? 0 : 1]);
  }
  std::array<HuffmanTable, 2> dcTables, acTables;
  std::array<TableCodes, 2> codes;
  std::uint64_t dataBits = 0;
  for (int t = 0; t < 2; ++t) {
    dcTables[t] = BuildOptimalTable(dcCounts[t]);
    acTables[t] = BuildOptimalTable(acCounts[t]);
    codes[t] = {MakeCodes(dcTables[t]), MakeCodes(acTables[t])};
    dataBits += CodedBits(dcCounts[t], codes[t].dc, false) + CodedBits(acCounts[t], codes[t].ac, true);
  }
  const std::uint64_t dataBytes = (dataBits + 7) / 8;

  std::size_t headerBytes = 2 + 18 + (kComment.empty() ? 0 : 4 + kComment.size()) + 2 * 69 + 19 + 14 + 2;
  for (int t = 0; t < 2; ++t) headerBytes += 2 * 21 + dcTables[t].values.size() + acTables[t].values.size();
  // Every data byte may need a stuffed zero after it, so the buffer holds
  // twice the exact estimate (and the padding byte's own stuffing).
  std::vector<std::uint8_t> file(headerBytes + 2 * dataBytes + 2);

  SegmentWriter w(file.data());
  w.Marker(0xD8);  // SOI
  w.Marker(0xE0);  // APP0
  w.Word(16);
  w.Bytes("JFIF", 5);
  w.Byte(1);  // version 1.01
  w.Byte(1);
  w.Byte(0);  // no density unit: aspect ratio 1:1
  w.Word(1);
  w.Word(1);
  w.Byte(0);  // no thumbnail
  w.Byte(0);
  if (!kComment.empty()) {
    w.Marker(0xFE);
    w.Word(static_cast<unsigned>(kComment.size()) + 2);
    w.Bytes(kComment.data(), kComment.size());
  }
  WriteDqt(w, 0, luminance);
  WriteDqt(w, 1, chrominance);
  w.Marker(0xC0);  // SOF0
  w.Word(17);
  w.Byte(8);
  w.Word(static_cast<unsigned>(height));
  w.Word(static_cast<unsigned>(width));
  w.Byte(3);
  for (unsigned id = 1; id <= 3; ++id) {
    w.Byte(id);
    w.Byte(0x11);
    w.Byte(id == 1 ? 0 : 1);
  }
  WriteDht(w, 0x00, dcTables[0]);
  WriteDht(w, 0x10, acTables[0]);
  WriteDht(w, 0x01, dcTables[1]);
  WriteDht(w, 0x11, acTables[1]);
  w.Marker(0xDA);  // SOS
  w.Word(12);
  w.Byte(3);
  for (unsigned id = 1; id <= 3; ++id) {
    w.Byte(id);
    w.Byte(id == 1 ? 0x00 : 0x11);
  }
  w.Byte(0);
  w.Byte(63);
  w.Byte(0);

  BitWriter bits(w.At());
  std::array<std::int32_t, 3> previousDc{};
  for (std::size_t b = 0; b < blockCount; ++b)
    for (int c = 0; c < 3; ++c)
      EncodeBlock(&stores[c][64 * b], masks[c][b], previousDc[c], codes[c == 0 ? 0 : 1], bits);
  w.MoveTo(bits.Finish());
  w.Marker(0xD9);  // EOI
  file.resize(static_cast<std::size_t>(w.At() - file.data()));
  return file;
}

}  // namespace

std::int32_t NormalizeJpegQuality(std::int32_t quality) {
  return quality < 50 || quality > 100 ? kJpegDefaultQuality : quality;
}

std::vector<std::uint8_t> EncodeJpeg(const void* pixels, std::int32_t width, std::int32_t height,
                                     std::int32_t bitsPerPixel, std::int32_t quality) {
  if (bitsPerPixel == 0) bitsPerPixel = 32;
  if (pixels == nullptr || width < 1 || height < 1 || width > kMaxSide || height > kMaxSide ||
      (bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32))
    return {};
  if (static_cast<std::uint64_t>(RoundUp8(width)) * RoundUp8(height) > kMaxCanvasPixels) return {};
  try {
    return Encode(static_cast<const std::uint8_t*>(pixels), width, height, bitsPerPixel,
                  NormalizeJpegQuality(quality));
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace vq

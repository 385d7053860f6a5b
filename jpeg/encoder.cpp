// The encoder in five steps:
//  1. place the picture on a black canvas rounded up to whole 8 × 8 blocks;
//  2. convert, transform and quantize every block into three coefficient stores;
//  3. count the DC and AC symbols the scan will code;
//  4. build the four optimal Huffman tables from the counts;
//  5. write the segments and the entropy-coded data into one buffer sized
//     from the exact bit count of the data.
#include <bit>
#include <cstring>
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
// 256 Mpixel: the working storage is 15 bytes per canvas pixel.
constexpr std::uint64_t kMaxCanvasPixels = std::uint64_t{1} << 28;
constexpr std::string_view kComment = "Made with the VQ 360 suite\r\nJPEG encoder by the VQ 360 team";

std::size_t RoundUp8(std::int32_t v) { return (static_cast<std::size_t>(v) + 7) & ~std::size_t{7}; }

// Bottom-up DIB rows → top-down planes; what the picture does not cover stays black.
void FillCanvas(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                std::int32_t bitsPerPixel, Canvas& canvas) {
  const std::size_t rowBytes = (static_cast<std::size_t>(width) * bitsPerPixel + 31) / 32 * 4;
  const std::size_t bytesPerPixel = static_cast<std::size_t>(bitsPerPixel) / 8;
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = pixels + rowBytes * static_cast<std::size_t>(height - 1 - y);
    const std::size_t at = static_cast<std::size_t>(y) * canvas.width;
    std::uint8_t* red = canvas.red.data() + at;
    std::uint8_t* green = canvas.green.data() + at;
    std::uint8_t* blue = canvas.blue.data() + at;
    if (bitsPerPixel == 16) {
      for (std::int32_t x = 0; x < width; ++x) {
        const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
        // 5-bit channels widen to 8 bits by repeating their top bits.
        const unsigned b = v & 31, g = (v >> 5) & 31, r = (v >> 10) & 31;
        blue[x] = static_cast<std::uint8_t>((b << 3) | (b >> 2));
        green[x] = static_cast<std::uint8_t>((g << 3) | (g >> 2));
        red[x] = static_cast<std::uint8_t>((r << 3) | (r >> 2));
      }
    } else {
      for (std::int32_t x = 0; x < width; ++x) {
        const std::uint8_t* p = row + bytesPerPixel * static_cast<std::size_t>(x);
        blue[x] = p[0];
        green[x] = p[1];
        red[x] = p[2];
      }
    }
  }
}

// Magnitude category: 0 for 0, else 1 + floor(log2 |v|).
inline int Category(std::int32_t v) {
  return std::bit_width(static_cast<std::uint32_t>(v < 0 ? -v : v));
}

void CountSymbols(const CoefficientStore& store, SymbolCounts& dc, SymbolCounts& ac) {
  std::int32_t previousDc = 0;
  for (std::size_t at = 0; at < store.size(); at += 64) {
    const std::int32_t* block = &store[at];
    ++dc[Category(block[0] - previousDc)];
    previousDc = block[0];
    int run = 0;
    for (int k = 1; k < 64; ++k) {
      if (block[k] == 0) {
        ++run;
        continue;
      }
      for (; run > 15; run -= 16) ++ac[0xF0];
      ++ac[run * 16 + Category(block[k])];
      run = 0;
    }
    if (run > 0) ++ac[0x00];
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

  // n <= 32.
  void Put(std::uint32_t bits, int n) {
    m_acc = (m_acc << n) | bits;
    m_count += n;
    while (m_count >= 8) {
      m_count -= 8;
      const auto byte = static_cast<std::uint8_t>(m_acc >> m_count);
      *m_out++ = byte;
      if (byte == 0xFF) *m_out++ = 0;
    }
  }

  // Completes a partly filled byte with one-bits.
  std::uint8_t* Finish() {
    if (m_count > 0) Put((1u << (8 - m_count)) - 1, 8 - m_count);
    return m_out;
  }

 private:
  std::uint8_t* m_out;
  std::uint64_t m_acc = 0;  // only the low m_count bits are pending
  int m_count = 0;
};

// The low `size` bits of v, or of v − 1 for a negative v.
inline std::uint32_t ExtraBits(std::int32_t v, int size) {
  const std::int32_t bits = v < 0 ? v - 1 : v;
  return static_cast<std::uint32_t>(bits) & ((1u << size) - 1);
}

struct TableCodes {
  HuffmanCodes dc, ac;
};

void EncodeBlock(const std::int32_t* block, std::int32_t& previousDc, const TableCodes& t,
                 BitWriter& out) {
  const std::int32_t diff = block[0] - previousDc;
  previousDc = block[0];
  const int category = Category(diff);
  out.Put((std::uint32_t{t.dc.code[category]} << category) | ExtraBits(diff, category),
          t.dc.length[category] + category);
  int run = 0;
  for (int k = 1; k < 64; ++k) {
    const std::int32_t v = block[k];
    if (v == 0) {
      ++run;
      continue;
    }
    for (; run > 15; run -= 16) out.Put(t.ac.code[0xF0], t.ac.length[0xF0]);
    const int size = Category(v);
    const int symbol = run * 16 + size;
    out.Put((std::uint32_t{t.ac.code[symbol]} << size) | ExtraBits(v, size),
            t.ac.length[symbol] + size);
    run = 0;
  }
  if (run > 0) out.Put(t.ac.code[0x00], t.ac.length[0x00]);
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

  Canvas canvas;
  canvas.width = RoundUp8(width);
  canvas.height = RoundUp8(height);
  const std::size_t pixelCount = canvas.width * canvas.height;
  canvas.red.assign(pixelCount, 0);
  canvas.green.assign(pixelCount, 0);
  canvas.blue.assign(pixelCount, 0);
  FillCanvas(pixels, width, height, bitsPerPixel, canvas);

  std::array<CoefficientStore, 3> stores;
  for (auto& store : stores) store.resize(pixelCount);
  TransformCanvas(canvas, QuantMultipliers(luminance), QuantMultipliers(chrominance), stores);
  canvas = Canvas{};

  // Table 0 serves Y, table 1 serves Cb and Cr.
  std::array<SymbolCounts, 2> dcCounts{}, acCounts{};
  for (int c = 0; c < 3; ++c) CountSymbols(stores[c], dcCounts[c == 0 ? 0 : 1], acCounts[c == 0 ? 0 : 1]);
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
  const std::size_t blockCount = pixelCount / 64;
  for (std::size_t b = 0; b < blockCount; ++b)
    for (int c = 0; c < 3; ++c)
      EncodeBlock(&stores[c][64 * b], previousDc[c], codes[c == 0 ? 0 : 1], bits);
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

#include "jpeg/transform.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "jpeg/tables.h"

namespace vq::jpeg {
namespace {

// The 8-point Arai-Agui-Nakajima DCT applied down all 8 columns of a
// row-major block at once; the loop over columns vectorises.
inline void DctColumns(float* d) {
  for (int c = 0; c < 8; ++c) {
    float* p = d + c;
    const float tmp0 = p[0] + p[56];
    const float tmp7 = p[0] - p[56];
    const float tmp1 = p[8] + p[48];
    const float tmp6 = p[8] - p[48];
    const float tmp2 = p[16] + p[40];
    const float tmp5 = p[16] - p[40];
    const float tmp3 = p[24] + p[32];
    const float tmp4 = p[24] - p[32];

    // Even part.
    float tmp10 = tmp0 + tmp3;
    const float tmp13 = tmp0 - tmp3;
    float tmp11 = tmp1 + tmp2;
    float tmp12 = tmp1 - tmp2;
    p[0] = tmp10 + tmp11;
    p[32] = tmp10 - tmp11;
    const float z1 = (tmp12 + tmp13) * 0.707106781f;  // c4
    p[16] = tmp13 + z1;
    p[48] = tmp13 - z1;

    // Odd part; the rotator avoids extra negations.
    tmp10 = tmp4 + tmp5;
    tmp11 = tmp5 + tmp6;
    tmp12 = tmp6 + tmp7;
    const float z5 = (tmp10 - tmp12) * 0.382683433f;  // c6
    const float z2 = 0.541196100f * tmp10 + z5;       // c2 - c6
    const float z4 = 1.306562965f * tmp12 + z5;       // c2 + c6
    const float z3 = tmp11 * 0.707106781f;            // c4
    const float z11 = tmp7 + z3;
    const float z13 = tmp7 - z3;
    p[40] = z13 + z2;
    p[24] = z13 - z2;
    p[8] = z11 + z4;
    p[56] = z11 - z4;
  }
}

inline void Transpose(float* d) {
  for (int r = 0; r < 8; ++r)
    for (int c = r + 1; c < 8; ++c) std::swap(d[8 * r + c], d[8 * c + r]);
}

// Rounds half to even: adding 1.5 × 2^23 leaves no fraction bits, so the
// float addition itself rounds (default rounding mode). Exact for |v| < 2^22,
// far beyond any coefficient of 8-bit samples.
inline float RoundHalfEven(float v) {
  constexpr float kShift = 12582912.0f;
  return (v + kShift) - kShift;
}

// Zigzag index by transposed position 8c + r: the row pass runs as a
// column pass over the transposed block, which leaves it transposed.
constexpr std::array<std::uint8_t, 64> kTransposedZigzag = [] {
  std::array<std::uint8_t, 64> t{};
  for (int q = 0; q < 64; ++q) t[q] = kZigzag[8 * (q % 8) + q / 8];
  return t;
}();

class TransposedQuantizer {
 public:
  explicit TransposedQuantizer(const std::array<float, 64>& natural) {
    for (int q = 0; q < 64; ++q) m_mult[q] = natural[8 * (q % 8) + q / 8];
  }

  void Quantize(const float* transposed, Coefficient* out) const {
    std::int32_t rounded[64];
    Round(transposed, m_mult.data(), rounded);
    // Unrolled, the zigzag indices become constant offsets.
#pragma GCC unroll 64
    for (int q = 0; q < 64; ++q) out[kTransposedZigzag[q]] = static_cast<Coefficient>(rounded[q]);
  }

 private:
  // Separate, with unaliased arguments, so that the loop vectorises.
  static void Round(const float* __restrict dct, const float* __restrict mult,
                    std::int32_t* __restrict out) {
    for (int q = 0; q < 64; ++q) out[q] = static_cast<std::int32_t>(RoundHalfEven(dct[q] * mult[q]));
  }

  std::array<float, 64> m_mult;  // by transposed position
};

// Y, Cb and Cr of one canvas row of pixels 0x..RRGGBB (the top byte is
// ignored); `width` is a multiple of 8, which lets the loop vectorise
// without a remainder.
void ConvertRow(const std::uint32_t* __restrict pixels, float* __restrict y, float* __restrict cb,
                float* __restrict cr, std::size_t width) {
  const std::size_t n = width & ~std::size_t{7};
  for (std::size_t x = 0; x < n; ++x) {
    const std::uint32_t v = pixels[x];
    const float b = static_cast<float>(static_cast<std::int32_t>(v & 0xFF));
    const float g = static_cast<float>(static_cast<std::int32_t>((v >> 8) & 0xFF));
    const float r = static_cast<float>(static_cast<std::int32_t>((v >> 16) & 0xFF));
    y[x] = 0.299f * r + 0.587f * g + 0.114f * b - 128.0f;
    cb[x] = -0.16874f * r - 0.33126f * g + 0.5f * b;
    cr[x] = 0.5f * r - 0.41869f * g - 0.08131f * b;
  }
}

// Eight canvas rows as Y, Cb and Cr planes of canvas-width floats per row.
class Strip {
 public:
  explicit Strip(std::size_t width)
      : m_width(width),
        m_row(std::make_unique<std::uint32_t[]>(width)),
        m_planes(std::make_unique_for_overwrite<float[]>(3 * 8 * width)) {}

  const float* Plane(int component) const { return &m_planes[component * 8 * m_width]; }

  void Load(const SourcePicture& picture, std::size_t top) {
    const std::size_t rowBytes = (static_cast<std::size_t>(picture.width) * picture.bitsPerPixel + 31) / 32 * 4;
    for (std::size_t i = 0; i < 8; ++i) {
      const std::size_t y = top + i;
      if (y < static_cast<std::size_t>(picture.height))
        Unpack(picture.pixels + rowBytes * (picture.height - 1 - y), picture.width, picture.bitsPerPixel);
      else
        std::fill_n(m_row.get(), picture.width, 0);
      ConvertRow(m_row.get(), &m_planes[i * m_width], &m_planes[(8 + i) * m_width],
                 &m_planes[(16 + i) * m_width], m_width);
    }
  }

 private:
  // One picture row into m_row; the padding columns stay black.
  void Unpack(const std::uint8_t* row, std::int32_t width, std::int32_t bitsPerPixel) {
    std::uint32_t* out = m_row.get();
    if (bitsPerPixel == 32 && std::endian::native == std::endian::little) {
      std::memcpy(out, row, 4 * static_cast<std::size_t>(width));  // B, G, R, unused
    } else if (bitsPerPixel == 16) {
      for (std::int32_t x = 0; x < width; ++x) {
        const unsigned v = row[2 * x] | (row[2 * x + 1] << 8);
        // 5-bit channels widen to 8 bits by repeating their top bits.
        const unsigned b = v & 31, g = (v >> 5) & 31, r = (v >> 10) & 31;
        out[x] = ((b << 3) | (b >> 2)) | ((g << 3) | (g >> 2)) << 8 | ((r << 3) | (r >> 2)) << 16;
      }
    } else {
      const std::size_t step = static_cast<std::size_t>(bitsPerPixel) / 8;
      for (std::int32_t x = 0; x < width; ++x) {
        const std::uint8_t* p = row + step * static_cast<std::size_t>(x);
        out[x] = p[0] | (p[1] << 8) | (std::uint32_t{p[2]} << 16);
      }
    }
  }

  std::size_t m_width;                      // canvas width, a multiple of 8
  std::unique_ptr<std::uint32_t[]> m_row;   // zero past the picture
  std::unique_ptr<float[]> m_planes;
};

}  // namespace

void ForwardDct(float* block) {
  DctColumns(block);
  Transpose(block);
  DctColumns(block);
  Transpose(block);
}

void TransformPicture(const SourcePicture& picture, const std::array<float, 64>& luminanceMult,
                      const std::array<float, 64>& chrominanceMult,
                      const std::array<Coefficient*, 3>& stores) {
  const std::size_t width = (static_cast<std::size_t>(picture.width) + 7) / 8 * 8;
  const std::size_t height = (static_cast<std::size_t>(picture.height) + 7) / 8 * 8;
  const TransposedQuantizer luminance(luminanceMult);
  const TransposedQuantizer chrominance(chrominanceMult);
  Strip strip(width);
  std::array<Coefficient*, 3> out = stores;
  alignas(32) float block[64];
  // Each component's pixels are converted independently of the others, so
  // one pass serves all three.
  for (std::size_t top = 0; top < height; top += 8) {
    strip.Load(picture, top);
    for (int c = 0; c < 3; ++c) {
      const float* plane = strip.Plane(c);
      const TransposedQuantizer& quantizer = c == 0 ? luminance : chrominance;
      for (std::size_t left = 0; left < width; left += 8) {
        for (int i = 0; i < 8; ++i) std::copy_n(plane + i * width + left, 8, block + 8 * i);
        DctColumns(block);
        Transpose(block);
        DctColumns(block);
        quantizer.Quantize(block, out[c]);
        out[c] += 64;
      }
    }
  }
}

}  // namespace vq::jpeg

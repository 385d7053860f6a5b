#include "jpeg/transform.h"

#include "jpeg/tables.h"

namespace vq::jpeg {
namespace {

// One 8-point pass of the Arai-Agui-Nakajima DCT on d[0], d[stride], ...
inline void Dct8(float* d, int stride) {
  const float tmp0 = d[0] + d[7 * stride];
  const float tmp7 = d[0] - d[7 * stride];
  const float tmp1 = d[stride] + d[6 * stride];
  const float tmp6 = d[stride] - d[6 * stride];
  const float tmp2 = d[2 * stride] + d[5 * stride];
  const float tmp5 = d[2 * stride] - d[5 * stride];
  const float tmp3 = d[3 * stride] + d[4 * stride];
  const float tmp4 = d[3 * stride] - d[4 * stride];

  // Even part.
  float tmp10 = tmp0 + tmp3;
  const float tmp13 = tmp0 - tmp3;
  float tmp11 = tmp1 + tmp2;
  float tmp12 = tmp1 - tmp2;
  d[0] = tmp10 + tmp11;
  d[4 * stride] = tmp10 - tmp11;
  const float z1 = (tmp12 + tmp13) * 0.707106781f;  // c4
  d[2 * stride] = tmp13 + z1;
  d[6 * stride] = tmp13 - z1;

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
  d[5 * stride] = z13 + z2;
  d[3 * stride] = z13 - z2;
  d[1 * stride] = z11 + z4;
  d[7 * stride] = z11 - z4;
}

// Rounds half to even: adding 1.5 × 2^23 leaves no fraction bits, so the
// float addition itself rounds (default rounding mode). Exact for |v| < 2^22,
// far beyond any coefficient of 8-bit samples.
inline std::int32_t RoundHalfEven(float v) {
  constexpr float kShift = 12582912.0f;
  return static_cast<std::int32_t>((v + kShift) - kShift);
}

inline void Quantize(const float* dct, const std::array<float, 64>& mult, std::int32_t* out) {
  for (int p = 0; p < 64; ++p) out[kZigzag[p]] = RoundHalfEven(dct[p] * mult[p]);
}

}  // namespace

void ForwardDct(float* block) {
  for (int c = 0; c < 8; ++c) Dct8(block + c, 8);
  for (int r = 0; r < 8; ++r) Dct8(block + 8 * r, 1);
}

void TransformCanvas(const Canvas& canvas, const std::array<float, 64>& luminanceMult,
                     const std::array<float, 64>& chrominanceMult,
                     std::array<CoefficientStore, 3>& stores) {
  // The three components of a pixel never mix, so converting each block once
  // for all three gives the same numbers as three separate passes.
  alignas(32) float y[64], cb[64], cr[64];
  std::int32_t* outY = stores[0].data();
  std::int32_t* outCb = stores[1].data();
  std::int32_t* outCr = stores[2].data();
  for (std::size_t top = 0; top < canvas.height; top += 8) {
    for (std::size_t left = 0; left < canvas.width; left += 8) {
      for (int i = 0; i < 8; ++i) {
        const std::size_t at = (top + i) * canvas.width + left;
        const std::uint8_t* red = canvas.red.data() + at;
        const std::uint8_t* green = canvas.green.data() + at;
        const std::uint8_t* blue = canvas.blue.data() + at;
        for (int j = 0; j < 8; ++j) {
          const float r = red[j];
          const float g = green[j];
          const float b = blue[j];
          y[8 * i + j] = 0.299f * r + 0.587f * g + 0.114f * b - 128.0f;
          cb[8 * i + j] = -0.16874f * r - 0.33126f * g + 0.5f * b;
          cr[8 * i + j] = 0.5f * r - 0.41869f * g - 0.08131f * b;
        }
      }
      ForwardDct(y);
      ForwardDct(cb);
      ForwardDct(cr);
      Quantize(y, luminanceMult, outY);
      Quantize(cb, chrominanceMult, outCb);
      Quantize(cr, chrominanceMult, outCr);
      outY += 64;
      outCb += 64;
      outCr += 64;
    }
  }
}

}  // namespace vq::jpeg

#pragma once
// Colour conversion, float AAN forward DCT and quantization of the canvas.
#include <array>
#include <cstddef>
#include <cstdint>

namespace vq::jpeg {

// A validated input picture: DIB rows, bottom-up, each padded to 4 bytes.
struct SourcePicture {
  const std::uint8_t* pixels = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bitsPerPixel = 0;  // 16 (5-5-5), 24 or 32
};

// Quantized coefficients fit in 16 bits: 8-bit samples give at most 11-bit
// magnitudes even with quantizers of 1.
using Coefficient = std::int16_t;

// In-place 2-D DCT of an 8 × 8 block (natural order), down the columns first
// and then along the rows, with the arithmetic of the IJG float DCT. Outputs
// are scaled by 8 × a(r) × a(c) relative to the orthonormal DCT.
void ForwardDct(float* block);

// Places the picture at the top-left of a black canvas rounded up to whole
// 8 × 8 blocks, converts every block to Y, Cb and Cr, transforms it and
// quantizes it with the multipliers (natural order): luminance for Y,
// chrominance for Cb and Cr. Each store receives 64 coefficients per block,
// blocks in raster order from the top, each block in zigzag order.
void TransformPicture(const SourcePicture& picture, const std::array<float, 64>& luminanceMult,
                      const std::array<float, 64>& chrominanceMult,
                      const std::array<Coefficient*, 3>& stores);

}  // namespace vq::jpeg

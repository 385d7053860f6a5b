#pragma once
// Colour conversion, float AAN forward DCT and quantization of the canvas.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vq::jpeg {

// The picture placed at the top-left of a black canvas whose sides are
// rounded up to multiples of 8; one plane per colour, rows from the top.
struct Canvas {
  std::size_t width = 0;   // multiple of 8
  std::size_t height = 0;  // multiple of 8
  std::vector<std::uint8_t> red, green, blue;
};

// Quantized coefficients of one component: 64 per block, blocks in raster
// order (block rows from the top), each block in zigzag order.
using CoefficientStore = std::vector<std::int32_t>;

// In-place 2-D DCT of an 8 × 8 block (natural order), down the columns first
// and then along the rows, with the arithmetic of the IJG float DCT. Outputs
// are scaled by 8 × a(r) × a(c) relative to the orthonormal DCT.
void ForwardDct(float* block);

// Converts every block to Y, Cb and Cr, transforms it and quantizes it with
// the multipliers (natural order): luminance for Y, chrominance for Cb and Cr.
// The stores must hold 64 × (canvas pixels / 64) coefficients each.
void TransformCanvas(const Canvas& canvas, const std::array<float, 64>& luminanceMult,
                     const std::array<float, 64>& chrominanceMult,
                     std::array<CoefficientStore, 3>& stores);

}  // namespace vq::jpeg

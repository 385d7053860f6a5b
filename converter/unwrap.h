#pragma once
// Polar unwrap of a doughnut frame into a rectangular panorama.
//
// Per frame: CutFromFrame copies the cut area, turned by half a turn, into the
// cut buffer; Unwrap maps every unwrap-buffer pixel back into the ring with a
// 4 × 4 Lagrange cubic; Sharpen (optional) filters the unwrap buffer. The map
// (tap positions and cubic weights) depends only on the geometry, so it is
// built once per conversion and each frame only gathers and sums, with the
// same single-precision operations in the same order as computing it afresh.
//
// All buffers: 32-bit pixels (blue, green, red, unused), rows bottom-up,
// stride 4 × width.
#include <cstdint>
#include <string>
#include <vector>

#include "converter/ring_geometry.h"

namespace vq {

// The four Lagrange weights for nodes −1, 0, 1, 2 at fraction t (−0.5..0.5).
void CubicWeights(float t, float w[4]);

// Copies the cut area of `frame` (srcW × srcH) into `cut` (cutW × cutH):
// cut (c, m) ← picture (cutX + cutW − 1 − c, cutY + cutH − 1 − m), picture rows
// counted from the top. Positions outside the frame are not written.
void CutFromFrame(const std::uint32_t* frame, const ConversionGeometry& geometry,
                  std::uint32_t* cut);

// Tap map of one geometry: for each pixel of unwrap rows 0..n−1, the cut-buffer
// index of its top-left tap (−1: pixel left unchanged) and its eight weights.
struct UnwrapPlan {
  ConversionGeometry geometry;
  std::vector<std::int32_t> tap;   // n × outW
  std::vector<float> weights;      // n × outW × 8: four across (fu), four down (fv)
};

// Builds the map; the geometry must have passed CheckConversionGeometry.
// Returns false (with a reason) only if the memory cannot be had.
[[nodiscard]] bool BuildUnwrapPlan(const ConversionGeometry& geometry, UnwrapPlan& plan,
                                   std::string& error);

// Fills unwrap rows 0..n−1 from the cut buffer. Blue, green and red of every
// mapped pixel are written; the fourth byte and unmapped pixels are not.
// Takes the widest vector path the processor offers.
void Unwrap(const UnwrapPlan& plan, const std::uint32_t* cut, std::uint32_t* unwrap);
// The same with the baseline kernel only; both give identical bytes.
void UnwrapPortable(const UnwrapPlan& plan, const std::uint32_t* cut, std::uint32_t* unwrap);

// Everything one conversion keeps from its start to the start of the next.
struct RingUnwrap {
  ConversionGeometry geometry;
  UnwrapPlan plan;
  std::vector<std::uint32_t> cut;      // cutW × cutH
  std::vector<std::uint32_t> unwrap;   // outW × (n + 1); row n stays zero for the sharpen
  std::vector<std::uint32_t> scratch;  // same size, the sharpen's work buffer

  // The panorama: unwrap rows innerSrc..n−1, outW × outH, bottom-up.
  const std::uint32_t* Panorama() const {
    return unwrap.data() + static_cast<std::size_t>(geometry.innerSrc) * geometry.outW;
  }
  std::size_t PanoramaBytes() const {
    return static_cast<std::size_t>(geometry.outW) * geometry.outH * 4;
  }
};

// Derives and checks the geometry for a srcW × srcH source and makes the
// zero-filled buffers and the map. On refusal `error` holds a sentence for the user
// and `state` is left empty.
[[nodiscard]] bool PrepareRingUnwrap(const RingGeometry& ring, std::int32_t srcW,
                                     std::int32_t srcH, RingUnwrap& state, std::string& error);

// A single picture, the same bytes as PrepareRingUnwrap and UnwrapFrame give,
// without the map of the whole panorama (36 bytes a pixel, several times the
// picture): the map is built and used a band of rows at a time. `state` then
// holds the panorama (the cut and, without sharpen, the work buffer are gone).
[[nodiscard]] bool UnwrapPicture(const RingGeometry& ring, std::int32_t srcW, std::int32_t srcH,
                                 const std::uint32_t* frame, bool sharpen, RingUnwrap& state, std::string& error);

// One frame: cut, unwrap and, if asked, sharpen. `frame` is srcW × srcH.
// Sharpened pixels outside the filter's reach keep their unfiltered values.
void UnwrapFrame(RingUnwrap& state, const std::uint32_t* frame, bool sharpen);

}  // namespace vq

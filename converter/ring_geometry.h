#pragma once
// The doughnut's ring geometry as the user places it over the 600 × 440
// preview, and the source-pixel geometry derived from it for one conversion.
#include <cstdint>
#include <string>

namespace vq {

// Preview coordinates (600 × 440, origin top-left, y down), whatever the
// video's size. The buttons change these without any limit; a conversion
// checks the derived geometry instead (CheckConversionGeometry).
struct RingGeometry {
  std::int32_t xPos = 115;         // left edge of the cut area
  std::int32_t yPos = 35;          // top edge of the cut area
  std::int32_t xSize = 390;        // width of the cut area
  std::int32_t ySize = 380;        // height of the cut area; half of it is the outer radius
  std::int32_t innerRadius = 35;   // radius of the inner circle

  bool operator==(const RingGeometry&) const = default;
};

// The defaults, with the inner radius computed from X-pos and X-size the way
// every reset does it: round((xSize − xPos) / 7.85714) = 35.
RingGeometry DefaultRingGeometry();

// The nine buttons of the converter window.
enum class RingOperation {
  MoveLeft,        // X-pos −2
  MoveRight,       // X-pos +2
  MoveUp,          // Y-pos −2
  MoveDown,        // Y-pos +2
  GrowOuter,       // X-pos −2, Y-pos −2, X-size +4, Y-size +4: the centre stays
  ShrinkOuter,     // X-pos +2, Y-pos +2, X-size −4, Y-size −4
  GrowInner,       // inner radius +1
  ShrinkInner,     // inner radius −1
  Reset,           // DefaultRingGeometry()
};

void ApplyRingOperation(RingGeometry& geometry, RingOperation operation);

// The width label of the window (" ZoomL"): a shown value, not a stored one.
inline std::int32_t ZoomL(const RingGeometry& g) { return g.xSize - g.xPos; }

// Source-pixel geometry of one conversion, fixed from its start to its end.
// Rounding is to nearest, ties to even; ratios and angles are single precision.
// Integer results that would not fit 32 bits saturate (and are then refused).
struct ConversionGeometry {
  std::int32_t srcW = 0, srcH = 0;  // source frame size
  float rx = 0, ry = 0;             // srcW / 600, srcH / 440
  std::int32_t cutX = 0, cutY = 0;  // top-left corner of the cut area in the source picture
  std::int32_t cutW = 0, cutH = 0;  // size of the cut area, source pixels
  std::int32_t innerSrc = 0;        // inner radius in source pixels (scaled by rx)
  std::int32_t n = 0;               // outer radius: rows 0..n−1 of the unwrap buffer
  float k = 0;                      // angle step per output column, radians (5 / cutH)
  std::int32_t outW = 0;            // panorama width, round(2π · cutH · 0.2)
  std::int32_t outH = 0;            // panorama height, n − innerSrc
};

ConversionGeometry DeriveGeometry(const RingGeometry& ring, std::int32_t srcW, std::int32_t srcH);

// Whether a conversion can run on this geometry: a cut area of at least 4 × 4,
// n ≥ 2, 0 ≤ innerSrc < n, and buffers of a size this process can hold.
// On refusal `problem` holds a sentence for the user.
[[nodiscard]] bool CheckConversionGeometry(const ConversionGeometry& geometry, std::string& problem);

}  // namespace vq

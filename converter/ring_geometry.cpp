#include "converter/ring_geometry.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace vq {
namespace {

constexpr float kPi = 3.1415927f;
constexpr std::int32_t kPreviewW = 600;
constexpr std::int32_t kPreviewH = 440;

// Largest buffer (pixels) a conversion allocates: a 16k × 16k source frame.
constexpr std::int64_t kMaxBufferPixels = std::int64_t{1} << 28;
// The unwrap keeps 36 bytes of map per unwrap pixel; 2^25 pixels is ~1.2 GB.
constexpr std::int64_t kMaxUnwrapPixels = std::int64_t{1} << 25;
// A cut area this many times the frame across or down holds little of the
// frame and mostly black, yet costs memory and time by its own size: a 4 × 1
// frame could otherwise ask for a 27000 × 6000 cut and 1.7 GB of buffers.
constexpr std::int64_t kMaxCutPerFrame = 4;

// Round to nearest, ties to even (the default rounding mode), saturating at the
// int32 range so absurd geometry is caught by the checks instead of overflowing.
std::int32_t Round(float v) {
  if (!(v > static_cast<float>(std::numeric_limits<std::int32_t>::min())))
    return std::numeric_limits<std::int32_t>::min();
  if (!(v < static_cast<float>(std::numeric_limits<std::int32_t>::max())))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(std::nearbyint(v));
}

std::int32_t Saturate(std::int64_t v) {
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

}  // namespace

RingGeometry DefaultRingGeometry() {
  RingGeometry g;
  g.innerRadius = Round(static_cast<float>(g.xSize - g.xPos) / 7.85714f);
  return g;
}

void ApplyRingOperation(RingGeometry& g, RingOperation operation) {
  switch (operation) {
    case RingOperation::MoveLeft: g.xPos -= 2; break;
    case RingOperation::MoveRight: g.xPos += 2; break;
    case RingOperation::MoveUp: g.yPos -= 2; break;
    case RingOperation::MoveDown: g.yPos += 2; break;
    case RingOperation::GrowOuter:
      g.xPos -= 2, g.yPos -= 2, g.xSize += 4, g.ySize += 4;
      break;
    case RingOperation::ShrinkOuter:
      g.xPos += 2, g.yPos += 2, g.xSize -= 4, g.ySize -= 4;
      break;
    case RingOperation::GrowInner: g.innerRadius += 1; break;
    case RingOperation::ShrinkInner: g.innerRadius -= 1; break;
    case RingOperation::Reset: g = DefaultRingGeometry(); break;
  }
}

ConversionGeometry DeriveGeometry(const RingGeometry& ring, std::int32_t srcW, std::int32_t srcH) {
  ConversionGeometry c;
  c.srcW = srcW;
  c.srcH = srcH;
  c.rx = static_cast<float>(srcW) / static_cast<float>(kPreviewW);
  c.ry = static_cast<float>(srcH) / static_cast<float>(kPreviewH);
  c.cutX = Round(c.rx * static_cast<float>(ring.xPos));
  c.cutY = Round(c.ry * static_cast<float>(ring.yPos));
  c.cutW = Round(c.rx * static_cast<float>(ring.xSize));
  c.cutH = Round(c.ry * static_cast<float>(ring.ySize));
  c.innerSrc = Round(c.rx * static_cast<float>(ring.innerRadius));
  // cutH / 2 is a float ratio: 415 gives 207.5, which rounds to the even 208.
  c.n = Round(static_cast<float>(c.cutH) / 2.0f);
  c.k = 5.0f / static_cast<float>(c.cutH);
  c.outW = Round(2.0f * kPi * static_cast<float>(c.cutH) * 0.2f);
  c.outH = Saturate(std::int64_t{c.n} - c.innerSrc);
  return c;
}

bool CheckConversionGeometry(const ConversionGeometry& c, std::string& problem) {
  const auto cut = [&] {
    return " (cut area " + std::to_string(c.cutW) + " x " + std::to_string(c.cutH) +
           " source pixels, inner radius " + std::to_string(c.innerSrc) + ").";
  };
  if (c.srcW < 1 || c.srcH < 1) {
    problem = "The video frame size " + std::to_string(c.srcW) + " x " + std::to_string(c.srcH) +
              " is not usable.";
    return false;
  }
  if (c.cutW < 4 || c.cutH < 4 || c.n < 2) {
    problem = "The cut area is too small to unwrap; it must cover at least 4 x 4 source pixels" + cut();
    return false;
  }
  if (c.innerSrc < 0 || c.outH <= 0) {
    problem = "The inner circle must lie inside the outer circle and not below zero" + cut();
    return false;
  }
  if (c.cutW > kMaxCutPerFrame * c.srcW || c.cutH > kMaxCutPerFrame * c.srcH) {
    problem = "The cut area lies mostly outside the " + std::to_string(c.srcW) + " x " + std::to_string(c.srcH) +
              " video frame; it may be at most four times its width and height" + cut();
    return false;
  }
  const std::int64_t cutPixels = std::int64_t{c.cutW} * c.cutH;
  const std::int64_t framePixels = std::int64_t{c.srcW} * c.srcH;
  const std::int64_t unwrapPixels = std::int64_t{c.outW} * (std::int64_t{c.n} + 1);
  if (framePixels > kMaxBufferPixels || cutPixels > kMaxBufferPixels ||
      unwrapPixels > kMaxUnwrapPixels) {
    problem = "The cut area or the video frame is too large to convert" + cut();
    return false;
  }
  return true;
}

}  // namespace vq

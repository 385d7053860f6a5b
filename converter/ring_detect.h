#pragma once
// Automatic ring detection: where the doughnut lies in a frame, as circles in
// source pixels and as the RingGeometry the arrow buttons edit.
//
// The detector takes one frame or several frames of the same movie (the ring
// stays put while the scene moves, so a few frames spread over the movie
// average the scene out and leave the ring's edges standing). Then:
//   1. a small grey picture (longest side about 320 pixels) of the mean
//      brightness, the mean texture and the frame-to-frame change;
//   2. the centre: every strong gradient votes along its line, and the ring's
//      edges, the scene's horizons and the camera's reflection are all
//      concentric, so their lines cross at the centre;
//   3. rough radii: the radial profile around the centre split into three
//      runs (inside, ring, outside) that fit it best;
//   4. exact circles: along 360 rays of the full-size mean picture the
//      strongest edge in a wide band around each rough radius, a
//      least-squares fit of two concentric circles with the outliers
//      dropped, then the same in a narrow band around that fit.
// The confidence is the share of the visible rays whose strongest edge in the
// wide band lies on the final outer circle times the same share for the inner
// circle; rays that leave the frame (a ring cut by the frame's edge) do not
// count against it.
//
// Frames are the suite's 32-bit BGRX pictures, stride 4 × width, bottom-up
// (a movie's decoded frame) or top-down (a picture as the window shows it).
// The detector is plain data and belongs to one thread at a time.
#include <cstdint>
#include <vector>

#include "converter/ring_geometry.h"

namespace vq {

// Below this the circles are a guess: callers say so and keep the geometry
// they had.
inline constexpr float kRingConfidenceNeeded = 0.5f;

// The ring in source pixels of the picture as seen: x to the right, y down
// from the top row, pixel centres at whole numbers.
struct RingCircles {
  float cx = 0, cy = 0;
  float outer = 0;  // radius of the outer edge of the ring
  float inner = 0;  // radius of the inner edge (the rim of the blind centre)
};

struct RingDetection {
  float confidence = 0;  // 0 (nothing like a ring) .. 1 (every visible ray agrees)
  RingCircles circles;   // meaningful only when confident
  bool Confident() const { return confidence >= kRingConfidenceNeeded; }
};

class RingDetector {
 public:
  // Adds one frame. Every frame must have the size of the first; a frame of
  // another size, one below 16 × 16 or above 2^28 pixels, or none, is refused
  // (returns false).
  bool AddFrame(const std::uint32_t* pixels, std::int32_t width, std::int32_t height, bool bottomUp);
  std::int32_t frameCount() const { return m_frames; }

  // The ring in the frames added so far; confidence 0 without frames.
  RingDetection Detect() const;

 private:
  std::int32_t m_width = 0, m_height = 0;  // source size
  std::int32_t m_scale = 1;                // source pixels per small-picture pixel, each way
  std::int32_t m_smallW = 0, m_smallH = 0;
  std::int32_t m_frames = 0;
  std::vector<std::uint32_t> m_lumaSum;    // source size: Σ brightness (0..255 each frame)
  std::vector<std::uint8_t> m_luma;        // source size: this frame's brightness (scratch)
  std::vector<float> m_small;              // small picture: this frame's brightness
  std::vector<float> m_smallPrev;          // small picture: the previous frame's brightness
  std::vector<float> m_smallSum;           // Σ brightness
  std::vector<float> m_textureSum;         // Σ gradient magnitude
  std::vector<float> m_changeSum;          // Σ |brightness − previous frame's|
};

// One frame.
RingDetection DetectRing(const std::uint32_t* pixels, std::int32_t width, std::int32_t height, bool bottomUp);

// The RingGeometry whose conversion geometry (DeriveGeometry) for a
// srcW × srcH source lies closest to the circles: the cut area square in
// source pixels around the centre, half its height the outer radius.
RingGeometry GeometryFromCircles(const RingCircles& circles, std::int32_t srcW, std::int32_t srcH);

// The circles a RingGeometry stands for in a srcW × srcH source, as the unwrap
// samples them: the centre of the cut area, its half height (N) and the inner
// radius in source pixels.
RingCircles CirclesFromGeometry(const RingGeometry& geometry, std::int32_t srcW, std::int32_t srcH);

}  // namespace vq

#pragma once
// Dragging the ring's circles on the 600 × 440 preview, window-free: what a
// press grabs, and the geometry a drag gives. A drag does what the arrow
// buttons do, by any number of preview pixels instead of steps of 2 (or 1):
// the centre moves the cut area (X-pos, Y-pos); the outer circle grows or
// shrinks about the centre (X-pos, Y-pos −d, X-size, Y-size +2d); the inner
// circle changes its radius.
#include <cstdint>

#include "converter/ring_geometry.h"

namespace vq {

enum class RingGrip {
  None,    // outside the outer circle, away from both edges
  Centre,  // inside the ring: the whole cut area moves
  Outer,   // near the outer circle's edge
  Inner,   // near the inner circle's edge
};

// How far from an edge (preview pixels) a press still takes that edge.
inline constexpr double kRingGripReach = 8.0;

// The centre of the cut area, where both circles are drawn around.
struct PreviewPoint {
  double x = 0, y = 0;
};
PreviewPoint RingCentre(const RingGeometry& g);

// What a press at `at` takes hold of. The nearer edge wins when both are
// within reach.
RingGrip GripAt(const RingGeometry& g, PreviewPoint at);

// The geometry after dragging `grip` from `from` to `to`, starting from the
// geometry at the press (whole preview pixels, rounded to nearest).
RingGeometry DragRing(const RingGeometry& atPress, RingGrip grip, PreviewPoint from, PreviewPoint to);

}  // namespace vq

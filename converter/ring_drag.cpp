#include "converter/ring_drag.h"

#include <algorithm>
#include <cmath>

namespace vq {
namespace {

std::int32_t Whole(double v) { return static_cast<std::int32_t>(std::lround(v)); }

double Distance(PreviewPoint a, PreviewPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Distance from `at` to the outer circle, an ellipse in preview pixels when
// the video is not 600 × 440 scaled alike both ways; negative inside it.
double FromOuterEdge(const RingGeometry& g, PreviewPoint at) {
  const PreviewPoint c = RingCentre(g);
  const double a = std::max(g.xSize / 2.0, 1.0), b = std::max(g.ySize / 2.0, 1.0);
  const double dx = at.x - c.x, dy = at.y - c.y, d = std::hypot(dx, dy);
  const double s = std::hypot(dx / a, dy / b);  // 1 on the ellipse
  if (s == 0) return -std::min(a, b);
  return d - d / s;
}

}  // namespace

PreviewPoint RingCentre(const RingGeometry& g) { return {g.xPos + g.xSize / 2.0, g.yPos + g.ySize / 2.0}; }

RingGrip GripAt(const RingGeometry& g, PreviewPoint at) {
  const double outer = FromOuterEdge(g, at);
  const double inner = std::fabs(Distance(at, RingCentre(g)) - g.innerRadius);
  const bool nearOuter = std::fabs(outer) <= kRingGripReach, nearInner = inner <= kRingGripReach;
  if (nearOuter && nearInner) return std::fabs(outer) <= inner ? RingGrip::Outer : RingGrip::Inner;
  if (nearOuter) return RingGrip::Outer;
  if (nearInner) return RingGrip::Inner;
  return outer < 0 ? RingGrip::Centre : RingGrip::None;
}

RingGeometry DragRing(const RingGeometry& atPress, RingGrip grip, PreviewPoint from, PreviewPoint to) {
  RingGeometry g = atPress;
  const PreviewPoint c = RingCentre(atPress);
  const double grown = Distance(to, c) - Distance(from, c);
  switch (grip) {
    case RingGrip::None: break;
    case RingGrip::Centre:
      g.xPos += Whole(to.x - from.x);
      g.yPos += Whole(to.y - from.y);
      break;
    case RingGrip::Outer: {
      // About the centre, as "increase the size of External circle" does; the
      // cut area keeps at least 4 × 4 preview pixels.
      const std::int32_t d = std::max(Whole(grown), std::min(0, -(std::min(g.xSize, g.ySize) - 4) / 2));
      g.xPos -= d, g.yPos -= d, g.xSize += 2 * d, g.ySize += 2 * d;
      break;
    }
    case RingGrip::Inner: g.innerRadius = std::max(0, g.innerRadius + Whole(grown)); break;
  }
  return g;
}

}  // namespace vq

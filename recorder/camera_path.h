#pragma once
// A camera path for `vq record`: the view at given moments of the movie, in
// a text file of lines "TIME PAN TILT FOV [PROJECTION]" (seconds, degrees).
// Blank lines and lines starting with "#" are skipped. Between two lines the
// view moves linearly through the values as written (-180 to 180 is a whole
// turn to the right, 170 to 190 crosses the seam); before the first line the
// view is the first line's, after the last the last line's.
//
// PROJECTION, when given, is a name (flat, stereographic, fisheye, pannini)
// or a number from 0 to 1: the perspective family's parameter between the
// flat view (0) and the stereographic one (1). Lines without it take the
// path's default projection (the flat view unless told otherwise), so older
// four-column paths read as before. Between two lines of the flat view and
// the perspective family the parameter moves linearly too, so a little
// planet can unfold into the flat view; between other projections the view
// keeps the earlier line's projection until the later line.
#include <cstddef>
#include <istream>
#include <string>
#include <vector>

#include "engine/projection.h"

namespace vq::recorder {

struct CameraView {
  float pan = 0.0f;   // degrees: as written in a path's keys, wrapped into [-180, 180] by ViewAt
  float tilt = 0.0f;  // degrees, positive looks down
  float fov = 0.0f;   // horizontal field of view, degrees
  Projection projection = kFlat;
  float perspective = 1.0f;  // kStereographic: the family's parameter, above 0
};

struct CameraKey {
  double time = 0.0;  // seconds from the movie's start
  CameraView view;
};

struct CameraPath {
  std::vector<CameraKey> keys;  // at least one, times strictly increasing
};

// Limits a flat view's values must keep: the engine's ray arithmetic runs out
// of range beyond these. The other projections have their own
// (ProjectionViewProblem).
inline constexpr float kMaxPathFov = 150.0f;
inline constexpr float kMaxPathTilt = 90.0f;
inline constexpr float kMaxPathPan = 100000.0f;
inline constexpr std::size_t kMaxPathKeys = 100000;  // a few hundred turns; floats keep a hundredth of a degree

// Reads a path; false with the line and the problem in `problem`. Lines that
// name no projection take `projection` (with the perspective parameter 1).
bool ReadCameraPath(std::istream& in, CameraPath& path, std::string& problem, Projection projection = kFlat);

// The view at `seconds`.
CameraView ViewAt(const CameraPath& path, double seconds);

}  // namespace vq::recorder

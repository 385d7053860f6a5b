#pragma once
// A camera path for `vq record`: the view at given moments of the movie, in
// a text file of lines "TIME PAN TILT FOV" (seconds, degrees). Blank lines
// and lines starting with "#" are skipped. Between two lines the view moves
// linearly through the values as written (-180 to 180 is a whole turn to the
// right, 170 to 190 crosses the seam); before the first line the view is the
// first line's, after the last the last line's.
#include <istream>
#include <string>
#include <vector>

namespace vq::recorder {

struct CameraView {
  float pan = 0.0f;   // degrees: as written in a path's keys, wrapped into [-180, 180] by ViewAt
  float tilt = 0.0f;  // degrees, positive looks down
  float fov = 0.0f;   // horizontal field of view, degrees
};

struct CameraKey {
  double time = 0.0;  // seconds from the movie's start
  CameraView view;
};

struct CameraPath {
  std::vector<CameraKey> keys;  // at least one, times strictly increasing
};

// Limits a path's values must keep: the engine's ray arithmetic runs out of
// range beyond these.
inline constexpr float kMaxPathFov = 150.0f;
inline constexpr float kMaxPathTilt = 90.0f;
inline constexpr float kMaxPathPan = 100000.0f;  // a few hundred turns; floats keep a hundredth of a degree

// Reads a path; false with the line and the problem in `problem`.
bool ReadCameraPath(std::istream& in, CameraPath& path, std::string& problem);

// The view at `seconds`.
CameraView ViewAt(const CameraPath& path, double seconds);

}  // namespace vq::recorder

#include "recorder/camera_path.h"

#include <charconv>
#include <cmath>
#include <sstream>
#include <system_error>

namespace vq::recorder {
namespace {

float WrapPan(double pan) { return static_cast<float>(std::remainder(pan, 360.0)); }

bool ReadNumber(std::istringstream& line, double& value) {
  std::string word;
  if (!(line >> word)) return false;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  return ec == std::errc() && end == word.data() + word.size() && std::isfinite(value);
}

}  // namespace

bool ReadCameraPath(std::istream& in, CameraPath& path, std::string& problem) {
  path.keys.clear();
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos || text[first] == '#') continue;
    std::istringstream line(text);
    double t = 0, pan = 0, tilt = 0, fov = 0;
    std::string rest;
    const std::string where = "line " + std::to_string(number) + ": ";
    if (!ReadNumber(line, t) || !ReadNumber(line, pan) || !ReadNumber(line, tilt) || !ReadNumber(line, fov) ||
        (line >> rest)) {
      problem = where + "expected TIME PAN TILT FOV, four numbers";
      return false;
    }
    if (t < 0) return problem = where + "the time must not be negative", false;
    if (!path.keys.empty() && t <= path.keys.back().time)
      return problem = where + "the times must increase from line to line", false;
    if (std::fabs(tilt) > kMaxPathTilt) return problem = where + "the tilt must lie between -90 and 90 degrees", false;
    if (!(fov > 0) || fov > kMaxPathFov) return problem = where + "the field of view must be above 0 and at most 150 degrees", false;
    // Pans stay as written: between two keys the view turns through the
    // values in between, so -180 to 180 is a whole turn.
    if (std::fabs(pan) > kMaxPathPan)
      return problem = where + "the pan must lie between -100000 and 100000 degrees", false;
    path.keys.push_back({t, {static_cast<float>(pan), static_cast<float>(tilt), static_cast<float>(fov)}});
  }
  if (in.bad()) return problem = "the file cannot be read", false;
  if (path.keys.empty()) return problem = "the path has no views", false;
  return true;
}

CameraView ViewAt(const CameraPath& path, double seconds) {
  const auto& keys = path.keys;
  if (keys.empty()) return {};
  const auto wrapped = [](CameraView v) {
    v.pan = WrapPan(v.pan);
    return v;
  };
  if (seconds <= keys.front().time) return wrapped(keys.front().view);
  if (seconds >= keys.back().time) return wrapped(keys.back().view);
  std::size_t i = 1;
  while (keys[i].time < seconds) ++i;
  const CameraKey& a = keys[i - 1];
  const CameraKey& b = keys[i];
  const double s = (seconds - a.time) / (b.time - a.time);
  const auto lerp = [s](double from, double to) { return from + (to - from) * s; };
  return {WrapPan(lerp(a.view.pan, b.view.pan)), static_cast<float>(lerp(a.view.tilt, b.view.tilt)),
          static_cast<float>(lerp(a.view.fov, b.view.fov))};
}

}  // namespace vq::recorder

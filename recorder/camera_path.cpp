/*
 * Reads a camera path, a text list of timed views, and gives the view at any moment of it.
 * ReadCameraPath takes each line that is not blank and does not start with # as TIME PAN TILT FOV
 * with an optional fifth word. It checks each such line and appends a key whose time must exceed
 * the previous key's. ViewAt clamps to the first or last key, or interpolates linearly between the
 * two keys around the time. Pans stay unwrapped in the keys and are wrapped only on output, so
 * interpolation follows the turn as written.
 */
#include "recorder/camera_path.h"

#include <charconv>
#include <cmath>
#include <sstream>
#include <system_error>

namespace vq::recorder {
namespace {

// std::remainder rounds the quotient to the nearest whole number, so the result lies in [-180,
// 180]: 370 gives 10, and 190 gives -170.
float WrapPan(double pan) { return static_cast<float>(std::remainder(pan, 360.0)); }

bool ParseNumber(const std::string& word, double& value) {
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  // from_chars accepts "inf" and "nan", which isfinite then refuses; a leading "+" fails to parse
  // at all.
  return ec == std::errc() && end == word.data() + word.size() && std::isfinite(value);
}

bool ReadNumber(std::istringstream& line, double& value) {
  std::string word;
  // Words are split on whitespace, so "1,2" is one word and fails.
  return line >> word && ParseNumber(word, value);
}

// The fifth word: a projection's name, or the perspective family's parameter.
bool ParseProjectionWord(const std::string& word, CameraView& view) {
  // A projection name is tried before a number.
  if (const auto named = ParseProjection(word)) {
    view.projection = *named;
    return true;
  }
  double p = 0;
  if (!ParseNumber(word, p) || p < 0 || p > 1) return false;
  // For example, "0.5" gives stereographic with perspective 0.5, while "0" gives flat with
  // perspective 1.
  view.projection = p > 0 ? kStereographic : kFlat;
  view.perspective = p > 0 ? static_cast<float>(p) : 1.0f;
  return true;
}

// Where a view lies between the flat view (0) and the stereographic one (1);
// -1 for the projections outside that family.
double FamilyParameter(const CameraView& v) {
  if (v.projection == kFlat) return 0.0;
  return v.projection == kStereographic ? v.perspective : -1.0;
}

}  // namespace

bool ReadCameraPath(std::istream& in, CameraPath& path, std::string& problem, Projection projection) {
  path.keys.clear();
  std::string text;
  // `number` counts every line, blank and # lines included, so messages name the line as it stands
  // in the file.
  for (int number = 1; std::getline(in, text); ++number) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos || text[first] == '#') continue;
    std::istringstream line(text);
    double t = 0, pan = 0, tilt = 0, fov = 0;
    std::string fifth, rest;
    const std::string where = "line " + std::to_string(number) + ": ";
    CameraView view;
    view.projection = projection;
    if (!ReadNumber(line, t) || !ReadNumber(line, pan) || !ReadNumber(line, tilt) || !ReadNumber(line, fov) ||
        (line >> fifth && !ParseProjectionWord(fifth, view)) || (line >> rest)) {
      problem = where +
                "expected TIME PAN TILT FOV, four numbers, and perhaps a projection (flat, stereographic, "
                "fisheye, pannini, or 0 to 1 from flat to stereographic)";
      return false;
    }
    // The comma expression stores the reason and then returns false.
    if (t < 0) return problem = where + "the time must not be negative", false;
    if (!path.keys.empty() && t <= path.keys.back().time)
      return problem = where + "the times must increase from line to line", false;
    // Pans stay as written: between two keys the view turns through the
    // values in between, so -180 to 180 is a whole turn.
    if (std::fabs(pan) > kMaxPathPan)
      return problem = where + "the pan must lie between -100000 and 100000 degrees", false;
    view.pan = static_cast<float>(pan);
    view.tilt = static_cast<float>(tilt);
    view.fov = static_cast<float>(fov);
    if (const std::string bad = ProjectionViewProblem(view.projection, view.perspective, view.tilt, view.fov,
                                                      "the tilt", "the field of view");
        !bad.empty())
      return problem = where + bad, false;
    // The key limit is checked before the push, so the path never holds more than kMaxPathKeys
    // keys.
    if (path.keys.size() >= kMaxPathKeys)
      return problem = where + "more than " + std::to_string(kMaxPathKeys) + " views", false;
    path.keys.push_back({t, view});
  }
  // bad() is set only by a read error, not by the end of input that ends the loop.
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
  // Here seconds lies strictly inside the path, so the scan stops at the first key whose time is
  // not below it. With keys at 0, 2 and 5 and seconds 3, i is 2, a is at 2, b is at 5, and s =
  // 1/3.
  std::size_t i = 1;
  while (keys[i].time < seconds) ++i;
  const CameraKey& a = keys[i - 1];
  const CameraKey& b = keys[i];
  const double s = (seconds - a.time) / (b.time - a.time);
  const auto lerp = [s](double from, double to) { return from + (to - from) * s; };
  // Starting from a's view means that, outside the family, the projection and perspective stay a's
  // for the whole interval.
  CameraView v = a.view;
  // The pan is interpolated before wrapping: from 350 to 370, midway is 360, which wraps to 0.
  v.pan = WrapPan(lerp(a.view.pan, b.view.pan));
  v.tilt = static_cast<float>(lerp(a.view.tilt, b.view.tilt));
  v.fov = static_cast<float>(lerp(a.view.fov, b.view.fov));
  // Within the flat view and the perspective family the parameter moves too
  // (a view wider than the family allows there is narrowed by the engine).
  if (const double from = FamilyParameter(a.view), to = FamilyParameter(b.view); from >= 0 && to >= 0) {
    // From flat (0) to a perspective of 1, s = 0.25 gives stereographic with perspective 0.25.
    const double p = lerp(from, to);
    v.projection = p > 0 ? kStereographic : kFlat;
    v.perspective = p > 0 ? static_cast<float>(p) : 1.0f;
  }
  return v;
}

}  // namespace vq::recorder

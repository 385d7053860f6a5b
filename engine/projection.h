#pragma once
// Output projections beside the flat (rectilinear) view: how a frame pixel
// becomes a viewing direction before the camera turns it.
//
// The flat view keeps its own renderer and integer camera. The others build a
// small lens table whenever the projection, its parameter, the field of view
// or the frame size change (a radial table for stereographic and fisheye, a
// column table for Pannini) and then turn every pixel's camera-space direction
// by pan and tilt; from there the rays meet the panorama through the same
// ratio tables and blends as the flat view.
//
// Conventions shared by all of them:
// - The field of view is horizontal: the angle between the directions of the
//   left and right frame edges on the middle row.
// - Pixel centres sit half a pixel inside the frame edges, the optical axis at
//   the frame's centre ((fw − 1)/2, (fh − 1)/2); x grows to the right, y up.
// - Tilt positive looks down (as in the flat view), pan positive turns toward
//   higher source columns; the seam is the panorama's first and last column,
//   behind the viewer at pan 0 (pan ±180 looks at it).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vq {

enum Projection : std::int32_t {
  kFlat = 0,
  // The general perspective family: the projection centre sits `perspective`
  // sphere radii behind the sphere's centre; 0 is the flat (gnomonic) view,
  // 1 the stereographic one ("little planet" looking down).
  kStereographic = 1,
  kFisheye = 2,  // equidistant: distance from the centre proportional to the angle
  kPannini = 3,  // cylindrical: vertical lines stay vertical (d = 1)
};
inline constexpr std::int32_t kProjectionCount = 4;

// "flat", "stereographic", "fisheye", "pannini".
std::string_view ProjectionName(Projection projection);
std::optional<Projection> ParseProjection(std::string_view name);

// Widest field of view, degrees. Flat: 150 (the integer camera's range). The
// perspective family keeps the frame edges 15° inside its horizon
// (2·acos(−perspective) − 30°), at most 330 (stereographic); fisheye 360;
// Pannini 280.
float MaxProjectionFov(Projection projection, float perspective);

// Widening the flat view past its widest field of view carries on into the
// perspective family: the parameter grows linearly from 0 at `flatFovMax` to
// 1 at kStereographicFullFov, and the field of view stays inside the family's
// range all the way.
inline constexpr float kStereographicFullFov = 200.0f;
float PerspectiveForWidening(float fov, float flatFovMax);

// The view a projection opens with when chosen: the stereographic one as a
// little planet (looking straight down, 240°), the fisheye at 180°, Pannini
// at 150°. The flat view keeps the panorama's own.
inline constexpr float kLittlePlanetTilt = 90.0f;
float DefaultProjectionFov(Projection projection);

// Tilt limit, degrees, of a projection when shown alone: the stereographic
// and fisheye views may look over the pole and on (±180), Pannini to the
// poles (±90). The flat view has the panorama's own limits.
float ProjectionTiltLimit(Projection projection);

// The problem with a view's tilt and field of view in a projection, "" when
// there is none, worded with the names given ("--tilt", "the field of view"):
// the flat view takes tilts of ±90 and fields of view up to 150 degrees, the
// others their own limits (the perspective family's for `perspective`).
std::string ProjectionViewProblem(Projection projection, float perspective, float tilt, float fov,
                                  std::string_view tiltName, std::string_view fovName);

}  // namespace vq

// The lens of the projections beyond the flat view: per-projection names and
// limits, and the tables that turn a frame pixel into a camera direction.
//
// Perspective family with parameter p (p = 0 gnomonic, p = 1 stereographic):
// a direction at angle θ from the axis lands at u = (p + 1)·sin θ / (p + cos θ)
// focal lengths from the centre (scaled so that u ≈ θ near the axis). Its
// inverse is the root of (k + 1)·c² + 2kp·c + kp² − 1 = 0 for c = cos θ with
// k = u² / (p + 1)², the one with p + c > 0; the discriminant k(1 − p²) + 1
// never goes negative and c tends to −p (the horizon) as u grows.
// Pannini (d = 1) applies the same formula across the frame only: a column at
// x lies at longitude λ = 2·atan(x / 2), and the row height y over the
// cylinder's S = 2 / (1 + cos λ) is the tangent of the elevation.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "engine/engine.h"

namespace vq {
namespace {

constexpr std::array<std::string_view, kProjectionCount> kNames = {"flat", "stereographic", "fisheye", "pannini"};

constexpr double kDegree = std::numbers::pi / 180.0;

// The frame edges stay this far inside the perspective family's horizon.
constexpr double kHorizonMarginDegrees = 15.0;

double RadiansOf(float degrees) { return std::isfinite(degrees) ? static_cast<double>(degrees) * kDegree : 0.0; }

// cos θ of the perspective family at u focal lengths from the centre.
double FamilyCos(double u, double p) {
  const double k = u * u / ((p + 1.0) * (p + 1.0));
  return (std::sqrt(k * (1.0 - p * p) + 1.0) - k * p) / (k + 1.0);
}

void BuildRadial(LensTables& lens, Projection projection, double p, double fovRad, std::int32_t fw) {
  const double half = fovRad / 2.0;
  // Focal length in frame pixels: the frame's edge (fw/2 from the axis) lies at half the fov.
  const double edge = projection == kFisheye ? half : (p + 1.0) * std::sin(half) / (p + std::cos(half));
  const double focal = fw / 2.0 / edge;
  const double xFar = std::max(std::fabs(lens.xOffset), std::fabs(lens.width - 1 + lens.xOffset));
  const double yFar = std::max(std::fabs(lens.yOffset), std::fabs(lens.height - 1 + lens.yOffset));
  const auto n = static_cast<std::size_t>(std::ceil(std::hypot(xFar, yFar) * kLensRadialDensity)) + 2;
  lens.radialSide.resize(n);
  lens.radialForward.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double rho = static_cast<double>(i) / kLensRadialDensity;
    const double u = rho / focal;
    double c, s;
    if (projection == kFisheye) {
      c = std::cos(u);
      s = std::sin(u);
    } else {
      c = FamilyCos(u, p);
      s = std::sqrt(std::max(0.0, 1.0 - c * c));
    }
    // sin θ / ρ tends to 1/focal on the axis (θ ≈ u there).
    lens.radialSide[i] = static_cast<float>(i == 0 ? 1.0 / focal : s / rho);
    lens.radialForward[i] = static_cast<float>(c);
  }
}

void BuildPannini(LensTables& lens, double fovRad, std::int32_t fw) {
  const double focal = fw / 2.0 / (2.0 * std::tan(fovRad / 4.0));
  lens.columnSide.resize(static_cast<std::size_t>(fw));
  lens.columnForward.resize(static_cast<std::size_t>(fw));
  lens.columnHeight.resize(static_cast<std::size_t>(fw));
  for (std::int32_t c = 0; c < fw; ++c) {
    const double lambda = 2.0 * std::atan((c + lens.xOffset) / focal / 2.0);
    const double cylinder = 2.0 / (1.0 + std::cos(lambda));
    lens.columnSide[static_cast<std::size_t>(c)] = static_cast<float>(std::sin(lambda));
    lens.columnForward[static_cast<std::size_t>(c)] = static_cast<float>(std::cos(lambda));
    lens.columnHeight[static_cast<std::size_t>(c)] = static_cast<float>(1.0 / (cylinder * focal));
  }
}

}  // namespace

std::string_view ProjectionName(Projection projection) {
  return projection >= 0 && projection < kProjectionCount ? kNames[static_cast<std::size_t>(projection)] : "";
}

std::optional<Projection> ParseProjection(std::string_view name) {
  for (std::int32_t i = 0; i < kProjectionCount; ++i)
    if (kNames[static_cast<std::size_t>(i)] == name) return static_cast<Projection>(i);
  return std::nullopt;
}

float MaxProjectionFov(Projection projection, float perspective) {
  switch (projection) {
    case kFlat: return 150.0f;
    case kStereographic: {
      const double p = std::clamp(static_cast<double>(perspective), 0.0, 1.0);
      const double horizon = 2.0 * std::acos(-p) / kDegree - 2.0 * kHorizonMarginDegrees;
      return static_cast<float>(std::min(horizon, 330.0));
    }
    case kFisheye: return 360.0f;
    case kPannini: return 280.0f;
  }
  return 150.0f;
}

float PerspectiveForWidening(float fov, float flatFovMax) {
  const double span = static_cast<double>(kStereographicFullFov) - flatFovMax;
  if (!(span > 0.0)) return 1.0f;
  return static_cast<float>(std::clamp((static_cast<double>(fov) - flatFovMax) / span, 0.0, 1.0));
}

float DefaultProjectionFov(Projection projection) {
  switch (projection) {
    case kStereographic: return 240.0f;
    case kFisheye: return 180.0f;
    case kPannini: return 150.0f;
    case kFlat: break;
  }
  return 96.0f;
}

std::string ProjectionViewProblem(Projection projection, float perspective, float tilt, float fov,
                                  std::string_view tiltName, std::string_view fovName) {
  const auto degrees = [](float value) {
    char text[16];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return std::string(text);
  };
  const std::string of =
      projection == kFlat ? "" : " for the " + std::string(ProjectionName(projection)) + " projection";
  const float tiltLimit = projection == kFlat ? 90.0f : ProjectionTiltLimit(projection);
  if (!(std::fabs(tilt) <= tiltLimit))
    return std::string(tiltName) + " must lie between -" + degrees(tiltLimit) + " and " + degrees(tiltLimit) +
           " degrees" + of;
  const float fovLimit = MaxProjectionFov(projection, perspective);
  if (!(fov > 0.0f) || fov > fovLimit)
    return std::string(fovName) + " must be above 0 and at most " + degrees(fovLimit) + " degrees" + of;
  return "";
}

float ProjectionTiltLimit(Projection projection) { return projection == kPannini ? 90.0f : 180.0f; }

void UpdateLens(Engine& engine) {
  LensTables& lens = engine.lens;
  const ViewState& view = engine.view;
  const auto projection = static_cast<Projection>(std::clamp(view.projection.load(), 0, kProjectionCount - 1));
  const float perspective = projection == kStereographic ? std::clamp(view.perspective.load(), 0.0f, 1.0f) : 1.0f;
  float fov = view.fov;
  if (!(fov >= 0.01f)) fov = 0.01f;  // also NaN
  fov = std::min(fov, MaxProjectionFov(projection, perspective));
  const FrameBuffer& f = engine.frame;

  if (lens.projection != projection || lens.perspective != perspective || lens.fov != fov ||
      lens.width != f.width || lens.height != f.height) {
    lens.projection = projection;
    lens.perspective = perspective;
    lens.fov = fov;
    lens.width = f.width;
    lens.height = f.height;
    // The optical axis at the frame's centre. The perspective family starts
    // from the flat view's axis (the image-plane offsets x0 + 1, y0 + 1 of
    // pixel 0) and moves to the centre as it becomes stereographic, so that
    // widening out of the flat view does not shift the picture.
    const float centreX = -0.5f * static_cast<float>(f.width - 1);
    const float centreY = -0.5f * static_cast<float>(f.height - 1);
    const float share = projection == kStereographic ? perspective : 1.0f;
    lens.xOffset = centreX + (1.0f - share) * (static_cast<float>(f.x0 + 1) - centreX);
    lens.yOffset = centreY + (1.0f - share) * (static_cast<float>(f.y0 + 1) - centreY);
    const double fovRad = static_cast<double>(fov) * kDegree;
    if (projection == kPannini) BuildPannini(lens, fovRad, f.width);
    else BuildRadial(lens, projection, perspective, fovRad, f.width);
  }

  // Pan after tilt, as the flat camera's M = B·A.
  const double t = RadiansOf(view.tilt), p = RadiansOf(view.pan);
  const double c1 = std::cos(t), s1 = std::sin(t), c2 = std::cos(p), s2 = std::sin(p);
  const double r[9] = {c2, s2 * s1, s2 * c1, 0.0, c1, -s1, -s2, c2 * s1, c2 * c1};
  for (int k = 0; k < 9; ++k) lens.rotation[k] = static_cast<float>(r[k] * kLensRayScale);
}

}  // namespace vq

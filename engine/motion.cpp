// The motion step: joystick-like turning from the cursor displacement, zoom by
// 1.2 percent per frame, and the tilt kept inside the panorama's coverage (or
// the projection's limits); the flight back to the flat view.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "engine/engine.h"

namespace vq {
namespace {

constexpr float kDegreesPerPixel = 0.05f;
constexpr float kZoomFactor = 1.012f;

// vHalf for the current fov, recomputed only when fov has changed.
float CurrentVHalf(Engine& engine) {
  ViewState& view = engine.view;
  const float fov = view.fov;
  if (fov != view.lastFov) view.vHalf = verticalHalfFov(engine, fov);
  return view.vHalf;
}

float Turned(float angle, std::int32_t displacement) {
  return static_cast<float>(static_cast<double>(angle) +
                            static_cast<double>(kDegreesPerPixel) * static_cast<double>(displacement));
}

}  // namespace

float clampTilt(const Engine& engine, float t) {
  const float vHalf = engine.view.vHalf;
  const float tiltMax = engine.view.tiltMax;
  const float tiltMin = engine.view.tiltMin;
  if (t > tiltMax - vHalf && tiltMax != 90.0f) return tiltMax - vHalf;
  if (t > tiltMax) return tiltMax;
  if (t < tiltMin + vHalf && tiltMin != -90.0f) return tiltMin + vHalf;
  if (t < tiltMin) return tiltMin;
  return t;
}

float ClampProjectionTilt(const Engine& engine, float t) {
  const ViewState& view = engine.view;
  const auto projection = static_cast<Projection>(view.projection.load());
  if (projection == kFlat) return clampTilt(engine, t);
  float low = -ProjectionTiltLimit(projection);
  float high = -low;
  if (projection == kStereographic) {
    // The flat view's limits at its widest view (where the family begins),
    // opened up toward ±180 as the family becomes stereographic.
    const float tiltMax = view.tiltMax, tiltMin = view.tiltMin;
    const float vHalf = verticalHalfFov(engine, view.fovMax);
    const float flatHigh = tiltMax != 90.0f ? tiltMax - vHalf : tiltMax;
    const float flatLow = std::min(flatHigh, tiltMin != -90.0f ? tiltMin + vHalf : tiltMin);
    const float p = std::clamp(view.perspective.load(), 0.0f, 1.0f);
    high = flatHigh + (high - flatHigh) * p;
    low = flatLow + (low - flatLow) * p;
  }
  return std::clamp(t, low, high);
}

void ZoomStep(Engine& engine, bool narrowing, bool widening) {
  ViewState& view = engine.view;
  auto projection = static_cast<Projection>(view.projection.load());
  const float fovMax = view.fovMax;
  float fov = view.fov;
  if (projection == kFlat) {
    if (narrowing) {
      if (view.fovMin < fov) fov = fov / kZoomFactor;
    } else if (widening) {
      if (fovMax > fov) {
        fov = fov * kZoomFactor;
      } else if (view.widenIntoPlanet) {
        fov = fov * kZoomFactor;
        view.perspective = PerspectiveForWidening(fov, fovMax);
        view.projection = kStereographic;
      }
    }
    view.fov = fov;
    return;
  }

  // The family's parameter follows the zoom here, so it is stereographic at
  // the far end whatever it was.
  const bool follows = projection == kStereographic && view.widenIntoPlanet;
  const float widest = MaxProjectionFov(projection, follows ? 1.0f : view.perspective.load());
  if (narrowing) {
    if (view.fovMin < fov) fov = fov / kZoomFactor;
  } else if (widening) {
    if (widest > fov) fov = fov * kZoomFactor;
  }
  // A zoom also brings a view wider than the projection allows (chosen in
  // another projection) back into its range.
  if (narrowing || widening) fov = std::min(fov, widest);
  if (follows && (narrowing || widening)) {
    if (fov <= fovMax) view.projection = kFlat;
    else view.perspective = PerspectiveForWidening(fov, fovMax);
  }
  view.fov = fov;
}

void ChooseProjection(Engine& engine, Projection projection) {
  ViewState& view = engine.view;
  engine.flight.active = false;
  // Leaving the little planet's look at the ground for another projection
  // comes back to the horizon.
  const bool fromPlanet = view.projection == kStereographic && projection != kStereographic;
  float tilt = fromPlanet ? 0.0f : view.tilt.load();
  float fov = DefaultProjectionFov(projection);
  view.perspective = 1.0f;
  view.projection = projection;
  if (projection == kFlat) {
    fov = std::min(view.fov.load(), view.fovMax.load());
    view.vHalf = verticalHalfFov(engine, fov);
    view.lastFov = fov;
  } else if (projection == kStereographic) {
    tilt = kLittlePlanetTilt;
  }
  SetView(engine, view.pan, ClampProjectionTilt(engine, tilt), fov);
}

void SetFlightView(Engine& engine, float fromTilt, float fromFov, float fromPerspective, double progress) {
  ViewState& view = engine.view;
  const float fovMax = view.fovMax;
  if (!(progress < 1.0)) {
    view.projection = kFlat;
    SetView(engine, view.pan, 0.0f, fovMax);
    return;
  }
  const double s = std::max(0.0, progress);
  const double eased = s * s * (3.0 - 2.0 * s);
  const double fov = std::exp(std::log(static_cast<double>(fromFov)) * (1.0 - eased) +
                              std::log(static_cast<double>(fovMax)) * eased);
  view.perspective = static_cast<float>(fromPerspective * (1.0 - eased));
  view.projection = kStereographic;
  SetView(engine, view.pan, static_cast<float>(fromTilt * (1.0 - eased)), static_cast<float>(fov));
}

namespace {

// Starts a requested flight and moves it on by the time since it started;
// false when no flight runs (the inputs then move the view).
bool AdvanceFlight(Engine& engine) {
  ViewState& view = engine.view;
  ViewFlight& flight = engine.flight;
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count();
  if (view.flyToFlat.exchange(false) && view.projection == kStereographic) {
    flight.fromTilt = view.tilt.load();
    flight.fromFov = view.fov.load();
    flight.fromPerspective = view.perspective.load();
    flight.startNs = now;
    flight.active = true;
  }
  if (!flight.active) return false;
  const double progress = static_cast<double>(now - flight.startNs) * 1e-9 / kFlightSeconds;
  SetFlightView(engine, flight.fromTilt, flight.fromFov, flight.fromPerspective, progress);
  if (progress >= 1.0) flight.active = false;
  view.lastFov = 0.0f;  // vHalf is recomputed when the flat view needs it
  return true;
}

}  // namespace

void MotionStep(Engine& engine) {
  ViewState& view = engine.view;
  if (AdvanceFlight(engine)) return;
  float tiltTarget = view.tiltTarget;
  float panTarget = view.panTarget;
  if (view.moving) {
    CurrentVHalf(engine);
    tiltTarget = ClampProjectionTilt(engine, Turned(view.tilt, view.cursorY - view.anchorY));
    panTarget = Turned(view.pan, view.cursorX - view.anchorX);
    while (panTarget > 180.0f) panTarget -= 360.0f;
    while (panTarget < -180.0f) panTarget += 360.0f;
  }

  const bool narrowing = view.fovDecreasing;
  const bool widening = view.fovIncreasing;
  ZoomStep(engine, narrowing, widening);
  const float fov = view.fov;
  if (narrowing || widening) {
    CurrentVHalf(engine);
    tiltTarget = ClampProjectionTilt(engine, tiltTarget);
  }

  view.tiltTarget = tiltTarget;
  view.panTarget = panTarget;
  view.tilt = tiltTarget;
  view.pan = panTarget;
  view.lastFov = fov;
}

void Present(Engine& engine) {
  MotionStep(engine);
  engine.host().DrawFrame(engine);
}

}  // namespace vq

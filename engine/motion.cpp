// The motion step: joystick-like turning from the cursor displacement, zoom by
// 1.2 percent per frame, and the tilt kept inside the panorama's coverage.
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

void MotionStep(Engine& engine) {
  ViewState& view = engine.view;
  float tiltTarget = view.tiltTarget;
  float panTarget = view.panTarget;
  if (view.moving) {
    CurrentVHalf(engine);
    tiltTarget = clampTilt(engine, Turned(view.tilt, view.cursorY - view.anchorY));
    panTarget = Turned(view.pan, view.cursorX - view.anchorX);
    while (panTarget > 180.0f) panTarget -= 360.0f;
    while (panTarget < -180.0f) panTarget += 360.0f;
  }

  const bool narrowing = view.fovDecreasing;
  const bool widening = view.fovIncreasing;
  float fov = view.fov;
  if (narrowing) {
    if (view.fovMin < fov) fov = fov / kZoomFactor;
  } else if (widening) {
    if (view.fovMax > fov) fov = fov * kZoomFactor;
  }
  view.fov = fov;
  if (narrowing || widening) {
    CurrentVHalf(engine);
    tiltTarget = clampTilt(engine, tiltTarget);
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

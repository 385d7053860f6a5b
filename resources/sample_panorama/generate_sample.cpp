// Draws the built-in sample panorama: a lake in a mountain valley seen from a
// low knoll, as a 2:1 equirectangular picture written as a progressive JPEG.
//
//   vq_sample_generator OUT.jpg [QUALITY]
//
// Every pixel is the average of 3 × 3 rays. A ray's colour is a function of
// its direction only, so the picture is continuous across the seam (column
// W−1 to column 0) and at the poles. Noise comes from an integer hash with a
// fixed seed, so the output is the same on every run.
//
// Directions: heading phi in radians, 0 at the centre column, growing toward
// higher columns; elevation e, positive up. World axes: x = sin(phi),
// z = cos(phi) on the ground, y up; the camera stands kCameraHeight above it.
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 1600;
constexpr int kHeight = 800;
constexpr int kSubsamples = 3;
constexpr std::uint32_t kSeed = 0x360u;
constexpr double kPi = 3.14159265358979323846;
constexpr double kCameraHeight = 10.0;  // metres above the ground plane
// Angle one sub-sample spans, for choosing how much noise detail a ray can show.
constexpr double kRayAngle = kPi / kHeight / kSubsamples;

double Rad(double degrees) { return degrees * kPi / 180.0; }
double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
double Smoothstep(double a, double b, double v) {
  const double t = Clamp01((v - a) / (b - a));
  return t * t * (3.0 - 2.0 * t);
}
// Heading difference wrapped into [−π, π).
double WrapAngle(double a) { return a - 2.0 * kPi * std::floor((a + kPi) / (2.0 * kPi)); }

struct Vec3 {
  double x = 0, y = 0, z = 0;
};
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Direction(double phi, double e) {
  return {std::cos(e) * std::sin(phi), std::sin(e), std::cos(e) * std::cos(phi)};
}

struct Rgb {
  double r = 0, g = 0, b = 0;
};
Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Rgb operator*(Rgb a, double s) { return {a.r * s, a.g * s, a.b * s}; }
Rgb operator*(Rgb a, Rgb b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
Rgb Mix(Rgb a, Rgb b, double t) { return a * (1.0 - t) + b * t; }

// ---------------------------------------------------------------- noise

std::uint32_t Hash(std::int32_t x, std::int32_t y, std::uint32_t seed) {
  std::uint32_t h = seed * 0x9E3779B9u;
  h ^= static_cast<std::uint32_t>(x) * 0x85EBCA6Bu;
  h = (h << 13) | (h >> 19);
  h ^= static_cast<std::uint32_t>(y) * 0xC2B2AE35u;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}

double Unit(std::uint32_t h) { return h / 4294967296.0; }

// Gradient noise, roughly in [−0.7, 0.7].
double Perlin(double x, double y, std::uint32_t seed) {
  const double fx = std::floor(x);
  const double fy = std::floor(y);
  const auto ix = static_cast<std::int32_t>(fx);
  const auto iy = static_cast<std::int32_t>(fy);
  const double dx = x - fx;
  const double dy = y - fy;
  auto grad = [&](std::int32_t cx, std::int32_t cy, double ox, double oy) {
    const double a = Unit(Hash(ix + cx, iy + cy, seed)) * 2.0 * kPi;
    return std::cos(a) * ox + std::sin(a) * oy;
  };
  auto fade = [](double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); };
  const double u = fade(dx);
  const double v = fade(dy);
  const double n00 = grad(0, 0, dx, dy);
  const double n10 = grad(1, 0, dx - 1.0, dy);
  const double n01 = grad(0, 1, dx, dy - 1.0);
  const double n11 = grad(1, 1, dx - 1.0, dy - 1.0);
  return (n00 + (n10 - n00) * u) + ((n01 + (n11 - n01) * u) - (n00 + (n10 - n00) * u)) * v;
}

// Fractal sum; `octaves` may be fractional, the last octave fading in, so the
// detail can follow the size of a ray's footprint without visible steps.
double Fbm(double x, double y, double octaves, std::uint32_t seed) {
  double sum = 0.0;
  double amplitude = 0.5;
  double frequency = 1.0;
  for (int i = 0; i < 8 && octaves - i > 0.0; ++i) {
    const double weight = std::min(1.0, octaves - i);
    sum += weight * amplitude * Perlin(x * frequency, y * frequency, seed + 101u * i);
    amplitude *= 0.5;
    frequency *= 2.03;
  }
  return sum;
}

// Octaves of a pattern of base `frequency` (cycles per unit) that a footprint
// of `footprint` units can show without aliasing.
double OctavesFor(double frequency, double footprint, double most) {
  if (footprint <= 0.0) return most;
  return std::clamp(std::log2(0.5 / (frequency * footprint)) + 1.0, 0.0, most);
}

// Noise along the full circle of headings: sampled on a circle, so it is
// periodic in phi by construction.
double CircleFbm(double phi, double radius, double octaves, std::uint32_t seed) {
  return Fbm(radius * std::cos(phi) + 17.0, radius * std::sin(phi) - 9.0, octaves, seed);
}

double CircleRidged(double phi, double radius, int octaves, std::uint32_t seed) {
  double sum = 0.0;
  double amplitude = 0.55;
  double r = radius;
  for (int i = 0; i < octaves; ++i) {
    const double n = 1.0 - std::abs(Perlin(r * std::cos(phi) + 31.0, r * std::sin(phi) + 7.0,
                                           seed + 57u * i) * 1.4);
    sum += amplitude * n * n;
    amplitude *= 0.5;
    r *= 2.1;
  }
  return sum;
}

// ---------------------------------------------------------------- light

const double kSunHeading = Rad(38.0);
const double kSunElevation = Rad(31.0);
const Vec3 kSun = Direction(kSunHeading, kSunElevation);
const Rgb kSunLight{1.0, 0.95, 0.86};
const Rgb kSkyLight{0.55, 0.63, 0.78};
const Rgb kHaze{0.76, 0.83, 0.91};

Rgb Lit(Rgb albedo, double sunFactor, double ambient = 0.45) {
  return albedo * (kSunLight * (0.75 * Clamp01(sunFactor)) + kSkyLight * ambient);
}

// ---------------------------------------------------------------- sky

Rgb Sky(Vec3 d) {
  const double up = std::max(d.y, 0.0);
  Rgb c = Mix(kHaze, Rgb{0.17, 0.38, 0.74}, std::pow(up, 0.5));
  const double toSun = std::max(Dot(d, kSun), 0.0);
  c = c + Rgb{1.0, 0.86, 0.62} * (0.22 * std::pow(toSun, 10.0) + 0.35 * std::pow(toSun, 180.0));
  const double disc = Smoothstep(0.99993, 0.99997, toSun);

  if (d.y > 0.012) {
    // A cloud deck at height 1: its coordinates along the ray.
    const double k = 1.0 / d.y;
    const double px = d.x * k * 0.7 + 3.7;
    const double pz = d.z * k * 0.7 - 1.3;
    const double octaves = OctavesFor(0.7, k * k * kRayAngle, 7.0);
    const double shape = Fbm(px * 0.55, pz * 0.55, 2.0, kSeed + 11u);
    const double n = Fbm(px, pz, octaves, kSeed + 7u) + 0.6 * shape;
    const double cover = Smoothstep(0.12, 0.42, n);
    if (cover > 0.0) {
      // Thicker towards the sun's side is brighter on the far side: sample the
      // density a little way towards the sun.
      const double toward = Fbm(px + kSun.x * 0.25, pz + kSun.z * 0.25, octaves, kSeed + 7u) +
                            0.6 * Fbm((px + kSun.x * 0.25) * 0.55, (pz + kSun.z * 0.25) * 0.55,
                                      2.0, kSeed + 11u);
      const double light = Clamp01(0.62 + (n - toward) * 3.2);
      Rgb cloud = Mix(Rgb{0.58, 0.62, 0.70}, Rgb{1.0, 0.99, 0.96}, light);
      cloud = cloud + Rgb{0.25, 0.2, 0.12} * (0.5 * std::pow(toSun, 20.0));
      const double fade = Smoothstep(0.012, 0.22, d.y);
      c = Mix(c, cloud, cover * fade * 0.93);
    }
  }
  c = Mix(c, kHaze, 0.45 * std::exp(-up * 14.0));
  return Mix(c, Rgb{1.0, 1.0, 0.97}, disc);
}

// ---------------------------------------------------------------- ridges

// Skyline elevations in degrees, tabulated by heading.
struct Ridges {
  static constexpr int kSteps = 8192;
  std::vector<double> far, mid, near;

  Ridges() : far(kSteps), mid(kSteps), near(kSteps) {
    for (int i = 0; i < kSteps; ++i) {
      const double phi = -kPi + 2.0 * kPi * i / kSteps;
      // A snowy massif beyond the lake, lower ranges all round.
      const double massif = std::exp(-std::pow(WrapAngle(phi - Rad(12.0)) / Rad(38.0), 2.0));
      const double range = 0.35 + 0.65 * Smoothstep(-0.3, 0.3, CircleFbm(phi, 1.3, 3.0, kSeed + 25u));
      far[i] = 1.4 + 4.4 * range * CircleRidged(phi, 1.8, 6, kSeed + 21u) +
               9.0 * massif * (0.35 + CircleRidged(phi, 3.2, 5, kSeed + 23u));
      mid[i] = 0.9 + 3.8 * Smoothstep(-0.35, 0.45, CircleFbm(phi, 2.4, 5.0, kSeed + 31u)) -
               2.8 * massif;
      // Wooded foothills; the fine term is the tree line against the sky.
      near[i] = 0.4 + 3.4 * Smoothstep(-0.25, 0.5, CircleFbm(phi, 3.1, 4.0, kSeed + 41u)) +
                0.14 * CircleFbm(phi, 170.0, 3.0, kSeed + 43u) - 3.6 * massif;
      mid[i] = std::max(mid[i], 0.4);
      near[i] = std::max(near[i], 0.2);
    }
  }

  static double At(const std::vector<double>& table, double phi) {
    const double pos = (phi + kPi) / (2.0 * kPi) * kSteps;
    const double f = std::floor(pos);
    const double t = pos - f;
    const int i0 = ((static_cast<int>(f) % kSteps) + kSteps) % kSteps;
    const int i1 = (i0 + 1) % kSteps;
    return table[i0] + (table[i1] - table[i0]) * t;
  }
};

const Ridges& SceneRidges() {
  static const Ridges ridges;
  return ridges;
}

// Brightness of a mountain face: the slope of the skyline tells which way the
// face turns, lit when it turns towards the sun's heading.
double FaceLight(const std::vector<double>& table, double phi, double gain) {
  const double slope = Ridges::At(table, phi + 0.004) - Ridges::At(table, phi - 0.004);
  const double side = -std::tanh(3.0 * std::sin(WrapAngle(kSunHeading - phi)));
  return 0.78 + 0.3 * std::tanh(slope * side * gain);
}

// Sky and distant land: everything that the lake mirrors.
Rgb Background(double phi, double e) {
  const Ridges& r = SceneRidges();
  const double deg = e * 180.0 / kPi;
  const double nearTop = Ridges::At(r.near, phi);
  const double midTop = Ridges::At(r.mid, phi);
  const double farTop = Ridges::At(r.far, phi);
  const double detail = OctavesFor(60.0, kRayAngle, 5.0);

  if (deg < nearTop && deg >= -0.5) {
    const double n = Fbm(phi * 90.0, deg * 1.6, detail, kSeed + 51u);
    Rgb forest = Mix(Rgb{0.10, 0.20, 0.09}, Rgb{0.22, 0.33, 0.13}, Clamp01(0.5 + n * 1.6));
    forest = forest * FaceLight(r.near, phi, 4.0);
    const double depth = Clamp01((nearTop - deg) / 3.0);
    return Mix(Lit(forest, 0.9), kHaze, 0.26 - 0.06 * depth);
  }
  if (deg < midTop && deg >= -0.5) {
    const double n = Fbm(phi * 45.0, deg * 1.2, detail, kSeed + 53u);
    const Rgb slope = Mix(Rgb{0.16, 0.25, 0.17}, Rgb{0.30, 0.36, 0.24}, Clamp01(0.5 + n * 1.5));
    return Mix(Lit(slope * FaceLight(r.mid, phi, 3.0), 0.9), kHaze, 0.48);
  }
  if (deg < farTop && deg >= -0.5) {
    // Faces fall away from each peak: the skyline's slope, taken over a span
    // that widens with the depth below the crest, says which way the slope
    // under this point turns; it is lit when it turns towards the sun. The
    // wobble bends the edges between faces like ridges and gullies.
    const double depth = farTop - deg;  // degrees below the crest
    const double wobble = Rad(0.6) * Fbm(phi * 30.0, deg * 0.8, 3.0, kSeed + 58u) * (1.0 + depth);
    const double span = Rad(0.25 + 0.45 * depth);
    const double rise = Ridges::At(r.far, phi + wobble + span) - Ridges::At(r.far, phi + wobble - span);
    // Which way the sun falls across the line of sight; smooth, so no edge
    // appears where it swaps sides.
    const double side = std::tanh(3.0 * std::sin(WrapAngle(kSunHeading - phi)));
    const double grain = Fbm(phi * 120.0, deg * 1.5, detail, kSeed + 56u);
    const double light =
        Clamp01(0.5 + 0.45 * std::tanh(rise * side * 2.0 / (0.25 + 0.45 * depth)) + 0.3 * grain);
    // Snow on the high massif only, ragged along the faces.
    const double snowLine = 7.8 + 1.5 * Fbm(phi * 20.0, deg * 0.5, 3.0, kSeed + 57u);
    const double snow = Smoothstep(-0.4, 0.4, deg - snowLine + 3.0 * grain + 1.5 * (light - 0.5)) *
                        Smoothstep(7.0, 10.5, farTop);
    const Rgb rock = Mix(Rgb{0.20, 0.24, 0.33}, Rgb{0.40, 0.43, 0.50}, light);
    const Rgb snowy = Mix(Rgb{0.56, 0.64, 0.80}, Rgb{0.97, 0.97, 0.98}, light);
    const Rgb face = Mix(rock, snowy, snow);
    // The foot of the range sinks into the haze.
    const double haze = 0.3 + 0.35 * Smoothstep(farTop * 0.9, 0.0, deg) * Clamp01(depth / 4.0);
    return Mix(face * (kSunLight * 0.8 + kSkyLight * 0.35), Rgb{0.62, 0.72, 0.86}, haze);
  }
  return Sky(Direction(phi, e));
}

// ---------------------------------------------------------------- objects

struct Tree {
  double x, z;      // base on the ground, metres
  double height;    // metres
  double radius;    // crown half-width, metres
  bool conifer;
  bool birch;
  std::uint32_t seed;
  double heading = 0, distance = 0, reach = 0;  // reach: angular half-width, radians
};

struct Rock {
  double x, z, halfWidth, height;
  std::uint32_t seed;
  double heading = 0, distance = 0, reach = 0;
};

// The cabin: a box with a gable roof whose ridge runs along its local x axis.
struct Cabin {
  double x = 0, z = 0, yaw = 0;
  double halfWidth = 4.0, halfDepth = 2.8, wallHeight = 3.0, roofHeight = 2.3, overhang = 0.45;
};

double LakeField(double x, double z);

struct Scene {
  std::vector<Tree> trees;
  std::vector<Rock> rocks;
  Cabin cabin;
  double jettyHeading = 0, jettyDistance = 0;
};

Vec3 GroundPoint(double phi, double distance) {
  return {distance * std::sin(phi), 0.0, distance * std::cos(phi)};
}

Scene BuildScene() {
  Scene s;
  std::uint32_t n = 0;
  auto next = [&n]() { return Unit(Hash(static_cast<std::int32_t>(n++), 77, kSeed)); };

  // The cabin by the path, on the left of the lake (the view opens on it).
  const Vec3 cabin = GroundPoint(Rad(-86.0), 32.0);
  s.cabin.x = cabin.x;
  s.cabin.z = cabin.z;
  s.cabin.yaw = Rad(18.0);

  // The jetty starts on the near shore, a little way to the right of ahead.
  s.jettyHeading = Rad(24.0);
  s.jettyDistance = 15.0;
  while (s.jettyDistance < 400.0) {
    const Vec3 p = GroundPoint(s.jettyHeading, s.jettyDistance);
    if (LakeField(p.x, p.z) > 0.0) break;
    s.jettyDistance += 0.25;
  }
  s.jettyDistance -= 3.0;

  auto addTree = [&](double phiDeg, double distance, double height, bool conifer,
                     bool birch = false) {
    const Vec3 p = GroundPoint(Rad(phiDeg), distance);
    if (LakeField(p.x, p.z) > -0.08) return;  // keeps trees out of the water
    const double radius = conifer ? height * (0.2 + 0.06 * next()) : height * (0.34 + 0.1 * next());
    s.trees.push_back({p.x, p.z, height, radius, conifer, birch, Hash(static_cast<std::int32_t>(n++), 5, kSeed)});
  };

  // A spruce wood behind the camera, across the seam.
  for (int i = 0; i < 110; ++i) {
    const double phi = 180.0 + (next() - 0.5) * 90.0;
    const double distance = 40.0 + next() * 140.0;
    addTree(phi, distance, 13.0 + next() * 11.0, next() < 0.85);
  }
  // Trees around the cabin and along the left shore.
  for (int i = 0; i < 14; ++i)
    addTree(-118.0 + next() * 62.0, 55.0 + next() * 80.0, 10.0 + next() * 9.0, next() < 0.5);
  // A great lone oak close by, and a birch group to the right.
  addTree(-148.0, 19.0, 15.0, false);
  for (int i = 0; i < 6; ++i)
    addTree(92.0 + next() * 26.0, 70.0 + next() * 50.0, 11.0 + next() * 6.0, false, true);
  // Bushes scattered over the meadow.
  for (int i = 0; i < 30; ++i)
    addTree(-180.0 + next() * 360.0, 16.0 + next() * 90.0, 1.8 + next() * 2.0, false);
  // Boulders on the right and on the near shore.
  for (int i = 0; i < 7; ++i) {
    const Vec3 p = GroundPoint(Rad(118.0 + next() * 34.0), 13.0 + next() * 16.0);
    s.rocks.push_back({p.x, p.z, 1.0 + next() * 2.2, 0.8 + next() * 1.6, Hash(static_cast<std::int32_t>(i), 9, kSeed)});
  }
  for (int i = 0; i < 4; ++i) {
    const Vec3 p = GroundPoint(Rad(-32.0 + next() * 14.0), 28.0 + next() * 8.0);
    if (LakeField(p.x, p.z) > -0.05) continue;
    s.rocks.push_back({p.x, p.z, 1.4 + next() * 1.5, 1.0 + next() * 1.0, Hash(static_cast<std::int32_t>(i), 19, kSeed)});
  }
  for (Tree& t : s.trees) {
    t.heading = std::atan2(t.x, t.z);
    t.distance = std::hypot(t.x, t.z);
    t.reach = std::atan(t.radius * 1.6 / t.distance) + 0.01;
  }
  for (Rock& k : s.rocks) {
    k.heading = std::atan2(k.x, k.z);
    k.distance = std::hypot(k.x, k.z);
    k.reach = std::atan(k.halfWidth * 1.3 / k.distance) + 0.01;
  }
  // Far to near, for painting.
  std::sort(s.trees.begin(), s.trees.end(), [](const Tree& a, const Tree& b) {
    return a.x * a.x + a.z * a.z > b.x * b.x + b.z * b.z;
  });
  return s;
}

const Scene& TheScene() {
  static const Scene scene = BuildScene();
  return scene;
}

// Where a ray meets the vertical plane through an object's base, facing the
// camera: sideways offset u and height h above the ground, metres.
struct Billboard {
  double u, h, distance, heading;
};

Billboard ProjectOnto(double x, double z, double phi, double e) {
  const double distance = std::hypot(x, z);
  const double heading = std::atan2(x, z);
  const double dphi = WrapAngle(phi - heading);
  if (std::abs(dphi) > 1.2) return {1e9, -1e9, distance, heading};
  return {distance * std::tan(dphi), kCameraHeight + distance * std::tan(e) / std::cos(dphi),
          distance, heading};
}

// Fraction of the sun that the side of a billboard at sideways offset u sees.
double SideLight(const Billboard& b, double u, double radius) {
  const double sunSide = std::sin(WrapAngle(kSunHeading - b.heading));
  return Clamp01(0.55 + 0.5 * sunSide * u / radius + 0.15);
}

bool TreeColour(const Tree& t, double phi, double e, Rgb& out) {
  const Billboard b = ProjectOnto(t.x, t.z, phi, e);
  if (b.h < 0.0 || b.h > t.height * 1.1 || std::abs(b.u) > t.radius * 1.5) return false;
  const double trunkHalf = 0.04 * t.radius + 0.08;
  const double octaves = OctavesFor(2.5, b.distance * kRayAngle, 4.0);
  if (t.conifer) {
    const double crownBase = 0.12 * t.height;
    if (b.h < crownBase) {
      if (std::abs(b.u) > trunkHalf) return false;
      out = Lit(Rgb{0.25, 0.17, 0.11}, 0.3);
      return true;
    }
    const double along = (b.h - crownBase) / (t.height - crownBase);
    if (along > 1.0) return false;
    // Tiers of drooping branches: the width saws back at each whorl.
    const double tiers = 7.0 + (t.seed % 4);
    const double saw = 0.72 + 0.28 * (along * tiers - std::floor(along * tiers));
    const double ragged = 1.0 + 0.35 * Fbm(b.u * 2.5, b.h * 2.5, octaves, t.seed);
    const double half = t.radius * std::pow(1.0 - along, 0.95) * saw * ragged;
    if (std::abs(b.u) > half) return false;
    const double needles = Fbm(b.u * 3.0 + 11.0, b.h * 3.0, octaves, t.seed + 3u);
    const Rgb green = Mix(Rgb{0.05, 0.13, 0.07}, Rgb{0.16, 0.28, 0.13}, Clamp01(0.5 + needles * 2.0));
    out = Lit(green, SideLight(b, b.u, t.radius) * (0.7 + 0.3 * along), 0.4);
  } else {
    const double cy = 0.62 * t.height;
    const double ry = 0.4 * t.height;
    const double du = b.u / t.radius;
    const double dh = (b.h - cy) / ry;
    const double angle = std::atan2(dh, du);
    const double edge = 1.0 + 0.16 * Perlin(std::cos(angle) * 3.0, std::sin(angle) * 3.0, t.seed) +
                        0.2 * Fbm(b.u * 1.6, b.h * 1.6, octaves, t.seed + 1u);
    const double r = std::hypot(du, dh);
    if (r < edge) {
      const double leaves = Fbm(b.u * 2.2 + 5.0, b.h * 2.2, octaves, t.seed + 2u);
      // Lit from the sun's side and from above, darker inside the clumps.
      const double light = 0.5 + 0.35 * (du * std::sin(WrapAngle(kSunHeading - b.heading))) +
                           0.3 * dh + leaves * 1.2;
      const Rgb base = t.birch ? Rgb{0.30, 0.42, 0.14} : Rgb{0.17, 0.30, 0.09};
      out = Lit(Mix(base * 0.55, base * 1.25, Clamp01(0.5 + leaves * 1.8)), light, 0.38);
      return true;
    }
    if (b.h < cy && std::abs(b.u) < trunkHalf * (1.6 - b.h / cy)) {
      out = t.birch ? Lit(Rgb{0.78, 0.76, 0.72}, SideLight(b, b.u, trunkHalf))
                  : Lit(Rgb{0.22, 0.16, 0.11}, SideLight(b, b.u, trunkHalf));
      return true;
    }
    return false;
  }
  return true;
}

bool RockColour(const Rock& k, double phi, double e, Rgb& out) {
  const Billboard b = ProjectOnto(k.x, k.z, phi, e);
  if (b.h < 0.0) return false;
  const double du = b.u / k.halfWidth;
  const double dh = b.h / k.height;
  const double angle = std::atan2(dh, du);
  const double edge = 1.0 + 0.12 * Perlin(std::cos(angle) * 2.5, std::sin(angle) * 2.5, k.seed);
  if (du * du + dh * dh > edge * edge) return false;
  const double octaves = OctavesFor(3.0, b.distance * kRayAngle, 5.0);
  const double grain = Fbm(b.u * 3.0, b.h * 3.0, octaves, k.seed + 1u);
  const double lichen = Smoothstep(0.15, 0.3, Fbm(b.u * 1.2 + 4.0, b.h * 1.2, 3.0, k.seed + 2u));
  Rgb stone = Mix(Rgb{0.42, 0.41, 0.39}, Rgb{0.62, 0.60, 0.56}, Clamp01(0.5 + grain * 1.6));
  stone = Mix(stone, Rgb{0.52, 0.55, 0.33}, 0.5 * lichen);
  // A rounded boulder: its normal from the silhouette, lit by the sun.
  const double nz = std::sqrt(std::max(0.0, 1.0 - std::min(1.0, du * du + dh * dh)));
  const double toSunSide = std::sin(WrapAngle(kSunHeading - b.heading));
  const double toSunFront = std::cos(WrapAngle(kSunHeading - b.heading));
  const double light = (du * toSunSide * std::cos(kSunElevation) + dh * std::sin(kSunElevation) +
                        nz * toSunFront * std::cos(kSunElevation)) + 0.25 * grain;
  out = Lit(stone, light * 1.2, 0.38 + 0.12 * dh);
  return true;
}

// Ray against the cabin: nearest hit with its colour. Local frame: the cabin
// centre at the origin of its floor, yaw turned away.
struct Hit {
  double t = 1e30;
  Vec3 normal;  // local
  Vec3 point;   // local
  int part = -1;  // 0 wall, 1 roof, 2 gable
};

// Turns world vectors into the frame of a structure turned by `yaw`, whose
// local z axis then points along heading `yaw`.
Vec3 ToLocal(double yaw, Vec3 v) {
  const double cs = std::cos(yaw);
  const double sn = std::sin(yaw);
  return {v.x * cs - v.z * sn, v.y, v.x * sn + v.z * cs};
}
Vec3 ToWorld(double yaw, Vec3 v) {
  const double cs = std::cos(yaw);
  const double sn = std::sin(yaw);
  return {v.x * cs + v.z * sn, v.y, -v.x * sn + v.z * cs};
}

struct BoxHit {
  double t;
  Vec3 normal;
};

// Ray against the axis-aligned box [lo, hi] (slab test): the entry point.
std::optional<BoxHit> IntersectBox(Vec3 lo, Vec3 hi, Vec3 o, Vec3 d) {
  const double los[3] = {lo.x, lo.y, lo.z};
  const double his[3] = {hi.x, hi.y, hi.z};
  const double os[3] = {o.x, o.y, o.z};
  const double ds[3] = {d.x, d.y, d.z};
  double tNear = -1e30;
  double tFar = 1e30;
  int axis = -1;
  double sign = 0.0;
  for (int a = 0; a < 3; ++a) {
    if (std::abs(ds[a]) < 1e-12) {
      if (os[a] < los[a] || os[a] > his[a]) return std::nullopt;
      continue;
    }
    double t0 = (los[a] - os[a]) / ds[a];
    double t1 = (his[a] - os[a]) / ds[a];
    double s = -1.0;
    if (t0 > t1) {
      std::swap(t0, t1);
      s = 1.0;
    }
    if (t0 > tNear) {
      tNear = t0;
      axis = a;
      sign = s;
    }
    tFar = std::min(tFar, t1);
    if (tNear > tFar) return std::nullopt;
  }
  if (axis < 0 || tNear <= 1e-6) return std::nullopt;
  Vec3 n;
  if (axis == 0) n.x = sign;
  if (axis == 1) n.y = sign;
  if (axis == 2) n.z = sign;
  return BoxHit{tNear, n};
}

Hit IntersectCabin(const Cabin& c, Vec3 origin, Vec3 dir) {
  const Vec3 o = ToLocal(c.yaw, origin - Vec3{c.x, 0.0, c.z});
  const Vec3 d = ToLocal(c.yaw, dir);
  Hit best;
  auto consider = [&](double t, Vec3 n, int part) {
    if (t > 1e-6 && t < best.t) {
      best.t = t;
      best.normal = n;
      best.point = o + d * t;
      best.part = part;
    }
  };
  if (const auto walls = IntersectBox({-c.halfWidth, 0.0, -c.halfDepth},
                                      {c.halfWidth, c.wallHeight, c.halfDepth}, o, d))
    consider(walls->t, walls->normal, walls->normal.y > 0.5 ? 1 : 0);
  // Roof: two planes meeting at the ridge above z = 0.
  const double reach = c.halfDepth + c.overhang;
  const double k = c.roofHeight / c.halfDepth;
  for (double side : {1.0, -1.0}) {
    // y + side·k·z = wallHeight + roofHeight
    const double denom = d.y + side * k * d.z;
    if (std::abs(denom) < 1e-12) continue;
    const double t = (c.wallHeight + c.roofHeight - o.y - side * k * o.z) / denom;
    const Vec3 p = o + d * t;
    if (p.z * side < 0.0 || std::abs(p.z) > reach || std::abs(p.x) > c.halfWidth + c.overhang)
      continue;
    const double len = std::sqrt(1.0 + k * k);
    consider(t, Vec3{0.0, 1.0 / len, side * k / len}, 1);
  }
  // Gable triangles at both ends.
  for (double side : {1.0, -1.0}) {
    if (std::abs(d.x) < 1e-12) continue;
    const double t = (side * c.halfWidth - o.x) / d.x;
    const Vec3 p = o + d * t;
    const double top = c.wallHeight + c.roofHeight * (1.0 - std::abs(p.z) / c.halfDepth);
    if (p.y < c.wallHeight || p.y > top || std::abs(p.z) > c.halfDepth) continue;
    consider(t, Vec3{side, 0.0, 0.0}, 2);
  }
  return best;
}

bool CabinColour(const Cabin& c, Vec3 dir, double& distance, Rgb& out) {
  const Vec3 origin{0.0, kCameraHeight, 0.0};
  const Hit hit = IntersectCabin(c, origin, dir);
  if (hit.part < 0) return false;
  distance = hit.t;
  const double sun = Dot(ToWorld(c.yaw, hit.normal), kSun);
  const Vec3 p = hit.point;
  Rgb albedo;
  if (hit.part == 1) {
    // Shingle rows along the slope.
    const double row = std::abs(p.z) * 3.2;
    const double f = row - std::floor(row);
    albedo = Mix(Rgb{0.20, 0.20, 0.22}, Rgb{0.33, 0.31, 0.30}, Smoothstep(0.0, 0.8, f));
  } else {
    // Red-painted boards, white corners, windows and a door.
    const double boards = p.y * 4.0;
    const double seam = Smoothstep(0.85, 0.95, boards - std::floor(boards));
    albedo = Mix(Rgb{0.55, 0.13, 0.09}, Rgb{0.32, 0.07, 0.05}, seam);
    const bool longWall = std::abs(hit.normal.z) > 0.5;
    const double along = longWall ? p.x : p.z;
    const double edge = longWall ? c.halfWidth : c.halfDepth;
    if (std::abs(along) > edge - 0.18 && hit.part == 0) albedo = Rgb{0.88, 0.87, 0.83};
    auto frame = [&](double a0, double a1, double y0, double y1, Rgb inside) {
      if (along < a0 - 0.1 || along > a1 + 0.1 || p.y < y0 - 0.1 || p.y > y1 + 0.1) return;
      const bool in = along > a0 && along < a1 && p.y > y0 && p.y < y1;
      albedo = in ? inside : Rgb{0.9, 0.9, 0.86};
    };
    const Rgb glass{0.10, 0.13, 0.18};
    if (hit.part == 0 && longWall) {
      frame(-2.9, -1.7, 1.1, 2.1, glass);
      frame(1.7, 2.9, 1.1, 2.1, glass);
      if (hit.normal.z < 0.0) frame(-0.5, 0.5, 0.0, 2.1, Rgb{0.30, 0.20, 0.12});
    } else if (hit.part == 0) {
      frame(-0.6, 0.6, 1.2, 2.1, glass);
    }
  }
  out = Lit(albedo, sun * 1.3, 0.42);
  return true;
}

// A plank jetty from the near shore into the lake, on posts.
struct Jetty {
  double x = 0, z = 0, yaw = 0;  // shore end; the deck runs along local +z
  double halfWidth = 0.9, length = 15.0, deckTop = 0.55, deckThickness = 0.12;
};

bool JettyColour(const Jetty& j, Vec3 dir, double& distance, Rgb& out) {
  const Vec3 o = ToLocal(j.yaw, Vec3{0.0, kCameraHeight, 0.0} - Vec3{j.x, 0.0, j.z});
  const Vec3 d = ToLocal(j.yaw, dir);
  std::optional<BoxHit> best = IntersectBox({-j.halfWidth, j.deckTop - j.deckThickness, 0.0},
                                            {j.halfWidth, j.deckTop, j.length}, o, d);
  bool post = false;
  for (double z = 1.0; z < j.length; z += 2.5)
    for (double side : {-1.0, 1.0}) {
      const double px = side * (j.halfWidth - 0.1);
      const auto hit = IntersectBox({px - 0.09, -0.6, z - 0.09}, {px + 0.09, j.deckTop + 0.35, z + 0.09},
                                    o, d);
      if (hit && (!best || hit->t < best->t)) {
        best = hit;
        post = true;
      }
    }
  if (!best) return false;
  distance = best->t;
  const Vec3 p = o + d * best->t;
  Rgb wood{0.47, 0.38, 0.28};
  if (!post) {
    // Boards across the deck with dark gaps.
    const double board = p.z * 3.4;
    wood = wood * (0.55 + 0.45 * Smoothstep(0.0, 0.12, board - std::floor(board)));
    wood = wood * (0.9 + 0.2 * Perlin(p.x * 2.0, std::floor(board) * 0.7, kSeed + 95u));
  } else {
    wood = Rgb{0.26, 0.20, 0.15};
  }
  out = Lit(wood, Dot(ToWorld(j.yaw, best->normal), kSun) * 1.3, 0.42);
  return true;
}

bool CabinShadow(const Cabin& c, Vec3 groundPoint) {
  return IntersectCabin(c, groundPoint + Vec3{0.0, 0.01, 0.0}, kSun).part >= 0;
}

// ---------------------------------------------------------------- ground

// Positive inside the lake, negative on land; the shore is at 0.
double LakeField(double x, double z) {
  const double dx = (x - 30.0) / 330.0;
  const double dz = (z - 270.0) / 235.0;
  return 1.0 - std::hypot(dx, dz) + 0.22 * Fbm(x * 0.006, z * 0.006, 4.0, kSeed + 61u);
}

// Distance from a ground point to the path that runs from the cabin down to
// the jetty, passing in front of the knoll in a gentle S.
double PathDistance(double x, double z, const Cabin& c, Vec3 jetty) {
  const double ax = c.x;
  const double az = c.z;
  const double bx = jetty.x - ax;
  const double bz = jetty.z - az;
  const double length2 = bx * bx + bz * bz;
  const double t = Clamp01(((x - ax) * bx + (z - az) * bz) / length2);
  const double length = std::sqrt(length2);
  const double bend = 5.0 * std::sin(t * 2.0 * kPi);
  const double px = ax + bx * t + bz / length * bend;
  const double pz = az + bz * t - bx / length * bend;
  return std::hypot(x - px, z - pz);
}

double TreeShadow(const Scene& s, double x, double z) {
  double shade = 0.0;
  const double sx = -std::sin(kSunHeading);
  const double sz = -std::cos(kSunHeading);
  const double reachPerHeight = 1.0 / std::tan(kSunElevation);
  for (const Tree& t : s.trees) {
    const double dx = x - t.x;
    const double dz = z - t.z;
    const double length = t.height * reachPerHeight;
    const double along = dx * sx + dz * sz;
    if (along < -t.radius || along > length + t.radius) continue;
    const double across = std::abs(dx * sz - dz * sx);
    const double centre = t.conifer ? 0.35 : 0.62;
    const double mid = length * centre;
    const double spread = t.conifer ? 0.6 : 0.42;
    const double d = std::hypot((along - mid) / (length * spread + t.radius), across / t.radius);
    shade = std::max(shade, 1.0 - Smoothstep(0.7, 1.05, d));
  }
  return shade;
}

Rgb Ground(double phi, double e) {
  const Scene& s = TheScene();
  const double distance = kCameraHeight / std::tan(-e);
  const Vec3 p = GroundPoint(phi, distance);
  // The ray's footprint on the ground, stretched by the grazing angle.
  const double footprint = distance * kRayAngle / std::max(std::sin(-e), 1e-4);
  const double haze = 1.0 - std::exp(-distance / 2600.0);

  const double lake = LakeField(p.x, p.z);
  if (lake > 0.0) {
    // Water: the mirrored sky and land, broken by small waves.
    const double waveOct = OctavesFor(0.35, footprint, 4.0);
    const double wx = Fbm(p.x * 0.35, p.z * 0.9, waveOct, kSeed + 71u);
    const double wz = Fbm(p.x * 0.35 + 9.0, p.z * 0.9, waveOct, kSeed + 73u);
    const double tilt = 0.05 * std::min(1.0, 40.0 / distance + 0.3);
    const double reflectedE = std::max(-e + tilt * wz, 0.0);
    const double reflectedPhi = phi + tilt * wx * 0.6;
    const double cosIncidence = std::sin(-e);
    const double fresnel = 0.02 + 0.98 * std::pow(1.0 - cosIncidence, 5.0);
    const Rgb mirror = Background(reflectedPhi, reflectedE);
    Rgb water = Mix(Rgb{0.05, 0.14, 0.17}, mirror, std::min(1.0, fresnel + 0.25));
    const double glint = std::pow(std::max(Dot(Direction(reflectedPhi, reflectedE), kSun), 0.0), 900.0);
    water = water + Rgb{1.0, 0.95, 0.85} * (glint * 1.5);
    // Shallow, lighter water along the shore.
    water = Mix(Rgb{0.32, 0.36, 0.26}, water, Smoothstep(0.0, 0.03, lake));
    return Mix(water, kHaze, haze * 0.5);
  }

  const double octaves = OctavesFor(0.9, footprint, 6.0);
  const double patches = Fbm(p.x * 0.012, p.z * 0.012, 4.0, kSeed + 81u);
  const double tufts = Fbm(p.x * 0.9, p.z * 0.9, octaves, kSeed + 83u);
  // Buttercups and daisies in drifts; they fade out where a ray covers more
  // ground than a flower head.
  const double drift = Smoothstep(-0.15, 0.15, Fbm(p.x * 0.08, p.z * 0.08, 3.0, kSeed + 84u));
  const double nearness = Clamp01(1.0 - footprint * 6.0);
  const double buttercups =
      drift * nearness * Smoothstep(0.17, 0.26, Fbm(p.x * 5.5 + 3.0, p.z * 5.5, octaves, kSeed + 85u));
  const double daisies =
      drift * nearness * Smoothstep(0.19, 0.28, Fbm(p.x * 6.5 - 7.0, p.z * 6.5, octaves, kSeed + 86u));
  Rgb grass = Mix(Rgb{0.22, 0.36, 0.10}, Rgb{0.52, 0.50, 0.25}, Smoothstep(-0.15, 0.35, patches));
  grass = Mix(grass * 0.8, grass * 1.15, Clamp01(0.5 + tufts * 1.6));
  // Close by, single blades show: thin upright streaks across the view.
  const double blades = Fbm(phi * 110.0, e * 40.0, 3.0, kSeed + 91u);
  grass = grass * (1.0 + 0.45 * blades * (1.0 - Smoothstep(4.0, 20.0, distance)));
  grass = Mix(grass, Rgb{0.95, 0.82, 0.22}, 0.8 * buttercups);
  grass = Mix(grass, Rgb{0.95, 0.95, 0.92}, 0.75 * daisies);
  // Sand and pebbles along the water's edge.
  const double shore = Smoothstep(-0.045, -0.01, lake);
  Rgb ground = Mix(grass, Rgb{0.60, 0.55, 0.44} * (0.9 + 0.3 * tufts), shore);
  // The trodden path from the cabin to the jetty.
  const double path = 1.0 - Smoothstep(0.9, 1.5 + 0.4 * tufts, PathDistance(p.x, p.z, s.cabin, GroundPoint(s.jettyHeading, s.jettyDistance)));
  ground = Mix(ground, Rgb{0.52, 0.44, 0.32} * (0.9 + 0.25 * tufts), path);
  double shadow = TreeShadow(s, p.x, p.z);
  if (CabinShadow(s.cabin, p)) shadow = 1.0;
  const Rgb lit = Lit(ground, std::sin(kSunElevation) * 1.6 * (1.0 - 0.75 * shadow), 0.5);
  return Mix(lit, kHaze, haze);
}

// ---------------------------------------------------------------- rays

Rgb Trace(double phi, double e) {
  const Scene& s = TheScene();
  Rgb colour = e < 0.0 ? Ground(phi, e) : Background(phi, e);

  // Near things over the land, far to near: the solids (cabin, jetty) take
  // their turn among the trees by distance.
  struct Solid {
    double flat;  // distance along the ground
    Rgb colour;
  };
  std::array<Solid, 2> solids{};
  int count = 0;
  const Vec3 dir = Direction(phi, e);
  double distance = 0.0;
  Rgb c;
  if (CabinColour(s.cabin, dir, distance, c)) solids[count++] = {distance * std::cos(e), c};
  const Vec3 base = GroundPoint(s.jettyHeading, s.jettyDistance);
  const Jetty jetty{base.x, base.z, s.jettyHeading};
  if (JettyColour(jetty, dir, distance, c)) solids[count++] = {distance * std::cos(e), c};
  if (count == 2 && solids[0].flat < solids[1].flat) std::swap(solids[0], solids[1]);
  int next = 0;
  for (const Tree& t : s.trees) {
    if (std::abs(WrapAngle(phi - t.heading)) > t.reach) continue;
    while (next < count && solids[next].flat > t.distance) colour = solids[next++].colour;
    if (TreeColour(t, phi, e, c)) colour = Mix(c, kHaze, 1.0 - std::exp(-t.distance / 2600.0));
  }
  while (next < count) colour = solids[next++].colour;
  for (const Rock& k : s.rocks) {
    if (std::abs(WrapAngle(phi - k.heading)) > k.reach) continue;
    if (RockColour(k, phi, e, c)) colour = c;
  }
  return colour;
}

std::uint8_t ToByte(double v) {
  // A gentle shoulder keeps the sun and the snow from clipping hard.
  const double shaped = v < 0.85 ? v : 0.85 + 0.15 * std::tanh((v - 0.85) / 0.15);
  return static_cast<std::uint8_t>(std::lround(Clamp01(shaped) * 255.0));
}

void RenderRows(int firstRow, int lastRow, std::vector<std::uint8_t>& bgrx) {
  for (int y = firstRow; y < lastRow; ++y)
    for (int x = 0; x < kWidth; ++x) {
      Rgb sum;
      for (int sy = 0; sy < kSubsamples; ++sy)
        for (int sx = 0; sx < kSubsamples; ++sx) {
          const double u = (x + (sx + 0.5) / kSubsamples) / kWidth;
          const double v = (y + (sy + 0.5) / kSubsamples) / kHeight;
          sum = sum + Trace(-kPi + 2.0 * kPi * u, kPi / 2.0 - kPi * v);
        }
      const Rgb c = sum * (1.0 / (kSubsamples * kSubsamples));
      std::uint8_t* px = &bgrx[(static_cast<std::size_t>(y) * kWidth + x) * 4];
      px[0] = ToByte(c.b);
      px[1] = ToByte(c.g);
      px[2] = ToByte(c.r);
      px[3] = 0;
    }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s OUT.jpg [QUALITY]\n", argv[0]);
    return 2;
  }
  const int quality = argc == 3 ? std::atoi(argv[2]) : 95;
  if (quality < 1 || quality > 100) {
    std::fprintf(stderr, "quality must be 1 to 100\n");
    return 2;
  }

  TheScene();
  SceneRidges();
  std::vector<std::uint8_t> bgrx(static_cast<std::size_t>(kWidth) * kHeight * 4);
  // Rows interleaved in bands so both workers get sky and ground alike.
  constexpr int kWorkers = 2;
  constexpr int kBand = 16;
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([w, &bgrx] {
      for (int row = w * kBand; row < kHeight; row += kWorkers * kBand)
        RenderRows(row, std::min(row + kBand, kHeight), bgrx);
    });
  for (std::thread& t : workers) t.join();

  tjhandle tj = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(tj, bgrx.data(), kWidth, kWidth * 4, kHeight, TJPF_BGRX, &jpeg, &size,
                             TJSAMP_420, quality, TJFLAG_PROGRESSIVE | TJFLAG_ACCURATEDCT);
  if (rc != 0) {
    std::fprintf(stderr, "encoding failed: %s\n", tjGetErrorStr2(tj));
    tjDestroy(tj);
    return 1;
  }
  FILE* out = std::fopen(argv[1], "wb");
  const bool written = out && std::fwrite(jpeg, 1, size, out) == size;
  const bool closed = out && std::fclose(out) == 0;
  tjFree(jpeg);
  tjDestroy(tj);
  if (!written || !closed) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("%s: %dx%d, %lu bytes\n", argv[1], kWidth, kHeight, size);
  return 0;
}

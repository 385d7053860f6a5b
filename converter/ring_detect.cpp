#include "converter/ring_detect.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace vq {
namespace {

constexpr std::int32_t kSmallSide = 320;  // longest side of the small picture, about
constexpr std::int32_t kMinSide = 16;     // smaller frames hold no ring worth finding
// Larger frames (a 16k × 16k source) are refused: the detector keeps five
// bytes per source pixel.
constexpr std::int64_t kMaxPixels = std::int64_t{1} << 28;
constexpr int kRays = 360;                // rays of the exact fit
constexpr int kProfileAngles = 360;       // rays of the rough radial profile
// Texture and frame-to-frame change lift the ring above its surroundings in
// the profile even where the scene is dark; in brightness units per unit.
constexpr float kTextureWeight = 2.0f;
constexpr float kChangeWeight = 2.0f;
// Edges and levels are compared as ratios of brightness (logarithms), the way
// the eye sees them: the blind centre and the surround are dark next to any
// scene, while the scene's own steps (a pavement against a house) are smaller
// ratios even where they are as many grey levels. The floor keeps the noise of
// near-black pixels from looking like contrast.
constexpr float kDarkFloor = 16.0f;
// The smallest step along a ray that counts as an edge: 15 % brighter on one
// side, above what noise and JPEG blocks make after the ray's averaging.
constexpr float kMinEdge = 0.14f;
// How far either side of a rough radius a ray looks for the edge, at most.
constexpr float kLongestReach = 500.0f;

// Brightness 0..255 of a BGRX pixel (Rec. 601 weights in 1/256).
inline std::uint32_t Luma(std::uint32_t p) {
  return (((p >> 16) & 0xFFu) * 77u + ((p >> 8) & 0xFFu) * 150u + (p & 0xFFu) * 29u) >> 8;
}

std::size_t Index(int x, int y, int w) { return static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + x; }

// 3 × 3 mean, the border clamped.
std::vector<float> Box3(const std::vector<float>& in, int w, int h) {
  std::vector<float> across(in.size()), out(in.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      across[Index(x, y, w)] =
          in[Index(std::max(x - 1, 0), y, w)] + in[Index(x, y, w)] + in[Index(std::min(x + 1, w - 1), y, w)];
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      out[Index(x, y, w)] = (across[Index(x, std::max(y - 1, 0), w)] + across[Index(x, y, w)] +
                             across[Index(x, std::min(y + 1, h - 1), w)]) *
                            (1.0f / 9.0f);
  return out;
}

// Sobel gradient in brightness per pixel; the border row and column stay 0.
void Gradient(const std::vector<float>& in, int w, int h, std::vector<float>& gx, std::vector<float>& gy) {
  gx.assign(in.size(), 0.0f);
  gy.assign(in.size(), 0.0f);
  for (int y = 1; y + 1 < h; ++y)
    for (int x = 1; x + 1 < w; ++x) {
      const float a = in[Index(x - 1, y - 1, w)], b = in[Index(x, y - 1, w)], c = in[Index(x + 1, y - 1, w)];
      const float d = in[Index(x - 1, y, w)], f = in[Index(x + 1, y, w)];
      const float g = in[Index(x - 1, y + 1, w)], k = in[Index(x, y + 1, w)], l = in[Index(x + 1, y + 1, w)];
      gx[Index(x, y, w)] = ((c + 2 * f + l) - (a + 2 * d + g)) * 0.125f;
      gy[Index(x, y, w)] = ((g + 2 * k + l) - (a + 2 * b + c)) * 0.125f;
    }
}

// The centre of the ring in small-picture pixels: the point most gradient
// lines pass through. False when the picture has no gradients at all.
bool FindCentre(const std::vector<float>& mean, int w, int h, float& cx, float& cy) {
  const std::vector<float> smooth = Box3(mean, w, h);
  std::vector<float> gx, gy;
  Gradient(smooth, w, h, gx, gy);
  std::vector<float> magnitude(smooth.size());
  for (std::size_t i = 0; i < magnitude.size(); ++i) magnitude[i] = std::sqrt(gx[i] * gx[i] + gy[i] * gy[i]);
  // The strongest eighth of the gradients vote, flat noise never; every other
  // pixel is enough, the lines are long.
  std::vector<float> sorted = magnitude;
  const auto nth = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() * 7 / 8);
  std::nth_element(sorted.begin(), nth, sorted.end());
  const float threshold = std::max(*nth, 1.0f);

  std::vector<float> votes(smooth.size(), 0.0f);
  const float reach = 0.75f * static_cast<float>(std::max(w, h));
  bool any = false;
  for (int y = 1; y + 1 < h; ++y)
    for (int x = 1 + (y & 1); x + 1 < w; x += 2) {
      const std::size_t i = Index(x, y, w);
      if (magnitude[i] < threshold) continue;
      any = true;
      const float ux = gx[i] / magnitude[i], uy = gy[i] / magnitude[i];
      for (const float dir : {1.0f, -1.0f}) {
        // Walk in whole steps; the +0.5 makes the truncation a rounding.
        const float sx = dir * ux, sy = dir * uy;
        float vx = static_cast<float>(x) + 0.5f + 2.0f * sx, vy = static_cast<float>(y) + 0.5f + 2.0f * sy;
        for (float t = 2.0f; t < reach; t += 1.0f, vx += sx, vy += sy) {
          if (vx < 0.0f || vy < 0.0f || vx >= static_cast<float>(w) || vy >= static_cast<float>(h)) break;
          votes[Index(static_cast<int>(vx), static_cast<int>(vy), w)] += 1.0f;
        }
      }
    }
  if (!any) return false;
  const std::vector<float> peak = Box3(Box3(votes, w, h), w, h);
  const auto best = std::max_element(peak.begin(), peak.end()) - peak.begin();
  const int bx = static_cast<int>(best % w), by = static_cast<int>(best / w);
  // The centroid of the votes around the peak places it between pixels.
  double sum = 0, sx = 0, sy = 0;
  for (int y = std::max(by - 2, 0); y <= std::min(by + 2, h - 1); ++y)
    for (int x = std::max(bx - 2, 0); x <= std::min(bx + 2, w - 1); ++x) {
      const double v = peak[Index(x, y, w)];
      sum += v, sx += v * x, sy += v * y;
    }
  cx = static_cast<float>(sx / sum);
  cy = static_cast<float>(sy / sum);
  return true;
}

// Rough inner and outer radii (small-picture pixels) around the centre: the
// radial profile of the ring measure split into inside, ring and outside, the
// three runs each as flat as can be, the ring the highest.
bool RoughRadii(const std::vector<float>& measure, int w, int h, float cx, float cy, float& inner, float& outer) {
  const float far = std::max({std::hypot(cx, cy), std::hypot(w - 1 - cx, cy), std::hypot(cx, h - 1 - cy),
                              std::hypot(w - 1 - cx, h - 1 - cy)});
  const int radii = static_cast<int>(far) + 1;
  std::vector<double> sum(radii, 0.0);
  std::vector<int> count(radii, 0);
  for (int a = 0; a < kProfileAngles; ++a) {
    const double angle = 2.0 * std::numbers::pi * a / kProfileAngles;
    const float ca = static_cast<float>(std::cos(angle)), sa = static_cast<float>(std::sin(angle));
    for (int r = 0; r < radii; ++r) {
      const float x = cx + static_cast<float>(r) * ca + 0.5f, y = cy + static_cast<float>(r) * sa + 0.5f;
      if (x < 0.0f || y < 0.0f || x >= static_cast<float>(w) || y >= static_cast<float>(h)) break;
      sum[r] += measure[Index(static_cast<int>(x), static_cast<int>(y), w)];
      ++count[r];
    }
  }
  // Radii seen along enough rays to stand for their circle.
  std::vector<float> radius, value;
  for (int r = 0; r < radii; ++r)
    if (count[r] >= kProfileAngles / 16) {
      radius.push_back(static_cast<float>(r));
      value.push_back(static_cast<float>(sum[r] / count[r]));
    }
  const int n = static_cast<int>(value.size());
  if (n < 8) return false;
  std::vector<double> s1(n + 1, 0.0), s2(n + 1, 0.0);
  for (int i = 0; i < n; ++i) {
    s1[i + 1] = s1[i] + value[i];
    s2[i + 1] = s2[i] + static_cast<double>(value[i]) * value[i];
  }
  const auto mean = [&](int from, int to) { return (s1[to] - s1[from]) / (to - from); };
  const auto spread = [&](int from, int to) {
    const double s = s1[to] - s1[from];
    return s2[to] - s2[from] - s * s / (to - from);
  };
  double best = -1.0;
  int bestA = 0, bestB = 0;
  for (int a = 2; a < n; ++a)
    for (int b = a + 3; b + 2 <= n; ++b) {
      const double ring = mean(a, b);
      if (ring <= mean(0, a) || ring <= mean(b, n)) continue;
      const double sse = spread(0, a) + spread(a, b) + spread(b, n);
      if (best < 0 || sse < best) best = sse, bestA = a, bestB = b;
    }
  if (best < 0) return false;
  inner = 0.5f * (radius[bestA - 1] + radius[bestA]);
  outer = 0.5f * (radius[bestB - 1] + radius[bestB]);
  return true;
}

// The mean brightness of the added frames at source size, read between pixels.
struct MeanPicture {
  const std::uint32_t* sum;
  int w, h;
  float scale;  // 1 / frames

  float At(float x, float y) const {
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
    const std::uint32_t* p = sum + Index(x0, y0, w);
    const float top = static_cast<float>(p[0]) + fx * (static_cast<float>(p[1]) - static_cast<float>(p[0]));
    const float bottom =
        static_cast<float>(p[w]) + fx * (static_cast<float>(p[w + 1]) - static_cast<float>(p[w]));
    return (top + fy * (bottom - top)) * scale;
  }
};

struct EdgePoint {
  float x = 0, y = 0;
  float strength = 0;  // brightness step, signed: positive when it falls outwards
  int circle = 0;      // 0 outer, 1 inner
};

// Along ray (ca, sa) from the centre, radii lo..hi: the strongest edge of the
// wanted sign (+1 falling outwards, −1 rising, 0 either). False when the
// search leaves the frame.
bool RayEdge(const MeanPicture& picture, float cx, float cy, float ca, float sa, float lo, float hi, int sign,
             EdgePoint& out) {
  constexpr float kAcross = 1.5f;  // the ray is three samples wide, this far apart
  const float margin = kAcross + 1.0f;
  const auto inside = [&](float r) {
    const float x = cx + r * ca, y = cy + r * sa;
    return x >= margin && y >= margin && x <= static_cast<float>(picture.w) - 1 - margin &&
           y <= static_cast<float>(picture.h) - 1 - margin;
  };
  lo = std::max(lo, 3.0f);
  if (hi - lo < 2.0f || !inside(lo - 2.0f) || !inside(hi + 2.0f)) return false;
  const int steps = static_cast<int>(hi - lo) + 5;
  std::array<float, 2 * static_cast<int>(kLongestReach) + 8> profile{};
  if (steps > static_cast<int>(profile.size())) return false;
  for (int i = 0; i < steps; ++i) {
    const float r = lo - 2.0f + static_cast<float>(i);
    const float x = cx + r * ca, y = cy + r * sa;
    profile[i] = std::log(kDarkFloor + (picture.At(x, y) + picture.At(x - kAcross * sa, y + kAcross * ca) +
                                        picture.At(x + kAcross * sa, y - kAcross * ca)) *
                                           (1.0f / 3.0f));
  }
  // Step across ±2 pixels: inner pair minus outer pair, as a log ratio.
  const auto step = [&](int i) { return (profile[i - 1] + profile[i - 2] - profile[i + 1] - profile[i + 2]) * 0.5f; };
  int best = -1;
  float bestValue = 0;
  for (int i = 2; i + 2 < steps; ++i) {
    const float v = step(i);
    const float score = sign == 0 ? std::fabs(v) : v * static_cast<float>(sign);
    if (best < 0 || score > bestValue) best = i, bestValue = score;
  }
  if (best < 0) return false;
  float offset = 0;
  if (best > 2 && best + 3 < steps) {
    const float a = std::fabs(step(best - 1)), b = std::fabs(step(best)), c = std::fabs(step(best + 1));
    const float bend = a - 2 * b + c;
    if (bend < 0) offset = std::clamp(0.5f * (a - c) / bend, -0.5f, 0.5f);
  }
  const float r = lo - 2.0f + static_cast<float>(best) + offset;
  out.x = cx + r * ca;
  out.y = cy + r * sa;
  out.strength = step(best);
  return true;
}

struct Circles {
  double cx = 0, cy = 0;
  double radius[2] = {0, 0};  // outer, inner
};

// Least-squares fit of two concentric circles (x² + y² + Dx + Ey + F_k = 0,
// linear in D, E, F0, F1) to the points flagged in `use`.
bool FitConcentric(const std::vector<EdgePoint>& points, const std::vector<char>& use, double ox, double oy,
                   Circles& fit) {
  double m[4][5] = {};
  int counts[2] = {0, 0};
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!use[i]) continue;
    const double x = points[i].x - ox, y = points[i].y - oy;
    const double row[4] = {x, y, points[i].circle == 0 ? 1.0 : 0.0, points[i].circle == 1 ? 1.0 : 0.0};
    const double rhs = -(x * x + y * y);
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 4; ++c) m[r][c] += row[r] * row[c];
      m[r][4] += row[r] * rhs;
    }
    ++counts[points[i].circle];
  }
  if (counts[0] < 8 || counts[1] < 8) return false;
  for (int col = 0; col < 4; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 4; ++r)
      if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
    if (std::fabs(m[pivot][col]) < 1e-9) return false;
    for (int c = 0; c < 5; ++c) std::swap(m[col][c], m[pivot][c]);
    for (int r = 0; r < 4; ++r) {
      if (r == col) continue;
      const double f = m[r][col] / m[col][col];
      for (int c = col; c < 5; ++c) m[r][c] -= f * m[col][c];
    }
  }
  const double d = m[0][4] / m[0][0], e = m[1][4] / m[1][1];
  fit.cx = ox - d / 2;
  fit.cy = oy - e / 2;
  for (int k = 0; k < 2; ++k) {
    const double f = m[2 + k][4] / m[2 + k][2 + k];
    const double r2 = d * d / 4 + e * e / 4 - f;
    if (r2 <= 0) return false;
    fit.radius[k] = std::sqrt(r2);
  }
  return true;
}

double Residual(const EdgePoint& p, const Circles& c) {
  return std::fabs(std::hypot(p.x - c.cx, p.y - c.cy) - c.radius[p.circle]);
}

// Fits, then drops the points far from the fit and fits again.
bool RobustFit(const std::vector<EdgePoint>& points, Circles& fit) {
  std::vector<char> use(points.size(), 1);
  const double ox = fit.cx, oy = fit.cy;
  for (int round = 0; round < 4; ++round) {
    if (!FitConcentric(points, use, ox, oy, fit)) return false;
    for (int k = 0; k < 2; ++k) {
      std::vector<double> residuals;
      for (const EdgePoint& p : points)
        if (p.circle == k) residuals.push_back(Residual(p, fit));
      if (residuals.empty()) return false;
      const auto mid = residuals.begin() + static_cast<std::ptrdiff_t>(residuals.size() / 2);
      std::nth_element(residuals.begin(), mid, residuals.end());
      // Three robust deviations, but never tighter than a pixel.
      const double limit = std::max(1.0, 3.0 * 1.4826 * *mid);
      for (std::size_t i = 0; i < points.size(); ++i)
        if (points[i].circle == k) use[i] = Residual(points[i], fit) <= limit;
    }
  }
  return FitConcentric(points, use, ox, oy, fit);
}

// How far either side of a circle the edge is looked for.
struct Reach {
  float outer, inner;
};

Reach WideReach(const Circles& c) {
  return {std::clamp(0.1f * static_cast<float>(c.radius[0]), 6.0f, kLongestReach),
          std::clamp(0.3f * static_cast<float>(c.radius[1]), 4.0f, kLongestReach)};
}

Reach NarrowReach(const Circles& c) {
  return {std::max(3.0f, 0.03f * static_cast<float>(c.radius[0])),
          std::max(3.0f, 0.06f * static_cast<float>(c.radius[1]))};
}

// The edge points of both circles along kRays rays; `visible` counts the rays
// whose search stayed inside the frame, per circle.
std::vector<EdgePoint> FindEdges(const MeanPicture& picture, const Circles& c, Reach reach, const int sign[2],
                                 int visible[2], int rayStep = 1) {
  std::vector<EdgePoint> points;
  visible[0] = visible[1] = 0;
  const float cx = static_cast<float>(c.cx), cy = static_cast<float>(c.cy);
  for (int a = 0; a < kRays; a += rayStep) {
    const double angle = 2.0 * std::numbers::pi * a / kRays;
    const float ca = static_cast<float>(std::cos(angle)), sa = static_cast<float>(std::sin(angle));
    for (int k = 0; k < 2; ++k) {
      const float r = static_cast<float>(c.radius[k]);
      const float half = k == 0 ? reach.outer : std::min(reach.inner, 0.9f * r);
      EdgePoint p;
      if (!RayEdge(picture, cx, cy, ca, sa, r - half, r + half, sign[k], p)) continue;
      ++visible[k];
      p.circle = k;
      points.push_back(p);
    }
  }
  return points;
}

// The sign most of the edges of each circle have: whether the ring is
// brighter than what lies outside it, and than what lies inside it.
void MajoritySign(const std::vector<EdgePoint>& points, int sign[2]) {
  float votes[2] = {0, 0};
  for (const EdgePoint& p : points) votes[p.circle] += p.strength > 0 ? 1.0f : -1.0f;
  sign[0] = votes[0] >= 0 ? 1 : -1;
  sign[1] = votes[1] >= 0 ? 1 : -1;
}

}  // namespace

bool RingDetector::AddFrame(const std::uint32_t* pixels, std::int32_t width, std::int32_t height, bool bottomUp) {
  if (pixels == nullptr || width < kMinSide || height < kMinSide ||
      std::int64_t{width} * height > kMaxPixels)
    return false;
  if (m_frames == 0) {
    m_width = width;
    m_height = height;
    m_scale = std::max(1, (std::max(width, height) + kSmallSide - 1) / kSmallSide);
    m_smallW = width / m_scale;
    m_smallH = height / m_scale;
    const std::size_t full = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const std::size_t small = static_cast<std::size_t>(m_smallW) * static_cast<std::size_t>(m_smallH);
    m_lumaSum.assign(full, 0);
    m_luma.assign(full, 0);
    m_small.assign(small, 0.0f);
    m_smallSum.assign(small, 0.0f);
    m_textureSum.assign(small, 0.0f);
    m_changeSum.assign(small, 0.0f);
  } else if (width != m_width || height != m_height) {
    return false;
  }
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* row = pixels + Index(0, bottomUp ? height - 1 - y : y, width);
    std::uint8_t* luma = m_luma.data() + Index(0, y, width);
    std::uint32_t* sum = m_lumaSum.data() + Index(0, y, width);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t l = Luma(row[x]);
      luma[x] = static_cast<std::uint8_t>(l);
      sum[x] += l;
    }
  }
  // The small picture: the mean of each scale × scale block.
  const float blockScale = 1.0f / static_cast<float>(m_scale * m_scale);
  std::vector<std::uint32_t> blocks(m_smallW);
  for (int sy = 0; sy < m_smallH; ++sy) {
    std::fill(blocks.begin(), blocks.end(), 0u);
    for (int y = sy * m_scale; y < (sy + 1) * m_scale; ++y) {
      const std::uint8_t* luma = m_luma.data() + Index(0, y, width);
      for (int sx = 0; sx < m_smallW; ++sx)
        for (int x = sx * m_scale; x < (sx + 1) * m_scale; ++x) blocks[sx] += luma[x];
    }
    for (int sx = 0; sx < m_smallW; ++sx)
      m_small[Index(sx, sy, m_smallW)] = static_cast<float>(blocks[sx]) * blockScale;
  }
  std::vector<float> gx, gy;
  Gradient(m_small, m_smallW, m_smallH, gx, gy);
  for (std::size_t i = 0; i < m_small.size(); ++i) {
    m_smallSum[i] += m_small[i];
    m_textureSum[i] += std::sqrt(gx[i] * gx[i] + gy[i] * gy[i]);
    if (m_frames > 0) m_changeSum[i] += std::fabs(m_small[i] - m_smallPrev[i]);
  }
  m_smallPrev = m_small;
  ++m_frames;
  return true;
}

RingDetection RingDetector::Detect() const {
  RingDetection result;
  if (m_frames == 0) return result;
  const int w = m_smallW, h = m_smallH;
  const float perFrame = 1.0f / static_cast<float>(m_frames);
  const float perChange = m_frames > 1 ? 1.0f / static_cast<float>(m_frames - 1) : 0.0f;
  std::vector<float> mean(m_smallSum.size()), texture(m_smallSum.size()), change(m_smallSum.size());
  for (std::size_t i = 0; i < mean.size(); ++i) {
    mean[i] = m_smallSum[i] * perFrame;
    texture[i] = m_textureSum[i] * perFrame;
    change[i] = m_changeSum[i] * perChange;
  }
  float scx = 0, scy = 0, sInner = 0, sOuter = 0;
  if (!FindCentre(mean, w, h, scx, scy)) return result;
  texture = Box3(texture, w, h);
  change = Box3(change, w, h);
  std::vector<float> measure(mean.size());
  for (std::size_t i = 0; i < measure.size(); ++i)
    measure[i] = std::log(kDarkFloor + mean[i] + kTextureWeight * texture[i] + kChangeWeight * change[i]);
  if (!RoughRadii(measure, w, h, scx, scy, sInner, sOuter)) return result;

  // Small-picture pixel centres to source pixel centres.
  const float s = static_cast<float>(m_scale);
  Circles circles;
  circles.cx = (scx + 0.5f) * s - 0.5f;
  circles.cy = (scy + 0.5f) * s - 0.5f;
  circles.radius[0] = sOuter * s;
  circles.radius[1] = sInner * s;

  const MeanPicture picture{m_lumaSum.data(), m_width, m_height, perFrame};
  int visible[2] = {0, 0};
  const int anySign[2] = {0, 0};
  int sign[2];
  MajoritySign(FindEdges(picture, circles, WideReach(circles), anySign, visible, 4), sign);
  const std::vector<EdgePoint> points = FindEdges(picture, circles, WideReach(circles), sign, visible);
  if (!RobustFit(points, circles)) return result;
  // Then closer: the band around the fit holds the ring's edge alone.
  int narrowVisible[2];
  const std::vector<EdgePoint> narrow = FindEdges(picture, circles, NarrowReach(circles), sign, narrowVisible);
  if (!RobustFit(narrow, circles)) return result;

  int onCircle[2] = {0, 0};
  // The share of rays whose strongest edge in the wide search lies on the
  // final circles is the confidence.
  for (const EdgePoint& p : points) {
    const double tolerance = 1.5 + 0.01 * circles.radius[p.circle];
    if (std::fabs(p.strength) >= kMinEdge && Residual(p, circles) <= tolerance) ++onCircle[p.circle];
  }
  if (visible[0] == 0 || visible[1] == 0) return result;
  const double outerShare = static_cast<double>(onCircle[0]) / visible[0];
  const double innerShare = static_cast<double>(onCircle[1]) / visible[1];
  // Less than a third of the outer circle in the frame is too little to trust.
  const double seen = std::min(1.0, 3.0 * visible[0] / kRays);
  double confidence = outerShare * innerShare * seen;
  const double outer = circles.radius[0], inner = circles.radius[1];
  // A doughnut fills much of the frame, and its blind centre is a real hole:
  // a tiny inner circle fits any spot.
  const bool plausible = inner >= std::max(3.0, 0.1 * outer) && inner <= 0.85 * outer &&
                         outer >= 0.15 * std::min(m_width, m_height) && circles.cx >= 0 && circles.cy >= 0 &&
                         circles.cx <= m_width - 1 && circles.cy <= m_height - 1;
  if (!plausible) confidence = 0;
  result.confidence = static_cast<float>(std::clamp(confidence, 0.0, 1.0));
  result.circles = {static_cast<float>(circles.cx), static_cast<float>(circles.cy), static_cast<float>(outer),
                    static_cast<float>(inner)};
  return result;
}

RingDetection DetectRing(const std::uint32_t* pixels, std::int32_t width, std::int32_t height, bool bottomUp) {
  RingDetector detector;
  if (!detector.AddFrame(pixels, width, height, bottomUp)) return {};
  return detector.Detect();
}

RingCircles CirclesFromGeometry(const RingGeometry& geometry, std::int32_t srcW, std::int32_t srcH) {
  const ConversionGeometry g = DeriveGeometry(geometry, srcW, srcH);
  return {static_cast<float>(g.cutX) + static_cast<float>(g.cutW) / 2.0f - 0.5f,
          static_cast<float>(g.cutY) + static_cast<float>(g.cutH) / 2.0f - 0.5f, static_cast<float>(g.n),
          static_cast<float>(g.innerSrc)};
}

RingGeometry GeometryFromCircles(const RingCircles& c, std::int32_t srcW, std::int32_t srcH) {
  const float rx = static_cast<float>(srcW) / 600.0f, ry = static_cast<float>(srcH) / 440.0f;
  const auto near = [](float v) { return static_cast<std::int32_t>(std::lround(v)); };
  const auto squared = [](float v) { return v * v; };
  RingGeometry best = DefaultRingGeometry();
  // Y-pos and Y-size: the outer radius (N) and the centre's row.
  float bestError = -1;
  const std::int32_t ySize0 = near(2.0f * c.outer / ry), yPos0 = near((c.cy + 0.5f - c.outer) / ry);
  for (std::int32_t ySize = ySize0 - 3; ySize <= ySize0 + 3; ++ySize)
    for (std::int32_t yPos = yPos0 - 3; yPos <= yPos0 + 3; ++yPos) {
      const RingCircles got = CirclesFromGeometry({0, yPos, 0, ySize, 0}, srcW, srcH);
      const float error = squared(got.outer - c.outer) + squared(got.cy - c.cy);
      if (bestError < 0 || error < bestError) bestError = error, best.yPos = yPos, best.ySize = ySize;
    }
  // X-pos and X-size: the centre's column, the cut area square in source pixels.
  const std::int32_t cutH = DeriveGeometry(best, srcW, srcH).cutH;
  const std::int32_t xSize0 = near(static_cast<float>(cutH) / rx);
  const std::int32_t xPos0 = near((c.cx + 0.5f - static_cast<float>(cutH) / 2.0f) / rx);
  bestError = -1;
  for (std::int32_t xSize = xSize0 - 2; xSize <= xSize0 + 2; ++xSize)
    for (std::int32_t xPos = xPos0 - 3; xPos <= xPos0 + 3; ++xPos) {
      RingGeometry g = best;
      g.xPos = xPos, g.xSize = xSize;
      const ConversionGeometry d = DeriveGeometry(g, srcW, srcH);
      const float cx = static_cast<float>(d.cutX) + static_cast<float>(d.cutW) / 2.0f - 0.5f;
      const float error = squared(cx - c.cx) + 0.01f * squared(static_cast<float>(d.cutW - d.cutH));
      if (bestError < 0 || error < bestError) bestError = error, best.xPos = xPos, best.xSize = xSize;
    }
  // The inner radius is scaled by rx alone.
  bestError = -1;
  const std::int32_t inner0 = near(c.inner / rx);
  for (std::int32_t inner = inner0 - 2; inner <= inner0 + 2; ++inner) {
    RingGeometry g = best;
    g.innerRadius = inner;
    const float error = squared(static_cast<float>(DeriveGeometry(g, srcW, srcH).innerSrc) - c.inner);
    if (bestError < 0 || error < bestError) bestError = error, best.innerRadius = inner;
  }
  return best;
}

}  // namespace vq

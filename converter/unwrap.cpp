/*
 * Unwraps the ring of a doughnut frame into a panorama through a per-geometry map.
 * BuildUnwrapPlanRows turns each output pixel into a ring position, with the angle taken from its
 * column and the radius from its row. For each pixel it stores the cut-buffer index of its 4 × 4
 * neighbourhood and eight cubic weights; CutFromFrame fills the cut buffer that these indices
 * address. Unwrap gathers and sums each mapped pixel, two at a time on AVX2 processors, and writes
 * only blue, green and red. PrepareRingUnwrap keeps the whole map for repeated UnwrapFrame calls,
 * while UnwrapPicture builds it band by band for one picture and then frees the cut buffer.
 */
#include "converter/unwrap.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/effects.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// Enables the two-pixel kernel at compile time only; Unwrap still asks the processor before taking
// it.
#define VQ_UNWRAP_AVX2 1
#endif

namespace vq {

// Worked values: t = 0 gives 0, 1, 0, 0, so a position on a node copies that node; t = 0.5 gives
// about −0.0625, 0.5625, 0.5625, −0.0625.
void CubicWeights(float t, float w[4]) {
  // Lagrange weights for the nodes −1, 0, 1, 2, in exactly this form: the
  // constants and the order of operations fix the rounding of every result.
  w[0] = ((-0.16667f * t + 0.5f) * t - 0.33333f) * t;
  w[1] = ((0.5f * t - 1.0f) * t - 0.5f) * t + 1.0f;
  w[2] = ((1.0f - t) * t * 0.5f + 1.0f) * t;
  w[3] = (t * t - 1.0f) * t * 0.16667f;
}

void CutFromFrame(const std::uint32_t* frame, const ConversionGeometry& g, std::uint32_t* cut) {
  // Cut column c comes from picture column cutX + cutW − 1 − c; keep the c whose
  // column lies inside the frame.
  const std::int64_t right = std::int64_t{g.cutX} + g.cutW - 1;
  // Example: cutX = −2, cutW = 6, srcW = 3 gives right = 3, cFirst = 1 and cEnd = 4, so c = 1..3
  // read columns 2, 1, 0, and c = 0, 4, 5 are left as they were.
  const std::int64_t cFirst = std::max<std::int64_t>(0, right - (g.srcW - 1));
  const std::int64_t cEnd = std::min<std::int64_t>(g.cutW, right + 1);
  // Nothing to copy when the cut area lies wholly left or right of the frame.
  if (cFirst >= cEnd) return;
  for (std::int64_t m = 0; m < g.cutH; ++m) {
    const std::int64_t pictureRow = std::int64_t{g.cutY} + g.cutH - 1 - m;
    // Rows outside the frame are skipped; every call with the same geometry writes the same
    // positions, so the unwritten ones keep the zeros PrepareBuffers put there.
    if (pictureRow < 0 || pictureRow >= g.srcH) continue;
    // The frame is stored bottom-up, so picture row r sits in stored row srcH − 1 − r; src points
    // at column right of that row.
    const std::uint32_t* src = frame + (g.srcH - 1 - pictureRow) * g.srcW + right;
    // Copies columns right − (cEnd − 1) .. right − cFirst backwards, so column right − cFirst
    // lands at c = cFirst and higher c take columns further left.
    std::reverse_copy(src - (cEnd - 1), src - cFirst + 1, cut + m * g.cutW + cFirst);
  }
}

namespace {

// The map of unwrap rows y0..y1−1; its taps index the whole cut buffer.
bool BuildUnwrapPlanRows(const ConversionGeometry& g, std::int32_t y0, std::int32_t y1, UnwrapPlan& plan,
                         std::string& error) {
  // Rows y0..y1 − 1 only: entry p of tap and weights belongs to unwrap row y0 + p / outW, column p
  // % outW.
  const std::size_t pixels = static_cast<std::size_t>(y1 - y0) * static_cast<std::size_t>(g.outW);
  std::vector<float> sinTheta, cosTheta;
  try {
    // −1 marks a pixel left unchanged; pixels whose neighbourhood leaves the cut buffer keep it.
    plan.tap.assign(pixels, -1);
    plan.weights.assign(pixels * 8, 0.0f);
    sinTheta.resize(static_cast<std::size_t>(g.outW));
    cosTheta.resize(static_cast<std::size_t>(g.outW));
  } catch (const std::bad_alloc&) {
    // Resetting the plan drops any partly assigned vectors, so a failed build leaves no map of the
    // wrong size.
    plan = {};
    error = "Not enough memory for the unwrap of a " + std::to_string(g.outW) + " x " +
            std::to_string(g.n) + " panorama.";
    return false;
  }
  plan.geometry = g;

  // θ grows with the column and ρ with the row, both offset by h. With n = 10, h = 4 and yo = 4.5,
  // so row 0 gets ρ = −0.5 and row 9 gets ρ = 8.5.
  const std::int32_t h = (g.n - 2) / 2;
  const float xo = static_cast<float>(g.outW) / 2.0f - 0.5f;
  const float yo = static_cast<float>(g.n) / 2.0f - 0.5f;
  // cx, cy: the centre of the cut buffer, around which the ring position turns.
  const float cx = static_cast<float>(g.cutW) / 2.0f - 0.5f;
  const float cy = static_cast<float>(g.cutH) / 2.0f - 0.5f;
  // θ depends on the column only; the values are the same ones a per-pixel
  // evaluation would produce.
  for (std::int32_t x = 0; x < g.outW; ++x) {
    const float dx = static_cast<float>(x) - xo;
    const float theta = g.k * (static_cast<float>(h) + dx);
    sinTheta[static_cast<std::size_t>(x)] = std::sin(theta);
    cosTheta[static_cast<std::size_t>(x)] = std::cos(theta);
  }
  std::size_t p = 0;
  for (std::int32_t y = y0; y < y1; ++y) {
    const float dy = static_cast<float>(y) - yo;
    const float rho = static_cast<float>(h) + dy;
    for (std::int32_t x = 0; x < g.outW; ++x, ++p) {
      const float u = cx + sinTheta[static_cast<std::size_t>(x)] * rho;
      const float v = cy + cosTheta[static_cast<std::size_t>(x)] * rho;
      // Nearest node under the default rounding mode; u − iu is then within −0.5..0.5, the range
      // CubicWeights expects.
      const long iu = std::lrint(u);
      const long iv = std::lrint(v);
      // The four taps iu − 1 .. iu + 2 and iv − 1 .. iv + 2 must all lie inside the cut buffer:
      // with cutW = 100, iu may be 1..97.
      if (iu - 1 < 0 || iv - 1 < 0 || iu - 1 > g.cutW - 4 || iv - 1 > g.cutH - 4) continue;
      // Index of the top-left tap; Interpolate reads three more columns to the right and three
      // more rows down from it.
      plan.tap[p] = static_cast<std::int32_t>((iv - 1) * g.cutW + (iu - 1));
      // Slots 0..3 weight the columns (from u), slots 4..7 the rows (from v).
      CubicWeights(u - static_cast<float>(iu), &plan.weights[p * 8]);
      CubicWeights(v - static_cast<float>(iv), &plan.weights[p * 8 + 4]);
    }
  }
  return true;
}

}  // namespace

bool BuildUnwrapPlan(const ConversionGeometry& g, UnwrapPlan& plan, std::string& error) {
  // The whole map at once, every unwrap row, to be kept and reused frame after frame.
  return BuildUnwrapPlanRows(g, 0, g.n, plan, error);
}

namespace {

#if defined(__SSE2__)
// The four bytes of each of four neighbouring pixels as float lanes.
inline void Widen(const std::uint32_t* px, __m128 out[4]) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px));
  // Zero-extends bytes to 16 and then 32 bits: the byte unpacks give pixels 0–1 and 2–3, the word
  // unpacks split each pair, so out[j] holds pixel j's four bytes.
  const __m128i lo = _mm_unpacklo_epi8(bytes, zero);
  const __m128i hi = _mm_unpackhi_epi8(bytes, zero);
  out[0] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero));
  out[1] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero));
  out[2] = _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero));
  out[3] = _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero));
}

template <int I>
inline __m128 Lane(__m128 v) {
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(I, I, I, I));
}

// Each lane (one channel) sees the same single-precision operations in the same
// order as the scalar sums: ((w0·p0 + w1·p1) + w2·p2) + w3·p3, across then down.
inline std::uint32_t Interpolate(const std::uint32_t* top, std::int32_t stride, const float* w) {
  // w holds the four across weights, then the four down ones, as BuildUnwrapPlanRows stores them.
  const __m128 wx = _mm_loadu_ps(w);
  const __m128 wy = _mm_loadu_ps(w + 4);
  const __m128 wx0 = Lane<0>(wx), wx1 = Lane<1>(wx), wx2 = Lane<2>(wx), wx3 = Lane<3>(wx);
  __m128 rows[4];
  for (int r = 0; r < 4; ++r) {
    __m128 p[4];
    Widen(top + r * stride, p);
    // One row's horizontal sum for all four channels at once; the fourth lane is computed too, and
    // the caller masks it off.
    rows[r] = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(wx0, p[0]), _mm_mul_ps(wx1, p[1])),
                                    _mm_mul_ps(wx2, p[2])),
                         _mm_mul_ps(wx3, p[3]));
  }
  const __m128 sum =
      _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(Lane<0>(wy), rows[0]), _mm_mul_ps(Lane<1>(wy), rows[1])),
                            _mm_mul_ps(Lane<2>(wy), rows[2])),
                 _mm_mul_ps(Lane<3>(wy), rows[3]));
  // cvtps2dq rounds to nearest even under the default rounding mode; the two
  // saturating packs clamp to 0..255.
  const __m128i i32 = _mm_cvtps_epi32(sum);
  const __m128i i16 = _mm_packs_epi32(i32, i32);
  // The low 32 bits of the packed result are the four channel bytes in pixel order.
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(i16, i16)));
}
#else
// Only blue, green and red are computed; the fourth byte of the result stays zero.
inline std::uint32_t Interpolate(const std::uint32_t* top, std::int32_t stride, const float* w) {
  std::uint32_t out = 0;
  for (int ch = 0; ch < 3; ++ch) {
    float rows[4];
    for (int r = 0; r < 4; ++r) {
      const std::uint32_t* row = top + r * stride;
      const auto v = [&](int j) { return static_cast<float>((row[j] >> (8 * ch)) & 0xFF); };
      rows[r] = w[0] * v(0) + w[1] * v(1) + w[2] * v(2) + w[3] * v(3);
    }
    const float sum = w[4] * rows[0] + w[5] * rows[1] + w[6] * rows[2] + w[7] * rows[3];
    // lrint rounds to nearest even under the default mode, as cvtps2dq does; the clamp stands in
    // for the saturating packs.
    const long byte = std::clamp(std::lrint(sum), 0L, 255L);
    out |= static_cast<std::uint32_t>(byte) << (8 * ch);
  }
  return out;
}
#endif

}  // namespace

void UnwrapPortable(const UnwrapPlan& plan, const std::uint32_t* cut, std::uint32_t* unwrap) {
  const std::size_t pixels = plan.tap.size();
  const std::int32_t stride = plan.geometry.cutW;
  const std::int32_t* tap = plan.tap.data();
  const float* weights = plan.weights.data();
  // Plan entry p and unwrap pixel p match one to one, so unwrap must point at the first row the
  // plan covers.
  for (std::size_t p = 0; p < pixels; ++p) {
    if (tap[p] < 0) continue;
    const std::uint32_t bgr = Interpolate(cut + tap[p], stride, weights + p * 8);
    // The fourth byte is not the unwrap's to write.
    unwrap[p] = (unwrap[p] & 0xFF000000u) | (bgr & 0x00FFFFFFu);
  }
}

#if defined(VQ_UNWRAP_AVX2)
namespace {

// Two output pixels at once: the low 128-bit half works for pixel a, the high
// half for pixel b, each lane doing exactly what Interpolate does.
__attribute__((target("avx2"))) inline void Interpolate2(const std::uint32_t* topA,
                                                         const std::uint32_t* topB,
                                                         std::int32_t stride, const float* wa,
                                                         const float* wb, std::uint32_t& outA,
                                                         std::uint32_t& outB) {
  const __m256i zero = _mm256_setzero_si256();
  // Pixel a's weights go in the low half and b's in the high half; the AVX2 unpacks and shuffles
  // act within each 128-bit half, so the halves never mix.
  const __m256 wx = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(wa)), _mm_loadu_ps(wb), 1);
  const __m256 wy =
      _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(wa + 4)), _mm_loadu_ps(wb + 4), 1);
  // The immediates 0x00, 0x55, 0xAA and 0xFF broadcast element 0, 1, 2 and 3 of each half.
  const __m256 wx0 = _mm256_shuffle_ps(wx, wx, 0x00), wx1 = _mm256_shuffle_ps(wx, wx, 0x55),
               wx2 = _mm256_shuffle_ps(wx, wx, 0xAA), wx3 = _mm256_shuffle_ps(wx, wx, 0xFF);
  __m256 rows[4];
  for (int r = 0; r < 4; ++r) {
    const __m256i bytes = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(topA + r * stride))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(topB + r * stride)), 1);
    const __m256i lo = _mm256_unpacklo_epi8(bytes, zero);
    const __m256i hi = _mm256_unpackhi_epi8(bytes, zero);
    const __m256 p0 = _mm256_cvtepi32_ps(_mm256_unpacklo_epi16(lo, zero));
    const __m256 p1 = _mm256_cvtepi32_ps(_mm256_unpackhi_epi16(lo, zero));
    const __m256 p2 = _mm256_cvtepi32_ps(_mm256_unpacklo_epi16(hi, zero));
    const __m256 p3 = _mm256_cvtepi32_ps(_mm256_unpackhi_epi16(hi, zero));
    rows[r] = _mm256_add_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(wx0, p0), _mm256_mul_ps(wx1, p1)), _mm256_mul_ps(wx2, p2)),
        _mm256_mul_ps(wx3, p3));
  }
  const __m256 sum = _mm256_add_ps(
      _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_shuffle_ps(wy, wy, 0x00), rows[0]),
                                  _mm256_mul_ps(_mm256_shuffle_ps(wy, wy, 0x55), rows[1])),
                    _mm256_mul_ps(_mm256_shuffle_ps(wy, wy, 0xAA), rows[2])),
      _mm256_mul_ps(_mm256_shuffle_ps(wy, wy, 0xFF), rows[3]));
  const __m256i i32 = _mm256_cvtps_epi32(sum);
  const __m256i i16 = _mm256_packs_epi32(i32, i32);
  const __m256i u8 = _mm256_packus_epi16(i16, i16);
  outA = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(u8)));
  // The high half holds pixel b's packed bytes.
  outB = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm256_extracti128_si256(u8, 1)));
}

__attribute__((target("avx2"))) void UnwrapAvx2(const UnwrapPlan& plan, const std::uint32_t* cut,
                                                std::uint32_t* unwrap) {
  const std::size_t pixels = plan.tap.size();
  const std::int32_t stride = plan.geometry.cutW;
  const std::int32_t* tap = plan.tap.data();
  const float* weights = plan.weights.data();
  std::size_t p = 0;
  // Pairs consecutive mapped pixels and skips unmapped ones in both searches. With taps 5, −1, 7,
  // 9, pixels 0 and 2 go together, and pixel 3, left without a partner, takes the single-pixel
  // path.
  while (true) {
    while (p < pixels && tap[p] < 0) ++p;
    if (p == pixels) return;
    const std::size_t a = p++;
    while (p < pixels && tap[p] < 0) ++p;
    // The last mapped pixel has no partner and goes through the 128-bit kernel alone.
    if (p == pixels) {
      const std::uint32_t bgr = Interpolate(cut + tap[a], stride, weights + a * 8);
      unwrap[a] = (unwrap[a] & 0xFF000000u) | (bgr & 0x00FFFFFFu);
      return;
    }
    const std::size_t b = p++;
    std::uint32_t bgrA, bgrB;
    Interpolate2(cut + tap[a], cut + tap[b], stride, weights + a * 8, weights + b * 8, bgrA, bgrB);
    unwrap[a] = (unwrap[a] & 0xFF000000u) | (bgrA & 0x00FFFFFFu);
    unwrap[b] = (unwrap[b] & 0xFF000000u) | (bgrB & 0x00FFFFFFu);
  }
}

}  // namespace
#endif

void Unwrap(const UnwrapPlan& plan, const std::uint32_t* cut, std::uint32_t* unwrap) {
#if defined(VQ_UNWRAP_AVX2)
  // Checked once, on the first call; a function-local static is initialised exactly once even when
  // several threads call at the same time.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return UnwrapAvx2(plan, cut, unwrap);
#endif
  UnwrapPortable(plan, cut, unwrap);
}

namespace {

// Derives and checks the geometry and makes the zero-filled buffers; the map
// and the sharpen's work buffer only when asked for.
bool PrepareBuffers(const RingGeometry& ring, std::int32_t srcW, std::int32_t srcH, bool plan, bool scratch,
                    RingUnwrap& state, std::string& error) {
  // Cleared first, so every refusal below leaves state empty.
  state = {};
  const ConversionGeometry g = DeriveGeometry(ring, srcW, srcH);
  if (!CheckConversionGeometry(g, error)) return false;
  // UnwrapPicture passes plan = false and builds its map in bands instead.
  if (plan && !BuildUnwrapPlan(g, state.plan, error)) return false;
  try {
    const std::size_t unwrapPixels = static_cast<std::size_t>(g.outW) * (static_cast<std::size_t>(g.n) + 1);
    state.cut.assign(static_cast<std::size_t>(g.cutW) * static_cast<std::size_t>(g.cutH), 0);
    state.unwrap.assign(unwrapPixels, 0);
    // Without scratch, SharpenUnwrap must not be called on this state.
    if (scratch) state.scratch.assign(unwrapPixels, 0);
  } catch (const std::bad_alloc&) {
    state = {};
    error = "Not enough memory for the conversion buffers.";
    return false;
  }
  // Set only after every allocation has succeeded.
  state.geometry = g;
  return true;
}

void SharpenUnwrap(RingUnwrap& state) {
  // Sharpen reads row n (kept zero) as the lower neighbour of its last pixel.
  Sharpen(reinterpret_cast<std::uint8_t*>(state.unwrap.data()), reinterpret_cast<std::uint8_t*>(state.scratch.data()),
          state.geometry.outW, state.geometry.n);
}

}  // namespace

bool PrepareRingUnwrap(const RingGeometry& ring, std::int32_t srcW, std::int32_t srcH,
                       RingUnwrap& state, std::string& error) {
  return PrepareBuffers(ring, srcW, srcH, true, true, state, error);
}

bool UnwrapPicture(const RingGeometry& ring, std::int32_t srcW, std::int32_t srcH, const std::uint32_t* frame,
                   bool sharpen, RingUnwrap& state, std::string& error) {
  // No full map here, and a work buffer only when sharpening.
  if (!PrepareBuffers(ring, srcW, srcH, false, sharpen, state, error)) return false;
  const ConversionGeometry& g = state.geometry;
  CutFromFrame(frame, g, state.cut.data());
  // Rows per band: a map of about 4 MiB (36 bytes a pixel), whatever the width.
  const std::int32_t band = std::max<std::int32_t>(1, static_cast<std::int32_t>((std::int64_t{4} << 20) / 36 / g.outW));
  UnwrapPlan plan;
  // One plan serves each band in turn; its taps still index the whole cut buffer, so only the
  // unwrap pointer moves.
  for (std::int32_t y0 = 0; y0 < g.n; y0 += band) {
    const std::int32_t y1 = std::min(g.n, y0 + band);
    if (!BuildUnwrapPlanRows(g, y0, y1, plan, error)) {
      // A failed band also clears the partly filled panorama.
      state = {};
      return false;
    }
    Unwrap(plan, state.cut.data(), state.unwrap.data() + static_cast<std::size_t>(y0) * g.outW);
  }
  // Swapping with an empty vector releases the memory, which clear would keep.
  std::vector<std::uint32_t>().swap(state.cut);  // read for the last time
  if (sharpen) SharpenUnwrap(state);
  return true;
}

void UnwrapFrame(RingUnwrap& state, const std::uint32_t* frame, bool sharpen) {
  // Expects a state from PrepareRingUnwrap: after UnwrapPicture the cut buffer and the map are
  // empty.
  CutFromFrame(frame, state.geometry, state.cut.data());
  Unwrap(state.plan, state.cut.data(), state.unwrap.data());
  if (sharpen) SharpenUnwrap(state);
}

}  // namespace vq

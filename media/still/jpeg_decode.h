#pragma once
// A JPEG still decoded into the engine's layout (32-bit BGRX, bottom-up,
// stride 4 · W, with the loader's slack), or the reason it is not, in words
// a user can act on.
//
// Checks come in the order that costs least: the header alone tells a picture
// too small or too large, so neither allocates anything; only then are the
// pixels allocated and decoded. Damaged data (a file cut short, corrupt
// entropy-coded data) is borne: the picture comes out as far as it decodes,
// grey beyond, and the result says so. CMYK and YCCK pictures are converted
// to RGB here, since libjpeg-turbo only hands them out as CMYK.
//
// Pure functions of their input; any thread.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vq {

// Largest picture the engine takes, in pixels: a 16384 × 8192 panorama (512
// MiB of pixels). The memory budget below may lower it on a small machine.
inline constexpr std::int64_t kMaxStillPixels = std::int64_t{16384} * 8192;
// Smallest picture shown: the engine's tables and the bilinear renderer read
// a neighbour across and down.
inline constexpr std::int32_t kMinStillSide = 2;
// Spare rows and columns' worth of pixels allocated beyond W × H.
inline constexpr std::int32_t kStillSlack = 4;

// Bytes a still may take to decode: 1 GiB, or a quarter of physical memory
// when that is less. Bounds the decoded pixels and, separately, the
// decoder's own work memory (a progressive picture keeps all its
// coefficients until the last scan).
std::uint64_t StillMemoryBudget();
// Pixels a still may have here: kMaxStillPixels, or fewer when the budget
// holds fewer 4-byte pixels.
std::int64_t StillPixelLimit();

// Pixels of a (W + 4) × (H + 4) block, or 0 when W or H is out of range
// (below 1, or the picture beyond kMaxStillPixels).
std::size_t StillBlockPixels(std::int64_t width, std::int64_t height);

enum class StillProblem {
  None,
  Damaged,      // shown as far as it decodes: `detail` holds the decoder's words
  NotJpeg,      // no JPEG header
  TooSmall,     // below kMinStillSide on a side
  TooLarge,     // beyond StillPixelLimit, or its decoding beyond the budget
  Undecodable,  // a header, but no row decodes: `detail` says why
  OutOfMemory,  // the pixels could not be allocated
};

struct StillPixels {
  std::unique_ptr<std::uint32_t[]> block;  // (W + 4) × (H + 4); the first W × H the picture
  std::size_t blockPixels = 0;
  std::int32_t width = 0, height = 0;
};

struct JpegDecode {
  StillProblem problem = StillProblem::None;
  std::int32_t width = 0, height = 0;  // as the header declares; 0 without a header
  bool cmyk = false;                   // stored as CMYK or YCCK (converted)
  std::string detail;                  // the decoder's own message, when it gave one

  // The picture is there (perhaps damaged).
  bool ok() const { return problem == StillProblem::None || problem == StillProblem::Damaged; }
};

// Decodes `bytes` into `out` (replaced only when ok()). With `out` null the
// data is decoded row by row into a scratch row and thrown away: how
// `vq info` learns whether a picture is whole without holding its pixels.
JpegDecode DecodeJpeg(std::span<const std::uint8_t> bytes, StillPixels* out);

// One sentence naming `name` and the problem, for a message box or stderr:
// "pano.jpg is too large (40000 × 20000): ...". Empty for None. A damaged
// picture is said to be used as far as it decodes, or with `strict` to be
// refused.
std::string StillProblemText(std::string_view name, const JpegDecode& decode, bool strict = false);

}  // namespace vq

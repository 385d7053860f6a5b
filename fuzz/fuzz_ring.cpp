// Ring geometry against real frame sizes: a geometry as the converter window
// or `vq unwrap --geometry` gives it, the frame size of a movie, then the
// unwrap run (cut, unwrap, sharpen) over a frame of that size.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "converter/ring_geometry.h"
#include "converter/unwrap.h"

namespace {

template <typename T>
T Take(const std::uint8_t*& data, std::size_t& size) {
  T value{};
  const std::size_t n = size < sizeof(T) ? size : sizeof(T);
  std::memcpy(&value, data, n);
  data += n;
  size -= n;
  return value;
}

// Frames up to 512 × 512 keep one input quick; the geometry is unbounded.
constexpr std::int32_t kMaxSide = 512;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vq::RingGeometry ring;
  ring.xPos = Take<std::int32_t>(data, size);
  ring.yPos = Take<std::int32_t>(data, size);
  ring.xSize = Take<std::int32_t>(data, size);
  ring.ySize = Take<std::int32_t>(data, size);
  ring.innerRadius = Take<std::int32_t>(data, size);
  const std::int32_t srcW = 1 + Take<std::uint16_t>(data, size) % kMaxSide;
  const std::int32_t srcH = 1 + Take<std::uint16_t>(data, size) % kMaxSide;
  const bool sharpen = Take<std::uint8_t>(data, size) & 1;

  vq::RingUnwrap state;
  std::string error;
  if (!vq::PrepareRingUnwrap(ring, srcW, srcH, state, error)) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  // The output stays within what the refusals allow, and fits its buffer.
  const vq::ConversionGeometry& g = state.geometry;
  if (g.outW < 1 || g.outH < 1 || g.innerSrc < 0 || g.innerSrc >= g.n ||
      state.unwrap.size() < static_cast<std::size_t>(g.outW) * static_cast<std::size_t>(g.n))
    std::abort();
  // Buffers of a size the fuzzer's memory limit allows; a refusal above
  // that is the geometry check's business, measured elsewhere.
  if (state.unwrap.size() > (std::size_t{4} << 20)) return 0;
  std::vector<std::uint32_t> frame(static_cast<std::size_t>(srcW) * static_cast<std::size_t>(srcH));
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint32_t>(i * 2654435761u);
  vq::UnwrapFrame(state, frame.data(), sharpen);
  // The map, the plain kernel and the vector one agree on the same cut.
  std::vector<std::uint32_t> plain(state.unwrap.size());
  vq::UnwrapPortable(state.plan, state.cut.data(), plain.data());
  std::vector<std::uint32_t> fast(state.unwrap.size());
  vq::Unwrap(state.plan, state.cut.data(), fast.data());
  if (plain != fast) std::abort();
  return 0;
}

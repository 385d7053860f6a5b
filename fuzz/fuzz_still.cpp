// The still loader's JPEG decode: any bytes either give a whole picture of the
// size the header gives or change nothing and say why; the row-by-row decode
// `vq info` uses comes to the same verdict.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/engine.h"
#include "media/still/still_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static vq::Engine engine(vq::PanorecProfile());
  vq::StillLoader loader(engine);
  const vq::StillDecodeResult r = loader.LoadJpegBytes(std::span<const std::uint8_t>(data, size));
  if (!r.ok && vq::StillProblemText("f", r.decode).empty()) std::abort();
  const vq::JpegDecode rows = vq::DecodeJpeg(std::span<const std::uint8_t>(data, size), nullptr);
  if (rows.problem != r.decode.problem && r.decode.problem != vq::StillProblem::OutOfMemory) std::abort();
  if (r.ok) {
    if (r.width < 1 || r.height < 2 || loader.block().size() < static_cast<std::size_t>(r.width) * r.height) std::abort();
    // Every picture pixel must have been written: reading them all lets the
    // sanitizers see any that were not.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(r.width) * r.height; ++i) sum += loader.block()[i];
    if (sum == 0xDEADBEEF) std::abort();
  }
  return 0;
}

// The BMP reader and the conversion to BGRX pixels.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_file.h"
#include "media/still/bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vq::BmpImage bmp;
  std::string error;
  if (!vq::ReadBmp(vq::fuzz::AsFile(data, size), bmp, error)) {
    if (error.empty()) std::abort();  // every refusal says why
    return 0;
  }
  if (bmp.rows.size() != bmp.rowBytes() * static_cast<std::size_t>(bmp.height)) std::abort();
  const auto px = vq::ToBgrx(bmp);
  if (px.size() != static_cast<std::size_t>(bmp.width) * bmp.height) std::abort();
  return 0;
}

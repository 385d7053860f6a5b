// Photosphere XMP from any bytes: either no fields, the fields, or a refusal
// with a reason, never a crash; what is found places a picture inside its
// panorama or not at all.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "media/still/photosphere.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vq::Photosphere p;
  std::string why;
  const vq::XmpRead r = vq::ReadPhotosphere(std::span<const std::uint8_t>(data, size), p, &why);
  if ((r == vq::XmpRead::Malformed) == why.empty()) std::abort();
  vq::SpherePlacement place;
  if (r == vq::XmpRead::Found && vq::PlacePhotosphere(p, 64, 32, std::int64_t{1} << 26, place)) {
    if (place.left < 0 || place.top < 0 || place.left + 64 > place.width || place.top + 32 > place.height) std::abort();
    float pan = 0, tilt = 0, fov = 0;
    vq::PhotosphereView(p, place, pan, tilt, fov);
  }
  return 0;
}

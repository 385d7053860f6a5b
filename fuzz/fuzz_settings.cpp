// The converter's settings file, then the ring geometry it gives prepared for
// a frame, as the converter does with it.
#include <cstdint>
#include <string>

#include "converter/ring_geometry.h"
#include "converter/settings.h"
#include "converter/unwrap.h"
#include "fuzz/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vq::RingGeometry g = vq::DefaultRingGeometry();
  if (vq::LoadSettings(g, vq::fuzz::AsFile(data, size)) != vq::SettingsLoad::Loaded) return 0;
  vq::RingUnwrap ring;
  std::string error;
  (void)vq::PrepareRingUnwrap(g, 64, 48, ring, error);
  return 0;
}

// The RIFF wave parser of the stored click sounds.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "media/sound/sound_wav.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto wave = vq::ParseWaveFile(bytes);
  if (!wave) return 0;
  // The samples lie inside the file's bytes, whole frames only.
  if (wave->samples.data() < data || wave->samples.data() + wave->samples.size() > data + size) std::abort();
  if (wave->format.blockAlign != 0 && wave->samples.size() % wave->format.blockAlign != 0) std::abort();
  std::uint32_t sum = 0;
  for (const std::uint8_t b : wave->samples) sum += b;
  return sum == 0xFFFFFFFF ? 1 : 0;
}

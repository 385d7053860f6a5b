// Preloaded into the ringconv executable by jpegmain_test. Before the
// program's main() runs it looks JPEGMAIN up among the executable's exported
// symbols, as an outside caller would, and calls it to write a 37 × 21
// picture: the left half red, the right half blue. Then the process ends:
// exit code 0 after the call, 3 when the entry is not exported.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using JpegMain = std::int32_t (*)(const char* const*, const void*, std::int32_t, std::int32_t, std::int32_t,
                                  std::int32_t);

__attribute__((constructor)) void Probe() {
  const char* out = std::getenv("VQ_JPEGMAIN_PROBE");
  if (out == nullptr) return;
  const auto entry = reinterpret_cast<JpegMain>(dlsym(RTLD_DEFAULT, "JPEGMAIN"));
  if (entry == nullptr) _exit(3);

  // The file name as a length-prefixed string passed by reference.
  const auto length = static_cast<std::uint32_t>(std::strlen(out));
  std::vector<char> name(4 + length + 1, 0);
  std::memcpy(name.data(), &length, 4);
  std::memcpy(name.data() + 4, out, length);
  const char* chars = name.data() + 4;

  // 24 bits per pixel, rows bottom-up and padded to a multiple of 4 bytes.
  constexpr int kW = 37, kH = 21, kStride = (kW * 3 + 3) / 4 * 4;
  std::vector<unsigned char> pixels(std::size_t(kStride) * kH, 0);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      unsigned char* px = &pixels[std::size_t(y) * kStride + std::size_t(x) * 3];
      if (x < kW / 2)
        px[2] = 255;  // red
      else
        px[0] = 255;  // blue
    }
  _exit(entry(&chars, pixels.data(), kW, kH, 24, 90) == 0 ? 0 : 4);
}

}  // namespace

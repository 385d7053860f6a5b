#include <cstring>

#include "jpeg/jpeg_encoder.h"
#include "media/output_file.h"

namespace vq {

bool WriteJpegFile(const std::filesystem::path& path, const void* pixels, std::int32_t width,
                   std::int32_t height, std::int32_t bitsPerPixel, std::int32_t quality,
                   std::string& error, std::span<const std::filesystem::path> inputs) {
  // Checked before the work of encoding, and again when the file is created.
  if (!CheckOutputTarget(path, inputs, error)) return false;
  const std::vector<std::uint8_t> file = EncodeJpeg(pixels, width, height, bitsPerPixel, quality);
  if (file.empty()) {
    error = "cannot encode a " + std::to_string(width) + " x " + std::to_string(height) +
            " picture of " + std::to_string(bitsPerPixel) + " bits per pixel";
    return false;
  }
  return WriteOutputFile(path, file, inputs, error);
}

}  // namespace vq

std::int32_t JPEGMAIN(const char* const* fileName, const void* pixels, std::int32_t width,
                      std::int32_t height, std::int32_t bitsPerPixel, std::int32_t quality) {
  if (fileName == nullptr || *fileName == nullptr) return 0;
  std::uint32_t length = 0;
  std::memcpy(&length, *fileName - sizeof length, sizeof length);
  if (length == 0) return 0;
  const std::string name(*fileName, length);
  // The system would cut the name at a NUL and write to a different file.
  if (name.find('\0') != std::string::npos) return 0;
  std::string error;
  (void)vq::WriteJpegFile(name, pixels, width, height, bitsPerPixel, quality, error);
  return 0;
}

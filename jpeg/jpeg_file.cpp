#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "jpeg/jpeg_encoder.h"

namespace vq {
namespace {

// Opens a new, not yet existing file next to `path` for writing.
std::FILE* CreateTemporary(const std::filesystem::path& path, std::filesystem::path& tmp) {
  static std::atomic<unsigned> counter{0};
  const auto clock = static_cast<unsigned long long>(
      std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 100; ++attempt) {
    tmp = path;
    tmp += "." + std::to_string(clock % 1000000007ull) + "-" + std::to_string(counter++) + ".tmp";
    // "x": never open a file someone else created under that name.
    if (std::FILE* f = std::fopen(tmp.c_str(), "wbx")) return f;
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

bool WriteWhole(const std::filesystem::path& named, const std::vector<std::uint8_t>& data) {
  std::error_code ec;
  // Through a symbolic link the linked file is rewritten, as an in-place
  // write would do, and the link stays.
  std::filesystem::path path = named;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(named, ec))) {
    const std::filesystem::path target = std::filesystem::canonical(named, ec);
    if (!ec) path = target;
  }
  const bool replacing = std::filesystem::exists(path, ec);
  if (replacing) {
    // A target we could not open for writing (read-only, a folder) stays as it is.
    std::FILE* probe = std::fopen(path.c_str(), "r+b");
    if (probe == nullptr) return false;
    std::fclose(probe);
  }
  std::filesystem::path tmp;
  std::FILE* f = CreateTemporary(path, tmp);
  if (f == nullptr) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (ok && replacing)
    std::filesystem::permissions(tmp, std::filesystem::status(path, ec).permissions(), ec);
  if (ok) {
    std::filesystem::rename(tmp, path, ec);
    ok = !ec;
  }
  if (!ok) std::filesystem::remove(tmp, ec);
  return ok;
}

}  // namespace

bool WriteJpegFile(const std::filesystem::path& path, const void* pixels, std::int32_t width,
                   std::int32_t height, std::int32_t bitsPerPixel, std::int32_t quality,
                   std::string& error) {
  const std::vector<std::uint8_t> file = EncodeJpeg(pixels, width, height, bitsPerPixel, quality);
  if (file.empty()) {
    error = "cannot encode a " + std::to_string(width) + " x " + std::to_string(height) +
            " picture of " + std::to_string(bitsPerPixel) + " bits per pixel";
    return false;
  }
  if (path.empty() || !WriteWhole(path, file)) {
    error = "cannot write " + path.string();
    return false;
  }
  return true;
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

#pragma once
// Uncompressed Windows bitmap files, the exchange format of the `vq` command.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace vq {

// A bitmap as stored: rows bottom-up, each padded to a multiple of 4 bytes.
struct BmpImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bitsPerPixel = 0;  // 16 (5-5-5), 24 or 32
  std::vector<std::uint8_t> rows;

  std::size_t rowBytes() const { return (static_cast<std::size_t>(width) * bitsPerPixel + 31) / 32 * 4; }
};

// Reads an uncompressed 16-, 24- or 32-bit BMP (top-down files are turned
// bottom-up). On failure returns false and puts a one-line reason in `error`.
// Only regular files are read (a pipe or a folder gets a reason, not a hang).
[[nodiscard]] bool ReadBmp(const std::filesystem::path& path, BmpImage& out, std::string& error);

// The picture as 32-bit BGRX pixels, bottom-up, stride 4 × width.
std::vector<std::uint32_t> ToBgrx(const BmpImage& bmp);

// Writes `pixels` (BGRX, bottom-up, stride 4 × width) as a 24- or 32-bit BMP,
// through OutputFile (media/output_file.h): an old file is replaced only by a
// complete new one, and never when it is one of `inputs`.
[[nodiscard]] bool WriteBmp(const std::filesystem::path& path, const std::uint32_t* pixels,
                            std::int32_t width, std::int32_t height, int bitsPerPixel,
                            std::string& error, std::span<const std::filesystem::path> inputs = {});

}  // namespace vq

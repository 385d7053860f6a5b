#pragma once
// A BMP or JPEG picture read whole for the commands that work on one picture.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vq::cli {

// A decoded picture: BGRX, bottom-up, stride 4 × width.
struct Picture {
  std::int32_t width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
};

// Whether the file starts as a BMP ("BM") or a JPEG (FF D8) does; false for
// a file that cannot be read.
bool LooksLikePicture(const std::filesystem::path& path);

// False with a one-line reason for a file that is neither, or does not decode.
[[nodiscard]] bool ReadPicture(const std::filesystem::path& path, Picture& out, std::string& error);

}  // namespace vq::cli

#pragma once
// A BMP or JPEG picture read whole for the commands that work on one picture.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vq::cli {

// A decoded picture: BGRX, bottom-up, stride 4 × width. A JPEG's pixels stay
// in the block the decoder filled (no copy of a large picture); a BMP's in
// `converted`.
struct Picture {
  std::int32_t width = 0, height = 0;
  std::unique_ptr<std::uint32_t[]> block;
  std::vector<std::uint32_t> converted;
  const std::uint32_t* data() const { return block ? block.get() : converted.data(); }
};

// Whether the file starts as a BMP ("BM") or a JPEG (FF D8) does; false for
// a file that cannot be read.
bool LooksLikePicture(const std::filesystem::path& path);

// False with a one-line reason for a file that cannot be read, is neither,
// is too small or too large, or does not decode. A damaged JPEG is read as
// far as it decodes and `warning` says so (else it is cleared), or with
// `strict` refused as well.
[[nodiscard]] bool ReadPicture(const std::filesystem::path& path, Picture& out, std::string& error,
                               std::string& warning, bool strict = false);

}  // namespace vq::cli

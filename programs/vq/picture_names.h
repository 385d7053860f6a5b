#pragma once
// The picture files `vq` writes are told apart by their endings, so a name
// that promises another format is refused rather than filled with these bytes.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>

namespace vq::cli {

inline std::string LowerEnding(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

inline bool IsJpegName(const std::filesystem::path& path) {
  const std::string ext = LowerEnding(path);
  return ext == ".jpg" || ext == ".jpeg";
}

inline bool IsBmpName(const std::filesystem::path& path) { return LowerEnding(path) == ".bmp"; }

}  // namespace vq::cli

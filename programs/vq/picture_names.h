#pragma once
// The picture files `vq` writes are told apart by their endings, so a name
// that promises another format is refused rather than filled with these bytes.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>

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

// Why `name` cannot be a movie's output as given, or empty: a folder or a
// device would otherwise get ".avi" added and a new file made beside or
// inside it (/dev/null.avi).
inline std::string OutputNameProblem(const std::filesystem::path& name) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(name, ec);
  if (std::filesystem::is_directory(st)) return "OUT " + name.string() + " is a folder, not a file";
  if (std::filesystem::exists(st) && !std::filesystem::is_regular_file(st))
    return "OUT " + name.string() + " is a device or a pipe, not a file";
  return {};
}

}  // namespace vq::cli

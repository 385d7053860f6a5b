#pragma once
// What a shell command (ffprobe, ffmpeg) writes on standard output, for the
// suites that let FFmpeg's own tools judge what we wrote.
#include <cstdio>
#include <string>

namespace vq::test_support {

inline std::string CommandOutput(const std::string& command) {
  std::string out;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

}  // namespace vq::test_support

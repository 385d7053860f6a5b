// vq codecs: the video encoders a movie can be written with on this machine,
// uncompressed first: the names `vq convert --codec` takes.
#include <cstdio>
#include <string>

#include "media/movie/movie_file.h"
#include "programs/vq/command.h"

namespace vq::cli {
namespace {

int RunCodecs(std::span<char* const> args);

const Command kCodecs{"codecs", "", RunCodecs};
const CommandRegistration kRegistration(kCodecs);

int RunCodecs(std::span<char* const> args) {
  if (args.size() != 1) return UsageError(kCodecs, "takes no arguments");
  for (const avi::Compressor& c : avi::ListCompressors()) {
    const std::string code = c.fourcc ? avi::FourCCToString(c.fourcc) : "BI_RGB";
    std::printf("%-14s %-6s %s\n", c.name.c_str(), code.c_str(), c.description.c_str());
  }
  return 0;
}

}  // namespace
}  // namespace vq::cli

// vq frame FILE N OUT.bmp: frame N of a movie, decoded by the same fetch the
// viewers play with, as a 24-bit bitmap.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "media/movie/movie_source.h"
#include "media/still/bmp.h"
#include "media/output_file.h"
#include "programs/vq/command.h"
#include "programs/vq/picture_names.h"

namespace vq::cli {
namespace {

int RunFrame(std::span<char* const> args);

const Command kFrame{"frame", "FILE.avi N OUT.bmp", RunFrame};
const CommandRegistration kRegistration(kFrame);

int RunFrame(std::span<char* const> args) {
  if (args.size() != 4) return UsageError(kFrame, "expected a movie, a frame number and an output file");
  const std::string_view number = args[2];
  std::int32_t n = -1;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
  if (ec != std::errc() || end != number.data() + number.size() || n < 0)
    return UsageError(kFrame, "the frame number must be a whole number from 0 on");
  const std::filesystem::path input(args[1]), output(args[3]);
  if (!IsBmpName(output)) return UsageError(kFrame, "OUT must end in .bmp");
  std::string error;
  // Refused before the movie is even opened: the output must not be the input.
  const std::filesystem::path inputs[] = {input};
  if (!CheckOutputTarget(output, inputs, error)) {
    std::fprintf(stderr, "vq frame: %s\n", error.c_str());
    return 1;
  }
  AviSource source;
  if (!source.Open(input) || !source.OpenDecoder()) {
    if (!source.problem.empty()) std::fprintf(stderr, "%s\n", source.problem.c_str());
    return 1;
  }
  if (n >= source.frameCount) {
    std::fprintf(stderr, "vq frame: the movie has frames 0 to %d\n", source.frameCount - 1);
    return 1;
  }
  if (!source.FetchFrame(n)) {
    std::fprintf(stderr, "vq frame: frame %d cannot be decoded\n", n);
    return 1;
  }
  if (!WriteBmp(output, source.Pixels(), source.frameWidth, source.frameHeight, 24, error, inputs)) {
    std::fprintf(stderr, "vq frame: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace vq::cli

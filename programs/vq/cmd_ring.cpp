// vq ring IN: where the doughnut lies in a picture, or in a movie (frames
// spread over it), told as the line `--geometry` takes back and the
// confidence of the find. Converts nothing.
#include <cstdio>
#include <filesystem>
#include <string>

#include "converter/ring_detect.h"
#include "converter/ring_detect_movie.h"
#include "media/movie/movie_source.h"
#include "programs/vq/auto_ring.h"
#include "programs/vq/command.h"
#include "programs/vq/read_picture.h"

namespace vq::cli {
namespace {

int RunRing(std::span<char* const> args);

// kRegistration adds this entry to the table during static initialization, which is how main() or
// the movie module's entry finds it by name.
const Command kRing{"ring", "IN.jpg|.bmp|.avi|...", RunRing};
const CommandRegistration kRegistration(kRing);

int RunRing(std::span<char* const> args) {
  // args[0] is the subcommand name, so exactly one further word must be the input; anything else
  // prints usage and exits with 2.
  if (args.size() != 2) return UsageError(kRing, "expected one picture or movie");
  const std::filesystem::path input(args[1]);
  RingDetector detector;
  std::int32_t width = 0, height = 0;
  // A file that does not start like a BMP or JPEG, including one that cannot be read, is tried as
  // a movie, and the movie opener then gives the reason.
  if (LooksLikePicture(input)) {
    Picture picture;
    std::string error, warning;
    if (!ReadPicture(input, picture, error, warning)) {
      std::fprintf(stderr, "vq ring: %s\n", error.c_str());
      return 1;
    }
    if (!warning.empty()) std::fprintf(stderr, "vq ring: warning: %s\n", warning.c_str());
    // The frame size is kept for GeometryFromCircles, which turns the circles found into the
    // --geometry line for that size.
    width = picture.width, height = picture.height;
    (void)detector.AddFrame(picture.data(), width, height, true);
  } else {
    AviSource source;
    if (!source.Open(input, "vq ring") || !source.OpenDecoder("vq ring")) {
      if (!source.problem.empty()) std::fprintf(stderr, "%s\n", source.problem.c_str());
      return 1;
    }
    width = source.frameWidth, height = source.frameHeight;
    // A count of zero means no frame decoded, so the detector would have nothing to work on.
    if (AddMovieFrames(source, detector) == 0) {
      std::fprintf(stderr, "vq ring: no frame of %s decodes\n", args[1]);
      return 1;
    }
  }
  const RingDetection found = detector.Detect();
  // The geometry line appears only for a confident find, but the confidence line is printed either
  // way.
  if (found.Confident()) std::printf("%s\n", GeometryLine(GeometryFromCircles(found.circles, width, height)).c_str());
  std::printf("confidence: %.2f\n", static_cast<double>(found.confidence));
  if (found.Confident()) return 0;
  // stdout is flushed first so the confidence line comes before the stderr reason when both reach
  // one terminal.
  std::fflush(stdout);
  std::fprintf(stderr, "vq ring: no ring found in %s (%s)\n", args[1], ConfidenceNote(found).c_str());
  return 1;
}

}  // namespace
}  // namespace vq::cli

// vq info FILE: what the viewers see of a movie: its streams, codec, frames,
// rate, frame size (as shown), sound, and for other containers than AVI the
// spherical metadata; of a JPEG, its photosphere fields.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/movie/movie_source.h"
#include "media/output_file.h"
#include "media/still/jpeg_decode.h"
#include "media/still/photosphere.h"
#include "media/still/still_loader.h"
#include "programs/vq/command.h"
#include "programs/vq/picture_names.h"

namespace vq::cli {
namespace {

int RunInfo(std::span<char* const> args);

const Command kInfo{"info",
                    "MOVIE (.avi, .mp4, .mov, .mkv, .webm, ...) | PICTURE.jpg [--strict] (a JPEG is decoded whole: "
                    "damage is warned about, --strict makes it an error)",
                    RunInfo};
const CommandRegistration kRegistration(kInfo);

// The Spherical Video V2 metadata: projection, bounds (as fractions of the
// whole sphere's picture), pose and stereo layout.
void PrintSpherical(const avi::SphericalLayout& s) {
  static constexpr const char* kProjection[] = {"none", "equirectangular", "cubemap", "mesh", "unknown"};
  static constexpr const char* kStereo[] = {"mono", "top-bottom (left eye shown)", "left-right (left eye shown)",
                                            "unknown"};
  std::printf("projection: %s\n", kProjection[static_cast<int>(s.projection)]);
  if (s.projection == avi::Projection::Flat && s.stereo == avi::StereoLayout::Mono) return;
  if (s.projection == avi::Projection::Equirectangular) {
    const auto fraction = [](std::uint32_t bound) { return std::ldexp(static_cast<double>(bound), -32); };
    std::printf("bounds: left %.4f, top %.4f, right %.4f, bottom %.4f of the whole sphere\n", fraction(s.boundLeft),
                fraction(s.boundTop), fraction(s.boundRight), fraction(s.boundBottom));
  }
  std::printf("pose: yaw %g, pitch %g, roll %g degrees\n", s.yaw, s.pitch, s.roll);
  std::printf("stereo: %s\n", kStereo[static_cast<int>(s.stereo)]);
  if (const std::string why = avi::UnshownLayout(s); !why.empty()) std::printf("shown: no (%s)\n", why.c_str());
}

// A JPEG: its size and colours, whether its data is whole (decoded a row at
// a time, so a large picture costs no memory), then what its XMP says of it
// as a photosphere.
int InfoStill(const char* name, const std::vector<std::uint8_t>& head, bool strict) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  if (!ReadInputFile(name, static_cast<std::uint64_t>(kMaxStillFileBytes), bytes, error)) {
    std::fprintf(stderr, "vq info: %s\n", error.c_str());
    return 1;
  }
  const JpegDecode decoded = DecodeJpeg(bytes, nullptr);
  std::printf("still: JPEG");
  if (decoded.width > 0 && decoded.height > 0) std::printf(", %dx%d", decoded.width, decoded.height);
  if (decoded.cmyk) std::printf(", CMYK (shown converted to RGB)");
  std::printf("\n");
  if (!decoded.ok()) {
    std::fflush(stdout);
    std::fprintf(stderr, "vq info: %s\n", StillProblemText(name, decoded).c_str());
    return 1;
  }
  std::printf("data: %s\n", decoded.problem == StillProblem::Damaged ? ("damaged (" + decoded.detail + ")").c_str()
                                                                     : "whole");
  if (decoded.problem == StillProblem::Damaged) {
    std::fflush(stdout);
    std::fprintf(stderr, "vq info: %s%s\n", strict ? "" : "warning: ", StillProblemText(name, decoded, strict).c_str());
    if (strict) return 1;
  }
  Photosphere p;
  std::string why;
  switch (ReadPhotosphere(head, p, &why)) {
    case XmpRead::None: std::printf("photosphere: none\n"); return 0;
    case XmpRead::Malformed: std::printf("photosphere: ignored (%s)\n", why.c_str()); return 0;
    case XmpRead::Found: break;
  }
  const auto field = [](const char* name, const std::optional<double>& v) {
    if (v) std::printf("%s: %g\n", name, *v);
  };
  std::printf("projection: %s\n", p.projection.empty() ? "(not given)" : p.projection.c_str());
  field("full panorama width", p.fullWidth);
  field("full panorama height", p.fullHeight);
  field("cropped area width", p.cropWidth);
  field("cropped area height", p.cropHeight);
  field("cropped area left", p.cropLeft);
  field("cropped area top", p.cropTop);
  field("pose heading", p.poseHeading);
  field("initial view heading", p.initialHeading);
  field("initial view pitch", p.initialPitch);
  field("initial view field of view", p.initialFov);
  return 0;
}

int RunInfo(std::span<char* const> args) {
  bool strict = false;
  std::vector<char*> names;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (a == "--strict") strict = true;
    else if (a.size() > 1 && a.starts_with("-")) return UsageError(kInfo, "unknown option " + std::string(a));
    else names.push_back(args[i]);
  }
  if (names.size() != 1) return UsageError(kInfo, "expected one movie file or JPEG");
  const char* name = names[0];
  // The XMP of a JPEG sits in its first 64 KiB segments; a movie is no JPEG.
  std::vector<std::uint8_t> head;
  std::string error;
  const bool read = ReadInputPrefix(name, std::uint64_t{1} << 20, head, error);
  if (read && head.size() > 2 && head[0] == 0xFF && head[1] == 0xD8) return InfoStill(name, head, strict);
  // A picture's name on something missing, or neither a JPEG nor a movie:
  // said as of a picture, not in the movie's words.
  if (IsJpegName(name) && !read) {
    std::fprintf(stderr, "vq info: %s\n", error.c_str());
    return 1;
  }
  if (IsJpegName(name) && !avi::IsMovieFile(name)) {
    std::fprintf(stderr, "vq info: %s\n", StillProblemText(name, JpegDecode{StillProblem::NotJpeg, 0, 0, false, {}}).c_str());
    return 1;
  }
  AviSource source;
  if (!source.Open(name)) {
    if (!source.problem.empty()) std::fprintf(stderr, "%s\n", source.problem.c_str());
    return 1;
  }
  const avi::StreamInfo& v = source.video->Info();
  const avi::MediaDescription& d = source.file->Description();
  if (d.avi) {
    const std::string codec = v.handler ? avi::FourCCToString(v.handler) : "uncompressed";
    std::printf("video: %s, %d frames, %.6g frames per second (%u/%u), %dx%d\n", codec.c_str(), source.frameCount,
                static_cast<double>(source.framesPerSecond), v.rate, v.scale, source.frameWidth,
                source.frameHeight);
    if (source.hasSound) {
      std::printf("sound: %s, %d-bit PCM, %d samples\n", SoundDescription(source).c_str(),
                  source.soundFormat.bitsPerSample, source.soundLength);
    } else {
      std::printf("sound: %s\n", SoundDescription(source).c_str());
    }
  } else {
    // Other containers: what they hold in FFmpeg's names, and the frames and
    // PCM sound the programs see of it.
    std::printf("container: %s\n", d.container.c_str());
    std::printf("video: %s, %d frames, %.6g frames per second (%u/%u), %dx%d\n", d.videoCodec.c_str(),
                source.frameCount, static_cast<double>(source.framesPerSecond), v.rate, v.scale, source.frameWidth,
                source.frameHeight);
    std::printf("duration: %.3f seconds\n", d.seconds);
    PrintSpherical(d.spherical);
    if (source.hasSound) {
      std::printf("sound: %s, %s, played as %d-bit PCM, %d samples\n", d.soundCodec.c_str(),
                  SoundDescription(source).c_str(), source.soundFormat.bitsPerSample, source.soundLength);
    } else {
      std::printf("sound: %s\n", SoundDescription(source).c_str());
    }
  }
  const avi::BitmapInfoHeader wanted = avi::Bgrx32Header(source.frameWidth, source.frameHeight);
  std::string why;
  const bool decodable = source.video->OpenFrameFetch(&wanted, &why) != nullptr;
  std::printf("decoder: %s\n", decodable ? "ok" : ("none (" + why + ")").c_str());
  return 0;
}

}  // namespace
}  // namespace vq::cli

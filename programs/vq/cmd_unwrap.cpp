// vq unwrap IN OUT [--geometry X,Y,W,H,INNER | --settings FILE] [--auto] [--sharpen]:
// one doughnut picture unwrapped into its panorama, as the converter does it
// for every frame of a movie. --auto finds the ring in the picture and keeps
// the other geometry when it finds none.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "converter/ring_detect.h"
#include "converter/ring_options.h"
#include "converter/unwrap.h"
#include "jpeg/jpeg_encoder.h"
#include "media/still/bmp.h"
#include "media/message.h"
#include "programs/vq/auto_ring.h"
#include "programs/vq/command.h"
#include "programs/vq/picture_names.h"
#include "programs/vq/read_picture.h"

namespace vq::cli {
namespace {

int RunUnwrap(std::span<char* const> args);

const Command kUnwrap{"unwrap",
                      "IN OUT [--geometry XPOS,YPOS,XSIZE,YSIZE,INNER | --settings FILE] [--auto] [--sharpen] "
                      "[--strict] (a damaged JPEG is unwrapped as far as it decodes, with a warning; --strict "
                      "refuses it)",
                      RunUnwrap};
const CommandRegistration kRegistration(kUnwrap);

// The title given to ShowMessage for every failure this command reports.
constexpr std::string_view kErrorTitle = "Error Monitoring";

// "--name VALUE" or "--name=VALUE"; advances i past a separate value.
std::optional<std::string_view> OptionValue(std::span<char* const> args, std::size_t& i,
                                            std::string_view name, bool& missing) {
  // With name "--geometry", the word "--geometry=1,2,3,4,5" yields "1,2,3,4,5" and leaves i alone.
  // "--geometry 1,2,3,4,5" yields the next word and moves i onto it, so the caller's ++i skips it.
  // "--geometryX" yields nothing. `missing` is set only when the bare name is the last word.
  const std::string_view arg = args[i];
  if (arg == name) {
    if (i + 1 == args.size()) {
      missing = true;
      return std::nullopt;
    }
    return std::string_view(args[++i]);
  }
  if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=')
    return arg.substr(name.size() + 1);
  return std::nullopt;
}

int RunUnwrap(std::span<char* const> args) {
  std::vector<std::string_view> files;
  std::optional<RingGeometry> given;
  std::optional<std::filesystem::path> settings;
  bool sharpen = false, automatic = false, strict = false;
  // The loop starts at 1 because args[0] is the subcommand name.
  for (std::size_t i = 1; i < args.size(); ++i) {
    // `missing` is reset for each word and tested only after both value options fail, so a
    // trailing "--geometry" is reported as needing a value, not as unknown.
    bool missing = false;
    if (const auto v = OptionValue(args, i, "--geometry", missing)) {
      RingGeometry g;
      if (!ParseRingGeometry(*v, g))
        return UsageError(kUnwrap, "--geometry needs five whole numbers separated by commas");
      // A later --geometry overwrites an earlier one.
      given = g;
    } else if (const auto f = OptionValue(args, i, "--settings", missing)) {
      settings = std::filesystem::path(*f);
    } else if (missing) {
      return UsageError(kUnwrap, std::string(args[i]) + " needs a value");
    } else if (std::string_view(args[i]) == "--sharpen") {
      sharpen = true;
    } else if (std::string_view(args[i]) == "--auto") {
      automatic = true;
    } else if (std::string_view(args[i]) == "--strict") {
      strict = true;
    } else if (std::string_view(args[i]).starts_with("--")) {
      return UsageError(kUnwrap, "unknown option " + std::string(args[i]));
    } else {
      files.push_back(args[i]);
    }
  }
  // files[0] is the input picture and files[1] the output.
  if (files.size() != 2) return UsageError(kUnwrap, "expected an input picture and an output file");
  if (given && settings) return UsageError(kUnwrap, "give either --geometry or --settings, not both");
  // The output's ending later picks the encoder, so it is checked before any file is read.
  if (!IsBmpName(files[1]) && !IsJpegName(files[1])) return UsageError(kUnwrap, "OUT must end in .bmp, .jpg or .jpeg");

  std::string error, warning;
  RingGeometry ring;
  Picture picture;
  RingUnwrap state;
  // The geometry is resolved first; the picture is read only when that succeeds, and either
  // failure leaves its reason in `error`.
  if (!ResolveRingGeometry(given, settings, ring, error) ||
      !ReadPicture(std::filesystem::path(files[0]), picture, error, warning, strict)) {
    ShowMessage(error, kErrorTitle);
    return 1;
  }
  if (!warning.empty()) std::fprintf(stderr, "vq unwrap: warning: %s\n", warning.c_str());
  // Detection runs only after the given or settings geometry is resolved, so `ring` already holds
  // a value UseDetectedRing can keep.
  if (automatic)
    UseDetectedRing(kUnwrap.name, files[0], DetectRing(picture.data(), picture.width, picture.height, true),
                    picture.width, picture.height, ring);
  // One picture: the map is built a band at a time, and the picture goes
  // before the output is encoded, so the peak stays near picture + panorama.
  if (!UnwrapPicture(ring, picture.width, picture.height, picture.data(), sharpen, state, error)) {
    ShowMessage(error, kErrorTitle);
    return 1;
  }
  picture = {};

  const std::filesystem::path out(files[1]);
  const ConversionGeometry& g = state.geometry;
  // The picture and any settings file are passed to the writer as the files this output was made
  // from.
  std::vector<std::filesystem::path> inputs{std::filesystem::path(files[0])};
  if (settings) inputs.push_back(*settings);
  // JPEG is chosen only for a .jpg or .jpeg ending, and otherwise BMP, which the check on OUT
  // guarantees; both take the panorama at outW × outH from the unwrap's geometry.
  const bool written = IsJpegName(out)
                           ? WriteJpegFile(out, state.Panorama(), g.outW, g.outH, 32,
                                           kJpegDefaultQuality, error, inputs)
                           : WriteBmp(out, state.Panorama(), g.outW, g.outH, 24, error, inputs);
  if (!written) {
    ShowMessage(error, kErrorTitle);
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace vq::cli

// vq unwrap IN OUT [--geometry X,Y,W,H,INNER | --settings FILE] [--sharpen]:
// one doughnut picture unwrapped into its panorama, as the converter does it
// for every frame of a movie.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "converter/ring_options.h"
#include "converter/unwrap.h"
#include "engine/engine.h"
#include "jpeg/jpeg_encoder.h"
#include "media/bmp.h"
#include "media/message.h"
#include "media/still_loader.h"
#include "programs/vq/command.h"

namespace vq::cli {
namespace {

int RunUnwrap(std::span<char* const> args);

const Command kUnwrap{"unwrap", "IN OUT [--geometry XPOS,YPOS,XSIZE,YSIZE,INNER | --settings FILE] [--sharpen]",
                      RunUnwrap};
const CommandRegistration kRegistration(kUnwrap);

constexpr std::string_view kErrorTitle = "Error Monitoring";

// A decoded picture: BGRX, bottom-up, stride 4 × width.
struct Picture {
  std::int32_t width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
};

bool ReadPicture(const std::filesystem::path& path, Picture& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "Cannot open " + path.string();
    return false;
  }
  char magic[2] = {};
  in.read(magic, 2);
  if (magic[0] == 'B' && magic[1] == 'M') {
    BmpImage bmp;
    if (!ReadBmp(path, bmp, error)) return false;
    out = {bmp.width, bmp.height, ToBgrx(bmp)};
    return true;
  }
  if (static_cast<unsigned char>(magic[0]) != 0xFF || static_cast<unsigned char>(magic[1]) != 0xD8) {
    error = path.string() + " is neither a BMP nor a JPEG picture";
    return false;
  }
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec || size > static_cast<std::uintmax_t>(kMaxStillFileBytes)) {
    error = path.string() + " is too large to read";
    return false;
  }
  in.seekg(0);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  Engine engine(PanorecProfile());
  StillLoader loader(engine);
  const StillDecodeResult decoded = loader.LoadJpegBytes(bytes);
  if (!decoded.ok) {
    error = path.string() + " does not decode as a JPEG picture";
    return false;
  }
  const auto pixels = static_cast<std::size_t>(decoded.width) * static_cast<std::size_t>(decoded.height);
  out = {decoded.width, decoded.height, {engine.image.pixels, engine.image.pixels + pixels}};
  return true;
}

bool IsJpegName(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  std::ranges::transform(ext, ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".jpg" || ext == ".jpeg";
}

// "--name VALUE" or "--name=VALUE"; advances i past a separate value.
std::optional<std::string_view> OptionValue(std::span<char* const> args, std::size_t& i,
                                            std::string_view name, bool& missing) {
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
  bool sharpen = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    bool missing = false;
    if (const auto v = OptionValue(args, i, "--geometry", missing)) {
      RingGeometry g;
      if (!ParseRingGeometry(*v, g))
        return UsageError(kUnwrap, "--geometry needs five whole numbers separated by commas");
      given = g;
    } else if (const auto f = OptionValue(args, i, "--settings", missing)) {
      settings = std::filesystem::path(*f);
    } else if (missing) {
      return UsageError(kUnwrap, std::string(args[i]) + " needs a value");
    } else if (std::string_view(args[i]) == "--sharpen") {
      sharpen = true;
    } else if (std::string_view(args[i]).starts_with("--")) {
      return UsageError(kUnwrap, "unknown option " + std::string(args[i]));
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 2) return UsageError(kUnwrap, "expected an input picture and an output file");
  if (given && settings) return UsageError(kUnwrap, "give either --geometry or --settings, not both");

  std::string error;
  RingGeometry ring;
  Picture picture;
  RingUnwrap state;
  if (!ResolveRingGeometry(given, settings, ring, error) ||
      !ReadPicture(std::filesystem::path(files[0]), picture, error) ||
      !PrepareRingUnwrap(ring, picture.width, picture.height, state, error)) {
    ShowMessage(error, kErrorTitle);
    return 1;
  }
  UnwrapFrame(state, picture.pixels.data(), sharpen);

  const std::filesystem::path out(files[1]);
  const ConversionGeometry& g = state.geometry;
  const bool written = IsJpegName(out)
                           ? WriteJpegFile(out, state.Panorama(), g.outW, g.outH, 32,
                                           kJpegDefaultQuality, error)
                           : WriteBmp(out, state.Panorama(), g.outW, g.outH, 24, error);
  if (!written) {
    ShowMessage(error, kErrorTitle);
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace vq::cli

// vq render [IN] OUT [options]: the view a viewer shows of a still panorama,
// rendered by the engine and written frame for frame (all rows) to a picture.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "jpeg/jpeg_encoder.h"
#include "media/still/bmp.h"
#include "media/message.h"
#include "media/still/still_loader.h"
#include "programs/vq/command.h"
#include "programs/vq/picture_names.h"

namespace vq::cli {
namespace {

int RunRender(std::span<char* const> args);

const Command kRender{"render",
                      "[IN] OUT [--program panorec|panoview] [--pan D] [--tilt D] [--fov D] "
                      "[--quality draft|mixed|high] [--sharpen|--soften] [--inverse|--noise|--fog] "
                      "[--frames N] [--bpp 32|24]",
                      RunRender};
const CommandRegistration kRegistration(kRender);

constexpr float kMaxFov = 150.0f;  // beyond it the engine's ray arithmetic runs out of range
constexpr std::int32_t kMaxFrames = 100000;

struct RenderOptions {
  std::string in;  // empty: the built-in sample
  std::string out;
  bool panoview = false;
  std::optional<float> pan, tilt, fov;
  std::int32_t quality = kHigh;
  bool sharpen = false, soften = false, inverse = false, noise = false, fog = false;
  std::int32_t frames = 1;
  int bpp = 32;
};

std::optional<float> ParseFloat(std::string_view text) {
  float v = 0.0f;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<std::int32_t> ParseInt(std::string_view text) {
  std::int32_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// Returns an empty string on success, else the problem.
std::string ParseArguments(std::span<char* const> args, RenderOptions& o) {
  std::vector<std::string_view> positional;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view a = args[i];
    const auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= args.size()) return std::nullopt;
      return std::string_view(args[++i]);
    };
    if (a == "--sharpen") o.sharpen = true;
    else if (a == "--soften") o.soften = true;
    else if (a == "--inverse") o.inverse = true;
    else if (a == "--noise") o.noise = true;
    else if (a == "--fog") o.fog = true;
    else if (a == "--program" || a == "--pan" || a == "--tilt" || a == "--fov" || a == "--quality" ||
             a == "--frames" || a == "--bpp") {
      const auto v = value();
      if (!v) return std::string(a) + " needs a value";
      if (a == "--program") {
        if (*v != "panorec" && *v != "panoview") return "--program must be panorec or panoview";
        o.panoview = *v == "panoview";
      } else if (a == "--quality") {
        if (*v == "draft") o.quality = kDraft;
        else if (*v == "mixed") o.quality = kMixed;
        else if (*v == "high") o.quality = kHigh;
        else return "--quality must be draft, mixed or high";
      } else if (a == "--frames") {
        const auto n = ParseInt(*v);
        if (!n || *n < 1 || *n > kMaxFrames) return "--frames must be a whole number from 1 to 100000";
        o.frames = *n;
      } else if (a == "--bpp") {
        if (*v != "32" && *v != "24") return "--bpp must be 32 or 24";
        o.bpp = *v == "32" ? 32 : 24;
      } else {
        const auto f = ParseFloat(*v);
        if (!f) return std::string(a) + " needs a number of degrees";
        if (a == "--pan") o.pan = f;
        if (a == "--tilt") {
          if (*f < -90.0f || *f > 90.0f) return "--tilt must lie between -90 and 90 degrees";
          o.tilt = f;
        }
        if (a == "--fov") {
          if (!(*f > 0.0f) || *f > kMaxFov) return "--fov must be above 0 and at most 150 degrees";
          o.fov = f;
        }
      }
    } else if (a.size() > 1 && a.starts_with("-")) {
      return "unknown option " + std::string(a);
    } else {
      positional.push_back(a);
    }
  }
  if (o.sharpen && o.soften) return "--sharpen and --soften exclude each other";
  if (o.inverse + o.noise + o.fog > 1) return "only one of --inverse, --noise and --fog";
  if (positional.empty() || positional.size() > 2) return "give OUT, or IN and OUT";
  if (positional.size() == 2) o.in = positional[0];
  o.out = positional.back();
  if (!IsBmpName(o.out) && !IsJpegName(o.out)) return "OUT must end in .bmp, .jpg or .jpeg";
  if (IsJpegName(o.out) && o.bpp != 32) return "--bpp applies to BMP output only";
  return {};
}

int RunRender(std::span<char* const> args) {
  RenderOptions o;
  if (const std::string problem = ParseArguments(args, o); !problem.empty()) return UsageError(kRender, problem);

  Engine engine(o.panoview ? PanoviewProfile() : PanorecProfile());
  StillLoader loader(engine);
  // The loader reports a picture it cannot show and installs the black
  // fallback; a script gets that as a failure, not as a black picture.
  bool refused = false;
  MessageSink previous;
  previous = SetMessageSink([&](const Message& m) {
    refused = true;
    previous(m);
  });
  if (o.in.empty())
    loader.LoadSamplePicture();
  else if (loader.LoadStillFile(o.in) != 0)
    refused = true;
  SetMessageSink(previous);
  if (refused || !engine.prepared) {
    std::fprintf(stderr, "vq render: %s cannot be shown as a panorama\n",
                 o.in.empty() ? "the built-in sample" : o.in.c_str());
    return 1;
  }

  ViewState& view = engine.view;
  SetView(engine, o.pan.value_or(view.pan), o.tilt.value_or(view.tilt), o.fov.value_or(view.fov));
  view.quality = o.quality;
  view.sharpen = o.sharpen;
  view.soften = o.soften;
  view.inverse = o.inverse;
  view.noise = o.noise;
  view.fog = o.fog;
  for (std::int32_t i = 0; i < o.frames; ++i) RenderStep(engine);

  const FrameBuffer& f = engine.frame;
  std::string error;
  std::vector<std::filesystem::path> inputs;
  if (!o.in.empty()) inputs.emplace_back(o.in);
  const bool written = IsJpegName(o.out)
                           ? WriteJpegFile(o.out, f.pixels(), f.width, f.height, 32, kJpegDefaultQuality, error, inputs)
                           : WriteBmp(o.out, f.pixels(), f.width, f.height, o.bpp, error, inputs);
  if (!written) {
    std::fprintf(stderr, "vq render: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s: %dx%d view, pan %g, tilt %g, fov %g\n", o.out.c_str(), f.width, f.height,
              static_cast<double>(view.pan), static_cast<double>(view.tilt), static_cast<double>(view.fov));
  return 0;
}

}  // namespace
}  // namespace vq::cli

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

#include "engine/band_workers.h"
#include "engine/engine.h"
#include "jpeg/jpeg_encoder.h"
#include "media/still/bmp.h"
#include "media/message.h"
#include "media/still/still_loader.h"
#include "programs/vq/command.h"
#include "programs/vq/picture_names.h"

namespace vq::cli {
namespace {

// Declared ahead so that kRender can name it before its body.
int RunRender(std::span<char* const> args);

const Command kRender{"render",
                      "[IN] OUT [--program panorec|panoview] [--pan D] [--tilt D] [--fov D] "
                      "[--quality draft|mixed|high] [--sharpen|--soften] [--inverse|--noise|--fog] "
                      "[--projection flat|stereographic|fisheye|pannini] [--size WxH] "
                      "[--frames N] [--bpp 32|24] [--threads N] [--strict] (a damaged JPEG is rendered as far as it decodes, "
                      "with a warning; --strict refuses it)",
                      RunRender};
const CommandRegistration kRegistration(kRender);

// Upper bound for --frames: the count of RenderStep calls made before the one picture is written.
constexpr std::int32_t kMaxFrames = 100000;
constexpr std::int32_t kMaxSide = 16384;  // --size, either side

// Filled by ParseArguments, then read by RunRender; an empty optional means the engine's own value
// is kept.
struct RenderOptions {
  std::string in;  // empty: the built-in sample
  std::string out;
  bool panoview = false;
  std::optional<float> pan, tilt, fov;
  std::int32_t quality = kHigh;
  bool sharpen = false, soften = false, inverse = false, noise = false, fog = false;
  bool strict = false;
  std::int32_t frames = 1;
  int bpp = 32;
  Projection projection = kFlat;
  std::optional<PixelSize> size;  // the program's frame when not given
  std::int32_t threads = 0;       // render threads; 0 one per core
};

// The whole text must be the number, and inf or nan is refused, so "10deg" or "inf" gives nullopt.
std::optional<float> ParseFloat(std::string_view text) {
  float v = 0.0f;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// A value outside int32 also fails here, so it is reported in the same way as text that is not a
// number.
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
    // Moves i past the value it returns, so the loop does not also read it as a positional name;
    // it gives nullopt when the option is the last argument.
    const auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= args.size()) return std::nullopt;
      return std::string_view(args[++i]);
    };
    if (a == "--sharpen") o.sharpen = true;
    else if (a == "--soften") o.soften = true;
    else if (a == "--inverse") o.inverse = true;
    else if (a == "--noise") o.noise = true;
    else if (a == "--fog") o.fog = true;
    else if (a == "--strict") o.strict = true;
    else if (a == "--program" || a == "--pan" || a == "--tilt" || a == "--fov" || a == "--quality" ||
             a == "--frames" || a == "--bpp" || a == "--projection" || a == "--size" || a == "--threads") {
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
      } else if (a == "--threads") {
        const auto n = ParseInt(*v);
        // The bound comes from kMaxBands; the 0 that means one thread per core is reachable only
        // by leaving --threads out.
        if (!n || *n < 1 || *n > kMaxBands) return "--threads must be a whole number from 1 to 8";
        o.threads = *n;
      } else if (a == "--projection") {
        const auto p = ParseProjection(*v);
        if (!p) return "--projection must be flat, stereographic, fisheye or pannini";
        o.projection = *p;
      } else if (a == "--size") {
        // For "640x480", w is 640 and h is 480; without an x, or with "640x", a side parses to
        // nullopt and the size is refused.
        const auto x = v->find_first_of("xX");
        const auto w = x == std::string_view::npos ? std::nullopt : ParseInt(v->substr(0, x));
        const auto h = x == std::string_view::npos ? std::nullopt : ParseInt(v->substr(x + 1));
        if (!w || !h || *w < 2 || *h < 2 || *w > kMaxSide || *h > kMaxSide)
          return "--size needs WIDTHxHEIGHT, each 2 to 16384";
        o.size = PixelSize{*w, *h};
      } else if (a == "--bpp") {
        if (*v != "32" && *v != "24") return "--bpp must be 32 or 24";
        o.bpp = *v == "32" ? 32 : 24;
      } else {
        // Only --pan, --tilt and --fov reach this branch, and all three take degrees.
        const auto f = ParseFloat(*v);
        if (!f) return std::string(a) + " needs a number of degrees";
        if (a == "--pan") o.pan = f;
        if (a == "--tilt") o.tilt = f;
        if (a == "--fov") o.fov = f;
      }
    } else if (a.size() > 1 && a.starts_with("-")) {
      return "unknown option " + std::string(a);
    } else {
      positional.push_back(a);
    }
  }
  // The ranges depend on the projection, which may come after them.
  if (std::string problem = ProjectionViewProblem(o.projection, 1.0f, o.tilt.value_or(0.0f), o.fov.value_or(1.0f),
                                                  "--tilt", "--fov");
      !problem.empty())
    return problem;
  if (o.sharpen && o.soften) return "--sharpen and --soften exclude each other";
  // The flags add up as 0 or 1 each, so a sum above 1 means two or more effects were asked for.
  if (o.inverse + o.noise + o.fog > 1) return "only one of --inverse, --noise and --fog";
  // One name is OUT alone and leaves `in` empty for the built-in sample; two names are IN then
  // OUT.
  if (positional.empty() || positional.size() > 2) return "give OUT, or IN and OUT";
  if (positional.size() == 2) o.in = positional[0];
  o.out = positional.back();
  if (!IsBmpName(o.out) && !IsJpegName(o.out)) return "OUT must end in .bmp, .jpg or .jpeg";
  // JPEG output is always encoded from the 32-bit frame, so --bpp 24 is refused for it; an
  // explicit "--bpp 32" cannot be told from the default and passes.
  if (IsJpegName(o.out) && o.bpp != 32) return "--bpp applies to BMP output only";
  return {};
}

int RunRender(std::span<char* const> args) {
  RenderOptions o;
  if (const std::string problem = ParseArguments(args, o); !problem.empty()) return UsageError(kRender, problem);

  EngineProfile profile = o.panoview ? PanoviewProfile() : PanorecProfile();
  if (o.size) {
    // A frame size that is given replaces the program's frame and is kept at all times.
    profile.fullFrame = *o.size;
    profile.fullFrameAlways = true;
    // The effects read one row and one pixel beyond the frame.
    const std::int64_t bytes = (std::int64_t{o.size->width} * (o.size->height + 1) + 1) * 4;
    // The profile's block is only ever enlarged, never shrunk.
    profile.frameBlockBytes = static_cast<std::int32_t>(std::max<std::int64_t>(profile.frameBlockBytes, bytes));
  }
  Engine engine(profile);
  SetRenderThreads(engine, o.threads);
  StillLoader loader(engine);
  // The loader says what it passes over (photosphere data it ignores) and
  // why it cannot show a picture through the message sink: said here as this
  // command's own lines, the refusal once.
  std::vector<std::string> said;
  // The sink collects the loader's messages while it loads; it is swapped back at once afterwards,
  // so that later messages go to whatever was there before.
  MessageSink previous = SetMessageSink([&](const Message& m) { said.push_back(m.text); });
  const std::string name = o.in.empty() ? "the built-in sample" : o.in;
  bool named = true;
  if (o.in.empty())
    loader.LoadSamplePicture();
  else
    named = loader.LoadStillFile(o.in, NameRule::Exact) == 0;
  SetMessageSink(previous);
  // This is checked before the refusal, so a wrong name is not reported as a picture that cannot
  // be shown.
  if (!named) {
    std::fprintf(stderr, "vq render: \"%s\" names no file\n", o.in.c_str());
    return 1;
  }
  // The loader's own refusal is preferred; the generic line is used only when the loader gave no
  // reason.
  if (!loader.shown() || !engine.prepared) {
    std::fprintf(stderr, "vq render: %s\n",
                 loader.refusal().empty() ? (name + " cannot be shown as a panorama").c_str() : loader.refusal().c_str());
    return 1;
  }
  // The collected warnings are printed only once the picture is known to be shown; carriage
  // returns are stripped so that each stays one line.
  for (std::string& text : said) {
    std::erase(text, '\r');
    std::fprintf(stderr, "vq render: warning: %s\n", text.c_str());
  }
  if (!loader.damage().empty()) {
    // With --strict, damage ends the run before any rendering is done; without it, the picture is
    // rendered as far as it decodes.
    if (o.strict) {
      std::fprintf(stderr, "vq render: %s\n", StillProblemText(name, loader.decoded(), true).c_str());
      return 1;
    }
    std::fprintf(stderr, "vq render: warning: %s\n", loader.damage().c_str());
  }

  ViewState& view = engine.view;
  view.projection = o.projection;
  view.perspective = 1.0f;
  // A projection other than the flat view opens with its own view: a little
  // planet for the stereographic one.
  const float tilt = o.projection == kStereographic ? kLittlePlanetTilt : view.tilt.load();
  // Only the flat view keeps the engine's field of view; the other projections start from their
  // own default.
  const float fov = o.projection == kFlat ? view.fov.load() : DefaultProjectionFov(o.projection);
  SetView(engine, o.pan.value_or(view.pan), o.tilt.value_or(tilt), o.fov.value_or(fov));
  view.quality = o.quality;
  view.sharpen = o.sharpen;
  view.soften = o.soften;
  view.inverse = o.inverse;
  view.noise = o.noise;
  view.fog = o.fog;
  // Every step renders, but only the state after the last one is written.
  for (std::int32_t i = 0; i < o.frames; ++i) RenderStep(engine);

  const FrameBuffer& f = engine.frame;
  std::string error;
  std::vector<std::filesystem::path> inputs;
  // The built-in sample has no file, so the writer is given an empty list of inputs.
  if (!o.in.empty()) inputs.emplace_back(o.in);
  // JPEG is written at the encoder's default quality; --quality here chooses the render mode, not
  // the compression.
  const bool written = IsJpegName(o.out)
                           ? WriteJpegFile(o.out, f.pixels(), f.width, f.height, 32, kJpegDefaultQuality, error, inputs)
                           : WriteBmp(o.out, f.pixels(), f.width, f.height, o.bpp, error, inputs);
  if (!written) {
    std::fprintf(stderr, "vq render: %s\n", error.c_str());
    return 1;
  }
  // Reports the view as the engine holds it after SetView, not the raw numbers that were passed
  // in.
  std::printf("%s: %dx%d %s view, pan %g, tilt %g, fov %g\n", o.out.c_str(), f.width, f.height,
              std::string(ProjectionName(o.projection)).c_str(), static_cast<double>(view.pan), static_cast<double>(view.tilt),
              static_cast<double>(view.fov));
  return 0;
}

}  // namespace
}  // namespace vq::cli

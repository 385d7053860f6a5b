// A camera path file as `vq record` reads it, then the views it gives along
// the movie rendered by the engine, as the recording does frame by frame.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "fuzz/fuzz_file.h"
#include "recorder/camera_path.h"

namespace {

// One small prepared panorama for every input: the path is what varies.
struct SmallEngine {
  static constexpr std::int32_t kW = 64, kH = 32;
  SmallEngine() {
    vq::EngineProfile profile = vq::PanorecProfile();
    profile.fullFrame = {48, 32};
    profile.fullFrameAlways = true;
    engine = std::make_unique<vq::Engine>(profile);
    // The loader's slack: the renderers read a little beyond W × H.
    pixels.resize(static_cast<std::size_t>(kW + 4) * (kH + 4));
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint32_t>(i * 2654435761u);
    engine->image.width = kW;
    engine->image.height = kH;
    engine->image.pixels = pixels.data();
    vq::PreparePanorama(*engine);
  }
  std::vector<std::uint32_t> pixels;
  std::unique_ptr<vq::Engine> engine;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static SmallEngine small;
  // The first byte picks the path's default projection, as --projection does.
  const auto projection = static_cast<vq::Projection>(data[0] % 4);
  std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  vq::recorder::CameraPath path;
  std::string problem;
  if (!vq::recorder::ReadCameraPath(in, path, problem, projection)) {
    if (problem.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  vq::Engine& engine = *small.engine;
  const double first = path.keys.front().time, last = path.keys.back().time;
  for (const double t : {first - 1, first, (first + last) / 2, last * 0.999, last, last + 1e9}) {
    const vq::recorder::CameraView c = vq::recorder::ViewAt(path, t);
    // The views a valid path gives are views the engine can render.
    if (!std::isfinite(c.pan) || c.pan < -180.0f || c.pan > 180.0f || !std::isfinite(c.tilt) ||
        !std::isfinite(c.fov) || !std::isfinite(c.perspective))
      std::abort();
    engine.view.projection = c.projection;
    engine.view.perspective = c.perspective;
    vq::SetView(engine, c.pan, c.tilt, c.fov);
    vq::RenderStep(engine);
  }
  return 0;
}

#pragma once
// Small panoramas and a host that records what the engine reports.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"

namespace vq::test {

// A W × H panorama whose pixels come from fn(column, row), row 0 at the bottom.
inline std::vector<std::uint32_t> MakePicture(std::int32_t w, std::int32_t h,
                                              const std::function<std::uint32_t(std::int32_t, std::int32_t)>& fn) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h);
  for (std::int32_t r = 0; r < h; ++r)
    for (std::int32_t c = 0; c < w; ++c) pixels[static_cast<std::size_t>(r) * w + c] = fn(c, r);
  return pixels;
}

// Blue and green hold the column, red the row (mod 256): a nearest-rendered
// pixel names its source.
inline std::uint32_t PositionPixel(std::int32_t c, std::int32_t r) {
  return static_cast<std::uint32_t>((c & 0xFFFF) | ((r & 0xFF) << 16));
}

inline std::uint32_t Grey(std::uint32_t v) { return v | (v << 8) | (v << 16); }

struct RecordingHost : EngineHost {
  void ShowPictureInfo(std::string_view s, std::string_view a, std::string_view t) override {
    size = s;
    audio = a;
    type = t;
  }
  void ResizeVideoWindow(std::int32_t w, std::int32_t h) override { resized.push_back({w, h}); }
  void ShowFrameNumber(std::int32_t n) override { frameNumbers.push_back(n); }
  void DrawFrame(const Engine&) override { ++draws; }
  void DispatchPendingMessage() override { ++dispatches; }
  void SetRenderPriority(bool raised) override { priority.push_back(raised); }

  std::string size, audio, type;
  std::vector<PixelSize> resized;
  std::vector<std::int32_t> frameNumbers;
  std::vector<bool> priority;
  std::atomic<int> draws{0};  // Present may also run on another thread
  std::atomic<int> dispatches{0};
};

// An engine with a prepared picture; the picture lives as long as the engine.
struct PreparedEngine {
  explicit PreparedEngine(std::vector<std::uint32_t> px, std::int32_t w, std::int32_t h,
                          const EngineProfile& profile = PanorecProfile())
      : pixels(std::move(px)), engine(std::make_unique<Engine>(profile, &host)) {
    engine->image.width = w;
    engine->image.height = h;
    engine->image.pixels = pixels.data();
    PreparePanorama(*engine);
  }
  PreparedEngine(const PreparedEngine&) = delete;  // the engine points at `host`
  PreparedEngine& operator=(const PreparedEngine&) = delete;
  std::vector<std::uint32_t> pixels;
  RecordingHost host;
  std::unique_ptr<Engine> engine;
};

}  // namespace vq::test

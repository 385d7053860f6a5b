#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "fixture.h"

namespace vq {
namespace {

// The UI thread changes the inputs, and presents now and then, while the
// playback thread renders: every shared value is a single atomic, so the
// thread-sanitizer build sees no race, and the view stays inside its bounds.
TEST(ViewState, InputsChangeWhileRendering) {
  test::PreparedEngine p(test::MakePicture(400, 200, test::PositionPixel), 400, 200);
  Engine& e = *p.engine;
  std::atomic<bool> done{false};
  std::thread playback([&] {
    for (int i = 0; i < 60; ++i) RenderStep(e);
    done = true;
  });
  for (int i = 0; !done; ++i) {
    ViewState& v = e.view;
    v.quality = i % 3;
    v.moving = i % 5 != 0;
    v.cursorX = 30 + i % 7;
    v.cursorY = i % 11 - 5;
    v.fovDecreasing = i % 13 < 4;
    v.fovIncreasing = i % 13 > 8;
    v.sharpen = i % 2 == 0;
    v.soften = i % 2 == 1;
    v.fog = i % 4 == 0;
    v.frameNumber = i;
    if (i % 17 == 0) Present(e);
    std::this_thread::yield();
  }
  playback.join();
  EXPECT_GE(e.view.pan, -180.0f);
  EXPECT_LE(e.view.pan, 180.0f);
  EXPECT_GE(e.view.tilt, e.view.tiltMin.load());
  EXPECT_LE(e.view.tilt, e.view.tiltMax.load());
  EXPECT_GT(e.view.fov, e.view.fovMin / 1.013f);
  EXPECT_LT(e.view.fov, e.view.fovMax * 1.013f);
  EXPECT_GT(p.host.draws, 0);
}

// The render threads split the frame's rows: whatever their number (more
// bands than the smallest frame has rows included), every projection, both
// qualities and the effects that read neighbouring rows give the one-thread
// frame byte for byte.
TEST(RenderThreads, GiveTheOneThreadFrameByteForByte) {
  std::mt19937 rng(5);
  const auto picture = test::MakePicture(1024, 512, [&](std::int32_t, std::int32_t) {
    return static_cast<std::uint32_t>(rng()) & 0xFFFFFFu;
  });
  struct Effects {
    bool sharpen, soften, inverse, noise, fog;
  };
  constexpr std::array<Effects, 4> kEffects{{{false, false, false, false, false},
                                             {true, false, true, false, false},
                                             {false, true, false, false, true},
                                             {true, false, false, true, false}}};
  constexpr std::array<std::int32_t, 3> kThreads{1, 2, 5};
  std::uniform_real_distribution<float> pan(-180.0f, 180.0f), tilt(-60.0f, 60.0f), zoom(0.3f, 1.0f);
  for (const PixelSize size : {PixelSize{400, 300}, PixelSize{333, 77}, PixelSize{7, 3}}) {
    EngineProfile profile = PanorecProfile();
    profile.fullFrame = size;
    profile.fullFrameAlways = true;
    std::vector<std::unique_ptr<test::PreparedEngine>> engines;
    for (const std::int32_t threads : kThreads) {
      engines.push_back(std::make_unique<test::PreparedEngine>(picture, 1024, 512, profile));
      SetRenderThreads(*engines.back()->engine, threads);
    }
    for (std::int32_t projection = 0; projection < kProjectionCount; ++projection)
      for (const std::int32_t quality : {kDraft, kHigh})
        for (const Effects& effects : kEffects) {
          const float p = pan(rng), t = tilt(rng);
          const float fov = zoom(rng) * (projection == kFlat ? 120.0f : DefaultProjectionFov(Projection(projection)));
          for (auto& prepared : engines) {
            Engine& e = *prepared->engine;
            e.view.projection = projection;
            e.view.quality = quality;
            e.view.sharpen = effects.sharpen;
            e.view.soften = effects.soften;
            e.view.inverse = effects.inverse;
            e.view.noise = effects.noise;
            e.view.fog = effects.fog;
            SetView(e, p, t, fov);
            RenderStep(e);
          }
          const std::uint32_t* one = engines[0]->engine->frame.pixels();
          const auto n = static_cast<std::ptrdiff_t>(size.width) * size.height;
          for (std::size_t i = 1; i < engines.size(); ++i)
            ASSERT_TRUE(std::equal(one, one + n, engines[i]->engine->frame.pixels()))
                << size.width << "x" << size.height << ", " << kThreads[i] << " threads, projection " << projection
                << ", quality " << quality << ", pan " << p << " tilt " << t << " fov " << fov;
        }
  }
}

}  // namespace
}  // namespace vq

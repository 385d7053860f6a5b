#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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

}  // namespace
}  // namespace vq

// Rows converted on demand: a movie rendered from the rows the view asks for
// gives the frame of a movie converted whole, and leaves the rows no view
// reached unconverted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "media/movie/movie_source.h"
#include "tests/media/movie/avi_test_movies.h"

namespace vq::avi {
namespace {

using testing::HasEncoder;
using testing::MovieSpec;
using testing::Removed;
using testing::TempMovie;
using testing::WriteMovie;

struct Opened {
  AviSource source;
  std::unique_ptr<Engine> engine = std::make_unique<Engine>(PanorecProfile());
};

struct View {
  vq::Projection projection;
  float pan, tilt, fov;
};

struct Case {
  const char* encoder;
  const char* extension;
  bool convertsRows;  // false: the decoder writes whole pictures into the buffer
};

class RowsOnDemandMovie : public ::testing::TestWithParam<Case> {};

INSTANTIATE_TEST_SUITE_P(Fetchers, RowsOnDemandMovie,
                         ::testing::Values(Case{"mpeg4", ".avi", true}, Case{"libx264", ".mp4", true},
                                           Case{"mjpeg", ".avi", false}),
                         [](const auto& info) {
                           return std::string(info.param.encoder) + "_" + (info.param.extension + 1);
                         });

TEST_P(RowsOnDemandMovie, RendersTheFramesOfWholeConversion) {
  const Case c = GetParam();
  if (!HasEncoder(c.encoder)) GTEST_SKIP() << c.encoder << " not present";
  Removed movie{TempMovie(std::string("rows_") + c.encoder).replace_extension(c.extension)};
  MovieSpec spec;
  spec.encoder = c.encoder;
  spec.width = 512;
  spec.height = 256;
  spec.frames = 6;
  ASSERT_EQ(WriteMovie(movie.path, spec), "");

  Opened whole, onDemand;
  for (Opened* o : {&whole, &onDemand}) {
    ASSERT_TRUE(o->source.Open(movie.path));
    ASSERT_TRUE(o->source.OpenDecoder());
  }
  PanoramaRows* rows = onDemand.source.decoder->ConvertRowsOnDemand();
  ASSERT_NE(rows, nullptr);
  // Three render threads ask for rows at once, whatever the machine.
  SetRenderThreads(*whole.engine, 1);
  SetRenderThreads(*onDemand.engine, 3);

  // A narrow view at the horizon first: it reaches a few rows only.
  const View views[] = {{kFlat, 10.0f, 0.0f, 30.0f},     {kFlat, -120.0f, 55.0f, 90.0f},
                        {kFisheye, 40.0f, -90.0f, 180.0f}, {kStereographic, 0.0f, 90.0f, 240.0f},
                        {kPannini, 170.0f, 20.0f, 150.0f}};
  const std::size_t bufferPixels = std::size_t{512} * 256;
  for (std::int32_t frame = 0; frame < spec.frames; ++frame) {
    ASSERT_NE(whole.source.FetchFrame(frame), nullptr);
    ASSERT_NE(onDemand.source.FetchFrame(frame), nullptr);
    if (frame == 0) {
      for (Opened* o : {&whole, &onDemand}) {
        o->engine->image = {512, 256, o->source.Pixels(), 0, o == &onDemand ? rows : nullptr};
        PreparePanorama(*o->engine);
      }
    }
    for (std::size_t v = 0; v < std::size(views); ++v) {
      for (const std::int32_t quality : {kDraft, kHigh}) {
        for (Opened* o : {&whole, &onDemand}) {
          Engine& e = *o->engine;
          e.view.projection = views[v].projection;
          e.view.quality = quality;
          SetView(e, views[v].pan, views[v].tilt, views[v].fov);
          RenderStep(e);
        }
        const std::uint32_t* expected = whole.engine->frame.pixels();
        ASSERT_TRUE(std::equal(expected, expected + whole.engine->frame.framePixels, onDemand.engine->frame.pixels()))
            << "frame " << frame << ", view " << v << ", quality " << quality;
      }
      // After the first, narrow view of a frame, the rows far from the
      // horizon still hold the frame before (the test frames differ).
      if (v == 0 && frame > 0) {
        const bool same =
            std::equal(whole.source.Pixels(), whole.source.Pixels() + bufferPixels, onDemand.source.Pixels());
        EXPECT_EQ(same, !c.convertsRows) << "frame " << frame;
      }
    }
    // Asked for every row, the buffer is the whole conversion.
    rows->Need(0, 255);
    EXPECT_TRUE(std::equal(whole.source.Pixels(), whole.source.Pixels() + bufferPixels, onDemand.source.Pixels()));
  }
}

}  // namespace
}  // namespace vq::avi

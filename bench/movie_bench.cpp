// Frame fetch from a movie of any container FFmpeg reads (made by
// bench/movie_fetch.sh): every frame in order, and far jumps, each one seek
// and a decode forward to the frame. The movie is named by VQ_MOVIE_BENCH_FILE.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "engine/engine.h"
#include "media/movie/movie_file.h"
#include "media/movie/picture_convert.h"

using namespace vq::avi;
using namespace vq::avi::ffmpeg;

namespace {

struct Opened {
  std::unique_ptr<AviFile> file;
  std::unique_ptr<FrameFetcher> fetch;
  std::int32_t frames = 0;
};

Opened Open(benchmark::State& state) {
  Opened o;
  const char* name = std::getenv("VQ_MOVIE_BENCH_FILE");
  std::string why;
  o.file = name ? AviFile::Open(name, &why) : nullptr;
  AviStream* video = o.file ? o.file->GetStream(kStreamTypeVideo, 0) : nullptr;
  o.fetch = video ? video->OpenFrameFetch(nullptr, &why) : nullptr;
  if (!o.fetch) state.SkipWithError(name ? ("cannot read the movie: " + why).c_str() : "set VQ_MOVIE_BENCH_FILE");
  if (video) o.frames = video->Length();
  return o;
}

void SequentialFetch(benchmark::State& state) {
  Opened o = Open(state);
  if (!o.fetch) return;
  for (auto _ : state) {
    for (std::int32_t n = 0; n < o.frames; ++n)
      if (!o.fetch->GetFrame(n)) state.SkipWithError("a frame failed");
    o.fetch->GetFrame(o.frames / 2);  // the next pass starts with a seek to frame 0
  }
  state.SetItemsProcessed(state.iterations() * o.frames);
}
BENCHMARK(SequentialFetch)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// One iteration: a jump to a random frame at least a tenth of the movie away.
void FarJump(benchmark::State& state) {
  Opened o = Open(state);
  if (!o.fetch) return;
  std::mt19937 random(14);
  std::int32_t at = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::int32_t n = at;
    while (std::abs(n - at) < o.frames / 10) n = static_cast<std::int32_t>(random() % o.frames);
    at = n;
    state.ResumeTiming();
    if (!o.fetch->GetFrame(n)) state.SkipWithError("a frame failed");
  }
}
BENCHMARK(FarJump)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace

namespace {

constexpr int k4KWidth = 3840, k4KHeight = 1920;

// A 3840 × 1920 4:2:0 picture of random samples.
FramePtr Random4K() {
  FramePtr frame(av_frame_alloc());
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = k4KWidth;
  frame->height = k4KHeight;
  if (av_frame_get_buffer(frame.get(), 64) < 0) return nullptr;
  std::mt19937 random(3);
  for (int p = 0; p < 3; ++p)
    for (int i = 0; i < frame->linesize[p] * (p ? k4KHeight / 2 : k4KHeight); ++i)
      frame->data[p][i] = static_cast<std::uint8_t>(random());
  return frame;
}

// The fetch buffer, its pixels on a 64-byte boundary as the fetchers place them.
struct Buffer4K {
  AvBytes storage{static_cast<std::uint8_t*>(av_malloc(64 + std::size_t{4} * k4KWidth * k4KHeight))};
  BitmapInfoHeader* header = reinterpret_cast<BitmapInfoHeader*>(storage.get() + 64 - sizeof(BitmapInfoHeader));
  Buffer4K() { *header = Bgrx32Header(k4KWidth, k4KHeight); }
  const std::uint32_t* pixels() const {
    return reinterpret_cast<const std::uint32_t*>(reinterpret_cast<const std::uint8_t*>(header) + sizeof *header);
  }
};

}  // namespace

// The colour conversion alone: a 3840 × 1920 4:2:0 picture into the fetch
// buffer, on one thread (argument 1) or in one band per core (0).
void Convert4K(benchmark::State& state) {
  FramePtr frame = Random4K();
  if (!frame) return state.SkipWithError("no memory");
  Buffer4K buffer;
  FrameConverter convert(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(convert.Convert(*frame, buffer.header));
}
BENCHMARK(Convert4K)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a new 4K picture costs a viewer showing a 480 × 360 view of it at the
// horizon (96 degrees wide, HIGH, on every core): the whole picture
// converted, then rendered (argument 0), or only the rows the view reaches,
// converted as the render asks for them (1). Wall and whole-process CPU time.
void View4K(benchmark::State& state) {
  FramePtr frame = Random4K();
  if (!frame) return state.SkipWithError("no memory");
  Buffer4K buffer;
  FrameConverter convert;
  RowsOnDemand rows(buffer.header);
  const bool onDemand = state.range(0) == 1;
  vq::EngineProfile profile = vq::PanorecProfile();
  profile.fullFrame = {480, 360};
  vq::Engine engine(profile);
  engine.image = {k4KWidth, k4KHeight, buffer.pixels(), 0, onDemand ? &rows : nullptr};
  vq::PreparePanorama(engine);
  engine.view.quality = vq::kHigh;
  float pan = 0.0f;
  for (auto _ : state) {
    const bool ok = onDemand ? rows.Take(*frame, convert) : convert.Convert(*frame, buffer.header);
    if (!ok) return state.SkipWithError("conversion failed");
    vq::SetView(engine, pan, 0.0f, 96.0f);
    pan = pan < 179.0f ? pan + 1.0f : -180.0f;
    vq::RenderStep(engine);
    benchmark::DoNotOptimize(engine.frame.block.data());
  }
}
BENCHMARK(View4K)->ArgName("on_demand")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

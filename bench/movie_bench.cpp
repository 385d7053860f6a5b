// Frame fetch from a movie of any container FFmpeg reads (made by
// bench/movie_fetch.sh): every frame in order, and far jumps, each one seek
// and a decode forward to the frame. The movie is named by VQ_MOVIE_BENCH_FILE.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "media/movie/picture_convert.h"
#include "media/movie/movie_file.h"

namespace {

using namespace vq::avi;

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

// The colour conversion alone: a 3840 × 1920 4:2:0 picture into the fetch
// buffer, on one thread (argument 1) or in one band per core (0).
void Convert4K(benchmark::State& state) {
  using namespace vq::avi::ffmpeg;
  constexpr int kWidth = 3840, kHeight = 1920;
  FramePtr frame(av_frame_alloc());
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = kWidth;
  frame->height = kHeight;
  if (av_frame_get_buffer(frame.get(), 64) < 0) return state.SkipWithError("no memory");
  std::mt19937 random(3);
  for (int p = 0; p < 3; ++p)
    for (int i = 0; i < frame->linesize[p] * (p ? kHeight / 2 : kHeight); ++i)
      frame->data[p][i] = static_cast<std::uint8_t>(random());
  // Pixels on a 64-byte boundary, as the fetchers place them.
  AvBytes storage(static_cast<std::uint8_t*>(av_malloc(64 + std::size_t{4} * kWidth * kHeight)));
  auto* header = reinterpret_cast<BitmapInfoHeader*>(storage.get() + 64 - sizeof(BitmapInfoHeader));
  *header = Bgrx32Header(kWidth, kHeight);
  FrameConverter convert(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(convert.Convert(*frame, header));
}
BENCHMARK(Convert4K)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

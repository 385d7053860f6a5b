// Frame fetch from a movie of any container FFmpeg reads (made by
// bench/movie_fetch.sh): every frame in order, and far jumps, each one seek
// and a decode forward to the frame. The movie is named by VQ_MOVIE_BENCH_FILE.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "media/avi_file.h"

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

// Frame fetch speed on a 1600 × 800 panorama movie: sequential playback, and
// the cost of a jump to a far frame. The movies are written on first use into
// the temporary folder; VQ_AVI_BENCH_DIR keeps them in a folder of one's own
// (bench/avi_compare.sh uses that to time the FFmpeg command line on the same
// file).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "media/movie/movie_file.h"

namespace {

using namespace vq::avi;

constexpr int kWidth = 1600, kHeight = 800, kFrames = 50;

// A picture JPEG finds realistic: smooth gradients, moving bands and a little
// fine texture.
std::vector<std::uint32_t> Picture(int n) {
  std::vector<std::uint32_t> px(static_cast<std::size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const std::uint32_t texture = ((x * 7 + y * 13) ^ (x * y)) & 15;
      const std::uint32_t b = (x * 255 / kWidth + texture) & 0xFF;
      const std::uint32_t g = (y * 255 / kHeight) & 0xFF;
      const std::uint32_t r = (((x + n * 16) / 40) % 2 ? 200 : 60) + texture;
      px[static_cast<std::size_t>(y) * kWidth + x] = b | g << 8 | (r & 0xFF) << 16;
    }
  return px;
}

const std::filesystem::path& Movie(const std::string& encoder, int keyFrameEvery) {
  static std::map<std::string, std::filesystem::path> made;
  auto& path = made[encoder];
  if (!path.empty()) return path;
  const char* dir = std::getenv("VQ_AVI_BENCH_DIR");
  path = (dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path()) /
         ("vq_avi_bench_" + encoder + (dir ? "" : "_" + std::to_string(::getpid())) + ".avi");
  if (dir && std::filesystem::exists(path)) return path;
  auto w = AviWriter::Create(path);
  StreamInfo h;
  h.type = kStreamTypeVideo;
  h.rate = 25;
  CompressOptions o;
  o.encoder = encoder;
  o.keyFrameEvery = keyFrameEvery;
  o.quality = 8000;
  AviWriteStream* c = w->MakeCompressedStream(w->CreateStream(h), o);
  const BitmapInfoHeader bih = Bgrx32Header(kWidth, kHeight);
  if (!c || !c->SetFormat(0, &bih, sizeof bih)) std::abort();
  for (int i = 0; i < kFrames; ++i) {
    const auto px = Picture(i);
    if (!c->Write(i, 1, px.data(), static_cast<std::int32_t>(px.size() * 4), kKeyFrame)) std::abort();
  }
  if (!w->Close()) std::abort();
  if (!dir) std::atexit([] {
    for (auto& [name, p] : made) std::filesystem::remove(p);
  });
  return path;
}

void SequentialFetch(benchmark::State& state, const std::string& encoder, int keyFrameEvery) {
  auto file = AviFile::Open(Movie(encoder, keyFrameEvery));
  AviStream* v = file->GetStream(kStreamTypeVideo, 0);
  for (auto _ : state) {
    auto fetch = v->OpenFrameFetch(nullptr);
    for (int n = 0; n < kFrames; ++n) benchmark::DoNotOptimize(fetch->GetFrame(n));
  }
  state.SetItemsProcessed(state.iterations() * kFrames);  // frames
}

// Alternates between two frames far apart: every fetch is a jump.
void FarJump(benchmark::State& state, const std::string& encoder, int keyFrameEvery) {
  auto file = AviFile::Open(Movie(encoder, keyFrameEvery));
  auto fetch = file->GetStream(kStreamTypeVideo, 0)->OpenFrameFetch(nullptr);
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(fetch->GetFrame(i++ % 2 ? 3 : kFrames - 2));
  const auto stats = fetch->GetStats();
  const auto fetches = static_cast<double>(state.iterations());
  state.counters["seeks_per_jump"] = static_cast<double>(stats.seeks) / fetches;
  state.counters["decoded_per_jump"] = static_cast<double>(stats.framesDecoded) / fetches;
}

BENCHMARK_CAPTURE(SequentialFetch, mjpeg, std::string("mjpeg"), 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FarJump, mjpeg, std::string("mjpeg"), 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(SequentialFetch, mpeg4_gop12, std::string("mpeg4"), 12)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FarJump, mpeg4_gop12, std::string("mpeg4"), 12)->Unit(benchmark::kMillisecond);

}  // namespace

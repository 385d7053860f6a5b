// Ring detection: one 1280 × 960 MJPEG-like frame, and a whole MJPEG movie of
// such frames (open, eight frames spread over it, detect), as `vq ring` and
// the converter window's "Find the ring" do it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "converter/ring_detect.h"
#include "converter/ring_detect_movie.h"
#include "tests/converter/synthetic_rings.h"

namespace {

vq::testing::SyntheticRing Ring(int frame) {
  vq::testing::SyntheticRing ring;
  ring.width = 1280, ring.height = 960;
  ring.cx = 655, ring.cy = 470, ring.outer = 452, ring.inner = 150;
  ring.reflection = true, ring.noise = 10, ring.jpegQuality = 60, ring.frame = frame;
  return ring;
}

void DetectOneFrame(benchmark::State& state) {
  const vq::testing::SyntheticRing ring = Ring(0);
  const std::vector<std::uint32_t> picture = vq::testing::MakeRingPicture(ring);
  float confidence = 0;
  for (auto _ : state) {
    const vq::RingDetection found = vq::DetectRing(picture.data(), ring.width, ring.height, true);
    confidence = found.confidence;
    benchmark::DoNotOptimize(found);
  }
  state.counters["confidence"] = confidence;
}
BENCHMARK(DetectOneFrame)->Unit(benchmark::kMillisecond);

// A 100-frame MJPEG movie written once into the temporary folder.
std::filesystem::path BenchMovie(std::string& why) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "vq_ring_detect_bench.avi";
  if (std::filesystem::exists(path)) return path;
  if (!vq::testing::WriteSyntheticRingMovie(path, Ring(0), 100, "mjpeg", why)) return {};
  return path;
}

void DetectFromMovie(benchmark::State& state) {
  std::string why;
  const std::filesystem::path movie = BenchMovie(why);
  if (movie.empty()) return state.SkipWithError(("cannot write the movie: " + why).c_str());
  float confidence = 0;
  for (auto _ : state) {
    vq::AviSource source;
    if (!source.Open(movie) || !source.OpenDecoder()) return state.SkipWithError("cannot read the movie");
    vq::RingDetector detector;
    vq::AddMovieFrames(source, detector);
    confidence = detector.Detect().confidence;
  }
  state.counters["confidence"] = confidence;
}
BENCHMARK(DetectFromMovie)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

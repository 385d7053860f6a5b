// Encoder speed on a 1600 × 800 32-bit picture at qualities 75 and 100.
// VQ_JPEG_BENCH_BMP=file.bmp encodes that picture instead (bench/jpeg_compare.sh
// passes the one it also gives cjpeg).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "jpeg/jpeg_encoder.h"
#include "media/still/bmp.h"

namespace {

// Gradients, grain and hard edges, so every stage has realistic work.
std::vector<std::uint8_t> MakePicture(int width, int height) {
  // Four bytes per pixel; only bytes 0 to 2 are set below, so byte 3 of each pixel stays zero from
  // the vector's initialisation. At 1600 × 800 this is 5,120,000 bytes.
  std::vector<std::uint8_t> px(4u * width * height);
  // A fixed seed, so every run encodes the same picture.
  std::mt19937 rng(99);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &px[4u * (y * width + x)];
      // Blocks of 97 × 61 pixels whose column and row indices sum to a multiple of 3 get the edge.
      // At x = 0, y = 0 the sum is 0, so edge is 60.
      const double edge = ((x / 97) + (y / 61)) % 3 == 0 ? 60 : 0;
      // No channel can leave 0 to 255, so the casts never wrap. This one ranges from 60 to 120 +
      // 60 + 30 + 6 = 216, byte 1 from 40 to 196, and byte 2 from 40 to 206.
      p[0] = static_cast<std::uint8_t>(120 + 60 * std::sin(x * 0.013) + edge / 2 + rng() % 7);
      p[1] = static_cast<std::uint8_t>(40 + 150.0 * y / height + rng() % 7);
      p[2] = static_cast<std::uint8_t>(90 + 50 * std::cos((x + y) * 0.02) + edge + rng() % 7);
    }
  return px;
}

struct Input {
  std::vector<std::uint8_t> rows;
  int width = 1600, height = 800, bitsPerPixel = 32;
};

const Input& BenchInput() {
  // Built once on first use and shared by both benchmarks, so reading or making the picture is
  // never timed.
  static const Input input = [] {
    Input in;
    if (const char* path = std::getenv("VQ_JPEG_BENCH_BMP")) {
      vq::BmpImage bmp;
      std::string error;
      // A bad file ends the whole benchmark process with status 1.
      if (!vq::ReadBmp(path, bmp, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(1);
      }
      in.rows = std::move(bmp.rows);
      in.width = bmp.width;
      in.height = bmp.height;
      // Taken from the file, so this can differ from 32 and is passed on to the encoder as read.
      in.bitsPerPixel = bmp.bitsPerPixel;
    } else {
      in.rows = MakePicture(in.width, in.height);
    }
    return in;
  }();
  return input;
}

void BM_EncodeJpeg(benchmark::State& state) {
  const Input& in = BenchInput();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto file = vq::EncodeJpeg(in.rows.data(), in.width, in.height, in.bitsPerPixel,
                                     static_cast<int>(state.range(0)));
    // Only the last encode's size survives to the counter.
    bytes = file.size();
    benchmark::DoNotOptimize(file.data());
  }
  state.counters["file_bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * in.width * in.height);
}
BENCHMARK(BM_EncodeJpeg)->ArgName("quality")->Arg(75)->Arg(100)->Unit(benchmark::kMillisecond);

// What JPEGMAIN does: encode, then write the file (temporary name + rename).
void BM_WriteJpegFile(benchmark::State& state) {
  const Input& in = BenchInput();
  // The process id in the name keeps concurrent runs from writing the same file.
  const auto path = std::filesystem::temp_directory_path() / ("vq_jpeg_bench_" + std::to_string(getpid()) + ".jpg");
  std::string error;
  for (auto _ : state) {
    if (!vq::WriteJpegFile(path, in.rows.data(), in.width, in.height, in.bitsPerPixel,
                           static_cast<int>(state.range(0)), error)) {
      // The loop must be left after SkipWithError; the file is still removed below.
      state.SkipWithError(error.c_str());
      break;
    }
  }
  std::filesystem::remove(path);
}
BENCHMARK(BM_WriteJpegFile)->ArgName("quality")->Arg(75)->Unit(benchmark::kMillisecond);

}  // namespace

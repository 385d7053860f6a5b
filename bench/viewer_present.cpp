// Presenting one 400 × 300 frame into a 480 × 360 picture area; at Full size
// (1600 × 959) the stretch on one band against two, and the sharp frame's copy.
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "viewer/presentation.h"

namespace {

std::vector<std::uint32_t> TestFrame() {
  std::vector<std::uint32_t> px(400 * 301);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint32_t(i * 2654435761u) & 0x00ffffffu;
  return px;
}

// Playback thread: the top 298 rows stretched to the picture, smooth or plain.
void BM_StretchFrame(benchmark::State& state) {
  const auto px = TestFrame();
  const vq::viewer::PresentOptions options{2, state.range(0) != 0};
  for (auto _ : state) {
    QImage shown = vq::viewer::StretchFrame(px.data(), 400, 300, QSize(480, 360), options);
    benchmark::DoNotOptimize(shown.constBits());
  }
}
BENCHMARK(BM_StretchFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Playback thread at Full size: the smooth stretch split into `range(0)` bands.
void BM_PresenterStretchFullSize(benchmark::State& state) {
  const auto px = TestFrame();
  vq::viewer::Presenter presenter(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    QImage shown = presenter.Stretch(px.data(), 400, 300, QSize(1600, 959), {2, true});
    benchmark::DoNotOptimize(shown.constBits());
  }
}
BENCHMARK(BM_PresenterStretchFullSize)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Playback thread at Full size, sharp: the 1600 × 959 frame handed over as it is.
void BM_PresenterSharpFullSize(benchmark::State& state) {
  std::vector<std::uint32_t> px(std::size_t(1600) * 960);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint32_t(i * 2654435761u) & 0x00ffffffu;
  vq::viewer::Presenter presenter;
  for (auto _ : state) {
    QImage shown = presenter.Sharp(px.data(), 1600, 959, 1.0);
    benchmark::DoNotOptimize(shown.constBits());
  }
}
BENCHMARK(BM_PresenterSharpFullSize)->Unit(benchmark::kMillisecond)->UseRealTime();

// UI thread: the handed-over picture copied into the window's backing image.
void BM_PaintShownFrame(benchmark::State& state) {
  const auto px = TestFrame();
  const QImage shown = vq::viewer::StretchFrame(px.data(), 400, 300, QSize(480, 360), {2, true});
  QImage window(480, 380, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter p(&window);
    p.fillRect(window.rect(), Qt::black);
    p.drawImage(QPoint(0, 0), shown);
    p.end();
    benchmark::DoNotOptimize(window.constBits());
  }
}
BENCHMARK(BM_PaintShownFrame)->Unit(benchmark::kMillisecond);

// Both halves on one thread, as when the UI thread presents itself.
void BM_PresentWhole(benchmark::State& state) {
  const auto px = TestFrame();
  QImage window(480, 380, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    const QImage shown = vq::viewer::StretchFrame(px.data(), 400, 300, QSize(480, 360), {2, true});
    QPainter p(&window);
    p.drawImage(QPoint(0, 0), shown);
    p.end();
    benchmark::DoNotOptimize(window.constBits());
  }
}
BENCHMARK(BM_PresentWhole)->Unit(benchmark::kMillisecond);

}  // namespace

#pragma once
// The progress bar of `vq` commands that write movies, on standard error:
// "[#####     ] 12/40 frames  31.5 fps  0:01 left", redrawn at most every
// 100 ms and always for the last frame.
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace vq::cli {

class ProgressBar {
 public:
  void Start(std::int32_t frames) {
    m_frames = frames;
    m_start = Clock::now();
  }
  void Show(std::int32_t done) {
    const auto now = Clock::now();
    if (done < m_frames && now - m_lastDrawn < std::chrono::milliseconds(100)) return;
    m_lastDrawn = now;
    constexpr int kWidth = 30;
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    const double fps = seconds > 0 ? done / seconds : 0;
    const double left = fps > 0 ? (m_frames - done) / fps : 0;
    const int filled = m_frames > 0 ? static_cast<int>(std::int64_t{kWidth} * done / m_frames) : kWidth;
    std::fprintf(stderr, "\r[%-*.*s] %d/%d frames  %.1f fps  %d:%02d left ", kWidth, filled,
                 "##############################", done, m_frames, fps, static_cast<int>(left) / 60,
                 static_cast<int>(left) % 60);
    std::fflush(stderr);
    m_drawn = true;
  }
  // Ends the bar's line, if one was drawn.
  void Finish() {
    if (m_drawn) std::fputc('\n', stderr);
    m_drawn = false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  std::int32_t m_frames = 0;
  Clock::time_point m_start = Clock::now();
  Clock::time_point m_lastDrawn{};
  bool m_drawn = false;
};

}  // namespace vq::cli

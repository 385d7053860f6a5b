#pragma once
// Showing finished frames. The playback thread turns the engine's bottom-up
// frame into the picture as seen (stretched over the picture area, or as it
// is when the engine rendered it at the picture's device pixels) and hands it
// to the UI thread, which only copies it to the screen.
#include <QtCore/QSize>
#include <QtGui/QImage>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/band_workers.h"


namespace vq::viewer {

struct PresentOptions {
  std::int32_t hiddenBottomRows = 2;  // bottom frame rows never shown
  bool smooth = true;                 // smooth (halftone) or plain stretching
};

// The frame (fw × fh BGRX pixels, bottom-up, stride 4·fw) as seen, from its
// top row down to the first shown row, stretched to `picture`. Returns a null
// image for an empty frame or picture.
QImage StretchFrame(const std::uint32_t* pixels, std::int32_t fw, std::int32_t fh, QSize picture,
                    const PresentOptions& options);

// Source positions of each target column or row of a stretch.
struct StretchTaps {
  std::vector<std::int32_t> index;   // first source sample
  std::vector<std::int32_t> weight;  // weight of the second sample, 0..256
};

// The playback thread's presenter: the same pictures as StretchFrame, with the
// rows split across helper threads that live as long as the presenter (the
// output does not depend on the number of bands), and the sharp frame shown
// as it is. One caller at a time.
class Presenter {
 public:
  // `bands` 0: one per core, at most four.
  explicit Presenter(int bands = 0);
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  int bands() const { return m_bands; }

  // Equal to StretchFrame(pixels, fw, fh, picture, options).
  QImage Stretch(const std::uint32_t* pixels, std::int32_t fw, std::int32_t fh, QSize picture,
                 const PresentOptions& options);
  // A frame rendered at the picture's device pixels: every row, top row
  // first, no stretch; `pixelRatio` device pixels per picture pixel.
  QImage Sharp(const std::uint32_t* pixels, std::int32_t fw, std::int32_t fh, qreal pixelRatio);

 private:
  const int m_bands;
  BandWorkers m_workers;  // the helpers live as long as the presenter
  // The taps of the last stretch, kept while its sizes stay.
  StretchTaps m_columns, m_rows;
  std::int32_t m_tapsSource[2] = {0, 0};
  QSize m_tapsPicture;
  bool m_tapsSmooth = false;
  std::vector<std::vector<std::uint32_t>> m_lines;  // per band: one blended source row
};

// The latest shown picture, handed from the playback thread to the UI thread
// as a copy. Publish and Latest may run on any thread.
class FrameHandoff {
 public:
  void Publish(QImage image);
  QImage Latest() const;
  // Counts publications, so a waiter can tell a new frame arrived.
  std::uint64_t serial() const { return m_serial.load(); }
  void Clear();

 private:
  mutable std::mutex m_mutex;
  QImage m_image;
  std::atomic<std::uint64_t> m_serial{0};
};

}  // namespace vq::viewer

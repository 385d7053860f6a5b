#pragma once
// Showing finished frames. The playback thread turns the engine's bottom-up
// frame into the picture as seen, stretched over the picture area, and hands
// it to the UI thread, which only copies it to the screen.
#include <QtCore/QSize>
#include <QtGui/QImage>

#include <atomic>
#include <cstdint>
#include <mutex>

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

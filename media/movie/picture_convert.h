#pragma once
// Internal to the movie file service: decoded pictures into the fetch buffer's
// 32-bit bottom-up rows. The formats of nearly every camera and encoder
// (8-bit 4:2:0, 4:2:2, 4:4:4) take the service's own loops, which convert each
// row on its own; large pictures are converted in horizontal bands, one per
// core. Everything else goes through swscale.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/band_workers.h"
#include "media/movie/ffmpeg_handles.h"
#include "media/movie/movie_file.h"

namespace vq::avi::ffmpeg {

class FrameConverter {
 public:
  // `bands` 0: one per core (DefaultBandCount).
  explicit FrameConverter(int bands = 0);

  // Writes `frame` into the pixels that follow `header` (32-bit, bottom-up,
  // the header's width and height; scaled when the picture's size differs).
  bool Convert(const AVFrame& frame, BitmapInfoHeader* header);

 private:
  int m_bands;
  SwsPtr m_sws;
  std::vector<std::uint8_t> m_scratch;  // swscale's output, top-down
  std::unique_ptr<BandWorkers> m_workers;  // made for the first large picture
};

}  // namespace vq::avi::ffmpeg

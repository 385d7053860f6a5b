#pragma once
// Internal to the movie file service: decoded pictures into the fetch buffer's
// 32-bit bottom-up rows. The formats of nearly every camera and encoder
// (8-bit 4:2:0, 4:2:2, 4:4:4) take the service's own loops, which convert each
// row on its own; large pictures are converted in horizontal bands, one per
// core. Everything else goes through swscale.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/band_workers.h"
#include "engine/engine.h"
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

// The rows of the fetch buffer converted from the decoded picture when a
// reader asks for them, in bands of kBandRows buffer rows, each converted
// once per picture by whichever reader first needs it (the others wait for
// it). The bytes are those of FrameConverter: its row loops, one row at a time.
class RowsOnDemand final : public PanoramaRows {
 public:
  explicit RowsOnDemand(BitmapInfoHeader* header);

  // A new picture for the buffer, from the fetching thread while no Need
  // runs: kept by reference and converted as asked. A picture the row loops
  // do not take (not 4:2:0 or 4:2:2, or another size) is converted whole
  // here by `whole`. False when it could not be converted.
  bool Take(const AVFrame& frame, FrameConverter& whole);
  // The buffer already holds the whole new picture (decoded straight into it).
  void TakeWhole();

  void Need(std::int32_t first, std::int32_t last) override;

  static constexpr std::int32_t kBandRows = 16;

 private:
  void ConvertBand(std::int32_t band);

  BitmapInfoHeader* const m_header;
  FramePtr m_frame;     // the picture taken, until the next
  bool m_whole = true;  // the buffer holds all of it: nothing to convert
  // Band states: (picture number << 1) | 1 converted, (picture number << 1)
  // being converted, anything else not yet converted for this picture.
  std::uint32_t m_picture = 0;
  std::vector<std::atomic<std::uint32_t>> m_bands;
};

}  // namespace vq::avi::ffmpeg

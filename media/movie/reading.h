#pragma once
// Internal to the movie file service's reading side: what the demuxer, the two
// frame fetchers and the sound reader share. Nothing outside media/movie/
// includes this.
#include <cstdint>
#include <memory>
#include <string>

#include "media/movie/ffmpeg_handles.h"
#include "media/movie/movie_file.h"
#include "media/sphere_placement.h"

namespace vq::avi::reading {

using namespace ffmpeg;

// How a movie that is not an AVI numbers its frames: frame n is the picture
// shown at `start` + n / `rate` (stream time base units for `start`).
struct FrameClock {
  AVRational rate{0, 1};   // frames per second
  AVRational timeBase{0, 1};
  std::int64_t start = 0;  // presentation time of frame 0

  // The frame a presentation time belongs to, to the nearest frame: the
  // container's rounding of times (whole milliseconds in Matroska) must not
  // move a picture into its neighbour's place.
  std::int64_t FrameAt(std::int64_t pts) const {
    return av_rescale_q_rnd(pts - start, timeBase, av_inv_q(rate),
                            static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
  }
  std::int64_t TimeOf(std::int64_t frame) const { return start + av_rescale_q(frame, av_inv_q(rate), timeBase); }
};

// A decoder for a stream's parameters; frame threads only where the fetch
// reads on until a picture comes out (every container but AVI).
CodecPtr OpenDecoder(const AVCodecParameters* par, std::string* why, bool frameThreads = false);

// Which frames a file holds (frame_index.cpp).
// The stream's length in its own units as the header states it.
std::int64_t StreamUnits(const AVStream* st);
// The latest time among a stream's index entries whose data lies inside the
// file (all of them when its size is unknown), INT64_MIN without any; `cut`
// tells whether some entry points past the end.
std::int64_t LastIndexedInFile(AVFormatContext* input, AVStream* st, bool* cut = nullptr);
// The frames an AVI video stream really holds; the header may claim any count.
std::int64_t VideoFramesHeld(AVFormatContext* input, AVStream* st);
// The frames a timed (non-AVI) video stream really holds.
std::int64_t TimedFramesHeld(AVFormatContext* input, AVStream* st, const FrameClock& clock, std::int64_t claimed);

// Frame fetchers over their own demuxer and decoder, writing into `header`'s
// pixels (held by `storage`); null when out of memory.
// AVI: frame n is the n-th chunk of the stream (avi_fetch.cpp).
std::unique_ptr<FrameFetcher> MakeAviFetcher(InputPtr input, int streamIndex, CodecPtr decoder, std::int32_t width,
                                             std::int32_t height, std::int32_t length, AvBytes storage,
                                             BitmapInfoHeader* header);
// Every other container: frames numbered by presentation time (timed_fetch.cpp).
std::unique_ptr<FrameFetcher> MakeTimedFetcher(InputPtr input, int streamIndex, CodecPtr decoder, FrameClock clock,
                                               std::int32_t length, AvBytes storage, BitmapInfoHeader* header);

// What the viewers see of a spherical movie's pictures (sphere_fetch.cpp):
// the left eye (eyeWidth × eyeHeight of the stored picture), placed on the
// sphere by `place` (identity: as it is).
struct SphereView {
  std::int32_t eyeWidth = 0, eyeHeight = 0;
  SpherePlacement place;
  bool Plain(std::int32_t width, std::int32_t height) const {
    return eyeWidth == width && eyeHeight == height && place.Identity();
  }
};
// False, with UnshownLayout's reason, for a layout that cannot be shown.
bool PlanSphereView(const SphericalLayout& layout, std::int32_t width, std::int32_t height, SphereView& view,
                    std::string* why);
// A fetcher whose buffer (`header`, held by `storage`, of the placed size)
// shows `inner`'s pictures as `view` says.
std::unique_ptr<FrameFetcher> MakeSphereFetcher(std::unique_ptr<FrameFetcher> inner, const SphereView& view,
                                                AvBytes storage, BitmapInfoHeader* header);

// A sound stream decoded to PCM of `format`, on its own demuxer
// (sound_reader.cpp).
class SoundReader {
 public:
  virtual ~SoundReader() = default;
  // Decodes `count` samples from `pos` (0 ≤ pos) into `out`; returns how many
  // were delivered (fewer at the real end of the data), or -1 on failure.
  virtual std::int64_t Decode(std::int64_t pos, std::int64_t count, std::uint8_t* out, std::string* why) = 0;
  virtual void FillSilence(std::uint8_t* out, std::int64_t samples) const = 0;
};
// `origin`: the stream time at which sample 0 plays, the time of the movie's
// frame 0 (0 in an AVI).
std::unique_ptr<SoundReader> MakeSoundReader(std::string path, int index, WaveFormat format, bool avi,
                                             std::int64_t origin);

}  // namespace vq::avi::reading

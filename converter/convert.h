#pragma once
// The conversion of a doughnut movie into a panorama movie: the core that the
// converter window and `vq convert` share. Everything the window shows goes
// through ConvertView; the core itself knows no window.
//
// Convert returns when the conversion has ended; every ConvertView call
// comes from the caller's thread, which unwraps the frames. Meanwhile one
// thread decodes the frames ahead and another writes them, in order, through
// a short queue: the file is byte for byte the same as one thread writes.
// Between frames, and while the writing thread catches up, Convert calls
// ConvertView::PumpMessages so that a window stays responsive.
//
// An existing output file is replaced only by a complete, successful
// conversion. A conversion that is stopped (kStopRequested: the Stop button,
// closing the window, a signal) or fails part-way (a write fails, a frame of
// the input cannot be read) finishes the frames so far as a playable movie,
// its sound cut to the pictures, at the output when no file was there, else
// beside it as NAME-partial.EXT (avi::AviWriter::ClosePartial); its message
// says which file holds how many frames and why it ended. When even that
// cannot be finished (a full disk) the unfinished file is removed and the
// message says so.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "converter/ring_geometry.h"
#include "converter/unwrap.h"
#include "media/loop_state.h"
#include "media/movie/movie_file.h"
#include "media/movie/movie_source.h"

namespace vq {

// The conversion and the window's preview loop share one LoopState; idle is
// kStopped.

inline constexpr std::string_view kConvertErrorTitle = "Error Monitoring";
inline constexpr std::string_view kConvertSuccessTitle = "Successful termination";
inline constexpr std::string_view kConvertStoppedTitle = "Conversion stopped";
inline constexpr std::string_view kAviNotFound = "AVI file not found!";
// The opening messages are the AVI source's own (media/movie/movie_source.h):
// kVideoStreamError and kNoDecompressor come from there.
inline constexpr std::string_view kAviIncorrect = kAviFileIncorrect;
inline constexpr std::string_view kConvertedSuccessfully = "AVI file converted successfully";
inline constexpr std::string_view kOutputIsInput =
    "The output file is the input movie itself. Choose another output name.";

enum class ConvertResult {
  Success,
  NoInput,         // no name, or no such file: nothing touched
  OutputIsInput,   // refused: nothing touched
  InputUnreadable, // the AVI file cannot be opened
  NoVideoStream,
  NoDecoder,
  BadGeometry,     // refused before the output file is touched
  OutputFailed,    // the output file or its stream could not be made
  Cancelled,       // the compressor choice was cancelled
  NoCompressor,    // the compressed stream could not be made
  FormatRefused,   // the compressor refused the frame format
  WriteFailed,     // a frame could not be written, or the file not finished
  Stopped,         // stop requested
  InputEnded,      // a frame of the input could not be read (cut short)
};

// The window's side of a conversion. Every call comes from Convert's thread.
class ConvertView {
 public:
  virtual ~ConvertView() = default;

  // The compressor for a movie of `container` (avi::OutputContainer's name),
  // starting from `options` (the container's default encoder): the
  // compression-options dialog. False when the user cancels.
  virtual bool ChooseCompressor(avi::CompressOptions& options, std::string_view container) = 0;
  // What the output's encoder changed to take the frames (avi::AviWriteStream::
  // Notice), once per conversion. Standard error unless the view shows it.
  virtual void ShowNotice(std::string_view text);
  // The " Sharpen filter" check box, asked anew for every frame.
  virtual bool SharpenEnabled() { return false; }
  // Hands on pending window messages.
  virtual void PumpMessages() {}

  // Value labels: " AVI file: " (a space and the name), " Num of frames:",
  // " FPS rate:" (a space and the number), " Doughnut size:" ("478x155").
  virtual void ShowFileName(std::string_view) {}
  virtual void ShowFrameCount(std::string_view) {}
  virtual void ShowFps(std::string_view) {}
  virtual void ShowDoughnutSize(std::string_view) {}
  // The position bar's range, 1..frames.
  virtual void SetPositionRange(std::int32_t, std::int32_t) {}
  // The caption label becomes "   RECORD".
  virtual void ShowRecording() {}
  // Every eleventh frame: the " Waiting:" value shows `frame`; the caption's
  // colours alternate, red on white first (`redOnWhite`), then yellow on red.
  virtual void ShowProgress(std::int32_t /*frame*/, bool /*redOnWhite*/) {}
  // Preview of frame `frame`: the frame store (srcW × srcH) just filled, and
  // the unwrap state as the previous frame left it.
  virtual void DrawPreview(std::int32_t /*frame*/, const std::uint32_t* /*frameStore*/,
                           const RingUnwrap& /*unwrap*/) {}
  // The end of every conversion that got past the input checks: the windows
  // go plain blue, the " Waiting:" label empties, the caption returns.
  virtual void Finished() {}
};

struct ConvertJob {
  std::filesystem::path input;   // the loaded doughnut movie ("" when none)
  std::filesystem::path output;  // already carrying its ".avi"
  RingGeometry geometry;
  bool keepAudio = false;        // copy the input's sound into the output
  avi::WriterFactory makeWriter; // the output's writer; null: avi::AviWriter::Create
};

// Shared with the window: the run state and the current frame number.
struct ConvertShared {
  std::atomic<std::int32_t> runState{kStopped};
  std::atomic<std::int32_t> currentFrame{0};
  // The signal that asked for the stop (SIGINT, SIGTERM, SIGHUP), or 0 for
  // the user in the window; set before runState becomes kStopRequested.
  std::atomic<std::int32_t> stopSignal{0};
};

// Output name as the convert button forms it: trimmed of spaces, ".avi"
// appended unless it already ends in ".avi" (or ".mp4", ".mov", ".mkv") in
// any case.
std::string WithAviExtension(std::string_view name);

// The rate of the output stream: rate / scale rounded to a whole number
// (ties to even), at least 1.
std::uint32_t OutputFrameRate(std::uint32_t rate, std::uint32_t scale);

// Runs the whole conversion; errors and the success message go through
// ShowMessage. `why` (optional) gets the underlying reason of a failure (the
// file service's, where it gave one), also for the failures the window shows
// no message for.
ConvertResult Convert(const ConvertJob& job, ConvertShared& shared, ConvertView& view,
                      std::string* why = nullptr);

}  // namespace vq

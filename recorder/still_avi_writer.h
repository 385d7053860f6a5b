#pragma once
// StillAviWriter: writes the views of a playing panorama movie into a new
// AVI, one frame per hand-over, with an optional copy of the movie's sound.
// Window-free: what the user sees and is asked comes through RecordingView.
//
// Call order, all on the thread that plays the movie (panorec's movie loop,
// or `vq record`): Start once; then HandOver for frames and ResetCounter when
// the movie starts again; Stop once (also when Start failed: it then does
// nothing). The frames are compressed by the writer's own thread, which
// takes the copies HandOver makes from a bounded queue, in order.
//
// Output file. The new file is built beside the output and takes its name
// only when the recording is finished (media/output_file.h): an existing file
// there stays as it was until then, and for good when the recording cannot
// start. The movie being played is never accepted as output. A recording
// that ends early (Stop(Ending::Early): a signal, a job that failed; or a
// write that failed) replaces no file: its frames go to the output when no
// file is there, else beside it as NAME-partial.EXT, with the sound cut to
// the pictures (avi::AviWriter::ClosePartial).
//
// Sound. The movie's whole sound is copied before the first frame. When the
// movie starts over (ResetCounter), the sound starts over with the next
// frame, at the time the pictures have reached: the earlier round's sound is
// cut there, or filled with silence up to there when it was shorter. Such a
// recording's sound then ends with its pictures, so it plays as it was seen
// and heard (avi::AviWriter::RepeatSound).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "media/movie/movie_file.h"
#include "media/frame_queue.h"

namespace vq::recorder {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
inline constexpr Rgb kIndicatorRed{255, 0, 0};
inline constexpr Rgb kIndicatorGreen{0, 255, 0};
inline constexpr Rgb kIndicatorBlack{0, 0, 0};

inline constexpr std::string_view kWriteAviStatus = " Write AVI";
inline constexpr std::string_view kOutputIsPlaying =
    "The output file is the movie being played. Choose another name for the still AVI.";
inline constexpr std::string_view kNoOutputName = "No file name was chosen for the still AVI.";

// Output frames per second for a source at `fps` with the user's whole-frame
// correction: round(correction + fps) up to 15 frames per second, round(correction
// + fps − 4) above, ties to even; never below 1.
std::int32_t RecordRate(float fps, std::int32_t correction);

// What a recording shows and asks for.
class RecordingView {
 public:
  virtual ~RecordingView() = default;
  // Starting thread: the compression options, starting from `options`. False:
  // the user cancelled, nothing is recorded this time.
  virtual bool ChooseCompressor(avi::CompressOptions& options) = 0;
  // Any thread (the writer's too), must not wait for the UI: the record
  // indicator's colour.
  virtual void ShowIndicator(Rgb /*colour*/) {}
  // Starting thread: the recording runs (" Write AVI" in the status bar).
  virtual void ShowRecording() {}
  // Any thread, must not wait for the UI: why the recording could not start
  // or stopped.
  virtual void ShowProblem(std::string_view /*text*/) {}
  // Starting thread: what the encoder changed to take the frames
  // (avi::AviWriteStream::Notice), once. Standard error unless shown.
  virtual void ShowNotice(std::string_view text);
};

struct RecordingRequest {
  std::filesystem::path output;
  std::filesystem::path playing;  // the source movie; refused as output
  std::int32_t width = 0;         // of the frames handed over
  std::int32_t height = 0;
  std::int32_t rate = 1;              // frames per `scale` seconds
  std::int32_t scale = 1;
  avi::AviStream* sound = nullptr;    // copied first when set
  avi::CompressOptions options;       // the dialog's start; holds the choice after Start
  std::size_t queueFrames = 8;        // frames that may wait for the encoder (2 or more; fewer when large)
  avi::WriterFactory makeWriter;      // the output's writer; null: avi::AviWriter::Create
};

// Copies all of `in` (sound) into `out` (a sound stream with the same format)
// in chunks of 100 samples at their own positions, the last chunk with what
// remains. A sound that cannot be read past some point ends there. False
// only when a write fails.
bool CopySoundInChunks(avi::AviStream& in, avi::AviWriteStream& out, std::string* why);

class StillAviWriter {
 public:
  // `blinkCounter` lives as long as the program: the indicator blinks on from
  // one recording to the next. Only the writer thread touches it.
  StillAviWriter(RecordingView& view, std::int32_t& blinkCounter);
  ~StillAviWriter();
  StillAviWriter(const StillAviWriter&) = delete;
  StillAviWriter& operator=(const StillAviWriter&) = delete;

  enum class StartResult { Started, Cancelled, Failed };
  // Sets the recording up as described above. Failed: the view was told why;
  // an old file at the output path is as it was.
  StartResult Start(RecordingRequest& request);

  // Queues a copy of `pixels` (width × height BGRX, bottom-up) as the next
  // output frame; waits while the queue is full. False once the recording
  // has stopped (never started, or a write failed).
  bool HandOver(const std::uint32_t* pixels);
  // The movie started again: the counter goes back to 0. The AVI layer stores
  // a rewound position at the next free one, so later frames are appended;
  // the writer thread takes a frame 0 after others as the restart of the sound.
  void ResetCounter() { m_frameCounter = 0; }
  // Complete: the recording ended as it should and replaces an old file.
  // Early: it was cut short, and keeps what it has by the rule above.
  enum class Ending { Complete, Early };
  // Writes every frame handed over, finishes the file, paints the indicator
  // black. False (the view told why) when a write or the finish failed; a
  // file that cannot be finished is removed.
  bool Stop(Ending ending = Ending::Complete);
  // Where the last Stop put the file; empty when it kept none.
  const std::filesystem::path& placed() const { return m_placed; }

  bool Recording() const { return m_thread.joinable(); }
  std::int32_t FrameCounter() const { return m_frameCounter; }
  std::int64_t FramesWritten() const { return m_written.load(); }
  // How often HandOver waited for the encoder.
  std::int64_t QueueFullWaits() const { return m_queue ? m_queue->FullWaits() : m_fullWaits; }
  std::int32_t FrameBytes() const { return m_frameBytes; }

 private:
  void WriteFrames();
  StartResult Fail(std::string_view text);

  RecordingView& m_view;
  std::int32_t& m_blinkCounter;
  std::unique_ptr<avi::AviWriter> m_writer;
  avi::AviWriteStream* m_compressed = nullptr;
  std::unique_ptr<OrderedFrameQueue> m_queue;
  std::thread m_thread;
  std::int32_t m_frameBytes = 0;
  std::int32_t m_frameCounter = 0;
  Rgb m_indicatorColour = kIndicatorGreen;
  std::atomic<std::int64_t> m_written{0};
  std::int64_t m_fullWaits = 0;  // of the last recording, once stopped
  std::atomic<bool> m_failed{false};
  std::filesystem::path m_output;
  std::filesystem::path m_placed;
  std::string m_writeProblem;  // set by the writer thread before m_failed
};

}  // namespace vq::recorder

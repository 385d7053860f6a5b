#include "converter/convert.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "media/frame_queue.h"
#include "media/message.h"
#include "media/movie/frame_prefetch.h"
#include "media/output_file.h"
#include "media/stop_signal.h"

namespace vq {
namespace {

namespace fs = std::filesystem;

std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec) && !ec;
}

// The input's sound copied alongside the frames, sample for sample at its own
// rate: the sound of frame i's time goes out with frame i. When the frame rate
// was rounded (29.97 to 30) the pictures run that much faster than the sound:
// 0.1 %, about 3.6 seconds an hour.
class SoundCopy {
 public:
  // Creates the output sound stream; false when the input has no usable sound.
  bool Open(avi::AviFile& input, avi::AviWriter& writer, const avi::StreamInfo& video,
            std::string* why) {
    m_in = input.GetStream(avi::kStreamTypeAudio, 0);
    if (m_in == nullptr) return false;
    std::int32_t size = sizeof m_format;
    if (!m_in->ReadFormat(0, &m_format, &size) || size < 16 || m_format.blockAlign == 0) return false;
    avi::StreamInfo header = m_in->Info();
    header.start = 0;
    header.length = 0;
    m_out = writer.CreateStream(header, why);
    if (m_out == nullptr || !m_out->SetFormat(0, &m_format, sizeof m_format, why)) return false;
    m_videoRate = video.rate;
    m_videoScale = video.scale;
    return true;
  }

  // Writes the sound that belongs with output frames 0..frames − 1.
  bool CopyUpTo(std::int64_t frames, std::string* why) {
    if (m_out == nullptr) return true;
    // Sample frames per second, times seconds of video.
    const std::int64_t end = frames * m_format.samplesPerSec * m_videoScale / m_videoRate;
    while (m_next < end) {
      const auto want = static_cast<std::int32_t>(std::min<std::int64_t>(end - m_next, 1 << 14));
      m_buffer.resize(static_cast<std::size_t>(want) * m_format.blockAlign);
      std::int32_t bytes = 0, samples = 0;
      if (!m_in->Read(static_cast<std::int32_t>(m_next), want, m_buffer.data(),
                      static_cast<std::int32_t>(m_buffer.size()), &bytes, &samples) ||
          samples <= 0)
        return true;  // the sound ends before the pictures do
      if (!m_out->Write(static_cast<std::int32_t>(m_next), samples, m_buffer.data(), bytes, 0, why))
        return false;
      m_next += samples;
    }
    return true;
  }

 private:
  avi::AviStream* m_in = nullptr;
  avi::AviWriteStream* m_out = nullptr;
  avi::WaveFormat m_format;
  std::uint32_t m_videoRate = 1, m_videoScale = 1;
  std::int64_t m_next = 0;
  std::vector<std::uint8_t> m_buffer;
};

// The encoding stage: a thread of its own writes the unwrapped frames in the
// order they were queued, each followed by the sound that belongs with it,
// while the caller unwraps the next ones. One thread writes them all in
// order, so the file is byte for byte what a one-thread loop writes. The
// output file, its streams and the sound copy belong to this thread from the
// constructor to Finish.
class EncodeStage {
 public:
  // Throws std::bad_alloc or std::system_error when it cannot be set up.
  EncodeStage(std::size_t frameBytes, avi::AviWriteStream& video, SoundCopy& sound)
      : m_queue(kQueuedFrames, frameBytes), m_video(video), m_sound(sound), m_worker([this] { Work(); }) {}
  EncodeStage(const EncodeStage&) = delete;
  EncodeStage& operator=(const EncodeStage&) = delete;
  // A way out without Finish (an exception, a failure before any frame)
  // drops what waits.
  ~EncodeStage() {
    m_queue.Abort();
    if (m_worker.joinable()) m_worker.join();
  }

  // Waits up to `timeout` for room in the queue; false when there is none yet.
  bool WaitForRoom(std::chrono::milliseconds timeout) { return m_queue.WaitForRoom(timeout); }
  // Queues a copy of frame `index`; false once a write has failed.
  bool Push(std::int32_t index, const void* pixels) { return m_queue.Push(index, pixels); }

  // Writes every frame queued and ends the thread: true when all were
  // written. Then the caller owns the file again.
  bool Finish() {
    if (m_worker.joinable()) {
      m_queue.Close();
      m_worker.join();
    }
    return m_failedAt < 0;
  }
  // After a Finish that failed: the frame that could not be written, and why.
  std::int32_t failedAt() const { return m_failedAt; }
  const std::string& problem() const { return m_problem; }

 private:
  // Enough to absorb an encoder's uneven pace; each is one panorama.
  static constexpr std::size_t kQueuedFrames = 4;

  void Work() {
    OrderedFrameQueue::Frame frame;
    while (m_queue.Pop(frame)) {
      if (!m_video.Write(frame.index, 1, frame.bytes.data(), static_cast<std::int32_t>(frame.bytes.size()),
                         avi::kKeyFrame, &m_problem) ||
          !m_sound.CopyUpTo(std::int64_t{frame.index} + 1, &m_problem)) {
        m_failedAt = frame.index;
        m_queue.Abort();  // the producer's next Push says so
        return;
      }
    }
  }

  OrderedFrameQueue m_queue;
  avi::AviWriteStream& m_video;
  SoundCopy& m_sound;
  // The worker's until it has joined.
  std::int32_t m_failedAt = -1;
  std::string m_problem;
  std::thread m_worker;  // last: starts once the rest exists
};

// The output frame format: a 40-byte bitmap header and four zero bytes.
std::array<std::uint8_t, 44> FormatBlock(std::int32_t width, std::int32_t height) {
  avi::BitmapInfoHeader header;
  header.width = width;
  header.height = height;
  header.planes = 1;
  header.bitCount = 32;
  header.compression = 0;
  header.sizeImage = 0;
  std::array<std::uint8_t, 44> block{};
  std::memcpy(block.data(), &header, sizeof header);
  return block;
}

}  // namespace

void ConvertView::ShowNotice(std::string_view text) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

std::string WithAviExtension(std::string_view name) {
  std::string out(Trim(name));
  std::string tail = out.size() >= 4 ? out.substr(out.size() - 4) : std::string();
  std::ranges::transform(tail, tail.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Other containers the writer knows keep their names.
  if (tail != ".avi" && avi::OutputContainer(out) == "avi") out += ".avi";
  return out;
}

std::uint32_t OutputFrameRate(std::uint32_t rate, std::uint32_t scale) {
  if (scale == 0) return 1;
  const double fps = std::nearbyint(static_cast<double>(rate) / static_cast<double>(scale));
  return fps < 1.0 ? 1u : static_cast<std::uint32_t>(fps);
}

ConvertResult Convert(const ConvertJob& job, ConvertShared& shared, ConvertView& view,
                      std::string* why) {
  std::string reason;
  // Set once the new output file exists; a failure drops it, so the old
  // output (if any) stays as it was.
  std::unique_ptr<avi::AviWriter> writer;
  // The input's sound, copied by the encoding thread; that thread, while it
  // runs, owns the writer and the sound copy.
  SoundCopy sound;
  std::unique_ptr<EncodeStage> encode;
  const auto fail = [&](ConvertResult result, std::string_view message) {
    encode.reset();
    if (writer) writer->Discard();
    if (!message.empty()) ShowMessage(message, kConvertErrorTitle);
    if (why) *why = reason.empty() ? std::string(message) : reason;
    return result;
  };

  // No movie loaded, or none by that name: nothing is touched, not even an
  // old output file.
  const fs::path input(std::string(Trim(job.input.string())));
  std::error_code ec;
  if (input.empty() || !fs::is_regular_file(input, ec)) {
    if (!input.empty()) (void)CheckInputFile(input, reason);  // the name and why
    return fail(ConvertResult::NoInput, kAviNotFound);
  }
  if (SameFile(input, job.output)) return fail(ConvertResult::OutputIsInput, kOutputIsInput);
  // A folder, a device or a file the user may not write is refused before
  // anything starts; nothing is removed.
  {
    const fs::path inputs[] = {input};
    if (!CheckOutputTarget(job.output, inputs, reason)) return fail(ConvertResult::OutputFailed, {});
  }

  // The preview loop and the conversion share the buffers: stop it first.
  std::int32_t expected = kRunning;
  if (shared.runState.compare_exchange_strong(expected, kStopRequested)) {
    while (shared.runState.load() != kStopped) {
      view.PumpMessages();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  shared.runState.store(kRunning);

  // Released in this order on every way out: the pipeline's threads,
  // output, frame fetcher, input.
  std::unique_ptr<avi::AviFile> file;
  std::unique_ptr<avi::FrameFetcher> fetch;
  std::unique_ptr<avi::FramePrefetcher> prefetch;
  struct CleanUp {
    ConvertShared& shared;
    ConvertView& view;
    std::unique_ptr<avi::AviFile>& file;
    std::unique_ptr<avi::FrameFetcher>& fetch;
    std::unique_ptr<avi::AviWriter>& writer;
    std::unique_ptr<avi::FramePrefetcher>& prefetch;
    std::unique_ptr<EncodeStage>& encode;
    ~CleanUp() {
      prefetch.reset();
      encode.reset();
      // Every finished way out has closed the writer already; any other
      // (an exception) leaves the old output alone.
      if (writer) writer->Discard();
      writer.reset();
      fetch.reset();
      file.reset();
      shared.runState.store(kStopped);
      view.Finished();
    }
  } cleanUp{shared, view, file, fetch, writer, prefetch, encode};

  file = avi::AviFile::Open(input, &reason);
  if (!file) return fail(ConvertResult::InputUnreadable, kAviIncorrect);
  view.ShowFileName(" " + input.filename().string());

  avi::AviStream* video = file->GetStream(avi::kStreamTypeVideo, 0);
  // A stream without frames (its header may claim some) has nothing to convert.
  if (video == nullptr || video->Length() < 1) return fail(ConvertResult::NoVideoStream, kVideoStreamError);
  const std::int32_t frames = video->Length();
  view.SetPositionRange(1, frames);
  view.ShowFrameCount(" " + std::to_string(frames));
  const avi::StreamInfo& info = video->Info();
  const std::uint32_t fps = OutputFrameRate(info.rate, info.scale);
  view.ShowFps(" " + std::to_string(fps));

  fetch = video->OpenFrameFetch(nullptr, &reason);
  if (!fetch) return fail(ConvertResult::NoDecoder, kNoDecompressor);
  // The fetcher decodes every frame into this one buffer.
  const avi::BitmapInfoHeader* decoded = fetch->Buffer();
  const std::int32_t srcW = decoded->width, srcH = decoded->height;

  RingUnwrap ring;
  if (!PrepareRingUnwrap(job.geometry, srcW, srcH, ring, reason))
    return fail(ConvertResult::BadGeometry, reason);
  const ConversionGeometry& g = ring.geometry;

  // The new file is written beside the output and takes its place only when
  // finished: the old output stays until then, and on any failure.
  {
    const fs::path inputs[] = {input};
    writer = avi::CreateWriter(job.makeWriter, job.output, &reason, inputs);
  }
  if (!writer) return fail(ConvertResult::OutputFailed, {});
  avi::StreamInfo header{};
  header.type = avi::StringToFourCC("vids");
  header.handler = 0;
  header.scale = 1;
  header.rate = fps;
  header.quality = 0;
  header.suggestedBufferSize =
      static_cast<std::uint32_t>(static_cast<std::uint64_t>(g.n) * static_cast<std::uint64_t>(g.outW) * 4);
  avi::AviWriteStream* plain = writer->CreateStream(header, &reason);
  if (plain == nullptr) return fail(ConvertResult::OutputFailed, {});

  avi::CompressOptions options;
  const std::string_view container = avi::OutputContainer(job.output);
  options.encoder = avi::DefaultEncoder(container);
  if (!view.ChooseCompressor(options, container)) {
    reason = "Cancelled.";
    return fail(ConvertResult::Cancelled, {});
  }
  // Other containers than AVI take only some codecs: say so, rather than
  // end without a word.
  if (std::string refused; !avi::ContainerTakes(job.output, options.encoder, &refused)) {
    reason = refused;
    return fail(ConvertResult::NoCompressor, refused);
  }
  avi::AviWriteStream* compressed = writer->MakeCompressedStream(plain, options, &reason);
  if (compressed == nullptr) return fail(ConvertResult::NoCompressor, {});
  const auto format = FormatBlock(g.outW, g.outH);
  if (!compressed->SetFormat(0, format.data(), static_cast<std::int32_t>(format.size()), &reason))
    return fail(ConvertResult::FormatRefused, std::string(avi::kCodecRefused) + "\r\n\r\n" + reason);
  if (const std::string notice = compressed->Notice(); !notice.empty()) view.ShowNotice(notice);
  // Other tools show the output as the panorama it is, not as a flat movie.
  writer->SetSpherical(avi::PanoramaLayout(g.outW, g.outH));

  // An input without sound simply gives an output without sound.
  std::string soundProblem;
  if (job.keepAudio && !sound.Open(*file, *writer, header, &soundProblem) && !soundProblem.empty()) {
    reason = soundProblem;
    return fail(ConvertResult::OutputFailed, {});
  }

  // A job that ends before its last frame keeps what it has by one rule: a
  // playable movie at the output when no file was there, else beside it as
  // NAME-partial.EXT with the old file untouched; the message says where,
  // how many frames and why.
  // Every frame queued is written before the file is finished, so `done`
  // (the frames queued) is what the file holds, unless a write failed: then
  // that failure is the cause, and the frames before it are what it holds.
  const auto endEarly = [&](ConvertResult result, std::int32_t done, std::string cause) {
    prefetch.reset();
    if (encode && !encode->Finish()) {
      result = ConvertResult::WriteFailed;
      done = encode->failedAt();
      cause = "Writing " + job.output.string() + " failed at frame " + std::to_string(done + 1) + " of " +
              std::to_string(frames) + ": " + encode->problem() + ".";
    }
    encode.reset();
    std::string text = std::move(cause);
    if (done == 0) {
      writer->Discard();
      text += " No frame was written, so no file was made";
      if (fs::exists(job.output, ec)) text += "; " + job.output.string() + " is as it was";
      text += ".";
    } else if (fs::path placed; writer->ClosePartial(&placed, &reason)) {
      text += " " + placed.string() + " holds the first " + std::to_string(done) + " of " + std::to_string(frames) +
              " frames";
      if (!fs::equivalent(placed, job.output, ec)) text += "; " + job.output.string() + " is as it was";
      text += ".";
    } else {
      text += " The " + std::to_string(done) + " frames written could not be finished as a movie (" + reason +
              "), so the unfinished file was removed.";
    }
    const bool stopped = result == ConvertResult::Stopped;
    ShowMessage(text, stopped ? kConvertStoppedTitle : kConvertErrorTitle,
                stopped ? MessageIcon::Information : MessageIcon::Error);
    reason = text;
    if (why) *why = text;
    return result;
  };

  view.ShowRecording();
  const std::string doughnutSize = std::to_string(g.outW) + "x" + std::to_string(g.outH);
  const std::string ofFrames = " of " + std::to_string(frames) + " frames.";
  int counter = 0;
  bool redOnWhite = true;
  // Decoding, unwrapping and encoding overlap from here on, each on a thread
  // of its own: this one unwraps.
  try {
    prefetch = std::make_unique<avi::FramePrefetcher>(*fetch, frames);
    encode = std::make_unique<EncodeStage>(ring.PanoramaBytes(), *compressed, sound);
  } catch (const std::bad_alloc&) {
    return fail(ConvertResult::BadGeometry, "Not enough memory for a frame of this movie.");
  } catch (const std::system_error&) {
    return fail(ConvertResult::OutputFailed, "The conversion's threads cannot be started.");
  }
  for (std::int32_t i = 0; i < frames; ++i) {
    if (shared.runState.load() == kStopRequested) {
      const std::string by = StopSignalName(shared.stopSignal.load());
      return endEarly(ConvertResult::Stopped, i,
                      "Stopped" + (by.empty() ? std::string() : " by " + by) + " after " + std::to_string(i) + ofFrames);
    }
    if (++counter > 10) {
      counter = 0;
      view.ShowProgress(i, redOnWhite);
      redOnWhite = !redOnWhite;
    }
    shared.currentFrame.store(i);
    const std::uint32_t* frameStore = prefetch->Wait(i);
    if (frameStore == nullptr) {
      // Not even the first frame: no decoder for this movie.
      if (i == 0) return fail(ConvertResult::NoDecoder, kNoDecompressor);
      // The movie ends early (cut short while converting): a stale picture
      // repeated to the end would be no conversion.
      return endEarly(ConvertResult::InputEnded, i,
                      "Frame " + std::to_string(i + 1) + " of " + std::to_string(frames) + " of " +
                          input.filename().string() + " cannot be read (was the movie cut short?); the conversion ended there.");
    }
    view.ShowDoughnutSize(doughnutSize);
    view.DrawPreview(i, frameStore, ring);
    UnwrapFrame(ring, frameStore, view.SharpenEnabled());
    prefetch->Release(i);
    // A slow encoder holds the window up no longer than a pass of its events.
    while (!encode->WaitForRoom(std::chrono::milliseconds(10))) view.PumpMessages();
    // Refused only once a write has failed; endEarly says which.
    if (!encode->Push(i, ring.Panorama())) return endEarly(ConvertResult::WriteFailed, i, {});
    view.PumpMessages();
  }
  prefetch.reset();
  if (!encode->Finish()) return endEarly(ConvertResult::WriteFailed, frames, {});
  encode.reset();
  // Finish the file before saying so: a file that cannot be finished is no
  // success, and is removed.
  if (!writer->Close(&reason)) {
    reason = job.output.string() + " could not be finished (" + reason + "), so the unfinished file was removed" +
             (fs::exists(job.output, ec) ? " and the old one is as it was." : ".");
    return fail(ConvertResult::WriteFailed, reason);
  }
  ShowMessage(kConvertedSuccessfully, kConvertSuccessTitle, MessageIcon::Information);
  return ConvertResult::Success;
}

}  // namespace vq

/*
 * Records a playing movie's views into a new AVI: Start checks the request, asks the view for a
 * compressor, then builds the writer, the video stream, an optional sound copy, the compressed
 * stream, the bounded queue and the writer thread, in that order. Any failure on the way goes
 * through Fail, which discards the writer. HandOver pushes numbered copies from the playing
 * thread, and WriteFrames pops and compresses them on the writer thread. Stop closes the queue,
 * joins the thread, then finishes, partially keeps or discards the file. m_written and m_failed
 * are the atomics the two threads share.
 */
#include "recorder/still_avi_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <span>
#include <system_error>
#include <vector>

#include "media/movie/movie_file.h"

namespace vq::recorder {
namespace fs = std::filesystem;

namespace {

constexpr std::int32_t kSoundChunk = 100;         // samples per sound write
constexpr std::int32_t kSoundBufferBytes = 50'000;

// The movie being played is refused however it is spelled (links, other
// spellings name the same file), with the recorder's own words; the AVI
// layer's output file refuses it too.
bool IsThePlayingMovie(const fs::path& output, const fs::path& playing) {
  std::error_code ec;
  // The error_code overload does not throw, so a missing output or any reported error counts as a
  // different file.
  return !playing.empty() && fs::equivalent(output, playing, ec) && !ec;
}

}  // namespace

std::int32_t RecordRate(float fps, std::int32_t correction) {
  // Single precision, as the source's rate is kept; nearbyint rounds ties to even.
  const float rate = fps <= 15.0f ? static_cast<float>(correction) + fps : static_cast<float>(correction) + fps - 4.0f;
  // The negated test also catches NaN, which then records at 1.
  if (!(rate >= 1.0f)) return 1;
  // Capping at 1e6 before the cast keeps the result inside int32.
  return static_cast<std::int32_t>(std::min(std::nearbyint(rate), 1.0e6f));
}

bool CopySoundInChunks(avi::AviStream& in, avi::AviWriteStream& out, std::string* why) {
  avi::WaveFormat format{};
  std::int32_t size = sizeof format;
  // An unreadable format or a zero blockAlign copies nothing, and counts as success.
  if (!in.ReadFormat(0, &format, &size) || format.blockAlign == 0) return true;  // nothing readable to copy
  // A chunk of 100 samples fits the usual buffer; very wide sample frames get a larger one.
  const std::int32_t limit = kSoundChunk * format.blockAlign;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::max(kSoundBufferBytes, limit)));
  const std::int32_t end = in.Start() + in.Length();
  // Each chunk is written at the position it was read from, so the output keeps the source's
  // sample positions.
  for (std::int32_t p = in.Start(); p < end; p += kSoundChunk) {
    std::int32_t bytes = 0, samples = 0;
    // A failed read or an empty chunk ends the copy quietly; only write failures are reported.
    if (!in.Read(p, kSoundChunk, buffer.data(), limit, &bytes, &samples) || samples <= 0) break;
    if (!out.Write(p, samples, buffer.data(), bytes, avi::kKeyFrame, why)) return false;
  }
  return true;
}

StillAviWriter::StillAviWriter(RecordingView& view, std::int32_t& blinkCounter)
    : m_view(view), m_blinkCounter(blinkCounter) {}

// With the default Complete ending, a recording still running here is finished as complete.
StillAviWriter::~StillAviWriter() { (void)Stop(); }

StillAviWriter::StartResult StillAviWriter::Fail(std::string_view text) {
  m_compressed = nullptr;
  // A writer destroyed unclosed would finish its file over the output.
  if (m_writer) m_writer->Discard();
  m_writer.reset();
  m_view.ShowIndicator(kIndicatorBlack);
  m_view.ShowProblem(text);
  return StartResult::Failed;
}

void RecordingView::ShowNotice(std::string_view text) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
}

StillAviWriter::StartResult StillAviWriter::Start(RecordingRequest& request) {
  m_view.ShowIndicator(kIndicatorRed);
  if (request.output.empty() || request.output.filename().empty()) return Fail(kNoOutputName);
  if (IsThePlayingMovie(request.output, request.playing)) return Fail(kOutputIsPlaying);
  // The product is checked in 64 bits below 2^29, so the four-byte frame size on the next line
  // stays below 2^31.
  if (request.width < 1 || request.height < 1 ||
      std::int64_t{request.width} * request.height >= (std::int64_t{1} << 29))
    return Fail("The view has no size that can be recorded.");
  m_frameBytes = request.width * request.height * 4;

  // A cancel paints the indicator black without any ShowProblem.
  if (!m_view.ChooseCompressor(request.options)) {
    m_view.ShowIndicator(kIndicatorBlack);
    return StartResult::Cancelled;
  }

  // The new file is built beside the output; an old file there is replaced
  // only when the recording is finished (media/output_file.h).
  std::string why;
  // The lower layer's reason, when it gave one, is appended in parentheses.
  const auto failWith = [&](std::string_view text) {
    return Fail(why.empty() ? std::string(text) : std::string(text) + "\r\n(" + why + ")");
  };
  const fs::path inputs[] = {request.playing};
  m_output = request.output;
  m_writer = avi::CreateWriter(request.makeWriter, request.output, &why,
                               std::span<const fs::path>(inputs, request.playing.empty() ? 0 : 1));
  if (!m_writer) return failWith("The still AVI cannot be written.");

  avi::StreamInfo header{};
  header.type = avi::StringToFourCC("vids");
  header.handler = 0;
  header.scale = static_cast<std::uint32_t>(std::max(request.scale, 1));
  header.rate = static_cast<std::uint32_t>(std::max(request.rate, 1));
  header.suggestedBufferSize = static_cast<std::uint32_t>(m_frameBytes);
  header.quality = 0;
  avi::AviWriteStream* video = m_writer->CreateStream(header, &why);
  if (video == nullptr) return failWith("The still AVI's video stream cannot be created.");

  // Green marks a recording without sound and red one with sound; the blink in WriteFrames starts
  // from this colour.
  m_indicatorColour = kIndicatorGreen;
  if (request.sound != nullptr) {
    m_indicatorColour = kIndicatorRed;
    avi::WaveFormat wave{};
    std::int32_t size = sizeof wave;  // the 18-byte header, without extra bytes
    // Only a format of exactly the header's size is taken; an unreadable one, or one with extra
    // bytes, records without sound and without an error.
    if (request.sound->ReadFormat(0, &wave, &size) && size == static_cast<std::int32_t>(sizeof wave)) {
      avi::AviWriteStream* sound = m_writer->CreateStream(request.sound->Info(), &why);
      if (sound == nullptr || !sound->SetFormat(0, &wave, sizeof wave, &why) ||
          !CopySoundInChunks(*request.sound, *sound, &why))
        return failWith("The movie's sound cannot be copied into the still AVI.");
    }
  }

  m_compressed = m_writer->MakeCompressedStream(video, request.options, &why);
  if (m_compressed == nullptr) return failWith(avi::kCodecRefused);
  const avi::BitmapInfoHeader format = avi::Bgrx32Header(request.width, request.height);
  if (!m_compressed->SetFormat(0, &format, sizeof format, &why)) return failWith(avi::kCodecRefused);
  if (const std::string notice = m_compressed->Notice(); !notice.empty()) m_view.ShowNotice(notice);

  try {
    // Large frames wait in fewer places: the queue keeps to about 128 MB.
    const std::size_t frames = std::clamp<std::size_t>((std::size_t{128} << 20) / static_cast<std::size_t>(m_frameBytes), 2,
                                                       std::max<std::size_t>(request.queueFrames, 2));
    m_queue = std::make_unique<OrderedFrameQueue>(frames, static_cast<std::size_t>(m_frameBytes));
  } catch (const std::bad_alloc&) {
    return failWith("Not enough memory to record frames of this size.");
  }
  // Reset before the thread starts, so it never sees the last recording's counts.
  m_frameCounter = 0;
  m_written = 0;
  m_failed = false;
  try {
    m_thread = std::thread([this] { WriteFrames(); });
  } catch (const std::system_error&) {
    // Fail then discards the writer, so no partial file stays.
    m_queue.reset();
    return failWith("The recording's writer thread cannot be started.");
  }
  m_view.ShowRecording();
  return StartResult::Started;
}

bool StillAviWriter::HandOver(const std::uint32_t* pixels) {
  if (!m_thread.joinable() || m_failed.load()) return false;
  if (!m_queue->Push(m_frameCounter, pixels)) return false;
  // The counter advances only after a successful push, so a refused frame keeps its number.
  ++m_frameCounter;
  return true;
}

void StillAviWriter::WriteFrames() {
  OrderedFrameQueue::Frame frame;
  std::string why;
  while (m_queue->Pop(frame)) {
    // A counter back at 0 after the first frame: the movie started over, and
    // its sound starts over with this frame, as the user hears it.
    const bool restarted = frame.index == 0 && m_written.load() > 0;
    if ((restarted && !m_writer->RepeatSound(&why)) ||
        !m_compressed->Write(frame.index, 1, frame.bytes.data(), m_frameBytes, avi::kKeyFrame, &why)) {
      // The message is stored before m_failed is set, and Abort then stops HandOver from waiting
      // on a queue no one empties.
      m_writeProblem = "Writing the still AVI stopped after " + std::to_string(m_written.load()) +
                       " frames:\r\n" + why;
      m_failed = true;
      m_queue->Abort();
      m_view.ShowIndicator(kIndicatorBlack);
      m_view.ShowProblem(m_writeProblem);
      return;
    }
    m_written.fetch_add(1);
    // The indicator blinks every tenth frame: red goes black; black and green swap.
    if (++m_blinkCounter > 10) {
      m_indicatorColour = m_indicatorColour == kIndicatorRed
                              ? kIndicatorBlack
                              : Rgb{m_indicatorColour.r, static_cast<std::uint8_t>(m_indicatorColour.g ^ 255),
                                    m_indicatorColour.b};
      m_view.ShowIndicator(m_indicatorColour);
      m_blinkCounter = 1;
    }
  }
}

bool StillAviWriter::Stop(Ending ending) {
  // Without a running thread, such as after a failed Start or a second Stop, nothing is done and
  // false is returned.
  if (!m_thread.joinable()) return false;
  m_queue->Close();
  m_thread.join();
  std::string why;
  bool ok = !m_failed.load();
  m_placed.clear();
  // A failed or early recording with no frames is discarded; with frames it is kept through
  // ClosePartial.
  if (ok && ending == Ending::Complete) {
    if (m_writer->Close(&why)) {
      m_placed = m_output;
    } else {
      ok = false;
      m_view.ShowProblem("The still AVI cannot be finished, so the unfinished file was removed:\r\n" + why);
    }
  } else if (m_written.load() == 0) {
    m_writer->Discard();
  } else if (fs::path placed; m_writer->ClosePartial(&placed, &why)) {
    m_placed = placed;
    // The place is told only when a write failure ended the recording; an early ending without
    // failure stays silent and returns true.
    if (!ok) m_view.ShowProblem("The " + std::to_string(m_written.load()) + " frames written are in " + placed.string() + ".");
  } else {
    ok = false;
    m_view.ShowProblem("The still AVI cannot be finished, so the unfinished file was removed:\r\n" + why);
  }
  m_compressed = nullptr;
  m_writer.reset();
  // Kept before the queue goes, so QueueFullWaits still answers after Stop.
  m_fullWaits = m_queue->FullWaits();
  m_queue.reset();
  m_view.ShowIndicator(kIndicatorBlack);
  return ok;
}

}  // namespace vq::recorder

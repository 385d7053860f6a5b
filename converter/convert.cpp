#include "converter/convert.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "media/message.h"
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

// Decodes input frames on a second thread, up to two ahead of the caller, and
// copies each into one of two frame stores: frame n goes into store n % 2
// once the caller has released frame n − 2 from it. The frames are fetched in
// order into the fetcher's one buffer, so they come out exactly as a
// one-thread loop fetches them. A frame that cannot be read or decoded (the
// movie cut short under the job) ends the fetching: it and every later frame
// come out as null rather than as a stale picture.
class Prefetcher {
 public:
  using Stores = std::array<std::vector<std::uint32_t>, 2>;

  Prefetcher(avi::FrameFetcher& fetch, std::int32_t frames, Stores& stores)
      : m_fetch(fetch), m_frames(frames), m_stores(stores), m_worker([this] { Work(); }) {}
  Prefetcher(const Prefetcher&) = delete;
  Prefetcher& operator=(const Prefetcher&) = delete;
  ~Prefetcher() {
    {
      std::lock_guard lock(m_mutex);
      m_quit = true;
    }
    m_changed.notify_all();
    m_worker.join();
  }

  // Frame n's store, once the frame is in it; it stays the caller's until
  // Release(n). Null when frame n cannot be read. Frames are waited for and
  // released in order.
  const std::uint32_t* Wait(std::int32_t n) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_ready > n || (m_unreadable >= 0 && n >= m_unreadable); });
    if (m_unreadable >= 0 && n >= m_unreadable) return nullptr;
    return m_stores[static_cast<std::size_t>(n % 2)].data();
  }

  void Release(std::int32_t n) {
    {
      std::lock_guard lock(m_mutex);
      m_released = n + 1;
    }
    m_changed.notify_all();
  }

 private:
  void Work() {
    const auto* decoded = reinterpret_cast<const std::uint8_t*>(m_fetch.Buffer()) + sizeof(avi::BitmapInfoHeader);
    for (std::int32_t n = 0; n < m_frames; ++n) {
      {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_quit || n < m_released + 2; });
        if (m_quit) return;
      }
      if (m_fetch.GetFrame(n) == nullptr) {
        {
          std::lock_guard lock(m_mutex);
          m_unreadable = n;
        }
        m_changed.notify_all();
        return;
      }
      std::vector<std::uint32_t>& store = m_stores[static_cast<std::size_t>(n % 2)];
      std::memcpy(store.data(), decoded, store.size() * 4);
      {
        std::lock_guard lock(m_mutex);
        m_ready = n + 1;
      }
      m_changed.notify_all();
    }
  }

  avi::FrameFetcher& m_fetch;
  const std::int32_t m_frames;
  Stores& m_stores;
  // Frames before m_ready are in their stores; frames before m_released are
  // done with.
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::int32_t m_ready = 0;
  std::int32_t m_released = 0;
  std::int32_t m_unreadable = -1;  // the first frame that could not be read
  bool m_quit = false;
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
  const auto fail = [&](ConvertResult result, std::string_view message) {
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

  // Outlives the prefetcher, whose thread writes into it.
  Prefetcher::Stores frameStores;
  // Released in this order on every way out: output, frame fetcher, input.
  std::unique_ptr<avi::AviFile> file;
  std::unique_ptr<avi::FrameFetcher> fetch;
  std::unique_ptr<Prefetcher> prefetch;
  struct CleanUp {
    ConvertShared& shared;
    ConvertView& view;
    std::unique_ptr<avi::AviFile>& file;
    std::unique_ptr<avi::FrameFetcher>& fetch;
    std::unique_ptr<avi::AviWriter>& writer;
    std::unique_ptr<Prefetcher>& prefetch;
    ~CleanUp() {
      prefetch.reset();
      // Every finished way out has closed the writer already; any other
      // (an exception) leaves the old output alone.
      if (writer) writer->Discard();
      writer.reset();
      fetch.reset();
      file.reset();
      shared.runState.store(kStopped);
      view.Finished();
    }
  } cleanUp{shared, view, file, fetch, writer, prefetch};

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
  try {
    for (auto& store : frameStores) store.assign(static_cast<std::size_t>(srcW) * static_cast<std::size_t>(srcH), 0);
  } catch (const std::bad_alloc&) {
    return fail(ConvertResult::BadGeometry, "Not enough memory for a frame of this movie.");
  }
  const ConversionGeometry& g = ring.geometry;

  // The new file is written beside the output and takes its place only when
  // finished: the old output stays until then, and on any failure.
  {
    const fs::path inputs[] = {input};
    writer = avi::AviWriter::Create(job.output, &reason, inputs);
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
  SoundCopy sound;
  std::string soundProblem;
  if (job.keepAudio && !sound.Open(*file, *writer, header, &soundProblem) && !soundProblem.empty()) {
    reason = soundProblem;
    return fail(ConvertResult::OutputFailed, {});
  }

  // A job that ends before its last frame keeps what it has by one rule: a
  // playable movie at the output when no file was there, else beside it as
  // NAME-partial.EXT with the old file untouched; the message says where,
  // how many frames and why.
  const auto endEarly = [&](ConvertResult result, std::int32_t done, std::string cause) {
    prefetch.reset();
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
  prefetch = std::make_unique<Prefetcher>(*fetch, frames, frameStores);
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
    if (!compressed->Write(i, 1, ring.Panorama(), static_cast<std::int32_t>(ring.PanoramaBytes()),
                           avi::kKeyFrame, &reason) ||
        !sound.CopyUpTo(std::int64_t{i} + 1, &reason))
      return endEarly(ConvertResult::WriteFailed, i,
                      "Writing " + job.output.string() + " failed at frame " + std::to_string(i + 1) + " of " +
                          std::to_string(frames) + ": " + reason + ".");
    view.PumpMessages();
  }
  prefetch.reset();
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

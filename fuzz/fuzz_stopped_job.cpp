// A conversion stopped at a fuzzed frame, of a fuzzed movie, with or without
// an old output: the rule for jobs that end early must hold whatever the
// input. An old output stays as it was unless the conversion succeeded; what
// a stopped or failed conversion kept plays to its last frame and has no
// sound beyond its pictures; no temporary file is left behind.
//
// Input: byte 0 the frame after which to stop, byte 1 bit 0 an old output,
// bit 1 the sound copied; the rest is the movie.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "converter/convert.h"
#include "fuzz/fuzz_file.h"
#include "media/message.h"
#include "media/movie/movie_file.h"
#include "media/output_file.h"

namespace {

namespace fs = std::filesystem;

extern "C" void av_log_set_level(int level);

// The conversion's window: stops once frame `stopAfter` is drawn.
class StopAt : public vq::ConvertView {
 public:
  StopAt(vq::ConvertShared& shared, int stopAfter) : m_shared(shared), m_stopAfter(stopAfter) {}
  bool ChooseCompressor(vq::avi::CompressOptions& options, std::string_view) override {
    options = {};  // uncompressed: every frame of the result decodes or none does
    return true;
  }
  void ShowNotice(std::string_view) override {}
  void DrawPreview(std::int32_t frame, const std::uint32_t*, const vq::RingUnwrap&) override {
    if (frame == m_stopAfter) m_shared.runState.store(vq::kStopRequested);
  }

 private:
  vq::ConvertShared& m_shared;
  int m_stopAfter;
};

std::string Contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The kept movie plays to its end and its sound is no longer than its pictures.
void CheckKept(const fs::path& movie) {
  auto file = vq::avi::AviFile::Open(movie);
  if (!file) std::abort();
  vq::avi::AviStream* video = file->GetStream(vq::avi::kStreamTypeVideo, 0);
  if (video == nullptr || video->Length() < 1) std::abort();
  auto fetch = video->OpenFrameFetch(nullptr);
  if (!fetch) std::abort();
  for (std::int32_t n = 0; n < video->Length(); ++n)
    if (fetch->GetFrame(n) == nullptr) std::abort();
  if (vq::avi::AviStream* sound = file->GetStream(vq::avi::kStreamTypeAudio, 0)) {
    vq::avi::WaveFormat format{};
    std::int32_t size = sizeof format;
    if (!sound->ReadFormat(0, &format, &size) || format.samplesPerSec == 0) std::abort();
    const vq::avi::StreamInfo& info = video->Info();
    // Whole samples: at most one sample past the end of the last frame.
    const double pictures = static_cast<double>(video->Length()) * info.scale / info.rate;
    if (static_cast<double>(sound->Length()) > pictures * format.samplesPerSec + 1.0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  av_log_set_level(-8);  // AV_LOG_QUIET
  vq::SetMessageSink([](const vq::Message&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  static const fs::path dir = [] {
    std::string name = (fs::temp_directory_path() / "vq_fuzz_stop_XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) std::abort();
    return fs::path(name);
  }();
  const int stopAfter = data[0];
  const bool oldOutput = (data[1] & 1) != 0;
  vq::ConvertJob job;
  job.input = vq::fuzz::AsFile(data + 2, size - 2);
  job.output = dir / "out.avi";
  job.geometry = vq::DefaultRingGeometry();
  job.keepAudio = (data[1] & 2) != 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) fs::remove(entry.path(), ec);
  if (oldOutput) std::ofstream(job.output) << "old";

  vq::ConvertShared shared;
  StopAt view(shared, stopAfter);
  const vq::ConvertResult result = vq::Convert(job, shared, view);

  const fs::path partial = vq::PartialName(job.output);
  if (result != vq::ConvertResult::Success && oldOutput && Contents(job.output) != "old") std::abort();
  const fs::path kept = oldOutput ? partial : job.output;
  const bool endedEarly = result == vq::ConvertResult::Stopped || result == vq::ConvertResult::InputEnded ||
                          result == vq::ConvertResult::WriteFailed;
  if (endedEarly && fs::exists(kept)) CheckKept(kept);
  // Only an early end writes beside an old output; nothing else may appear.
  if (!endedEarly && fs::exists(partial)) std::abort();
  if (result == vq::ConvertResult::Success) CheckKept(job.output);
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.path().extension() == ".tmp") std::abort();
  return 0;
}

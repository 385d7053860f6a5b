#pragma once
// What the recorder suites share: a view that records what a recording
// shows, temporary files that clean up after themselves, and reading a
// recorded movie back.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "media/movie/movie_file.h"
#include "recorder/still_avi_writer.h"
#include "tests/media/movie/avi_test_movies.h"
#include "tests/support/command_output.h"

namespace vq::recorder::testing {

using avi::testing::MovieSpec;
using avi::testing::PcmSound;
using avi::testing::TempMovie;
using avi::testing::TestFrame;
using avi::testing::WriteMovie;

struct TempFile {
  std::filesystem::path path;
  explicit TempFile(const std::string& name) : path(TempMovie("rec_" + name)) { std::filesystem::remove(path); }
  ~TempFile() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
};

inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Records what a recording shows; answers the codec dialog with `answer`.
class RecordingLog : public RecordingView {
 public:
  std::optional<avi::CompressOptions> answer = avi::CompressOptions{};
  int dialogs = 0;
  bool shownRecording = false;

  bool ChooseCompressor(avi::CompressOptions& options) override {
    ++dialogs;
    if (answer) options = *answer;
    return answer.has_value();
  }
  void ShowIndicator(Rgb colour) override {
    std::lock_guard lock(m_mutex);
    m_colours.push_back(colour);
  }
  void ShowRecording() override { shownRecording = true; }
  void ShowProblem(std::string_view text) override {
    std::lock_guard lock(m_mutex);
    m_problems.emplace_back(text);
  }
  std::vector<Rgb> colours() {
    std::lock_guard lock(m_mutex);
    return m_colours;
  }
  std::vector<std::string> problems() {
    std::lock_guard lock(m_mutex);
    return m_problems;
  }

 private:
  std::mutex m_mutex;
  std::vector<Rgb> m_colours;
  std::vector<std::string> m_problems;
};

// Every frame of a movie's first video stream, decoded to BGRX.
inline std::vector<std::vector<std::uint32_t>> ReadFrames(const std::filesystem::path& path) {
  std::vector<std::vector<std::uint32_t>> frames;
  auto file = avi::AviFile::Open(path);
  if (!file) return frames;
  avi::AviStream* video = file->GetStream(avi::kStreamTypeVideo, 0);
  if (!video) return frames;
  auto fetch = video->OpenFrameFetch(nullptr);
  if (!fetch) return frames;
  for (std::int32_t i = 0; i < video->Length(); ++i) {
    const avi::BitmapInfoHeader* h = fetch->GetFrame(i);
    if (!h) break;
    const auto* px = reinterpret_cast<const std::uint32_t*>(h + 1);
    frames.emplace_back(px, px + static_cast<std::size_t>(h->width) * h->height);
  }
  return frames;
}

// The whole sound of a movie, as PCM bytes; empty without sound.
inline std::vector<std::uint8_t> ReadSound(const std::filesystem::path& path) {
  std::vector<std::uint8_t> bytes;
  auto file = avi::AviFile::Open(path);
  avi::AviStream* sound = file ? file->GetStream(avi::kStreamTypeAudio, 0) : nullptr;
  if (!sound) return bytes;
  avi::WaveFormat f{};
  std::int32_t size = sizeof f;
  if (!sound->ReadFormat(0, &f, &size) || f.blockAlign == 0) return bytes;
  bytes.resize(static_cast<std::size_t>(sound->Length()) * f.blockAlign);
  std::int32_t got = 0, samples = 0;
  if (!sound->Read(0, sound->Length(), bytes.data(), static_cast<std::int32_t>(bytes.size()), &got, &samples)) bytes.clear();
  bytes.resize(static_cast<std::size_t>(got));
  return bytes;
}

// What a shell command writes on standard output (ffprobe's readings).
inline std::string Capture(const std::string& command) { return test_support::CommandOutput(command); }

// Pixels with only the colour bytes (the fourth byte is unused and may differ).
inline std::vector<std::uint32_t> Colours(std::vector<std::uint32_t> px) {
  for (auto& p : px) p &= 0x00FFFFFF;
  return px;
}

}  // namespace vq::recorder::testing

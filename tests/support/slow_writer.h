#pragma once
// A movie writer that hands everything on to a real one but takes its time
// over every video frame, as a slow encoder does, and can fail at a given
// frame, as a full disk does. It notes the positions of the frames in the
// order they came. For the jobs that write on a thread of their own: however
// slow the writing, every frame must arrive, in order, and the file must be
// the one a fast writer makes.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media/movie/movie_file.h"

namespace vq::test_support {

struct SlowWriting {
  std::chrono::milliseconds perFrame{0};
  std::int32_t failAt = -1;  // the video position whose write fails; -1: none
  // Filled by the thread that writes; read once the job has ended.
  std::vector<std::int32_t> positions;
};

class SlowVideoStream final : public avi::AviWriteStream {
 public:
  SlowVideoStream(avi::AviWriteStream& inner, SlowWriting& slow) : m_inner(inner), m_slow(slow) {}
  bool SetFormat(std::int32_t position, const void* format, std::int32_t size, std::string* why) override {
    return m_inner.SetFormat(position, format, size, why);
  }
  bool Write(std::int32_t start, std::int32_t samples, const void* data, std::int32_t bytes, std::uint32_t flags,
             std::string* why) override {
    std::this_thread::sleep_for(m_slow.perFrame);
    if (start == m_slow.failAt) {
      if (why) *why = "no space left on the device";
      return false;
    }
    m_slow.positions.push_back(start);
    return m_inner.Write(start, samples, data, bytes, flags, why);
  }
  std::string Notice() const override { return m_inner.Notice(); }

 private:
  avi::AviWriteStream& m_inner;
  SlowWriting& m_slow;
};

class SlowWriter final : public avi::AviWriter {
 public:
  SlowWriter(std::unique_ptr<avi::AviWriter> inner, SlowWriting& slow) : m_inner(std::move(inner)), m_slow(slow) {}
  avi::AviWriteStream* CreateStream(const avi::StreamInfo& header, std::string* why) override {
    return m_inner->CreateStream(header, why);
  }
  avi::AviWriteStream* MakeCompressedStream(avi::AviWriteStream* source, const avi::CompressOptions& options,
                                            std::string* why) override {
    avi::AviWriteStream* made = m_inner->MakeCompressedStream(source, options, why);
    if (made == nullptr) return nullptr;
    m_video = std::make_unique<SlowVideoStream>(*made, m_slow);
    return m_video.get();
  }
  void SetSpherical(const avi::SphericalLayout& layout) override { m_inner->SetSpherical(layout); }
  bool Close(std::string* why) override { return m_inner->Close(why); }
  bool ClosePartial(std::filesystem::path* placed, std::string* why) override {
    return m_inner->ClosePartial(placed, why);
  }
  bool RepeatSound(std::string* why) override { return m_inner->RepeatSound(why); }
  void Discard() override { m_inner->Discard(); }

 private:
  std::unique_ptr<avi::AviWriter> m_inner;
  SlowWriting& m_slow;
  std::unique_ptr<SlowVideoStream> m_video;
};

// Writers as AviWriter::Create makes them, made slow by `slow`, which must
// outlive the job.
inline avi::WriterFactory SlowWriters(SlowWriting& slow) {
  return [&slow](const std::filesystem::path& path, std::string* why,
                 std::span<const std::filesystem::path> inputs) -> std::unique_ptr<avi::AviWriter> {
    auto inner = avi::AviWriter::Create(path, why, inputs);
    if (!inner) return nullptr;
    return std::make_unique<SlowWriter>(std::move(inner), slow);
  };
}

}  // namespace vq::test_support

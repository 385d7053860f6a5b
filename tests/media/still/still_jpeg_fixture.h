#pragma once
// Test pictures for the still loader, written with TurboJPEG, and a sink that
// records the messages the loader shows.
#include <turbojpeg.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

#include "media/message.h"

namespace vq::test {

// Colour of pixel (x, y), y counted from the top, as 0x00RRGGBB.
using PixelColour = std::function<std::uint32_t(int x, int yFromTop)>;

inline std::vector<std::uint8_t> EncodeJpeg(int width, int height, const PixelColour& colour,
                                            int flags = 0, int subsampling = TJSAMP_444) {
  std::vector<std::uint8_t> bgrx(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = colour(x, y);
      std::uint8_t* p = &bgrx[(static_cast<std::size_t>(y) * width + x) * 4];
      p[0] = c & 0xFF;
      p[1] = (c >> 8) & 0xFF;
      p[2] = (c >> 16) & 0xFF;
      p[3] = 0;
    }
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(tj, bgrx.data(), width, width * 4, height, TJPF_BGRX, &out, &size,
                             subsampling, 95, flags);
  tjDestroy(tj);
  EXPECT_EQ(rc, 0) << "test picture could not be encoded";
  std::vector<std::uint8_t> jpeg(out, out + (rc == 0 ? size : 0));
  tjFree(out);
  return jpeg;
}

inline std::vector<std::uint8_t> UniformJpeg(int width, int height, int flags = 0) {
  return EncodeJpeg(width, height, [](int, int) { return 0x808080u; }, flags);
}

// A CMYK JPEG of one colour as TurboJPEG and Adobe's programs write it: the
// inks stored inverted (255: none) behind an Adobe marker, as YCCK.
inline std::vector<std::uint8_t> CmykJpeg(int width, int height, const std::uint8_t stored[4]) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = stored[i % 4];
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(tj, px.data(), width, 0, height, TJPF_CMYK, &out, &size, TJSAMP_444, 100, 0);
  tjDestroy(tj);
  EXPECT_EQ(rc, 0) << "test picture could not be encoded";
  std::vector<std::uint8_t> jpeg(out, out + (rc == 0 ? size : 0));
  tjFree(out);
  return jpeg;
}

// A file under the temporary folder, unique per process and test, removed
// (file or folder) when the test ends.
class TempPath {
 public:
  explicit TempPath(const std::string& suffix) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("vq_still_") + std::to_string(::getpid()) + "_" +
                       info->test_suite_name() + "_" + info->name() + "_" + suffix;
    for (char& c : name)
      if (c == '/') c = '_';
    m_path = std::filesystem::temp_directory_path() / name;
  }
  ~TempPath() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  TempPath(const TempPath&) = delete;
  TempPath& operator=(const TempPath&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  std::string str() const { return m_path.string(); }

  void Write(const std::vector<std::uint8_t>& bytes) const {
    std::ofstream out(m_path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good());
  }

 private:
  std::filesystem::path m_path;
};

// Installs a recording message sink for the lifetime of the object.
class RecordedMessages {
 public:
  RecordedMessages()
      : m_previous(SetMessageSink([this](const Message& m) { m_messages.push_back(m); })) {}
  ~RecordedMessages() { SetMessageSink(m_previous); }
  RecordedMessages(const RecordedMessages&) = delete;
  RecordedMessages& operator=(const RecordedMessages&) = delete;

  const std::vector<Message>& all() const { return m_messages; }

 private:
  std::vector<Message> m_messages;
  MessageSink m_previous;
};

}  // namespace vq::test

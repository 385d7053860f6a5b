/*
 * Tests the encoder's file-writing entry points: JPEGMAIN, which takes its file name as a
 * BASIC-style string reference, and WriteJpegFile. Each test gets a fresh folder from TempDirTest.
 * It checks the written bytes against EncodeJpeg's output for the same picture, then lists the
 * folder to prove no other file was left. Failure cases check that nothing is created and, for
 * WriteJpegFile, that an error text is set. One test checks that JPEGMAIN can be found by name at
 * run time.
 */
#include <dlfcn.h>

#include <cstring>

#include "jpeg/jpeg_encoder.h"
#include "jpeg_test_support.h"

namespace vq {
namespace {

using namespace jpegtest;
namespace fs = std::filesystem;

// A BASIC dynamic string: the 32-bit length stands just before the first
// character, and the text is not NUL-terminated.
class BasicString {
 public:
  // Layout is 4 length bytes in native byte order, the text, then 4 'Z' filler bytes so no NUL
  // follows the text; "ab" gives 10 bytes: length 2, 'a', 'b', "ZZZZ".
  explicit BasicString(std::string_view text) : m_storage(4 + text.size() + 4, 'Z') {
    const auto length = static_cast<std::uint32_t>(text.size());
    std::memcpy(m_storage.data(), &length, 4);
    std::memcpy(m_storage.data() + 4, text.data(), text.size());
    m_chars = m_storage.data() + 4;
  }
  // Returns the address of the character pointer, the form JPEGMAIN takes; that pointer aims into
  // m_storage, so the object must outlive the call.
  const char* const* Ref() const { return &m_chars; }

 private:
  std::vector<char> m_storage;
  const char* m_chars;
};

// Only file names are kept and they are sorted, so comparing with an expected vector does not
// depend on directory order.
std::vector<fs::path> Listing(const fs::path& dir) {
  std::vector<fs::path> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::ranges::sort(names);
  return names;
}

using JpegFileTest = TempDirTest;

TEST_F(JpegFileTest, JpegMainWritesTheNamedFile) {
  const Picture picture = Photo(33, 17);
  const fs::path target = Dir() / "out.jpg";
  const BasicString name(target.string());
  // The call returns 0 both here and in the failure cases below, so the tests judge the result by
  // the folder's contents.
  EXPECT_EQ(JPEGMAIN(name.Ref(), picture.bgrx.data(), picture.width, picture.height, 32, 60), 0);
  EXPECT_EQ(Listing(Dir()), std::vector<fs::path>{"out.jpg"});
  EXPECT_EQ(ReadFile(target), EncodeJpeg(picture.bgrx.data(), picture.width, picture.height, 32, 60));
}

// RTLD_DEFAULT searches the global symbol scope, so equality means the dynamic symbol resolves to
// this very function.
TEST(JpegMainExportTest, IsExportedByName) {
  // Any program linking the encoder exports the entry point, as ringconv must.
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "JPEGMAIN"), reinterpret_cast<void*>(&JPEGMAIN));
}

TEST_F(JpegFileTest, JpegMainWritesNothingForAnEmptyNameOrABadPicture) {
  const Picture picture = Photo(8, 8);
  const std::string path = (Dir() / "out.jpg").string();
  const BasicString named(path);
  const BasicString empty("");
  // The length counts the NUL and the 'x', so the name is longer than its C-string reading.
  const BasicString withNul(path + std::string(1, '\0') + "x");
  const char* const nullChars = nullptr;
  struct Case {
    const char* what;
    const char* const* name;
    const void* pixels;
    int w, h, bpp;
  };
  const Case cases[] = {
      {"null reference", nullptr, picture.bgrx.data(), 8, 8, 32},
      {"null string", &nullChars, picture.bgrx.data(), 8, 8, 32},
      {"length 0", empty.Ref(), picture.bgrx.data(), 8, 8, 32},
      {"NUL inside the name", withNul.Ref(), picture.bgrx.data(), 8, 8, 32},
      {"null pixels", named.Ref(), nullptr, 8, 8, 32},
      {"zero width", named.Ref(), picture.bgrx.data(), 0, 8, 32},
      {"negative height", named.Ref(), picture.bgrx.data(), 8, -1, 32},
      {"8 bits per pixel", named.Ref(), picture.bgrx.data(), 8, 8, 8},
  };
  // Every case must return 0 and leave the folder empty.
  for (const Case& c : cases) {
    EXPECT_EQ(JPEGMAIN(c.name, c.pixels, c.w, c.h, c.bpp, 75), 0) << c.what;
    EXPECT_TRUE(fs::is_empty(Dir())) << c.what;
  }
}

TEST_F(JpegFileTest, ReplacesAnExistingFileWhole) {
  const fs::path target = Dir() / "picture.jpg";
  // The 1 MiB of 'x' is far larger than the JPEG, so byte equality afterwards proves the old file
  // was replaced whole rather than overwritten in place.
  std::ofstream(target, std::ios::binary) << std::string(1 << 20, 'x');
  const Picture picture = Photo(16, 16);
  std::string error;
  ASSERT_TRUE(WriteJpegFile(target, picture.bgrx.data(), 16, 16, 32, 75, error)) << error;
  EXPECT_EQ(ReadFile(target), EncodeJpeg(picture.bgrx.data(), 16, 16, 32, 75));
  EXPECT_EQ(Listing(Dir()), std::vector<fs::path>{"picture.jpg"}) << "no temporary file left";
}

TEST_F(JpegFileTest, WritesThroughASymbolicLink) {
  fs::create_directory(Dir() / "real");
  std::ofstream(Dir() / "real" / "picture.jpg") << "old";
  // A relative link target resolves against the link's own folder, here Dir().
  fs::create_symlink(fs::path("real") / "picture.jpg", Dir() / "link.jpg");
  const Picture picture = Photo(8, 8);
  std::string error;
  ASSERT_TRUE(WriteJpegFile(Dir() / "link.jpg", picture.bgrx.data(), 8, 8, 32, 75, error)) << error;
  // The link must still be a link, with the new bytes landing in the file it points to.
  EXPECT_TRUE(fs::is_symlink(Dir() / "link.jpg"));
  EXPECT_EQ(ReadFile(Dir() / "real" / "picture.jpg"), EncodeJpeg(picture.bgrx.data(), 8, 8, 32, 75));
  EXPECT_EQ(Listing(Dir() / "real"), std::vector<fs::path>{"picture.jpg"});
}

TEST_F(JpegFileTest, FailedWritesLeaveNothingBehind) {
  const Picture picture = Photo(16, 16);
  fs::create_directory(Dir() / "folder.jpg");
  // Three targets that cannot be written: a missing parent folder, an existing directory, and
  // Dir() with a trailing separator, which names the folder itself.
  const fs::path targets[] = {Dir() / "missing" / "out.jpg", Dir() / "folder.jpg", Dir() / ""};
  for (const fs::path& target : targets) {
    std::string error;
    EXPECT_FALSE(WriteJpegFile(target, picture.bgrx.data(), 16, 16, 32, 75, error)) << target;
    EXPECT_NE(error, "");
    EXPECT_EQ(Listing(Dir()), std::vector<fs::path>{"folder.jpg"}) << target;
    EXPECT_TRUE(fs::is_directory(Dir() / "folder.jpg"));
  }
  std::string error;
  // A zero width must fail before any file is made, with the dimensions quoted in the error as "0
  // x 16".
  EXPECT_FALSE(WriteJpegFile(Dir() / "bad.jpg", picture.bgrx.data(), 0, 16, 32, 75, error));
  EXPECT_NE(error.find("0 x 16"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(Dir() / "bad.jpg"));
}

}  // namespace
}  // namespace vq

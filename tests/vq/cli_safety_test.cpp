// Every class of hostile input and risky output, through the command line:
// each case names its arguments, the exit status and words of the message,
// and whatever it may create. Every other file in the folder must come out
// exactly as it went in (contents, links, folders), and no leftover appears.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "jpeg/jpeg_encoder.h"
#include "media/movie/movie_file.h"
#include "media/still/bmp.h"
#include "tests/converter/ring_movies.h"
#include "tests/converter/test_dirs.h"
#include "tests/media/still/still_jpeg_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void Spit(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// What a folder holds, without opening anything that could block.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name == "stderr.txt") continue;
    const fs::file_status st = fs::symlink_status(e.path());
    if (fs::is_symlink(st)) out[name] = "link to " + fs::read_symlink(e.path()).string();
    else if (fs::is_directory(st)) out[name] = "folder";
    else if (fs::is_regular_file(st)) out[name] = Slurp(e.path());
    else out[name] = "special";
  }
  return out;
}

// A progressive JPEG that warns (stray bytes before its second scan) and then
// fails (a second frame header before its third scan): every row is still
// unwritten when the error comes, but its first scans make a picture.
std::string WarningThenFatalJpeg() {
  const int w = 256, h = 128;
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 3);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 7 + i / 300);
  tjhandle tj = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(tj, px.data(), w, 0, h, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, TJFLAG_PROGRESSIVE);
  std::string bytes(reinterpret_cast<const char*>(jpeg), size);
  tjFree(jpeg);
  tjDestroy(tj);
  if (rc != 0) return {};
  const std::string sos = "\xFF\xDA", sof = "\xFF\xC2";
  const auto sofAt = bytes.find(sof);
  const std::string sofSegment = bytes.substr(sofAt, 2 + ((static_cast<unsigned char>(bytes[sofAt + 2]) << 8) |
                                                          static_cast<unsigned char>(bytes[sofAt + 3])));
  const auto second = bytes.find(sos, bytes.find(sos) + 2);
  const auto third = bytes.find(sos, second + 2);
  if (sofAt == std::string::npos || third == std::string::npos) return {};
  bytes.insert(third, sofSegment);
  bytes.insert(second, "\x12\x34\x56");
  return bytes;
}

// Sets the frame counts of an AVI's headers (main, stream, extended) to `frames`.
void ClaimFrames(const fs::path& path, std::uint32_t frames) {
  std::string bytes = Slurp(path);
  const auto put = [&](std::size_t at) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(frames >> (8 * i));
  };
  if (const auto avih = bytes.find("avih"); avih != std::string::npos) put(avih + 8 + 16);
  if (const auto vids = bytes.find("strh\x38\0\0\0vids", 0, 12); vids != std::string::npos) put(vids + 8 + 32);
  if (const auto dmlh = bytes.find("dmlh"); dmlh != std::string::npos) put(dmlh + 8);
  Spit(path, bytes);
}

// An MJPEG movie whose pictures no decoder accepts.
void WriteUndecodableMovie(const fs::path& path) {
  std::string why;
  auto writer = vq::avi::AviWriter::Create(path, &why);
  ASSERT_TRUE(writer) << why;
  vq::avi::StreamInfo header;
  header.type = vq::avi::kStreamTypeVideo;
  header.rate = 25;
  header.scale = 1;
  vq::avi::AviWriteStream* video = writer->CreateStream(header, &why);
  vq::avi::CompressOptions options;
  options.encoder = "mjpeg";
  vq::avi::AviWriteStream* c = writer->MakeCompressedStream(video, options, &why);
  ASSERT_TRUE(c) << why;
  const vq::avi::BitmapInfoHeader format = vq::avi::Bgrx32Header(64, 48);
  ASSERT_TRUE(c->SetFormat(0, &format, sizeof format, &why)) << why;
  for (int i = 0; i < 3; ++i) {
    const auto px = vq::testing::RingFrame(64, 48, i);
    ASSERT_TRUE(c->Write(i, 1, px.data(), static_cast<std::int32_t>(px.size() * 4), vq::avi::kKeyFrame, &why));
  }
  ASSERT_TRUE(writer->Close(&why)) << why;
  std::string bytes = Slurp(path);
  // No start-of-image, no quantisation or Huffman table is left to find.
  for (const char* m : {"\xFF\xD8", "\xFF\xDB", "\xFF\xC4", "\xFF\xC0", "\xFF\xDA"})
    for (auto at = bytes.find(m, 0, 2); at != std::string::npos; at = bytes.find(m, at, 2)) bytes[at + 1] = '\x01';
  Spit(path, bytes);
}

class VqSafety : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = vq::testing::MakeTestDir("vq_safety");
    vq::testing::WriteRingMovie(m_dir / "ring.avi", 64, 48, 3, 25, 1);
    fs::copy_file(m_dir / "ring.avi", m_dir / "lie.avi");
    ClaimFrames(m_dir / "lie.avi", 0x7FFFFFFF);
    fs::copy_file(m_dir / "ring.avi", m_dir / "clip:1.avi");
    fs::copy_file(m_dir / "ring.avi", m_dir / "movie.bmp");  // a movie by its content
    vq::testing::WriteRingMovie(m_dir / "empty.avi", 64, 48, 0, 25, 1);
    WriteUndecodableMovie(m_dir / "black.avi");
    const auto ring = vq::testing::RingFrame(600, 440, 0);
    std::string error;
    ASSERT_TRUE(vq::WriteBmp(m_dir / "ring.bmp", ring.data(), 600, 440, 24, error)) << error;
    ASSERT_TRUE(vq::WriteJpegFile(m_dir / "pano.jpg", ring.data(), 600, 440, 32, 75, error)) << error;
    const std::string bad = WarningThenFatalJpeg();
    ASSERT_FALSE(bad.empty());
    Spit(m_dir / "bad.jpg", bad);
    Spit(m_dir / "old.bmp", "an older picture");
    Spit(m_dir / "old.avi", "an older movie");
    Spit(m_dir / "old.jpg", "an older jpeg");
    Spit(m_dir / "victim.txt", "not to be touched");
    // Files that name other files, under movies' names.
    Spit(m_dir / "playlist.mp4", "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nring.avi\n#EXT-X-ENDLIST\n");
    Spit(m_dir / "list.mkv", "ffconcat version 1.0\nfile ring.avi\n");
    // Side inputs named as the output.
    Spit(m_dir / "p.avi", "0 0 0 60\n");
    Spit(m_dir / "s.avi", "settings");
    fs::create_directory(m_dir / "folder.avi");
    fs::create_directory(m_dir / "folder.bmp");
    fs::create_symlink("pano.jpg", m_dir / "pano-link.jpg");
    fs::create_symlink("ring.bmp", m_dir / "ring-link.jpg");
    fs::create_symlink("victim.txt", m_dir / "new.bmp.part");
    for (const char* pipe : {"pipe.jpg", "pipe.bmp", "pipe.avi", "pipe.ini"})
      ASSERT_EQ(::mkfifo((m_dir / pipe).c_str(), 0644), 0);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // `vq ARGS` in the folder, standard input closed; `err` gets both output
  // streams. A hang ends after 30 s with status 124 and fails the case.
  int Run(const std::string& args, std::string& err) {
    const std::string command = "cd '" + m_dir.string() + "' && timeout 30 '" VQ_BINARY "' " + args +
                                " < /dev/null > stderr.txt 2>&1";
    const int status = std::system(command.c_str());
    err = Slurp(m_dir / "stderr.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path m_dir;
};

struct Case {
  const char* args;
  int status;
  const char* says;           // words of the message ("" for none asked)
  const char* creates = "";   // the one file the case may add
  std::function<void(const fs::path&)> check = nullptr;  // on what it created
};

TEST_F(VqSafety, HostileInputsAndRiskyOutputsLoseNothingAndNeverHang) {
  const auto frames = [](int n) {
    return [n](const fs::path& made) {
      auto file = vq::avi::AviFile::Open(made);
      ASSERT_TRUE(file);
      EXPECT_EQ(file->GetStream(vq::avi::kStreamTypeVideo, 0)->Length(), n);
    };
  };
  const Case cases[] = {
      // Outputs: the input itself, through any name or link.
      {"render pano.jpg pano.jpg", 1, "is the input file"},
      {"render pano.jpg ./pano-link.jpg", 1, "is the input file"},
      {"unwrap ring.bmp ./ring.bmp --geometry 115,35,390,380,40", 1, "is the input file"},
      {"jpeg ring.bmp ring-link.jpg", 1, "is the input file"},
      {"frame movie.bmp 0 ./movie.bmp", 1, "is the input file"},
      {"convert ring.avi ./ring.avi --codec rawvideo", 1, "input movie itself"},
      // Folders as outputs; names that are no file.
      {"convert ring.avi folder.avi --codec rawvideo", 2, "is a folder"},
      {"convert ring.avi . --codec rawvideo", 2, "is a folder"},
      {"convert ring.avi /dev/null --codec rawvideo", 2, "is a device"},
      {"record ring.avi /dev/null --codec rawvideo", 2, "is a device"},
      // "--" ends the options: a name that begins with "-" is a name.
      {"frame -- ring.avi 0 -frame.bmp", 0, "", "-frame.bmp"},
      {"render -- pano.jpg -view.bmp", 0, "", "-view.bmp"},
      {"frame ring.avi 0 folder.bmp", 1, "is a folder"},
      {"convert ring.avi '' --codec rawvideo", 2, "OUT must name a file"},
      {"convert ring.avi 'folder.avi/' --codec rawvideo", 2, "OUT must name a file"},
      // A failed conversion keeps the old output: no frame decodes, no frames at all.
      {"convert black.avi old.avi --codec rawvideo", 1, "No suitable decompressor"},
      {"convert empty.avi old.avi --codec rawvideo", 1, "Video stream error"},
      // A planted link at a fixed temporary name is neither followed nor removed.
      {"frame ring.avi 1 new.bmp", 0, "", "new.bmp"},
      // Inputs that would block: pipes, also as the settings file.
      {"unwrap pipe.bmp out.bmp --geometry 115,35,390,380,40", 1, "not a regular file"},
      {"unwrap pipe.jpg out.bmp --geometry 115,35,390,380,40", 1, "not a regular file"},
      {"render pipe.jpg out.bmp", 1, "not a regular file"},
      {"jpeg pipe.bmp out.jpg", 1, "not a regular file"},
      {"info pipe.avi", 1, "not a regular file"},
      {"frame pipe.avi 0 out.bmp", 1, "not a regular file"},
      {"ring pipe.avi", 1, "not a regular file"},
      {"ring pipe.jpg", 1, "not a regular file"},
      {"unwrap ring.bmp out.bmp --settings pipe.ini", 1, "Not a converter settings file"},
      {"jpeg folder.bmp out.jpg", 1, "is a folder"},
      // Movies: missing (name and reason), lying frame counts, names that look like URLs.
      {"info missing.avi", 1, "missing.avi: No such file"},
      {"convert missing.avi out.avi", 1, "missing.avi: No such file"},
      {"convert pipe.avi out.avi", 1, "pipe.avi: is not a regular file"},
      {"info lie.avi", 0, "3 frames"},
      {"frame lie.avi 3 out.bmp", 1, "frames 0 to 2"},
      {"convert lie.avi out.avi --codec rawvideo --geometry 10,5,44,38,4", 0, "", "out.avi", frames(3)},
      {"info clip:1.avi", 0, ""},
      {"info http://127.0.0.1:9/x.avi", 1, "No such file"},
      {"info playlist.mp4", 1, "HTTP Live Streaming, not a movie"},
      {"convert playlist.mp4 out.avi --codec rawvideo", 1, "not a movie"},
      {"info list.mkv", 1, "not a movie"},
      // A JPEG whose decode warns and then fails is used as far as its
      // earlier scans go, and said to be damaged; --strict refuses it.
      {"render bad.jpg out.bmp", 0, "bad.jpg is damaged (Invalid JPEG file structure: two SOF markers)", "out.bmp"},
      {"unwrap bad.jpg out.bmp --geometry 115,35,390,380,40", 0, "warning: bad.jpg is damaged", "out.bmp"},
      {"render bad.jpg out.bmp --strict", 1, "refused (--strict)"},
      {"unwrap bad.jpg out.bmp --strict --geometry 115,35,390,380,40", 1, "refused (--strict)"},
      // Messages: a quality the encoder ignores is said.
      {"jpeg ring.bmp q.jpg --quality 0", 0, "quality 0 is outside", "q.jpg"},
      // Outputs whose names promise another format, options that could not take effect.
      {"unwrap ring.bmp out.png --geometry 115,35,390,380,40", 2, "OUT must end in .bmp, .jpg or .jpeg"},
      {"frame ring.avi 0 out.png", 2, "OUT must end in .bmp"},
      {"jpeg ring.bmp out.bmp", 2, "OUT must end in .jpg or .jpeg"},
      {"record ring.avi big.avi --size 640x480 --codec rawvideo", 0, "", "big.avi", frames(3)},
      // Side inputs: never the output, never a pipe or a device.
      {"record ring.avi p.avi --path p.avi --codec rawvideo", 1, "is the path file"},
      {"convert ring.avi s.avi --settings s.avi --codec rawvideo", 1, "is the settings file"},
      {"record ring.avi out.avi --path pipe.ini --codec rawvideo", 1, "not a regular file"},
      {"record ring.avi out.avi --path /dev/zero --codec rawvideo", 1, "not a regular file"},
  };
  for (const Case& c : cases) {
    const auto before = Snapshot(m_dir);
    std::string err;
    EXPECT_EQ(Run(c.args, err), c.status) << c.args << ": " << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.args << ": " << err;
    auto after = Snapshot(m_dir);
    if (*c.creates != '\0') {
      EXPECT_EQ(after.count(c.creates), 1u) << c.args;
      if (c.check && after.count(c.creates)) c.check(m_dir / c.creates);
      after.erase(c.creates);
      fs::remove(m_dir / c.creates);
    }
    EXPECT_EQ(after, before) << c.args << ": files changed, appeared or vanished";
  }
}

TEST_F(VqSafety, SettingsPipeInTheWorkingFolderGivesTheDefaults) {
  ASSERT_EQ(::mkfifo((m_dir / "vq_vpc.ini").c_str(), 0644), 0);
  std::string err;
  EXPECT_EQ(Run("unwrap ring.bmp out.bmp", err), 0) << err;
  EXPECT_TRUE(fs::exists(m_dir / "out.bmp"));
}

TEST_F(VqSafety, ReadOnlyOutputsStayForEveryWriter) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  for (const char* name : {"old.bmp", "old.avi", "old.jpg"}) fs::permissions(m_dir / name, fs::perms::owner_read);
  const auto before = Snapshot(m_dir);
  for (const char* args : {"frame ring.avi 0 old.bmp", "convert ring.avi old.avi --codec rawvideo",
                           "render pano.jpg old.jpg"}) {
    std::string err;
    EXPECT_EQ(Run(args, err), 1) << args;
    EXPECT_NE(err.find("no permission"), std::string::npos) << args << ": " << err;
  }
  EXPECT_EQ(Snapshot(m_dir), before);
}


// Pictures that cannot be used, or only in part, through the commands that
// read one: each refusal names its reason once, a damaged picture is a warning
// and a result unless --strict, and render, unwrap and info agree on all of it.
// A JPEG's frame header rewritten to claim another size.
std::string WithClaimedSize(std::string jpeg, int width, int height) {
  const auto sof = jpeg.find("\xFF\xC0", 0, 2);
  if (sof == std::string::npos) return {};
  jpeg[sof + 5] = static_cast<char>(height >> 8);
  jpeg[sof + 6] = static_cast<char>(height);
  jpeg[sof + 7] = static_cast<char>(width >> 8);
  jpeg[sof + 8] = static_cast<char>(width);
  return jpeg;
}

class PictureMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = vq::testing::MakeTestDir("vq_pictures");
    const auto ring = vq::testing::RingFrame(600, 440, 0);
    std::string error;
    ASSERT_TRUE(vq::WriteJpegFile(m_dir / "ring.jpg", ring.data(), 600, 440, 32, 90, error)) << error;
    const auto odd = vq::testing::RingFrame(602, 441, 0);
    ASSERT_TRUE(vq::WriteJpegFile(m_dir / "odd.jpg", odd.data(), 602, 441, 32, 90, error)) << error;
    const std::string whole = Slurp(m_dir / "ring.jpg");
    Spit(m_dir / "cut.jpg", whole.substr(0, whole.size() / 2));
    Spit(m_dir / "huge.jpg", WithClaimedSize(whole, 60000, 60000));
    Spit(m_dir / "text.jpg", "not a picture at all\n");
    const std::vector<std::uint32_t> one(1, 0x123456);
    ASSERT_TRUE(vq::WriteJpegFile(m_dir / "one.jpg", one.data(), 1, 1, 32, 90, error)) << error;
    const std::uint8_t red[4] = {255, 0, 0, 255};
    const auto cmyk = vq::test::CmykJpeg(600, 440, red);
    Spit(m_dir / "cmyk.jpg", std::string(cmyk.begin(), cmyk.end()));
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // `vq ARGS` in the folder; `out` gets both output streams.
  int Run(const std::string& args, std::string& out) {
    const std::string command =
        "cd '" + m_dir.string() + "' && timeout 60 '" VQ_BINARY "' " + args + " < /dev/null > said.txt 2>&1";
    const int status = std::system(command.c_str());
    out = Slurp(m_dir / "said.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path m_dir;
};

TEST_F(PictureMessages, EachCommandSaysWhyAndKeepsWhatADamagedPictureGives) {
  const std::string geometry = " --geometry 115,35,390,380,40";
  const struct {
    std::string args;
    int status;
    const char* says;         // words of what it prints
    const char* makes = "";   // the output it writes, "" for none
  } cases[] = {
      // Damaged: a warning and a result; --strict makes it an error.
      {"render cut.jpg out.bmp", 0, "vq render: warning: cut.jpg is damaged (", "out.bmp"},
      {"unwrap cut.jpg out.bmp" + geometry, 0, "vq unwrap: warning: cut.jpg is damaged (", "out.bmp"},
      {"info cut.jpg", 0, "vq info: warning: cut.jpg is damaged ("},
      {"info cut.jpg", 0, "data: damaged ("},
      {"render cut.jpg out.bmp --strict", 1, "cut.jpg is damaged (Premature end of JPEG file); refused (--strict)."},
      {"unwrap cut.jpg out.bmp --strict" + geometry, 1, "refused (--strict)"},
      {"info cut.jpg --strict", 1, "refused (--strict)"},
      // Refused, each with its reason, by every command alike.
      {"render one.jpg out.bmp", 1, "one.jpg is too small (1 × 1): a panorama needs at least 2 × 2 pixels."},
      {"unwrap one.jpg out.bmp" + geometry, 1, "one.jpg is too small (1 × 1)"},
      {"info one.jpg", 1, "one.jpg is too small (1 × 1)"},
      {"render huge.jpg out.bmp", 1, "huge.jpg is too large (60000 × 60000)"},
      {"unwrap huge.jpg out.bmp" + geometry, 1, "huge.jpg is too large (60000 × 60000)"},
      {"info huge.jpg", 1, "huge.jpg is too large (60000 × 60000)"},
      {"render missing.jpg out.bmp", 1, "missing.jpg: No such file"},
      {"unwrap missing.jpg out.bmp" + geometry, 1, "missing.jpg: No such file"},
      {"render text.jpg out.bmp", 1, "text.jpg is not a JPEG picture."},
      {"unwrap text.jpg out.bmp" + geometry, 1, "text.jpg: neither a BMP nor a JPEG picture"},
      {"info text.jpg", 1, "text.jpg is not a JPEG picture."},
      {"info missing.jpg", 1, "vq info: missing.jpg: No such file"},
      // The shape panoview cannot show keeps its own words.
      {"render odd.jpg out.bmp --program panoview", 1, "odd.jpg (602 × 441) is not a true panorama format"},
      {"render odd.jpg out.bmp", 0, "out.bmp: ", "out.bmp"},
      // Whole pictures: nothing to say, also for CMYK.
      {"info ring.jpg", 0, "data: whole"},
      {"render cmyk.jpg out.bmp", 0, "out.bmp: ", "out.bmp"},
      {"info cmyk.jpg", 0, "CMYK (shown converted to RGB)"},
  };
  for (const auto& c : cases) {
    std::string said;
    EXPECT_EQ(Run(c.args, said), c.status) << c.args << ": " << said;
    EXPECT_NE(said.find(c.says), std::string::npos) << c.args << ": " << said;
    EXPECT_EQ(said.find(c.says, said.find(c.says) + 1), std::string::npos) << c.args << ": said twice: " << said;
    EXPECT_EQ(fs::exists(m_dir / "out.bmp"), *c.makes != '\0') << c.args;
    fs::remove(m_dir / "out.bmp");
  }
}

TEST_F(PictureMessages, CmykPictureIsUnwrappedInItsColours) {
  std::string said;
  ASSERT_EQ(Run("unwrap cmyk.jpg out.bmp --geometry 115,35,390,380,40", said), 0) << said;
  EXPECT_EQ(said, "");
  const std::string bmp = Slurp(m_dir / "out.bmp");
  ASSERT_GT(bmp.size(), 54u + 3u);
  // A 24-bit BMP: blue, green, red of the first pixel.
  EXPECT_LT(static_cast<unsigned char>(bmp[54]), 4);
  EXPECT_LT(static_cast<unsigned char>(bmp[55]), 4);
  EXPECT_GT(static_cast<unsigned char>(bmp[56]), 251);
}

}  // namespace

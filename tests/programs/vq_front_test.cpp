// The `vq` front as a script meets it: version, help, and the movie module
// loaded for the movie commands only.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string out;  // standard output and error together
};

Result Shell(const std::string& command) {
  Result r;
  if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) r.out += buf;
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  return r;
}

const std::string kVq = VQ_BINARY;

TEST(VqFront, VersionAndHelpForOneCommand) {
  EXPECT_EQ(Shell(kVq + " --version").out, std::string("vq ") + VQ_VERSION + "\n");
  const Result all = Shell(kVq + " help");
  EXPECT_EQ(all.status, 0);
  struct Case {
    const char* name;
    const char* usage;
  };
  // One command built in, one from the movie module: help knows both.
  for (const Case& c : {Case{"jpeg", "IN.bmp OUT.jpg [--quality Q]"}, Case{"frame", "FILE.avi N OUT.bmp"}}) {
    const Result one = Shell(kVq + " help " + c.name);
    EXPECT_EQ(one.status, 0) << c.name;
    EXPECT_EQ(one.out, std::string("usage: vq ") + c.name + " " + c.usage + "\n");
    EXPECT_NE(all.out.find(std::string("  vq ") + c.name + " " + c.usage + "\n"), std::string::npos) << c.name;
  }
  const Result unknown = Shell(kVq + " help nosuch");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.out.rfind("vq: unknown command 'nosuch'\nusage: vq COMMAND [ARGS]", 0), 0u) << unknown.out;
}

TEST(VqFront, OnlyMovieCommandsLoadFfmpegAndSdl) {
  // The dynamic loader names every library it loads.
  const auto loaded = [](const std::string& args) {
    return Shell("LD_DEBUG=libs " + kVq + " " + args + " 2>&1 >/dev/null | grep -E 'calling init: .*(libav|libsw|SDL|vq_movie)'").out;
  };
  for (const char* still : {"help", "--version", "jpeg", "render --frames x", "unwrap"})
    EXPECT_EQ(loaded(still), "") << still;
  const std::string movie = loaded("codecs");
  for (const char* lib : {"vq_movie", "libavformat", "libavcodec"}) EXPECT_NE(movie.find(lib), std::string::npos) << lib;
}

TEST(VqFront, MissingModuleIsSaidNotCrashedOn) {
  if (fs::exists(VQ_MOVIE_MODULE_INSTALLED_PATH)) GTEST_SKIP() << "a module is installed on this machine";
  const fs::path dir = fs::temp_directory_path() / ("vq_front_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::copy_file(kVq, dir / "vq");
  const Result r = Shell((dir / "vq").string() + " info x.avi");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("vq info: the movie commands cannot be loaded"), std::string::npos) << r.out;
  // The still commands do not need it.
  EXPECT_EQ(Shell((dir / "vq").string() + " help").status, 0);
  fs::remove_all(dir);
}

}  // namespace

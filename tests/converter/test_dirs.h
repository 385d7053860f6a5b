#pragma once
// A folder of its own for each converter test, and `vq` run inside it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vq::testing {

// Created empty under the temporary folder, named after the process and the
// running test so that tests running side by side never share one.
inline std::filesystem::path MakeTestDir(const std::string& prefix) {
  const auto dir = std::filesystem::temp_directory_path() /
                   (prefix + "_" + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

#ifdef VQ_BINARY
// Runs `vq ARGS` with `dir` as the current folder; returns the exit status and
// puts what it wrote on standard error in `err`.
// `shell` goes before the command (limits for the shell that runs it).
inline int RunVq(const std::filesystem::path& dir, const std::string& args, std::string& err,
                 const std::string& shell = "") {
  const std::string command = shell + "cd '" + dir.string() + "' && '" VQ_BINARY "' " + args + " 2> stderr.txt";
  const int status = std::system(command.c_str());
  std::ifstream in(dir / "stderr.txt");
  err.assign(std::istreambuf_iterator<char>(in), {});
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs `vq ARGS` in `dir` as RunVq does and sends it `signal` once a
// temporary file there has grown past `bytes` (frames are being written).
// Returns the exit status, or 128 + the signal that killed it; -1 when no
// temporary file grew within 60 s (the signal is then not sent).
inline int RunVqAndSignal(const std::filesystem::path& dir, const std::string& args, int signal,
                          std::uintmax_t bytes, std::string& err) {
  const std::string command = "cd '" + dir.string() + "' && exec '" VQ_BINARY "' " + args + " 2> stderr.txt";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  bool sent = false;
  for (int waited = 0; pid > 0 && waited < 60'000 && !sent; waited += 5) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
      if (entry.path().extension() == ".tmp" && entry.file_size(ec) > bytes) sent = ::kill(pid, signal) == 0;
    if (!sent) ::usleep(5000);
  }
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
  std::ifstream in(dir / "stderr.txt");
  err.assign(std::istreambuf_iterator<char>(in), {});
  if (!sent) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

// RunVq with a file size limit of `kilobytes`: writes beyond it fail as on
// a full disk (EFBIG instead of ENOSPC), with no root needed.
inline int RunVqWithFileLimit(const std::filesystem::path& dir, const std::string& args, int kilobytes,
                              std::string& err) {
  return RunVq(dir, args, err, "trap '' XFSZ; ulimit -f " + std::to_string(kilobytes * 2) + "; ");
}
#endif

}  // namespace vq::testing

#pragma once
// A folder of its own for each converter test, and `vq` run inside it.
#include <gtest/gtest.h>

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
inline int RunVq(const std::filesystem::path& dir, const std::string& args, std::string& err) {
  const std::string command = "cd '" + dir.string() + "' && '" VQ_BINARY "' " + args + " 2> stderr.txt";
  const int status = std::system(command.c_str());
  std::ifstream in(dir / "stderr.txt");
  err.assign(std::istreambuf_iterator<char>(in), {});
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

}  // namespace vq::testing

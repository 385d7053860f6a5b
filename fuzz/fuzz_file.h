#pragma once
// The fuzzer's bytes as a file that every reader opens by name: one in-memory
// file per process, rewritten for each input, named through /proc/self/fd.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace vq::fuzz {

inline std::string AsFile(const std::uint8_t* data, std::size_t size) {
  static const int fd = ::memfd_create("vq_fuzz_input", 0);
  if (fd < 0) ::abort();
  if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) ::abort();
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace vq::fuzz

#pragma once
// The one way every writer of the suite puts a file on disk: nothing the user
// already has is replaced until the new file is complete.
//
// Call order:
//   OutputFile out;
//   out.Open(target, {inputs...}, error)  checks the target, then creates a new,
//                                         uniquely named temporary file next to it
//   write the content through out.fd() (Write) or, for a library that wants a
//   descriptor, through that descriptor; never reopen out.path() by name
//   out.Commit(error)                     flushes to disk and renames the
//                                         temporary file over the target
//   or out.CommitPartial(placed, error)   for a job that ended early: puts the
//                                         file at the target only when none
//                                         is there, else at PartialName(target)
// Destroying an OutputFile that was not committed (any failure, an exception,
// an early return) removes the temporary file; the old target stays as it was.
//
// Temporary files are named ".NAME.PID-N-K@HOST.tmp". Open first removes the
// ones in the target's folder that a process of this host left behind and
// that no longer runs (killed, crashed), never one of a running process nor
// another host's (a shared network folder).
//
// Open refuses, before anything is touched: an empty name; a folder; a target
// that is not a regular file (a device, a pipe); a target the user may not
// write; a target that is the same file (device and inode, so through links
// and other spellings too) as any of `inputs`. A target that is a symbolic
// link has the file it points to replaced, as writing in place would, and the
// link stays.
//
// One thread uses an OutputFile at a time. Standard library and POSIX only,
// so that every layer (the JPEG encoder too) can use it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

namespace vq {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { Discard(); }

  // Checks `target` and creates the temporary file. On failure returns false
  // with a one-line reason in `error` ("NAME: why"); nothing was touched.
  [[nodiscard]] bool Open(const std::filesystem::path& target, std::span<const std::filesystem::path> inputs,
                          std::string& error);
  [[nodiscard]] bool Open(const std::filesystem::path& target, std::initializer_list<std::filesystem::path> inputs,
                          std::string& error) {
    return Open(target, std::span<const std::filesystem::path>(inputs.begin(), inputs.size()), error);
  }

  // Appends `size` bytes to the temporary file. False with a reason on failure.
  [[nodiscard]] bool Write(const void* data, std::size_t size, std::string& error);

  // Makes the new file the target: flush to disk, close, rename. On failure
  // the temporary file is removed and the old target stays.
  [[nodiscard]] bool Commit(std::string& error);

  // For a job that was stopped or failed part-way: flush to disk, close, and
  // put the file at the target if no file is there (checked and renamed in
  // one step), else at PartialName(target) beside the untouched old one,
  // replacing an earlier partial file (refused when that is an input, a
  // folder or a device). `placed` gets where it went. On failure the
  // temporary file is removed.
  [[nodiscard]] bool CommitPartial(std::filesystem::path& placed, std::string& error);

  // Closes and removes the temporary file; the target is not touched. Safe to
  // call at any time, also twice.
  void Discard();

  bool IsOpen() const { return m_fd >= 0; }
  int fd() const { return m_fd; }  // open for reading and writing
  // The temporary file, for messages and tests; empty when none is open.
  const std::filesystem::path& path() const { return m_temp; }
  // The file that Commit replaces (the link's destination for a link).
  const std::filesystem::path& target() const { return m_target; }

 private:
  bool FinishWriting(std::string& error);

  int m_fd = -1;
  std::filesystem::path m_temp;
  std::filesystem::path m_target;
  std::vector<std::filesystem::path> m_inputs;  // refused as the partial file too
};

// Where a job that ended early keeps what it has when the target exists:
// "out.avi" -> "out-partial.avi", "out" -> "out-partial".
std::filesystem::path PartialName(const std::filesystem::path& target);

// Removes the temporary files in `folder` left by processes of this host that
// no longer run; returns how many. OutputFile::Open calls it.
std::size_t RemoveStaleTemporaries(const std::filesystem::path& folder);

// This host's name as temporary file names carry it: letters, digits and '-'
// only, at most 32 characters.
std::string TemporaryHostTag();

// Checks what OutputFile::Open checks, without creating anything: for
// refusing an output before long work starts. Same reasons in `error`.
[[nodiscard]] bool CheckOutputTarget(const std::filesystem::path& target,
                                     std::span<const std::filesystem::path> inputs, std::string& error);

// Open, Write and Commit in one call.
[[nodiscard]] bool WriteOutputFile(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                                   std::span<const std::filesystem::path> inputs, std::string& error);

// Reads a whole input file of at most `maxBytes`. Only regular files are read,
// opened without blocking, so a pipe, a device or a folder named as an input
// gets a reason instead of a hang. False with "NAME: why" in `error`.
[[nodiscard]] bool ReadInputFile(const std::filesystem::path& path, std::uint64_t maxBytes,
                                 std::vector<std::uint8_t>& bytes, std::string& error);

// As ReadInputFile, but a longer file is not refused: its first `maxBytes`
// bytes are read.
[[nodiscard]] bool ReadInputPrefix(const std::filesystem::path& path, std::uint64_t maxBytes,
                                   std::vector<std::uint8_t>& bytes, std::string& error);

// Whether `path` names an existing regular file; otherwise false with the
// reason in `error` ("NAME: is a folder", "... no such file", ...). Checked
// without opening anything that could block.
[[nodiscard]] bool CheckInputFile(const std::filesystem::path& path, std::string& error);

}  // namespace vq

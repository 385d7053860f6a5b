#include "media/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <system_error>

namespace vq {
namespace {

namespace fs = std::filesystem;

std::string Reason(const fs::path& name, const std::string& why) { return name.string() + ": " + why; }

std::string ErrnoText(int code) { return std::generic_category().message(code); }

// A name that can only mean a folder ("dir/", ".", "..").
bool NamesFolder(const fs::path& p) {
  const fs::path last = p.filename();
  return last.empty() || last == "." || last == "..";
}

int CloseKeepingErrno(int fd) {
  const int saved = errno;
  const int rc = ::close(fd);
  errno = saved;
  return rc;
}

// Resolves the target through a symbolic link and checks it; `resolved` is
// the file to replace, `existing` whether it exists (then `st` describes it).
bool CheckTarget(const fs::path& target, std::span<const fs::path> inputs, fs::path& resolved, bool& existing,
                 struct stat& st, std::string& error) {
  if (target.empty()) {
    error = "no output file name given";
    return false;
  }
  if (target.native().find('\0') != std::string::npos) {
    error = Reason(target, "the name holds a NUL character");
    return false;
  }
  if (NamesFolder(target)) {
    error = Reason(target, "is a folder, not a file name");
    return false;
  }
  resolved = target;
  struct stat lst{};
  if (::lstat(target.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    std::error_code ec;
    const fs::path dest = fs::canonical(target, ec);
    if (ec) {
      error = Reason(target, "is a link to a file that does not exist");
      return false;
    }
    resolved = dest;
  }
  existing = ::stat(resolved.c_str(), &st) == 0;
  if (!existing && errno != ENOENT) {
    error = Reason(target, ErrnoText(errno));
    return false;
  }
  if (existing) {
    if (S_ISDIR(st.st_mode)) {
      error = Reason(target, "is a folder");
      return false;
    }
    if (!S_ISREG(st.st_mode)) {
      error = Reason(target, "is not a regular file (a device or a pipe)");
      return false;
    }
    for (const fs::path& in : inputs) {
      struct stat ist{};
      if (!in.empty() && ::stat(in.c_str(), &ist) == 0 && ist.st_dev == st.st_dev && ist.st_ino == st.st_ino) {
        error = Reason(target, "is the input file " + in.string() + " itself; choose another output name");
        return false;
      }
    }
    // Replacing a file we may not write to would defeat its protection.
    if (::access(resolved.c_str(), W_OK) != 0) {
      error = Reason(target, errno == EACCES || errno == EROFS ? "no permission to write it" : ErrnoText(errno));
      return false;
    }
  }
  const fs::path folder = resolved.has_parent_path() ? resolved.parent_path() : fs::path(".");
  struct stat dst{};
  if (::stat(folder.c_str(), &dst) != 0) {
    error = Reason(target, "its folder " + folder.string() + " cannot be used: " + ErrnoText(errno));
    return false;
  }
  if (!S_ISDIR(dst.st_mode)) {
    error = Reason(target, folder.string() + " is not a folder");
    return false;
  }
  return true;
}

// The process id in a temporary file name of ours made on this host, or 0.
// The name is ".NAME.PID-N-K@HOST.tmp" (".vq.PID-N-K@HOST.tmp" for long names).
long TemporaryPid(std::string_view name, std::string_view host) {
  constexpr std::string_view kEnd = ".tmp";
  if (name.size() < 2 || name.front() != '.' || !name.ends_with(kEnd)) return 0;
  name.remove_suffix(kEnd.size());
  const auto at = name.rfind('@');
  if (at == std::string_view::npos || name.substr(at + 1) != host) return 0;
  name = name.substr(0, at);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return 0;
  const std::string_view unique = name.substr(dot + 1);  // PID-N-K
  long pid = 0;
  std::size_t i = 0;
  for (; i < unique.size() && unique[i] >= '0' && unique[i] <= '9' && i < 10; ++i) pid = pid * 10 + (unique[i] - '0');
  if (i == 0 || i >= unique.size() || unique[i] != '-') return 0;
  return pid;
}

}  // namespace

std::string TemporaryHostTag() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') std::snprintf(host, sizeof host, "localhost");
  std::string tag;
  for (const char* c = host; *c != '\0' && tag.size() < 32; ++c) {
    const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '-';
    tag += plain ? *c : '_';
  }
  return tag;
}

std::size_t RemoveStaleTemporaries(const fs::path& folder) {
  const std::string host = TemporaryHostTag();
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return 0;
  std::size_t removed = 0;
  const int dirFd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const long pid = TemporaryPid(entry->d_name, host);
    // Our own pid is a running process too: its files are in use.
    if (pid <= 0 || pid > INT32_MAX) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    struct stat st{};
    // Only plain files: a link or a folder of that name is no temporary of ours.
    if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlinkat(dirFd, entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

fs::path PartialName(const fs::path& target) {
  fs::path partial = target;
  partial.replace_filename(target.stem().string() + "-partial" + target.extension().string());
  return partial;
}

bool CheckOutputTarget(const fs::path& target, std::span<const fs::path> inputs, std::string& error) {
  fs::path resolved;
  bool existing = false;
  struct stat st{};
  return CheckTarget(target, inputs, resolved, existing, st, error);
}

bool OutputFile::Open(const fs::path& target, std::span<const fs::path> inputs, std::string& error) {
  Discard();
  fs::path resolved;
  bool existing = false;
  struct stat st{};
  if (!CheckTarget(target, inputs, resolved, existing, st, error)) return false;

  static std::atomic<unsigned> counter{0};
  const auto clock = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  const fs::path folder = resolved.parent_path();
  // What killed or crashed jobs left here goes before a new one starts.
  (void)RemoveStaleTemporaries(folder);
  const std::string host = TemporaryHostTag();
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Hidden, and named after the target, so a leftover (after a power cut)
    // says what it was; the process and host say whether it is still in use.
    const std::string unique = std::to_string(::getpid()) + "-" + std::to_string((clock + attempt * 7919u) % 1000003u) +
                               "-" + std::to_string(counter.fetch_add(1)) + "@" + host + ".tmp";
    // A target name near the length limit gets a short temporary name.
    const std::string name = resolved.filename().string().size() + unique.size() + 2 <= 255
                                 ? "." + resolved.filename().string() + "." + unique
                                 : ".vq." + unique;
    fs::path temp = folder / name;
    // O_EXCL with O_NOFOLLOW: never a file or a link someone put there.
    // Readable too: a muxer may read back what it wrote to rearrange it.
    const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      error = Reason(target, "cannot create a file in " + (folder.empty() ? std::string(".") : folder.string()) +
                                 ": " + ErrnoText(errno));
      return false;
    }
    // The new file keeps the old one's permissions, and its owner where we may
    // set it (an administrator replacing a user's file).
    if (existing) {
      if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
        // Not ours to give away: the new file stays the writer's.
      }
      if (::fchmod(fd, st.st_mode & 07777) != 0) {
        // A folder that refuses modes (some network shares): the default stays.
      }
    }
    m_fd = fd;
    m_temp = std::move(temp);
    m_target = resolved;
    m_inputs.assign(inputs.begin(), inputs.end());
    return true;
  }
  error = Reason(target, "cannot find a free temporary name beside it");
  return false;
}

bool OutputFile::Write(const void* data, std::size_t size, std::string& error) {
  if (m_fd < 0) {
    error = "no output file is open";
    return false;
  }
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(m_fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = Reason(m_target, "cannot write: " + ErrnoText(errno));
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool OutputFile::FinishWriting(std::string& error) {
  if (m_fd < 0) {
    error = "no output file is open";
    return false;
  }
  // On disk before the rename, so a crash leaves the old file or the new one.
  if (::fsync(m_fd) != 0 && errno != EINVAL) {
    error = Reason(m_target, "cannot write: " + ErrnoText(errno));
    Discard();
    return false;
  }
  const int fd = m_fd;
  m_fd = -1;
  if (::close(fd) != 0) {
    error = Reason(m_target, "cannot write: " + ErrnoText(errno));
    Discard();
    return false;
  }
  return true;
}

namespace {

// The rename itself on disk: best effort, a folder may refuse fsync.
void SyncFolderOf(const fs::path& file) {
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  if (const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    (void)::fsync(dfd);
    ::close(dfd);
  }
}

// Renames `from` to `to` unless `to` exists, in one step where the file
// system can (else a hard link, which fails on an existing name too). False
// with errno EEXIST when `to` exists.
bool RenameNoReplace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

}  // namespace

bool OutputFile::Commit(std::string& error) {
  if (!FinishWriting(error)) return false;
  if (::rename(m_temp.c_str(), m_target.c_str()) != 0) {
    error = Reason(m_target, "cannot replace it: " + ErrnoText(errno));
    Discard();
    return false;
  }
  SyncFolderOf(m_target);
  m_temp.clear();
  return true;
}

bool OutputFile::CommitPartial(fs::path& placed, std::string& error) {
  if (!FinishWriting(error)) return false;
  if (RenameNoReplace(m_temp, m_target)) {
    placed = m_target;
  } else if (errno == EEXIST) {
    const fs::path partial = PartialName(m_target);
    fs::path resolved;
    bool existing = false;
    struct stat st{};
    if (!CheckTarget(partial, m_inputs, resolved, existing, st, error)) {
      Discard();
      return false;
    }
    if (::rename(m_temp.c_str(), resolved.c_str()) != 0) {
      error = Reason(partial, "cannot write it: " + ErrnoText(errno));
      Discard();
      return false;
    }
    placed = partial;
  } else {
    error = Reason(m_target, "cannot write it: " + ErrnoText(errno));
    Discard();
    return false;
  }
  SyncFolderOf(placed);
  m_temp.clear();
  return true;
}

void OutputFile::Discard() {
  if (m_fd >= 0) {
    CloseKeepingErrno(m_fd);
    m_fd = -1;
  }
  if (!m_temp.empty()) {
    const int saved = errno;
    ::unlink(m_temp.c_str());
    errno = saved;
    m_temp.clear();
  }
}

bool WriteOutputFile(const fs::path& target, std::span<const std::uint8_t> bytes, std::span<const fs::path> inputs,
                     std::string& error) {
  OutputFile out;
  return out.Open(target, inputs, error) && out.Write(bytes.data(), bytes.size(), error) && out.Commit(error);
}

bool CheckInputFile(const fs::path& path, std::string& error) {
  if (path.empty()) {
    error = "no input file name given";
    return false;
  }
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    error = Reason(path, ErrnoText(errno));
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error = Reason(path, "is a folder, not a file");
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = Reason(path, "is not a regular file (a pipe or a device)");
    return false;
  }
  return true;
}

namespace {

bool ReadRegularFile(const fs::path& path, std::uint64_t maxBytes, bool wholeOnly, std::vector<std::uint8_t>& bytes,
                     std::string& error) {
  if (!CheckInputFile(path, error)) return false;
  // Non-blocking: should the name turn into a pipe between the check and the
  // open, the open and the reads still return at once.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = Reason(path, ErrnoText(errno));
    return false;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = Reason(path, "is not a regular file (a pipe or a device)");
    return false;
  }
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > maxBytes && wholeOnly) {
    error = Reason(path, "file too large (" + std::to_string(st.st_size) + " bytes)");
    return false;
  }
  bytes.assign(static_cast<std::size_t>(std::min(size, maxBytes)), 0);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = Reason(path, "cannot read: " + ErrnoText(errno));
      return false;
    }
    if (n == 0) break;  // it shrank while we read
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return true;
}

}  // namespace

bool ReadInputFile(const fs::path& path, std::uint64_t maxBytes, std::vector<std::uint8_t>& bytes,
                   std::string& error) {
  return ReadRegularFile(path, maxBytes, true, bytes, error);
}

bool ReadInputPrefix(const fs::path& path, std::uint64_t maxBytes, std::vector<std::uint8_t>& bytes,
                     std::string& error) {
  return ReadRegularFile(path, maxBytes, false, bytes, error);
}

}  // namespace vq

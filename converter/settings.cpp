/*
 * Keeps the ring geometry in a 43-byte file: bytes 1 and 1, the 21-character signature, then the
 * five values as little-endian int32. SaveSettings builds the whole image and hands it to
 * WriteOutputFile. LoadSettings reads at most 43 bytes and compares the signature before taking
 * any value. LoadStartSettings and SaveStartSettings pair the start folder's file with a per-user
 * copy.
 */
#include "converter/settings.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <cerrno>

#include "media/output_file.h"

namespace vq {
namespace {

constexpr char kSignatureText[] = "VQ360 ring geometry 1";
static_assert(sizeof kSignatureText - 1 == 21);
// Two lead bytes plus the 21 signature characters; 23 + 5 × 4 = 43, the file size.
constexpr std::size_t kSignatureSize = 23;

std::array<char, kSignatureSize> Signature() {
  std::array<char, kSignatureSize> s{};
  s[0] = 1, s[1] = 1;
  std::memcpy(s.data() + 2, kSignatureText, 21);
  return s;
}

// Low byte first whatever the host's order; a negative value keeps its two's-complement bits, so
// −2 is stored as FE FF FF FF.
void PutInt32(char* at, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

std::int32_t GetInt32(const char* at) {
  std::uint32_t u = 0;
  // The unsigned char cast keeps bytes of 0x80 and above from sign-extending into the higher
  // bytes.
  for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(static_cast<unsigned char>(at[i])) << (8 * i);
  return static_cast<std::int32_t>(u);
}

}  // namespace

bool SaveSettings(const RingGeometry& g, const std::filesystem::path& file) {
  std::array<std::uint8_t, kSettingsFileSize> bytes{};
  const auto signature = Signature();
  std::memcpy(bytes.data(), signature.data(), kSignatureSize);
  const std::int32_t values[5] = {g.xPos, g.yPos, g.xSize, g.ySize, g.innerRadius};
  for (int i = 0; i < 5; ++i) PutInt32(reinterpret_cast<char*>(bytes.data()) + kSignatureSize + 4 * i, values[i]);
  // The old file is replaced only by a complete new one.
  std::string error;
  return WriteOutputFile(file, bytes, {}, error);
}

SettingsLoad LoadSettings(RingGeometry& g, const std::filesystem::path& file) {
  struct stat st{};
  // Only a missing path counts as NoFile; any other stat failure goes on to the read, which then
  // gives WrongSignature.
  if (::stat(file.c_str(), &st) != 0 && errno == ENOENT) return SettingsLoad::NoFile;
  // A folder, a pipe or an unreadable file is no settings file of ours; a pipe
  // is never opened for a blocking read.
  std::vector<std::uint8_t> bytes;
  std::string error;
  const bool read = ReadInputPrefix(file, kSettingsFileSize, bytes, error);
  const auto signature = Signature();
  if (!read || bytes.size() < kSignatureSize || std::memcmp(bytes.data(), signature.data(), kSignatureSize) != 0) {
    g = DefaultRingGeometry();
    return SettingsLoad::WrongSignature;
  }
  // A short file keeps the defaults for every value it does not hold in full.
  g = DefaultRingGeometry();
  std::int32_t* fields[5] = {&g.xPos, &g.yPos, &g.xSize, &g.ySize, &g.innerRadius};
  // Field i needs bytes 23 + 4i to 26 + 4i: a 30-byte file fills X-pos (bytes 23..26), and Y-pos
  // would need 31 bytes, so it and the later fields stay at their defaults.
  for (std::size_t i = 0; i < 5 && kSignatureSize + 4 * (i + 1) <= bytes.size(); ++i)
    *fields[i] = GetInt32(reinterpret_cast<const char*>(bytes.data()) + kSignatureSize + 4 * i);
  return SettingsLoad::Loaded;
}

}  // namespace vq

namespace vq {

std::filesystem::path UserSettingsFile() {
  namespace fs = std::filesystem;
  // Only an absolute path is taken; a relative or empty value falls through to HOME.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
    return fs::path(config) / "vq360" / kSettingsFileName;
  if (const char* home = std::getenv("HOME"); home && *home == '/')
    return fs::path(home) / ".config" / "vq360" / kSettingsFileName;
  return {};
}

SettingsLoad LoadStartSettings(RingGeometry& geometry, const std::filesystem::path& startFolder) {
  const SettingsLoad here = LoadSettings(geometry, startFolder / kSettingsFileName);
  const std::filesystem::path user = UserSettingsFile();
  // A start-folder file that is present but not ours still wins; only NoFile falls back to the
  // per-user copy.
  if (here != SettingsLoad::NoFile || user.empty()) return here;
  return LoadSettings(geometry, user);
}

bool SaveStartSettings(const RingGeometry& geometry, const std::filesystem::path& startFolder) {
  // The start folder is written first and whatever its result, so the per-user copy is still
  // attempted when that write fails.
  const bool here = SaveSettings(geometry, startFolder / kSettingsFileName);
  const std::filesystem::path user = UserSettingsFile();
  if (user.empty()) return false;
  std::error_code ec;
  // Errors are ignored here: if the folder cannot be made, the following SaveSettings fails and
  // the result is false.
  std::filesystem::create_directories(user.parent_path(), ec);
  return SaveSettings(geometry, user) && here;
}

}  // namespace vq

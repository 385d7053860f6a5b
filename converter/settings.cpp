#include "converter/settings.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <system_error>

namespace vq {
namespace {

constexpr char kSignatureText[] = "VQ360 ring geometry 1";
static_assert(sizeof kSignatureText - 1 == 21);
constexpr std::size_t kSignatureSize = 23;

std::array<char, kSignatureSize> Signature() {
  std::array<char, kSignatureSize> s{};
  s[0] = 1, s[1] = 1;
  std::memcpy(s.data() + 2, kSignatureText, 21);
  return s;
}

void PutInt32(char* at, std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
}

std::int32_t GetInt32(const char* at) {
  std::uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(static_cast<unsigned char>(at[i])) << (8 * i);
  return static_cast<std::int32_t>(u);
}

}  // namespace

bool SaveSettings(const RingGeometry& g, const std::filesystem::path& file) {
  std::array<char, kSettingsFileSize> bytes{};
  const auto signature = Signature();
  std::memcpy(bytes.data(), signature.data(), kSignatureSize);
  const std::int32_t values[5] = {g.xPos, g.yPos, g.xSize, g.ySize, g.innerRadius};
  for (int i = 0; i < 5; ++i) PutInt32(bytes.data() + kSignatureSize + 4 * i, values[i]);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

SettingsLoad LoadSettings(RingGeometry& g, const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return SettingsLoad::NoFile;
  std::ifstream in(file, std::ios::binary);
  std::array<char, kSettingsFileSize> bytes{};
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const std::size_t got = in ? bytes.size() : static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0));
  const auto signature = Signature();
  if (got < kSignatureSize || std::memcmp(bytes.data(), signature.data(), kSignatureSize) != 0) {
    g = DefaultRingGeometry();
    return SettingsLoad::WrongSignature;
  }
  // A short file keeps the defaults for every value it does not hold in full.
  g = DefaultRingGeometry();
  std::int32_t* fields[5] = {&g.xPos, &g.yPos, &g.xSize, &g.ySize, &g.innerRadius};
  for (std::size_t i = 0; i < 5 && kSignatureSize + 4 * (i + 1) <= got; ++i)
    *fields[i] = GetInt32(bytes.data() + kSignatureSize + 4 * i);
  return SettingsLoad::Loaded;
}

}  // namespace vq

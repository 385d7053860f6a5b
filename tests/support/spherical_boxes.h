#pragma once
// A reader of the Spherical Video V2 boxes of an MP4 or MOV file, written
// from the published Spherical Video V2 RFC
// rather than from FFmpeg, so that a test judges what the muxer wrote by the
// format itself:
//   moov/trak/mdia/minf/stbl/stsd/<visual sample entry>/
//     st3d (FullBox): stereo_mode u8 (0 mono, 1 top-bottom, 2 left-right)
//     sv3d: svhd (FullBox): metadata_source, a null-terminated string
//           proj: prhd (FullBox): yaw, pitch, roll, i32 degrees in 16.16
//                 equi (FullBox): bounds top, bottom, left, right, u32 0.32
//                 or cbmp / mshp
// Boxes are big-endian size + type; size 1 means a 64-bit size follows.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace vq::test_support {

struct SphericalBoxes {
  bool sv3d = false, st3d = false;
  bool moovBeforeMdat = false;  // the index at the front
  std::string source;           // svhd's metadata_source
  std::string projection;       // "equi", "cbmp", "mshp"
  double yaw = 0, pitch = 0, roll = 0;
  std::uint32_t top = 0, bottom = 0, left = 0, right = 0;
  int stereoMode = -1;
};

namespace spherical_detail {

inline std::uint32_t U32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

struct Box {
  std::string type;
  std::size_t body, end;  // offsets into the file
};

// The boxes between `from` and `to`.
inline std::vector<Box> Children(const std::vector<std::uint8_t>& f, std::size_t from, std::size_t to) {
  std::vector<Box> out;
  while (from + 8 <= to) {
    std::uint64_t size = U32(&f[from]);
    std::size_t header = 8;
    if (size == 1 && from + 16 <= to) {
      size = std::uint64_t{U32(&f[from + 8])} << 32 | U32(&f[from + 12]);
      header = 16;
    } else if (size == 0) {
      size = to - from;
    }
    if (size < header || size > to - from) break;
    out.push_back({std::string(reinterpret_cast<const char*>(&f[from + 4]), 4), from + header,
                   static_cast<std::size_t>(from + size)});
    from += static_cast<std::size_t>(size);
  }
  return out;
}

inline void ReadSampleEntry(const std::vector<std::uint8_t>& f, const Box& entry, SphericalBoxes& r) {
  constexpr std::size_t kVisualFields = 78;  // ISO/IEC 14496-12 VisualSampleEntry before its boxes
  if (entry.body + kVisualFields > entry.end) return;
  for (const Box& b : Children(f, entry.body + kVisualFields, entry.end)) {
    if (b.type == "st3d" && b.body + 5 <= b.end) {
      r.st3d = true;
      r.stereoMode = f[b.body + 4];
    } else if (b.type == "sv3d") {
      r.sv3d = true;
      for (const Box& s : Children(f, b.body, b.end)) {
        if (s.type == "svhd")
          for (std::size_t i = s.body + 4; i < s.end && f[i] != 0; ++i) r.source += static_cast<char>(f[i]);
        if (s.type != "proj") continue;
        for (const Box& p : Children(f, s.body, s.end)) {
          if (p.type == "prhd" && p.body + 16 <= p.end) {
            r.yaw = static_cast<std::int32_t>(U32(&f[p.body + 4])) / 65536.0;
            r.pitch = static_cast<std::int32_t>(U32(&f[p.body + 8])) / 65536.0;
            r.roll = static_cast<std::int32_t>(U32(&f[p.body + 12])) / 65536.0;
          } else if (p.type == "equi" && p.body + 20 <= p.end) {
            r.projection = "equi";
            r.top = U32(&f[p.body + 4]);
            r.bottom = U32(&f[p.body + 8]);
            r.left = U32(&f[p.body + 12]);
            r.right = U32(&f[p.body + 16]);
          } else if (p.type == "cbmp" || p.type == "mshp") {
            r.projection = p.type;
          }
        }
      }
    }
  }
}

}  // namespace spherical_detail

// What the first video track of `path` says; all false when not an MP4.
inline SphericalBoxes ReadSphericalBoxes(const std::filesystem::path& path) {
  using namespace spherical_detail;
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> f{std::istreambuf_iterator<char>(in), {}};
  SphericalBoxes r;
  bool seenMdat = false;
  const auto descend = [&](const std::vector<Box>& boxes, std::string_view type) {
    for (const Box& b : boxes)
      if (b.type == type) return Children(f, b.body, b.end);
    return std::vector<Box>{};
  };
  for (const Box& top : Children(f, 0, f.size())) {
    if (top.type == "mdat") seenMdat = true;
    if (top.type != "moov") continue;
    r.moovBeforeMdat = !seenMdat;
    for (const Box& trak : Children(f, top.body, top.end)) {
      if (trak.type != "trak") continue;
      const std::vector<Box> stbl =
          descend(descend(descend(Children(f, trak.body, trak.end), "mdia"), "minf"), "stbl");
      for (const Box& stsd : stbl) {
        // FullBox header and entry_count come before the sample entries.
        if (stsd.type != "stsd" || stsd.body + 8 > stsd.end) continue;
        for (const Box& entry : Children(f, stsd.body + 8, stsd.end)) ReadSampleEntry(f, entry, r);
      }
      if (r.sv3d || r.st3d) return r;
    }
  }
  return r;
}

}  // namespace vq::test_support

#include "media/still/photosphere.h"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <type_traits>

namespace vq {
namespace {

constexpr std::string_view kXmpHeader{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view kGPano = "http://ns.google.com/photos/1.0/panorama/";
constexpr char kSeparator = '|';  // between a name's namespace and its local part

// The XMP packet of a JPEG: the first APP1 segment with the XMP header,
// looked for in the segments before the image data (JPEG, ITU T.81 B.1.1.4).
std::string_view FindXmp(std::span<const std::uint8_t> jpeg) {
  if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return {};
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    const std::uint8_t marker = jpeg[at + 1];
    if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01 || marker == 0xFF) {
      at += marker == 0xFF ? 1 : 2;  // fill bytes and markers without a length
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) break;  // image data or the end: no more headers
    const std::size_t length = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    if (length < 2 || at + 2 + length > jpeg.size()) break;
    const auto* body = reinterpret_cast<const char*>(jpeg.data() + at + 4);
    const std::string_view segment(body, length - 2);
    if (marker == 0xE1 && segment.starts_with(kXmpHeader)) return segment.substr(kXmpHeader.size());
    at += 2 + length;
  }
  return {};
}

struct Parse {
  XML_Parser parser = nullptr;
  Photosphere* out = nullptr;
  bool any = false;
  bool hostile = false;
  std::string element;  // the GPano element whose text is being read, or ""
  std::string text;
};

// "uri|local" → local, when uri is the GPano namespace.
std::string_view GPanoName(const char* name) {
  const std::string_view n(name);
  const auto bar = n.find(kSeparator);
  if (bar == std::string_view::npos || n.substr(0, bar) != kGPano) return {};
  return n.substr(bar + 1);
}

std::optional<double> Number(std::string_view text) {
  while (!text.empty() && std::strchr(" \t\r\n", text.front())) text.remove_prefix(1);
  while (!text.empty() && std::strchr(" \t\r\n", text.back())) text.remove_suffix(1);
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

void Set(Parse& p, std::string_view field, std::string_view value) {
  Photosphere& o = *p.out;
  if (field == "ProjectionType") {
    o.projection = std::string(value.substr(0, 64));
    p.any = true;
    return;
  }
  struct Field {
    std::string_view name;
    std::optional<double> Photosphere::*member;
  };
  static constexpr Field kFields[] = {
      {"FullPanoWidthPixels", &Photosphere::fullWidth},
      {"FullPanoHeightPixels", &Photosphere::fullHeight},
      {"CroppedAreaImageWidthPixels", &Photosphere::cropWidth},
      {"CroppedAreaImageHeightPixels", &Photosphere::cropHeight},
      {"CroppedAreaLeftPixels", &Photosphere::cropLeft},
      {"CroppedAreaTopPixels", &Photosphere::cropTop},
      {"PoseHeadingDegrees", &Photosphere::poseHeading},
      {"InitialViewHeadingDegrees", &Photosphere::initialHeading},
      {"InitialViewPitchDegrees", &Photosphere::initialPitch},
      {"InitialHorizontalFOVDegrees", &Photosphere::initialFov},
  };
  for (const Field& f : kFields)
    if (f.name == field) {
      o.*f.member = Number(value);
      p.any = true;
    }
}

// The fields come as attributes of rdf:Description or as elements.
void XMLCALL Start(void* data, const XML_Char* name, const XML_Char** attributes) {
  auto& p = *static_cast<Parse*>(data);
  for (int i = 0; attributes[i] && attributes[i + 1]; i += 2)
    if (const std::string_view field = GPanoName(attributes[i]); !field.empty()) Set(p, field, attributes[i + 1]);
  p.element = std::string(GPanoName(name));
  p.text.clear();
}

void XMLCALL End(void* data, const XML_Char* name) {
  auto& p = *static_cast<Parse*>(data);
  if (!p.element.empty() && GPanoName(name) == p.element) Set(p, p.element, p.text);
  p.element.clear();
}

void XMLCALL Text(void* data, const XML_Char* s, int length) {
  auto& p = *static_cast<Parse*>(data);
  if (!p.element.empty() && p.text.size() < 256) p.text.append(s, static_cast<std::size_t>(length));
}

// XMP needs no entities of its own; a packet declaring some is refused before
// they can be expanded.
void XMLCALL Entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                    const XML_Char*, const XML_Char*) {
  auto& p = *static_cast<Parse*>(data);
  p.hostile = true;
  XML_StopParser(p.parser, XML_FALSE);
}

struct ParserFree {
  void operator()(XML_Parser p) const { XML_ParserFree(p); }
};

}  // namespace

XmpRead ReadPhotosphere(std::span<const std::uint8_t> jpeg, Photosphere& out, std::string* why) {
  const std::string_view xmp = FindXmp(jpeg);
  if (xmp.empty()) return XmpRead::None;
  const std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserFree> parser(XML_ParserCreateNS(nullptr, kSeparator));
  if (!parser) return XmpRead::None;
  Photosphere found;
  Parse p;
  p.parser = parser.get();
  p.out = &found;
  XML_SetUserData(parser.get(), &p);
  XML_SetElementHandler(parser.get(), Start, End);
  XML_SetCharacterDataHandler(parser.get(), Text);
  XML_SetEntityDeclHandler(parser.get(), Entity);
  XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
  // The packet may end in padding after its closing processing instruction;
  // expat takes it as trailing white space.
  const XML_Status status = XML_Parse(parser.get(), xmp.data(), static_cast<int>(xmp.size()), XML_TRUE);
  if (p.hostile || status != XML_STATUS_OK) {
    if (why)
      *why = p.hostile ? std::string("the XMP declares entities")
                       : "the XMP is not well-formed XML (" + std::string(XML_ErrorString(XML_GetErrorCode(parser.get()))) +
                             " at line " + std::to_string(XML_GetCurrentLineNumber(parser.get())) + ")";
    return XmpRead::Malformed;
  }
  if (!p.any) return XmpRead::None;
  out = std::move(found);
  return XmpRead::Found;
}

bool PlacePhotosphere(const Photosphere& p, std::int32_t w, std::int32_t h, std::int64_t maxPixels,
                      SpherePlacement& out) {
  if (!p.fullWidth || !p.fullHeight) return false;
  // The fields may describe a larger original than the file holds: scale them.
  const double cropW = p.cropWidth.value_or(*p.fullWidth), cropH = p.cropHeight.value_or(*p.fullHeight);
  if (!(cropW >= 1 && cropH >= 1)) return false;
  const double sx = w / cropW, sy = h / cropH;
  const auto scaled = [](double v, double s) { return std::llround(std::clamp(v * s, -1e12, 1e12)); };
  return PlaceOnSphere(scaled(*p.fullWidth, sx), scaled(*p.fullHeight, sy), scaled(p.cropLeft.value_or(0), sx),
                       scaled(p.cropTop.value_or(0), sy), w, h, maxPixels, out);
}

void PhotosphereView(const Photosphere& p, const SpherePlacement& place, float& pan, float& tilt, float& fov) {
  // The engine's pan is 0 at the panorama's middle column and grows toward
  // higher columns, 360 degrees across; the picture's middle faces
  // PoseHeadingDegrees. Without an initial view, the photographed part's
  // middle comes first.
  if (p.initialHeading) {
    pan = static_cast<float>(std::remainder(*p.initialHeading - p.poseHeading.value_or(0), 360.0));
  } else {
    const double middle = place.left + place.pictureWidth / 2.0;
    pan = static_cast<float>(std::remainder(middle / place.width * 360.0 - 180.0, 360.0));
  }
  if (p.initialPitch) tilt = static_cast<float>(-*p.initialPitch);  // the engine's tilt is positive looking down
  if (p.initialFov && *p.initialFov > 0) fov = static_cast<float>(*p.initialFov);
}

}  // namespace vq

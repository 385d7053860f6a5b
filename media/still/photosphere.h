#pragma once
// Phone photospheres: the GPano fields a JPEG's XMP packet (APP1,
// "http://ns.adobe.com/xap/1.0/") carries, and where they put the picture and
// the first view.
//
// The packet is parsed as XML by expat, defensively: a packet that is not
// well-formed, or that declares entities, is ignored with the reason. Any
// thread; nothing here is shared.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "media/sphere_placement.h"

namespace vq {

struct Photosphere {
  std::string projection;  // GPano:ProjectionType ("equirectangular")
  // Pixels of the whole sphere and of the part the file holds, at the size
  // the fields were written for (the file may hold a scaled copy).
  std::optional<double> fullWidth, fullHeight, cropWidth, cropHeight, cropLeft, cropTop;
  // Degrees: compass heading of the picture's centre; the first view's
  // heading, pitch (up positive) and horizontal field of view.
  std::optional<double> poseHeading, initialHeading, initialPitch, initialFov;
};

enum class XmpRead {
  None,       // no XMP packet, or one without GPano fields: the JPEG is as any other
  Found,      // `out` filled
  Malformed,  // a packet that cannot be trusted: ignored, the reason in `why`
};

XmpRead ReadPhotosphere(std::span<const std::uint8_t> jpeg, Photosphere& out, std::string* why = nullptr);

// Where a decoded w × h photosphere goes on its sphere; false when the fields
// do not describe a part of a sphere (then it is shown as it is).
bool PlacePhotosphere(const Photosphere& p, std::int32_t w, std::int32_t h, std::int64_t maxPixels,
                      SpherePlacement& out);

// The first view on the placed panorama of `place` (the engine's pan, tilt
// and field of view in degrees): the XMP's initial view, else the middle of
// the photographed part. Fields not given are left as they are.
void PhotosphereView(const Photosphere& p, const SpherePlacement& place, float& pan, float& tilt, float& fov);

}  // namespace vq

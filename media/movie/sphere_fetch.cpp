// What a spherical movie's metadata asks of its pictures before the viewers
// see them: one eye of a stereo pair, and a cropped equirectangular picture
// placed where it belongs on the sphere (media/sphere_placement.h).
#include <cmath>
#include <cstring>
#include <vector>

#include "media/movie/reading.h"

namespace vq::avi {
namespace reading {
namespace {

class SphereFetcher final : public FrameFetcher {
 public:
  SphereFetcher(std::unique_ptr<FrameFetcher> inner, const SphereView& view, AvBytes storage, BitmapInfoHeader* header)
      : m_inner(std::move(inner)), m_view(view), m_storage(std::move(storage)), m_header(header) {
    if (!m_view.place.Identity())
      m_eye.resize(static_cast<std::size_t>(m_view.eyeWidth) * static_cast<std::size_t>(m_view.eyeHeight));
  }

  const BitmapInfoHeader* GetFrame(std::int32_t n) override {
    const BitmapInfoHeader* got = m_inner->GetFrame(n);
    if (!got) return nullptr;  // the buffer keeps the last good frame
    const auto* in = reinterpret_cast<const std::uint32_t*>(got + 1);
    auto* out = reinterpret_cast<std::uint32_t*>(m_header + 1);
    std::uint32_t* eye = m_eye.empty() ? out : m_eye.data();
    // The left eye: the top half (the last rows bottom-up) or the left half.
    const auto W = static_cast<std::size_t>(got->width), w = static_cast<std::size_t>(m_view.eyeWidth);
    const std::size_t firstRow = static_cast<std::size_t>(got->height - m_view.eyeHeight);
    for (std::size_t r = 0; r < static_cast<std::size_t>(m_view.eyeHeight); ++r)
      std::memcpy(eye + r * w, in + (firstRow + r) * W, w * 4);
    if (!m_eye.empty()) PlacePicture(m_view.place, eye, out);
    return m_header;
  }
  const BitmapInfoHeader* Buffer() const override { return m_header; }
  Stats GetStats() const override { return m_inner->GetStats(); }

 private:
  std::unique_ptr<FrameFetcher> m_inner;
  SphereView m_view;
  AvBytes m_storage;
  BitmapInfoHeader* m_header;
  std::vector<std::uint32_t> m_eye;  // the eye before placing, when placed
};

}  // namespace

bool PlanSphereView(const SphericalLayout& layout, std::int32_t width, std::int32_t height, SphereView& view,
                    std::string* why) {
  view = {};
  view.eyeWidth = width;
  view.eyeHeight = height;
  if (layout.projection == Projection::Cubemap || layout.projection == Projection::Mesh ||
      layout.projection == Projection::Other) {
    if (why) *why = UnshownLayout(layout);
    return false;
  }
  switch (layout.stereo) {
    case StereoLayout::Mono: break;
    case StereoLayout::TopBottom: view.eyeHeight = height / 2; break;
    case StereoLayout::LeftRight: view.eyeWidth = width / 2; break;
    case StereoLayout::Other:
      if (why) *why = UnshownLayout(layout);
      return false;
  }
  if (layout.stereo != StereoLayout::Mono && (view.eyeWidth < 1 || view.eyeHeight < 1)) {
    if (why) *why = "the movie's pictures are too small to hold two eyes";
    return false;
  }
  view.place = {view.eyeWidth, view.eyeHeight, 0, 0, view.eyeWidth, view.eyeHeight};
  // Bounds that only trim the top and bottom alike describe the suite's own
  // panoramas, which the engine already shows as they are.
  const bool placed = layout.projection == Projection::Equirectangular &&
                      (layout.boundLeft || layout.boundRight || layout.boundTop != layout.boundBottom);
  if (!placed) return true;
  const double l = std::ldexp(layout.boundLeft, -32), r = std::ldexp(layout.boundRight, -32);
  const double t = std::ldexp(layout.boundTop, -32), b = std::ldexp(layout.boundBottom, -32);
  if (l + r >= 1 || t + b >= 1) return true;  // nonsense bounds: shown as stored
  const double fullW = std::round(view.eyeWidth / (1 - l - r)), fullH = std::round(view.eyeHeight / (1 - t - b));
  SpherePlacement p;
  if (fullW > kMaxFrameSide || fullH > kMaxFrameSide ||
      !PlaceOnSphere(static_cast<std::int64_t>(fullW), static_cast<std::int64_t>(fullH),
                     static_cast<std::int64_t>(std::round(l * fullW)), static_cast<std::int64_t>(std::round(t * fullH)),
                     view.eyeWidth, view.eyeHeight, kMaxFrameBytes / 4, p))
    return true;  // cannot be placed: shown as stored
  view.place = p;
  return true;
}

std::unique_ptr<FrameFetcher> MakeSphereFetcher(std::unique_ptr<FrameFetcher> inner, const SphereView& view,
                                                AvBytes storage, BitmapInfoHeader* header) {
  return std::make_unique<SphereFetcher>(std::move(inner), view, std::move(storage), header);
}

}  // namespace reading

std::string UnshownLayout(const SphericalLayout& layout) {
  switch (layout.projection) {
    case Projection::Cubemap:
      return "This 360 movie is stored as a cubemap; only equirectangular panoramas can be shown. "
             "Convert it to equirectangular first (for example with FFmpeg's v360 filter).";
    case Projection::Mesh:
      return "This 360 movie is stored on a mesh; only equirectangular panoramas can be shown.";
    case Projection::Other:
      return "This 360 movie uses a projection that cannot be shown; only equirectangular panoramas can.";
    default: break;
  }
  if (layout.stereo == StereoLayout::Other)
    return "This 3D movie stores its two eyes in a way that cannot be shown; only top-bottom and left-right "
           "pairs (left eye first) can.";
  return {};
}

}  // namespace vq::avi

#pragma once
// The view engine's state and entry points. SEED: the engine work fills this
// in; the names below are the contract other areas build against.
#include <cstdint>

#include "engine/profile.h"

namespace vq {

// The current source panorama: W × H 32-bit BGRX pixels, bottom-up, stride 4·W.
// The pixels belong to whoever installed the picture (still loader, AVI reader).
struct PanoramaImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  const std::uint32_t* pixels = nullptr;
  std::int32_t rowStride = 0;  // 4 · width, set by PreparePanorama
};

struct Engine {
  explicit Engine(const EngineProfile& profile) : profile(profile) {}
  EngineProfile profile;
  PanoramaImage image;
};

// Sizes the frame, builds the tables and sets the initial view for the picture
// installed in engine.image (width ≥ 1, height ≥ 2, pixels valid).
void PreparePanorama(Engine& engine);

}  // namespace vq

#pragma once
// Everything in which the engine of `panorec` and `panoview` differs. SEED:
// the engine work fills this in.
namespace vq {

struct EngineProfile {
  // panoview shows only stills whose width and height are multiples of 4.
  bool stillSizeMultipleOf4 = false;
};

EngineProfile PanorecProfile();
EngineProfile PanoviewProfile();

}  // namespace vq

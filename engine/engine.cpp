#include "engine/engine.h"

namespace vq {

EngineProfile PanorecProfile() { return EngineProfile{}; }
EngineProfile PanoviewProfile() { return EngineProfile{.stillSizeMultipleOf4 = true}; }

void PreparePanorama(Engine& engine) { engine.image.rowStride = 4 * engine.image.width; }

}  // namespace vq

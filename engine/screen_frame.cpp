// The sharp frame: the view rendered at the picture's device pixels, so that a
// picture larger than the specified frame is not that frame blown up.
#include <cmath>
#include <new>

#include "engine/engine.h"

namespace vq {

PixelSize ScreenFrameSize(const Engine& engine) {
  const WindowPicture& picture = engine.picture;
  if (!picture.sharp.load()) return {};
  const double ratio = picture.pixelRatio.load();
  const double width = std::round(picture.width.load() * ratio);
  const double height = std::round(picture.height.load() * ratio);
  const FrameBuffer& frame = engine.frame;
  // Also refuses a ratio that is not a number: every comparison is false.
  if (!(width >= frame.width && height >= frame.height && width * height <= kMaxScreenPixels)) return {};
  if (width == frame.width && height == frame.height) return {};  // the specified frame as it is
  return {static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
}

bool PrepareScreenFrame(Engine& engine) {
  ScreenFrame& screen = engine.screen;
  screen.shown = false;
  const PixelSize size = ScreenFrameSize(engine);
  if (size.width == 0) return false;
  FrameBuffer& frame = screen.frame;
  if (size.width != frame.width || size.height != frame.height) {
    // The effects read one row and one pixel beyond the frame.
    const std::size_t needed = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height + 1) + 1;
    if (frame.block.size() < needed) {
      try {
        frame.block.assign(needed, 0);
        screen.work.assign(needed, 0);
      } catch (const std::bad_alloc&) {
        // No room for the sharp frame: the screen shows the frame stretched.
        frame.block = {};
        screen.work = {};
        SetFrameSize(frame, 0, 0);
        return false;
      }
    }
    SetFrameSize(frame, size.width, size.height);
    screen.camera.cachedFov = 0.0f;  // the focal length follows the width
  }
  screen.shown = true;
  return true;
}

const FrameBuffer& ShownFrame(const Engine& engine) { return engine.screen.shown ? engine.screen.frame : engine.frame; }

FrameBuffer& ShownFrame(Engine& engine) { return engine.screen.shown ? engine.screen.frame : engine.frame; }

}  // namespace vq

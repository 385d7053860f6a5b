/*
 * Sends a click sound's name to the test hook when one is set, otherwise to the resource sound
 * player when that is built in.
 */
#include "viewer/click_sound.h"

#include <utility>

#include "media/sound/resource_sound.h"

namespace vq::viewer {
namespace {

std::function<void(std::string_view)>& Hook() {
  static std::function<void(std::string_view)> hook;
  return hook;
}

}  // namespace

void PlayClickSound(std::string_view name) {
  if (Hook()) return Hook()(name);
#if defined(VQ_HAVE_RESOURCE_SOUND)
  (void)PlayResourceSound(name);
#endif
}

void SetClickSoundHook(std::function<void(std::string_view)> hook) { Hook() = std::move(hook); }

}  // namespace vq::viewer

#pragma once
// The panel's click sounds (OWAVE at power-on, BWAVE after a volume step,
// EWAVE at panoview's exit), played asynchronously from the program's
// stored waves.
#include <functional>
#include <string_view>

namespace vq::viewer {

void PlayClickSound(std::string_view name);

// Test seam: receives every name instead of the audio device; an empty hook
// restores playing.
void SetClickSoundHook(std::function<void(std::string_view)> hook);

}  // namespace vq::viewer

// Every test program runs headless unless the caller chose otherwise: no
// window system and no sound card are needed, as on CI.
#include <cstdlib>

namespace {

const bool kHeadless = [] {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  return true;
}();

}  // namespace

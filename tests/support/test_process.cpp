// Linked into every test program: the process-wide defaults of a test run.
#include <cstdlib>

namespace {

// Headless unless the caller chose otherwise: no window system and no sound
// card are needed, as on CI.
const bool kHeadless = [] {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  return true;
}();

}  // namespace

// Qt is not built with the thread sanitizer: its thread pools (image scaling
// and conversion) and its own locks are invisible to it, so races reported
// inside Qt's libraries are not ours to see.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libQt6Core.so\n"
         "race:libQt6Gui.so\n"
         "race:libQt6Widgets.so\n";
}

// Allocations that third-party libraries keep for the life of the process:
// libx264's parameter strings after a refused open, SDL's per-thread error
// state of a thread that opened an audio device, and fontconfig's caches of
// the fonts Qt looked up (seen now and then when a window test ends).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libx264.so\n"
         "leak:libSDL2-2.0.so\n"
         "leak:libfontconfig.so\n";
}

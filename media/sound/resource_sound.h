#pragma once
// Click sounds stored in the program: wave files embedded as resources whose
// type is "s" followed by their name ("bwave" is stored as type "SBWAVE").
// Names and types match without regard to case.
#include <string_view>

namespace vq {

// Plays the stored wave sound `name` asynchronously and returns at once; a
// sound still playing is cut off and replaced. Returns false (and plays
// nothing) when the program holds no such sound, the resource is not a
// playable PCM wave file, or no audio device can be opened. Callers that only
// want the click may ignore the result. Any thread.
bool PlayResourceSound(std::string_view name);

// Stops a stored sound that is still playing; nothing happens when none is.
void StopResourceSound();

// True while a stored sound is still being played out.
bool ResourceSoundPlaying();

// True while a stored sound holds an output (from its start until the next
// sound or a stop, also after it has played out).
bool ResourceSoundOpen();

}  // namespace vq

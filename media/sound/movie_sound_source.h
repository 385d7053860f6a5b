#pragma once
// A movie's sound stream as the sound player's source.
#include <memory>

#include "media/movie/movie_file.h"
#include "media/sound/sound_source.h"

namespace vq {

// Reads `stream`, the sound stream of an opened AVI file. The file must stay
// open until the player that reads it has been closed (SoundPlayer::Close).
std::shared_ptr<SoundSource> MakeAviSoundSource(avi::AviStream& stream);

}  // namespace vq

#pragma once
// The movie commands live in a module of their own (vq_movie.so), so that
// the other commands start without loading FFmpeg and SDL.
#include <cstddef>

#include "programs/vq/command.h"

namespace vq::cli {

// The name of the module's entry: const Command* (std::size_t* count).
inline constexpr const char* kMovieModuleEntry = "vq_movie_commands";
using MovieModuleEntry = const Command* (*)(std::size_t* count);
// Turns the libraries' details (FFmpeg's log lines) on for `vq --verbose`.
inline constexpr const char* kMovieModuleDetails = "vq_movie_show_details";
using MovieModuleDetails = void (*)(int on);

// What `vq` knows of a movie command without opening the module; the table
// is written at build time from the module itself.
struct CommandName {
  std::string_view name;
  std::string_view usage;
};

}  // namespace vq::cli

// The movie module's one entry: the commands registered by the cmd_*.cpp
// files built into it. `vq` opens the module only to run one of them.
#include <cstddef>

#include "media/message.h"
#include "programs/vq/command.h"

extern "C" __attribute__((visibility("default"))) const vq::cli::Command* vq_movie_commands(std::size_t* count) {
  const auto commands = vq::cli::RegisteredCommands();
  *count = commands.size();
  return commands.data();
}

// The module has its own copy of the libraries, so `vq --verbose` reaches
// their message path through here.
extern "C" __attribute__((visibility("default"))) void vq_movie_show_details(int on) { vq::SetShowDetails(on != 0); }

// The table each cmd_*.cpp registers into. Compiled into the `vq` front and
// into the movie module alike, so each holds the commands it was built with.
#include <cstdio>
#include <vector>

#include "programs/vq/command.h"

namespace vq::cli {
namespace {

std::vector<Command>& Table() {
  static std::vector<Command> commands;
  return commands;
}

}  // namespace

CommandRegistration::CommandRegistration(const Command& command) { Table().push_back(command); }

std::span<const Command> RegisteredCommands() { return Table(); }

int UsageError(const Command& command, std::string_view problem) {
  std::fprintf(stderr, "vq %.*s: %.*s\nusage: vq %.*s %.*s\n", static_cast<int>(command.name.size()),
               command.name.data(), static_cast<int>(problem.size()), problem.data(),
               static_cast<int>(command.name.size()), command.name.data(),
               static_cast<int>(command.usage.size()), command.usage.data());
  return 2;
}

}  // namespace vq::cli

#pragma once
// A `vq` subcommand. Each cmd_*.cpp defines one and registers it with a
// static CommandRegistration; main() dispatches on the first argument.
#include <span>
#include <string_view>

namespace vq::cli {

struct Command {
  std::string_view name;
  std::string_view usage;  // one line: arguments after the subcommand name
  // args[0] is the subcommand name. Returns the process exit status: 0 only on
  // success, 2 for bad arguments, 1 for any other failure.
  int (*run)(std::span<char* const> args);
};

struct CommandRegistration {
  explicit CommandRegistration(const Command& command);
};

// The commands registered in this binary (the `vq` front or the movie module).
std::span<const Command> RegisteredCommands();

// Prints "usage: vq NAME USAGE" to stderr and returns 2, for bad arguments.
int UsageError(const Command& command, std::string_view problem);

}  // namespace vq::cli

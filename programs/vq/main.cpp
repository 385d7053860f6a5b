// vq: the suite's engine, unwrap, encoder and conversion for scripts.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "programs/vq/command.h"

namespace vq::cli {
namespace {

std::vector<Command>& Commands() {
  static std::vector<Command> commands;
  return commands;
}

int PrintUsage(std::FILE* to) {
  std::fprintf(to, "usage: vq COMMAND [ARGS]\n\ncommands:\n");
  auto sorted = Commands();
  std::ranges::sort(sorted, {}, &Command::name);
  for (const Command& c : sorted)
    std::fprintf(to, "  vq %.*s %.*s\n", static_cast<int>(c.name.size()), c.name.data(),
                 static_cast<int>(c.usage.size()), c.usage.data());
  return to == stdout ? 0 : 2;
}

}  // namespace

CommandRegistration::CommandRegistration(const Command& command) { Commands().push_back(command); }

int UsageError(const Command& command, std::string_view problem) {
  std::fprintf(stderr, "vq %.*s: %.*s\nusage: vq %.*s %.*s\n", static_cast<int>(command.name.size()),
               command.name.data(), static_cast<int>(problem.size()), problem.data(),
               static_cast<int>(command.name.size()), command.name.data(),
               static_cast<int>(command.usage.size()), command.usage.data());
  return 2;
}

}  // namespace vq::cli

int main(int argc, char** argv) {
  using namespace vq::cli;
  if (argc < 2) return PrintUsage(stderr);
  const std::string_view name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") return PrintUsage(stdout);
  for (const Command& c : Commands())
    if (c.name == name) return c.run(std::span<char* const>(argv + 1, static_cast<std::size_t>(argc - 1)));
  std::fprintf(stderr, "vq: unknown command '%s'\n", argv[1]);
  return PrintUsage(stderr);
}

// vq: the suite's engine, unwrap, encoder and conversion for scripts.
//
// The commands on stills are built in; the movie commands live in the movie
// module, opened only when one of them runs, so that a still command starts
// without loading FFmpeg and SDL. Help needs no module: the movie commands'
// names and usages are compiled in from a table the build writes.
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "media/message.h"
#include "programs/vq/command.h"
#include "programs/vq/movie_module.h"

namespace vq::cli {
namespace {

const std::vector<CommandName> kMovieCommands = {
#include "movie_commands.inc"
};

std::vector<CommandName> AllCommands() {
  std::vector<CommandName> all = kMovieCommands;
  for (const Command& c : RegisteredCommands()) all.push_back({c.name, c.usage});
  std::ranges::sort(all, {}, &CommandName::name);
  return all;
}

void PrintCommand(std::FILE* to, const CommandName& c) {
  std::fprintf(to, "  vq %.*s %.*s\n", static_cast<int>(c.name.size()), c.name.data(), static_cast<int>(c.usage.size()),
               c.usage.data());
}

int PrintUsage(std::FILE* to) {
  std::fprintf(to, "usage: vq COMMAND [ARGS]\n\ncommands:\n");
  for (const CommandName& c : AllCommands()) PrintCommand(to, c);
  std::fprintf(to, "\noptions, before COMMAND:\n  --verbose  also show the libraries' own log lines (FFmpeg's)\n");
  return to == stdout ? 0 : 2;
}

// `vq help COMMAND`: that command's line alone.
int PrintCommandHelp(std::string_view name) {
  for (const CommandName& c : AllCommands())
    if (c.name == name) {
      std::printf("usage: vq %.*s %.*s\n", static_cast<int>(c.name.size()), c.name.data(),
                  static_cast<int>(c.usage.size()), c.usage.data());
      return 0;
    }
  std::fprintf(stderr, "vq: unknown command '%.*s'\n", static_cast<int>(name.size()), name.data());
  return PrintUsage(stderr);
}

// The module sits beside the program in the build folder, and in the
// library folder when installed.
std::vector<std::filesystem::path> ModuleCandidates() {
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {VQ_MOVIE_MODULE_INSTALLED};
  const std::filesystem::path dir = self.parent_path();
  return {dir / VQ_MOVIE_MODULE_NAME, dir / VQ_MOVIE_MODULE_FROM_BINDIR / VQ_MOVIE_MODULE_NAME,
          VQ_MOVIE_MODULE_INSTALLED};
}

int RunMovieCommand(std::string_view name, std::span<char* const> args, bool details) {
  std::string why;
  for (const std::filesystem::path& candidate : ModuleCandidates()) {
    std::error_code ec;
    if (!std::filesystem::exists(candidate, ec)) continue;
    // Kept open to the end of the process: the command's code lives in it.
    void* module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      why = dlerror();
      break;
    }
    const auto entry = reinterpret_cast<MovieModuleEntry>(dlsym(module, kMovieModuleEntry));
    if (const auto show = reinterpret_cast<MovieModuleDetails>(dlsym(module, kMovieModuleDetails)); show && details)
      show(1);
    std::size_t count = 0;
    const Command* commands = entry ? entry(&count) : nullptr;
    for (std::size_t i = 0; i < count; ++i)
      if (commands[i].name == name) return commands[i].run(args);
    why = candidate.string() + " does not hold the command";
    break;
  }
  if (why.empty()) why = "no " + std::string(VQ_MOVIE_MODULE_NAME) + " beside vq or in " + VQ_MOVIE_MODULE_INSTALLED;
  std::fprintf(stderr, "vq %.*s: the movie commands cannot be loaded: %s\n", static_cast<int>(name.size()),
               name.data(), why.c_str());
  return 1;
}

}  // namespace
}  // namespace vq::cli

int main(int argc, char** argv) {
  using namespace vq::cli;
  const bool details = argc > 1 && std::string_view(argv[1]) == "--verbose";
  if (details) {
    vq::SetShowDetails(true);
    argv[1] = argv[0];
    ++argv;
    --argc;
  }
  if (argc < 2) return PrintUsage(stderr);
  const std::string_view name = argv[1];
  if (name == "--version") {
    std::printf("vq %s\n", VQ_VERSION);
    return 0;
  }
  if (name == "--help" || name == "-h" || name == "help") {
    if (argc > 2) return PrintCommandHelp(argv[2]);
    return PrintUsage(stdout);
  }
  // "--" ends the options of every command: what follows is a name, also
  // when it begins with "-" ("./-name" is the same file and no option).
  std::vector<std::string> names;
  std::vector<char*> words(argv + 1, argv + argc);
  if (const auto end = std::find(words.begin(), words.end(), std::string_view("--")); end != words.end()) {
    const auto at = static_cast<std::size_t>(end - words.begin());
    names.reserve(words.size() - at);
    for (std::size_t i = at + 1; i < words.size(); ++i)
      names.push_back(words[i][0] == '-' ? std::string("./") + words[i] : std::string(words[i]));
    words.resize(at);
    for (std::string& n : names) words.push_back(n.data());
  }
  const auto args = std::span<char* const>(words.data(), words.size());
  for (const Command& c : RegisteredCommands())
    if (c.name == name) return c.run(args);
  for (const CommandName& c : kMovieCommands)
    if (c.name == name) return RunMovieCommand(name, args, details);
  std::fprintf(stderr, "vq: unknown command '%s'\n", argv[1]);
  return PrintUsage(stderr);
}

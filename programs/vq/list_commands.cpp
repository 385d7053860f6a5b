// Build step: opens the movie module and writes the names and usages of its
// commands as a C++ table for the `vq` front.
//   vq_list_commands MODULE OUT
#include <dlfcn.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "programs/vq/movie_module.h"

namespace {

std::string Quoted(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vq_list_commands MODULE OUT\n");
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::fprintf(stderr, "vq_list_commands: %s\n", dlerror());
    return 1;
  }
  const auto entry = reinterpret_cast<vq::cli::MovieModuleEntry>(dlsym(module, vq::cli::kMovieModuleEntry));
  if (entry == nullptr) {
    std::fprintf(stderr, "vq_list_commands: %s has no %s\n", argv[1], vq::cli::kMovieModuleEntry);
    return 1;
  }
  std::size_t count = 0;
  const vq::cli::Command* commands = entry(&count);
  std::string text = "// Written by vq_list_commands from the movie module.\n";
  for (std::size_t i = 0; i < count; ++i)
    text += "{" + Quoted(commands[i].name) + ", " + Quoted(commands[i].usage) + "},\n";
  // Rewritten only when changed, so that `vq` is not relinked for nothing.
  std::ifstream old(argv[2], std::ios::binary);
  const std::string before((std::istreambuf_iterator<char>(old)), {});
  if (before == text) return 0;
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << text;
  return out.good() ? 0 : 1;
}

/*
 * Keeps one process-wide list of embedded files, filled by ResourceRegistration constructors
 * before main() runs, and searches it in order for an entry whose name and type both match without
 * regard to case.
 */
#include "media/resources.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace vq {
namespace {

struct Entry {
  std::string_view name;
  std::string_view type;
  std::span<const std::uint8_t> bytes;
};

// Function-local so registrations from other translation units never see it
// unconstructed.
std::vector<Entry>& Registry() {
  static std::vector<Entry> entries;
  return entries;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) {
    return std::tolower(x) == std::tolower(y);
  });
}

}  // namespace

ResourceRegistration::ResourceRegistration(const char* name, const char* type,
                                           const unsigned char* data, std::size_t size) {
  // The entry keeps the given pointers rather than copies, so name, type and data must outlive the
  // program's lookups.
  Registry().push_back({name, type, {data, size}});
}

std::span<const std::uint8_t> FindResource(std::string_view name, std::string_view type) {
  // With duplicate registrations, the earliest one registered is returned.
  for (const Entry& e : Registry())
    if (EqualNoCase(e.name, name) && EqualNoCase(e.type, type)) return e.bytes;
  return {};
}

}  // namespace vq

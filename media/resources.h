#pragma once
// Built-in resources: files compiled into a program (cmake: vq_embed_files) and
// looked up by name and type, both without regard to case.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vq {

// One static instance per embedded file registers it before main() runs.
struct ResourceRegistration {
  ResourceRegistration(const char* name, const char* type, const unsigned char* data,
                       std::size_t size);
};

// The bytes of resource `name` of type `type`, or an empty span when the
// program holds no such resource.
std::span<const std::uint8_t> FindResource(std::string_view name, std::string_view type);

}  // namespace vq

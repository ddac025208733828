// parse_arguments gives a value only for JSON text within the size and depth
// caps, and then the value nlohmann's own parser reads from it.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "runtime/runtime.h"

namespace {

std::size_t depth_of(const pagewren::runtime::Json& value) {
  if (!value.is_structured()) return 0;
  std::size_t deepest = 0;
  for (const auto& child : value) deepest = std::max(deepest, depth_of(child));
  return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using pagewren::runtime::Json;
  auto value = pagewren::runtime::parse_arguments(std::span<const std::uint8_t>(data, size));
  if (!value) return 0;
  if (size > pagewren::runtime::kMaxArgumentBytes || depth_of(*value) > pagewren::runtime::kMaxArgumentDepth) {
    std::abort();
  }
  if (Json::parse(data, data + size, nullptr, false) != *value) std::abort();
  return 0;
}

// Whatever the recent-documents file holds, the reader answers a list of at
// most ten entries or none, and a list it accepts survives a write and a read.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "recent/recent_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto entries = pagewren::parse_recent_entries(text);
  if (!entries) return 0;
  if (entries->size() > pagewren::RecentStore::kCapacity) std::abort();
  if (pagewren::parse_recent_entries(pagewren::serialize_recent_entries(*entries)) != entries) {
    std::abort();
  }
  return 0;
}

#pragma once
// The check that no file work, dialog or window request runs under the Host
// lock. Active in every build: a violation would stall every other window.
#include <string_view>

#include "base/fatal.h"
#include "host/host.h"

namespace pagewren {

inline constexpr std::string_view kLockedFileWork = "Host 잠금을 쥔 채 파일이나 창을 다루려 했어요";

inline void require_unlocked(std::string_view step) {
  if (Host::lock_held_by_this_thread()) fatal(kLockedFileWork, step);
}

}  // namespace pagewren

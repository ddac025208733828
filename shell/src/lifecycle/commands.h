#pragma once
// The twelve page-facing commands.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "paths/paths.h"
#include "runtime/runtime.h"

namespace pagewren {

// Serves a command call; false for a name that is none of the twelve.
bool command_dispatcher(runtime::Invocation& call);

// The header (percent-decoded) and the raw body of a save request; the
// bytes stay the call's.
Result<std::pair<std::string, Content>> read_raw_save_request(
    const runtime::Invocation& call, std::string_view header_name);

}  // namespace pagewren

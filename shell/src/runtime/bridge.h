#pragma once
// What every backend does with a command call from a page, before and
// around the shell's handler: the name and permission checks, the runtime's
// own commands (listen, unlisten, set the window's title), the shell's
// handler, and the refusal for a name nobody handles. Nothing is dropped
// silently.
#include <optional>
#include <string>
#include <string_view>

#include "runtime/runtime.h"

namespace pagewren {
struct AppContext;
}

namespace pagewren::runtime {

// The longest window title passed on, in characters; a title bar shows less.
inline constexpr std::size_t kMaxTitleCharacters = 512;

// The refusal of a call by its head alone, before its body is read: a name
// that is no command, then a command that the window or origin is not
// granted. None when the call may go on.
std::optional<std::string> refusal_of(const AppContext& context, std::string_view command,
                                      std::string_view window_label, std::string_view origin);

void serve_invocation(App& app, const AppContext& context, const CommandHandler& handler,
                      Invocation call);

}  // namespace pagewren::runtime

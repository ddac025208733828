#pragma once
// What every backend does with a command call from a page, before and
// around the shell's handler: the permission check, the runtime's own
// commands (listen, unlisten, set the window's title), the shell's handler,
// and the refusal for a name nobody handles. Nothing is dropped silently.
#include "runtime/runtime.h"

namespace pagewren {
struct AppContext;
}

namespace pagewren::runtime {

void serve_invocation(App& app, const AppContext& context, const CommandHandler& handler,
                      Invocation call);

}  // namespace pagewren::runtime

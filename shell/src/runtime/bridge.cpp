#include "runtime/bridge.h"

#include <atomic>

#include "context/app_context.h"

namespace pagewren::runtime {

namespace {

std::atomic<std::uint64_t> next_listener_id{1};

// The runtime's own commands; false when the call is not one of them.
bool serve_runtime_command(App& app, Invocation& call) {
  const bool listen = call.command == kListenCommand;
  const bool unlisten = call.command == kUnlistenCommand;
  const bool set_title = call.command == kSetTitleCommand;
  if (!listen && !unlisten && !set_title) return false;

  auto argument = arg_string(call, set_title ? "title" : "event");
  if (!argument) {
    call.responder.reject(Json(argument.error()));
  } else if (listen) {
    call.responder.resolve(next_listener_id.fetch_add(1, std::memory_order_relaxed));
  } else if (unlisten) {
    call.responder.resolve(nullptr);
  } else if (auto status = app.set_title(call.window_label, *argument); !status) {
    call.responder.reject(Json(status.error()));
  } else {
    call.responder.resolve(nullptr);
  }
  return true;
}

}  // namespace

void serve_invocation(App& app, const AppContext& context, const CommandHandler& handler,
                      Invocation call) {
  if (!command_permitted(context, call.command, call.window_label, call.origin)) {
    call.responder.reject(Json(refused_command_error(call.command)));
    return;
  }
  if (serve_runtime_command(app, call)) return;
  call.app = &app;
  Responder responder = call.responder;
  const std::string command = call.command;
  if (!handler || !handler(call)) responder.reject(Json(unknown_command_error(command)));
}

}  // namespace pagewren::runtime

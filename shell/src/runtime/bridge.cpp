#include "runtime/bridge.h"

#include <atomic>

#include "context/app_context.h"

namespace pagewren::runtime {

namespace {

std::atomic<std::uint64_t> next_listener_id{1};

// The runtime's own commands; false when the call is not one of them.
bool serve_runtime_command(App& app, Invocation& call) {
  if (call.command == kListenCommand) {
    auto event = arg_string(call, "event");
    if (!event) return call.responder.reject(Json(event.error())), true;
    call.responder.resolve(next_listener_id.fetch_add(1, std::memory_order_relaxed));
    return true;
  }
  if (call.command == kUnlistenCommand) {
    auto event = arg_string(call, "event");
    if (!event) return call.responder.reject(Json(event.error())), true;
    call.responder.resolve(nullptr);
    return true;
  }
  if (call.command == kSetTitleCommand) {
    auto title = arg_string(call, "title");
    if (!title) return call.responder.reject(Json(title.error())), true;
    if (auto status = app.set_title(call.window_label, *title); !status) {
      call.responder.reject(Json(status.error()));
    } else {
      call.responder.resolve(nullptr);
    }
    return true;
  }
  return false;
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

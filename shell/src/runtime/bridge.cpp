/*
 * Screens each command call from a page and routes it. refusal_of checks that the name is a
 * command and that the window and origin are granted it. serve_runtime_command answers listen,
 * unlisten and the title command itself. Any other call goes to the shell's handler with the app
 * attached. Every branch here answers the call, except when the handler returns true, which leaves
 * the reply to it.
 */
#include "runtime/bridge.h"

#include <atomic>

#include "context/app_context.h"

namespace pagewren::runtime {

namespace {

// Ids start at 1 and only need to be distinct; fetch_add alone gives that, so relaxed ordering is
// enough.
std::atomic<std::uint64_t> next_listener_id{1};

// At most kMaxTitleCharacters characters of a UTF-8 title, cut before a
// character's first byte.
std::string_view title_for_bar(std::string_view title) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < title.size(); ++i) {
    const bool starts_character = (static_cast<unsigned char>(title[i]) & 0xC0) != 0x80;
    // The cut comes at the lead byte of character 513 (the counter reads 512 there). For example,
    // a title of 600 three-byte characters keeps 512 characters, which is 1536 bytes.
    if (starts_character && characters++ == kMaxTitleCharacters) return title.substr(0, i);
  }
  return title;
}

// The runtime's own commands; false when the call is not one of them.
bool serve_runtime_command(App& app, Invocation& call) {
  const bool listen = call.command == kListenCommand;
  const bool unlisten = call.command == kUnlistenCommand;
  const bool set_title = call.command == kSetTitleCommand;
  if (!listen && !unlisten && !set_title) return false;

  // The title command reads "title" and the other two read "event". A missing or unusable argument
  // rejects with its error. listen ids are not recorded anywhere, and unlisten only acknowledges.
  auto argument = arg_string(call, set_title ? "title" : "event");
  if (!argument) {
    call.responder.reject(Json(argument.error()));
  } else if (listen) {
    call.responder.resolve(next_listener_id.fetch_add(1, std::memory_order_relaxed));
  } else if (unlisten) {
    call.responder.resolve(nullptr);
  } else if (auto status = app.set_title(call.window_label, title_for_bar(*argument)); !status) {
    call.responder.reject(Json(status.error()));
  } else {
    call.responder.resolve(nullptr);
  }
  return true;
}

}  // namespace

std::optional<std::string> refusal_of(const AppContext& context, std::string_view command,
                                      std::string_view window_label, std::string_view origin) {
  if (!is_command(context, command)) return unknown_command_error(command);
  if (!command_permitted(context, command, window_label, origin)) return refused_command_error(command);
  return std::nullopt;
}

void serve_invocation(App& app, const AppContext& context, const CommandHandler& handler,
                      Invocation call) {
  if (auto refusal = refusal_of(context, call.command, call.window_label, call.origin)) {
    call.responder.reject(Json(*refusal));
    return;
  }
  if (serve_runtime_command(app, call)) return;
  call.app = &app;
  // The responder and command are copied before the handler sees call, so the refusal below uses
  // the values as they came in, whatever the handler does to call.
  Responder responder = call.responder;
  const std::string command = call.command;
  if (!handler || !handler(call)) responder.reject(Json(unknown_command_error(command)));
}

}  // namespace pagewren::runtime

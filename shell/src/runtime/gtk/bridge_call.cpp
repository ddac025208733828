/*
 * Turns one page request on the ipc scheme into one bridge invocation and one HTTP reply.
 * receive_bridge_call answers CORS preflights at once, decodes the command from the path, and
 * wraps the request in a shared PendingCall before any check, so refusals, bad arguments and
 * dropped responders share one reply path. Bodies are spliced asynchronously into a memory stream,
 * capped when they are JSON, and then go with the call's head to serve_page_call. That function
 * strips the call mark, makes the body JSON arguments or raw bytes, and calls serve_invocation
 * with a responder that finishes the request on the main thread.
 */
#include "runtime/gtk/bridge_call.h"

#include <libsoup/soup.h>

#include <algorithm>
#include <atomic>
#include <memory>

#include "base/percent.h"
#include "context/app_context.h"
#include "runtime/bridge.h"
#include "runtime/gtk/glib_ptr.h"
#include "runtime/gtk/gtk_app.h"
#include "runtime/gtk/http_reply.h"
#include "runtime/gtk/main_thread.h"
#include "runtime/gtk/schemes.h"
#include "runtime/gtk/texts.h"

namespace pagewren::runtime::gtk {
namespace {

std::vector<std::uint8_t> json_bytes(const Json& value) {
  // The replace error handler keeps a reply with invalid UTF-8 in its strings from failing to
  // serialise.
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  return {text.begin(), text.end()};
}

HttpReply http_reply_of(Reply answered, const std::string& allowed_origin) {
  Reply reply = with_file_read(std::move(answered));
  HttpReply http;
  std::string type = "application/json";
  if (auto* json = std::get_if<JsonReply>(&reply)) {
    http.body = json_bytes(json->value);
  } else if (auto* bytes = std::get_if<BytesReply>(&reply)) {
    type = "application/octet-stream";
    http.body = std::move(bytes->bytes);
  } else {
    // A rejection is a 400 whose body is still JSON, so its Content-Type stays application/json.
    // Every reply carries the allowed origin so the page's fetch can read it.
    http.status = 400;
    http.body = json_bytes(std::get<Rejection>(reply).value);
  }
  http.headers = {{"Content-Type", type}, {"Access-Control-Allow-Origin", allowed_origin}};
  return http;
}

// Holds the request until it is answered; answers it with a refusal when it
// goes away unanswered. Answers are finished on the main thread.
class PendingCall {
 public:
  PendingCall(WebKitURISchemeRequest* request, std::string allowed_origin, std::string command)
      : request_(static_cast<WebKitURISchemeRequest*>(g_object_ref(request))),
        allowed_origin_(std::move(allowed_origin)),
        command_(std::move(command)) {}
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;

  // Dropping the last owner answers with the unanswered refusal. If an answer was already given,
  // answer returns at once and nothing more is sent.
  ~PendingCall() { answer(Rejection{Json(std::string(texts::kUnanswered) + command_)}); }

  void answer(Reply reply) {
    // The exchange lets only the first caller take the request, even when the destructor and a
    // worker race, and it is what makes the answer exactly once.
    WebKitURISchemeRequest* request = request_.exchange(nullptr);
    if (!request) return;
    // The constructor's reference travels into the posted task and is released only after the
    // request is finished on the main thread.
    post_to_main([request, http = http_reply_of(std::move(reply), allowed_origin_)]() mutable {
      finish_request(request, std::move(http));
      g_object_unref(request);
    });
  }

 private:
  std::atomic<WebKitURISchemeRequest*> request_;
  std::string allowed_origin_;
  std::string command_;
};

struct CallHead {
  std::string command;
  Headers headers;
  std::string label;
  std::string origin;
  std::shared_ptr<PendingCall> pending;
};

std::optional<std::string> header_value(const Headers& headers, std::string_view name) {
  // Names are compared case-insensitively and the first match wins, so a duplicated header gives
  // its earliest value.
  for (const auto& [key, value] : headers) {
    if (g_ascii_strcasecmp(key.c_str(), std::string(name).c_str()) == 0) return value;
  }
  return std::nullopt;
}

Headers request_headers(WebKitURISchemeRequest* request) {
  Headers headers;
  SoupMessageHeaders* soup = webkit_uri_scheme_request_get_http_headers(request);
  if (!soup) return headers;
  soup_message_headers_foreach(
      soup,
      [](const char* name, const char* value, gpointer out) {
        static_cast<Headers*>(out)->emplace_back(name, value);
      },
      &headers);
  return headers;
}

// The command name: the path without its leading "/", every escape decoded
// to its byte, NULs included, so the name is compared as the page wrote it.
std::string command_of(const char* path) {
  // Example: "/open%20doc" becomes "open doc". A null path gives an empty name, which the refusal
  // check then judges.
  std::string_view raw = path ? path : "";
  if (!raw.empty() && raw.front() == '/') raw.remove_prefix(1);
  return percent_decode_lenient(raw);
}

// Takes out the mark the bridge script puts on each call it sends; the
// commands never see it.
bool take_call_mark(Headers& headers) {
  // Every copy of the mark is removed, whatever its case, and the result is whether there was at
  // least one.
  const auto marks = std::erase_if(headers, [](const auto& header) {
    return g_ascii_strcasecmp(header.first.c_str(), kCallMarkHeader) == 0;
  });
  return marks > 0;
}

void answer_preflight(WebKitURISchemeRequest* request, const std::string& allowed_origin) {
  Headers headers = request_headers(request);
  // The preflight is answered directly, without the refusal check. It allows the headers the page
  // asked for, or "*" when it named none, and lets the browser cache this for 600 seconds.
  HttpReply reply{204,
                  {{"Access-Control-Allow-Origin", allowed_origin},
                   {"Access-Control-Allow-Methods", "POST, OPTIONS"},
                   {"Access-Control-Allow-Headers",
                    header_value(headers, "Access-Control-Request-Headers").value_or("*")},
                   {"Access-Control-Max-Age", "600"}},
                  {}};
  finish_request(request, std::move(reply));
}

void serve(GtkApp& app, CallHead head, RawBody bytes) {
  // From here the responder closure is the only owner. If the bridge drops it without replying,
  // the PendingCall destructor sends the refusal.
  auto pending = std::move(head.pending);  // the answer holds the call from here on
  serve_page_call(app,
                  PageCall{std::move(head.command), std::move(head.headers), std::move(head.label),
                           std::move(head.origin), std::move(bytes)},
                  [pending](Reply reply) { pending->answer(std::move(reply)); });
}

struct BodyRead {
  // app_alive lets the completion tell whether app still exists before it uses the raw pointer.
  GtkApp* app;
  std::weak_ptr<const void> app_alive;
  CallHead head;
  GObjectPtr<GOutputStream> sink;
};

void on_body_read(GObject* source, GAsyncResult* result, gpointer data) {
  // The BodyRead is adopted here, so every return frees it, and with it the call's pending
  // reference.
  std::unique_ptr<BodyRead> read(static_cast<BodyRead*>(data));
  GError* error = nullptr;
  g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, &error);
  // NO_SPACE comes only from the fixed JSON buffer, when the body is longer than
  // kMaxArgumentBytes, and it is reported as bad arguments.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NO_SPACE)) {
    g_error_free(error);
    read->head.pending->answer(Rejection{Json(std::string(texts::kBadArguments) + read->head.command)});
    return;
  }
  if (Status status = status_from(error, texts::kBodyNotRead); !status) {
    read->head.pending->answer(Rejection{Json(status.error())});
    return;
  }
  // When the app is gone, returning drops head.pending, and its destructor sends the refusal.
  if (read->app_alive.expired()) return;  // the pending call refuses it
  // Stealing needs a closed stream, which the CLOSE_TARGET flag of the splice guarantees.
  GBytesPtr bytes(g_memory_output_stream_steal_as_bytes(G_MEMORY_OUTPUT_STREAM(read->sink.get())));
  gsize size = 0;
  auto* data_begin = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes.get(), &size));
  serve(*read->app, std::move(read->head), Bytes(data_begin, data_begin + size));
}

}  // namespace

bool is_json_type(std::string_view content_type) {
  // Example: "Application/JSON; charset=utf-8" is cut to "Application/JSON" and matches. An empty
  // type is not JSON.
  std::string media(content_type.substr(0, content_type.find(';')));
  media.erase(std::remove_if(media.begin(), media.end(), [](char c) { return c == ' ' || c == '\t'; }),
              media.end());
  return g_ascii_strcasecmp(media.c_str(), "application/json") == 0;
}

std::optional<InvokeBody> invoke_body(std::string_view content_type, RawBody body) {
  if (!is_json_type(content_type)) return InvokeBody(std::move(body));
  const auto bytes = body.bytes();
  // An empty JSON body counts as no arguments and becomes an empty object, not a parse failure.
  if (bytes.empty()) return InvokeBody(Json::object());
  auto value = parse_arguments(bytes);
  if (!value) return std::nullopt;
  return InvokeBody(std::move(*value));
}

void receive_bridge_call(GtkApp& app, WebKitURISchemeRequest* request) {
  const std::string& allowed_origin = app.context().app_origin;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  // OPTIONS is handled before the path is read, so a preflight never counts as a command call.
  if (method && g_ascii_strcasecmp(method, "OPTIONS") == 0) {
    answer_preflight(request, allowed_origin);
    return;
  }
  std::string command = command_of(webkit_uri_scheme_request_get_path(request));
  // The PendingCall exists before the refusal check, so a refusal too is finished on the main
  // thread with the CORS headers.
  auto pending = std::make_shared<PendingCall>(request, allowed_origin, command);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  // A view missing from the app's map gets an empty label, which refusal_of then judges.
  const std::string label = app.label_of_view(view).value_or("");
  const char* page_uri = webkit_web_view_get_uri(view);
  const std::string origin = origin_of(page_uri ? page_uri : "");
  if (auto refusal = refusal_of(app.context(), command, label, origin)) {
    pending->answer(Rejection{Json(*refusal)});
    return;
  }
  CallHead head{std::move(command), request_headers(request), label, origin, std::move(pending)};
  const bool json = is_json_type(header_value(head.headers, "Content-Type").value_or(""));

  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  // A request without a body is served at once with an empty body.
  if (!body) {
    serve(app, std::move(head), {});
    return;
  }
  GObjectPtr<GInputStream> owned_body(body);
  // Named arguments are read no further than their cap: a fixed buffer
  // that refuses the byte after it.
  GOutputStream* sink = json ? g_memory_output_stream_new(g_malloc(kMaxArgumentBytes), kMaxArgumentBytes,
                                                          nullptr, g_free)
                             : g_memory_output_stream_new_resizable();
  // Ownership passes to on_body_read through the splice's user data.
  auto* read = new BodyRead{&app, app.alive_token(), std::move(head), GObjectPtr<GOutputStream>(sink)};
  // A JSON body longer than the cap ends in NO_SPACE, while a non-JSON body grows without a cap.
  g_output_stream_splice_async(
      read->sink.get(), owned_body.get(),
      static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE |
                                            G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
      G_PRIORITY_DEFAULT, nullptr, on_body_read, read);
}

void serve_page_call(GtkApp& app, PageCall page_call, std::function<void(Reply)> answer) {
  // The mark is taken out before the headers reach the command or the content-type lookup.
  const bool marked = take_call_mark(page_call.headers);
  // The label is copied because the next lines move it into the invocation, yet note_call_served
  // needs it afterwards.
  const std::string label = page_call.label;
  if (auto body = invoke_body(header_value(page_call.headers, "Content-Type").value_or(""),
                              std::move(page_call.body))) {
    Invocation call;
    call.command = std::move(page_call.command);
    call.body = std::move(*body);
    call.headers = std::move(page_call.headers);
    call.window_label = std::move(page_call.label);
    call.origin = std::move(page_call.origin);
    call.app = &app;
    call.responder = Responder(std::move(answer));
    serve_invocation(app, app.context(), app.builder().command_handler, std::move(call));
  } else {
    // In this branch page_call.command has not been moved, so it can still name the call.
    answer(Rejection{Json(std::string(texts::kBadArguments) + page_call.command)});
  }
  // Marked calls are noted even when their arguments were refused, and as soon as serve_invocation
  // returns, which may be before the reply is sent.
  if (marked) app.note_call_served(label);
}

}  // namespace pagewren::runtime::gtk

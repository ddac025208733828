// Scripts the shell runs in a page to learn about it, none of which the
// page's own scripts, handlers or input methods can see.
#include <memory>
#include <utility>

#include "runtime/gtk/facilities.h"
#include "runtime/gtk/glib_ptr.h"

namespace pagewren::runtime::gtk {
namespace {

// A world of the shell's own: the page's scripts share nothing with it.
constexpr char kPingWorld[] = "pagewren-ping";
// Only whether the page's process runs the script matters, not its value.
constexpr char kPingScript[] = "0";
// The bridge script counts the calls it sent; a page without it sent none.
constexpr char kCallsSentBody[] =
    "return typeof window.__PAGEWREN_CALLS__ === 'function' ? window.__PAGEWREN_CALLS__() : 0;";

// Shared by the timer and the evaluation callback. `over` stops a late timer from reporting after
// the answer, and `timer` lets the answer cancel it.
struct Ping {
  std::function<void(PageAnswer)> report;
  guint timer = 0;
  bool over = false;
};

gboolean on_ping_late(gpointer data) {
  // Each callback owns its own heap shared_ptr, so the Ping lives until both the timer source and
  // the evaluation have let go.
  auto& ping = *static_cast<std::shared_ptr<Ping>*>(data);
  // Zeroed because returning G_SOURCE_REMOVE ends the source, so on_ping_run must not remove it
  // again.
  ping->timer = 0;
  if (!ping->over) ping->report(PageAnswer::Late);
  return G_SOURCE_REMOVE;
}

// The timer's destroy notify frees its reference whether the timer fired or was removed.
void free_ping_ref(gpointer data) { delete static_cast<std::shared_ptr<Ping>*>(data); }

void on_ping_run(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<Ping>> owned(static_cast<std::shared_ptr<Ping>*>(data));
  Ping& ping = **owned;
  GError* error = nullptr;
  GObjectPtr<JSCValue> value(webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error));
  // Any error, including a process that has gone, reports Gone. Late may already have been
  // reported, so a slow page can give Late and then Answered.
  const bool ran = error == nullptr;
  g_clear_error(&error);
  ping.over = true;
  // Removing the source also runs free_ping_ref for the timer's reference.
  if (ping.timer) g_source_remove(ping.timer);
  ping.timer = 0;
  ping.report(ran ? PageAnswer::Answered : PageAnswer::Gone);
}

void on_calls_counted(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::function<void(std::optional<std::uint64_t>)>> then(
      static_cast<std::function<void(std::optional<std::uint64_t>)>*>(data));
  GError* error = nullptr;
  GObjectPtr<JSCValue> value(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error));
  // A page without the bridge yields 0, not an error, so nullopt means the call failed or returned
  // something other than a number.
  if (error || !value || !jsc_value_is_number(value.get())) {
    g_clear_error(&error);
    return (*then)(std::nullopt);
  }
  // Negative counts become nullopt; 3.0 becomes 3.
  const double count = jsc_value_to_double(value.get());
  (*then)(count >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(count)) : std::nullopt);
}

}  // namespace

void ping_page_script(WebKitWebView* view, std::chrono::milliseconds limit,
                      std::function<void(PageAnswer)> report) {
  auto ping = std::make_shared<Ping>();
  ping->report = std::move(report);
  // The timer gets its own reference, released by free_ping_ref.
  ping->timer = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()), on_ping_late,
                                   new std::shared_ptr<Ping>(ping), free_ping_ref);
  // Evaluated in the shell's own world, so the page's globals are not visible to it.
  webkit_web_view_evaluate_javascript(view, kPingScript, -1, kPingWorld, nullptr, nullptr, on_ping_run,
                                      new std::shared_ptr<Ping>(ping));
}

void count_calls_sent(WebKitWebView* view, std::function<void(std::optional<std::uint64_t>)> then) {
  webkit_web_view_call_async_javascript_function(
      view, kCallsSentBody, -1, nullptr, nullptr, nullptr, nullptr, on_calls_counted,
      new std::function<void(std::optional<std::uint64_t>)>(std::move(then)));
}

}  // namespace pagewren::runtime::gtk

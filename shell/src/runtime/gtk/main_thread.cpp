#include "runtime/gtk/main_thread.h"

#include <glib.h>

#include <atomic>
#include <thread>

namespace pagewren::runtime::gtk {
namespace {

std::atomic<std::thread::id> main_thread_id{};

gboolean run_once(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_work(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool on_main_thread() { return main_thread_id.load() == std::this_thread::get_id(); }

void post_to_main(std::function<void()> work) {
  // An idle source on the default context: unlike g_main_context_invoke it
  // never runs the work on the calling thread when the loop is not running.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_once, new std::function<void()>(std::move(work)), delete_work);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

void post_to_main_after(unsigned delay_ms, std::function<void()> work) {
  GSource* source = g_timeout_source_new(delay_ms);
  g_source_set_callback(source, run_once, new std::function<void()>(std::move(work)), delete_work);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace pagewren::runtime::gtk

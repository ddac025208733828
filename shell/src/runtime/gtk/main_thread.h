#pragma once
// Moving work onto the GTK main thread. Every GTK and WebKit call happens
// there; other threads hand their work over and, when they need the result,
// wait for it.
#include <functional>
#include <future>
#include <type_traits>
#include <utility>

namespace pagewren::runtime::gtk {

// Makes the calling thread the main thread (the one that builds the app).
void mark_main_thread();
bool on_main_thread();

// Queues the work on the main loop, even when called on the main thread.
void post_to_main(std::function<void()> work);
// The same, once the delay has passed.
void post_to_main_after(unsigned delay_ms, std::function<void()> work);

// Runs the work on the main thread and gives its result: at once when
// already there (never waits on the main thread), else queued and awaited.
template <class F>
auto call_on_main(F&& work) -> std::invoke_result_t<F&> {
  if (on_main_thread()) return work();
  using R = std::invoke_result_t<F&>;
  auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(work));
  auto result = task->get_future();
  post_to_main([task] { (*task)(); });
  return result.get();
}

}  // namespace pagewren::runtime::gtk

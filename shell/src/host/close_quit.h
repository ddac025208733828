#pragma once
// Holding back closes and quits until the page has resolved unsaved work.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/host.h"
#include "runtime/runtime.h"

namespace pagewren {

// Labels of the records that are ready and dirty, in table order.
std::vector<std::string> dirty_window_labels(const HostState& state);

// The close-request branch of the window-event handler: true when the close
// is held back ("close-requested" with "window" has been sent).
bool intercept_close(runtime::App& app, std::string_view label);

// The application menu's quit item.
void request_quit(runtime::App& app);

// The body of the command confirm_close: the page resolved its unsaved work
// (confirmed), or its user kept the window open (a cancel or a failed save).
void confirm_close(runtime::App& app, Host& host, std::string_view label, bool confirmed = true);

// Inside the hold that removes a destroyed window's record.
void repair_quit_list(HostState& state, std::string_view label);

// Documents from outside the program (a second launch, a desktop open):
// routed at once, or, while a quit runs, once it has ended. `answer` learns
// whether they were taken: refused when the quit ends the program.
void open_from_outside(runtime::App& app, std::vector<std::filesystem::path> paths,
                       std::function<void(bool taken)> answer);
// Routes the opens that waited for a quit, once no quit runs any more.
void open_what_waited_for_the_quit(runtime::App& app);

// What a crash of a window's page did to a close or a quit waiting on it.
enum class CloseAfterCrash {
  NoneWaited,   // no close or quit waited on the window
  QuitGoesOn,   // the quit no longer waits on it
  Exiting,      // it was the quit's last window: the application ends
  CloseWindow,  // its own close waited: the window is to close now
};
// The page died with its unsaved work, so a close or quit that waited on
// the window has nothing left to wait for. Call after the record was marked
// not ready and clean.
CloseAfterCrash settle_close_after_crash(runtime::App& app, std::string_view label);

}  // namespace pagewren

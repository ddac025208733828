#pragma once
// Holding back closes and quits until the page has resolved unsaved work.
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

// The body of the command confirm_close.
void confirm_close(runtime::App& app, Host& host, std::string_view label);

// Inside the hold that removes a destroyed window's record.
void repair_quit_list(HostState& state, std::string_view label);

}  // namespace pagewren

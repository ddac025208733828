#pragma once
// Launches of the program: the GtkApplication that sees only the program's
// name, and a second launch's own raw arguments carried to the first
// instance beside the command line (which holds the program name alone).
#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace pagewren::runtime::gtk {

// A second launch's exit status when the first instance refused it because
// it is ending; the launch then waits and tries again.
inline constexpr int kLaunchRefusedStatus = 75;

// A GtkApplication that handles command lines and sends `arguments` (which
// must outlive it) with every command line it forwards.
GtkApplication* new_launch_application(const char* identifier,
                                       const std::vector<std::string>* arguments);

// The raw arguments that a second launch sent, the program path first;
// empty when it sent none.
std::vector<std::string> launch_arguments(GApplicationCommandLine* line);

// Runs a registered, remote application over the program name alone: its
// arguments go to the first instance, which answers the exit status. GLib's
// own line on a failed call is not printed (the caller decides what to say).
int forward_launch(GApplication* application, const std::string& program);

}  // namespace pagewren::runtime::gtk

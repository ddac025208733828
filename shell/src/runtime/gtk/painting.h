// How the app's web views paint on this machine.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace pagewren::runtime::gtk {

// Whether `folder` (a /dev/dri) holds a GPU render node this process may open.
bool has_render_node(const std::string& folder);

// Whether WebKit's GL would run on Mesa's software renderer: no GPU render
// node can be opened, or software GL is asked for.
bool gl_is_software(const std::string& render_nodes = "/dev/dri");

// Paints without compositing where GL is software. That GL compiles shaders
// and paints tiles on the CPU: a web view's first frames come later and its
// process holds more memory than with WebKit's own painting. Elsewhere the
// settings keep WebKit's default.
void choose_painting(WebKitSettings* settings);

}  // namespace pagewren::runtime::gtk

#pragma once
// Which window shows a document, the document windows, and window events.
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "runtime/runtime.h"

namespace pagewren {

// A desktop open request or a start-up argument: the holder, else "main"
// while untouched, else a new window.
void route_external_open(runtime::App& app, const std::filesystem::path& path);
// The holder comes forward and is handed the document again, or the document
// opens in a new "doc-{n}".
void open_in_window(runtime::App& app, const std::filesystem::path& path);
// Grants, records and queues or sends the document; false when it is none.
bool deliver_open(runtime::App& app, std::string_view label, const std::filesystem::path& path);

// A launch without documents: the last focused window (else the newest
// window the shell knows, else "main") is unminimized, then focused.
void bring_last_focused_forward(runtime::App& app);

runtime::WindowDefinition document_window_definition(std::string label);
Status create_document_window(runtime::App& app, std::string_view label);

void handle_window_event(runtime::App& app, std::string_view label, runtime::WindowEvent& event);

}  // namespace pagewren

#pragma once
// Start-up and application wiring.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "runtime/runtime.h"

namespace pagewren {

class Host;
class NativeDialogs;

// The process entry: never comes back.
[[noreturn]] void run();

// Wires the shell on a backend and runs it to its end; gives the exit status.
int run_with(runtime::Backend& backend, const class EmbeddedAssetTable& assets);

runtime::Builder configure_builder(runtime::Builder builder, std::shared_ptr<Host> host);
Status setup_app(runtime::App& app, const std::shared_ptr<NativeDialogs>& dialogs);
void open_startup_args(runtime::App& app, const std::vector<std::string>& args,
                       const std::filesystem::path& cwd);
std::vector<std::filesystem::path> collect_launch_paths(const std::vector<std::string>& args_after_first,
                                                        const std::filesystem::path& cwd);
std::filesystem::path current_dir_or_dot();
void on_run_event(runtime::App& app, const runtime::RunEvent& event);
std::uint64_t now_millis();

// The program's arguments as raw bytes, the program path first.
std::vector<std::string> program_arguments();

}  // namespace pagewren

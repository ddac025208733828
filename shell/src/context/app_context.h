#pragma once
// The application context: identity, the window "main", the content security
// policy, the permission table and the one grant, the package information,
// the default window icon and the asset table. Constant once built.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "runtime/runtime.h"

namespace pagewren {

class EmbeddedAssetTable;

inline constexpr std::string_view kProductName = "Pagewren";
inline constexpr std::string_view kVersion = "0.2.0";

struct SemanticVersion {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
  std::string text() const;
};

struct Identity {
  std::string product_name;  // "Pagewren"
  std::string executable;    // "pagewren"
  std::string version;       // "0.2.0"
  std::string identifier;    // reverse-domain; names the per-user folders
};

struct ConfiguredWindow {
  runtime::WindowDefinition definition;
  bool create_at_start = true;
  bool drop_handling = true;
  bool zoom_shortcuts = false;
  bool devtools = false;
  bool private_storage = false;
};

struct Permission {
  std::string identifier;  // "allow-read-file"
  std::string command;     // "read_file"
  bool allow = true;
};

struct CommandGrant {
  std::vector<std::string> windows;   // label patterns, "*" any run of characters
  bool own_origin_only = true;        // the application's own pages only
  std::vector<std::string> commands;  // granted command names
  std::vector<std::string> denied;    // refused before anything else
};

struct PackageInfo {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct WindowIcon {
  int width = 32;
  int height = 32;
  std::vector<std::uint8_t> rgba;  // 8-bit RGBA, width * height * 4 bytes
};

struct AppContext {
  Identity identity;
  std::vector<ConfiguredWindow> windows;
  std::string content_security_policy;
  std::string app_origin;  // the scheme and host that serve the asset table
  std::vector<Permission> permissions;
  CommandGrant grant;
  bool global_script = true;
  PackageInfo package;
  WindowIcon icon;
  const EmbeddedAssetTable* assets = nullptr;
};

// The granted names of the runtime's own commands.
inline constexpr std::string_view kListenCommand = "plugin:event|listen";
inline constexpr std::string_view kUnlistenCommand = "plugin:event|unlisten";
inline constexpr std::string_view kSetTitleCommand = "plugin:window|set_title";

Result<AppContext> build_app_context(const EmbeddedAssetTable& assets);

// Wildcard match of a whole label: "*" matches any run of characters.
bool label_matches(std::string_view pattern, std::string_view label);

// Whether a name is exactly one of the twelve commands or the runtime's own.
bool is_command(const AppContext& context, std::string_view command);

// The bridge's check before any command runs.
bool command_permitted(const AppContext& context, std::string_view command,
                       std::string_view window_label, std::string_view origin);

}  // namespace pagewren

/*
 * Builds the constant application context from compiled-in constants. It parses the version text
 * into three numbers, validates the window label patterns of the one command grant, derives an
 * allow and a deny permission for each own command, and draws the window icon pixel by pixel.
 * build_app_context fails only when the version or a pattern is rejected. label_matches,
 * is_command and command_permitted then answer the bridge from the built context without changing
 * it.
 */
#include "context/app_context.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace pagewren {
namespace {

constexpr std::string_view kExecutable = "pagewren";
constexpr std::string_view kIdentifier = "org.pagewren.Pagewren";
constexpr std::string_view kAuthors = "Corvane";
constexpr std::string_view kDescription = "Pagewren — 한글 문서(.hwp, .hwpx) 편집기 (데스크톱 셸)";
constexpr std::string_view kAppOrigin = "pagewren://localhost";

// Each of these twelve names yields an allow and a deny permission, and all are granted to every
// pattern in kWindowPatterns.
constexpr std::array<std::string_view, 12> kOwnCommands = {
    "confirm_close", "frontend_ready", "new_window",  "pick_open_file",
    "read_file",     "recent_clear",   "recent_list", "recent_open",
    "recent_remove", "save_as",        "save_over",   "set_dirty",
};

// A star may match an empty run, so "doc-*" matches "doc-" itself as well as "doc-2".
constexpr std::array<std::string_view, 2> kWindowPatterns = {"main", "doc-*"};

// Joins the directives in order with "; " between them and none at the end, so the policy begins
// "default-src 'self'; script-src 'self' ...".
std::string content_security_policy() {
  const std::array<std::string, 6> directives = {
      "default-src 'self'",
      "script-src 'self' 'wasm-unsafe-eval'",
      "style-src 'self' 'unsafe-inline'",
      "img-src 'self' data: blob:",
      "font-src 'self' data: blob:",
      "connect-src 'self' ipc:",
  };
  std::string policy;
  for (const auto& directive : directives) {
    if (!policy.empty()) policy += "; ";
    policy += directive;
  }
  return policy;
}

// Accepts only a whole run of decimal digits that fits in unsigned and has no leading zero: "0"
// and "12" pass, while "012", "", "1a" and "+1" fail.
Result<unsigned> parse_version_number(std::string_view text) {
  unsigned value = 0;
  // A lone "0" is allowed, and size() > 1 keeps front() off an empty view.
  const bool leading_zero = text.size() > 1 && text.front() == '0';
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || leading_zero || ec != std::errc() || end != text.data() + text.size()) {
    return err("not a version number: \"" + std::string(text) + "\"");
  }
  return value;
}

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  std::array<unsigned, 3> parts{};
  std::string_view rest = text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto dot = rest.find('.');
    const bool last = i + 1 == parts.size();
    // The last part must contain no dot, and each earlier part must end at one; either mismatch
    // rejects the whole text.
    if (last != (dot == std::string_view::npos)) {
      return err("not a semantic version: \"" + std::string(text) + "\"");
    }
    auto number = parse_version_number(rest.substr(0, dot));
    if (!number) return err("not a semantic version: \"" + std::string(text) + "\"");
    parts[i] = *number;
    if (!last) rest.remove_prefix(dot + 1);
  }
  return SemanticVersion{parts[0], parts[1], parts[2]};
}

bool is_pattern_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '_' || c == '/' || c == ':' || c == '*';
}

// Rejects an empty pattern and any character outside is_pattern_char, and returns the pattern
// unchanged: "doc-*" passes, while "doc *" fails on the space.
Result<std::string> parse_window_pattern(std::string_view pattern) {
  if (pattern.empty() || !std::all_of(pattern.begin(), pattern.end(), is_pattern_char)) {
    return err("not a window label pattern: \"" + std::string(pattern) + "\"");
  }
  return std::string(pattern);
}

// Only the permission identifiers use the dashed form ("pick_open_file" becomes "pick-open-file");
// the command field keeps its underscores.
std::string dashed(std::string_view command) {
  std::string text(command);
  std::replace(text.begin(), text.end(), '_', '-');
  return text;
}

// Builds two entries per command, allow first, in kOwnCommands order: 24 in all, such as
// "allow-read-file" and "deny-read-file" for "read_file". is_command searches these entries by
// command name.
std::vector<Permission> own_permissions() {
  std::vector<Permission> permissions;
  for (auto command : kOwnCommands) {
    permissions.push_back({"allow-" + dashed(command), std::string(command), true});
    permissions.push_back({"deny-" + dashed(command), std::string(command), false});
  }
  return permissions;
}

// The grant covers both window patterns, the application origin only, the twelve own commands and
// the three runtime commands, and it denies nothing because denied stays empty.
Result<CommandGrant> own_grant() {
  CommandGrant grant;
  for (auto pattern : kWindowPatterns) {
    auto parsed = parse_window_pattern(pattern);
    if (!parsed) return err(parsed.error());
    grant.windows.push_back(std::move(*parsed));
  }
  grant.own_origin_only = true;
  grant.commands.assign(kOwnCommands.begin(), kOwnCommands.end());
  for (auto runtime_command : {kListenCommand, kUnlistenCommand, kSetTitleCommand}) {
    grant.commands.emplace_back(runtime_command);
  }
  return grant;
}

// The one window created at start; its label "main" matches the grant's first pattern, so commands
// from it pass the window check.
ConfiguredWindow main_window() {
  ConfiguredWindow window;
  window.definition.label = "main";
  window.definition.page = "index.html";
  window.definition.title = std::string(kProductName);
  window.definition.width = 1280;
  window.definition.height = 860;
  window.definition.min_width = 960;
  window.definition.min_height = 640;
  window.definition.resizable = true;
  window.definition.centered = true;
  window.create_at_start = true;
  window.drop_handling = true;
  window.zoom_shortcuts = false;
  window.devtools = false;
  window.private_storage = false;
  return window;
}

struct Rgba {
  std::uint8_t r, g, b, a;
};

// Coverage of pixel (x, y) by a rounded rectangle, sampled 4x4 for soft edges.
double rounded_rect_coverage(int x, int y, double left, double top, double right, double bottom,
                             double radius) {
  int inside = 0;
  for (int sy = 0; sy < 4; ++sy) {
    for (int sx = 0; sx < 4; ++sx) {
      const double px = x + (sx + 0.5) / 4.0;
      const double py = y + (sy + 0.5) / 4.0;
      // Clamping the sample into the rectangle shrunk by the radius finds the nearest point of
      // that inner box. Along the straight edges the distance is zero, so only the corners round
      // off. With left = top = 1 and radius 6, the sample (1.125, 1.125) clamps to (7, 7) and lies
      // about 8.3 away, which is outside the corner.
      const double cx = std::clamp(px, left + radius, right - radius);
      const double cy = std::clamp(py, top + radius, bottom - radius);
      const double dx = px - cx;
      const double dy = py - cy;
      if (px >= left && px <= right && py >= top && py <= bottom &&
          dx * dx + dy * dy <= radius * radius) {
        ++inside;
      }
    }
  }
  // The fraction of the 16 samples inside, from 0 to 1 in steps of 1/16.
  return inside / 16.0;
}

// Composites source-over, with coverage scaling the top color's alpha. Over a fully transparent
// pixel, an opaque color at coverage 0.5 gives a = 0.5, each channel about half the color's value,
// and alpha lround(127.5) = 128.
Rgba blend(Rgba under, Rgba over, double coverage) {
  const double a = coverage * over.a / 255.0;
  auto mix = [a](std::uint8_t u, std::uint8_t o) {
    return static_cast<std::uint8_t>(std::lround(u * (1 - a) + o * a));
  };
  const double out_alpha = a + under.a / 255.0 * (1 - a);
  return {mix(under.r, over.r), mix(under.g, over.g), mix(under.b, over.b),
          static_cast<std::uint8_t>(std::lround(out_alpha * 255))};
}

// A deep-blue rounded tile holding a white page with a folded corner and
// three lines of text.
WindowIcon default_icon() {
  constexpr Rgba tile{0x23, 0x4a, 0x7d, 0xff};
  constexpr Rgba page{0xfb, 0xfb, 0xf7, 0xff};
  constexpr Rgba fold{0xc9, 0xd6, 0xe8, 0xff};
  constexpr Rgba line{0x7f, 0x95, 0xb3, 0xff};
  WindowIcon icon;
  // The buffer is row-major, 4 bytes per pixel; the cast to size_t comes before the
  // multiplication.
  icon.rgba.resize(static_cast<std::size_t>(icon.width) * icon.height * 4);
  for (int y = 0; y < icon.height; ++y) {
    for (int x = 0; x < icon.width; ++x) {
      Rgba pixel{0, 0, 0, 0};
      // The layers go tile, page, fold, then text lines, each blended over the result so far. The
      // tile is inset one pixel on every side with a radius of 6.
      pixel = blend(pixel, tile, rounded_rect_coverage(x, y, 1, 1, 31, 31, 6));
      // The page's top-right corner is folded over along a diagonal.
      const bool in_corner = x >= 18 && y >= 5 && y < 11;
      // Pixels above the diagonal from (18, 5) are cut away and keep the tile. (20, 6) is cut
      // because 2 > 1, while (19, 7) is not because 1 > 2 is false, so it gets page and fold.
      const bool cut_away = in_corner && (x - 18) > (y - 5);
      if (!cut_away) pixel = blend(pixel, page, rounded_rect_coverage(x, y, 8, 5, 24, 27, 1));
      // x < 24 keeps the fold within the page, whose right edge is 24.
      if (in_corner && !cut_away && x < 24) pixel = blend(pixel, fold, 1.0);
      for (int row : {15, 19, 23}) {
        // Rows 15 and 19 span x 11 to 20; the last row stops at x 16, shorter, like a paragraph's
        // last line.
        const int end = row == 23 ? 17 : 21;
        if (y == row && x >= 11 && x < end) pixel = blend(pixel, line, 1.0);
      }
      // The pixel (x, y) starts at byte (y * width + x) * 4: byte 4 for (1, 0) and byte 128 for
      // (0, 1) when the width is 32.
      auto* out = &icon.rgba[(static_cast<std::size_t>(y) * icon.width + x) * 4];
      out[0] = pixel.r;
      out[1] = pixel.g;
      out[2] = pixel.b;
      out[3] = pixel.a;
    }
  }
  return icon;
}

}  // namespace

std::string SemanticVersion::text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

// The context keeps only a pointer to assets, so the table must outlive the context and every copy
// of it.
Result<AppContext> build_app_context(const EmbeddedAssetTable& assets) {
  auto version = parse_semantic_version(kVersion);
  if (!version) return err(version.error());
  auto grant = own_grant();
  if (!grant) return err(grant.error());

  AppContext context;
  context.identity = {std::string(kProductName), std::string(kExecutable), std::string(kVersion),
                      std::string(kIdentifier)};
  context.windows.push_back(main_window());
  context.content_security_policy = content_security_policy();
  context.app_origin = std::string(kAppOrigin);
  context.permissions = own_permissions();
  context.grant = std::move(*grant);
  context.global_script = true;
  context.package = {std::string(kProductName), *version, std::string(kAuthors),
                     std::string(kDescription), std::string(kExecutable)};
  context.icon = default_icon();
  context.assets = &assets;
  return context;
}

// Walks both strings once, with backtracking to the last star: on a star it records the star and
// the label position, and on a mismatch it retries with that star absorbing one more label
// character. For "doc-*" against "doc-2", the star consumes "2" and the pattern ends exactly, so
// they match. "main" against "main2" fails, because no star is left to absorb the "2".
bool label_matches(std::string_view pattern, std::string_view label) {
  std::size_t p = 0, l = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      l = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Looks through permissions rather than the grant, so a name counts as a command whether or not it
// is granted or denied.
bool is_command(const AppContext& context, std::string_view command) {
  const bool own = std::any_of(context.permissions.begin(), context.permissions.end(),
                               [command](const Permission& p) { return p.command == command; });
  return own || command == kListenCommand || command == kUnlistenCommand || command == kSetTitleCommand;
}

// Checks in this order: a denied name fails first, then a name not granted, then an origin other
// than app_origin (compared exactly) when own_origin_only is set, and finally the label must match
// at least one pattern. An empty pattern list refuses every window.
bool command_permitted(const AppContext& context, std::string_view command,
                       std::string_view window_label, std::string_view origin) {
  const auto& grant = context.grant;
  auto named = [command](const std::string& name) { return name == command; };
  if (std::any_of(grant.denied.begin(), grant.denied.end(), named)) return false;
  if (std::none_of(grant.commands.begin(), grant.commands.end(), named)) return false;
  if (grant.own_origin_only && origin != context.app_origin) return false;
  return std::any_of(grant.windows.begin(), grant.windows.end(),
                     [window_label](const std::string& pattern) {
                       return label_matches(pattern, window_label);
                     });
}

}  // namespace pagewren

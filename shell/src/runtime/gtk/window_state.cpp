/*
 * Keeps per-window geometry in a JSON object keyed by window label, and checks saved positions and
 * sizes against monitors. The constructor loads the file once into entries_, dropping any entry
 * that fails validation. saved reads that map, remember overwrites it, and save rewrites the whole
 * file from it, so nothing reaches disk until save is called.
 */
#include "runtime/gtk/window_state.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "runtime/gtk/texts.h"

namespace pagewren::runtime::gtk {
namespace {

using nlohmann::json;

std::optional<int> int_field(const json& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) return std::nullopt;
  auto value = found->get<long long>();
  // The range check keeps the cast to int from overflowing: 3000000000 gives none rather than a
  // wrapped value.
  if (value < -1'000'000 || value > 1'000'000) return std::nullopt;
  return static_cast<int>(value);
}

std::optional<WindowGeometry> geometry_from(const json& object) {
  if (!object.is_object()) return std::nullopt;
  auto width = int_field(object, "width");
  auto height = int_field(object, "height");
  // A size is required and must be positive. x and y are kept only as a pair, and a missing or
  // non-boolean maximized reads as false.
  if (!width || !height || *width <= 0 || *height <= 0) return std::nullopt;
  WindowGeometry geometry{*width, *height};
  auto x = int_field(object, "x");
  auto y = int_field(object, "y");
  if (x && y) {
    geometry.x = x;
    geometry.y = y;
  }
  auto maximized = object.find("maximized");
  geometry.maximized = maximized != object.end() && maximized->is_boolean() && maximized->get<bool>();
  return geometry;
}

json to_json(const WindowGeometry& geometry) {
  json object = {{"width", geometry.width}, {"height", geometry.height}, {"maximized", geometry.maximized}};
  if (geometry.x && geometry.y) {
    object["x"] = *geometry.x;
    object["y"] = *geometry.y;
  }
  return object;
}

}  // namespace

bool point_on_monitors(int x, int y, const std::vector<MonitorArea>& monitors) {
  for (const auto& m : monitors) {
    // Bounds are half-open: on a 1920-wide monitor at x 0, x 1919 is on it and x 1920 is not.
    if (x >= m.x && y >= m.y && x < m.x + m.width && y < m.y + m.height) return true;
  }
  return false;
}

WindowSize fitted_size(int width, int height, const MonitorArea& work_area, WindowSize minimum) {
  // The work area is applied first and the minimum last, so the minimum wins: wanted 2000, room
  // 1600, least 1800 gives 1800.
  auto fitted = [](int wanted, int room, int least) { return std::max(least, std::min(wanted, room)); };
  return {fitted(width, work_area.width, minimum.width), fitted(height, work_area.height, minimum.height)};
}

WindowStateStore::WindowStateStore(std::filesystem::path file) : file_(std::move(file)) {
  const auto text = file_.read();
  // nlohmann would stop at a NUL byte and take the rest for the end.
  if (!text || text->find('\0') != std::string::npos) return;
  // Parsing without exceptions yields a discarded value on malformed text, which fails the object
  // check, so the store starts empty.
  json document = json::parse(*text, nullptr, false);
  if (!document.is_object()) return;
  for (const auto& [label, value] : document.items()) {
    if (auto geometry = geometry_from(value)) entries_[label] = *geometry;
  }
}

std::optional<WindowGeometry> WindowStateStore::saved(std::string_view label) const {
  auto found = entries_.find(label);
  if (found == entries_.end()) return std::nullopt;
  return found->second;
}

void WindowStateStore::remember(const std::string& label, const WindowGeometry& geometry) {
  entries_[label] = geometry;
}

Status WindowStateStore::save() const {
  json document = json::object();
  for (const auto& [label, geometry] : entries_) document[label] = to_json(geometry);
  // The replace handler substitutes invalid UTF-8 in labels instead of throwing, so one bad label
  // cannot abort the save.
  if (Status written = file_.write(document.dump(2, ' ', false, json::error_handler_t::replace)); !written) {
    return err(std::string(texts::kWindowStateNotSaved) + written.error());
  }
  return {};
}

}  // namespace pagewren::runtime::gtk

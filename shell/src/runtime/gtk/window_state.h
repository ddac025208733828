#pragma once
// The window-state file: per label the size, position and maximized state
// of a window, kept across runs. Visibility, decorations and full screen are
// not kept.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "paths/own_file.h"

namespace pagewren::runtime::gtk {

struct WindowGeometry {
  int width = 0;
  int height = 0;
  std::optional<int> x;  // both or neither
  std::optional<int> y;
  bool maximized = false;
};

struct MonitorArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct WindowSize {
  int width = 0;
  int height = 0;
  bool operator==(const WindowSize&) const = default;
};

// Whether the point lies on one of the monitors.
bool point_on_monitors(int x, int y, const std::vector<MonitorArea>& monitors);

// A saved size made to fit the work area, yet never below the minimum.
WindowSize fitted_size(int width, int height, const MonitorArea& work_area, WindowSize minimum);

class WindowStateStore {
 public:
  // Reads the file; a missing or unreadable file, or entries that are not
  // well formed, count as nothing saved.
  explicit WindowStateStore(std::filesystem::path file);

  std::optional<WindowGeometry> saved(std::string_view label) const;
  void remember(const std::string& label, const WindowGeometry& geometry);
  // Writes every remembered label (also those of windows not open now).
  Status save() const;

 private:
  OwnFile file_;
  std::map<std::string, WindowGeometry, std::less<>> entries_;
};

}  // namespace pagewren::runtime::gtk

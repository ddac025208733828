#pragma once
// The ten most recently opened documents and their file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "paths/own_file.h"

namespace pagewren {

struct RecentEntry {
  std::string key;   // display path of the canonical path
  std::string name;  // its last component as text
  std::uint64_t opened_at = 0;  // "openedAt": milliseconds since the epoch

  bool operator==(const RecentEntry&) const = default;
};

class RecentStore {
 public:
  static constexpr std::size_t kCapacity = 10;

  RecentStore() = default;
  // Reads the file; a missing or invalid file gives an empty list. The store
  // keeps the path either way.
  static RecentStore load(std::optional<std::filesystem::path> path);

  // Moves the key to the front (removing every entry with it), caps at ten, saves.
  void add(RecentEntry entry);
  // Writes the whole list when a path is known; failures are swallowed.
  void save() const;

  std::vector<RecentEntry>& entries() { return entries_; }
  const std::vector<RecentEntry>& entries() const { return entries_; }
  const std::optional<std::filesystem::path>& path() const { return path_; }

 private:
  std::vector<RecentEntry> entries_;
  std::optional<std::filesystem::path> path_;
  std::optional<OwnFile> file_;
};

// The strict reader of the file's text; none when it is not a valid list.
std::optional<std::vector<RecentEntry>> parse_recent_entries(std::string_view text);
// The compact, byte-exact form of the list (also the reply of recent_list).
std::string serialize_recent_entries(const std::vector<RecentEntry>& entries);

}  // namespace pagewren

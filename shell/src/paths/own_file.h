#pragma once
// A file that the shell keeps for itself (the recent list, the window
// state). Its folder's links are resolved once, when the folder is first
// found; from then on the file is read and written only through that
// folder's link-free path, so a folder swapped for a link later is refused,
// never followed.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/whole_file.h"

namespace pagewren {

class OwnFile {
 public:
  // Removes what interrupted writes left beside the file.
  explicit OwnFile(std::filesystem::path path);

  const std::filesystem::path& path() const { return path_; }
  // The text, or none (see read_own_file); the last component may be a link.
  std::optional<std::string> read(std::size_t limit = kOwnFileLimit) const;
  // Makes the folder when it is missing, then writes the text atomically
  // with the shell's own permissions.
  Status write(std::string_view text) const;

 private:
  // The path with its folder made canonical, once the folder exists.
  const std::filesystem::path& resolved() const;

  std::filesystem::path path_;
  mutable std::optional<std::filesystem::path> resolved_;
};

}  // namespace pagewren

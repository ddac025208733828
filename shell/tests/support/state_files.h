#pragma once
// The files a state file of the shell may turn out to be that cannot be read:
// each must read as "nothing saved", at once, and be replaced by the next save.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace pagewren::testing {

struct StateFileCase {
  std::string name;
  // Puts the case at `path`; `valid` is a good text of the file's format.
  std::function<void(const std::filesystem::path& path, const std::string& valid)> make;
  bool replaceable = true;  // a save can put a file in its place (not a folder)
};

// Missing, empty, a folder, a FIFO, links to a FIFO and to /dev/zero, a read
// error, unreadable (when not run as root), huge, garbage, a good text with
// a NUL and junk after it.
std::vector<StateFileCase> unreadable_state_files();

}  // namespace pagewren::testing

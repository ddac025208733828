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

// Something put where a save of the state file at `path` may write its
// temporary file (the shell's sibling, or the ".tmp" name other writers
// use): FIFOs, which would hold an open for writing for good, and links,
// which would lead the write to `victim`.
struct PlantedSibling {
  std::string name;
  std::function<void(const std::filesystem::path& path, const std::filesystem::path& victim)> plant;
};
std::vector<PlantedSibling> planted_siblings();

// Runs `work` in a child process; false when it has not ended with status 0
// within `seconds` (the child is then killed).
bool finishes_within(int seconds, const std::function<bool()>& work);

// The permission bits of a file, not following a link.
unsigned mode_bits(const std::filesystem::path& path);

}  // namespace pagewren::testing

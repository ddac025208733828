#include "support/state_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace pagewren::testing {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

void make_fifo(const fs::path& path) {
  if (::mkfifo(path.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
}

}  // namespace

std::vector<StateFileCase> unreadable_state_files() {
  std::vector<StateFileCase> cases = {
      {"missing", [](const fs::path&, const std::string&) {}},
      {"empty", [](const fs::path& path, const std::string&) { write(path, ""); }},
      {"a folder", [](const fs::path& path, const std::string&) { fs::create_directory(path); }, false},
      {"a FIFO", [](const fs::path& path, const std::string&) { make_fifo(path); }},
      {"a link to a FIFO",
       [](const fs::path& path, const std::string&) {
         make_fifo(path.string() + ".fifo");
         fs::create_symlink(path.string() + ".fifo", path);
       }},
      {"a link to /dev/zero", [](const fs::path& path, const std::string&) { fs::create_symlink("/dev/zero", path); }},
      // A regular file of length 0 whose read fails with EIO.
      {"a read error", [](const fs::path& path, const std::string&) { fs::create_symlink("/proc/self/mem", path); }},
      {"huge",
       [](const fs::path& path, const std::string& valid) {
         write(path, valid);
         if (::truncate(path.c_str(), off_t{256} * 1024 * 1024) != 0) {
           throw std::runtime_error("truncate failed");
         }
       }},
      {"garbage", [](const fs::path& path, const std::string&) { write(path, "\x89garbage{[\"\xff"); }},
      {"a NUL then junk",
       [](const fs::path& path, const std::string& valid) { write(path, valid + std::string("\0 not JSON", 10)); }},
  };
  if (::geteuid() != 0) {
    cases.push_back({"unreadable", [](const fs::path& path, const std::string& valid) {
                       write(path, valid);
                       fs::permissions(path, fs::perms::none);
                     }});
  }
  return cases;
}

}  // namespace pagewren::testing

/*
 * Builds the unreadable state-file cases and the planted temporary-file siblings that tests set up
 * before the shell loads or saves. It also provides a time limit run in a child process and a
 * permission-bit reader. Each case pairs a name with a function that makes the case at a path.
 * Several cases start from the valid text, so only the damage done to it makes the file
 * unreadable. finishes_within runs the work in a forked child, so a hang, such as a blocked FIFO
 * open, can be killed without stalling the test process.
 */
#include "support/state_files.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <fstream>
#include <stdexcept>

namespace pagewren::testing {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) {
  // The temporary stream is flushed and closed at the end of this statement.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

void make_fifo(const fs::path& path) {
  // Fails when anything already exists at the path.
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
         // The path itself becomes a symlink, and the FIFO it points to sits beside it.
         make_fifo(path.string() + ".fifo");
         fs::create_symlink(path.string() + ".fifo", path);
       }},
      {"a link to /dev/zero", [](const fs::path& path, const std::string&) { fs::create_symlink("/dev/zero", path); }},
      // A regular file of length 0 whose read fails with EIO.
      {"a read error", [](const fs::path& path, const std::string&) { fs::create_symlink("/proc/self/mem", path); }},
      {"huge",
       [](const fs::path& path, const std::string& valid) {
         write(path, valid);
         // Extends the valid text to 256 MiB (268,435,456 bytes). The file starts with good text,
         // and everything after it reads as zero bytes.
         if (::truncate(path.c_str(), off_t{256} * 1024 * 1024) != 0) {
           throw std::runtime_error("truncate failed");
         }
       }},
      {"garbage", [](const fs::path& path, const std::string&) { write(path, "\x89garbage{[\"\xff"); }},
      {"a NUL then junk",
       [](const fs::path& path, const std::string& valid) { write(path, valid + std::string("\0 not JSON", 10)); }},
  };
  // Root is not stopped by permission bits, so the unreadable case is only added for other users.
  if (::geteuid() != 0) {
    cases.push_back({"unreadable", [](const fs::path& path, const std::string& valid) {
                       write(path, valid);
                       fs::permissions(path, fs::perms::none);
                     }});
  }
  return cases;
}

std::vector<PlantedSibling> planted_siblings() {
  // Each returned function captures its suffix by value, so it keeps that suffix after the factory
  // returns.
  auto fifo_at = [](std::string suffix) {
    return [suffix](const fs::path& path, const fs::path&) { make_fifo(path.string() + suffix); };
  };
  auto link_at = [](std::string suffix) {
    return [suffix](const fs::path& path, const fs::path& victim) {
      // The link is made at path plus suffix and points at victim.
      fs::create_symlink(victim, path.string() + suffix);
    };
  };
  return {
      {"a FIFO as the shell's sibling", fifo_at(".pagewren-tmp")},
      {"a FIFO as the .tmp file", fifo_at(".tmp")},
      {"a link as the shell's sibling", link_at(".pagewren-tmp")},
      {"a link as the .tmp file", link_at(".tmp")},
      {"a link to a FIFO as the shell's sibling",
       [](const fs::path& path, const fs::path&) {
         make_fifo(path.string() + ".fifo");
         fs::create_symlink(path.string() + ".fifo", path.string() + ".pagewren-tmp");
       }},
  };
}

bool finishes_within(int seconds, const std::function<bool()>& work) {
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  // _exit ends the child without running the parent's atexit handlers or flushing its copied
  // streams. The exit status is 0 when work returns true and 1 when it returns false.
  if (child == 0) ::_exit(work() ? 0 : 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs, so this loop polls every 5 ms
  // until the deadline.
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // A child killed by a signal, or one that exits with a nonzero status, gives false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

unsigned mode_bits(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) throw std::runtime_error("lstat failed");
  // The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type bits: a
  // 0600 FIFO's mode of 0010600 gives 0600.
  return info.st_mode & 07777;
}

}  // namespace pagewren::testing

/*
 * Measures the memory of the current process and all its descendants, read from /proc. parents()
 * builds a pid-to-parent-pid map from every /proc/<pid>/stat. measure_memory() grows a set outward
 * from the own pid until a full pass adds no process, then sums VmRSS and Pss over that set.
 * memory_json() renders the result as one JSON object, with a window count the caller passes in.
 */
#pragma once
// Resident memory of this process and of every process it started (the web
// and network processes of a web view), read from /proc.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace pagewren::bench {

struct Memory {
  std::uint64_t shell_rss_kib = 0;
  std::uint64_t children_rss_kib = 0;
  std::uint64_t total_pss_kib = 0;
  int children = 0;
};

// Returns the number after the first line that begins with name, or 0 when the file cannot be read
// or has no such line; stoull skips the padding and stops at " kB", so "VmRSS:     1234 kB" gives
// 1234.
inline std::uint64_t field_kib(const std::string& file, const std::string& name) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(name, 0) == 0) return std::stoull(line.substr(name.size()));
  }
  return 0;
}

inline std::map<int, int> parents() {
  std::map<int, int> parent_of;
  DIR* proc = opendir("/proc");
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The command name in parentheses may itself contain spaces or ')', so parsing starts after
    // the last ')'; close + 2 skips ") ", and "123 (a b) S 1 ..." yields state S and parent 1.
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    int ppid = 0;
    rest >> state >> ppid;
    parent_of[pid] = ppid;
  }
  if (proc) closedir(proc);
  return parent_of;
}

inline Memory measure_memory() {
  const int self = getpid();
  const auto parent_of = parents();
  std::set<int> family{self};
  // The map is ordered by pid, so a child may be visited before its parent joins the set;
  // repeating until a pass adds nothing also catches grandchildren and deeper descendants.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, ppid] : parent_of) {
      if (family.contains(ppid) && family.insert(pid).second) grew = true;
    }
  }
  Memory memory;
  for (int pid : family) {
    const std::string base = "/proc/" + std::to_string(pid);
    const auto rss = field_kib(base + "/status", "VmRSS:");
    if (pid == self) {
      memory.shell_rss_kib = rss;
    } else {
      memory.children_rss_kib += rss;
      ++memory.children;
    }
    // Pss counts the own process as well as the children, and adds 0 for a process whose
    // smaps_rollup cannot be read.
    memory.total_pss_kib += field_kib(base + "/smaps_rollup", "Pss:");
  }
  return memory;
}

inline std::string memory_json(const Memory& memory, int windows) {
  return "{\"windows\": " + std::to_string(windows) + ", \"shell_rss_kib\": " + std::to_string(memory.shell_rss_kib) +
         ", \"children_rss_kib\": " + std::to_string(memory.children_rss_kib) +
         ", \"total_pss_kib\": " + std::to_string(memory.total_pss_kib) +
         ", \"children\": " + std::to_string(memory.children) + "}";
}

}  // namespace pagewren::bench

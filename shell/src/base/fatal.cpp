/*
 * Joins the whole message into one line for a single write, and flushes standard error before
 * abort so nothing stays buffered.
 */
#include "base/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace pagewren {

void fatal(std::string_view sentence, std::string_view reason) {
  std::string line(sentence);
  if (!reason.empty()) {
    line += ": ";
    line += reason;
  }
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace pagewren

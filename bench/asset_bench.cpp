// Serving the page from the embedded table: time per request for the entry
// document, its main script and its style sheet, and resident memory
// before and after serving every asset many times (nothing decompressed is
// kept, so it stays flat).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "assets/asset_table.h"
#include "context/app_context.h"
#include "proc_memory.h"

namespace {

using Clock = std::chrono::steady_clock;

// Picks a table key that starts with "/assets/" and ends with `suffix`. The first match is kept
// unless a later one contains "index" while the kept one does not. Returns an empty string when
// nothing matches.
std::string find_key(const pagewren::EmbeddedAssetTable& table, std::string_view suffix) {
  std::string found;
  for (const auto& asset : table.assets()) {
    const std::string key(asset.key);
    if (!key.ends_with(suffix) || key.rfind("/assets/", 0) != 0) continue;
    // Once `found` holds a key containing "index", no later key replaces it.
    if (found.empty() || (key.find("index") != std::string::npos && found.find("index") == std::string::npos)) {
      found = key;
    }
  }
  return found;
}

}  // namespace

int main() {
  const auto& table = pagewren::embedded_asset_table();
  auto context = pagewren::build_app_context(table);
  // Without a context the policy stays empty and serving still goes ahead with it.
  const std::string policy = context ? context->content_security_policy : "";
  const std::vector<std::string> keys = {"/index.html", find_key(table, ".js"), find_key(table, ".css")};
  constexpr int kReps = 51;
  for (const auto& key : keys) {
    // A suffix with no matching asset yields an empty key, which is skipped rather than timed.
    if (key.empty()) continue;
    std::vector<double> times;
    std::size_t size = 0;
    for (int rep = 0; rep < kReps; ++rep) {
      const auto start = Clock::now();
      auto response = pagewren::serve_asset(table, policy, key);
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      size = response.body.size();
    }
    // With 51 reps the sorted middle is times[25], the median printed below.
    std::sort(times.begin(), times.end());
    std::printf("{\"op\": \"asset\", \"key\": \"%s\", \"bytes\": %zu, \"median_ms\": %.4f}\n", key.c_str(), size,
                times[times.size() / 2]);
  }
  auto serve_all = [&] {
    for (const auto& asset : table.assets()) (void)pagewren::serve_asset(table, policy, asset.key);
  };
  // One round runs before the first reading so that later readings show only growth from repeated
  // serving; the second reading covers 21 rounds in all.
  serve_all();
  const auto after_one = pagewren::bench::measure_memory().shell_rss_kib;
  for (int round = 0; round < 20; ++round) serve_all();
  const auto after_many = pagewren::bench::measure_memory().shell_rss_kib;
  std::printf("{\"op\": \"asset-memory\", \"assets\": %zu, \"rss_after_one_round_kib\": %llu, "
              "\"rss_after_21_rounds_kib\": %llu}\n",
              table.assets().size(), static_cast<unsigned long long>(after_one),
              static_cast<unsigned long long>(after_many));
  return 0;
}

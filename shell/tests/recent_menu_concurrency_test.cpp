// Changes of the recent list from many threads at once: the submenu ends
// showing the list as it is, never one that a slower change read before.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "dialogs/file_dialogs.h"
#include "host/routing.h"
#include "lib.h"
#include "menu/menu_bar.h"
#include "support/shell_harness.h"
#include "support/temp_dir.h"

namespace pagewren {
namespace {

std::vector<std::string> ids_of(const std::vector<runtime::MenuItem>& items) {
  std::vector<std::string> ids;
  for (const auto& item : items) ids.push_back(item.id);
  return ids;
}

TEST(RecentMenuConcurrency, TheSubmenuEndsWithTheListAsItIs) {
  testing::TempDir dir;
  testing::ShellHarness shell;
  ASSERT_TRUE(setup_app(shell.app(), std::make_shared<NativeDialogs>()));
  constexpr int kThreads = 8;
  constexpr int kRounds = 400;
  std::vector<std::filesystem::path> documents;
  for (int i = 0; i < kThreads; ++i) documents.push_back(dir.write("d" + std::to_string(i) + ".hwp", "x"));

  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        if ((i + round) % 3 == 0) {
          shell.host().recent_remove(documents[(i + 1) % kThreads].native());
        } else {
          deliver_open(shell.app(), "main", documents[i]);
        }
      });
    }
    for (auto& thread : threads) thread.join();
    const auto head = shell.app().submenu_head(kRecentMenuId);
    ASSERT_TRUE(head);
    ASSERT_EQ(ids_of(*head), ids_of(recent_menu_items(shell.recent()))) << "round " << round;
  }
}

}  // namespace
}  // namespace pagewren

// Open dialogs wait for the user on threads of their own: with more dialogs
// open than the task runtime has workers, reads and saves still answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "host/routing.h"
#include "support/shell_harness.h"
#include "support/temp_dir.h"

namespace pagewren {
namespace {

namespace fs = std::filesystem;
using runtime::Json;
using testing::ShellHarness;
using testing::TempDir;

// Dialogs that stay open until released.
class HeldDialogs {
 public:
  std::optional<fs::path> hold() {
    std::unique_lock lock(mutex_);
    ++open_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
    return std::nullopt;  // cancelled
  }
  bool wait_open(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return open_ == count; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int open_ = 0;
  bool released_ = false;
};

TEST(DialogTasks, OpenDialogsLeaveEveryWorkerToReadsAndSaves) {
  ShellHarness shell;
  TempDir dir;
  const auto doc = dir.write("a.hwp", "abc");
  shell.open_blank_window("doc-reader");
  ASSERT_TRUE(deliver_open(shell.app(), "doc-reader", doc));
  HeldDialogs dialogs;
  // Released however the test ends, so that no task is left waiting.
  struct Release {
    HeldDialogs& dialogs;
    ~Release() { dialogs.release(); }
  } release{dialogs};
  shell.dialogs().set_handler([&](const testing::ScriptedDialogs::Call&) { return dialogs.hold(); });

  // Twice as many dialogs as the mock's task runtime has workers.
  constexpr int kDialogs = 8;
  std::vector<std::future<runtime::Reply>> asked;
  for (int i = 0; i < kDialogs; ++i) {
    const std::string label = "doc-asking-" + std::to_string(i);
    shell.open_blank_window(label);
    asked.push_back(i % 2 == 0 ? shell.app().invoke_async("pick_open_file", Json::object(), label)
                               : shell.app().invoke_async("save_as", testing::raw_of("x"), label,
                                                          {{"x-name", "b.hwp"}}));
  }
  ASSERT_TRUE(dialogs.wait_open(kDialogs));
  EXPECT_EQ(shell.app().waiting_tasks(), kDialogs);

  auto read = shell.app().invoke_async("read_file", Json{{"path", doc.string()}}, "doc-reader");
  auto save = shell.app().invoke_async("save_over", testing::raw_of("new"), "doc-reader",
                                       {{"x-path", doc.string()}});
  const bool answered = read.wait_for(std::chrono::seconds(20)) == std::future_status::ready &&
                        save.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  dialogs.release();
  ASSERT_TRUE(answered) << "a read or save waited for the open dialogs";
  EXPECT_EQ(testing::bytes_reply(read.get()), testing::bytes_of("abc"));
  EXPECT_EQ(testing::json_reply(save.get()), Json(nullptr));

  shell.app().wait_idle();
  for (auto& reply : asked) EXPECT_EQ(testing::json_reply(reply.get()), Json(nullptr));
}

}  // namespace
}  // namespace pagewren

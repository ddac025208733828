/*
 * Tests of the host's per-window records, its lock and the document window counter. A record is
 * created on first mention by frontend_ready or set_dirty, placed after the existing records and
 * keyed by the exact label. The lock tracks whether the calling thread holds it. An exception
 * thrown while the lock is held ends the process.
 */
#include "host/host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace pagewren {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Null first argument and a function that always returns 42, as the other host tests use.
Host make_host() { return Host(nullptr, [] { return std::uint64_t{42}; }); }

// Collects the window labels in the order the host's record map yields them.
std::vector<std::string> labels(Host& host) {
  auto state = host.lock();
  std::vector<std::string> out;
  for (const auto& [label, record] : state->windows) out.push_back(label);
  return out;
}

TEST(HostRecords, FrontendReadyCreatesTheRecordAndTakesTheQueueOnce) {
  Host host = make_host();
  {
    auto state = host.lock();
    // The queue is filled under the lock, as if three documents had arrived before the page was
    // ready.
    state->window_state_mut("main").pending = {"/a.hwp", "/b.hwp", "/c.hwpx"};
  }
  EXPECT_THAT(host.frontend_ready("main"), ElementsAre("/a.hwp", "/b.hwp", "/c.hwpx"));
  // The queue is taken, not copied: a second call returns nothing.
  EXPECT_THAT(host.frontend_ready("main"), IsEmpty());
  // doc-1 had no record; the call creates one, marks it ready and returns an empty queue.
  EXPECT_THAT(host.frontend_ready("doc-1"), IsEmpty());

  auto state = host.lock();
  EXPECT_TRUE(state->find_window("main")->ready);
  EXPECT_TRUE(state->find_window("doc-1")->ready);
}

TEST(HostRecords, SetDirtyBeforeReadyMakesADirtyRecordThatIsNotReady) {
  Host host = make_host();
  host.set_dirty("doc-3", true);
  auto state = host.lock();
  const WindowState* record = state->find_window("doc-3");
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(record->dirty);
  EXPECT_FALSE(record->ready);
}

TEST(HostRecords, NewRecordsGoAfterTheRecordsOfLivingWindows) {
  Host host = make_host();
  host.set_dirty("main", false);
  host.set_dirty("doc-1", false);
  host.set_dirty("doc-2", false);
  // Removing main and creating it again puts it last, after doc-1 and doc-2.
  host.lock()->remove_window("main");
  host.frontend_ready("main");
  EXPECT_THAT(labels(host), ElementsAre("doc-1", "doc-2", "main"));
}

TEST(HostRecords, LastFocusedIsACopyOfTheRecordedLabel) {
  Host host = make_host();
  EXPECT_EQ(host.last_focused(), std::nullopt);
  host.lock()->last_focused = "doc-2";
  EXPECT_EQ(host.last_focused(), "doc-2");
}

TEST(HostRecords, LabelsAreComparedExactly) {
  Host host = make_host();
  host.set_dirty("doc-1", true);
  // Letter case and a trailing space make distinct labels, so three records exist.
  host.set_dirty("Doc-1", false);
  host.set_dirty("doc-1 ", false);
  EXPECT_THAT(labels(host), ElementsAre("doc-1", "Doc-1", "doc-1 "));
}

TEST(HostLock, TellsWhetherThisThreadHoldsIt) {
  Host host = make_host();
  EXPECT_FALSE(Host::lock_held_by_this_thread());
  {
    auto state = host.lock();
    EXPECT_TRUE(Host::lock_held_by_this_thread());
    // The flag is per thread: another thread sees false while this one holds the lock.
    std::thread other([] { EXPECT_FALSE(Host::lock_held_by_this_thread()); });
    other.join();
  }
  EXPECT_FALSE(Host::lock_held_by_this_thread());
}

TEST(HostLockDeathTest, AnExceptionWhileHeldEndsTheProcess) {
  EXPECT_DEATH(
      {
        Host host = make_host();
        try {
          auto state = host.lock();
          // Catching the exception does not save the process; the death message must match the
          // given text.
          throw std::runtime_error("broken while held");
        } catch (...) {
        }
      },
      "Host 잠금 실패");
}

TEST(DocumentWindowCounter, StartsAtOneAndNumbersAreDistinctAcrossThreads) {
  // The counter is process-wide; this expects no earlier call in the process.
  EXPECT_EQ(next_document_window_number(), 1u);
  std::vector<std::thread> threads;
  std::mutex mutex;
  std::set<std::uint32_t> seen;
  int taken = 0;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        const auto number = next_document_window_number();
        std::lock_guard lock(mutex);
        seen.insert(number);
        ++taken;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // 8 threads × 1000 = 8000 numbers taken, and the set shows every one is distinct.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(taken));
  EXPECT_EQ(document_window_label(7), "doc-7");
}

}  // namespace
}  // namespace pagewren

// A folder on the way to a file exchanged again and again (renameat2
// RENAME_EXCHANGE) with a link to another folder that holds a file of the
// same name, while the file is read and saved: no byte of the other file is
// ever read, and it is never written. Labelled "stress" so that CI runs it
// under ThreadSanitizer.
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "base/no_links.h"
#include "host/routing.h"
#include "paths/own_file.h"
#include "recent/recent_store.h"
#include "support/shell_harness.h"
#include "support/temp_dir.h"

namespace pagewren {
namespace {

namespace fs = std::filesystem;
using runtime::Json;
using testing::ShellHarness;
using testing::TempDir;

constexpr int kRounds = 3000;
constexpr auto kLongest = std::chrono::seconds(20);

std::string read_text(const fs::path& path) {
  auto bytes = testing::read_bytes(path);
  return {bytes.begin(), bytes.end()};
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

// Exchanges two names in a loop until it goes; they stand as they began
// afterwards.
class Exchanger {
 public:
  Exchanger(fs::path one, fs::path two) : one_(std::move(one)), two_(std::move(two)) {
    thread_ = std::thread([this] {
      while (!done_.load()) {
        if (::renameat2(AT_FDCWD, one_.c_str(), AT_FDCWD, two_.c_str(), RENAME_EXCHANGE) == 0) ++exchanges_;
      }
    });
  }
  ~Exchanger() { stop(); }
  long stop() {
    if (thread_.joinable()) {
      done_ = true;
      thread_.join();
      if (exchanges_ % 2 != 0) ::renameat2(AT_FDCWD, one_.c_str(), AT_FDCWD, two_.c_str(), RENAME_EXCHANGE);
    }
    return exchanges_;
  }

 private:
  fs::path one_, two_;
  std::atomic<bool> done_{false};
  long exchanges_ = 0;
  std::thread thread_;
};

FileDescriptor sealed_body(const std::string& text) {
  FileDescriptor memfd(::memfd_create("body", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  EXPECT_EQ(::write(memfd.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  EXPECT_EQ(::fcntl(memfd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE), 0);
  return memfd;
}

// docs/d/a.hwp is granted; docs/dl leads to docs/other/d, whose a.hwp is
// not. Reads through the page's command and by the walk that stands in for
// openat2; in the second half also saves, from memory and from a sealed body
// (the fast lane's).
TEST(FolderSwap, AGrantedPathNeverReadsOrWritesTheFolderALinkLeadsTo) {
  ShellHarness shell;
  TempDir dir;
  const std::string never_granted = "a file the window was never given";
  const fs::path doc = dir.write("docs/d/a.hwp", "granted at first");
  const fs::path other = dir.write("docs/other/d/a.hwp", never_granted);
  fs::create_directory_symlink("other/d", dir / "docs/dl");
  ASSERT_TRUE(deliver_open(shell.app(), "main", doc));
  const std::string from_body = "granted from a sealed body";
  const FileDescriptor body = sealed_body(from_body);
  const auto body_bytes = testing::bytes_of(from_body);
  const auto memory_bytes = testing::bytes_of("granted from memory");

  long read_right = 0, read_wrong = 0, walked_right = 0, walked_wrong = 0, saved = 0, rounds = 0;
  std::map<std::string, int> refusals;
  auto granted = [](const std::string& text) { return text.starts_with("granted"); };
  Exchanger exchanger(dir / "docs/d", dir / "docs/dl");
  const auto deadline = std::chrono::steady_clock::now() + kLongest;
  for (; rounds < kRounds && std::chrono::steady_clock::now() < deadline; ++rounds) {
    const auto reply = shell.invoke("read_file", Json{{"path", doc.string()}});
    if (auto bytes = testing::bytes_reply(reply)) {
      (granted(std::string(bytes->begin(), bytes->end())) ? read_right : read_wrong)++;
    } else {
      ASSERT_TRUE(testing::rejection(reply));
      ++refusals[*testing::rejection(reply)];
    }

    if (auto walked = open_without_links_by_walk(doc, O_RDONLY | O_CLOEXEC)) {
      char start[8] = {};
      const bool right = ::pread(walked->get(), start, sizeof start, 0) == sizeof start &&
                         granted(std::string(start, sizeof start));
      (right ? walked_right : walked_wrong)++;
    }

    // Reads alone first: a save that went astray would make the other file
    // look granted.
    if (rounds < kRounds / 2) continue;
    const Content content = rounds % 2 == 0 ? Content(body_bytes, body.get()) : Content(memory_bytes);
    if (auto written = shell.host().save_over("main", doc, content)) {
      ++saved;
    } else {
      ++refusals[written.error()];
    }
  }
  const long exchanges = exchanger.stop();

  std::string tally;
  for (const auto& [sentence, count] : refusals) tally += "\n  " + std::to_string(count) + " × " + sentence;
  SCOPED_TRACE(std::to_string(rounds) + " rounds, " + std::to_string(exchanges) + " exchanges; read " +
               std::to_string(read_right) + ", walked " + std::to_string(walked_right) + ", saved " +
               std::to_string(saved) + "; refused:" + tally);
  EXPECT_EQ(read_wrong, 0);
  EXPECT_EQ(walked_wrong, 0);
  // A refusal says the path is not granted (its links resolved elsewhere),
  // or that the read or the write found a link on its way, or that the
  // file opened is not the one checked.
  for (const auto& [sentence, count] : refusals) {
    EXPECT_TRUE(sentence == "열기 요청으로 들어온 파일만 읽을 수 있어요." ||
                sentence == "열기 요청으로 들어온 파일에만 저장할 수 있어요." ||
                sentence == "파일을 쓰지 못했어요: 파일이 있는 폴더가 링크로 바뀌었어요." ||
                sentence.starts_with("파일을 읽지 못했어요: "))
        << sentence;
  }
  EXPECT_EQ(read_text(other), never_granted);
  EXPECT_EQ(names_in(dir / "docs/other/d"), std::vector<std::string>{"a.hwp"});
  EXPECT_EQ(names_in(dir / "docs/d"), std::vector<std::string>{"a.hwp"});
  EXPECT_TRUE(granted(read_text(doc)));
  EXPECT_GE(rounds, 1000);
  EXPECT_GT(exchanges, rounds);
  EXPECT_GT(read_right, 0);
  EXPECT_GT(walked_right, 0);
  EXPECT_GT(saved, 0);
}

// The recent list's folder exchanged with a link to a folder that holds
// another list: the store keeps writing its own folder, and reads of the
// file never give the other list.
TEST(FolderSwap, TheShellsOwnFilesAreNeverReadOrWrittenThroughASwappedFolder) {
  TempDir dir;
  const auto entry = [](const std::string& key) { return RecentEntry{key, "a.hwp", 1}; };
  const std::string other_list = serialize_recent_entries({entry("/other/secret.hwp")});
  const fs::path file = dir.write("data/app/recent-documents.json", serialize_recent_entries({entry("/app/0.hwp")}));
  const fs::path other = dir.write("data/other/recent-documents.json", other_list);
  fs::create_directory_symlink("other", dir / "data/link");
  RecentStore store = RecentStore::load(file);
  const OwnFile reader(file);

  long rounds = 0, read_right = 0, read_wrong = 0;
  Exchanger exchanger(dir / "data/app", dir / "data/link");
  const auto deadline = std::chrono::steady_clock::now() + kLongest;
  for (; rounds < kRounds && std::chrono::steady_clock::now() < deadline; ++rounds) {
    store.add(entry("/app/" + std::to_string(rounds) + ".hwp"));
    if (auto text = reader.read()) {
      auto entries = parse_recent_entries(*text);
      const bool own = entries && !entries->empty() &&
                       std::all_of(entries->begin(), entries->end(),
                                   [](const RecentEntry& e) { return e.key.starts_with("/app/"); });
      (own ? read_right : read_wrong)++;
    }
  }
  const long exchanges = exchanger.stop();

  SCOPED_TRACE(std::to_string(rounds) + " rounds, " + std::to_string(exchanges) + " exchanges");
  EXPECT_EQ(read_wrong, 0);
  EXPECT_EQ(read_text(other), other_list);
  EXPECT_EQ(names_in(dir / "data/other"), std::vector<std::string>{"recent-documents.json"});
  EXPECT_GE(rounds, 1000);
  EXPECT_GT(exchanges, rounds);
  EXPECT_GT(read_right, 0);
  // Once the folder stays, the store writes its own file again.
  store.add(entry("/app/last.hwp"));
  EXPECT_EQ(read_text(file), serialize_recent_entries(store.entries()));
}

}  // namespace
}  // namespace pagewren

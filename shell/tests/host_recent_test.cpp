/*
 * Tests of the host's recent-documents list: loading it from a path, removing entries, clearing it
 * and resolving an entry. Each test starts from a fixture that writes a three-entry JSON store.
 * The first entry's file is deleted before the store is loaded, and the third names a folder, so
 * resolve meets both kinds of missing document.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/host.h"
#include "support/temp_dir.h"

namespace pagewren {
namespace {

using testing::TempDir;
using ::testing::ElementsAre;

// Reads the whole file as text so it can be compared byte for byte with what the store serialized.
std::string read_text(const std::filesystem::path& path) {
  auto bytes = testing::read_bytes(path);
  return {bytes.begin(), bytes.end()};
}

class HostRecent : public ::testing::Test {
 protected:
  void SetUp() override {
    doc_ = dir_.write("docs/a.hwp", "x");
    gone_ = dir_.write("docs/gone.hwp", "x");
    std::filesystem::create_directories(dir_ / "docs/folder.hwp");
    // Each entry is [path, display name, stamp], written in the order gone, a, folder with stamps
    // 1, 2, 3; keys() returns them in that order.
    file_ = dir_.write("data/recent.json",
                       "[\n  [\"" + gone_.native() + "\", \"gone.hwp\", 1],\n  [\"" +
                           doc_.native() + "\", \"a.hwp\", 2],\n  [\"" +
                           (dir_ / "docs/folder.hwp").native() + "\", \"folder.hwp\", 3]\n]");
    // Deleted only after the store file names it, so the list holds an entry whose document no
    // longer exists.
    std::filesystem::remove(gone_);
    host_.set_recent_path(file_);
  }

  std::vector<std::string> keys() {
    std::vector<std::string> result;
    for (const auto& e : host_.recent_list()) result.push_back(e.key);
    return result;
  }

  TempDir dir_;
  std::filesystem::path doc_, gone_, file_;
  // The host gets a null first argument and a function that always returns 42.
  Host host_{nullptr, [] { return std::uint64_t{42}; }};
};

TEST_F(HostRecent, SetPathReplacesTheStoreWithoutSaving) {
  std::string before = read_text(file_);
  EXPECT_THAT(keys(), ElementsAre(gone_.native(), doc_.native(),
                                  (dir_ / "docs/folder.hwp").native()));
  EXPECT_EQ(read_text(file_), before);

  // A path to a file that does not exist yields an empty list rather than a failure.
  host_.set_recent_path(dir_ / "other/recent.json");
  EXPECT_TRUE(host_.recent_list().empty());
  EXPECT_EQ(host_.lock()->recent.path(), dir_ / "other/recent.json");
}

TEST_F(HostRecent, RemoveSavesOnlyWhenSomethingWent) {
  std::string before = read_text(file_);
  // Removing a key that is not listed leaves the file unchanged.
  host_.recent_remove("/not/listed.hwp");
  EXPECT_EQ(read_text(file_), before);

  host_.recent_remove(doc_.native());
  EXPECT_EQ(keys().size(), 2u);
  EXPECT_EQ(read_text(file_), serialize_recent_entries(host_.recent_list()));
}

TEST_F(HostRecent, ClearAlwaysSaves) {
  host_.recent_clear();
  EXPECT_EQ(read_text(file_), "[]");
  std::filesystem::remove(file_);
  // After the file is deleted, clearing an already empty list still writes it again.
  host_.recent_clear();
  EXPECT_EQ(read_text(file_), "[]");
}

TEST_F(HostRecent, ResolveAnswersTheDocumentOrForgetsIt) {
  auto found = host_.resolve_recent(doc_.native());
  ASSERT_TRUE(found.ok());
  EXPECT_EQ(*found, doc_.native());
  EXPECT_EQ(keys().front(), gone_.native());  // neither moved nor restamped

  // A deleted path and a path that is a directory both count as missing. The first resolve fails
  // and drops the entry. The second fails with a different message because no entry is left, so
  // only doc_ remains and the file matches it.
  for (const std::filesystem::path& missing : {gone_, dir_ / "docs/folder.hwp"}) {
    auto first = host_.resolve_recent(missing.native());
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error(), "파일을 찾을 수 없어요. 최근 문서에서 지웠어요.");
    auto again = host_.resolve_recent(missing.native());
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "최근 문서에 없는 파일이에요.");
  }
  EXPECT_THAT(keys(), ElementsAre(doc_.native()));
  EXPECT_EQ(read_text(file_), serialize_recent_entries(host_.recent_list()));
}

}  // namespace
}  // namespace pagewren

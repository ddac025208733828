/*
 * Tests the recent-documents list. parse_recent_entries reads strict JSON, holding entries as
 * objects or as three-element arrays, into RecentEntry values, and serialize_recent_entries writes
 * the compact object form. RecentStore::load reads a file into a store, and each add saves the
 * whole list back to it. The cases cover which texts are read or refused, the cap of ten, the move
 * to the front on add, and rewriting of the file at the next save. They also cover files that
 * cannot be read or written, odd things at the temporary name, file permissions, linked folders,
 * and leftovers of an interrupted save.
 */
#include "recent/recent_store.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/state_files.h"
#include "support/temp_dir.h"

namespace pagewren {
namespace {

using testing::TempDir;
using ::testing::ElementsAre;
using namespace std::string_literals;

// Reads the file's exact bytes, so comparisons catch any difference in spacing or escaping.
std::string read_text(const std::filesystem::path& path) {
  auto bytes = testing::read_bytes(path);
  return {bytes.begin(), bytes.end()};
}

RecentEntry entry(std::string key, std::uint64_t at = 1) {
  // The name is the text after the last '/'. When the key has no '/', rfind gives npos, and npos +
  // 1 wraps to 0, so "k" names itself.
  std::string name = key.substr(key.rfind('/') + 1);
  return {std::move(key), std::move(name), at};
}

std::vector<std::string> keys(const std::vector<RecentEntry>& entries) {
  std::vector<std::string> result;
  for (const auto& e : entries) result.push_back(e.key);
  return result;
}

// n entries "/d/0.hwp" ... written as one file's text.
std::string file_with(int n) {
  std::vector<RecentEntry> entries;
  // openedAt equals the index, so file_with(12) holds "/d/0.hwp" … "/d/11.hwp" with times 0 … 11.
  for (int i = 0; i < n; ++i) entries.push_back(entry("/d/" + std::to_string(i) + ".hwp", i));
  return serialize_recent_entries(entries);
}

TEST(RecentReader, AcceptsTheLenientForms) {
  const RecentEntry a{"/d/a.hwp", "a.hwp", 5};
  const std::vector<std::pair<std::string, std::vector<RecentEntry>>> cases = {
      {"[]", {}},
      {" \t\r\n[]\n ", {}},
      {R"([{"key":"/d/a.hwp","name":"a.hwp","openedAt":5}])", {a}},
      {R"([{"openedAt":5,"name":"a.hwp","key":"/d/a.hwp"}])", {a}},
      {R"([["/d/a.hwp","a.hwp",5]])", {a}},
      {R"([{"x":{"key":1,"y":[1,{"z":null}]},"key":"/d/a.hwp","x":-1.5e3,"name":"a.hwp",)"
       R"("pinned":true,"openedAt":5,"n":null}])",
       {a}},
      {R"([{"key":"\/d\/\ubcf4\n","name":"\"\\","openedAt":0}])", {{"/d/보\n", "\"\\", 0}}},
      {R"([{"key":"k","name":"n","openedAt":18446744073709551615}])",
       {{"k", "n", 18446744073709551615u}}},
      {R"([["k","n",1],["k","m",2]])", {{"k", "n", 1}, {"k", "m", 2}}},  // duplicates stay
  };
  for (const auto& [text, expected] : cases) {
    auto parsed = parse_recent_entries(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(*parsed, expected) << text;
  }
}

// Refused texts include: a top level that is not one array; anything after it, including a byte
// order mark, form feed or comment; elements that are not entries; missing, repeated, null or
// wrongly typed members; and openedAt that is negative, fractional, in exponent form, zero-padded,
// quoted or above 2^64 − 1. Also refused: arrays without exactly three items, a trailing comma, a
// lone surrogate, invalid UTF-8, a raw tab, an unclosed array, 100000 nested brackets and any NUL
// byte.
TEST(RecentReader, RefusesEveryOtherText) {
  const std::vector<std::string> cases = {
      "",
      " ",
      "{}",
      "null",
      "[] x",
      "[],",
      "[][]",
      "\xEF\xBB\xBF[]",  // a byte order mark is not white space
      "\f[]",
      "/* c */[]",
      "[1]",
      "[null]",
      R"(["k"])",
      R"([{"key":"k","openedAt":1}])",
      R"([{"key":"k","key":"k","name":"n","openedAt":1}])",
      R"([{"key":"k","name":"n","openedAt":1,"openedAt":1}])",
      R"([{"key":"k","name":null,"openedAt":1}])",
      R"([{"key":1,"name":"n","openedAt":1}])",
      R"([{"key":"k","name":"n","openedAt":-1}])",
      R"([{"key":"k","name":"n","openedAt":-0}])",
      R"([{"key":"k","name":"n","openedAt":1.5}])",
      R"([{"key":"k","name":"n","openedAt":1.0}])",
      R"([{"key":"k","name":"n","openedAt":1e3}])",
      R"([{"key":"k","name":"n","openedAt":18446744073709551616}])",
      R"([{"key":"k","name":"n","openedAt":"1"}])",
      R"([{"key":"k","name":"n","openedAt":01}])",
      R"([["k","n"]])",
      R"([["k","n",1,2]])",
      R"([["k",1,"n"]])",
      R"([{"key":"k","name":"n","openedAt":1},])",
      R"([{"key":"\ud800","name":"n","openedAt":1}])",
      "[{\"key\":\"\xFF\",\"name\":\"n\",\"openedAt\":1}]",
      "[{\"key\":\"a\tb\",\"name\":\"n\",\"openedAt\":1}]",
      "[{\"key\":\"k\",\"name\":\"n\",\"openedAt\":1}",
      std::string(100000, '['),
      // A NUL byte is no end of the text, wherever it stands.
      std::string("[[\"/z.hwp\",\"z\",1]]\0 not JSON", 28),
      std::string("[]\0", 3),
      std::string("\0[]", 3),
      std::string("[[\"/z.hwp\0\",\"z\",1]]", 19),
  };
  for (const auto& text : cases) {
    // The prefix keeps the 100000-bracket case from flooding the failure message.
    EXPECT_EQ(parse_recent_entries(text), std::nullopt) << text.substr(0, 80);
  }
}

// Of twelve entries, the first ten in file order are kept (0 to 9), so entries 10 and 11 are
// dropped rather than the oldest times.
TEST(RecentReader, KeepsTheFirstTenOfALongerList) {
  auto parsed = parse_recent_entries(file_with(12));
  ASSERT_TRUE(parsed.has_value());
  ASSERT_EQ(parsed->size(), 10u);
  EXPECT_EQ(parsed->front().key, "/d/0.hwp");
  EXPECT_EQ(parsed->back().key, "/d/9.hwp");
}

TEST(RecentWriter, WritesTheCompactFormByteForByte) {
  EXPECT_EQ(serialize_recent_entries({}), "[]");
  const std::vector<RecentEntry> entries = {
      {"/문서/보고서.hwp", "보고서.hwp", 1700000000000},
      {"q\"b\\s/\b\f\n\r\t\x01\x1f\x7f", "", 0},
  };
  EXPECT_EQ(serialize_recent_entries(entries),
            "[{\"key\":\"/문서/보고서.hwp\",\"name\":\"보고서.hwp\",\"openedAt\":1700000000000},"
            "{\"key\":\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\",\"name\":\"\","
            "\"openedAt\":0}]");
  // What is written reads back as itself.
  EXPECT_EQ(parse_recent_entries(serialize_recent_entries(entries)), entries);
}

// Bad content and a missing folder both load as an empty list, but the store keeps its path, so
// the first add replaces the bad file with a one-entry list.
TEST(RecentStore, LoadKeepsThePathAndReadsBadFilesAsEmpty) {
  TempDir dir;
  const std::vector<std::string> bad = {"", "{}", "[] trailing", "not json"};
  for (const auto& text : bad) {
    auto path = dir.write("recent.json", text);
    RecentStore store = RecentStore::load(path);
    EXPECT_TRUE(store.entries().empty()) << text;
    EXPECT_EQ(store.path(), path);
    EXPECT_EQ(read_text(path), text);  // loading never writes

    store.add(entry("/d/a.hwp", 7));
    EXPECT_EQ(read_text(path), R"([{"key":"/d/a.hwp","name":"a.hwp","openedAt":7}])");
  }

  RecentStore missing = RecentStore::load(dir / "nowhere/recent.json");
  EXPECT_TRUE(missing.entries().empty());
  EXPECT_EQ(missing.path(), dir / "nowhere/recent.json");

  // A store without a path keeps its list in memory only; add still works.
  RecentStore unplaced = RecentStore::load(std::nullopt);
  EXPECT_FALSE(unplaced.path().has_value());
  unplaced.add(entry("/d/a.hwp"));
  EXPECT_EQ(unplaced.entries().size(), 1u);
}

// None of these may block, throw or read without end; a save then writes a
// good file in its place (a folder stays: it is never removed).
TEST(RecentStore, AFileThatCannotBeReadLoadsEmptyAndTheNextSaveReplacesIt) {
  const std::string valid = file_with(2);
  for (const auto& c : testing::unreadable_state_files()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir / "recent-documents.json";
    // Each case leaves the valid two-entry text in place but makes it unreadable in its own way,
    // so an empty load shows that nothing was read.
    c.make(path, valid);
    RecentStore store = RecentStore::load(path);
    EXPECT_TRUE(store.entries().empty());

    store.add(entry("/d/a.hwp", 7));
    EXPECT_THAT(keys(store.entries()), ElementsAre("/d/a.hwp"));
    if (!c.replaceable) {
      EXPECT_TRUE(std::filesystem::is_directory(path));
      continue;
    }
    // symlink_status makes a link left at the path fail this check, so the save must have put a
    // regular file there.
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
    EXPECT_EQ(read_text(path), R"([{"key":"/d/a.hwp","name":"a.hwp","openedAt":7}])");
    EXPECT_EQ(RecentStore::load(path).entries(), store.entries());
  }
}

TEST(RecentStore, AddMovesToTheFrontAndCapsAtTen) {
  TempDir dir;
  RecentStore store = RecentStore::load(dir / "deep/er/recent.json");
  // After the ten adds the order is 9 … 0. Adding "/d/3.hwp" again moves it to the front with the
  // new name and time, and the size stays 10.
  for (int i = 0; i < 10; ++i) store.add(entry("/d/" + std::to_string(i) + ".hwp", i));
  store.add({"/d/3.hwp", "renamed", 99});
  EXPECT_EQ(store.entries().front(), (RecentEntry{"/d/3.hwp", "renamed", 99}));
  EXPECT_EQ(store.entries().size(), 10u);

  // The order becomes new, 3, 9, 8, 7, 6, 5, 4, 2, 1; "/d/0.hwp", last in the list, is the one
  // dropped.
  store.add(entry("/d/new.hwp", 100));  // the eleventh drops the oldest
  EXPECT_THAT(keys(store.entries()),
              ElementsAre("/d/new.hwp", "/d/3.hwp", "/d/9.hwp", "/d/8.hwp", "/d/7.hwp",
                          "/d/6.hwp", "/d/5.hwp", "/d/4.hwp", "/d/2.hwp", "/d/1.hwp"));
  // The parent folders were made and the file mirrors the list.
  EXPECT_EQ(read_text(dir / "deep/er/recent.json"), serialize_recent_entries(store.entries()));
}

TEST(RecentStore, FileContentIsNormalisedAtTheNextSave) {
  TempDir dir;
  // Twelve entries: two are gone at the next save.
  auto twelve = dir.write("twelve.json", file_with(12));
  RecentStore store = RecentStore::load(twelve);
  // A save with no change still rewrites the file as the first ten entries, which equals
  // file_with(10).
  store.save();
  EXPECT_EQ(read_text(twelve), file_with(10));

  // Repeated keys load both; the next add of the key leaves one, in front.
  // Extra members and the array form are written back as plain objects.
  auto mixed = dir.write("mixed.json", R"([["/d/a.hwp","a.hwp",1],)"
                                       R"({"key":"/d/b.hwp","extra":[1],"name":"b.hwp","openedAt":2},)"
                                       R"({"key":"/d/a.hwp","name":"a.hwp","openedAt":3}])");
  RecentStore repeated = RecentStore::load(mixed);
  EXPECT_THAT(keys(repeated.entries()), ElementsAre("/d/a.hwp", "/d/b.hwp", "/d/a.hwp"));
  // Adding "/d/a.hwp" removes both loaded copies and puts one in front. The rewrite drops the
  // "extra" member and turns the array-form entry into an object.
  repeated.add(entry("/d/a.hwp", 4));
  EXPECT_EQ(read_text(mixed), R"([{"key":"/d/a.hwp","name":"a.hwp","openedAt":4},)"
                              R"({"key":"/d/b.hwp","name":"b.hwp","openedAt":2}])");
}

TEST(RecentStore, ASaveThatFailsLeavesTheListAndTheFile) {
  TempDir dir;
  auto blocker = dir.write("file", "a regular file");
  // The path lies under a regular file, so the save cannot make its folder. The add still changes
  // the list, and the blocking file is left as it was.
  RecentStore store = RecentStore::load(blocker / "recent.json");
  store.add(entry("/d/a.hwp"));
  EXPECT_EQ(store.entries().size(), 1u);
  EXPECT_EQ(read_text(blocker), "a regular file");
}

// Whatever stands where a save would put its temporary file, the save
// neither waits on it nor writes through it.
TEST(RecentStore, ASaveNeitherWaitsOnNorWritesThroughWhatStandsAtItsTemporaryName) {
  for (const auto& c : testing::planted_siblings()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir / "recent-documents.json";
    const auto victim = dir.write("victim.txt", "keep me");
    RecentStore store = RecentStore::load(path);
    // Planted after load, which, as the last test shows, removes a file left at the save's
    // temporary name.
    c.plant(path, victim);
    // The check fails if the add waits on what was planted, for example something that blocks an
    // open.
    EXPECT_TRUE(testing::finishes_within(5, [&] {
      store.add(entry("/d/a.hwp", 7));
      return true;
    }));
    // An unchanged victim shows that nothing was written through a link at the temporary name.
    EXPECT_EQ(read_text(victim), "keep me");
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)));
    EXPECT_EQ(read_text(path), R"([{"key":"/d/a.hwp","name":"a.hwp","openedAt":7}])");
  }
}

// The list is the shell's own file: whatever bits the old file had, the new
// one gets the shell's, readable and writable by its user, so it persists.
TEST(RecentStore, TheFileIsWrittenWithTheShellsOwnPermissions) {
  struct Case {
    mode_t umask;
    unsigned written;
  };
  // The written bits follow the umask from 0666, except that user read and write always stay.
  // Under 022 that gives 0644; under 0277 the umask alone would give 0400, but 0600 is expected.
  // The old file's bits (0000 … 0777) never carry over.
  for (const Case c : {Case{022, 0644}, Case{077, 0600}, Case{0277, 0600}}) {
    for (unsigned old : {0000u, 0200u, 0400u, 0600u, 0640u, 0777u}) {
      SCOPED_TRACE(std::to_string(c.umask) + " " + std::to_string(old));
      TempDir dir;
      const auto path = dir.write("recent-documents.json", "[]");
      ASSERT_EQ(::chmod(path.c_str(), old), 0);
      RecentStore store = RecentStore::load(path);
      const mode_t previous = ::umask(c.umask);
      store.add(entry("/d/a.hwp"));
      ::umask(previous);
      EXPECT_EQ(testing::mode_bits(path), c.written);
      // Reloading proves that the new file is readable by its user even when the old one had mode
      // 0000.
      EXPECT_THAT(keys(RecentStore::load(path).entries()), ElementsAre("/d/a.hwp"));
    }
  }
}

// A data folder reached through a link from the start (a home folder that
// is a link) is the store's folder: its links are resolved once, and the
// list is read and saved there.
TEST(RecentStore, AFolderThatIsALinkFromTheStartIsResolvedOnce) {
  TempDir dir;
  const auto real = dir.write("real/recent-documents.json", file_with(1));
  // "home" is a link to "real", so the store reads the real file through it.
  std::filesystem::create_directory_symlink(dir / "real", dir / "home");
  RecentStore store = RecentStore::load(dir / "home/recent-documents.json");
  EXPECT_THAT(keys(store.entries()), ElementsAre("/d/0.hwp"));
  store.add(entry("/d/a.hwp", 7));
  // The save writes inside "real" and leaves "home" a link instead of replacing it with a folder.
  EXPECT_EQ(read_text(real), serialize_recent_entries(store.entries()));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "home"));

  RecentStore fresh = RecentStore::load(dir / "home/new/recent-documents.json");
  // A folder made through the link ("new") is made inside "real".
  fresh.add(entry("/d/b.hwp", 8));
  EXPECT_EQ(read_text(dir / "real/new/recent-documents.json"), serialize_recent_entries(fresh.entries()));
}

// At start the temporary file of a save that never ended goes, and only it.
TEST(RecentStore, LoadingRemovesOnlyWhatAnInterruptedSaveLeft) {
  TempDir dir;
  const auto path = dir.write("recent-documents.json", file_with(2));
  // Only the exact name, the file name plus ".pagewren-tmp", counts as a leftover. The names that
  // merely resemble it must survive.
  dir.write("recent-documents.json.pagewren-tmp", "[{\"key\":\"/d/half");
  const std::vector<std::string> others = {"recent-documents.json.tmp", "recent-documents.json.pagewren-tmp.old",
                                           "other.json.pagewren-tmp"};
  for (const auto& name : others) dir.write(name, "not a leftover of this file");

  EXPECT_EQ(RecentStore::load(path).entries().size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(dir / "recent-documents.json.pagewren-tmp"));
  for (const auto& name : others) EXPECT_TRUE(std::filesystem::exists(dir / name)) << name;
  // Removing the leftover does not rewrite the list file itself.
  EXPECT_EQ(read_text(path), file_with(2));
}

}  // namespace
}  // namespace pagewren

#include "paths/paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <thread>

#include "base/file_descriptor.h"
#include "host/host.h"
#include "support/temp_dir.h"

namespace pagewren {
namespace {

using testing::bytes_of;
using testing::read_bytes;
using testing::TempDir;
using namespace std::string_literals;

std::string read_text(const fs::path& path) {
  auto bytes = read_bytes(path);
  return {bytes.begin(), bytes.end()};
}

std::vector<fs::path> leftover_siblings(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    if (item.path().native().ends_with(".pagewren-tmp")) found.push_back(item.path());
  }
  return found;
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

// ---- names and extensions ---------------------------------------------------

TEST(LowercaseExtension, FollowsTheLastComponentRules) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"Doc.HWPX", "hwpx"},
      {"/a/b/report.Hwp", "hwp"},
      {"a.tar.GZ", "gz"},
      {"dir/a.hwp/", "hwp"},     // trailing separators do not count
      {"dir/a.hwp/./", "hwp"},   // nor do "." components
      {"a.", ""},                // a trailing "." gives the empty extension
      {".hwp", std::nullopt},    // a leading "." is no extension
      {"dir/.hwp", std::nullopt},
      {"a.hwp/..", std::nullopt},
      {"..", std::nullopt},
      {"report", std::nullopt},
      {"dir.d/report", std::nullopt},
      {"/", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"x.\xC3\x84W", "\xC3\x84w"},  // only A to Z are lowered
      {"x.h\xFFwp", std::nullopt},   // not UTF-8: no extension
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(lowercase_extension(path), expected) << path;
  }
}

TEST(SafeFileName, KeepsOneTrimmedComponentWithADocumentExtension) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"../보고서.HWP ", "보고서.HWP"},
      {"old\\a.hwpx", "a.hwpx"},
      {"a/b\\c/out.pdf", "out.pdf"},
      {"..a.hwp", "a.hwp"},
      {"\t\u3000 report.hwp\u00A0\u2029\u0085", "report.hwp"},
      {"\u200Breport.hwp", "\u200Breport.hwp"},  // U+200B is not white space
      {".hwp", std::nullopt},
      {"notes.txt", std::nullopt},
      {"a.", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"folder/", std::nullopt},
      {"a.hwp/", std::nullopt},
      {"a\0b.hwp"s, std::nullopt},
      {"a\xFF.hwp", std::nullopt},
  };
  for (const auto& [suggested, expected] : cases) {
    EXPECT_EQ(safe_file_name(suggested), expected) << suggested;
  }
}

TEST(WithForcedExtension, AppendsUnlessTheExtensionAlreadyMatches) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/d/A.HWP", "/d/A.HWP"},
      {"/d/a.hwp", "/d/a.hwp"},
      {"/d/report", "/d/report.hwp"},
      {"/d/report.txt", "/d/report.txt.hwp"},
      {"/d/report.", "/d/report..hwp"},
      {"/d/a.hwpx", "/d/a.hwpx.hwp"},
  };
  for (const auto& [path, expected] : cases) {
    EXPECT_EQ(with_forced_extension(path, "hwp"), fs::path(expected)) << path;
  }
}

TEST(PercentDecode, DecodesEscapesAndRefusesEveryMalformedOne) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"%EB%B3%B4", "보"},
      {"%eb%b3%B4", "보"},
      {"a+b", "a+b"},
      {"", ""},
      {"%2Fhome%2F%EB%B3%B4.hwp", "/home/보.hwp"},
      {"plain", "plain"},
      {"%4", std::nullopt},
      {"%", std::nullopt},
      {"ab%", std::nullopt},
      {"%zz", std::nullopt},
      {"%4g", std::nullopt},
      {"%g4", std::nullopt},
      {"%FF", std::nullopt},
      {"%EB%B3", std::nullopt},      // a cut sequence
      {"%C0%AF", std::nullopt},      // an overlong "/"
      {"%ED%A0%80", std::nullopt},   // a surrogate
      {"%00", std::nullopt},         // never a path or a name
      {"a\0b"s, std::nullopt},
      {"\xFF", std::nullopt},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(percent_decode(value), expected) << value;
  }
}

// ---- text forms ------------------------------------------------------------

TEST(LossyUtf8, ReplacesEachMaximalInvalidSubpartOnce) {
  const std::string r = "\uFFFD";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"보고서", "보고서"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xC0\xAF", r + r},                   // C0 can never start a sequence
      {"\xE0\x80\x80", r + r + r},           // E0 needs A0..BF next
      {"\xED\xA0\x80", r + r + r},           // surrogates
      {"\xF4\x90\x80\x80", r + r + r + r},   // above U+10FFFF
      {"\xF0\x9F\x98", r},                   // one cut sequence
      {"\xE2\x82" "x", r + "x"},
      {"\xE2\x82\xE2\x82\xAC", r + "€"},
      {"\x80\x80", r + r},
      {"\xF8\x88\x80\x80\x80", r + r + r + r + r},
  };
  for (const auto& [bytes, expected] : cases) {
    EXPECT_EQ(lossy_utf8(bytes), expected);
  }
}

TEST(DisplayPath, RepairsBytesAndDropsAVerbatimDrivePrefix) {
  EXPECT_EQ(display_path("/home/u/\xEB\xB3\xB4\xFF.hwp"), "/home/u/보\uFFFD.hwp");
  EXPECT_EQ(display_path("\\\\?\\C:\\docs\\a.hwp"), "C:\\docs\\a.hwp");
  EXPECT_EQ(display_path("\\\\?\\UNC\\server\\a.hwp"), "\\\\?\\UNC\\server\\a.hwp");
  EXPECT_EQ(display_path("\\\\?\\C"), "\\\\?\\C");
}

TEST(FileNames, LastComponentAndTemporarySibling) {
  EXPECT_EQ(file_name_text("/d/보고서.hwp"), "보고서.hwp");
  EXPECT_EQ(file_name_text("/d/x\xFE.hwp"), "x\uFFFD.hwp");
  EXPECT_EQ(file_name_text("/"), "");
  EXPECT_EQ(temporary_sibling("/d/보고서.hwp"), fs::path("/d/보고서.hwp.pagewren-tmp"));
  EXPECT_EQ(temporary_sibling("a.hwp"), fs::path("a.hwp.pagewren-tmp"));
  EXPECT_EQ(temporary_sibling("/"), fs::path("/.pagewren-tmp"));
}

TEST(OsErrorText, IsTheDescriptionAndTheNumber) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(ENOSPC), "No space left on device (os error 28)");
}

// ---- documents on disk -----------------------------------------------------

class DocumentFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("docs/Doc.HWPX", "x");
    dir_.write("docs/b.hwp", "x");
    dir_.write("docs/b.txt", "x");
    fs::create_directories(dir_ / "x.hwp");
    fs::create_symlink(dir_ / "docs/b.hwp", dir_ / "a.hwp");
    fs::create_symlink(dir_ / "docs/b.txt", dir_ / "to-text.hwp");
    fs::create_symlink(dir_ / "docs/b.hwp", dir_ / "to-doc.txt");
    fs::create_symlink(dir_ / "missing.hwp", dir_ / "dangling.hwp");
    fs::create_directory_symlink(dir_ / "docs", dir_ / "linked");
  }
  TempDir dir_;
};

TEST_F(DocumentFiles, ValidationResolvesLinksAndTestsBothExtensions) {
  const fs::path b = dir_ / "docs/b.hwp";
  const std::vector<std::pair<fs::path, Result<fs::path, DocumentPathError>>> cases = {
      {dir_ / "docs/Doc.HWPX", dir_ / "docs/Doc.HWPX"},
      {dir_ / "a.hwp", b},
      {dir_ / "linked/b.hwp", b},
      {dir_ / "linked/../docs/./b.hwp", b},
      {dir_ / "to-text.hwp", Err{DocumentPathError::NotADocument}},
      {dir_ / "to-doc.txt", Err{DocumentPathError::NotADocument}},
      {dir_ / "docs/b.txt", Err{DocumentPathError::NotADocument}},
      {dir_ / "dangling.hwp", Err{DocumentPathError::NotFound}},
      {dir_ / "x.hwp", Err{DocumentPathError::NotFound}},
      {dir_ / "nowhere/c.hwp", Err{DocumentPathError::NotFound}},
      {"/dev/null.hwp", Err{DocumentPathError::NotFound}},
      {fs::path((dir_ / "docs/b.hwp").native() + "\0.hwp"s), Err{DocumentPathError::NotADocument}},
  };
  for (const auto& [path, expected] : cases) {
    auto result = validate_document_path(path);
    ASSERT_EQ(result.ok(), expected.ok()) << path;
    if (result.ok()) {
      EXPECT_EQ(*result, *expected) << path;
    } else {
      EXPECT_EQ(result.error(), expected.error()) << path;
    }
  }
}

TEST_F(DocumentFiles, LocateFindsTheOldestHolderUnderTheCanonicalPath) {
  Host host(nullptr, [] { return std::uint64_t{0}; });
  const fs::path b = dir_ / "docs/b.hwp";
  {
    auto state = host.lock();
    state->window_state_mut("main");  // holds nothing
    state->window_state_mut("doc-1").allowed.insert(dir_ / "docs/Doc.HWPX");
    state->window_state_mut("doc-2").allowed.insert(b);
    state->window_state_mut("doc-3").allowed.insert(b);
  }
  for (const fs::path& path : {dir_ / "a.hwp", dir_ / "linked/../linked/./b.hwp"}) {
    auto located = host.locate_document(path);
    ASSERT_TRUE(located.ok()) << path;
    EXPECT_EQ(located->display_path, b.native());
    EXPECT_EQ(located->holder_label, "doc-2");
  }

  dir_.write("docs/free.hwp", "x");
  auto free = host.locate_document(dir_ / "docs/free.hwp");
  ASSERT_TRUE(free.ok());
  EXPECT_EQ(free->holder_label, std::nullopt);

  auto refused = host.locate_document(dir_ / "dangling.hwp");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), DocumentPathError::NotFound);
  EXPECT_EQ(host.lock()->windows.size(), 4u);
}

// ---- atomic writing ----------------------------------------------------------

Status write_text(const fs::path& target, std::string_view text) {
  auto bytes = bytes_of(text);
  return write_atomically(target, bytes);
}

TEST(WriteAtomically, CreatesAFileWithTheDefaultPermissions) {
  TempDir dir;
  mode_t previous = ::umask(027);
  auto written = write_text(dir / "new.hwp", "hello");
  ::umask(previous);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(read_text(dir / "new.hwp"), "hello");
  EXPECT_EQ(mode_of(dir / "new.hwp"), 0640u);
  EXPECT_THAT(leftover_siblings(dir.path()), ::testing::IsEmpty());
}

TEST(WriteAtomically, OverwritingKeepsThePermissionBits) {
  TempDir dir;
  const fs::path target = dir.write("own.hwp", "old");
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  ASSERT_TRUE(write_text(target, "new content").ok());
  EXPECT_EQ(read_text(target), "new content");
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_THAT(leftover_siblings(dir.path()), ::testing::IsEmpty());
}

TEST(WriteAtomically, ALinkTargetIsReplacedByTheNewFile) {
  TempDir dir;
  const fs::path original = dir.write("original.hwp", "original");
  ASSERT_EQ(::chmod(original.c_str(), 0604), 0);
  fs::create_symlink(original, dir / "link.hwp");

  ASSERT_TRUE(write_text(dir / "link.hwp", "through the link").ok());
  EXPECT_FALSE(fs::is_symlink(dir / "link.hwp"));
  EXPECT_EQ(read_text(dir / "link.hwp"), "through the link");
  EXPECT_EQ(mode_of(dir / "link.hwp"), 0604u);  // the linked file's bits
  EXPECT_EQ(read_text(original), "original");
}

TEST(WriteAtomically, AStaleSiblingIsReplacedAndALinkedOneNeverFollowed) {
  TempDir dir;
  const fs::path target = dir.write("doc.hwp", "old");
  const fs::path victim = dir.write("victim.txt", "keep me");
  fs::create_symlink(victim, temporary_sibling(target));

  ASSERT_TRUE(write_text(target, "new").ok());
  EXPECT_EQ(read_text(target), "new");
  EXPECT_EQ(read_text(victim), "keep me");

  dir.write("doc.hwp.pagewren-tmp", "left from a crash, longer than the new text");
  ASSERT_TRUE(write_text(target, "newer").ok());
  EXPECT_EQ(read_text(target), "newer");
  EXPECT_THAT(leftover_siblings(dir.path()), ::testing::IsEmpty());
}

// Each failure leaves the target as it was and no sibling behind.
TEST(WriteAtomically, FailuresLeaveTheTargetAndNoSibling) {
  TempDir dir;
  const fs::path target = dir.write("doc.hwp", "original bytes");
  const std::string large(64 * 1024, 'x');

  // A full file system: the process may write no more than 1 KiB per file.
  {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto written = write_text(target, large);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    ::signal(SIGXFSZ, SIG_DFL);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "파일을 쓰지 못했어요: File too large (os error 27)");
  }
  EXPECT_EQ(read_text(target), "original bytes");

  // A folder that cannot be written to even by root: its parent is a file.
  {
    auto written = write_text(target / "inner.hwp", large);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "파일을 쓰지 못했어요: Not a directory (os error 20)");
  }

  // A rename that fails: the target is a folder that holds something.
  {
    dir.write("busy.hwp/inside", "kept");
    auto written = write_text(dir / "busy.hwp", large);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "파일을 바꿔 넣지 못했어요: Is a directory (os error 21)");
    EXPECT_EQ(read_text(dir / "busy.hwp/inside"), "kept");
  }

  EXPECT_EQ(read_text(target), "original bytes");
  EXPECT_THAT(leftover_siblings(dir.path()), ::testing::IsEmpty());
}

// A body held by a sealed file is copied from it by the kernel; a source it
// cannot copy from at all leaves the bytes in memory to be written, and one
// that ends early is a failed write that leaves the target as it was.
TEST(WriteAtomically, ASealedSourceIsCopiedWholeOrTheWriteFails) {
  TempDir dir;
  const fs::path target = dir.write("doc.hwp", "original bytes");
  const std::string text(3 * 1024 * 1024 + 5, 'q');
  const auto bytes = bytes_of(text);

  FileDescriptor memfd(::memfd_create("body", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  ASSERT_EQ(::write(memfd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ASSERT_EQ(::fcntl(memfd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE), 0);
  auto written = write_atomically(target, Content(bytes, memfd.get()));
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(read_text(target), text);

  FileDescriptor folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  written = write_atomically(target, Content(bytes_of("from memory"), folder.get()));
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(read_text(target), "from memory");

  FileDescriptor shorter(::open(dir.write("short.bin", "abc").c_str(), O_RDONLY | O_CLOEXEC));
  written = write_atomically(target, Content(bytes, shorter.get()));
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "파일을 쓰지 못했어요: Input/output error (os error 5)");
  EXPECT_EQ(read_text(target), "from memory");
  EXPECT_THAT(leftover_siblings(dir.path()), ::testing::IsEmpty());
}

// A document name of `length` bytes: Hangul, then ASCII, then ".hwp".
std::string long_name(std::size_t length) {
  std::string name;
  while (name.size() + 3 + 4 <= length) name += "문";
  name.append(length - 4 - name.size(), 'a');
  return name + ".hwp";
}

// Ends a write to the target in a child process half way through (a file
// size limit whose signal ends the process): what it had made stays.
bool crash_in_a_write(const fs::path& target) {
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_DFL);
    rlimit small{1024, 1024};
    ::setrlimit(RLIMIT_FSIZE, &small);
    (void)write_text(target, std::string(64 * 1024, 'x'));
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
}

// A valid name too long for the plain sibling ("<name>.pagewren-tmp") is
// written through a shorter one, by the same rules: nothing left behind.
TEST(WriteAtomically, NamesUpToTheFolderLimitAreWrittenThroughAShorterSibling) {
  TempDir dir;
  for (std::size_t length : {242u, 243u, 250u, 255u}) {
    SCOPED_TRACE(length);
    const fs::path target = dir / long_name(length);
    ASSERT_EQ(target.filename().native().size(), length);
    auto created = write_text(target, "first");
    ASSERT_TRUE(created.ok()) << created.error();
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    auto replaced = write_text(target, "second");
    ASSERT_TRUE(replaced.ok()) << replaced.error();
    EXPECT_EQ(read_text(target), "second");
    EXPECT_EQ(mode_of(target), 0640u);
  }
  EXPECT_THAT(leftover_siblings(dir.path()), ::testing::IsEmpty());

  // Failures remove the shorter sibling too.
  const fs::path target = dir / long_name(255);
  {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto written = write_text(target, std::string(64 * 1024, 'x'));
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    ::signal(SIGXFSZ, SIG_DFL);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "파일을 쓰지 못했어요: File too large (os error 27)");
  }
  EXPECT_EQ(read_text(target), "second");
  auto too_long = write_text(dir / long_name(256), "x");
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.error(), "파일을 바꿔 넣지 못했어요: File name too long (os error 36)");
  EXPECT_THAT(leftover_siblings(dir.path()), ::testing::IsEmpty());
}

// Whose bits a write gives: a document keeps the bits of the file it
// replaces, whatever they are; a file of the shell's own gets the shell's,
// never fewer than read and write for its user.
TEST(WriteAtomically, DocumentsKeepTheirBitsAndTheShellsOwnFilesGetItsOwn) {
  const mode_t previous = ::umask(022);
  for (unsigned old : {0000u, 0200u, 0400u, 0604u, 0640u, 0777u}) {
    SCOPED_TRACE(old);
    TempDir dir;
    const fs::path document = dir.write("a.hwp", "old");
    const fs::path own = dir.write("state.json", "old");
    ASSERT_EQ(::chmod(document.c_str(), old), 0);
    ASSERT_EQ(::chmod(own.c_str(), old), 0);
    ASSERT_TRUE(write_atomically(document, bytes_of("new")).ok());
    ASSERT_TRUE(write_atomically(own, bytes_of("new"), Permissions::Own).ok());
    EXPECT_EQ(mode_of(document), old);
    EXPECT_EQ(mode_of(own), 0644u);
  }
  ::umask(previous);
}

// The folder is opened so that none of its components is a link: a canonical
// target has none, so one there was put in a folder's place after the check.
TEST(WriteAtomically, AFolderThatIsALinkIsRefusedNotFollowed) {
  TempDir dir;
  const fs::path elsewhere = dir.write("other/d/a.hwp", "never granted");
  fs::create_directory_symlink(dir / "other/d", dir / "d");
  fs::create_directory_symlink(dir / "other", dir / "up");
  for (const fs::path& target : {dir / "d/a.hwp", dir / "up/d/a.hwp"}) {
    auto written = write_text(target, "overwritten");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "파일을 쓰지 못했어요: 파일이 있는 폴더가 링크로 바뀌었어요.");
  }
  EXPECT_EQ(read_text(elsewhere), "never granted");
  EXPECT_THAT(leftover_siblings(dir.path()), ::testing::IsEmpty());

  // A path that may lead through links has its folder made canonical first.
  EXPECT_EQ(with_canonical_folder(dir / "up/d/a.hwp"), elsewhere);
  EXPECT_EQ(with_canonical_folder(dir / "up/d/new.hwp"), dir / "other/d/new.hwp");
  EXPECT_EQ(with_canonical_folder(dir / "missing/new.hwp"), dir / "missing/new.hwp");
}

// A save interrupted by the end of its process leaves its temporary file;
// the next save of the same document removes what such saves left, and
// nothing else, for the plain sibling and for the shorter one of a long name.
TEST(WriteAtomically, TheNextSaveRemovesOnlyTheLeftoversOfInterruptedSaves) {
  for (std::size_t length : {20u, 255u}) {
    SCOPED_TRACE(length);
    TempDir dir;
    const fs::path target = dir / long_name(length);
    ASSERT_TRUE(write_text(target, "first").ok());
    const bool crashed = crash_in_a_write(target);
    ASSERT_TRUE(crashed);
    ASSERT_EQ(leftover_siblings(dir.path()).size(), 1u);
    const std::string left = leftover_siblings(dir.path()).front().filename();

    // Names that only look like one: another start, another ending, another
    // case or length of the random part, a sibling of another document.
    std::vector<std::string> others = {"X" + left.substr(1), "another.hwp.pagewren-tmp"};
    const std::string start = left.substr(0, left.size() - (length == 255 ? 22 : 13));
    if (length == 255) {
      for (const char* tag : {"~0123ABCD", "~0123abc", "~0123abcg", "-0123abcd"}) {
        others.push_back(start + tag + ".pagewren-tmp");
      }
      dir.write(start + "~0123abcd.pagewren-tmp", "left by an older save");
    } else {
      others.push_back(left + ".keep");
      others.push_back(start + "~.pagewren-tmp");
    }
    for (const auto& name : others) dir.write(name, "not a leftover");

    ASSERT_TRUE(write_text(target, "second").ok());
    EXPECT_EQ(read_text(target), "second");
    EXPECT_FALSE(fs::exists(dir / left));
    if (length == 255) EXPECT_FALSE(fs::exists(dir / (start + "~0123abcd.pagewren-tmp")));
    for (const auto& name : others) EXPECT_TRUE(fs::exists(dir / name)) << name;
  }
}

TEST(WriteAtomically, ConcurrentWritesToOneTargetLeaveOneWholeVersion) {
  TempDir dir;
  const fs::path target = dir / "shared.hwp";
  const std::string first(256 * 1024, 'a');
  const std::string second(200 * 1024, 'b');
  std::atomic<int> failures{0};

  auto writer = [&](const std::string& text) {
    for (int i = 0; i < 100; ++i) {
      if (!write_text(target, text).ok()) ++failures;
    }
  };
  std::thread one(writer, std::cref(first));
  std::thread two(writer, std::cref(second));
  one.join();
  two.join();

  EXPECT_EQ(failures.load(), 0);
  std::string result = read_text(target);
  EXPECT_TRUE(result == first || result == second) << result.size();
  EXPECT_THAT(leftover_siblings(dir.path()), ::testing::IsEmpty());
}

}  // namespace
}  // namespace pagewren

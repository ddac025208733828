/*
 * Checks that a window may read or save over only the files an open request delivered to it, under
 * any spelling that resolves to the same file. It also checks how save-as and the open picker
 * complete names, check them and record what they produce. Each test builds a ShellHarness and a
 * TempDir and grants files with deliver_open. It then calls read_file, save_over, save_as or
 * pick_open_for_window on shell.host(). Each test checks the value or error sentence returned, and
 * also the window records, the recent list and the dialog calls that the harness keeps.
 */
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/host.h"
#include "host/routing.h"
#include "paths/paths.h"
#include "support/shell_harness.h"
#include "support/temp_dir.h"

namespace pagewren {
namespace {

namespace fs = std::filesystem;
using testing::bytes_of;
using testing::read_bytes;
using testing::ShellHarness;
using testing::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Whole refusal sentences for a path the window was never granted, one for reads and one for
// saves; the tests compare errors to them exactly or by prefix.
constexpr const char* kReadRefusal = "열기 요청으로 들어온 파일만 읽을 수 있어요.";
constexpr const char* kSaveRefusal = "열기 요청으로 들어온 파일에만 저장할 수 있어요.";

TEST(ReadFile, ReadsGrantedDocumentsThroughAnyFormOfTheirPath) {
  ShellHarness shell;
  TempDir dir;
  const auto doc = dir.write("sub/a.hwp", "document bytes");
  const auto empty = dir.write("sub/empty.hwp", "");
  // The directory link gives a second spelling of the granted document, so the grant has to match
  // the file a path resolves to, not the string that was delivered.
  fs::create_directory_symlink(dir / "sub", dir / "link");
  ASSERT_TRUE(deliver_open(shell.app(), "main", doc));
  // An empty file is granted too, to show that a zero-length document reads back as an empty
  // result rather than a refusal.
  ASSERT_TRUE(deliver_open(shell.app(), "main", empty));

  // Three spellings of one file: as delivered, through the link, and with . and .. segments that
  // fold back to sub/a.hwp.
  for (const fs::path& form : {doc, dir / "link" / "a.hwp", dir / "sub" / "." / ".." / "sub" / "a.hwp"}) {
    // read_file only checks the path and opens the file; read_whole takes the bytes afterwards,
    // which is what lets the next test change the file between the two.
    auto file = shell.host().read_file("main", form);
    ASSERT_TRUE(file) << form << ": " << file.error();
    EXPECT_EQ(read_whole(*file).value(), bytes_of("document bytes"));
  }
  auto none = shell.host().read_file("main", empty);
  ASSERT_TRUE(none);
  EXPECT_THAT(read_whole(*none).value(), IsEmpty());
}

// The read takes the file as it was checked: a file whose length changes
// behind the check is refused, never answered torn; a file replaced by
// another (a rename over it) is still read as it was opened.
TEST(ReadFile, AFileChangedAfterTheCheckIsRefusedNotAnsweredTorn) {
  const std::string changed = "파일을 읽지 못했어요: 읽는 동안 파일의 길이가 바뀌었어요.";
  // Each case changes the file after read_file has succeeded and before read_whole runs.
  struct Case {
    const char* name;
    std::function<void(const fs::path&, TempDir&)> change;
    std::optional<std::string> bytes;  // none: refused with `changed`
  };
  // "document" is 8 bytes, so sizes 9, 3 and 0 each differ from the length that was checked. The
  // rename swaps only the directory entry, so the file already open still yields "document".
  const Case cases[] = {
      {"grown", [](const fs::path& doc, TempDir&) { fs::resize_file(doc, 9); }, std::nullopt},
      {"shrunk", [](const fs::path& doc, TempDir&) { fs::resize_file(doc, 3); }, std::nullopt},
      {"emptied", [](const fs::path& doc, TempDir&) { fs::resize_file(doc, 0); }, std::nullopt},
      {"replaced",
       [](const fs::path& doc, TempDir& dir) { fs::rename(dir.write("other.hwp", "another text"), doc); },
       "document"},
  };
  for (const auto& c : cases) {
    // A fresh shell and folder for each case, so no grant or change from one case carries into the
    // next.
    ShellHarness shell;
    TempDir dir;
    const auto doc = dir.write("a.hwp", "document");
    ASSERT_TRUE(deliver_open(shell.app(), "main", doc));
    auto file = shell.host().read_file("main", doc);
    ASSERT_TRUE(file) << file.error();
    c.change(doc, dir);
    auto bytes = read_whole(*file);
    if (c.bytes) {
      ASSERT_TRUE(bytes) << c.name << ": " << bytes.error();
      EXPECT_EQ(*bytes, bytes_of(*c.bytes)) << c.name;
    } else {
      ASSERT_FALSE(bytes) << c.name;
      EXPECT_EQ(bytes.error(), changed) << c.name;
    }
  }
}

TEST(ReadFile, RefusesWhatTheWindowWasNotGiven) {
  ShellHarness shell;
  TempDir dir;
  const auto doc = dir.write("a.hwp", "a");
  const auto other = dir.write("b.hwp", "b");
  ASSERT_TRUE(deliver_open(shell.app(), "main", doc));
  struct Case {
    std::string label;
    fs::path path;
    std::string expected_prefix;
  };
  // doc-norecord has no record, so even main's document is refused to it. A missing path is
  // reported as not found for both labels, so the path is resolved before any grant is looked up.
  // The embedded NUL is not cut off to yield the granted doc; the whole path is not found.
  const Case cases[] = {
      {"main", other, kReadRefusal},
      {"doc-norecord", doc, kReadRefusal},
      {"main", dir / "missing.hwp", "경로를 찾을 수 없어요: "},
      {"doc-norecord", dir / "missing.hwp", "경로를 찾을 수 없어요: "},
      {"main", fs::path(doc.string() + std::string("\0/x", 3)), "경로를 찾을 수 없어요: "},
  };
  for (const auto& c : cases) {
    auto read = shell.host().read_file(c.label, c.path);
    ASSERT_FALSE(read) << c.label << " " << c.path;
    EXPECT_THAT(read.error(), StartsWith(c.expected_prefix)) << c.label << " " << c.path;
  }
  // The grant outlives the file, yet the error is not-found rather than a refusal.
  fs::remove(doc);  // granted, then gone
  auto gone = shell.host().read_file("main", doc);
  ASSERT_FALSE(gone);
  EXPECT_THAT(gone.error(), StartsWith("경로를 찾을 수 없어요: "));
  // Failed reads create no record; the only one is main's, made by deliver_open.
  EXPECT_THAT(shell.record_labels(), ElementsAre("main"));
}

TEST(ReadFile, StopsAtTheSizeLimit) {
  ShellHarness shell;
  TempDir dir;
  // Sparse files reach these sizes without writing data: at_limit is exactly the limit and over is
  // one byte past it.
  const auto at_limit = testing::sparse_file(dir / "limit.hwp", 268'435'456);
  const auto over = testing::sparse_file(dir / "over.hwp", 268'435'457);
  ASSERT_TRUE(deliver_open(shell.app(), "main", at_limit));
  ASSERT_TRUE(deliver_open(shell.app(), "main", over));

  auto too_big = shell.host().read_file("main", over);
  ASSERT_FALSE(too_big);
  // The refusal quotes the file's size in bytes.
  EXPECT_EQ(too_big.error(), "파일이 너무 커요(268435457바이트).");
  auto read = shell.host().read_file("main", at_limit);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->size, 268'435'456u);
}

TEST(ReadFile, AGrantedNameSwappedForAPipeIsRefusedWithoutWaiting) {
  ShellHarness shell;
  TempDir dir;
  const auto doc = dir.write("a.hwp", "a");
  ASSERT_TRUE(deliver_open(shell.app(), "main", doc));
  // The grant names a path, so a FIFO put under the granted name still passes the grant check; it
  // must be refused once what was opened is inspected.
  fs::remove(doc);
  ASSERT_EQ(::mkfifo(doc.c_str(), 0600), 0);
  auto read = shell.host().read_file("main", doc);  // a blocking open would never return
  ASSERT_FALSE(read);
  EXPECT_THAT(read.error(), StartsWith("파일 정보를 읽지 못했어요: "));

  fs::remove(doc);
  // A directory under the granted name is refused with the same file-information error.
  fs::create_directory(doc);
  read = shell.host().read_file("main", doc);
  ASSERT_FALSE(read);
  EXPECT_THAT(read.error(), StartsWith("파일 정보를 읽지 못했어요: "));
}

TEST(ReadAndSave, NamesThatAreNotUtf8WorkThroughTheirDisplayPath) {
  ShellHarness shell;
  TempDir dir;
  const auto doc = dir.write("\xff\xfe.hwp", "raw");
  // twin has different raw bytes from doc but is meant to share its display form, which makes the
  // display path ambiguous once both are granted.
  const auto twin = dir.write("\xfe\xff.hwp", "twin");  // another file shown the same way
  ASSERT_TRUE(deliver_open(shell.app(), "main", doc));
  const std::string shown = display_path(doc);
  // The raw name does not contain this sequence, so finding it shows that display_path rewrote the
  // invalid bytes rather than passing them through.
  ASSERT_THAT(shown, HasSubstr("\xEF\xBF\xBD"));
  // frontend_ready lists the paths the page was told about; for this file that is the display
  // form.
  EXPECT_THAT(shell.frontend_ready("main"), ElementsAre(shown));

  // While only doc is granted, the display form resolves to doc, so the read and the save reach
  // doc and leave twin as it was.
  auto read = shell.host().read_file("main", shown);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read_whole(*read).value(), bytes_of("raw"));
  ASSERT_TRUE(shell.host().save_over("main", shown, bytes_of("saved")));
  EXPECT_EQ(read_bytes(doc), bytes_of("saved"));
  EXPECT_EQ(read_bytes(twin), bytes_of("twin"));

  // Once both are granted the display path is ambiguous and names neither.
  ASSERT_TRUE(deliver_open(shell.app(), "main", twin));
  // doc-other has no grant at all and is refused as well.
  EXPECT_FALSE(shell.host().read_file("main", shown));
  EXPECT_FALSE(shell.host().read_file("doc-other", shown));
}

// A path of `length` bytes under `base`: folders of 200 bytes, then a
// document name.
fs::path path_of_length(const fs::path& base, std::size_t length) {
  // Worked example, length 4000 under a 20-byte base: 4000-20-1 = 3979 > 250, so 200-byte folders
  // (201 bytes each with the separator) are added. After 19 of them, 3979-3819 = 160 ≤ 250, and
  // that becomes the name.
  fs::path path = base;
  while (length - path.native().size() - 1 > 250) path /= std::string(200, 'd');
  const std::size_t name = length - path.native().size() - 1;
  // name-4 letters plus ".hwp" give exactly name bytes, so base, folders, separator and name add
  // up to length. The loop keeps the name at 250 bytes or fewer.
  return path / (std::string(name - 4, 'a') + ".hwp");
}

// A document that can be read can be saved over, up to the longest path the
// system takes: the temporary file is made relative to its folder, so only
// the folder's name limit applies to it.
TEST(ReadAndSave, PathsUpToTheSystemLimitAreReadAndSavedOver) {
  // SCOPED_TRACE tags any failure with the length being tried; the largest length is the one
  // closest to the limit.
  for (std::size_t length : {4000u, 4083u, 4090u, 4095u}) {
    SCOPED_TRACE(length);
    ShellHarness shell;
    TempDir dir;
    const fs::path doc = path_of_length(dir.path(), length);
    // Guards path_of_length's arithmetic; the check means nothing unless the path is exactly
    // length bytes.
    ASSERT_EQ(doc.native().size(), length);
    fs::create_directories(doc.parent_path());
    std::ofstream(doc) << "document";
    ASSERT_TRUE(deliver_open(shell.app(), "main", doc));

    auto file = shell.host().read_file("main", doc);
    ASSERT_TRUE(file) << file.error();
    EXPECT_EQ(read_whole(*file).value(), bytes_of("document"));
    auto saved = shell.host().save_over("main", doc, bytes_of("saved over"));
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(read_bytes(doc), bytes_of("saved over"));
    // The first entry in the document's folder is the document itself, so no temporary file was
    // left beside it.
    EXPECT_EQ(fs::directory_iterator(doc.parent_path())->path(), doc);  // nothing beside it
  }
}

TEST(SaveOver, WritesTheGrantedFileAndRefusesTheRest) {
  ShellHarness shell;
  TempDir dir;
  const auto doc = dir.write("real.hwp", "old");
  fs::create_symlink(doc, dir / "alias.hwp");
  // The grant is delivered through the link, and the save then writes through to real.hwp instead
  // of replacing the link with a regular file.
  ASSERT_TRUE(deliver_open(shell.app(), "main", dir / "alias.hwp"));

  ASSERT_TRUE(shell.host().save_over("main", dir / "alias.hwp", bytes_of("new")));
  EXPECT_EQ(read_bytes(doc), bytes_of("new"));
  EXPECT_TRUE(fs::is_symlink(dir / "alias.hwp"));

  const auto other = dir.write("other.hwp", "other");
  struct Case {
    std::string label;
    fs::path path;
    std::string bytes;
    std::string expected;
  };
  // The third case shows that empty content is refused even for the granted file.
  const Case cases[] = {
      {"main", other, "", kSaveRefusal},  // the grant is looked at before the content
      {"doc-norecord", doc, "x", kSaveRefusal},
      {"main", doc, "", "빈 내용은 저장하지 않아요."},
  };
  for (const auto& c : cases) {
    auto saved = shell.host().save_over(c.label, c.path, bytes_of(c.bytes));
    ASSERT_FALSE(saved) << c.label << " " << c.path;
    EXPECT_EQ(saved.error(), c.expected);
  }
  // No refused save changed either file.
  EXPECT_EQ(read_bytes(other), bytes_of("other"));
  EXPECT_EQ(read_bytes(doc), bytes_of("new"));
}

TEST(SaveAs, CompletesTheChosenNameAndRecordsDocuments) {
  TempDir dir;
  dir.write("taken.hwp", "existing");
  dir.write("replace.hwp", "existing");
  struct Case {
    std::string suggested;
    std::string chosen;  // in dir
    std::optional<std::string> written;  // in dir; none: refused
    bool granted;
  };
  // "final" gains .hwp. "taken" becomes taken.hwp, which exists, so it is refused and nothing is
  // written. A name that already carries the extension is written as given, whatever its case. A
  // .pdf suggestion writes x.pdf but grants nothing and adds nothing to the recent list. A .hwpx
  // suggestion appends .hwpx even after y.hwp.
  const Case cases[] = {
      {"보고서.hwp", "final", "final.hwp", true},
      {"보고서.hwp", "taken", std::nullopt, false},
      {"보고서.hwp", "replace.hwp", "replace.hwp", true},
      {"보고서.hwp", "upper.HWP", "upper.HWP", true},
      {"보고서.pdf", "x.pdf", "x.pdf", false},
      {"보고서.hwpx", "y.hwp", "y.hwp.hwpx", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    ShellHarness shell;
    shell.set_dirty("main", false);
    // queue sets the path the scripted dialog will answer with.
    shell.dialogs().queue(dir / c.chosen);
    auto saved = shell.host().save_as("main", c.suggested, bytes_of("saved"));
    const auto record = shell.record("main");
    if (!c.written) {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error(), "같은 이름의 파일이 이미 있어요. 다른 이름으로 저장해 주세요.");
      EXPECT_EQ(read_bytes(dir / "taken.hwp"), bytes_of("existing"));
      EXPECT_FALSE(fs::exists(dir / "taken"));
      // A refused save leaves the window's remembered folder unset.
      EXPECT_EQ(record->dir, std::nullopt);
      continue;
    }
    const fs::path target = dir / *c.written;
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, std::optional<std::string>(target.string()));
    EXPECT_EQ(read_bytes(target), bytes_of("saved"));
    EXPECT_EQ(record->dir, dir.path());
    // A written save always records the folder; the file joins allowed and the recent list only in
    // the granted cases.
    EXPECT_EQ(record->allowed.contains(target), c.granted);
    EXPECT_EQ(shell.recent().size(), c.granted ? 1u : 0u);
    if (c.granted) {
      EXPECT_EQ(shell.recent().front().key, target.string());
    }
  }
}

// A chosen folder may lead through a link (only the write itself may not):
// the file is written where it leads, and the link stays.
TEST(SaveAs, AChosenFolderThatIsALinkIsWrittenWhereItLeads) {
  ShellHarness shell;
  TempDir dir;
  // Writing kept.txt creates the real folder for the link to point to.
  dir.write("real/kept.txt", "");
  fs::create_directory_symlink(dir / "real", dir / "linked");
  shell.dialogs().queue(dir / "linked/new");
  auto saved = shell.host().save_as("main", "보고서.hwp", bytes_of("saved"));
  ASSERT_TRUE(saved) << saved.error();
  // The path returned is the resolved one under real, not the linked spelling the dialog gave.
  EXPECT_EQ(*saved, std::optional<std::string>((dir / "real/new.hwp").string()));
  EXPECT_EQ(read_bytes(dir / "real/new.hwp"), bytes_of("saved"));
  EXPECT_TRUE(fs::is_symlink(dir / "linked"));
}

TEST(SaveAs, RefusesBadNamesAndEmptyContentBeforeAnyDialog) {
  ShellHarness shell;
  struct Case {
    std::string name, bytes, expected;
  };
  const Case cases[] = {
      {"notes.txt", "x", "저장할 수 있는 파일 이름이 아니에요."},
      {"", "x", "저장할 수 있는 파일 이름이 아니에요."},
      {"a.hwp", "", "빈 내용은 저장하지 않아요."},
  };
  for (const auto& c : cases) {
    auto saved = shell.host().save_as("main", c.name, bytes_of(c.bytes));
    ASSERT_FALSE(saved) << c.name;
    EXPECT_EQ(saved.error(), c.expected);
  }
  // Bad names and empty content are refused before any dialog opens.
  EXPECT_THAT(shell.dialogs().calls(), IsEmpty());

  // The dialog gives no path here, so save_as succeeds with none and makes no record.
  auto cancelled = shell.host().save_as("main", "a.hwp", bytes_of("x"));
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(*cancelled, std::nullopt);
  EXPECT_THAT(shell.record_labels(), IsEmpty());
}

TEST(SaveAs, AsksInTheWindowFolderAndTheSavedFileIsThenHeldByTheWindow) {
  ShellHarness shell;
  TempDir dir;
  const auto opened = dir.write("docs/a.hwp", "a");
  ASSERT_TRUE(deliver_open(shell.app(), "main", opened));
  shell.dialogs().queue(dir / "docs" / "copy");
  // The suggested name is trimmed and loses its ../ part before it reaches the dialog, and the
  // extension is passed in lower case.
  auto saved = shell.host().save_as("main", " ../보고서.HWP ", bytes_of("copy"));
  ASSERT_TRUE(saved && *saved);

  const auto call = shell.dialogs().calls().at(0);
  EXPECT_TRUE(call.save);
  // The dialog opens in the folder of the document the window already holds.
  EXPECT_EQ(call.start_folder, dir / "docs");
  EXPECT_EQ(call.file_name, "보고서.HWP");
  EXPECT_EQ(call.extension, "hwp");
  EXPECT_EQ(call.label, "main");

  // Opening the saved copy finds it already held by main, so no second window opens.
  open_in_window(shell.app(), dir / "docs" / "copy.hwp");
  EXPECT_THAT(shell.app().open_windows(), ElementsAre("main"));
  EXPECT_EQ(shell.app().window_requests().size(), 2u);
}

TEST(SaveAs, NothingIsRecordedForAWindowDestroyedWhileItsDialogWasOpen) {
  ShellHarness shell;
  TempDir dir;
  shell.open_blank_window("doc-short");
  shell.set_dirty("doc-short", true);
  // The handler destroys the window while its dialog is up, so the save finishes for a window that
  // no longer exists.
  shell.dialogs().set_handler([&](const testing::ScriptedDialogs::Call&) {
    shell.app().destroy_window("doc-short");
    return std::optional<fs::path>(dir / "kept.hwp");
  });
  // The last argument lets save_as ask whether the label still has a window after the dialog. When
  // it does not, the file is still written, but no record or recent entry is made.
  auto saved = shell.host().save_as("doc-short", "kept.hwp", bytes_of("kept"), [&](std::string_view l) {
    return shell.app().has_window(l);
  });
  ASSERT_TRUE(saved && *saved);
  EXPECT_EQ(**saved, (dir / "kept.hwp").string());
  EXPECT_EQ(read_bytes(dir / "kept.hwp"), bytes_of("kept"));
  EXPECT_THAT(shell.record_labels(), IsEmpty());
  EXPECT_THAT(shell.recent(), IsEmpty());

  // The same through the command, and for the open dialog.
  shell.open_blank_window("doc-short2");
  shell.dialogs().set_handler([&](const testing::ScriptedDialogs::Call& call) {
    shell.app().destroy_window(call.label);
    return std::optional<fs::path>(dir / "kept.hwp");
  });
  // The command form takes the name from an x-name header and the content from a one-byte raw
  // body.
  shell.invoke("save_as", runtime::RawBody(runtime::Bytes{1}), "doc-short2", {{"x-name", "k.hwp"}});
  shell.open_blank_window("doc-short3");
  shell.invoke("pick_open_file", runtime::Json::object(), "doc-short3");
  // Any records left belong to doc- labels, and neither destroyed window has one.
  EXPECT_THAT(shell.record_labels(), ::testing::Each(StartsWith("doc-")));
  EXPECT_FALSE(shell.record("doc-short2"));
  EXPECT_FALSE(shell.record("doc-short3"));
}

TEST(PickOpen, ValidatesTheChoiceAndRemembersItsFolder) {
  ShellHarness shell;
  TempDir dir;
  const auto doc = dir.write("in/a.hwp", "a");
  const auto text = dir.write("in/a.txt", "t");
  struct Case {
    std::optional<fs::path> chosen;
    std::optional<std::string> expected_error;
  };
  // A cancel gives no path and no error. A text file and a folder are refused as the wrong type,
  // and a missing .hwp as not found; none of these records anything.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {text, "한글 문서(.hwp, .hwpx)만 열 수 있어요."},
      {dir / "in" / "missing.hwp", "파일을 찾을 수 없어요."},
      {dir / "in", "한글 문서(.hwp, .hwpx)만 열 수 있어요."},
  };
  for (const auto& c : cases) {
    shell.dialogs().queue(c.chosen);
    auto picked = shell.host().pick_open_for_window("main");
    if (c.expected_error) {
      ASSERT_FALSE(picked);
      EXPECT_EQ(picked.error(), *c.expected_error);
    } else {
      ASSERT_TRUE(picked);
      EXPECT_EQ(*picked, std::nullopt);
    }
  }
  EXPECT_THAT(shell.record_labels(), IsEmpty());

  // The chosen path carries a . segment: the path returned is normalised to doc, while the
  // remembered folder keeps the spelling that was chosen.
  shell.dialogs().queue(dir / "in" / "." / "a.hwp");
  auto picked = shell.host().pick_open_for_window("main");
  ASSERT_TRUE(picked && *picked);
  EXPECT_EQ(**picked, doc.string());
  EXPECT_EQ(shell.record("main")->dir, dir / "in" / ".");
  // Picking only remembers the folder; it grants nothing to main.
  EXPECT_THAT(shell.record("main")->allowed, IsEmpty());

  shell.dialogs().queue(std::nullopt);
  (void)shell.host().pick_open_for_window("main");
  // The next dialog opens in the remembered folder, while the first had no start folder.
  EXPECT_EQ(shell.dialogs().calls().back().start_folder, dir / "in" / ".");
  EXPECT_THAT(shell.dialogs().calls().front().start_folder, std::nullopt);
}

TEST(PickOpen, ADocumentWhoseNameIsNotUtf8OpensFromTheDialog) {
  ShellHarness shell;
  TempDir dir;
  const auto doc = dir.write("\xff.hwp", "raw");
  shell.dialogs().queue(doc);
  // Through the command the picked document opens in a new window, so the test takes the label
  // that window will get before invoking it.
  const std::string label = testing::label_after_next();
  ASSERT_EQ(testing::json_reply(shell.invoke("pick_open_file")), runtime::Json(nullptr));
  EXPECT_THAT(shell.frontend_ready(label), ElementsAre(display_path(doc)));
  // The new window can read the file by its display form.
  EXPECT_TRUE(shell.host().read_file(label, display_path(doc)));
}

}  // namespace
}  // namespace pagewren

/*
 * Exercises the shell's command dispatcher through ShellHarness, which stands in for the app, its
 * windows, the file dialogs and the recent-documents file. Each test builds a fresh harness and
 * usually a TempDir. It makes files readable by a window with deliver_open, then invokes commands
 * by name with a JSON or raw body and optional headers. It checks the reply (JSON, bytes or
 * rejection text) and the side effects on window records, the recent list and open windows. Labels
 * of windows a command will create are taken from label_after_next before that command runs.
 */
#include "lifecycle/commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "host/routing.h"
#include "support/shell_harness.h"
#include "support/temp_dir.h"

namespace pagewren {
namespace {

namespace fs = std::filesystem;
using runtime::Bytes;
using runtime::RawBody;
using runtime::Json;
using testing::bytes_of;
using testing::json_reply;
using testing::raw_of;
using testing::read_bytes;
using testing::rejection;
using testing::ShellHarness;
using testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The runtime's own text for the argument of the command.
std::string argument_error(std::string command, std::string key, bool boolean) {
  // An invocation that names the command but carries no arguments makes arg_bool or arg_string
  // fail for the key, which yields the runtime's exact error text for comparison.
  runtime::Invocation call;
  call.command = std::move(command);
  return boolean ? runtime::arg_bool(call, key).error() : runtime::arg_string(call, key).error();
}

// A name that differs from a real command only by case, a trailing space, a dash, camel case or
// emptiness must be declined with false.
TEST(Dispatcher, HandlesExactlyTheTwelveNames) {
  ShellHarness shell;
  for (const char* name : {"Frontend_ready", "frontend_ready ", "set-dirty", "readFile", ""}) {
    runtime::Invocation call;
    call.command = name;
    call.window_label = "main";
    call.app = &shell.app();
    EXPECT_FALSE(command_dispatcher(call)) << name;
  }
  // A declined call creates no window record and sends no event.
  EXPECT_THAT(shell.record_labels(), IsEmpty());
  EXPECT_THAT(shell.app().sent_events(), IsEmpty());
}

TEST(Commands, ArgumentsOfTheWrongTypeAreRefusedAndChangeNothing) {
  ShellHarness shell;
  TempDir dir;
  shell.frontend_ready("main");
  shell.set_dirty("main", true);
  struct Case {
    std::string command;
    runtime::InvokeBody body;
    std::string key;
    bool boolean;
  };
  // A string, a number, a missing key and a raw body each fail the boolean read for set_dirty; a
  // number, null and an array each fail the string reads.
  const Case cases[] = {
      {"set_dirty", Json{{"dirty", "false"}}, "dirty", true},
      {"set_dirty", Json{{"dirty", 0}}, "dirty", true},
      {"set_dirty", Json::object(), "dirty", true},
      {"set_dirty", RawBody(Bytes{0}), "dirty", true},
      {"recent_remove", Json{{"key", 3}}, "key", false},
      {"read_file", Json{{"path", nullptr}}, "path", false},
      {"recent_open", Json{{"key", Json::array()}}, "key", false},
  };
  for (const auto& c : cases) {
    auto reply = shell.invoke(c.command, c.body);
    EXPECT_EQ(rejection(reply), argument_error(c.command, c.key, c.boolean)) << c.command;
  }
  // main was marked dirty before the loop, so a true flag here shows that none of the refused
  // calls touched it.
  EXPECT_TRUE(shell.record("main")->dirty);
  // A numeric flag sent from a label that has no open window must neither create a record for that
  // label nor open a window.
  shell.invoke("set_dirty", Json{{"dirty", 1}}, "doc-new");
  EXPECT_FALSE(shell.record("doc-new"));
  EXPECT_THAT(shell.app().open_windows(), ElementsAre("main"));
}

TEST(Commands, MainThreadCommandsAnswerFromTheRecordsAndTheRecentList) {
  ShellHarness shell;
  TempDir dir;
  shell.host().set_recent_path(dir / "recent.json");
  const auto a = dir.write("가.hwp", "a");
  const auto b = dir.write("b.hwp", "b");
  // The two deliveries queue a then b for main; the recent list later shows b first, as the newer
  // entry.
  ASSERT_TRUE(deliver_open(shell.app(), "main", a));
  ASSERT_TRUE(deliver_open(shell.app(), "main", b));

  // The first frontend_ready drains the queued paths in delivery order, and the second finds the
  // queue already empty.
  EXPECT_EQ(json_reply(shell.invoke("frontend_ready")), Json({a.string(), b.string()}));
  EXPECT_EQ(json_reply(shell.invoke("frontend_ready")), Json::array());
  // The extra key is ignored, and the flag is still applied.
  EXPECT_EQ(json_reply(shell.invoke("set_dirty", Json{{"dirty", true}, {"extra", 1}})), Json(nullptr));
  EXPECT_TRUE(shell.record("main")->dirty);

  const auto recent = shell.recent();
  const Json listed = Json::array({{{"key", b.string()}, {"name", "b.hwp"}, {"openedAt", recent[0].opened_at}},
                                   {{"key", a.string()}, {"name", "가.hwp"}, {"openedAt", recent[1].opened_at}}});
  auto list = json_reply(shell.invoke("recent_list"));
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, listed);
  // The command's JSON must match serialize_recent_entries byte for byte, not just as equal
  // values.
  EXPECT_EQ(list->dump(), serialize_recent_entries(recent));

  // The file is back-dated by an hour so that any rewrite would show; removing an unknown key must
  // leave both the file's time and the list unchanged.
  const auto stamp = fs::last_write_time(dir / "recent.json") - std::chrono::hours(1);
  fs::last_write_time(dir / "recent.json", stamp);
  EXPECT_EQ(json_reply(shell.invoke("recent_remove", Json{{"key", "/nowhere.hwp"}})), Json(nullptr));
  EXPECT_EQ(fs::last_write_time(dir / "recent.json"), stamp);
  EXPECT_EQ(shell.recent(), recent);
  EXPECT_EQ(json_reply(shell.invoke("recent_remove", Json{{"key", a.string()}})), Json(nullptr));
  EXPECT_EQ(shell.recent().size(), 1u);
  EXPECT_EQ(json_reply(shell.invoke("recent_clear")), Json(nullptr));
  // Clearing rewrites the file as an empty JSON array rather than deleting it.
  EXPECT_EQ(read_bytes(dir / "recent.json"), bytes_of("[]"));
}

TEST(Commands, ReadFileAnswersRawBytes) {
  ShellHarness shell;
  TempDir dir;
  // NUL and 0xff bytes check that the contents come back as raw bytes, not as text.
  const auto doc = dir.write("a.hwp", std::string("\0\x01\xff", 3));
  const auto empty = dir.write("e.hwp", "");
  ASSERT_TRUE(deliver_open(shell.app(), "main", doc));
  ASSERT_TRUE(deliver_open(shell.app(), "main", empty));
  EXPECT_EQ(testing::bytes_reply(shell.invoke("read_file", Json{{"path", doc.string()}})),
            Bytes({0, 1, 0xff}));
  EXPECT_EQ(testing::bytes_reply(shell.invoke("read_file", Json{{"path", empty.string()}})), Bytes{});
  // doc was delivered to main, not to doc-1, so read permission belongs to each window separately.
  EXPECT_EQ(rejection(shell.invoke("read_file", Json{{"path", doc.string()}}, "doc-1")),
            "열기 요청으로 들어온 파일만 읽을 수 있어요.");
  // A path with a trailing NUL is reported as not found; only the prefix is checked, because
  // operating-system text follows it.
  EXPECT_THAT(rejection(shell.invoke("read_file", Json{{"path", doc.string() + std::string(1, '\0')}})),
              ::testing::Optional(StartsWith("경로를 찾을 수 없어요: ")));
}

TEST(RawSaves, HeaderThenBodyAreCheckedInOrder) {
  ShellHarness shell;
  TempDir dir;
  const auto doc = dir.write("보.hwp", "old");
  ASSERT_TRUE(deliver_open(shell.app(), "main", doc));
  // Percent-encoded form of the file's non-ASCII name; the successful save at the end shows that
  // it decodes to doc's path.
  const std::string encoded = dir.path().string() + "/%EB%B3%B4.hwp";
  const std::string no_path = "요청에 x-path 가 없어요.";
  const std::string no_name = "요청에 x-name 가 없어요.";
  const std::string no_bytes = "파일 바이트가 와야 해요.";
  struct Case {
    std::string command;
    runtime::Headers headers;
    runtime::InvokeBody body;
    std::string expected;
  };
  // The header is checked before the body: with no x-path header, even a JSON body yields no_path.
  // A malformed encoding counts as a missing header, as with raw non-ASCII, a dangling or
  // one-digit escape, non-hex digits, a byte that is not UTF-8, an encoded NUL or DEL. An empty
  // path passes the header check and fails in the filesystem.
  const Case cases[] = {
      {"save_over", {}, Json::object(), no_path},
      {"save_over", {{"x-name", encoded}}, RawBody(Bytes{1}), no_path},
      {"save_over", {{"x-path", doc.string()}}, RawBody(Bytes{1}), no_path},  // unencoded non-ASCII
      {"save_over", {{"x-path", encoded + "%"}}, RawBody(Bytes{1}), no_path},
      {"save_over", {{"x-path", encoded + "%4"}}, RawBody(Bytes{1}), no_path},
      {"save_over", {{"x-path", "%zz"}}, RawBody(Bytes{1}), no_path},
      {"save_over", {{"x-path", "%FF"}}, RawBody(Bytes{1}), no_path},
      {"save_over", {{"x-path", encoded + "%00.txt"}}, RawBody(Bytes{1}), no_path},
      {"save_over", {{"x-path", "a\x7f"}}, RawBody(Bytes{1}), no_path},
      {"save_over", {{"x-path", encoded}}, Json::object(), no_bytes},
      {"save_over", {{"x-path", encoded}}, RawBody(Bytes{}), "빈 내용은 저장하지 않아요."},
      {"save_over", {{"x-path", ""}}, RawBody(Bytes{1}), "경로를 찾을 수 없어요: No such file or directory (os error 2)"},
      {"save_as", {}, Json::object(), no_name},
      {"save_as", {{"x-name", "a.hwp"}}, Json::object(), no_bytes},
      {"save_as", {{"x-name", ""}}, RawBody(Bytes{1}), "저장할 수 있는 파일 이름이 아니에요."},
      {"save_as", {{"x-name", "notes.txt"}}, RawBody(Bytes{1}), "저장할 수 있는 파일 이름이 아니에요."},
  };
  for (const auto& c : cases) {
    auto reply = shell.invoke(c.command, c.body, "main", c.headers);
    EXPECT_EQ(rejection(reply), c.expected) << c.command << " " << ::testing::PrintToString(c.headers);
  }
  // No rejected case may write the file or open a dialog.
  EXPECT_EQ(read_bytes(doc), bytes_of("old"));
  EXPECT_THAT(shell.dialogs().calls(), IsEmpty());

  // The capitalised X-Path is accepted, so header names are matched without regard to case.
  auto saved = shell.invoke("save_over", raw_of("new"), "main", {{"X-Path", encoded}});
  EXPECT_EQ(json_reply(saved), Json(nullptr));
  EXPECT_EQ(read_bytes(doc), bytes_of("new"));
}

TEST(RawSaves, SaveAsAnswersThePathOrNullWhenCancelled) {
  ShellHarness shell;
  TempDir dir;
  // With no dialog answer queued, the dialog counts as cancelled and the reply is null.
  EXPECT_EQ(json_reply(shell.invoke("save_as", raw_of("x"), "main", {{"x-name", "a.hwp"}})),
            Json(nullptr));
  shell.dialogs().queue(dir / "tab name");
  // The suggested name is percent-decoded before it reaches the dialog, tab included, while the
  // chosen path gains the extension it lacked.
  auto saved = shell.invoke("save_as", raw_of("x"), "main", {{"x-name", "%EB%B3%B4\t.hwp"}});
  EXPECT_EQ(json_reply(saved), Json((dir / "tab name.hwp").string()));
  EXPECT_EQ(shell.dialogs().calls().back().file_name, "보\t.hwp");
}

TEST(NewWindow, TakesConsecutiveNumbersAndAFailureStillUsesOne) {
  ShellHarness shell;
  const std::string first = testing::label_after_next();
  // Skipping the four-character "doc-" prefix leaves the number; for example "doc-7" gives n = 7.
  const auto n = std::stoul(first.substr(4));
  EXPECT_EQ(json_reply(shell.invoke("new_window")), Json(nullptr));
  EXPECT_EQ(json_reply(shell.invoke("new_window")), Json(nullptr));
  // The failed creation still uses a number: the calls take n, n+1, n+2 (failed) and n+3, so n+2
  // never appears.
  shell.app().fail_window_creations(1, "화면이 없어요");
  EXPECT_EQ(rejection(shell.invoke("new_window")), "새 창을 열지 못했어요: 화면이 없어요");
  EXPECT_EQ(json_reply(shell.invoke("new_window")), Json(nullptr));
  EXPECT_THAT(shell.app().open_windows(),
              ElementsAre("main", first, document_window_label(n + 1), document_window_label(n + 3)));
  EXPECT_THAT(shell.record_labels(), IsEmpty());
  // A window that got no routed file starts with an empty pending list.
  EXPECT_EQ(shell.frontend_ready(first), std::vector<std::string>{});
}

TEST(NewWindow, CallsAtTheSameTimeGetDistinctLabels) {
  ShellHarness shell;
  std::vector<std::future<runtime::Reply>> replies;
  for (int i = 0; i < 32; ++i) replies.push_back(shell.app().invoke_async("new_window"));
  shell.app().wait_idle();
  for (auto& reply : replies) EXPECT_EQ(json_reply(reply.get()), Json(nullptr));
  const auto windows = shell.app().open_windows();
  // 32 concurrent creations plus main give 33 windows, and 33 distinct labels prove that no two
  // calls shared a number.
  EXPECT_EQ(windows.size(), 33u);
  EXPECT_EQ(std::set<std::string>(windows.begin(), windows.end()).size(), 33u);
}

TEST(PickOpenFile, RoutesTheChoiceOnAWorkerAndAnswersNull) {
  ShellHarness shell;
  TempDir dir;
  const auto doc = dir.write("a.hwp", "a");
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The handler blocks until released, so the dialog stays open while other commands run.
  shell.dialogs().set_handler([&](const testing::ScriptedDialogs::Call&) {
    released.wait();  // the user takes a while
    return std::optional<fs::path>(doc);
  });
  const std::string label = testing::label_after_next();
  auto reply = shell.app().invoke_async("pick_open_file");
  // The caller is free while the dialog is open.
  auto ready = shell.app().invoke_async("frontend_ready");
  ASSERT_EQ(ready.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(json_reply(ready.get()), Json::array());
  release.set_value();
  shell.app().wait_idle();
  EXPECT_EQ(json_reply(reply.get()), Json(nullptr));
  // The chosen file is routed to a newly created window, whose label was predicted before the
  // call.
  EXPECT_THAT(shell.frontend_ready(label), ElementsAre(doc.string()));

  // Clearing the handler makes the dialog use queued answers again.
  shell.dialogs().set_handler({});
  shell.dialogs().queue(dir / "a.txt");
  dir.write("a.txt", "t");
  // The chosen path is rejected for its extension after the dialog returns.
  EXPECT_EQ(rejection(shell.invoke("pick_open_file")), "한글 문서(.hwp, .hwpx)만 열 수 있어요.");
}

TEST(RecentOpen, OpensAKnownEntryAndReportsTheOthers) {
  ShellHarness shell;
  TempDir dir;
  const auto kept = dir.write("kept.hwp", "k");
  const auto gone = dir.write("gone.hwp", "g");
  // The delivery puts gone on the recent list; the window is then destroyed and the file deleted.
  ASSERT_TRUE(deliver_open(shell.app(), "main", gone));
  shell.app().destroy_window("main");
  fs::remove(gone);
  {
    // The inner block ends the lock on the host state once the entry is added, before any command
    // runs.
    auto state = shell.host().lock();
    state->recent.add({kept.string(), "kept.hwp", 7});
  }

  EXPECT_EQ(rejection(shell.invoke("recent_open", Json{{"key", "/never.hwp"}}, "doc-1")),
            "최근 문서에 없는 파일이에요.");
  // A listed entry whose file no longer exists is refused and also dropped from the list, which is
  // why only one entry remains below.
  EXPECT_EQ(rejection(shell.invoke("recent_open", Json{{"key", gone.string()}}, "doc-1")),
            "파일을 찾을 수 없어요. 최근 문서에서 지웠어요.");
  const std::string label = testing::label_after_next();
  EXPECT_EQ(json_reply(shell.invoke("recent_open", Json{{"key", kept.string()}}, "doc-1")), Json(nullptr));
  EXPECT_THAT(shell.frontend_ready(label), ElementsAre(kept.string()));
  EXPECT_EQ(shell.recent().size(), 1u);
}

}  // namespace
}  // namespace pagewren

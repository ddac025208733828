/*
 * Tests NativeDialogs, which turns pick_open and pick_save into FileDialogRequest records on the
 * app given through set_app and turns the queued answer into a local path. The fixture creates a
 * doc-1 window and a documents folder, and each test reads back the recorded requests. The checks
 * cover titles and filters chosen by extension, parent and start-folder rules, answer conversion,
 * and behaviour before and after set_app.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "context/app_context.h"
#include "dialogs/file_dialogs.h"
#include "runtime/mock/mock_runtime.h"

namespace pagewren {
namespace {

namespace fs = std::filesystem;
using runtime::DialogAnswer;
using runtime::FileDialogRequest;
using runtime::mock::MockApp;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Kind = FileDialogRequest::Kind;

class NativeDialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(app_.create_window({.label = "doc-1"}).ok());
    app_.set_documents_dir(fs::path("/home/me/Documents"));
    dialogs_.set_app(app_);
  }
  // Expects exactly one recorded request; if there is none it returns a default request, so the
  // caller's checks still run without reading an empty list.
  FileDialogRequest only_request() const {
    const auto requests = app_.dialog_requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? FileDialogRequest{} : requests.front();
  }

  MockApp app_{runtime::Builder{}, AppContext{}};
  NativeDialogs dialogs_;
};

TEST_F(NativeDialogsTest, OpenAsksForOneDocumentOfEitherKind) {
  // The next dialog returns the queued answer. With no start folder given, the documents folder is
  // used, and an open dialog has no preset name.
  app_.queue_dialog_answer(DialogAnswer(fs::path("/home/me/Documents/a.hwpx")));
  EXPECT_EQ(dialogs_.pick_open(std::nullopt, "doc-1"), fs::path("/home/me/Documents/a.hwpx"));
  const auto request = only_request();
  EXPECT_EQ(request.kind, Kind::Open);
  EXPECT_EQ(request.title, "열기");
  EXPECT_EQ(request.filter_name, "한글 문서 (*.hwp;*.hwpx)");
  EXPECT_THAT(request.filter_extensions, ElementsAre("hwp", "hwpx"));
  EXPECT_EQ(request.start_folder, fs::path("/home/me/Documents"));
  EXPECT_EQ(request.parent_label, "doc-1");
  EXPECT_FALSE(request.preset_name);
}

TEST_F(NativeDialogsTest, SaveIsTitledAndFilteredByTheExactExtension) {
  struct Case {
    const char* extension;
    const char* title;
    const char* filter_name;
  };
  // Matching is exact and case-sensitive: only lowercase "hwpx" and "pdf" get their own title or
  // filter name. "PDF" and "HWPX" fall back to the hwp filter name, while the extension list still
  // holds the extension as given.
  const Case cases[] = {
      {"hwpx", "다른 이름으로 저장하기", "한글 표준 문서 (*.hwpx)"},
      {"pdf", "PDF로 저장하기", "PDF 문서 (*.pdf)"},
      {"hwp", "다른 이름으로 저장하기", "한글 문서 (*.hwp)"},
      {"PDF", "다른 이름으로 저장하기", "한글 문서 (*.hwp)"},
      {"HWPX", "다른 이름으로 저장하기", "한글 문서 (*.hwp)"},
  };
  for (const auto& c : cases) {
    // The preset name, leading space included, must come back unchanged in the request.
    const std::string name = std::string(" 보고서 .") + c.extension;
    (void)dialogs_.pick_save(fs::path("/gone/folder"), name, c.extension, "doc-1");
    const auto request = app_.dialog_requests().back();
    EXPECT_EQ(request.kind, Kind::Save) << c.extension;
    EXPECT_EQ(request.title, c.title) << c.extension;
    EXPECT_EQ(request.filter_name, c.filter_name) << c.extension;
    EXPECT_THAT(request.filter_extensions, ElementsAre(c.extension));
    EXPECT_EQ(request.preset_name, name) << c.extension;
    // The start folder is handed on without being looked at.
    EXPECT_EQ(request.start_folder, fs::path("/gone/folder")) << c.extension;
    EXPECT_EQ(request.parent_label, "doc-1") << c.extension;
  }
  EXPECT_EQ(app_.dialog_requests().size(), std::size(cases));
}

TEST_F(NativeDialogsTest, AClosedWindowGetsAPanelWithoutParentAndNoDocumentsFolderNoStart) {
  // A label with no window gives no parent. With no documents folder and no start folder given, no
  // start folder is set.
  app_.set_documents_dir(std::nullopt);
  (void)dialogs_.pick_open(std::nullopt, "doc-9");
  (void)dialogs_.pick_save(std::nullopt, "a.hwp", "hwp", "doc-9");
  const auto requests = app_.dialog_requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_FALSE(request.parent_label);
    EXPECT_FALSE(request.start_folder);
  }
}

// A path answer is returned as is, even when relative. A URL answer is converted, so a remote
// host, a non-file URL or no answer at all gives nullopt.
TEST_F(NativeDialogsTest, AnswersBecomeLocalPathsOrNone) {
  struct Case {
    std::optional<DialogAnswer> answer;
    std::optional<fs::path> picked;
  };
  const Case cases[] = {
      {DialogAnswer(fs::path("relative/a.hwp")), fs::path("relative/a.hwp")},
      {DialogAnswer(std::string("file:///tmp/%EB%AC%B8%EC%84%9C.hwp")), fs::path("/tmp/문서.hwp")},
      {DialogAnswer(std::string("file://localhost/tmp/a.hwp")), fs::path("/tmp/a.hwp")},
      {DialogAnswer(std::string("file://server/a.hwp")), std::nullopt},
      {DialogAnswer(std::string("about:blank")), std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Each dialog consumes one queued answer, so the answer is queued again before pick_save.
    app_.queue_dialog_answer(c.answer);
    EXPECT_EQ(dialogs_.pick_open(std::nullopt, "doc-1"), c.picked);
    app_.queue_dialog_answer(c.answer);
    EXPECT_EQ(dialogs_.pick_save(std::nullopt, "a.hwp", "hwp", "doc-1"), c.picked);
  }
}

TEST(NativeDialogsHandle, PicksBeforeTheHandleAnswerNoneAndASecondHandleIsIgnored) {
  MockApp first{runtime::Builder{}, AppContext{}};
  MockApp second{runtime::Builder{}, AppContext{}};
  first.queue_dialog_answer(DialogAnswer(fs::path("/a.hwp")));
  NativeDialogs dialogs;
  // Before set_app, both picks return nullopt and record no request.
  EXPECT_FALSE(dialogs.pick_open(std::nullopt, "main"));
  EXPECT_FALSE(dialogs.pick_save(std::nullopt, "a.hwp", "hwp", "main"));
  EXPECT_THAT(first.dialog_requests(), IsEmpty());

  dialogs.set_app(first);
  // The second set_app is ignored: the pick still goes to first, which records the request and
  // returns its queued answer.
  dialogs.set_app(second);
  EXPECT_EQ(dialogs.pick_open(std::nullopt, "main"), fs::path("/a.hwp"));
  EXPECT_EQ(first.dialog_requests().size(), 1u);
  EXPECT_THAT(second.dialog_requests(), IsEmpty());
}

}  // namespace
}  // namespace pagewren

// File dialogs asked for from a worker: shown on the main loop as requested,
// answered there, and handed back to the waiting worker.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>

#include "open_chooser.h"
#include "runtime/gtk/facilities.h"

namespace pagewren::runtime::gtk {
namespace {

namespace fs = std::filesystem;
using pagewren::testing::open_chooser;
using std::chrono::steady_clock;

// Runs the default main context one non-blocking step at a time until done() holds. It returns
// false after 20 seconds, leaving callers to EXPECT or ASSERT on the result.
template <class Done>
bool spin_until(Done done) {
  const auto deadline = steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
  }
  return true;
}

// Returns the label of the dialog button for `response`, or an empty string when the dialog has no
// such button.
std::string button_label(gpointer dialog, gint response) {
  GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response);
  return button ? gtk_button_get_label(GTK_BUTTON(button)) : "";
}

// Every text GTK shows in the widget and the widgets inside it: labels,
// buttons and list columns.
void collect_texts(GtkWidget* widget, std::vector<std::string>& texts) {
  // Collects label texts, button labels and tree view column titles, then descends into children.
  if (GTK_IS_LABEL(widget)) texts.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
  if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget))) {
    texts.emplace_back(gtk_button_get_label(GTK_BUTTON(widget)));
  }
  if (GTK_IS_TREE_VIEW(widget)) {
    // Only the list is freed; the columns in it are not owned by this code.
    GList* columns = gtk_tree_view_get_columns(GTK_TREE_VIEW(widget));
    for (GList* each = columns; each; each = each->next) {
      if (const gchar* title = gtk_tree_view_column_get_title(GTK_TREE_VIEW_COLUMN(each->data))) {
        texts.emplace_back(title);
      }
    }
    g_list_free(columns);
  }
  if (GTK_IS_CONTAINER(widget)) {
    // forall is used rather than foreach so the internal children a composite widget such as the
    // file chooser is built from are reached as well.
    gtk_container_forall(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer data) { collect_texts(child, *static_cast<std::vector<std::string>*>(data)); },
        &texts);
  }
}
std::vector<std::string> gtk_texts(gpointer widget) {
  std::vector<std::string> texts;
  collect_texts(GTK_WIDGET(widget), texts);
  return texts;
}
// Matches substrings, so a search for "이름" is also satisfied by "이름(N):".
bool shows_text(gpointer widget, std::string_view text) {
  for (const auto& shown : gtk_texts(widget)) {
    if (shown.find(text) != std::string::npos) return true;
  }
  return false;
}

// The filter is given nothing but a display name, so it can only match on the name. For example,
// "d.hWpX" must match while "f.hwpxx" must not.
bool filter_matches(GtkFileFilter* filter, const char* name) {
  GtkFileFilterInfo info{};
  info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
  info.display_name = name;
  return gtk_file_filter_filter(filter, &info);
}

// Both helpers copy the string GTK allocated, then free it. A null result, meaning no folder or no
// file, becomes an empty string.
std::string current_folder(GtkFileChooser* chooser) {
  char* folder = gtk_file_chooser_get_current_folder(chooser);
  std::string result = folder ? folder : "";
  g_free(folder);
  return result;
}

std::string chosen_filename(GtkFileChooser* chooser) {
  char* name = gtk_file_chooser_get_filename(chooser);
  std::string result = name ? name : "";
  g_free(name);
  return result;
}

// One dialog asked for by a worker thread. A timer on the main loop counts
// its ticks, to show that the loop keeps running while the worker waits.
class AskedDialog {
 public:
  // The ticker and the worker both start straight away. The worker blocks in run() and writes
  // answer_ before setting finished_, so the main thread can read answer_ once it sees finished_.
  AskedDialog(FileDialogRequest request, DialogFacility& facility)
      : request_(std::move(request)), facility_(facility) {
    // Fires every 5 ms on the default context. It only counts while something iterates that
    // context.
    ticker_ = g_timeout_add(5, tick, this);
    worker_ = std::thread([this] {
      answer_ = facility_.run(request_);
      finished_ = true;
    });
  }
  // This cleanup only applies if the worker was never joined, for example after an early ASSERT.
  // Destroying any open chooser lets run() return, and joining prevents std::terminate, which a
  // joinable std::thread triggers when destroyed.
  ~AskedDialog() {
    if (worker_.joinable()) {
      if (GtkFileChooserDialog* dialog = open_chooser()) gtk_widget_destroy(GTK_WIDGET(dialog));
      spin_until([this] { return finished_.load(); });
      worker_.join();
    }
    // The ticker is removed in every case, because its data points at this object.
    g_source_remove(ticker_);
  }

  // Waits for a chooser to appear; if none shows up within the deadline, the failure is recorded
  // and null is returned.
  GtkFileChooserDialog* dialog() {
    EXPECT_TRUE(spin_until([] { return open_chooser() != nullptr; }));
    return open_chooser();
  }

  // The main loop goes on while the worker is still waiting for its answer.
  void expect_loop_runs_while_waiting() {
    // Five more ticks prove that the loop iterated at least five times while run() was still
    // waiting on the worker thread.
    const int before = ticks_;
    EXPECT_TRUE(spin_until([&] { return ticks_ >= before + 5; }));
    EXPECT_FALSE(finished_);
  }

  // Waits for the worker to finish and joins it. After that, the destructor skips its cleanup.
  std::optional<DialogAnswer> answer() {
    EXPECT_TRUE(spin_until([this] { return finished_.load(); }));
    worker_.join();
    return answer_;
  }

 private:
  // A static function so it can serve as a plain C timeout callback. It returns CONTINUE so the
  // source keeps firing until the destructor removes it.
  static gboolean tick(gpointer data) {
    ++static_cast<AskedDialog*>(data)->ticks_;
    return G_SOURCE_CONTINUE;
  }

  FileDialogRequest request_;
  DialogFacility& facility_;
  std::thread worker_;
  // Atomic because the worker writes it while the main thread polls it.
  std::atomic<bool> finished_{false};
  std::optional<DialogAnswer> answer_;
  guint ticker_ = 0;
  // Touched only on the main thread, by the timer and by the test, so it needs no atomic.
  int ticks_ = 0;
};

class DialogFacilityTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Turns off the accessibility bridge, and makes GSettings changes made by the chooser live
    // only in memory.
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("GSETTINGS_BACKEND", "memory", 1);
    static const fs::path data = fs::temp_directory_path() / "pagewren-dialog-test-data";
    setenv("XDG_DATA_HOME", data.c_str(), 1);  // the chooser's recent list goes there
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }

  void SetUp() override {
    // The folder is named after the process id and the test name, so concurrent runs and separate
    // tests never share files.
    folder_ = fs::temp_directory_path() /
              ("pagewren-dialog-test-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
    // The window is never shown. It only serves as the parent that "main" resolves to.
    parent_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    facility_ = std::make_unique<DialogFacility>(directory());
  }
  void TearDown() override {
    // The facility is dropped before the window its directory hands out.
    facility_.reset();
    gtk_widget_destroy(parent_);
    fs::remove_all(folder_);
  }

  WindowDirectory directory() {
    WindowDirectory windows;
    // Only "main" resolves to a window. Any other label yields null, which the save test uses to
    // stand for a window that has since closed.
    windows.window_by_label = [this](std::string_view label) -> GtkWindow* {
      return label == "main" ? GTK_WINDOW(parent_) : nullptr;
    };
    return windows;
  }

  // A request to open .hwp or .hwpx files, starting in the test's folder, with "main" as the
  // parent.
  FileDialogRequest open_request() {
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Open;
    request.title = "열기";
    request.filter_name = "한글 문서 (*.hwp;*.hwpx)";
    request.filter_extensions = {"hwp", "hwpx"};
    request.start_folder = folder_;
    request.parent_label = "main";
    return request;
  }

  fs::path folder_;
  GtkWidget* parent_ = nullptr;
  std::unique_ptr<DialogFacility> facility_;
};

TEST_F(DialogFacilityTest, OpenDialogShowsTheRequestAndAnswersTheChosenPath) {
  // The upper-case name also shows that the filter accepts extensions in any case.
  const fs::path file = folder_ / "A.HWP";
  std::ofstream(file) << "x";
  AskedDialog asked(open_request(), *facility_);
  GtkFileChooserDialog* dialog = asked.dialog();
  ASSERT_NE(dialog, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);

  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "열기");
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_OPEN);
  EXPECT_EQ(button_label(dialog, GTK_RESPONSE_CANCEL), "취소");
  EXPECT_EQ(button_label(dialog, GTK_RESPONSE_ACCEPT), "열기");
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(parent_));
  EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
  // The folder may change after the dialog appears, so the check spins until it matches.
  EXPECT_TRUE(spin_until([&] { return current_folder(chooser) == folder_.string(); }))
      << current_folder(chooser);
  // GTK's own texts, under the Korean locale the tests run in.
  for (const char* text : {"최근", "이름", "크기", "다른 위치"}) {
    EXPECT_TRUE(shows_text(dialog, text)) << text << " in " << ::testing::PrintToString(gtk_texts(dialog));
  }

  GtkFileFilter* filter = gtk_file_chooser_get_filter(chooser);
  ASSERT_NE(filter, nullptr);
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "한글 문서 (*.hwp;*.hwpx)");
  // Every case mix of the two extensions matches. A bare "hwp", a trailing ".txt" and "hwpxx" do
  // not, so only the final extension counts, and only in full.
  for (const char* name : {"A.HWP", "b.hwpx", "c.Hwp", "d.hWpX"}) {
    EXPECT_TRUE(filter_matches(filter, name)) << name;
  }
  for (const char* name : {"c.txt", "hwp", "e.hwp.txt", "f.hwpxx"}) {
    EXPECT_FALSE(filter_matches(filter, name)) << name;
  }

  asked.expect_loop_runs_while_waiting();
  // Selection may apply later, so the test waits until the chooser reports the file before
  // accepting; the answer is then that file.
  gtk_file_chooser_select_filename(chooser, file.c_str());
  ASSERT_TRUE(spin_until([&] { return chosen_filename(chooser) == file.string(); }));
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);

  auto answer = asked.answer();
  ASSERT_TRUE(answer.has_value());
  // An accepted dialog answers with the chosen path, held in the answer variant.
  EXPECT_EQ(std::get<fs::path>(*answer), file);
  EXPECT_EQ(open_chooser(), nullptr);  // destroyed once answered
}

TEST_F(DialogFacilityTest, SaveDialogShowsThePresetNameAndAnswersTheTypedPath) {
  FileDialogRequest request;
  request.kind = FileDialogRequest::Kind::Save;
  request.title = "다른 이름으로 저장하기";
  request.filter_name = "한글 표준 문서 (*.hwpx)";
  request.filter_extensions = {"hwpx"};
  request.start_folder = folder_;
  request.preset_name = "보고서 v2 (최종).hwpx";
  request.parent_label = "doc-7";  // closed in the meantime: no parent

  AskedDialog asked(request, *facility_);
  GtkFileChooserDialog* dialog = asked.dialog();
  ASSERT_NE(dialog, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);

  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "다른 이름으로 저장하기");
  EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_SAVE);
  EXPECT_EQ(button_label(dialog, GTK_RESPONSE_CANCEL), "취소");
  EXPECT_EQ(button_label(dialog, GTK_RESPONSE_ACCEPT), "저장");
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), nullptr);
  // Overwrite confirmation must be on. The part below depends on GTK asking before accepting an
  // existing name.
  EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(chooser));
  EXPECT_STREQ(gtk_file_filter_get_name(gtk_file_chooser_get_filter(chooser)),
               "한글 표준 문서 (*.hwpx)");
  char* name = gtk_file_chooser_get_current_name(chooser);
  EXPECT_STREQ(name, "보고서 v2 (최종).hwpx");
  g_free(name);
  EXPECT_TRUE(spin_until([&] { return current_folder(chooser) == folder_.string(); }));

  EXPECT_TRUE(shows_text(dialog, "이름(N):")) << ::testing::PrintToString(gtk_texts(dialog));

  // An existing name: GTK asks, in Korean, before the answer is given.
  std::ofstream(folder_ / "보고서 v2 (최종).hwpx") << "x";
  // Receives the confirmation's texts from the timer, together with whether the confirmation
  // appeared at all.
  struct Asked {
    std::vector<std::string> texts;
    bool seen = false;
  } overwrite;
  // The confirmation appears while the accept response below is still being handled, so it is
  // looked for and answered from a timer on the loop, every 50 ms.
  g_timeout_add(
      50,
      [](gpointer data) -> gboolean {
        auto* asked = static_cast<Asked*>(data);
        GList* list = gtk_window_list_toplevels();
        GtkWidget* question = nullptr;
        for (GList* each = list; each; each = each->next) {
          // Takes the last mapped message dialog among the toplevels.
          if (GTK_IS_MESSAGE_DIALOG(each->data) && gtk_widget_get_mapped(GTK_WIDGET(each->data))) {
            question = GTK_WIDGET(each->data);
          }
        }
        g_list_free(list);
        // Nothing is showing yet, so the timer keeps polling.
        if (!question) return G_SOURCE_CONTINUE;
        asked->texts = gtk_texts(question);
        asked->seen = true;
        // Accepting means replace, so the chooser's accept goes through with the existing name.
        gtk_dialog_response(GTK_DIALOG(question), GTK_RESPONSE_ACCEPT);
        return G_SOURCE_REMOVE;
      },
      &overwrite);
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  auto answer = asked.answer();
  ASSERT_TRUE(overwrite.seen);
  EXPECT_THAT(overwrite.texts, ::testing::Contains(::testing::HasSubstr("이미 있습니다")))
      << ::testing::PrintToString(overwrite.texts);
  EXPECT_THAT(overwrite.texts, ::testing::Contains("바꾸기(_R)")) << ::testing::PrintToString(overwrite.texts);
  ASSERT_TRUE(answer.has_value());
  // The answer is the existing file the user agreed to replace.
  EXPECT_EQ(std::get<fs::path>(*answer), folder_ / "보고서 v2 (최종).hwpx");
}

TEST_F(DialogFacilityTest, EveryEndButAcceptAnswersNone) {
  struct Case {
    const char* what;
    std::function<void(GtkFileChooserDialog*)> end;
  };
  // Cancel, close and destroying the dialog unanswered must each answer none. Each also starts in
  // a folder that does not exist, so a missing start folder must not stop the dialog from
  // appearing.
  const Case cases[] = {
      {"cancel button", [](auto* d) { gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL); }},
      {"escape or close", [](auto* d) { gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_DELETE_EVENT); }},
      {"destroyed unanswered", [](auto* d) { gtk_widget_destroy(GTK_WIDGET(d)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileDialogRequest request = open_request();
    request.start_folder = folder_ / "deleted meanwhile";
    AskedDialog asked(request, *facility_);
    GtkFileChooserDialog* dialog = asked.dialog();
    ASSERT_NE(dialog, nullptr);
    asked.expect_loop_runs_while_waiting();
    c.end(dialog);
    EXPECT_EQ(asked.answer(), std::nullopt);
    EXPECT_EQ(open_chooser(), nullptr);
  }
}

TEST_F(DialogFacilityTest, AskingOnTheMainLoopAnswersNoneWithoutADialog) {
  struct Probe {
    FileDialogRequest request;
    DialogFacility* facility;
    // A nested optional: the outer level says whether run() has returned yet, and the inner level
    // is its answer.
    std::optional<std::optional<DialogAnswer>> answer;
  } probe{open_request(), facility_.get(), std::nullopt};
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* probe = static_cast<Probe*>(data);
        // Calling run() on the main loop itself must answer none at once, since waiting there
        // would block the loop that has to show and answer the dialog.
        probe->answer = probe->facility->run(probe->request);
        return G_SOURCE_REMOVE;
      },
      &probe);
  ASSERT_TRUE(spin_until([&] { return probe.answer.has_value(); }));
  EXPECT_EQ(*probe.answer, std::nullopt);
  // Twenty more iterations give any dialog that was wrongly queued a chance to appear before the
  // check.
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(open_chooser(), nullptr);
}

TEST_F(DialogFacilityTest, TheEndAnswersEveryOpenDialogAsCancelledAndLaterOnesAtOnce) {
  FileDialogRequest save = open_request();
  save.kind = FileDialogRequest::Kind::Save;
  save.preset_name = "a.hwp";
  AskedDialog open(open_request(), *facility_);
  AskedDialog saving(save, *facility_);
  // Waits until both choosers are toplevels, so end() finds both dialogs open.
  ASSERT_TRUE(spin_until([] {
    int choosers = 0;
    GList* list = gtk_window_list_toplevels();
    for (GList* each = list; each; each = each->next) choosers += GTK_IS_FILE_CHOOSER_DIALOG(each->data);
    g_list_free(list);
    return choosers == 2;
  }));

  // end() answers every open dialog as cancelled and closes it.
  facility_->end();
  EXPECT_EQ(open.answer(), std::nullopt);
  EXPECT_EQ(saving.answer(), std::nullopt);
  EXPECT_EQ(open_chooser(), nullptr);

  // A request made after end() answers none straight away, without any dialog.
  AskedDialog late(open_request(), *facility_);
  EXPECT_EQ(late.answer(), std::nullopt);
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(open_chooser(), nullptr);
}

TEST_F(DialogFacilityTest, AQuestionIsModalToItsParentAndAnswersTrueOnlyForItsAcceptButton) {
  const Question question{.parent_label = "main",
                          .title = "창이 응답하지 않아요",
                          .message = "“a.hwp - Pagewren” 창이 응답하지 않아요.",
                          .detail = "자세히",
                          .accept = "저장하지 않고 닫기",
                          .decline = "기다리기"};
  // Returns the last message dialog among the toplevels, or null when none is showing.
  auto shown = [] {
    GtkWindow* found = nullptr;
    GList* list = gtk_window_list_toplevels();
    for (GList* each = list; each; each = each->next) {
      if (GTK_IS_MESSAGE_DIALOG(each->data)) found = GTK_WINDOW(each->data);
    }
    g_list_free(list);
    return found;
  };
  struct Case {
    const char* what;
    std::function<void(GtkWindow*, QuestionId)> end;
    bool expected;
  };
  // Only the accept button answers true. Cancel, close, withdrawing the question and ending the
  // facility all answer false, and each of them must also close the dialog.
  const Case cases[] = {
      {"accept", [](GtkWindow* d, QuestionId) { gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT); }, true},
      {"keep waiting", [](GtkWindow* d, QuestionId) { gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL); },
       false},
      {"closed", [](GtkWindow* d, QuestionId) { gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_DELETE_EVENT); },
       false},
      {"withdrawn", [this](GtkWindow*, QuestionId id) { facility_->withdraw(id); }, false},
      {"the app ends", [this](GtkWindow*, QuestionId) { facility_->end(); }, false},
  };
  QuestionId id = 0;
  std::vector<bool> withdrawn_first;
  // Withdrawing an id before it is asked makes the later ask with that id answer false at once,
  // without showing a dialog.
  facility_->withdraw(++id);
  facility_->ask(id, question, [&](bool accepted) { withdrawn_first.push_back(accepted); });
  EXPECT_THAT(withdrawn_first, ::testing::ElementsAre(false)) << "withdrawn before it was shown";
  EXPECT_EQ(shown(), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<bool> answers;
    // Each case asks under a fresh id.
    facility_->ask(++id, question, [&](bool accepted) { answers.push_back(accepted); });
    GtkWindow* dialog = shown();
    ASSERT_NE(dialog, nullptr);
    EXPECT_STREQ(gtk_window_get_title(dialog), "창이 응답하지 않아요");
    EXPECT_EQ(gtk_window_get_transient_for(dialog), GTK_WINDOW(parent_));
    EXPECT_TRUE(gtk_window_get_modal(dialog));
    EXPECT_EQ(button_label(dialog, GTK_RESPONSE_ACCEPT), "저장하지 않고 닫기");
    EXPECT_EQ(button_label(dialog, GTK_RESPONSE_CANCEL), "기다리기");
    c.end(dialog, id);
    // The callback must have run exactly once, and already by the time the ending call returns.
    EXPECT_THAT(answers, ::testing::ElementsAre(c.expected));
    EXPECT_EQ(shown(), nullptr);
  }
  std::vector<bool> late;
  // The last case ended the facility, so a question asked afterwards is answered false at once.
  facility_->ask(++id, question, [&](bool accepted) { late.push_back(accepted); });
  EXPECT_THAT(late, ::testing::ElementsAre(false)) << "answered at once once ended";
  EXPECT_EQ(shown(), nullptr);
}

}  // namespace
}  // namespace pagewren::runtime::gtk

// The app's file dialogs among its windows: modal to their own window only,
// and answered as cancelled when the application ends.
#include <atomic>
#include <optional>

#include "app_harness.h"
#include "open_chooser.h"

namespace pagewren::testing {
namespace {

// Builds a request filtered to hwp and hwpx, parented to the window labelled parent; save tests
// change kind on their copy.
runtime::FileDialogRequest open_request(std::string parent) {
  runtime::FileDialogRequest request;
  request.title = "열기";
  request.filter_name = "한글 문서 (*.hwp;*.hwpx)";
  request.filter_extensions = {"hwp", "hwpx"};
  request.parent_label = std::move(parent);
  return request;
}

// A dialog asked for by a task of the app, as a command would.
struct AskedByTask {
  std::atomic<bool> answered{false};
  std::optional<runtime::DialogAnswer> answer;

  // show_file_dialog runs on an app task, so it can wait for the answer while the test spins the
  // loop. answered is set only after answer is stored, so answer is read only once the flag flips.
  void ask(runtime::gtk::GtkApp& app, runtime::FileDialogRequest request) {
    app.spawn([this, &app, request = std::move(request)] {
      answer = app.show_file_dialog(request);
      answered = true;
    });
  }
};

TEST(AppDialogs, EachWindowHasItsOwnGroupAndADialogGrabsOnlyItsParentsGroup) {
  AppRun run;
  AskedByTask asked;
  run.run([&](runtime::gtk::GtkApp& app) {
    ASSERT_TRUE(app.create_window({.label = "doc-1", .title = "Pagewren"}).ok());
    // The two windows' groups differ from each other and from the default group a null window
    // reports, so a grab in one group cannot block the others.
    GtkWindowGroup* main_group = gtk_window_get_group(app.window_of("main"));
    GtkWindowGroup* doc_group = gtk_window_get_group(app.window_of("doc-1"));
    EXPECT_NE(main_group, doc_group);
    EXPECT_NE(main_group, gtk_window_get_group(nullptr));
    EXPECT_NE(doc_group, gtk_window_get_group(nullptr));

    asked.ask(app, open_request("main"));
    ASSERT_TRUE(spin_until([] { return open_chooser() != nullptr; }));
    GtkWindow* dialog = GTK_WINDOW(open_chooser());
    ASSERT_TRUE(spin_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(dialog)); }));
    EXPECT_TRUE(gtk_window_get_modal(dialog));
    EXPECT_EQ(gtk_window_get_group(dialog), main_group);
    // The grab sits only in main's group; doc-1 and the default group have none, so doc-1 stays
    // usable while main's dialog is up.
    EXPECT_EQ(gtk_window_group_get_current_grab(main_group), GTK_WIDGET(dialog));
    EXPECT_EQ(gtk_window_group_get_current_grab(doc_group), nullptr);
    EXPECT_EQ(gtk_window_group_get_current_grab(gtk_window_get_group(nullptr)), nullptr);

    // Cancelling lets the spawned task return before the run ends.
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(spin_until([&] { return asked.answered.load(); }));
  });
}

TEST(AppDialogs, ClosingAWindowEndsItsDialogsAsCancelledAndThenClosesIt) {
  AppRun run;
  AskedByTask asked;
  run.run([&](runtime::gtk::GtkApp& app) {
    ASSERT_TRUE(app.create_window({.label = "doc-1", .title = "Pagewren"}).ok());
    runtime::FileDialogRequest save = open_request("doc-1");
    save.kind = runtime::FileDialogRequest::Kind::Save;
    asked.ask(app, save);
    ASSERT_TRUE(spin_until([] { return open_chooser() != nullptr; }));
    std::optional<bool> question_answer;
    // A question in the same window, so doc-1's group holds three members: the window, the file
    // chooser and the question.
    app.ask({.parent_label = "doc-1", .title = "질문", .message = "?", .accept = "예", .decline = "아니요"},
            [&](bool accepted) { question_answer = accepted; });
    GtkWindowGroup* group = gtk_window_get_group(app.window_of("doc-1"));
    ASSERT_TRUE(spin_until([&] {
      GList* members = gtk_window_group_list_windows(group);
      const guint count = g_list_length(members);
      g_list_free(members);
      return count == 3;
    }));

    // Closing the window ends both dialogs: the file dialog answers with no path, the question as
    // declined, and main stays open.
    ASSERT_TRUE(app.close("doc-1").ok());
    ASSERT_TRUE(spin_until([&] { return app.window_of("doc-1") == nullptr; }, 5000))
        << "a close is not ignored while the window's dialogs hold its group";
    ASSERT_TRUE(spin_until([&] { return asked.answered.load() && question_answer.has_value(); }));
    EXPECT_EQ(asked.answer, std::nullopt);
    EXPECT_EQ(question_answer, false);
    EXPECT_EQ(open_chooser(), nullptr);
    EXPECT_NE(app.window_of("main"), nullptr);
  });
}

TEST(AppDialogs, TheEndOfTheAppAnswersOpenDialogsAsCancelledAndTheLoopEnds) {
  AppRun run;
  AskedByTask open_dialog, save_dialog;
  const int status = run.run(
      [&](runtime::gtk::GtkApp& app) {
        ASSERT_TRUE(app.create_window({.label = "doc-1", .title = "Pagewren"}).ok());
        open_dialog.ask(app, open_request("main"));
        runtime::FileDialogRequest save = open_request("doc-1");
        save.kind = runtime::FileDialogRequest::Kind::Save;
        save.preset_name = "a.hwp";
        save_dialog.ask(app, save);
        // Waits until both file chooser dialogs are top-level windows before ending the app.
        ASSERT_TRUE(spin_until([] {
          int choosers = 0;
          GList* list = gtk_window_list_toplevels();
          for (GList* each = list; each; each = each->next) choosers += GTK_IS_FILE_CHOOSER_DIALOG(each->data);
          g_list_free(list);
          return choosers == 2;
        }));
        // exit is called with both dialogs still open; run must still return this status.
        app.exit(0);
      },
      false);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(open_chooser(), nullptr) << "a dialog outlived the loop";
  // The answers can land after run returns, so they are awaited with a timeout.
  EXPECT_TRUE(spin_until([&] { return open_dialog.answered && save_dialog.answered; }, 5000));
  EXPECT_EQ(open_dialog.answer, std::nullopt);
  EXPECT_EQ(save_dialog.answer, std::nullopt);
  // Without the cancel the app could not end: close what a failure left.
  while (GtkFileChooserDialog* left = open_chooser()) gtk_widget_destroy(GTK_WIDGET(left));
}

}  // namespace
}  // namespace pagewren::testing

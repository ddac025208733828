/*
 * Tests how documents arriving from the desktop, start-up arguments, drops, the open dialog and
 * the recent list reach windows. A document goes to the untouched "main" window, or to a new
 * window whose label testing::label_after_next predicts. A document already granted to a live
 * window brings that window forward instead. Until a window's page reports ready, its documents
 * wait in a queue that frontend_ready hands back once; after that they arrive as "open-file"
 * events. Each case checks the resulting windows, window records, window requests, events and
 * recent list through ShellHarness.
 */
#include "host/routing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lib.h"
#include "paths/paths.h"
#include "support/shell_harness.h"
#include "support/temp_dir.h"

namespace pagewren {
namespace {

namespace fs = std::filesystem;
using runtime::Json;
using runtime::mock::RequestKind;
using runtime::mock::WindowRequest;
using testing::ShellHarness;
using testing::TempDir;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Keeps the events sent to one window label, reading each payload as the path string.
std::vector<std::string> payloads(const std::vector<runtime::mock::SentEvent>& events,
                                  std::string_view label) {
  std::vector<std::string> out;
  for (const auto& event : events) {
    if (event.label == label) out.push_back(event.payload.get<std::string>());
  }
  return out;
}

TEST(Routing, TheFirstDocumentFillsTheUntouchedMainWindowAndTheNextGetsItsOwn) {
  ShellHarness shell;
  TempDir dir;
  const auto a = dir.write("a.hwp", "A");
  const auto b = dir.write("b.HWPX", "B");
  // The page's first render: a record for "main" that is not ready is still untouched.
  ASSERT_TRUE(testing::json_reply(shell.invoke("recent_list")));
  shell.set_dirty("main", false);

  const std::string doc = testing::label_after_next();
  route_external_open(shell.app(), a);
  // The second document finds "main" taken and gets the predicted window. Neither page is ready,
  // so both wait in queues and no "open-file" event is sent.
  route_external_open(shell.app(), b);

  EXPECT_THAT(shell.app().open_windows(), ElementsAre("main", doc));
  EXPECT_THAT(shell.frontend_ready("main"), ElementsAre(a.string()));
  EXPECT_THAT(shell.frontend_ready(doc), ElementsAre(b.string()));
  EXPECT_THAT(shell.events("open-file"), IsEmpty());
  ASSERT_EQ(shell.recent().size(), 2u);
  EXPECT_EQ(shell.recent()[0].key, b.string());
  // The newest entry is b, with its name's case kept as "b.HWPX".
  EXPECT_EQ(shell.recent()[0].name, "b.HWPX");
}

TEST(Routing, QueuedDocumentsComeBackInOrderAndLaterOnesArriveAsEvents) {
  ShellHarness shell;
  TempDir dir;
  std::vector<fs::path> docs;
  for (const char* name : {"1.hwp", "2.hwp", "3.hwp", "4.hwp"}) docs.push_back(dir.write(name, "x"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(deliver_open(shell.app(), "main", docs[i]));
  // frontend_ready returns the queued paths in delivery order and empties the queue.
  EXPECT_THAT(shell.frontend_ready("main"),
              ElementsAre(docs[0].string(), docs[1].string(), docs[2].string()));

  shell.app().fail_event_sends(true);  // a failed send still leaves the document granted
  ASSERT_TRUE(deliver_open(shell.app(), "main", docs[3]));
  EXPECT_THAT(payloads(shell.events("open-file"), "main"), ElementsAre(docs[3].string()));
  // After ready, a document goes out as an event and is not queued, even when the send fails.
  EXPECT_THAT(shell.frontend_ready("main"), IsEmpty());
  EXPECT_TRUE(shell.record("main")->allowed.contains(docs[3]));
  // The record's folder becomes the document's folder.
  EXPECT_EQ(shell.record("main")->dir, dir.path());
  EXPECT_EQ(shell.recent().front().key, docs[3].string());
}

TEST(Routing, TwoStartupArgumentsFillMainThenTheFirstDocumentWindow) {
  ShellHarness shell;
  TempDir dir;
  dir.write("one.hwp", "1");
  dir.write("two.hwp", "2");
  const std::string doc = testing::label_after_next();
  // Arguments are resolved against the given folder, and "pagewren", the first argument, opens
  // nothing.
  open_startup_args(shell.app(), {"pagewren", "one.hwp", "two.hwp"}, dir.path());
  EXPECT_THAT(shell.frontend_ready("main"), ElementsAre((dir / "one.hwp").string()));
  EXPECT_THAT(shell.frontend_ready(doc), ElementsAre((dir / "two.hwp").string()));
}

TEST(Routing, AHolderNotYetReadyComesForwardAndGetsTheDocumentQueuedOnce) {
  TempDir dir;
  const auto doc = dir.write("sub/held.hwp", "H");
  fs::create_directory_symlink(dir / "sub", dir / "link");
  // All three paths name the same file: directly, through a linked folder, and with "." and "..".
  // Each must be recognised as the held document.
  const std::vector<std::pair<std::string, fs::path>> forms = {
      {"same path", doc},
      {"linked folder", dir / "link" / "held.hwp"},
      {"dotted", dir / "sub" / "." / ".." / "sub" / "held.hwp"},
  };
  using Open = std::function<void(ShellHarness&, const fs::path&)>;
  const std::vector<std::pair<std::string, Open>> sources = {
      {"desktop", [](ShellHarness& s, const fs::path& p) { route_external_open(s.app(), p); }},
      {"drop", [](ShellHarness& s, const fs::path& p) { s.app().drop_files("main", {p}); }},
      {"dialog",
       [](ShellHarness& s, const fs::path& p) {
         s.dialogs().queue(p);
         EXPECT_EQ(testing::json_reply(s.invoke("pick_open_file")), Json(nullptr));
       }},
  };
  for (const auto& [source, open] : sources) {
    for (const auto& [form, path] : forms) {
      SCOPED_TRACE(source + ", " + form);
      ShellHarness shell;
      route_external_open(shell.app(), doc);  // queued for "main", page not ready yet
      const auto recent_before = shell.recent();
      open(shell, path);
      open(shell, path);
      EXPECT_THAT(shell.app().open_windows(), ElementsAre("main"));
      const WindowRequest unminimize{RequestKind::Unminimize, "main", ""};
      const WindowRequest focus{RequestKind::Focus, "main", ""};
      // Each of the two opens brings "main" forward once, an unminimize followed by a focus.
      EXPECT_THAT(shell.app().window_requests(), ElementsAre(unminimize, focus, unminimize, focus));
      EXPECT_THAT(shell.events("open-file"), IsEmpty());
      // Re-opening a held document leaves the recent list as it was.
      EXPECT_EQ(shell.recent(), recent_before);
      // Queued once, however often it was opened before the page came.
      EXPECT_THAT(shell.frontend_ready("main"), ElementsAre(doc.string()));
    }
  }
}

// The holder may no longer show the document (closed in the page, page
// reloaded): it is handed the document again, and its page decides.
TEST(Routing, AReadyHolderIsHandedTheDocumentAgain) {
  TempDir dir;
  const auto doc = dir.write("held.hwp", "H");
  using Open = std::function<void(ShellHarness&, const fs::path&)>;
  const std::vector<std::pair<std::string, Open>> sources = {
      {"desktop", [](ShellHarness& s, const fs::path& p) { route_external_open(s.app(), p); }},
      {"drop", [](ShellHarness& s, const fs::path& p) { s.app().drop_files("main", {p}); }},
      {"dialog",
       [](ShellHarness& s, const fs::path& p) {
         s.dialogs().queue(p);
         EXPECT_EQ(testing::json_reply(s.invoke("pick_open_file")), Json(nullptr));
       }},
      {"recent",
       [](ShellHarness& s, const fs::path& p) {
         EXPECT_EQ(testing::json_reply(s.invoke("recent_open", Json{{"key", p.string()}})), Json(nullptr));
       }},
  };
  for (const auto& [source, open] : sources) {
    SCOPED_TRACE(source);
    ShellHarness shell;
    // "main" is made ready first, so the document goes to a window of its own, the holder.
    shell.frontend_ready("main");
    const std::string holder = testing::label_after_next();
    open_in_window(shell.app(), doc);
    EXPECT_THAT(shell.frontend_ready(holder), ElementsAre(doc.string()));
    const auto recent_before = shell.recent();

    open(shell, doc);
    EXPECT_THAT(shell.app().open_windows(), ElementsAre("main", holder));
    EXPECT_THAT(shell.app().window_requests(),
                ElementsAre(WindowRequest{RequestKind::Unminimize, holder, ""},
                            WindowRequest{RequestKind::Focus, holder, ""}));
    // Because the holder's page is ready, the document is sent again as an event, only to the
    // holder, and is not queued.
    EXPECT_THAT(payloads(shell.events("open-file"), holder), ElementsAre(doc.string()));
    EXPECT_THAT(payloads(shell.events("open-file"), "main"), IsEmpty());
    EXPECT_EQ(shell.recent(), recent_before);
    EXPECT_THAT(shell.frontend_ready(holder), IsEmpty());
  }
}

TEST(Routing, AHolderThatLostTheDocumentGetsNothingAgain) {
  ShellHarness shell;
  TempDir dir;
  const auto doc = dir.write("held.hwp", "H");
  const std::string holder = testing::label_after_next();
  open_in_window(shell.app(), doc);
  shell.frontend_ready(holder);
  fs::remove(doc);
  // The path now names a folder, so the second open is refused before any holder is looked at.
  fs::create_directory(doc);  // no longer a document: refused before any holder is looked at
  open_in_window(shell.app(), doc);
  EXPECT_THAT(shell.events("open-file"), IsEmpty());
  EXPECT_THAT(shell.app().window_requests(), IsEmpty());
}

TEST(Routing, ADroppedListOpensItsDocumentsInOrderAndSkipsTheRest) {
  ShellHarness shell;
  TempDir dir;
  const auto first = dir.write("first.hwp", "1");
  const auto second = dir.write("second.hwpx", "2");
  fs::create_directory(dir / "folder.hwp");
  const auto text = dir.write("notes.txt", "t");
  fs::create_symlink(text, dir / "disguised.hwp");

  const std::string doc1 = testing::label_after_next();
  // The second window's label is built from the number after the first four characters of the
  // first label, plus one.
  const std::string doc2 = document_window_label(std::stoul(doc1.substr(4)) + 1);
  // Skipped: a folder named ".hwp", a ".txt" file, a missing path, and a ".hwp" link to a text
  // file. The two real documents open in order.
  shell.app().drop_files("main", {dir / "folder.hwp", first, text, dir / "missing.hwp",
                                  dir / "disguised.hwp", second});
  // A drop on the untouched main window still opens a window of its own.
  EXPECT_THAT(shell.app().open_windows(), ElementsAre("main", doc1, doc2));
  EXPECT_FALSE(shell.record("main"));
  EXPECT_THAT(shell.frontend_ready(doc1), ElementsAre(first.string()));
  EXPECT_THAT(shell.frontend_ready(doc2), ElementsAre(second.string()));
  // Only the two opened documents reach the recent list.
  EXPECT_EQ(shell.recent().size(), 2u);
}

TEST(Routing, AFailedWindowCreationRecordsNothingAndStillUsesItsNumber) {
  ShellHarness shell;
  TempDir dir;
  const auto doc = dir.write("a.hwp", "a");
  const std::string lost = testing::label_after_next();
  const std::string next = document_window_label(std::stoul(lost.substr(4)) + 1);
  // The first creation fails. The failed window leaves no record and no recent entry.
  shell.app().fail_window_creations(1);
  shell.app().drop_files("main", {doc});
  EXPECT_THAT(shell.app().open_windows(), ElementsAre("main"));
  EXPECT_THAT(shell.record_labels(), IsEmpty());
  EXPECT_THAT(shell.recent(), IsEmpty());

  shell.app().drop_files("main", {doc});
  // The retry gets the label after the lost one, since the failed creation used up its number.
  EXPECT_THAT(shell.app().open_windows(), ElementsAre("main", next));
  const auto created = shell.app().created_windows().back();
  EXPECT_EQ(created.label, next);
  EXPECT_EQ(created.page, "index.html");
  EXPECT_EQ(created.title, "Pagewren");
  // The document window is created 1280 by 860, with a minimum of 960 by 640.
  EXPECT_EQ(std::tie(created.width, created.height, created.min_width, created.min_height),
            std::make_tuple(1280, 860, 960, 640));
  EXPECT_TRUE(created.resizable);
  EXPECT_TRUE(created.centered);
}

TEST(Routing, ADestroyedWindowTakesItsRecordAndQueueButNotTheRecentEntry) {
  ShellHarness shell;
  TempDir dir;
  const auto doc = dir.write("a.hwp", "a");
  const std::string label = testing::label_after_next();
  open_in_window(shell.app(), doc);
  shell.set_dirty("main", false);
  shell.app().focus_window(label);
  runtime::WindowEvent lost{runtime::WindowEventKind::FocusLost};
  // Losing focus does not clear the last focused label.
  shell.app().raise_window_event(label, lost);
  EXPECT_EQ(shell.host().last_focused(), label);

  shell.app().destroy_window(label);
  // Destroying the window removes its record, clears last_focused because it named that window,
  // and keeps the recent entry.
  EXPECT_THAT(shell.record_labels(), ElementsAre("main"));
  EXPECT_EQ(shell.host().last_focused(), std::nullopt);
  EXPECT_EQ(shell.recent().front().key, doc.string());
  // The document is held by nobody now: it opens again, in a new window.
  const std::string again = testing::label_after_next();
  shell.app().drop_files("main", {doc});
  // With no record granting the document, the drop opens it in a new window instead of focusing
  // one.
  EXPECT_THAT(shell.record_labels(), ElementsAre("main", again));
}

TEST(Routing, AClosedMainWindowNeverReceivesADocument) {
  ShellHarness shell;
  TempDir dir;
  const auto doc = dir.write("a.hwp", "a");
  // With "main" destroyed, an external open creates a document window instead of bringing "main"
  // back.
  shell.app().destroy_window("main");
  const std::string label = testing::label_after_next();
  route_external_open(shell.app(), doc);
  EXPECT_FALSE(shell.record("main"));
  EXPECT_THAT(shell.frontend_ready(label), ElementsAre(doc.string()));
  // Opening it again brings the window that shows it forward.
  route_external_open(shell.app(), doc);
  // The second open finds the new window holding the document and brings it forward.
  EXPECT_THAT(shell.app().window_requests(),
              ElementsAre(WindowRequest{RequestKind::Unminimize, label, ""},
                          WindowRequest{RequestKind::Focus, label, ""}));
}

TEST(Routing, AHolderWhoseWindowIsGoneIsNoHolder) {
  ShellHarness shell;
  TempDir dir;
  const auto doc = dir.write("a.hwp", "a");
  {  // a record left behind for a window that no longer exists
    auto state = shell.host().lock();
    // The record grants the document to a label with no window behind it, which is also last
    // focused.
    state->window_state_mut("doc-gone").allowed.insert(doc);
    state->last_focused = "doc-gone";
  }
  // A dirty "main" cannot take the document, so it needs a new window.
  shell.set_dirty("main", true);
  const std::string label = testing::label_after_next();
  open_in_window(shell.app(), doc);
  // The stale record and last_focused are cleared, and no request is sent to the missing window.
  EXPECT_THAT(shell.record_labels(), ElementsAre("main", label));
  EXPECT_EQ(shell.host().last_focused(), std::nullopt);
  EXPECT_THAT(shell.frontend_ready(label), ElementsAre(doc.string()));
  EXPECT_THAT(shell.app().window_requests(), IsEmpty());
}

TEST(Routing, PathsThatAreNoDocumentsAreDroppedSilently) {
  ShellHarness shell;
  TempDir dir;
  const auto text = dir.write("a.txt", "t");
  // A text file, a missing ".hwp" and a folder: the external open does nothing and deliver_open
  // returns false for each.
  for (const fs::path& path : {fs::path(text), dir / "missing.hwp", dir.path()}) {
    route_external_open(shell.app(), path);
    EXPECT_FALSE(deliver_open(shell.app(), "main", path));
  }
  EXPECT_THAT(shell.app().open_windows(), ElementsAre("main"));
  EXPECT_THAT(shell.record_labels(), IsEmpty());
  // No window, record or recent entry comes from any of them.
  EXPECT_THAT(shell.recent(), IsEmpty());
}

}  // namespace
}  // namespace pagewren

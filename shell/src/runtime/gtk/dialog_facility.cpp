// File dialogs for workers: the dialog is built and answered on the main loop
// while the asking worker waits for the answer.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "runtime/gtk/facilities.h"

namespace pagewren::runtime::gtk {
namespace {

constexpr char kCancelButton[] = "취소";
constexpr char kOpenButton[] = "열기";
constexpr char kSaveButton[] = "저장";

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using OwnedString = std::unique_ptr<char, GFree>;

// The answer a worker waits for; the first answer counts.
class PendingAnswer {
 public:
  void deliver(std::optional<DialogAnswer> answer) {
    {
      std::lock_guard lock(mutex_);
      if (done_) return;
      done_ = true;
      answer_ = std::move(answer);
    }
    answered_.notify_all();
  }

  std::optional<DialogAnswer> wait() {
    std::unique_lock lock(mutex_);
    answered_.wait(lock, [this] { return done_; });
    return std::move(answer_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable answered_;
  bool done_ = false;
  std::optional<DialogAnswer> answer_;
};

struct DialogJob {
  FileDialogRequest request;
  std::function<GtkWindow*(std::string_view)> window_by_label;
  std::shared_ptr<PendingAnswer> pending;
};

// GTK patterns are case-sensitive: "hwp" becomes "*.[hH][wW][pP]", and the
// pattern characters of an extension match only themselves.
std::string any_case_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    const auto byte = static_cast<unsigned char>(c);
    if (g_ascii_isalpha(byte)) {
      pattern += '[';
      pattern += static_cast<char>(g_ascii_tolower(byte));
      pattern += static_cast<char>(g_ascii_toupper(byte));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[') {
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

void add_filter(GtkFileChooser* chooser, const FileDialogRequest& request) {
  if (request.filter_extensions.empty()) return;
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, request.filter_name.c_str());
  for (const std::string& extension : request.filter_extensions) {
    gtk_file_filter_add_pattern(filter, any_case_pattern(extension).c_str());
  }
  gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  gtk_file_chooser_set_filter(chooser, filter);
}

std::optional<DialogAnswer> chosen(GtkFileChooser* chooser) {
  if (OwnedString path{gtk_file_chooser_get_filename(chooser)}) {
    return DialogAnswer{std::filesystem::path(path.get())};
  }
  if (OwnedString uri{gtk_file_chooser_get_uri(chooser)}) return DialogAnswer{std::string(uri.get())};
  return std::nullopt;
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto& pending = *static_cast<std::shared_ptr<PendingAnswer>*>(data);
  pending->deliver(response == GTK_RESPONSE_ACCEPT ? chosen(GTK_FILE_CHOOSER(dialog))
                                                   : std::nullopt);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// A dialog destroyed without an answer (the application closing its windows)
// is a cancel, so that the worker does not wait for ever.
void on_destroy(GtkWidget*, gpointer data) {
  (*static_cast<std::shared_ptr<PendingAnswer>*>(data))->deliver(std::nullopt);
}

void free_pending(gpointer data, GClosure*) {
  delete static_cast<std::shared_ptr<PendingAnswer>*>(data);
}

void connect_pending(GtkWidget* dialog, const char* signal, GCallback callback,
                     const std::shared_ptr<PendingAnswer>& pending) {
  g_signal_connect_data(dialog, signal, callback, new std::shared_ptr<PendingAnswer>(pending),
                        free_pending, GConnectFlags{});
}

GtkWindow* parent_of(const DialogJob& job) {
  if (!job.request.parent_label || !job.window_by_label) return nullptr;
  return job.window_by_label(*job.request.parent_label);
}

void show_dialog(const DialogJob& job) {
  const FileDialogRequest& request = job.request;
  const bool save = request.kind == FileDialogRequest::Kind::Save;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      request.title.c_str(), parent_of(job),
      save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, kCancelButton,
      GTK_RESPONSE_CANCEL, save ? kSaveButton : kOpenButton, GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);

  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  add_filter(chooser, request);
  // Used as it stands, also when the folder is gone: the chooser copes.
  if (request.start_folder) {
    gtk_file_chooser_set_current_folder(chooser, request.start_folder->c_str());
  }
  if (save) {
    if (request.preset_name) gtk_file_chooser_set_current_name(chooser, request.preset_name->c_str());
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  }

  connect_pending(dialog, "response", G_CALLBACK(on_response), job.pending);
  connect_pending(dialog, "destroy", G_CALLBACK(on_destroy), job.pending);
  gtk_widget_show(dialog);
}

gboolean show_dialog_once(gpointer data) {
  show_dialog(*static_cast<DialogJob*>(data));
  return G_SOURCE_REMOVE;
}

void free_job(gpointer data) { delete static_cast<DialogJob*>(data); }

// An idle source rather than g_main_context_invoke: invoke runs the function
// at once on a thread that can acquire the context, which would put GTK on
// the worker between two iterations of the main loop.
void post_to_main_loop(std::unique_ptr<DialogJob> job) {
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, show_dialog_once, job.release(), free_job);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace

std::optional<DialogAnswer> run_file_dialog(const FileDialogRequest& request,
                                            const WindowDirectory& windows) {
  // The main loop is dispatching on this thread: waiting here would stop the
  // loop that has to show the dialog.
  if (g_main_context_is_owner(g_main_context_default())) return std::nullopt;

  auto pending = std::make_shared<PendingAnswer>();
  post_to_main_loop(std::make_unique<DialogJob>(DialogJob{request, windows.window_by_label, pending}));
  return pending->wait();
}

}  // namespace pagewren::runtime::gtk

// File dialogs for other threads: the dialog is built and answered on the main
// loop while the asking thread waits for the answer.
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <set>
#include <mutex>
#include <utility>
#include <vector>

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

}  // namespace

struct DialogFacility::Shared {
  WindowDirectory windows;
  std::atomic<bool> ended{false};
  std::vector<GtkWidget*> open;  // main thread only
  std::map<QuestionId, GtkWidget*> questions;  // shown, main thread only
  std::set<QuestionId> withdrawn;              // before they were shown
};

namespace {

using Facility = DialogFacility::Shared;

struct DialogJob {
  FileDialogRequest request;
  std::shared_ptr<Facility> facility;
  std::shared_ptr<PendingAnswer> pending;
};

// What a shown dialog's signal handlers need.
struct DialogLink {
  std::shared_ptr<PendingAnswer> pending;
  std::weak_ptr<Facility> facility;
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
  auto& link = *static_cast<DialogLink*>(data);
  link.pending->deliver(response == GTK_RESPONSE_ACCEPT ? chosen(GTK_FILE_CHOOSER(dialog))
                                                        : std::nullopt);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// A dialog destroyed without an answer (the application ending, or closing
// its windows) is a cancel, so that the asking thread does not wait for ever.
void on_destroy(GtkWidget* dialog, gpointer data) {
  auto& link = *static_cast<DialogLink*>(data);
  link.pending->deliver(std::nullopt);
  if (auto facility = link.facility.lock()) std::erase(facility->open, dialog);
}

void free_link(gpointer data, GClosure*) { delete static_cast<DialogLink*>(data); }

void connect_link(GtkWidget* dialog, const char* signal, GCallback callback, const DialogJob& job) {
  g_signal_connect_data(dialog, signal, callback, new DialogLink{job.pending, job.facility},
                        free_link, GConnectFlags{});
}

// A parent with a window group of its own takes the dialog into that group
// (gtk_window_set_transient_for), so the dialog is modal to it alone.
GtkWindow* parent_of(const DialogJob& job) {
  const auto& window_by_label = job.facility->windows.window_by_label;
  if (!job.request.parent_label || !window_by_label) return nullptr;
  return window_by_label(*job.request.parent_label);
}

void show_dialog(const DialogJob& job) {
  if (job.facility->ended) return job.pending->deliver(std::nullopt);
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

  connect_link(dialog, "response", G_CALLBACK(on_response), job);
  connect_link(dialog, "destroy", G_CALLBACK(on_destroy), job);
  job.facility->open.push_back(dialog);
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

DialogFacility::DialogFacility(WindowDirectory windows) : shared_(std::make_shared<Shared>()) {
  shared_->windows = std::move(windows);
}

DialogFacility::~DialogFacility() { end(); }

std::optional<DialogAnswer> DialogFacility::run(const FileDialogRequest& request) {
  // The main loop is dispatching on this thread: waiting here would stop the
  // loop that has to show the dialog.
  if (shared_->ended || g_main_context_is_owner(g_main_context_default())) return std::nullopt;

  auto pending = std::make_shared<PendingAnswer>();
  post_to_main_loop(std::make_unique<DialogJob>(DialogJob{request, shared_, pending}));
  return pending->wait();
}

namespace {

// A question's answer, given once.
struct QuestionLink {
  QuestionId id;
  std::shared_ptr<std::function<void(bool)>> then;
  std::weak_ptr<Facility> facility;

  void answer(bool accepted) const {
    if (!*then) return;
    auto once = std::exchange(*then, {});
    once(accepted);
  }
};

// The question goes before its answer is given: what the answer does may
// close its parent, and with it the question.
void on_question_response(GtkDialog* dialog, gint response, gpointer data) {
  auto then = std::exchange(*static_cast<QuestionLink*>(data)->then, {});
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (then) then(response == GTK_RESPONSE_ACCEPT);
}

void on_question_destroy(GtkWidget* dialog, gpointer data) {
  auto& link = *static_cast<QuestionLink*>(data);
  if (auto facility = link.facility.lock()) {
    std::erase(facility->open, dialog);
    facility->questions.erase(link.id);
  }
  link.answer(false);
}

void free_question_link(gpointer data, GClosure*) { delete static_cast<QuestionLink*>(data); }

}  // namespace

void DialogFacility::ask(QuestionId id, const Question& question, std::function<void(bool accepted)> then) {
  if (shared_->ended || shared_->withdrawn.erase(id) > 0) return then(false);
  const auto& window_by_label = shared_->windows.window_by_label;
  GtkWindow* parent = window_by_label ? window_by_label(question.parent_label) : nullptr;
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", question.message.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", question.detail.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), question.title.c_str());
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), question.decline.c_str(), GTK_RESPONSE_CANCEL,
                         question.accept.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
  // Enter keeps waiting: closing without saving takes a deliberate choice.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);

  auto shared_then = std::make_shared<std::function<void(bool)>>(std::move(then));
  for (auto [signal, callback] : {std::pair{"response", G_CALLBACK(on_question_response)},
                                  std::pair{"destroy", G_CALLBACK(on_question_destroy)}}) {
    g_signal_connect_data(dialog, signal, callback, new QuestionLink{id, shared_then, shared_},
                          free_question_link, GConnectFlags{});
  }
  shared_->open.push_back(dialog);
  shared_->questions[id] = dialog;
  gtk_widget_show(dialog);
}

void DialogFacility::withdraw(QuestionId id) {
  auto shown = shared_->questions.find(id);
  if (shown == shared_->questions.end()) {
    shared_->withdrawn.insert(id);
    return;
  }
  gtk_widget_destroy(shown->second);
}

namespace {

void on_notice_response(GtkDialog* dialog, gint, gpointer) { gtk_widget_destroy(GTK_WIDGET(dialog)); }

void on_notice_destroy(GtkWidget* dialog, gpointer data) {
  if (auto facility = static_cast<std::weak_ptr<Facility>*>(data)->lock()) std::erase(facility->open, dialog);
}

void free_notice_link(gpointer data, GClosure*) { delete static_cast<std::weak_ptr<Facility>*>(data); }

}  // namespace

GtkWidget* DialogFacility::tell(const Notice& notice) {
  if (shared_->ended) return nullptr;
  const auto& window_by_label = shared_->windows.window_by_label;
  GtkWindow* parent =
      notice.parent_label && window_by_label ? window_by_label(*notice.parent_label) : nullptr;
  const auto flags = parent ? static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT)
                            : GtkDialogFlags{};
  GtkWidget* dialog = gtk_message_dialog_new(parent, flags, GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s",
                                             notice.message.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", notice.detail.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), notice.title.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), notice.button.c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  g_signal_connect(dialog, "response", G_CALLBACK(on_notice_response), nullptr);
  g_signal_connect_data(dialog, "destroy", G_CALLBACK(on_notice_destroy),
                        new std::weak_ptr<Facility>(shared_), free_notice_link, GConnectFlags{});
  shared_->open.push_back(dialog);
  gtk_widget_show(dialog);
  return dialog;
}

void DialogFacility::end() {
  shared_->ended = true;
  const std::vector<GtkWidget*> open = shared_->open;
  for (GtkWidget* dialog : open) gtk_widget_destroy(dialog);
}

}  // namespace pagewren::runtime::gtk

#pragma once
// The web-view application runtime as the shell's logic sees it: windows by
// label, events to a label, command invocations with their replies, menus,
// file dialogs, folders and exit. Nothing here knows GTK; runtime/gtk
// implements it for the desktop and runtime/mock in memory for tests.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "base/whole_file.h"

namespace pagewren {
struct AppContext;
}

namespace pagewren::runtime {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// ---- windows -------------------------------------------------------------

// A window to create: a plain value. The page is an application path
// ("index.html") served from the asset table.
struct WindowDefinition {
  std::string label;
  std::string page = "index.html";
  std::string title;
  int width = 1280;
  int height = 860;
  int min_width = 960;
  int min_height = 640;
  bool resizable = true;
  bool centered = true;
};

enum class WindowEventKind {
  FocusGained,
  FocusLost,
  CloseRequested,
  Destroyed,
  FilesDropped,
  DragEntered,
  DragMoved,
  DragLeft,
  Resized,
  Moved,
  ScaleFactorChanged,
  ThemeChanged,
  PageCrashed,  // the web view's page ended with its process; the runtime then reloads it
};

struct WindowEvent {
  WindowEventKind kind;
  // FilesDropped: the dropped paths, in the order of the drop.
  std::vector<std::filesystem::path> paths;
  // CloseRequested: set by the handler to hold the close back.
  bool close_prevented = false;
  // PageCrashed: set by the handler to leave the page unloaded.
  bool reload_prevented = false;

  void prevent_close() { close_prevented = true; }
  void prevent_reload() { reload_prevented = true; }
};

// ---- run events ----------------------------------------------------------

enum class RunEventKind {
  Ready,          // the loop has started (after the setup hook)
  Opened,         // the desktop asks the running application to open URLs
  Reopened,       // a launch without documents asks the running application to show itself
  ExitRequested,  // the loop is about to end
  Exit,
};

// Opened: tells the launch that asked whether its documents were taken
// (true) or refused because the application is ending (false). The first
// answer counts; a launch left unanswered when the loop ends is refused.
using LaunchAnswer = std::function<void(bool taken)>;

struct RunEvent {
  RunEventKind kind;
  std::vector<std::string> urls;  // Opened: in the order of the request
  LaunchAnswer answer;            // Opened: empty when nobody waits
};

// ---- command invocations -------------------------------------------------

using Headers = std::vector<std::pair<std::string, std::string>>;

// A raw request body: read-only bytes, kept alive by their owner (a vector,
// or a mapping of what the page sent).
class RawBody {
 public:
  RawBody() = default;
  RawBody(Bytes bytes);  // NOLINT(google-explicit-constructor): a vector is a body
  // `sealed_source`, unless -1, is a sealed file holding exactly the bytes,
  // kept open by `owner`.
  RawBody(std::shared_ptr<const void> owner, std::span<const std::uint8_t> bytes, int sealed_source = -1)
      : owner_(std::move(owner)), bytes_(bytes), sealed_source_(sealed_source) {}

  std::span<const std::uint8_t> bytes() const { return bytes_; }
  int sealed_source() const { return sealed_source_; }
  Bytes to_vector() const { return {bytes_.begin(), bytes_.end()}; }

 private:
  std::shared_ptr<const void> owner_;
  std::span<const std::uint8_t> bytes_;
  int sealed_source_ = -1;
};

using InvokeBody = std::variant<Json, RawBody>;  // named arguments, or a raw body

struct JsonReply {
  Json value;
};
struct BytesReply {
  Bytes bytes;
};
// A whole file answered as raw bytes. A lane that can hand the page the
// descriptor does, and the page's side reads it; every other lane reads it
// first (with_file_read).
struct FileReply {
  WholeFile file;
};
struct Rejection {
  Json value;  // a JSON string in this shell
};
using Reply = std::variant<JsonReply, BytesReply, FileReply, Rejection>;

// A file reply read into a bytes reply, or into the rejection of its failed
// read; any other reply as it is.
Reply with_file_read(Reply reply);

// Answers one invocation, once, from any thread. Later answers are ignored.
class Responder {
 public:
  Responder() = default;
  explicit Responder(std::function<void(Reply)> deliver);

  void resolve(Json value) const { send(JsonReply{std::move(value)}); }
  void resolve_bytes(Bytes bytes) const { send(BytesReply{std::move(bytes)}); }
  void resolve_file(WholeFile file) const { send(FileReply{std::move(file)}); }
  void reject(Json value) const { send(Rejection{std::move(value)}); }
  void send(Reply reply) const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

class App;

struct Invocation {
  std::string command;
  InvokeBody body = Json::object();
  Headers headers;           // names as sent; looked up without letter case
  std::string window_label;  // from the runtime's own view-to-label map
  std::string origin;        // the calling page's origin, from the runtime
  Responder responder;
  App* app = nullptr;

  // The value of a header, or none.
  std::optional<std::string> header(std::string_view name) const;
};

// Argument access in the runtime's own words: an argument that is missing, of
// the wrong JSON type, or asked of a raw body is an error naming the argument
// and the command.
Result<bool> arg_bool(const Invocation& call, std::string_view key);
Result<std::string> arg_string(const Invocation& call, std::string_view key);

// Named arguments arrive as JSON text of at most kMaxArgumentBytes, nested at
// most kMaxArgumentDepth deep: the commands take a boolean, a key or a path
// (PATH_MAX bytes, each at worst six when escaped). Anything larger or
// deeper, or no JSON, is none, found before any value is built. The whole
// text is the JSON: nothing may follow it, not even after a NUL byte.
inline constexpr std::size_t kMaxArgumentBytes = 64 * 1024;
inline constexpr std::size_t kMaxArgumentDepth = 16;
std::optional<Json> parse_arguments(std::span<const std::uint8_t> text);

// The runtime's refusals, answered when the shell's code does not run.
std::string unknown_command_error(std::string_view command);
std::string refused_command_error(std::string_view command);

// ---- menus ---------------------------------------------------------------

enum class SystemRole {
  About,
  Hide,
  HideOthers,
  ShowAll,
  Minimize,
  Zoom,
  BringAllToFront,
  Undo,
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  FullScreen,
};

struct AboutInfo {
  std::string name;
  std::string version;
};

struct MenuItem {
  enum class Kind { Custom, System, Separator, Submenu };
  Kind kind = Kind::Custom;
  // Custom: sent with the click. Submenu: names one whose top the shell fills
  // at run time (set_submenu_head), and the window menu.
  std::string id;
  std::string title;  // every kind but Separator, shown literally
  bool enabled = true;
  std::optional<std::string> accelerator;  // Custom, e.g. "CmdOrCtrl+Q"
  SystemRole role = SystemRole::About;     // System
  std::optional<AboutInfo> about;          // System About
  std::vector<MenuItem> children;          // Submenu
  std::optional<std::string> tooltip;      // Custom, plain text
};

inline constexpr std::string_view kWindowMenuId = "__pagewren:window-menu";

struct MenuBar {
  std::vector<MenuItem> submenus;
};

// ---- file dialogs --------------------------------------------------------

struct FileDialogRequest {
  enum class Kind { Open, Save };
  Kind kind = Kind::Open;
  std::string title;
  std::string filter_name;
  std::vector<std::string> filter_extensions;  // without the dot
  std::optional<std::filesystem::path> start_folder;
  std::optional<std::string> preset_name;  // Save only
  std::optional<std::string> parent_label;
};

// What a dialog answered: a local path, or a URL for a non-local choice.
using DialogAnswer = std::variant<std::filesystem::path, std::string>;

// A native question with two answers, modal to its parent window.
struct Question {
  std::string parent_label;
  std::string title;
  std::string message;
  std::string detail;
  std::string accept;   // the button that answers true
  std::string decline;  // the button that answers false, as every other end does
};

using QuestionId = std::uint64_t;

// What became of a script run in a page to see whether it still runs.
enum class PageAnswer { Answered, Late, Gone };

// A native message with one button that dismisses it. With a parent it is
// modal to that window; without one it stands alone, and the application
// runs on while it is shown.
struct Notice {
  std::optional<std::string> parent_label;
  std::string title;
  std::string message;
  std::string detail;
  std::string button;
};

// ---- the application -----------------------------------------------------

using CommandHandler = std::function<bool(Invocation&)>;
using WindowEventHandler = std::function<void(App&, std::string_view label, WindowEvent&)>;
using SetupHook = std::function<Status(App&)>;
using RunEventHandler = std::function<void(App&, const RunEvent&)>;
using MenuEventHandler = std::function<void(App&, std::string id)>;

// The running application. Every method may be called from any thread unless
// it says otherwise; the desktop runtime moves the work to its main thread.
class App {
 public:
  virtual ~App() = default;

  // Managed state, registered on the builder.
  template <class T>
  T& state() const {
    return *static_cast<T*>(find_state(std::type_index(typeid(T))));
  }

  virtual Result<std::filesystem::path> app_data_dir() = 0;
  virtual std::optional<std::filesystem::path> home_dir() = 0;
  // The user's documents folder where the desktop names one.
  virtual std::optional<std::filesystem::path> documents_dir() = 0;

  virtual Status create_window(const WindowDefinition& definition) = 0;
  virtual bool has_window(std::string_view label) = 0;
  virtual Status unminimize(std::string_view label) = 0;
  virtual Status set_focus(std::string_view label) = 0;
  // A close request, as from the window manager; the dialogs the window
  // shows end first, answered as cancelled.
  virtual Status close(std::string_view label) = 0;
  virtual Status set_title(std::string_view label, std::string_view title) = 0;
  virtual Status emit_to(std::string_view label, std::string_view event, const Json& payload) = 0;

  // Installs the one menu bar for the whole application.
  virtual Status set_menu(MenuBar bar) = 0;
  virtual void on_menu_event(MenuEventHandler handler) = 0;
  // Shows the items at the top of the installed bar's submenu with the id,
  // above its own items and a separator, in every window at once; they
  // replace the ones shown there before. Custom items only.
  virtual Status set_submenu_head(std::string_view submenu_id, std::vector<MenuItem> items) = 0;

  // Adds the document to the desktop's list of recently used files.
  virtual void add_recent_document(const std::filesystem::path& path) = 0;

  // Shows a file dialog and blocks the calling thread until it is answered;
  // none when cancelled. Never call it from the main thread.
  virtual std::optional<DialogAnswer> show_file_dialog(const FileDialogRequest& request) = 0;

  // The title the window shows, or none when it is gone.
  virtual std::optional<std::string> window_title(std::string_view label) = 0;
  // Runs a trivial script in the window's page, out of sight of the page's
  // own scripts and handlers: `report` gets Late once when the page's main
  // thread has not run it within `limit`, then Answered once it has, or Gone
  // when it never will (the window or its page ended). Main thread.
  virtual void ping_page(std::string_view label, std::chrono::milliseconds limit,
                         std::function<void(PageAnswer)> report) = 0;
  // Runs `then` on the main thread once every command that the window's page
  // called before now has reached the command handler: true, or false when
  // that could not be learnt within `limit` (the page did not answer, or the
  // window or its page ended).
  virtual void sync_with_page(std::string_view label, std::chrono::milliseconds limit,
                              std::function<void(bool synced)> then) = 0;
  // Ends the web process of the window's page; the window stays.
  virtual Status end_page(std::string_view label) = 0;

  // Shows the question and never waits for it: `then` gets the answer on the
  // main thread, false when the question ends unanswered.
  virtual QuestionId ask(const Question& question, std::function<void(bool accepted)> then) = 0;
  // Ends a question still shown, as unanswered.
  virtual void withdraw(QuestionId question) = 0;
  // Shows the notice and never waits for it.
  virtual void tell(const Notice& notice) = 0;

  // Runs the work on the main thread once the delay has passed.
  virtual void run_after(std::chrono::milliseconds delay, std::function<void()> work) = 0;

  // Runs a task on the multi-threaded task runtime.
  virtual void spawn(std::function<void()> task) = 0;
  // Runs a task that waits for the user (a file dialog) for as long as the
  // user takes, on a set of threads that grows with such tasks: an open
  // dialog never holds one of the workers that `spawn` runs on.
  virtual void spawn_waiting(std::function<void()> task) = 0;

  // Ends the event loop; the process exits with the status.
  virtual void exit(int status) = 0;

 protected:
  virtual void* find_state(std::type_index type) const = 0;
};

// ---- building ------------------------------------------------------------

enum class Facility { Dialog, WindowState };

struct WindowStateSettings {
  std::string file_name = ".window-state.json";
  // Kept: size, position, maximized. Not kept: visibility, decorations, full screen.
};

// Everything the shell tells the runtime before the application exists.
class Builder {
 public:
  Builder& facility(Facility facility);
  Builder& window_state(WindowStateSettings settings);
  template <class T>
  Builder& manage(std::shared_ptr<T> state) {
    managed.emplace_back(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(state)));
    return *this;
  }
  Builder& invoke_handler(CommandHandler handler);
  Builder& on_window_event(WindowEventHandler handler);
  Builder& setup(SetupHook hook);

  std::vector<Facility> facilities;
  std::optional<WindowStateSettings> window_state_settings;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> managed;
  CommandHandler command_handler;
  std::vector<WindowEventHandler> window_event_handlers;
  SetupHook setup_hook;
};

// A way of building and running the application: the desktop or the mock.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual Result<std::unique_ptr<App>> build(Builder builder, AppContext context) = 0;
  // Runs the event loop to its end and gives the exit status.
  virtual int run(App& app, RunEventHandler on_run_event) = 0;
};

// The standard file-URL-to-path conversion: none for a URL without a
// hierarchical path or whose host is neither empty nor "localhost". The path
// is "/" and the percent-decoded segments joined by "/"; the scheme is not
// examined.
std::optional<std::filesystem::path> file_url_to_path(std::string_view url);

}  // namespace pagewren::runtime

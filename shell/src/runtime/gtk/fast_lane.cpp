#include "runtime/gtk/fast_lane.h"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>

#include "base/bulk_memory.h"
#include "base/file_descriptor.h"
#include "base/result.h"
#include "context/app_context.h"
#include "runtime/bridge.h"
#include "runtime/gtk/bridge_call.h"
#include "runtime/gtk/fast_lane_protocol.h"
#include "runtime/gtk/gtk_app.h"
#include "runtime/gtk/main_thread.h"
#include "runtime/gtk/schemes.h"
#include "runtime/gtk/texts.h"

namespace pagewren::runtime::gtk {
namespace {

namespace protocol = fast_lane;
static_assert(protocol::kMaxTextBytes == kMaxArgumentBytes);

std::atomic<std::uint64_t> calls_taken{0};

std::mutex folder_mutex;
std::optional<std::filesystem::path> folder_override;


std::string json_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string errno_text(int error) { return std::system_category().message(error); }

// Sends the bytes down the socket until they are all out or the reader
// has gone (a closed reader never raises SIGPIPE here).
void stream_out(FileDescriptor writer, std::shared_ptr<const Bytes> bytes) {
  int buffer = 1 << 20;
  setsockopt(writer.get(), SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  const std::uint8_t* data = bytes->data();
  std::size_t left = bytes->size();
  while (left > 0) {
    const ssize_t sent = ::send(writer.get(), data, left, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    data += sent;
    left -= static_cast<std::size_t>(sent);
  }
}

// A read-only mapping of a sealed memfd, unmapped and closed with its last
// owner. The pages are not faulted in here: a save has the kernel copy from
// the memfd itself.
class SealedMapping {
 public:
  SealedMapping(FileDescriptor fd, void* address, std::size_t size) : fd_(std::move(fd)), address_(address), size_(size) {}
  SealedMapping(const SealedMapping&) = delete;
  SealedMapping& operator=(const SealedMapping&) = delete;
  ~SealedMapping() { munmap(address_, size_); }
  std::span<const std::uint8_t> bytes() const { return {static_cast<const std::uint8_t*>(address_), size_}; }
  int fd() const { return fd_.get(); }

 private:
  FileDescriptor fd_;
  void* address_;
  std::size_t size_;
};

// The bytes of a body memfd the web process sealed, mapped, not copied:
// exactly `size` bytes, never a descriptor that could still change under
// the mapping.
Result<RawBody> map_sealed_body(FileDescriptor fd, std::uint64_t size) {
  const int seals = fcntl(fd.get(), F_GET_SEALS);
  constexpr int kFixed = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
  struct stat info {};
  if (seals < 0 || (seals & kFixed) != kFixed || fstat(fd.get(), &info) != 0 ||
      static_cast<std::uint64_t>(info.st_size) != size) {
    return err(errno_text(EINVAL));
  }
  if (size == 0) return RawBody{};
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd.get(), 0);
  if (mapped == MAP_FAILED) return err(errno_text(errno));
  auto mapping = std::make_shared<const SealedMapping>(std::move(fd), mapped, size);
  const auto bytes = mapping->bytes();
  const int source = mapping->fd();
  return RawBody(std::move(mapping), bytes, source);
}

// The page's headers: [[name, value], ...] as the page's Headers object
// gave them.
std::optional<Headers> headers_of(std::string_view text) {
  auto parsed = parse_arguments({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  if (!parsed || !parsed->is_array()) return std::nullopt;
  const Json& pairs = *parsed;
  Headers headers;
  for (const auto& pair : pairs) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) return std::nullopt;
    headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return headers;
}

// A child of the message's tuple, read in place.
std::string fixed_bytes_of(GVariant* tuple, gsize index) {
  GVariant* child = g_variant_get_child_value(tuple, index);
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(child, &size, 1));
  std::string out(bytes ? bytes : "", bytes ? size : 0);
  g_variant_unref(child);
  return out;
}

// One reply, ready to become a message on the main thread.
struct ReplyParts {
  guint32 status = 200;
  std::string type = "application/json";
  std::string text;
  gint64 raw_size = -1;
  guchar kind = protocol::kTextReply;
  ReadReasons reasons;
  FileDescriptor raw;                                      // the reader end, for the web process
  FileDescriptor writer;                                   // the shell's end
  std::shared_ptr<const Bytes> stream;         // what goes down it
  std::shared_ptr<const FileDescriptor> file;  // a file reply's own descriptor
};

// The refusal of a reply whose bytes cannot be sent.
ReplyParts not_sent(std::string_view command, int error) {
  ReplyParts parts;
  parts.status = 400;
  parts.text = json_text(Json(std::string(texts::kReplyNotSent) + std::string(command) + ": " + errno_text(error)));
  return parts;
}

ReplyParts parts_of(Reply reply, std::string_view command) {
  ReplyParts parts;
  if (auto* json = std::get_if<JsonReply>(&reply)) {
    parts.text = json_text(json->value);
  } else if (auto* file = std::get_if<FileReply>(&reply)) {
    parts.type = "application/octet-stream";
    parts.raw_size = static_cast<gint64>(file->file.size);
    parts.kind = protocol::kFileReply;
    parts.text = std::move(file->file.read_failed);
    parts.reasons = std::move(file->file.reasons);
    parts.file = std::move(file->file.file);
  } else if (auto* bytes = std::get_if<BytesReply>(&reply)) {
    parts.type = "application/octet-stream";
    parts.raw_size = static_cast<gint64>(bytes->bytes.size());
    parts.kind = protocol::kStreamReply;
    if (bytes->bytes.empty()) return parts;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return not_sent(command, errno);
    parts.raw = FileDescriptor(ends[0]);
    parts.writer = FileDescriptor(ends[1]);
    parts.stream = std::make_shared<const Bytes>(std::move(bytes->bytes));
  } else {
    parts.status = 400;
    parts.text = json_text(std::get<Rejection>(reply).value);
  }
  return parts;
}

GObjectPtr<WebKitUserMessage> message_of(ReplyParts& parts) {
  GObjectPtr<GUnixFDList> fds(g_unix_fd_list_new());
  if (parts.raw.get() >= 0) g_unix_fd_list_append(fds.get(), parts.raw.get(), nullptr);
  if (parts.file) g_unix_fd_list_append(fds.get(), parts.file->get(), nullptr);
  parts.raw.reset();
  parts.file.reset();
  const ReadReasons& reasons = parts.reasons;
  GVariant* params = g_variant_new(protocol::kReplyType, parts.status, parts.type.c_str(), parts.text.c_str(),
                                   parts.raw_size, parts.kind, reasons.length.c_str(), reasons.content.c_str(),
                                   reasons.status.c_str(), reasons.writing.c_str(), reasons.swapped.c_str());
  return GObjectPtr<WebKitUserMessage>(WEBKIT_USER_MESSAGE(
      g_object_ref_sink(webkit_user_message_new_with_fd_list(protocol::kReplyMessage, params, fds.get()))));
}

std::mutex stream_starter_mutex;
RunElsewhere stream_starter = run_on_new_thread;

bool stream_elsewhere(FileDescriptor writer, std::shared_ptr<const Bytes> bytes) {
  RunElsewhere start;
  {
    std::lock_guard lock(stream_starter_mutex);
    start = stream_starter;
  }
  auto shared_writer = std::make_shared<FileDescriptor>(std::move(writer));
  return start([shared_writer, bytes = std::move(bytes)]() mutable {
    stream_out(std::move(*shared_writer), std::move(bytes));
  });
}

// Holds a message until it is answered; answers it with a refusal when it
// goes away unanswered. The reply is sent on the main thread; raw bytes then
// stream to the web process from the answering thread (from a thread of
// their own when that is the main thread), straight into the page's array.
class FastCall {
 public:
  FastCall(FastReplySink sink, std::string command, std::weak_ptr<const void> app_alive)
      : sink_(std::move(sink)), command_(std::move(command)), app_alive_(std::move(app_alive)) {}
  FastCall(const FastCall&) = delete;
  FastCall& operator=(const FastCall&) = delete;
  ~FastCall() { answer(Rejection{Json(std::string(texts::kUnanswered) + command_)}); }

  void answer(Reply reply) {
    FastReplySink sink;
    {
      std::lock_guard lock(mutex_);
      if (!sink_) return;
      sink = std::move(sink_);
      sink_ = nullptr;
    }
    auto parts = std::make_shared<ReplyParts>(parts_of(std::move(reply), command_));
    FileDescriptor writer = std::move(parts->writer);
    auto stream = std::move(parts->stream);
    auto deliver = [sink = std::move(sink), parts, alive = app_alive_]() mutable {
      if (alive.lock()) sink(message_of(*parts));
      sink = nullptr;  // drops the held message here, on the main thread
      parts.reset();   // and the shell's copy of the reader end with it
    };
    if (!on_main_thread()) {
      post_to_main(std::move(deliver));
      if (stream) stream_out(std::move(writer), std::move(stream));
      return;
    }
    // The main thread never blocks on the socket: the bytes get a thread of
    // their own, or the call its refusal when none can be had.
    if (stream && !stream_elsewhere(std::move(writer), std::move(stream))) *parts = not_sent(command_, EAGAIN);
    deliver();
  }

 private:
  std::mutex mutex_;
  FastReplySink sink_;
  std::string command_;
  std::weak_ptr<const void> app_alive_;
};

struct FastHead {
  std::string command;
  Headers headers;
  std::string label;
  std::string origin;
  std::shared_ptr<FastCall> pending;
};

void serve(GtkApp& app, FastHead head, RawBody bytes) {
  auto pending = std::move(head.pending);
  serve_page_call(app,
                  PageCall{std::move(head.command), std::move(head.headers), std::move(head.label),
                           std::move(head.origin), std::move(bytes)},
                  [pending](Reply reply) { pending->answer(std::move(reply)); });
}

// Maps the raw body on a worker, then serves the call on the main thread
// like any other.
void serve_raw(GtkApp& app, FastHead head, FileDescriptor body, std::uint64_t size) {
  auto shared_head = std::make_shared<FastHead>(std::move(head));
  auto shared_body = std::make_shared<FileDescriptor>(std::move(body));
  std::weak_ptr<const void> alive = app.alive_token();
  app.spawn([&app, alive, shared_head, shared_body, size] {
    auto bytes = map_sealed_body(std::move(*shared_body), size);
    if (!bytes) {
      shared_head->pending->answer(
          Rejection{Json(std::string(texts::kBodyNotRead) + bytes.error())});
      return;
    }
    auto shared_bytes = std::make_shared<RawBody>(std::move(bytes).value());
    post_to_main([&app, alive, shared_head, shared_bytes] {
      if (!alive.lock()) return;  // the pending call refuses it
      serve(app, std::move(*shared_head), std::move(*shared_bytes));
    });
  });
}

gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self) {
  auto held = std::make_shared<GObjectPtr<WebKitUserMessage>>(retain(message));
  return receive_fast_call(*static_cast<GtkApp*>(self), view, message,
                           [held](GObjectPtr<WebKitUserMessage> reply) {
                             webkit_user_message_send_reply(held->get(), reply.get());
                           });
}

}  // namespace

std::filesystem::path default_extension_folder() {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return program.parent_path().parent_path() / "lib" / "pagewren";
}

void override_extension_folder(std::optional<std::filesystem::path> folder) {
  std::lock_guard lock(folder_mutex);
  folder_override = std::move(folder);
}

void set_up_fast_lane(WebKitWebContext* context, const AppContext& app_context) {
  std::filesystem::path folder;
  {
    std::lock_guard lock(folder_mutex);
    folder = folder_override.value_or(default_extension_folder());
  }
  std::error_code error;
  if (folder.empty() || !std::filesystem::is_directory(folder, error)) return;
  webkit_web_context_set_web_extensions_directory(context, folder.c_str());
  webkit_web_context_set_web_extensions_initialization_user_data(
      context, g_variant_new_string(app_context.app_origin.c_str()));
}

void attach_fast_lane(WebKitWebView* view, GtkApp& app) {
  g_signal_connect(view, "user-message-received", G_CALLBACK(on_user_message), &app);
}

bool receive_fast_call(GtkApp& app, WebKitWebView* view, WebKitUserMessage* message, FastReplySink sink) {
  const char* name = webkit_user_message_get_name(message);
  if (!name || std::strcmp(name, protocol::kInvokeMessage) != 0) return false;
  calls_taken.fetch_add(1, std::memory_order_relaxed);

  GVariant* params = webkit_user_message_get_parameters(message);
  const bool well_formed = params && g_variant_is_of_type(params, G_VARIANT_TYPE(protocol::kInvokeType));
  std::string command;
  std::string headers_text;
  std::string text;
  gint64 raw_size = -1;
  if (well_formed) {
    command = fixed_bytes_of(params, 0);
    headers_text = fixed_bytes_of(params, 1);
    text = fixed_bytes_of(params, 2);
    g_variant_get_child(params, 3, "x", &raw_size);
  }
  auto pending = std::make_shared<FastCall>(std::move(sink), command, app.alive_token());

  // The caller is the view as the shell knows it, never what the message says.
  const std::string label = app.label_of_view(view).value_or("");
  const char* page_uri = webkit_web_view_get_uri(view);
  const std::string origin = origin_of(page_uri ? page_uri : "");
  if (auto refusal = refusal_of(app.context(), command, label, origin)) {
    pending->answer(Rejection{Json(*refusal)});
    return true;
  }
  auto headers = well_formed ? headers_of(headers_text) : std::nullopt;
  if (!headers || text.size() > kMaxArgumentBytes) {
    pending->answer(Rejection{Json(std::string(texts::kBadArguments) + command)});
    return true;
  }
  FastHead head{command, std::move(*headers), label, origin, std::move(pending)};
  if (raw_size < 0) {
    serve(app, std::move(head), RawBody(Bytes(text.begin(), text.end())));
    return true;
  }
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  FileDescriptor body(fds && g_unix_fd_list_get_length(fds) > 0 ? g_unix_fd_list_get(fds, 0, nullptr) : -1);
  if (body.get() < 0) {
    head.pending->answer(Rejection{Json(std::string(texts::kBodyNotRead) + errno_text(EBADF))});
    return true;
  }
  serve_raw(app, std::move(head), std::move(body), static_cast<std::uint64_t>(raw_size));
  return true;
}

std::uint64_t fast_calls_taken() { return calls_taken.load(std::memory_order_relaxed); }

void override_stream_starter(RunElsewhere start) {
  std::lock_guard lock(stream_starter_mutex);
  stream_starter = start ? std::move(start) : RunElsewhere(run_on_new_thread);
}

}  // namespace pagewren::runtime::gtk

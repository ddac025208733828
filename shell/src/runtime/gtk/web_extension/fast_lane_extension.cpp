// Loaded into every web process of the app. Gives the app's own top frame
// one hidden function that hands a command call to the shell as a user
// message; a raw body travels in a sealed memfd, and a raw reply is read
// from the document's own descriptor or a socket, instead of the bridge
// scheme's small pieces. Large copies (a file into the page's array, a body
// into its memfd) run on a few pooled workers, so the page keeps running; only the
// main thread touches JavaScript values. The shell checks every message
// itself: this module only keeps the function out of other pages.
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/bulk_memory.h"
#include "base/file_descriptor.h"
#include "base/whole_file.h"
#include "runtime/gtk/fast_lane_protocol.h"
#include "runtime/gtk/uri_origin.h"

namespace {

namespace protocol = pagewren::runtime::gtk::fast_lane;
using pagewren::runtime::gtk::origin_of;

WebKitWebExtension* the_extension = nullptr;
std::string app_origin;

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Ref = std::unique_ptr<T, Unref>;


// Runs `work` on the main thread, after what is already queued there.
void on_main_thread(std::function<void()> work) {
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// The process's workers for large copies: as many as a buffer's parts, so
// that however many reads the page starts, the threads stay bounded; the
// rest wait in the pool's queue.
constexpr gint kWorkers = 4;

// A job queued in the pool, run by whichever side takes it first: a worker,
// or the caller that found no worker could be had (GLib keeps the job
// queued then, and a later worker finds it taken).
struct PoolJob {
  std::atomic<bool> taken{false};
  std::function<void()> work;
};

void run_pool_job(gpointer data, gpointer) {
  std::unique_ptr<std::shared_ptr<PoolJob>> job(static_cast<std::shared_ptr<PoolJob>*>(data));
  if (!(*job)->taken.exchange(true)) (*job)->work();
}

GThreadPool* workers() {
  static GThreadPool* const pool = g_thread_pool_new(run_pool_job, nullptr, kWorkers, FALSE, nullptr);
  return pool;
}

// Runs `work` on a worker; false when none can be had, and then `work`
// never runs.
bool on_worker(std::function<void()> work) {
  auto job = std::make_shared<PoolJob>();
  job->work = std::move(work);
  GError* error = nullptr;
  if (workers() && g_thread_pool_push(workers(), new std::shared_ptr<PoolJob>(job), &error)) return true;
  if (error) g_error_free(error);
  return job->taken.exchange(true);
}

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Makes the memfd hold the bytes, sealed. One plain write: parallel faults
// into one shared-memory file measured slower here.
bool copy_into(int fd, const std::uint8_t* data, std::size_t size) {
  return write_all(fd, data, size) &&
         fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
}

// A sealed memfd holding the bytes; -1 when it cannot be made.
int sealed_copy(const std::uint8_t* data, std::size_t size) {
  const int fd = memfd_create(protocol::kBodyMemfdName, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd >= 0 && !copy_into(fd, data, size)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Calls the page's callback with (status, content type, text or bytes);
// status 0 means the call never reached the shell.
void call_back(JSCValue* done, unsigned status, const char* type, JSCValue* payload) {
  JSCValue* result = jsc_value_function_call(done, G_TYPE_UINT, status, G_TYPE_STRING, type,
                                             JSC_TYPE_VALUE, payload, G_TYPE_NONE);
  if (result) g_object_unref(result);
}

void fail(JSCValue* done, const char* why) {
  Ref<JSCValue> text(jsc_value_new_string(jsc_value_get_context(done), why));
  call_back(done, 0, "", text.get());
}

// The reply's descriptor, owned by the caller; -1 when there is none.
int descriptor_of(WebKitUserMessage* reply) {
  GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
  if (!fds || g_unix_fd_list_get_length(fds) < 1) return -1;
  return g_unix_fd_list_get(fds, 0, nullptr);
}

// The reply's bytes, read from the shell's socket straight into an array
// that JavaScriptCore allocated (wrapping foreign memory is not allowed);
// none when the socket ends short.
JSCValue* bytes_of_stream(JSCContext* js, WebKitUserMessage* reply, gint64 size) {
  if (size == 0) return jsc_value_new_typed_array(js, JSC_TYPED_ARRAY_UINT8, 0);
  pagewren::FileDescriptor socket(descriptor_of(reply));
  if (!socket.valid()) return nullptr;
  JSCValue* array = jsc_value_new_typed_array(js, JSC_TYPED_ARRAY_UINT8, static_cast<gsize>(size));
  if (!array) return nullptr;
  gsize length = 0;
  auto* data = static_cast<std::uint8_t*>(jsc_value_typed_array_get_data(array, &length));
  std::size_t filled = 0;
  while (filled < length) {
    const ssize_t count = ::read(socket.get(), data + filled, length - filled);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      g_object_unref(array);
      return nullptr;
    }
    filled += static_cast<std::size_t>(count);
  }
  return array;
}

// The rejection for a file read that did not give exactly the file's bytes.
void answer_failed_read(JSCValue* done, const pagewren::WholeFile& described, const pagewren::ExactRead& read) {
  JSCContext* js = jsc_value_get_context(done);
  Ref<JSCValue> sentence(jsc_value_new_string(js, pagewren::failed_read_sentence(described, read).c_str()));
  gchar* json = jsc_value_to_json(sentence.get(), 0);
  Ref<JSCValue> text(jsc_value_new_string(js, json));
  g_free(json);
  call_back(done, 400, "application/json", text.get());
}

// A file read in flight. The page's array is made and pinned on the main
// thread (JavaScriptCore then refuses to detach its buffer), filled on
// workers, and handed over on the main thread once full. The references to
// the array and the callback protect both from the collector until then,
// whatever the page does meanwhile, and are dropped on the main thread only.
struct FileFill {
  explicit FileFill(int fd) : file(fd) {}
  Ref<JSCValue> done;
  Ref<JSCValue> array;
  guint64 page_id = 0;
  pagewren::FileDescriptor file;
  std::uint8_t* data = nullptr;
  std::size_t size = 0;
  pagewren::WholeFile described;
  pagewren::ExactRead read;
};

void hand_over(std::unique_ptr<FileFill> fill) {
  if (!webkit_web_extension_get_page(the_extension, fill->page_id)) return;
  if (fill->read.outcome == pagewren::ExactRead::Outcome::Read) {
    call_back(fill->done.get(), 200, "application/octet-stream", fill->array.get());
  } else {
    answer_failed_read(fill->done.get(), fill->described, fill->read);
  }
}

// Reads exactly the size the shell checked from the document's own
// descriptor straight into the page's array; any other length, or a failed
// read, answers the shell's sentence as a rejection.
void answer_file(JSCValue* done, guint64 page_id, WebKitUserMessage* reply, gint64 size, const char* read_failed,
                 pagewren::ReadReasons reasons) {
  auto fill = std::make_unique<FileFill>(descriptor_of(reply));
  fill->done.reset(JSC_VALUE(g_object_ref(done)));
  fill->page_id = page_id;
  fill->described = {nullptr, static_cast<std::uint64_t>(std::max<gint64>(size, 0)), read_failed, std::move(reasons)};
  fill->read = pagewren::ExactRead::failure(EBADF);
  if (!fill->file.valid() || size < 0) return hand_over(std::move(fill));
  fill->array.reset(jsc_value_new_typed_array(jsc_value_get_context(done), JSC_TYPED_ARRAY_UINT8,
                                              static_cast<gsize>(size)));
  fill->read.error = ENOMEM;
  if (!fill->array) return hand_over(std::move(fill));
  gsize length = 0;
  fill->data = static_cast<std::uint8_t*>(jsc_value_typed_array_get_data(fill->array.get(), &length));
  fill->size = length;
  FileFill* in_flight = fill.release();
  const bool started = on_worker([in_flight] {
    in_flight->read = pagewren::read_exactly_at(in_flight->file.get(), in_flight->data, in_flight->size,
                                                [](int fd, std::uint8_t* data, std::size_t size) {
                                                  return pagewren::fill_in_parts(fd, data, size, on_worker);
                                                });
    on_main_thread([in_flight] { hand_over(std::unique_ptr<FileFill>(in_flight)); });
  });
  if (!started) {
    in_flight->read = pagewren::ExactRead::failure(EAGAIN);
    hand_over(std::unique_ptr<FileFill>(in_flight));
  }
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  Ref<JSCValue> done(static_cast<JSCValue*>(data));
  GError* error = nullptr;
  Ref<WebKitUserMessage> reply(
      webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error));
  if (!reply) {
    fail(done.get(), error ? error->message : "no reply");
    if (error) g_error_free(error);
    return;
  }
  GVariant* params = webkit_user_message_get_parameters(reply.get());
  if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE(protocol::kReplyType))) {
    fail(done.get(), "bad reply");
    return;
  }
  guint32 status = 0;
  const char* type = nullptr;
  const char* text = nullptr;
  gint64 size = -1;
  guchar kind = protocol::kTextReply;
  const char* reasons[5] = {};
  g_variant_get(params, "(u&s&sxy(&s&s&s&s&s))", &status, &type, &text, &size, &kind, &reasons[0], &reasons[1],
                &reasons[2], &reasons[3], &reasons[4]);
  if (kind == protocol::kFileReply) {
    answer_file(done.get(), webkit_web_page_get_id(WEBKIT_WEB_PAGE(source)), reply.get(), size, text,
                {reasons[0], reasons[1], reasons[2], reasons[3], reasons[4]});
    return;
  }
  JSCContext* js = jsc_value_get_context(done.get());
  Ref<JSCValue> payload(kind == protocol::kTextReply ? jsc_value_new_string(js, text)
                                                     : bytes_of_stream(js, reply.get(), size));
  if (!payload) {
    fail(done.get(), "reply bytes lost");
    return;
  }
  call_back(done.get(), status, type, payload.get());
}

// A string's exact UTF-8 bytes, NULs included, at most `limit` of them;
// none when it does not convert whole (a lone surrogate), so that nothing
// arrives altered.
std::optional<std::string> exact_utf8(JSCValue* string, std::size_t limit = std::string::npos) {
  GBytes* bytes = jsc_value_to_string_as_bytes(string);
  if (!bytes) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  Ref<JSCValue> length(jsc_value_object_get_property(string, "length"));
  double units = 0;  // UTF-16 code units: two for a character of four bytes
  for (gsize i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(data[i]);
    if ((byte & 0xC0) != 0x80) units += byte >= 0xF0 ? 2 : 1;
  }
  const bool whole = length && jsc_value_is_number(length.get()) && jsc_value_to_double(length.get()) == units;
  std::optional<std::string> text;
  if (whole) text.emplace(data ? data : "", std::min<std::size_t>(size, limit));
  g_bytes_unref(bytes);
  return text;
}

// Enough of a text to cut it past the shell's cap.
constexpr std::size_t kPastCap = protocol::kMaxTextBytes + 4;

// Text past the shell's cap is cut just after it, at a character's start:
// the shell refuses it by its length without the rest crossing over.
void cut_past_cap(std::string& text) {
  std::size_t at = protocol::kMaxTextBytes + 1;
  if (text.size() <= at) return;
  while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  text.resize(at);
}

GVariant* byte_array(const std::string& text) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1);
}

// A raw body on its way: the page's array is pinned on the main thread and
// kept referenced until a worker has copied it into a sealed memfd; the call
// then goes out from the main thread. The page must leave the array as it is
// until the call settles.
struct BodyCopy {
  ~BodyCopy() {
    g_variant_unref(params);
    if (memfd >= 0) ::close(memfd);
  }
  guint64 page_id = 0;
  GVariant* params = nullptr;
  Ref<JSCValue> body;
  Ref<JSCValue> done;
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  int memfd = -1;
};

void send_call(WebKitWebPage* page, GVariant* params, GUnixFDList* fds, JSCValue* done) {
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(protocol::kInvokeMessage, params, fds);
  webkit_web_page_send_message_to_view(page, message, nullptr, on_reply, g_object_ref(done));
}

void send_copied(std::unique_ptr<BodyCopy> copy) {
  WebKitWebPage* page = webkit_web_extension_get_page(the_extension, copy->page_id);
  if (!page) return;
  Ref<GUnixFDList> fds(g_unix_fd_list_new());
  if (copy->memfd < 0 || g_unix_fd_list_append(fds.get(), copy->memfd, nullptr) < 0) {
    fail(copy->done.get(), "body not copied");
    return;
  }
  send_call(page, copy->params, fds.get(), copy->done.get());
}

// A buffer that can shrink could lose its memory under a worker's copy.
bool resizable(JSCValue* array) {
  Ref<JSCValue> buffer(jsc_value_typed_array_get_buffer(array));
  if (!buffer) return true;
  Ref<JSCValue> flag(jsc_value_object_get_property(buffer.get(), "resizable"));
  return !flag || jsc_value_to_boolean(flag.get());
}

void copy_then_send(guint64 page_id, GVariant* params, JSCValue* body, JSCValue* done) {
  auto copy = std::make_unique<BodyCopy>();
  copy->page_id = page_id;
  copy->params = g_variant_ref_sink(params);
  copy->body.reset(JSC_VALUE(g_object_ref(body)));
  copy->done.reset(JSC_VALUE(g_object_ref(done)));
  gsize length = 0;
  copy->bytes = static_cast<const std::uint8_t*>(jsc_value_typed_array_get_data(body, &length));
  copy->size = length;
  if (resizable(body)) {
    copy->memfd = sealed_copy(copy->bytes, copy->size);
    return send_copied(std::move(copy));
  }
  BodyCopy* in_flight = copy.release();
  const bool started = on_worker([in_flight] {
    in_flight->memfd = sealed_copy(in_flight->bytes, in_flight->size);
    on_main_thread([in_flight] { send_copied(std::unique_ptr<BodyCopy>(in_flight)); });
  });
  if (!started) send_copied(std::unique_ptr<BodyCopy>(in_flight));
}

// window.__PAGEWREN_FAST__(command, headersJson, body, done): body is the
// JSON text of the arguments or a Uint8Array.
void fast_invoke(JSCValue* command, JSCValue* headers, JSCValue* body, JSCValue* done, gpointer page_id) {
  if (!jsc_value_is_function(done)) return;
  WebKitWebPage* page = webkit_web_extension_get_page(the_extension, GPOINTER_TO_SIZE(page_id));
  if (!page || !jsc_value_is_string(command) || !jsc_value_is_string(headers)) {
    fail(done, "bad call");
    return;
  }
  gint64 raw_size = -1;
  std::optional<std::string> text;
  if (jsc_value_is_typed_array(body) && jsc_value_typed_array_get_type(body) == JSC_TYPED_ARRAY_UINT8) {
    raw_size = static_cast<gint64>(jsc_value_typed_array_get_length(body));
    text.emplace();
  } else if (jsc_value_is_string(body)) {
    text = exact_utf8(body, kPastCap);
  }
  if (!text) {
    fail(done, "bad body");
    return;
  }
  auto name = exact_utf8(command);
  auto headers_text = exact_utf8(headers, kPastCap);
  if (!name || !headers_text) {
    fail(done, "bad call");
    return;
  }
  cut_past_cap(*headers_text);
  cut_past_cap(*text);
  GVariant* params = g_variant_new("(@ay@ay@ayx)", byte_array(*name), byte_array(*headers_text), byte_array(*text),
                                   raw_size);
  if (raw_size >= 0) return copy_then_send(GPOINTER_TO_SIZE(page_id), params, body, done);
  Ref<GUnixFDList> fds(g_unix_fd_list_new());
  send_call(page, params, fds.get(), done);
}

// Only the top frame of the app's own origin gets the function.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame) || app_origin.empty() ||
      origin_of(webkit_frame_get_uri(frame) ? webkit_frame_get_uri(frame) : "") != app_origin) {
    return;
  }
  Ref<JSCContext> js(webkit_frame_get_js_context_for_script_world(frame, world));
  Ref<JSCValue> function(jsc_value_new_function(
      js.get(), nullptr, G_CALLBACK(fast_invoke), GSIZE_TO_POINTER(webkit_web_page_get_id(page)), nullptr,
      G_TYPE_NONE, 4, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE));
  Ref<JSCValue> global(jsc_context_get_global_object(js.get()));
  jsc_value_object_define_property_data(global.get(), protocol::kPageFunction, JSC_VALUE_PROPERTY_CONFIGURABLE,
                                        function.get());
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                              const GVariant* user_data) {
  the_extension = extension;
  auto* data = const_cast<GVariant*>(user_data);
  if (data && g_variant_is_of_type(data, G_VARIANT_TYPE_STRING)) app_origin = g_variant_get_string(data, nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}

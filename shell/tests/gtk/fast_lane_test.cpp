// Command calls with raw bytes, through the web-process extension and, with
// its folder missing, through the bridge scheme: the page and the handler
// see the same thing either way.
#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include <fstream>

#include "app_harness.h"
#include "base/whole_file.h"
#include "runtime/gtk/fast_lane.h"
#include "runtime/gtk/fast_lane_protocol.h"
#include "runtime/gtk/texts.h"

namespace pagewren::testing {
namespace {

using runtime::Bytes;
using runtime::Json;
namespace gtk = runtime::gtk;

constexpr std::string_view kRefusal = "저장하지 않았어요.";

// The bytes both sides expect: byte i of a pattern is (i * 31 + seed) % 256.
Bytes pattern(std::size_t size, unsigned seed, std::size_t skip = 0) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i + skip) * 31 + seed);
  return bytes;
}

constexpr const char* kPagePattern =
    "const pattern = (n, seed) => { const a = new Uint8Array(n);"
    "  for (let i = 0; i < n; i++) a[i] = (i * 31 + seed) & 255; return a; };"
    "const firstBad = (a, seed) => { for (let i = 0; i < a.length; i++)"
    "  if (a[i] !== ((i * 31 + seed) & 255)) return i; return -1; };"
    "const invoke = window.__PAGEWREN__.invoke;"
    "const settle = p => p.then(value => ({ok: true, value}), error => ({ok: false, error}));";

Json parsed(const ScriptResult& result) {
  EXPECT_TRUE(result.ok) << result.value;
  return Json::parse(result.value.empty() ? "null" : result.value, nullptr, false);
}

struct Received {
  std::string command;
  Bytes body;
  std::optional<std::string> x_path;
  std::string label;
  std::string origin;
};

constexpr std::string_view kReadFailed = "읽지 못했어요: ";
constexpr std::string_view kChanged = "길이가 바뀌었어요.";

ReadReasons reasons() {
  return {std::string(kChanged), "내용이 바뀌었어요.", "속성이 바뀌었어요.", "계속 쓰고 있어요.", "다른 파일이에요."};
}

// The pattern as a file opened to be read whole; `change` then makes it
// one byte longer ("grow") or shorter ("shrink") behind the check.
// `before_open` runs once the file is written.
WholeFile pattern_file(const std::filesystem::path& path, const Bytes& bytes, const std::string& change,
                       const std::function<void()>& before_open = {}) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  if (before_open) before_open();
  WholeFile file{std::make_shared<FileDescriptor>(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), bytes.size(),
                 std::string(kReadFailed), reasons()};
  if (change == "grow") std::filesystem::resize_file(path, bytes.size() + 1);
  if (change == "shrink") std::filesystem::resize_file(path, bytes.size() - 1);
  return file;
}

// Holds every read of one file until it has run `before_read(n)` for the
// n-th read call (1, 2, ...) by any process, through fanotify's permission
// events: a change made there lands between two reads of the fill, so the
// parts read before it see the old file and the ones after it the new.
class ReadGate {
 public:
  static bool available() {
    FileDescriptor probe(fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY));
    return probe.valid();
  }

  ReadGate(const std::filesystem::path& path, std::function<void(int)> before_read)
      : fan_(fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY)) {
    EXPECT_EQ(fanotify_mark(fan_.get(), FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, path.c_str()), 0);
    thread_ = std::thread([this, before_read = std::move(before_read)] { answer(before_read); });
  }
  ~ReadGate() {
    stop_ = true;
    thread_.join();
  }
  int reads() const { return reads_; }

 private:
  void answer(const std::function<void(int)>& before_read) {
    alignas(fanotify_event_metadata) char buffer[4096];
    while (!stop_) {
      pollfd ready{fan_.get(), POLLIN, 0};
      if (::poll(&ready, 1, 50) != 1) continue;
      const ssize_t length = ::read(fan_.get(), buffer, sizeof buffer);
      auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
      for (ssize_t left = length; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
        if (event->fd < 0) continue;
        before_read(++reads_);
        const fanotify_response allow{event->fd, FAN_ALLOW};
        (void)::write(fan_.get(), &allow, sizeof allow);
        ::close(event->fd);
      }
    }
  }

  FileDescriptor fan_;
  std::atomic<bool> stop_{false};
  std::atomic<int> reads_{0};
  std::thread thread_;
};

// What `change` does to the file of `size` bytes before the n-th read call
// of its fill: shrink it by a byte, rewrite its second half with other
// bytes, or empty it and give its length back one read later.
std::function<void(int)> change_during_fill(const std::filesystem::path& path, std::size_t size,
                                            const std::string& change) {
  return [=](int read) {
    if (change == "shrink" && read == 2) std::filesystem::resize_file(path, size - 1);
    if (change == "empty, then grow back" && read == 2) std::filesystem::resize_file(path, 0);
    if (change == "empty, then grow back" && read == 3) {
      // The second read was let go as the third asked: give it time to meet the empty file.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::filesystem::resize_file(path, size);
    }
    if (change == "rewrite" && read == 2) {
      FileDescriptor writer(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
      const Bytes other(size / 2, 0xEE);
      EXPECT_EQ(::pwrite(writer.get(), other.data(), other.size(), static_cast<off_t>(size - other.size())),
                static_cast<ssize_t>(other.size()));
    }
  };
}

// read_file answers the pattern asked for, as bytes or as a file (or
// refuses a negative size); save_over and save_as keep what they got;
// save_as refuses.
struct Handler {
  std::mutex mutex;
  std::vector<Received> received;
  std::atomic<int> files_answered{0};
  std::vector<std::unique_ptr<ReadGate>> gates;  // a file changed during its fill

  runtime::CommandHandler handler() {
    return [this](runtime::Invocation& call) {
      if (call.command == "read_file") {
        const Json& args = std::get<Json>(call.body);
        const auto size = args.value("size", std::int64_t{0});
        if (args.contains("file")) {
          const std::string change = args.value("file", "");
          const auto path = test_home().path() / ("read-" + std::to_string(size) + ".bin");
          Bytes bytes = pattern(static_cast<std::size_t>(size), args.value("seed", 0u));
          // The gate goes up before the file is opened: the kernel asks for
          // leave to read only on descriptors opened while someone listens.
          WholeFile file = pattern_file(path, bytes, change, [&] {
            if (!args.contains("during")) return;
            std::lock_guard lock(mutex);
            gates.push_back(std::make_unique<ReadGate>(path, change_during_fill(path, bytes.size(),
                                                                                args.value("during", ""))));
          });
          call.responder.resolve_file(std::move(file));
          ++files_answered;
        } else if (size < 0) {
          call.responder.reject(Json(std::string(kRefusal)));
        } else {
          call.responder.resolve_bytes(pattern(static_cast<std::size_t>(size), args.value("seed", 0u)));
        }
        return true;
      }
      if (call.command != "save_over" && call.command != "save_as") return false;
      {
        std::lock_guard lock(mutex);
        const auto* body = std::get_if<runtime::RawBody>(&call.body);
        received.push_back({call.command, body ? body->to_vector() : Bytes{}, call.header("x-path"),
                            call.window_label, call.origin});
      }
      if (call.command == "save_as") {
        call.responder.reject(Json(std::string(kRefusal)));
      } else {
        call.responder.resolve(nullptr);
      }
      return true;
    };
  }
};

using GObjectPtrMessage = gtk::GObjectPtr<WebKitUserMessage>;
using GObjectPtrView = gtk::GObjectPtr<WebKitWebView>;

using FastLane = BothLanesTest;

TEST_P(FastLane, RawRepliesAndBodiesArriveByteExact) {
  Handler handler;
  runtime::Builder builder;
  builder.invoke_handler(handler.handler());
  AppRun run(std::move(builder), "Lanes");
  const auto calls_before = gtk::fast_calls_taken();
  const std::vector<std::size_t> sizes = {0, 1, 4097, (1u << 20) + 3};
  run.run([&](gtk::GtkApp& app) {
    run.wait_for_page("main");
    WebKitWebView* view = app.view_of("main");
    Json size_list = sizes;
    const Json replies = parsed(run_in_page(view, std::string(kPagePattern) + R"(
      const out = [];
      for (const file of [undefined, '']) {
        for (const [index, size] of )" + size_list.dump() + R"(.entries()) {
          const bytes = await invoke('read_file', {size, seed: index, file});
          out.push({array: bytes instanceof Uint8Array, length: bytes.length, bad: firstBad(bytes, index)});
        }
      }
      for (const file of ['grow', 'shrink']) out.push(await settle(invoke('read_file', {size: 4097, file})));
      return out;)"));
    ASSERT_EQ(replies.size(), 2 * sizes.size() + 2);
    for (std::size_t i = 0; i < 2 * sizes.size(); ++i) {
      const std::size_t size = sizes[i % sizes.size()];
      EXPECT_EQ(replies[i], (Json{{"array", true}, {"length", size}, {"bad", -1}})) << size << (i < sizes.size() ? " bytes" : " file");
    }
    // A file that changed behind the check is refused on both lanes alike.
    const std::string changed = std::string(kReadFailed) + std::string(kChanged);
    EXPECT_EQ(replies[2 * sizes.size()], (Json{{"ok", false}, {"error", changed}}));
    EXPECT_EQ(replies[2 * sizes.size() + 1], (Json{{"ok", false}, {"error", changed}}));

    const Json saves = parsed(run_in_page(view, std::string(kPagePattern) + R"(
      const out = [];
      for (const [index, size] of )" + size_list.dump() + R"(.entries()) {
        out.push(await settle(invoke('save_over', pattern(size, index), {headers: {'x-path': '%2Ftmp%2F' + index}})));
      }
      const slice = new Uint8Array(pattern(4096 + 10, 9).buffer, 10, 4096);
      out.push(await settle(invoke('save_over', slice, {headers: {'x-path': 'sub'}})));
      out.push(await settle(invoke('save_as', pattern(5000, 3), {headers: {'x-path': 'as'}})));
      out.push(await settle(invoke('read_file', {size: -1})));
      return out;)"));
    ASSERT_EQ(saves.size(), sizes.size() + 3);
    for (std::size_t i = 0; i < sizes.size() + 1; ++i) EXPECT_EQ(saves[i], (Json{{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(saves[sizes.size() + 1], (Json{{"ok", false}, {"error", kRefusal}}));
    EXPECT_EQ(saves[sizes.size() + 2], (Json{{"ok", false}, {"error", kRefusal}}));

    std::lock_guard lock(handler.mutex);
    ASSERT_EQ(handler.received.size(), sizes.size() + 2);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const Received& got = handler.received[i];
      EXPECT_EQ(got.body, pattern(sizes[i], static_cast<unsigned>(i))) << sizes[i];
      EXPECT_EQ(got.x_path, "%2Ftmp%2F" + std::to_string(i));
      EXPECT_EQ(got.label, "main");
      EXPECT_EQ(got.origin, "pagewren://localhost");
    }
    EXPECT_EQ(handler.received[sizes.size()].body, pattern(4096, 9, 10));
    EXPECT_EQ(handler.received[sizes.size()].x_path, "sub");
    EXPECT_EQ(handler.received[sizes.size() + 1].command, "save_as");
    EXPECT_EQ(handler.received[sizes.size() + 1].body, pattern(5000, 3));
  });
  const auto fast_calls = gtk::fast_calls_taken() - calls_before;
  if (GetParam() == Lane::Extension) {
    EXPECT_GE(fast_calls, 3 * sizes.size() + 5);
  } else {
    EXPECT_EQ(fast_calls, 0u);
  }
}

// File replies that the extension fills in parts: sizes around the
// huge-page threshold and the part boundaries, and a file changed while the
// parts are being read, refused with the sentence for what changed.
TEST(FastLaneParts, LargeFileRepliesArriveByteExactAndChangesDuringTheFillAreRefused) {
  gtk::override_extension_folder(std::nullopt);
  Handler handler;
  runtime::Builder builder;
  builder.invoke_handler(handler.handler());
  AppRun run(std::move(builder), "Parts");
  constexpr std::size_t kMiB = 1u << 20;
  const Json sizes = {2 * kMiB - 1, 2 * kMiB, 2 * kMiB + 1, 16 * kMiB - 1, 16 * kMiB + 1, 24 * kMiB + 3};
  run.run([&](gtk::GtkApp& app) {
    run.wait_for_page("main");
    const Json replies = parsed(run_in_page(app.view_of("main"), std::string(kPagePattern) + R"(
      const out = [];
      for (const [index, size] of )" + sizes.dump() + R"(.entries()) {
        const bytes = await invoke('read_file', {size, seed: index, file: ''});
        out.push({length: bytes.length, bad: firstBad(bytes, index)});
      }
      return out;)"));
    ASSERT_EQ(replies.size(), sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      EXPECT_EQ(replies[i], (Json{{"length", sizes[i]}, {"bad", -1}})) << sizes[i];
    }
    if (!ReadGate::available()) GTEST_SKIP() << "no fanotify here: the changes during the fill are not tried";

    // Four parts of 24 MiB: the change lands after the first read call of
    // one part and before the others. Emptied and grown back, the file has
    // its length again by the end, and only the parts that met it empty
    // can tell a changed length from a changed content.
    const std::string failed(kReadFailed);
    const std::pair<const char*, std::string> changes[] = {
        {"shrink", failed + std::string(kChanged)},
        {"rewrite", failed + reasons().content},
        {"empty, then grow back", failed + std::string(kChanged)},
    };
    for (const auto& [change, sentence] : changes) {
      const Json reply = parsed(run_in_page(app.view_of("main"), std::string(kPagePattern) +
          "return await settle(invoke('read_file', {size: 96 * 1048576 + 3, file: '', during: '" + change + "'}));"));
      EXPECT_EQ(reply, (Json{{"ok", false}, {"error", sentence}})) << change;
      std::lock_guard lock(handler.mutex);
      ASSERT_FALSE(handler.gates.empty());
      EXPECT_GE(handler.gates.back()->reads(), 5) << change;  // four parts and the look past the end
      handler.gates.clear();
    }
  });
}

// Calls made one after another without waiting: over the extension they
// reach the handler in the order they were made, and the bridge says so;
// over the scheme it makes no such promise.
TEST_P(FastLane, CallsMadeWithoutWaitingArriveInOrderOnlyWhereTheBridgeSaysSo) {
  std::mutex mutex;
  std::vector<std::string> keys;
  runtime::Builder builder;
  builder.invoke_handler([&](runtime::Invocation& call) {
    if (call.command != "recent_remove") return false;
    {
      std::lock_guard lock(mutex);
      keys.push_back(std::get<Json>(call.body).value("key", ""));
    }
    call.responder.resolve(nullptr);
    return true;
  });
  AppRun run(std::move(builder), "Order");
  constexpr int kCalls = 40;
  run.run([&](gtk::GtkApp& app) {
    run.wait_for_page("main");
    const Json ordered = parsed(run_in_page(app.view_of("main"), R"(
      const calls = [];
      for (let i = 0; i < )" + std::to_string(kCalls) + R"(; i++) {
        calls.push(window.__PAGEWREN__.invoke('recent_remove', {key: String(i)}));
      }
      await Promise.all(calls);
      return window.__PAGEWREN__.ordered;)"));
    EXPECT_EQ(ordered, GetParam() == Lane::Extension);
  });
  std::lock_guard lock(mutex);
  ASSERT_EQ(keys.size(), static_cast<std::size_t>(kCalls));
  if (GetParam() == Lane::Extension) {
    for (int i = 0; i < kCalls; ++i) EXPECT_EQ(keys[i], std::to_string(i));
  }
}

INSTANTIATE_TEST_SUITE_P(BothLanes, FastLane, ::testing::Values(Lane::Extension, Lane::Scheme),
                         lane_name);

// A page that reloads while its large read or save is still being copied
// in the web process: the process lives on and the new page is served.
TEST(FastLaneReload, AReloadDuringALargeReadOrSaveLeavesTheWebProcessRunning) {
  gtk::override_extension_folder(std::nullopt);
  Handler handler;
  runtime::Builder builder;
  builder.invoke_handler(handler.handler());
  AppRun run(std::move(builder), "Reload");
  run.run([&](gtk::GtkApp& app) {
    run.wait_for_page("main");
    WebKitWebView* view = app.view_of("main");
    int crashes = 0;
    const gulong watch = g_signal_connect(view, "web-process-terminated", G_CALLBACK(+[](WebKitWebView*, int, gpointer crashes) {
      ++*static_cast<int*>(crashes);
    }), &crashes);
    constexpr std::size_t kSize = 96u << 20;
    for (const int delay_ms : {0, 3, 10, 30}) {
      const int answered = handler.files_answered;
      run_in_page(view, std::string(kPagePattern) + "invoke('read_file', {size: " + std::to_string(kSize) +
                            ", seed: 1, file: ''}); invoke('no_such_command', new Uint8Array(" + std::to_string(kSize) +
                            ")).catch(() => {}); return 0;");
      ASSERT_TRUE(spin_until([&] { return handler.files_answered > answered; }, 60000));
      spin_for(delay_ms);
      webkit_web_view_reload(view);
      run.wait_for_page("main");
    }
    const Json after = parsed(run_in_page(view, std::string(kPagePattern) + R"(
      const bytes = await invoke('read_file', {size: 3 * 1048576 + 5, seed: 4, file: ''});
      return {length: bytes.length, bad: firstBad(bytes, 4)};)"));
    EXPECT_EQ(after, (Json{{"length", 3 * 1048576 + 5}, {"bad", -1}}));
    EXPECT_EQ(crashes, 0);
    g_signal_handler_disconnect(view, watch);
  });
}

GVariant* byte_array(std::string_view bytes) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
}

// A user message as the web process would send it.
GObjectPtrMessage invoke_message(std::string_view command, std::string_view body = "{}") {
  GVariant* params = g_variant_new("(@ay@ay@ayx)", byte_array(command),
                                   byte_array(R"([["content-type","application/json"]])"), byte_array(body),
                                   gint64{-1});
  return GObjectPtrMessage(
      WEBKIT_USER_MESSAGE(g_object_ref_sink(webkit_user_message_new(gtk::fast_lane::kInvokeMessage, params))));
}

// The status and text of the shell's reply to the message.
std::pair<guint32, std::string> answer_to(gtk::GtkApp& app, WebKitWebView* view, WebKitUserMessage* message) {
  std::string text = "(no reply)";
  guint32 status = 0;
  const bool taken = gtk::receive_fast_call(app, view, message, [&](gtk::GObjectPtr<WebKitUserMessage> reply) {
    const char* type = nullptr;
    const char* body = nullptr;
    gint64 size = 0;
    guchar kind = 0;
    const char* reasons[5] = {};
    g_variant_get(webkit_user_message_get_parameters(reply.get()), "(u&s&sxy(&s&s&s&s&s))", &status, &type,
                  &body, &size, &kind, &reasons[0], &reasons[1], &reasons[2], &reasons[3], &reasons[4]);
    text = body;
  });
  EXPECT_TRUE(taken);
  EXPECT_TRUE(spin_until([&] { return status != 0; }));
  return {status, text};
}

// The refusal the shell sends back for the message.
std::string reply_to(gtk::GtkApp& app, WebKitWebView* view, WebKitUserMessage* message) {
  auto [status, text] = answer_to(app, view, message);
  EXPECT_EQ(status, 400u);
  return text;
}

TEST(FastLaneOrigin, OnlyTheAppsOwnTopFrameGetsTheEntryPointAndOtherViewsAreRefused) {
  gtk::override_extension_folder(std::nullopt);
  Handler handler;
  runtime::Builder builder;
  builder.invoke_handler(handler.handler());
  AppRun run(std::move(builder), "Origin");
  run.run([&](gtk::GtkApp& app) {
    run.wait_for_page("main");
    WebKitWebView* view = app.view_of("main");
    const std::string entry = std::string("'") + gtk::fast_lane::kPageFunction + "'";
    EXPECT_EQ(parsed(run_in_page(view, R"(
      const frame = document.createElement('iframe');
      frame.src = 'pagewren://localhost/index.html';
      await new Promise(resolve => { frame.onload = resolve; document.body.appendChild(frame); });
      return {top: )" + entry + R"( in window, frame: )" + entry + R"( in frame.contentWindow,
              frameBridge: '__PAGEWREN__' in frame.contentWindow};)")),
              (Json{{"top", false}, {"frame", false}, {"frameBridge", false}}));

    // A view the app did not make.
    GObjectPtrView stranger(WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new())));
    auto message = invoke_message("save_over");
    EXPECT_EQ(reply_to(app, stranger.get(), message.get()), Json(runtime::refused_command_error("save_over")).dump());

    // The app's own view once it shows a page of another origin.
    g_signal_handlers_disconnect_matched(view, static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
                                         g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0, nullptr, nullptr,
                                         &app);
    webkit_web_view_load_html(view, "<!doctype html><p>elsewhere</p>", "https://example.com/");
    ASSERT_TRUE(spin_until([&] {
      const char* uri = webkit_web_view_get_uri(view);
      return uri && std::string_view(uri) == "https://example.com/" && !webkit_web_view_is_loading(view);
    }));
    EXPECT_EQ(parsed(run_in_page(view, "return [" + entry + " in window, '__PAGEWREN__' in window];")),
              Json::array({false, false}));
    message = invoke_message("save_over");
    EXPECT_EQ(reply_to(app, view, message.get()), Json(runtime::refused_command_error("save_over")).dump());

    std::lock_guard lock(handler.mutex);
    EXPECT_TRUE(handler.received.empty());
  });
}

// The whole body is the JSON text on both lanes: a NUL after the JSON is
// no JSON, whether the page fetches the bridge scheme or the web process
// hands the text over.
TEST(BridgeBodies, ABodyWithANulAfterItsJsonIsRefusedOnBothLanes) {
  gtk::override_extension_folder(std::nullopt);
  Handler handler;
  runtime::Builder builder;
  builder.invoke_handler(handler.handler());
  AppRun run(std::move(builder), "Bodies");
  using namespace std::string_literals;
  const std::vector<std::string> bodies = {R"({"size":3})", "{\"size\":3}\0garbage"s, "{\"size\":3}\0"s,
                                           "\0{\"size\":3}"s};
  const std::string refused = Json(std::string(gtk::texts::kBadArguments) + "read_file").dump();
  run.run([&](gtk::GtkApp& app) {
    run.wait_for_page("main");
    WebKitWebView* view = app.view_of("main");
    const Json scheme = parsed(run_in_page(view, "const bodies = " + Json(bodies).dump() + R"(;
      const out = [];
      for (const body of bodies) {
        const response = await fetch('ipc://localhost/read_file', {method: 'POST', body,
                                     headers: {'Content-Type': 'application/json'}});
        out.push([response.status, response.ok ? (await response.arrayBuffer()).byteLength : await response.text()]);
      }
      return out;)"));
    ASSERT_EQ(scheme.size(), bodies.size());
    EXPECT_EQ(scheme[0], Json::array({200, 3}));
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      auto message = invoke_message("read_file", bodies[i]);
      const auto [status, text] = answer_to(app, view, message.get());
      if (i == 0) {
        EXPECT_EQ(status, 200u);
        continue;
      }
      EXPECT_EQ(scheme[i], Json::array({400, refused})) << i;
      EXPECT_EQ(status, 400u) << i;
      EXPECT_EQ(text, refused) << i;
    }
  });
}

// A raw reply answered on the main thread streams from a thread of its own;
// when none can be had the call is refused, and the shell goes on.
TEST(FastLaneThreads, AReplyThatGetsNoThreadIsRefusedAndTheShellGoesOn) {
  gtk::override_extension_folder(std::nullopt);
  Handler handler;
  runtime::Builder builder;
  builder.invoke_handler(handler.handler());
  AppRun run(std::move(builder), "Threads");
  run.run([&](gtk::GtkApp& app) {
    run.wait_for_page("main");
    WebKitWebView* view = app.view_of("main");
    gtk::override_stream_starter([](std::function<void()>) { return false; });
    const Json refused = parsed(run_in_page(view, std::string(kPagePattern) +
                                                      "return await settle(invoke('read_file', {size: 4097}));"));
    gtk::override_stream_starter({});
    const Json served = parsed(run_in_page(view, std::string(kPagePattern) + R"(
      const bytes = await invoke('read_file', {size: 4097, seed: 2});
      return {length: bytes.length, bad: firstBad(bytes, 2)};)"));
    EXPECT_EQ(refused, (Json{{"ok", false},
                             {"error", std::string(gtk::texts::kReplyNotSent) + "read_file: " +
                                           std::system_category().message(EAGAIN)}}));
    EXPECT_EQ(served, (Json{{"length", 4097}, {"bad", -1}}));
  });
}

}  // namespace
}  // namespace pagewren::testing

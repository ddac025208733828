// Command calls with raw bytes, through the web-process extension and, with
// its folder missing, through the bridge scheme: the page and the handler
// see the same thing either way.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include <fstream>

#include "app_harness.h"
#include "base/whole_file.h"
#include "runtime/gtk/fast_lane.h"
#include "runtime/gtk/fast_lane_protocol.h"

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

// The pattern as a file opened to be read whole; `change` then makes it
// one byte longer ("grow") or shorter ("shrink") behind the check.
WholeFile pattern_file(const std::filesystem::path& path, const Bytes& bytes, const std::string& change) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  WholeFile file{std::make_shared<FileDescriptor>(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), bytes.size(),
                 std::string(kReadFailed), std::string(kChanged)};
  if (change == "grow") std::filesystem::resize_file(path, bytes.size() + 1);
  if (change == "shrink") std::filesystem::resize_file(path, bytes.size() - 1);
  return file;
}

// read_file answers the pattern asked for, as bytes or as a file (or
// refuses a negative size); save_over and save_as keep what they got;
// save_as refuses.
struct Handler {
  std::mutex mutex;
  std::vector<Received> received;
  std::atomic<int> files_answered{0};

  runtime::CommandHandler handler() {
    return [this](runtime::Invocation& call) {
      if (call.command == "read_file") {
        const Json& args = std::get<Json>(call.body);
        const auto size = args.value("size", std::int64_t{0});
        if (args.contains("file")) {
          const auto path = test_home().path() / ("read-" + std::to_string(size) + ".bin");
          Bytes bytes = pattern(static_cast<std::size_t>(size), args.value("seed", 0u));
          call.responder.resolve_file(pattern_file(path, bytes, args.value("file", "")));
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
// huge-page threshold and the part boundaries, and a file changed behind the
// check in a later part, refused with the sentence every lane gives.
TEST(FastLaneParts, LargeFileRepliesArriveByteExactAndChangesAreRefused) {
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
      for (const file of ['grow', 'shrink']) out.push(await settle(invoke('read_file', {size: 24 * 1048576 + 3, file})));
      return out;)"));
    ASSERT_EQ(replies.size(), sizes.size() + 2);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      EXPECT_EQ(replies[i], (Json{{"length", sizes[i]}, {"bad", -1}})) << sizes[i];
    }
    const std::string changed = std::string(kReadFailed) + std::string(kChanged);
    EXPECT_EQ(replies[sizes.size()], (Json{{"ok", false}, {"error", changed}}));
    EXPECT_EQ(replies[sizes.size() + 1], (Json{{"ok", false}, {"error", changed}}));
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

// A user message as the web process would send it.
GObjectPtrMessage invoke_message(const char* command) {
  GVariant* name = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, command, std::strlen(command), 1);
  GVariant* params = g_variant_new("(@ayssx)", name, "[]", "{}", gint64{-1});
  return GObjectPtrMessage(
      WEBKIT_USER_MESSAGE(g_object_ref_sink(webkit_user_message_new(gtk::fast_lane::kInvokeMessage, params))));
}

// The refusal the shell sends back for the message, read from the reply.
std::string reply_to(gtk::GtkApp& app, WebKitWebView* view, WebKitUserMessage* message) {
  std::string text = "(no reply)";
  guint32 status = 0;
  const bool taken = gtk::receive_fast_call(app, view, message, [&](gtk::GObjectPtr<WebKitUserMessage> reply) {
    const char* type = nullptr;
    const char* body = nullptr;
    gint64 size = 0;
    guchar kind = 0;
    const char* reason = nullptr;
    g_variant_get(webkit_user_message_get_parameters(reply.get()), "(u&s&sxy&s)", &status, &type, &body, &size,
                  &kind, &reason);
    text = body;
  });
  EXPECT_TRUE(taken);
  EXPECT_TRUE(spin_until([&] { return status != 0; }));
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

}  // namespace
}  // namespace pagewren::testing

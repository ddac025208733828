// The desktop runtime under measurement: a GtkApp with the shell's own host
// and commands over a small page. Modes:
//   bench_app transfer <fast|scheme> <folder> <reps> <MiB>...   read_file, save_over and upload timings, with the floor
//   bench_app windows <fast|scheme> <count>                       "ready" once every page answered, then memory
// One JSON object per line on stdout.
#include <brotli/encode.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "assets/asset_table.h"
#include "context/app_context.h"
#include "dialogs/file_dialogs.h"
#include "host/host.h"
#include "lib.h"
#include "lifecycle/commands.h"
#include "paths/paths.h"
#include "proc_memory.h"
#include "runtime/gtk/fast_lane.h"
#include "runtime/gtk/gtk_app.h"

namespace pagewren::bench {
namespace {

using runtime::Bytes;
using runtime::Json;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kReadLimit = 268'435'456;
constexpr std::string_view kSaveRefusal = "열기 요청으로 들어온 파일에만 저장할 수 있어요.";

std::vector<std::uint8_t> brotli(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

const EmbeddedAssetTable& bench_page() {
  static const auto html = brotli(
      "<!doctype html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>bench</title>"
      "<script type=\"module\" src=\"./app.js\"></script></head><body>bench</body></html>");
  static const auto js = brotli(
      "window.__PAGEWREN__.invoke('frontend_ready');");
  static const EmbeddedAsset assets[] = {{"/app.js", js.data(), js.size()}, {"/index.html", html.data(), html.size()}};
  static const EmbeddedAssetTable table(assets, {}, {});
  return table;
}

// A buffer as a program gets it for a read: fresh from the allocator and
// never written before the read fills it.
struct FreshBuffer {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;
  const std::uint8_t* data() const { return bytes.get(); }
};

// The floor's read: the whole file into a fresh buffer, at most one byte
// past the limit.
Result<FreshBuffer> read_into_fresh_buffer(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err("open failed");
  struct stat info {};
  ::fstat(fd, &info);
  const std::size_t capacity = std::min<std::uint64_t>(info.st_size, kReadLimit) + 1;
  FreshBuffer buffer{std::make_unique_for_overwrite<std::uint8_t[]>(capacity)};
  while (buffer.size < capacity) {
    const ssize_t count = ::read(fd, buffer.bytes.get() + buffer.size, capacity - buffer.size);
    if (count <= 0) break;
    buffer.size += static_cast<std::size_t>(count);
  }
  ::close(fd);
  if (buffer.size > kReadLimit) return err("too large");
  return buffer;
}

std::uint64_t sample_sum(const std::uint8_t* data, std::size_t size) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < size; i += 4096) sum += data[i];
  return size ? sum + data[size - 1] : 0;
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void emit(const Json& line) {
  std::printf("%s\n", line.dump().c_str());
  std::fflush(stdout);
}

bool spin_until(const std::function<bool()>& done, int timeout_ms = 120000) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (Clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, TRUE);
  }
  return true;
}

// Runs an async function body in the page and gives its JSON result.
Json run_in_page(WebKitWebView* view, const std::string& body) {
  struct State {
    bool done = false;
    std::string text = "null";
  } state;
  const std::string wrapped = "return JSON.stringify(await (async () => {" + body + "})());";
  webkit_web_view_call_async_javascript_function(
      view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto& state = *static_cast<State*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) {
          gchar* text = jsc_value_to_string(value);
          state.text = text;
          g_free(text);
          g_object_unref(value);
        } else {
          state.text = Json(std::string("error: ") + (error ? error->message : "")).dump();
          if (error) g_error_free(error);
        }
        state.done = true;
      },
      &state);
  spin_until([&] { return state.done; });
  return Json::parse(state.text, nullptr, false);
}

struct Pages {
  std::mutex mutex;
  std::set<std::string> started;
  std::size_t count() {
    std::lock_guard lock(mutex);
    return started.size();
  }
};

// The shell's command dispatcher, noting which pages have started.
runtime::CommandHandler handler(Pages& pages) {
  return [&pages](runtime::Invocation& call) {
    if (call.command == "frontend_ready") {
      std::lock_guard lock(pages.mutex);
      pages.started.insert(call.window_label);
    }
    return command_dispatcher(call);
  };
}

// Lets the window read and overwrite the file, as an open request would.
void grant(Host& host, std::string_view label, const fs::path& path) {
  auto state = host.lock();
  state->window_state_mut(label).allowed.insert(fs::canonical(path));
}

fs::path bench_home() {
  static const fs::path home = [] {
    char pattern[] = "/tmp/pagewren-bench-XXXXXX";
    fs::path dir = mkdtemp(pattern);
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    return dir;
  }();
  return home;
}

int run_app(const std::string& lane, const std::function<void(runtime::gtk::GtkApp&, Pages&)>& body) {
  const fs::path home = bench_home();
  if (lane == "scheme") runtime::gtk::override_extension_folder(home / "no-extension");
  Pages pages;
  auto host = std::make_shared<Host>(std::make_shared<NativeDialogs>(), now_millis);
  runtime::Builder builder = configure_builder(runtime::Builder{}, host);
  builder.invoke_handler(handler(pages));
  auto context = build_app_context(bench_page());
  if (!context) return 2;
  context->identity.identifier = "org.pagewren.Bench.p" + std::to_string(getpid());
  runtime::gtk::GtkApp app(std::move(builder), std::move(*context));
  struct Run {
    runtime::gtk::GtkApp* app;
    Pages* pages;
    const std::function<void(runtime::gtk::GtkApp&, Pages&)>* body;
  } run{&app, &pages, &body};
  const int status = app.run(
      [&run](runtime::App&, const runtime::RunEvent& event) {
        if (event.kind != runtime::RunEventKind::Ready) return;
        g_idle_add(
            [](gpointer data) -> gboolean {
              auto& run = *static_cast<Run*>(data);
              (*run.body)(*run.app, *run.pages);
              run.app->exit(0);
              fs::remove_all(bench_home());
              return G_SOURCE_REMOVE;
            },
            &run);
      },
      {"bench_app"});
  return status;
}

void write_file(const fs::path& path, std::size_t size) {
  Bytes bytes(size);
  std::uint32_t state = 2463534242u;
  for (auto& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<std::uint8_t>(state);
  }
  (void)write_atomically(path, bytes);
}

void transfer(runtime::gtk::GtkApp& app, Pages& pages, const std::string& lane, const fs::path& folder, int reps,
              const std::vector<std::size_t>& mib_sizes) {
  spin_until([&] { return pages.count() >= 1; });
  WebKitWebView* view = app.view_of("main");
  const auto calls_before = runtime::gtk::fast_calls_taken();
  for (std::size_t mib : mib_sizes) {
    const std::size_t size = mib << 20;
    // Small sizes repeat inside one timing: the page's clock ticks in whole milliseconds.
    const int inner = static_cast<int>(std::max<std::size_t>(1, 32 / mib));
    const fs::path source = folder / ("read-" + std::to_string(mib) + ".bin");
    if (!fs::exists(source) || fs::file_size(source) != size) write_file(source, size);
    grant(app.state<Host>(), "main", source);
    const auto expected = read_into_fresh_buffer(source);
    const std::uint64_t expected_sum = sample_sum(expected->data(), expected->size);
    for (int rep = 0; rep < reps; ++rep) {
      auto start = Clock::now();
      bool floor_ok = true;
      for (int i = 0; i < inner; ++i) floor_ok = floor_ok && read_into_fresh_buffer(source)->size == size;
      emit({{"op", "read"}, {"lane", "floor"}, {"mib", mib}, {"ms", ms_since(start) / inner}, {"ok", floor_ok}});
      const Json page = run_in_page(view, R"(
        const t0 = performance.now();
        let bytes;
        for (let i = 0; i < )" + std::to_string(inner) + R"(; i++) {
          bytes = null;
          bytes = await window.__PAGEWREN__.invoke('read_file', {path: )" + Json(source.string()).dump() + R"(});
        }
        const ms = (performance.now() - t0) / )" + std::to_string(inner) + R"(;
        let sum = 0;
        for (let i = 0; i < bytes.length; i += 4096) sum += bytes[i];
        if (bytes.length) sum += bytes[bytes.length - 1];
        window.held = bytes;
        return {ms, length: bytes.length, sum, array: bytes instanceof Uint8Array};)");
      const bool ok = page.is_object() && page["length"] == size && page["sum"] == expected_sum && page["array"] == true;
      emit({{"op", "read"}, {"lane", lane}, {"mib", mib}, {"ms", ok ? page["ms"] : Json(nullptr)}, {"ok", ok}});
      run_in_page(view, "window.held = null; return 0;");
    }
    // Saves: the page's array is made once per size, outside the timing.
    const fs::path target = folder / ("save-" + std::to_string(mib) + ".bin");
    const fs::path ungranted = folder / "not-granted.bin";
    (void)write_atomically(target, {});
    (void)write_atomically(ungranted, {});
    grant(app.state<Host>(), "main", target);
    run_in_page(view, "window.body = new Uint8Array(" + std::to_string(size) +
                          "); for (let i = 0; i < window.body.length; i += 4096) window.body[i] = i & 255; return 0;");
    Bytes floor_bytes(size);
    for (std::size_t i = 0; i < size; i += 4096) floor_bytes[i] = static_cast<std::uint8_t>(i & 255);
    for (int rep = 0; rep < reps; ++rep) {
      auto start = Clock::now();
      Status floor = write_atomically(folder / "floor-save.bin", floor_bytes);
      emit({{"op", "save"}, {"lane", "floor"}, {"mib", mib}, {"ms", ms_since(start)}, {"ok", floor.ok()}});
      const Json page = run_in_page(view, R"(
        const t0 = performance.now();
        await window.__PAGEWREN__.invoke('save_over', window.body, {headers: {'x-path': encodeURIComponent()" +
                                              Json(target.string()).dump() + R"()}});
        return {ms: performance.now() - t0};)");
      std::error_code error;
      const bool ok = page.is_object() && page.contains("ms") && fs::file_size(target, error) == size;
      emit({{"op", "save"}, {"lane", lane}, {"mib", mib}, {"ms", ok ? page["ms"] : Json(nullptr)}, {"ok", ok}});
    }
    // The upload alone: the same call for a file the window was not given,
    // which the shell refuses once the body has arrived, before any disk work.
    for (int rep = 0; rep < reps; ++rep) {
      const Json page = run_in_page(view, R"(
        const t0 = performance.now();
        let refusal = null;
        try {
          await window.__PAGEWREN__.invoke('save_over', window.body, {headers: {'x-path': encodeURIComponent()" +
                                              Json(ungranted.string()).dump() + R"()}});
        } catch (error) { refusal = error; }
        return {ms: performance.now() - t0, refusal};)");
      const bool ok = page.is_object() && page["refusal"] == kSaveRefusal;
      emit({{"op", "upload"}, {"lane", lane}, {"mib", mib}, {"ms", ok ? page["ms"] : Json(nullptr)}, {"ok", ok}});
    }
    run_in_page(view, "window.body = null; return 0;");
    fs::remove(target);
    fs::remove(folder / "floor-save.bin");
    fs::remove(ungranted);
  }
  emit({{"op", "lane-check"}, {"lane", lane}, {"fast_calls", runtime::gtk::fast_calls_taken() - calls_before}});
}

void windows(runtime::gtk::GtkApp& app, Pages& pages, int count) {
  spin_until([&] { return pages.count() >= 1; });
  std::printf("ready\n");
  std::fflush(stdout);
  for (int i = 1; i < count; ++i) {
    (void)app.create_window({.label = "doc-" + std::to_string(i), .title = "bench"});
  }
  spin_until([&] { return pages.count() >= static_cast<std::size_t>(count); });
  const auto settle = Clock::now() + std::chrono::milliseconds(1500);
  spin_until([&] { return Clock::now() > settle; });
  std::printf("%s\n", memory_json(measure_memory(), count).c_str());
  std::fflush(stdout);
}

}  // namespace
}  // namespace pagewren::bench

int main(int argc, char** argv) {
  using namespace pagewren::bench;
  // Every large buffer comes fresh from the kernel, in the floor and in the
  // app alike (glibc would otherwise start reusing freed heap after the
  // first rounds, which no first open of a document gets).
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 5 && args[0] == "transfer") {
    std::vector<std::size_t> sizes;
    for (std::size_t i = 4; i < args.size(); ++i) sizes.push_back(std::stoul(args[i]));
    return run_app(args[1], [&](auto& app, auto& pages) {
      transfer(app, pages, args[1], args[2], std::stoi(args[3]), sizes);
    });
  }
  if (args.size() == 3 && args[0] == "windows") {
    return run_app(args[1], [&](auto& app, auto& pages) { windows(app, pages, std::stoi(args[2])); });
  }
  std::fprintf(stderr, "usage: bench_app transfer <fast|scheme> <folder> <reps> <MiB>... | windows <fast|scheme> <n>\n");
  return 2;
}

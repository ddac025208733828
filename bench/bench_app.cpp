// The program's runtime under measurement: a GtkApp with the shell's own host
// and commands, without the menu bar, over the program's own page (or, for
// `windows` without "real", a one-line page). The files it reads are granted
// through the host's state. Modes:
//   bench_app transfer <fast|scheme> <folder> <reps> <MiB>...   repeated read_file, save_over and upload timings, with the floors
//   bench_app first <fast|scheme> <folder> <MiB> <repeats>       a page's first read of a file, then repeated reads, with the floors
//   bench_app stall <fast|scheme> <folder> <MiB>                 the page's longest main-thread gap during a read and a save
//   bench_app parallel <fast|scheme> <folder> <windows> <MiB>    that many fresh windows reading at once, against as many processes
//   bench_app huge <fast|scheme>                                  another window's recent_list beside huge refused bodies
//   bench_app windows <fast|scheme> <count> [real]                "ready" once the first page answered, then memory
//                                                                  once every page did; "real": over the program's own page
//   bench_app fresh-memory                                        how this machine faults in fresh memory, just after
//                                                                  freeing as much and after a while idle
// PAGEWREN_BENCH_EXTENSION names another extension folder (an older build, to compare).
// One JSON object per line on stdout.
#include <brotli/encode.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "assets/asset_table.h"
#include "base/bulk_memory.h"
#include "base/file_descriptor.h"
#include "base/whole_file.h"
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

// A buffer as a program gets it for a large read: a fresh anonymous mapping.
class Mapped {
 public:
  explicit Mapped(std::size_t size) : size_(std::max<std::size_t>(size, 1)) {
    void* mapped = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    data_ = mapped == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(mapped);
  }
  ~Mapped() {
    if (data_) munmap(data_, size_);
  }
  Mapped(const Mapped&) = delete;
  Mapped& operator=(const Mapped&) = delete;
  std::uint8_t* data() const { return data_; }

 private:
  std::size_t size_;
  std::uint8_t* data_;
};

// The floor's read: pread of the whole file into `buffer`; true when all
// `size` bytes came.
bool pread_whole(const fs::path& path, std::uint8_t* buffer, std::size_t size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || !buffer) return false;
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t count = ::pread(fd, buffer + filled, size - filled, static_cast<off_t>(filled));
    if (count <= 0) break;
    filled += static_cast<std::size_t>(count);
  }
  ::close(fd);
  return filled == size;
}

// The app's own fill of a buffer from a file: huge pages advised and the
// work split across the same threads as the page's side.
bool fill_like_the_app(const fs::path& path, std::uint8_t* buffer, std::size_t size) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  return file.valid() && buffer && fill_in_parts(file.get(), buffer, size, run_on_new_thread).outcome == ExactRead::Outcome::Read;
}

// The same parts without the huge-page advice: where a huge page costs a
// compaction, small pages are the quicker way into fresh memory.
bool fill_in_small_pages(const fs::path& path, std::uint8_t* buffer, std::size_t size) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid() || !buffer) return false;
  std::atomic<bool> ok = true;
  in_parts(size, [&](std::size_t offset, std::size_t length) {
    for (std::size_t filled = 0; filled < length;) {
      const ssize_t count = ::pread(file.get(), buffer + offset + filled, length - filled,
                                    static_cast<off_t>(offset + filled));
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) {
        ok = false;
        return;
      }
      filled += static_cast<std::size_t>(count);
    }
  }, run_on_new_thread);
  return ok;
}

// The first-read floors: the same fill into memory fresh to the process,
// with the app's huge pages and with small ones; the lowest is the floor.
// Each runs twice: the first huge pages after a while may wait for the
// kernel to compact memory, which the second (and the app's read after it)
// then finds done.
constexpr const char* kFreshWays[] = {"floor-huge", "floor-small"};
constexpr int kFreshRounds = 2;

bool read_fresh(const fs::path& path, std::size_t size, std::string_view way) {
  Mapped buffer(size);
  return way == "floor-huge" ? fill_like_the_app(path, buffer.data(), size)
                             : fill_in_small_pages(path, buffer.data(), size);
}

// Memory bandwidth beside the copy limit: the same parts copied between two
// buffers already faulted in.
void copy_in_parts(std::uint8_t* to, const std::uint8_t* from, std::size_t size) {
  in_parts(size, [&](std::size_t offset, std::size_t length) { std::memcpy(to + offset, from + offset, length); },
           run_on_new_thread);
}

// A buffer already faulted in (and, past 2 MiB, in huge pages as the app asks).
class Warm : public Mapped {
 public:
  explicit Warm(std::size_t size) : Mapped(size) {
    advise_huge_pages(data(), size);
    std::memset(data(), 1, size);
  }
};

// A hash of every byte: 32-bit little-endian words, then the tail bytes.
// The page computes the same (kPageHash).
std::uint32_t full_hash(const std::uint8_t* data, std::size_t size) {
  std::uint32_t hash = 0;
  std::size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    std::uint32_t word = 0;
    std::memcpy(&word, data + i, 4);
    hash = hash * 31 + word;
  }
  for (; i < size; ++i) hash = hash * 31 + data[i];
  return hash;
}

constexpr const char* kPageHash = R"(
  const fullHash = (bytes) => {
    const words = new Uint32Array(bytes.buffer, bytes.byteOffset, bytes.length >>> 2);
    let hash = 0;
    for (let i = 0; i < words.length; i++) hash = (Math.imul(hash, 31) + words[i]) >>> 0;
    for (let i = words.length * 4; i < bytes.length; i++) hash = (Math.imul(hash, 31) + bytes[i]) >>> 0;
    return hash;
  };)";

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void emit(const Json& line) {
  std::printf("%s\n", line.dump().c_str());
  std::fflush(stdout);
}

bool spin_until(const std::function<bool()>& done, int timeout_ms = 120000) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  // A tick, so that a wait on the clock ends even when nothing else happens.
  const guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool met = true;
  while (!done()) {
    if (Clock::now() > deadline) {
      met = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return met;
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

int run_app(const std::string& lane, const std::function<void(runtime::gtk::GtkApp&, Pages&)>& body,
            const EmbeddedAssetTable& page = embedded_asset_table()) {
  const fs::path home = bench_home();
  if (lane == "scheme") runtime::gtk::override_extension_folder(home / "no-extension");
  if (const char* other = std::getenv("PAGEWREN_BENCH_EXTENSION"); other && lane == "fast") {
    runtime::gtk::override_extension_folder(fs::path(other));
  }
  Pages pages;
  auto host = std::make_shared<Host>(std::make_shared<NativeDialogs>(), now_millis);
  runtime::Builder builder = configure_builder(runtime::Builder{}, host);
  builder.invoke_handler(handler(pages));
  auto context = build_app_context(page);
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

// The copy limit (the app's fill into memory already faulted in) and a
// copy between two such buffers, each the mean of `inner` runs.
void emit_copy_limits(const fs::path& source, const Warm& warm, const Warm& other, std::size_t size, std::size_t mib,
                      int inner) {
  auto start = Clock::now();
  bool ok = true;
  for (int i = 0; i < inner; ++i) ok = fill_like_the_app(source, warm.data(), size) && ok;
  emit({{"op", "read"}, {"kind", "repeat"}, {"lane", "copy"}, {"mib", mib}, {"ms", ms_since(start) / inner}, {"ok", ok}});
  start = Clock::now();
  for (int i = 0; i < inner; ++i) copy_in_parts(other.data(), warm.data(), size);
  emit({{"op", "read"}, {"kind", "repeat"}, {"lane", "memcpy"}, {"mib", mib}, {"ms", ms_since(start) / inner},
        {"ok", std::memcmp(other.data(), warm.data(), size) == 0}});
}

// One read_file from the page, timed in the page; its bytes are checked
// afterwards by a hash of every byte and then let go.
void page_read(WebKitWebView* view, const std::string& lane, const fs::path& source, std::size_t size,
               std::uint32_t expected_hash, std::size_t mib, const char* kind) {
  const Json page = run_in_page(view, std::string(kPageHash) + R"(
    const t0 = performance.now();
    const bytes = await window.__PAGEWREN__.invoke('read_file', {path: )" + Json(source.string()).dump() + R"(});
    const ms = performance.now() - t0;
    return {ms, length: bytes.length, hash: fullHash(bytes), array: bytes instanceof Uint8Array};)");
  const bool ok = page.is_object() && page["array"] == true && page["length"] == size && page["hash"] == expected_hash;
  emit({{"op", "read"}, {"kind", kind}, {"lane", lane}, {"mib", mib}, {"ms", ok ? page["ms"] : Json(nullptr)}, {"ok", ok}});
}

std::uint32_t hash_of_file(const fs::path& path, std::size_t size) {
  Mapped bytes(size);
  pread_whole(path, bytes.data(), size);
  return full_hash(bytes.data(), size);
}

fs::path bench_file(const fs::path& folder, const std::string& name, std::size_t size) {
  const fs::path path = folder / name;
  if (!fs::exists(path) || fs::file_size(path) != size) write_file(path, size);
  return path;
}

// A page's first read of the file, into memory fresh to its process, then
// `repeats` reads of it again. Beside them, in this process, their floors:
// the app's own fill into fresh memory just before the first read, and the
// copy limits beside each repeated one.
void first_and_repeated(runtime::gtk::GtkApp& app, Pages& pages, const std::string& lane, const fs::path& folder,
                        std::size_t mib, int repeats) {
  spin_until([&] { return pages.count() >= 1; });
  WebKitWebView* view = app.view_of("main");
  const auto calls_before = runtime::gtk::fast_calls_taken();
  const std::size_t size = mib << 20;
  const fs::path source = bench_file(folder, "read-" + std::to_string(mib) + ".bin", size);
  grant(app.state<Host>(), "main", source);
  const std::uint32_t expected_hash = hash_of_file(source, size);  // and in the page cache, as for every read
  for (int round = 0; round < kFreshRounds; ++round) {
    for (const char* way : kFreshWays) {
      const auto start = Clock::now();
      const bool ok = read_fresh(source, size, way);
      emit({{"op", "read"}, {"kind", "first"}, {"lane", way}, {"mib", mib}, {"ms", ms_since(start)}, {"ok", ok}});
    }
  }
  page_read(view, lane, source, size, expected_hash, mib, "first");
  Warm warm(size), other(size);
  for (int rep = 0; rep < repeats; ++rep) {
    emit_copy_limits(source, warm, other, size, mib, 1);
    page_read(view, lane, source, size, expected_hash, mib, "repeat");
  }
  emit({{"op", "lane-check"}, {"lane", lane}, {"fast_calls", runtime::gtk::fast_calls_taken() - calls_before}});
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
    std::uint32_t expected_hash = 0;
    {
      Mapped expected(size);
      pread_whole(source, expected.data(), size);
      expected_hash = full_hash(expected.data(), size);
    }
    Warm warm(size), other(size);
    for (int rep = 0; rep < reps; ++rep) {
      emit_copy_limits(source, warm, other, size, mib, inner);
      const Json page = run_in_page(view, std::string(kPageHash) + R"(
        const t0 = performance.now();
        const all = [];
        for (let i = 0; i < )" + std::to_string(inner) + R"(; i++) {
          all.push(await window.__PAGEWREN__.invoke('read_file', {path: )" + Json(source.string()).dump() + R"(}));
        }
        const ms = (performance.now() - t0) / )" + std::to_string(inner) + R"(;
        return {ms, lengths: all.map(b => b.length), hashes: all.map(fullHash),
                arrays: all.every(b => b instanceof Uint8Array)};)");
      bool ok = page.is_object() && page["arrays"] == true && page["lengths"].size() == static_cast<std::size_t>(inner);
      for (std::size_t i = 0; ok && i < page["lengths"].size(); ++i) {
        ok = page["lengths"][i] == size && page["hashes"][i] == expected_hash;
      }
      emit({{"op", "read"}, {"kind", "repeat"}, {"lane", lane}, {"mib", mib}, {"ms", ok ? page["ms"] : Json(nullptr)},
            {"ok", ok}});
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

// Starts an async function body in the page; `done` gets its JSON result.
void start_in_page(WebKitWebView* view, const std::string& body, std::function<void(Json)> done) {
  const std::string wrapped = "return JSON.stringify(await (async () => {" + body + "})());";
  webkit_web_view_call_async_javascript_function(
      view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Json)>> done(static_cast<std::function<void(Json)>*>(data));
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        std::string text = "null";
        if (value) {
          gchar* printed = jsc_value_to_string(value);
          text = printed;
          g_free(printed);
          g_object_unref(value);
        }
        (*done)(Json::parse(text, nullptr, false));
      },
      new std::function<void(Json)>(std::move(done)));
}

// The page's longest gap between the ticks of a 5 ms timer while it reads
// the file and while it saves as much, against the same page left idle.
void stall(runtime::gtk::GtkApp& app, Pages& pages, const std::string& lane, const fs::path& folder,
           std::size_t mib) {
  spin_until([&] { return pages.count() >= 1; });
  WebKitWebView* view = app.view_of("main");
  const std::size_t size = mib << 20;
  const fs::path source = bench_file(folder, "read-" + std::to_string(mib) + ".bin", size);
  const fs::path target = folder / "stall-save.bin";
  (void)write_atomically(target, {});
  grant(app.state<Host>(), "main", source);
  grant(app.state<Host>(), "main", target);
  const std::uint32_t expected_hash = hash_of_file(source, size);  // and in the page cache, as for every lane
  run_in_page(view, "window.body = new Uint8Array(" + std::to_string(size) +
                        "); for (let i = 0; i < window.body.length; i += 4096) window.body[i] = i & 255; return 0;");
  const std::string watch = std::string(kPageHash) + R"(
    const watch = async (op) => {
      let last = performance.now(), longest = 0;
      const timer = setInterval(() => { const now = performance.now(); longest = Math.max(longest, now - last); last = now; }, 5);
      await new Promise(r => setTimeout(r, 100));
      longest = 0;
      const t0 = performance.now();
      const kept = await op();
      const ms = performance.now() - t0;
      await new Promise(r => setTimeout(r, 100));
      clearInterval(timer);
      return {ms, longest, length: kept ? kept.length : 0, hash: kept ? fullHash(kept) : 0};
    };)";
  const std::map<std::string, std::string> ops = {
      {"idle", "() => new Promise(r => setTimeout(r, 300))"},
      {"read", "() => window.__PAGEWREN__.invoke('read_file', {path: " + Json(source.string()).dump() + "})"},
      {"save", "() => window.__PAGEWREN__.invoke('save_over', window.body, {headers: {'x-path': encodeURIComponent(" +
                   Json(target.string()).dump() + ")}}).then(() => null)"},
  };
  for (int rep = 0; rep < 3; ++rep) {
    for (const auto& [op, code] : ops) {
      const Json page = run_in_page(view, watch + "return await watch(" + code + ");");
      const bool ok = page.is_object() && page.contains("longest") && (op != "read" || (page["length"] == size && page["hash"] == expected_hash));
      emit({{"op", "stall"}, {"lane", lane}, {"what", op}, {"mib", mib}, {"ok", ok},
            {"ms", ok ? page["ms"] : Json(nullptr)}, {"longest_ms", ok ? page["longest"] : Json(nullptr)}});
    }
  }
  run_in_page(view, "window.body = null; return 0;");
  fs::remove(target);
}

// `count` fresh windows read a file each at once (each its first read); the
// makespan runs from the start of the first read to the end of the last.
// The floor: as many processes started at once, each filling fresh memory
// from its file as the app does.
void parallel(runtime::gtk::GtkApp& app, Pages& pages, const std::string& lane, const fs::path& folder, int count,
              std::size_t mib) {
  spin_until([&] { return pages.count() >= 1; });
  std::vector<std::string> labels = {"main"};
  for (int i = 1; i < count; ++i) {
    labels.push_back("doc-" + std::to_string(i));
    (void)app.create_window({.label = labels.back(), .title = "bench"});
  }
  spin_until([&] { return pages.count() >= static_cast<std::size_t>(count); });
  const std::size_t size = mib << 20;
  std::vector<fs::path> files;
  std::vector<std::uint32_t> hashes;
  for (int i = 0; i < count; ++i) {
    files.push_back(bench_file(folder, "parallel-" + std::to_string(i) + ".bin", size));
    grant(app.state<Host>(), labels[i], files.back());
    hashes.push_back(hash_of_file(files.back(), size));
  }
  for (int round = 0; round < kFreshRounds * 2; ++round) {
    const char* way = kFreshWays[round % 2];
    auto start = Clock::now();
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
      const pid_t child = fork();
      if (child == 0) _exit(read_fresh(files[i], size, way) ? 0 : 1);
      children.push_back(child);
    }
    bool floor_ok = true;
    for (pid_t child : children) {
      int status = 0;
      floor_ok = waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0 && floor_ok;
    }
    emit({{"op", "parallel"}, {"lane", way}, {"mib", mib}, {"windows", count}, {"ms", ms_since(start)},
          {"ok", floor_ok}});
  }
  {
    int finished = 0;
    std::vector<double> ends(count, 0);
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
      start_in_page(app.view_of(labels[i]),
                    "window.held = await window.__PAGEWREN__.invoke('read_file', {path: " +
                        Json(files[i].string()).dump() + "}); return window.held.length;",
                    [&, i](Json length) {
                      ends[i] = length == size ? ms_since(start) : -1;
                      ++finished;
                    });
    }
    spin_until([&] { return finished == count; });
    bool ok = std::all_of(ends.begin(), ends.end(), [](double end) { return end >= 0; });
    for (int i = 0; ok && i < count; ++i) {
      const Json hash = run_in_page(app.view_of(labels[i]), std::string(kPageHash) +
                                                              "const h = fullHash(window.held); window.held = null; return h;");
      ok = hash == hashes[i];
    }
    emit({{"op", "parallel"}, {"lane", lane}, {"mib", mib}, {"windows", count},
          {"ms", ok ? Json(*std::max_element(ends.begin(), ends.end())) : Json(nullptr)}, {"ok", ok}});
  }
}

// This process's peak resident memory so far, in KiB.
std::uint64_t peak_rss_kib() { return field_kib("/proc/self/status", "VmHWM:"); }

// How long another window's recent_list takes (40 calls: median and longest,
// ms as its page sees them) alone and while one window sends huge and deep
// bodies that the bridge refuses, with the shell's peak memory around them.
void huge(runtime::gtk::GtkApp& app, Pages& pages, const std::string& lane) {
  spin_until([&] { return pages.count() >= 1; });
  (void)app.create_window({.label = "doc-1", .title = "bench"});
  spin_until([&] { return pages.count() >= 2; });
  WebKitWebView* lister = app.view_of("main");
  WebKitWebView* sender = app.view_of("doc-1");
  const std::string list_times = R"(
    const times = [];
    for (let i = 0; i < 40; i++) {
      const start = performance.now();
      await window.__PAGEWREN__.invoke('recent_list');
      times.push(performance.now() - start);
    }
    times.sort((a, b) => a - b);
    return {median: times[20], longest: times[39]};)";
  for (int rep = 0; rep < 3; ++rep) {
    const Json alone = run_in_page(lister, list_times);
    const std::uint64_t peak_before = peak_rss_kib();
    run_in_page(sender, R"(
      const settle = p => p.then(() => 'answered', () => 'refused');
      const invoke = window.__PAGEWREN__.invoke;
      const nested = '['.repeat(64 << 20);
      let deep = []; for (let i = 0; i < 2000; i++) deep = [deep];
      window.sent = Promise.all([
        settle(fetch('ipc://localhost/set_dirty', {method: 'POST', headers: {'Content-Type': 'application/json'},
                                                   body: nested}).then(r => { if (!r.ok) throw 0; })),
        settle(invoke('set_dirty', {dirty: 'x'.repeat(64 << 20)})),
        settle(invoke('set_dirty', {dirty: deep})),
        settle(window.__PAGEWREN__.window.setTitle('t'.repeat(32 << 20))),
      ]);
      return 0;)");
    const Json beside = run_in_page(lister, list_times);
    const Json sent = run_in_page(sender, "return await window.sent;");
    const bool ok = alone.is_object() && beside.is_object() && sent == Json::array({"refused", "refused", "refused", "refused"});
    emit({{"op", "huge"}, {"lane", lane}, {"ok", ok}, {"alone", alone}, {"beside", beside},
          {"peak_growth_mib", static_cast<double>(peak_rss_kib() - peak_before) / 1024}});
  }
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
  // Stays a little so that the runner can look closer.
  const auto linger = Clock::now() + std::chrono::milliseconds(2000);
  spin_until([&] { return Clock::now() > linger; });
}

}  // namespace
// 256 MiB with huge pages touched once, just after the same amount was let
// go and after two idle seconds: a virtual machine may hand idle memory back
// to its host, which then faults it in again far more slowly.
void fresh_memory() {
  constexpr std::size_t kSize = std::size_t{256} << 20;
  for (int round = 0; round < 3; ++round) {
    for (const int idle_s : {0, 2}) {
      std::this_thread::sleep_for(std::chrono::seconds(idle_s));
      Mapped memory(kSize);
      advise_huge_pages(memory.data(), kSize);
      const auto start = Clock::now();
      for (std::size_t i = 0; memory.data() && i < kSize; i += 4096) memory.data()[i] = 1;
      emit({{"op", "touch"}, {"idle_s", idle_s}, {"ms", ms_since(start)}, {"ok", memory.data() != nullptr}});
    }
  }
}

}  // namespace pagewren::bench

int main(int argc, char** argv) {
  using namespace pagewren::bench;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 5 && args[0] == "transfer") {
    std::vector<std::size_t> sizes;
    for (std::size_t i = 4; i < args.size(); ++i) sizes.push_back(std::stoul(args[i]));
    return run_app(args[1], [&](auto& app, auto& pages) {
      transfer(app, pages, args[1], args[2], std::stoi(args[3]), sizes);
    });
  }
  if (args.size() == 5 && args[0] == "first") {
    return run_app(args[1], [&](auto& app, auto& pages) {
      first_and_repeated(app, pages, args[1], args[2], std::stoul(args[3]), std::stoi(args[4]));
    });
  }
  if (args.size() == 4 && args[0] == "stall") {
    return run_app(args[1], [&](auto& app, auto& pages) { stall(app, pages, args[1], args[2], std::stoul(args[3])); });
  }
  if (args.size() == 5 && args[0] == "parallel") {
    return run_app(args[1], [&](auto& app, auto& pages) {
      parallel(app, pages, args[1], args[2], std::stoi(args[3]), std::stoul(args[4]));
    });
  }
  if (args.size() == 2 && args[0] == "huge") {
    return run_app(args[1], [&](auto& app, auto& pages) { huge(app, pages, args[1]); });
  }
  if ((args.size() == 3 || (args.size() == 4 && args[3] == "real")) && args[0] == "windows") {
    return run_app(
        args[1], [&](auto& app, auto& pages) { windows(app, pages, std::stoi(args[2])); },
        args.size() == 4 ? pagewren::embedded_asset_table() : bench_page());
  }
  if (args.size() == 1 && args[0] == "fresh-memory") {
    fresh_memory();
    return 0;
  }
  std::fprintf(stderr,
               "usage: bench_app transfer <fast|scheme> <folder> <reps> <MiB>... | first <fast|scheme> <folder> <MiB> <repeats>"
               " | stall <fast|scheme> <folder> <MiB>"
               " | parallel <fast|scheme> <folder> <windows> <MiB> | windows <fast|scheme> <n> [real] | huge <fast|scheme>"
               " | fresh-memory\n");
  return 2;
}

// What a page cannot do through either lane: run a command under a name
// that is not exactly one, lose its commands to an odd address, reach a
// loopback server, or stall or end the shell with one call.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

#include "app_harness.h"
#include "runtime/bridge.h"
#include "runtime/gtk/fast_lane.h"
#include "runtime/gtk/texts.h"

namespace pagewren::testing {
namespace {

using runtime::Json;
namespace gtk = runtime::gtk;

// Rejected results are shown cut to 300 characters. An empty value, given when the page returned
// undefined, is parsed as null.
Json parsed(const ScriptResult& result) {
  EXPECT_TRUE(result.ok) << result.value.substr(0, 300);
  return Json::parse(result.value.empty() ? "null" : result.value, nullptr, false);
}

// Prepended to page scripts: settle turns a promise into {ok, value} or {ok: false, error}, so a
// refusal becomes data to compare rather than an exception that ends the script.
constexpr const char* kSettle =
    "const invoke = window.__PAGEWREN__.invoke;"
    "const settle = p => p.then(value => ({ok: true, value}), error => ({ok: false, error: String(error)}));";

// Answers every command with null (recent_list with an empty list) and
// records the names it ran.
struct Recorder {
  // Guards ran between handler calls and take.
  std::mutex mutex;
  std::vector<std::string> ran;

  runtime::CommandHandler handler() {
    return [this](runtime::Invocation& call) {
      {
        std::lock_guard lock(mutex);
        ran.push_back(call.command);
      }
      // recent_list gets an empty array, so the page's list checks hold. Every other command gets
      // null.
      call.responder.resolve(call.command == "recent_list" ? Json::array() : Json(nullptr));
      return true;
    };
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex);
    // Hands back the names and leaves the list empty, so each check sees only the calls made since
    // the last take.
    return std::exchange(ran, {});
  }
};

class BridgeLimits : public BothLanesTest {
 protected:

  // Both lanes must be the one asked for, or the test proves nothing.
  void expect_lane(std::uint64_t fast_calls_before) const {
    // fast_calls_taken counts for the whole process, so only the growth since the test began
    // counts. The Extension lane must have used it, and the Scheme lane never.
    const auto taken = gtk::fast_calls_taken() - fast_calls_before;
    if (GetParam() == Lane::Extension) {
      EXPECT_GT(taken, 0u);
    } else {
      EXPECT_EQ(taken, 0u);
    }
  }
};

// The expected refusal text: kBadArguments followed by the command's name.
std::string bad_arguments(std::string_view command) { return std::string(gtk::texts::kBadArguments) + std::string(command); }

TEST_P(BridgeLimits, ANameThatIsNotExactlyACommandRunsNothingAndIsUnknown) {
  Recorder recorder;
  runtime::Builder builder;
  builder.invoke_handler(recorder.handler());
  AppRun run(std::move(builder), "Names");
  const auto before = gtk::fast_calls_taken();
  run.run([&](gtk::GtkApp& app) {
    run.wait_for_page("main");
    // Discards whatever ran while the page was loading.
    recorder.take();
    using namespace std::string_literals;
    // The names as the page writes them, and as UTF-8 the shell must see.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"('recent_clear\u0000!')", "recent_clear\0!"s},
        {R"('read_file\u0000zzz')", "read_file\0zzz"s},
        {R"('read_file\u0000')", "read_file\0"s},
        {R"('read_file\udc00zzz')", "read_file\xEF\xBF\xBDzzz"},
        {R"('read_file\ud800')", "read_file\xEF\xBF\xBD"},
        {R"('read_file ')", "read_file "},
        {R"('Read_file')", "Read_file"},
        {R"('')", ""},
        {R"('a'.repeat(1 << 20))", std::string(1 << 20, 'a')},
        {R"('plugin:event|emit')", "plugin:event|emit"},
    };
    // Joins the written forms into a JS array literal; the trailing comma is allowed in JS.
    std::string list;
    for (const auto& [written, _] : cases) list += written + ",";
    // Names are invoked one after another and each is settled, so one refusal does not stop the
    // rest.
    const Json answers = parsed(run_in_page(app.view_of("main"), std::string(kSettle) + "const out = [];"
                                            "for (const name of [" + list + "]) out.push(await settle(invoke(name, {path: '/etc/hostname'})));"
                                            "return out;"));
    ASSERT_EQ(answers.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      // Each answer must be the unknown-command error built from the exact bytes in the case. This
      // shows the shell saw the name as given, trailing NUL, space, case and length included.
      EXPECT_EQ(answers[i], (Json{{"ok", false}, {"error", runtime::unknown_command_error(cases[i].second)}}))
          << cases[i].first;
    }
    // No name reached the command handler.
    EXPECT_TRUE(recorder.take().empty());
  });
  // Checked after the loop, once all the calls have gone through.
  expect_lane(before);
}

TEST_P(BridgeLimits, AQueryFragmentOrEscapedPathKeepsEveryGrantedCommand) {
  Recorder recorder;
  runtime::Builder builder;
  builder.invoke_handler(recorder.handler());
  AppRun run(std::move(builder), "Origins");
  const auto before = gtk::fast_calls_taken();
  run.run([&](gtk::GtkApp& app) {
    run.wait_for_page("main");
    WebKitWebView* view = app.view_of("main");
    recorder.take();
    // history.replaceState changes the page address without a navigation, giving it an odd query,
    // fragment or escaped path before the calls are made.
    for (const char* address : {"?q=%FF", "#%00", "/%C3%A9", "/index.html%00?q=%FF#%FF%FE"}) {
      const Json answers = parsed(run_in_page(view, std::string(kSettle) + "history.replaceState(null, '', '" +
                                              address + R"(');
        const bridge = window.__PAGEWREN__;
        return [await settle(invoke('set_dirty', {dirty: true})), await settle(invoke('recent_list')),
                await settle(invoke('frontend_ready')), await settle(bridge.listen('open-file', () => {}).then(() => null)),
                await settle(bridge.window.setTitle('a.hwp - Pagewren'))];)"));
      ASSERT_EQ(answers.size(), 5u) << address;
      for (const auto& answer : answers) EXPECT_EQ(answer["ok"], true) << address << " " << answer.dump();
      // Only the three plain commands reach the recorder. listen and setTitle succeed without
      // going through the command handler.
      EXPECT_EQ(recorder.take(), (std::vector<std::string>{"set_dirty", "recent_list", "frontend_ready"})) << address;
    }
  });
  expect_lane(before);
}

// Huge and deep bodies from one window, sent all at once, are each refused,
// and every call from the other window meanwhile is answered. (How long
// those answers take beside them is the benchmark's.)
TEST_P(BridgeLimits, HugeOrDeepArgumentsAreRefusedWhileTheOtherWindowIsStillAnswered) {
  Recorder recorder;
  runtime::Builder builder;
  builder.invoke_handler(recorder.handler());
  AppRun run(std::move(builder), "Bodies");
  const auto before = gtk::fast_calls_taken();
  run.run([&](gtk::GtkApp& app) {
    run.wait_for_page("main");
    ASSERT_TRUE(app.create_window({.label = "doc-1", .title = "Pagewren"}).ok());
    run.wait_for_page("doc-1");
    WebKitWebView* sender = app.view_of("doc-1");
    WebKitWebView* lister = app.view_of("main");
    recorder.take();

    // recent_list from the other window, 40 times: every answer an empty list.
    auto list_answers = [&] {
      // Awaits 40 recent_list calls in turn from "main" and counts how many came back as empty
      // arrays.
      return parsed(run_in_page(lister, std::string(kSettle) + R"(
        let lists = 0;
        for (let i = 0; i < 40; i++) {
          const answer = await invoke('recent_list');
          if (Array.isArray(answer) && answer.length === 0) lists++;
        }
        return lists;)"));
    };
    // The baseline before the big calls are sent.
    EXPECT_EQ(list_answers(), Json(40));

    // Sent without waiting: the nested body straight to the bridge scheme,
    // and through invoke a flat one past the cap, a deep one under it and a
    // title of 32 MiB.
    run_in_page(sender, std::string(kSettle) + R"(
      const nested = '['.repeat(64 << 20);
      let deep = []; for (let i = 0; i < 2000; i++) deep = [deep];
      window.sent = Promise.all([
        settle(fetch('ipc://localhost/set_dirty', {method: 'POST', headers: {'Content-Type': 'application/json'},
                                                   body: nested}).then(async r => { throw await r.json(); })),
        settle(invoke('set_dirty', {dirty: 'x'.repeat(64 << 20)})),
        settle(invoke('set_dirty', {dirty: deep})),
        settle(window.__PAGEWREN__.window.setTitle('t'.repeat(32 << 20))),
      ]);
      return 0;)");
    // The four calls from doc-1 are held in window.sent, not awaited, so this second round of 40
    // runs while they are still in flight.
    EXPECT_EQ(list_answers(), Json(40));
    // Collects the four settled results once they are done.
    const Json sent = parsed(run_in_page(sender, "return await window.sent;"));

    ASSERT_EQ(sent.size(), 4u) << sent.dump().substr(0, 500);
    // The fetch straight to the ipc scheme rejects with the JSON error body the scheme returned.
    EXPECT_EQ(sent[0], (Json{{"ok", false}, {"error", bad_arguments("set_dirty")}}));
    EXPECT_EQ(sent[1], (Json{{"ok", false}, {"error", bad_arguments("set_dirty")}}));
    EXPECT_EQ(sent[2], (Json{{"ok", false}, {"error", bad_arguments("set_dirty")}}));
    EXPECT_EQ(sent[3], (Json{{"ok", false}, {"error", bad_arguments(kSetTitleCommand)}}));
    auto ran = recorder.take();
    // 80 is the two rounds of 40. No set_dirty reached the handler.
    EXPECT_EQ(std::count(ran.begin(), ran.end(), "recent_list"), 80);
    EXPECT_EQ(std::count(ran.begin(), ran.end(), "set_dirty"), 0);

    // The shell is still running, and a long title is cut for the title bar.
    EXPECT_EQ(parsed(run_in_page(sender, std::string(kSettle) +
                                             "return await settle(window.__PAGEWREN__.window.setTitle('가'.repeat(600)));")),
              (Json{{"ok", true}}));
    // kMaxTitleCharacters copies of a multi-byte character. The 600 requested are cut by
    // characters, not bytes.
    std::string shown;
    for (std::size_t i = 0; i < runtime::kMaxTitleCharacters; ++i) shown += "가";
    EXPECT_EQ(gtk_window_get_title(app.window_of("doc-1")), shown);
  });
  expect_lane(before);
}

// Runs every BridgeLimits test once per lane, with lane_name giving the readable suffix.
INSTANTIATE_TEST_SUITE_P(BothLanes, BridgeLimits, ::testing::Values(Lane::Extension, Lane::Scheme),
                         lane_name);

TEST(AssetServing, EveryPathIsServedByTheAssetRules) {
  AppRun run({}, "Assets");
  run.run([&](gtk::GtkApp& app) {
    run.wait_for_page("main");
    // Fetches each odd path relative to the page. Only the type is kept from Content-Type, and the
    // entry page is recorded as "entry".
    const Json served = parsed(run_in_page(app.view_of("main"), R"(
      const out = {};
      for (const path of ['/index.html%00', '/%FF%FE', '/app.js?q=%FF', '/app%2Ejs', '/app.js%00', '/%', '/%zz/',
                          '/?q=%FF#%00', '/%C3%A9']) {
        const response = await fetch(path);
        const text = await response.text();
        out[path] = [response.status, response.headers.get('Content-Type').split(';')[0], text.includes('served from the table') ? 'entry' : text.trim()];
      }
      return out;)"));
    const Json entry = Json::array({200, "text/html", "entry"});
    const Json script = Json::array({200, "text/javascript", "window.pageScriptRan = true;"});
    // The query is ignored and %2E decodes to '.', so those two give the script. Paths that are
    // unknown or malformed, or that carry a NUL, fall back to the entry page.
    EXPECT_EQ(served, (Json{{"/index.html%00", entry},
                            {"/%FF%FE", entry},
                            {"/app.js?q=%FF", script},
                            {"/app%2Ejs", script},
                            {"/app.js%00", entry},
                            {"/%", entry},
                            {"/%zz/", entry},
                            {"/?q=%FF#%00", entry},
                            {"/%C3%A9", entry}}));
  });
}

// A TCP listener on a loopback port that counts the connections it was offered.
class LoopbackServer {
 public:
  explicit LoopbackServer(std::uint16_t port) {
    // Non-blocking, so accepted() can take pending connections without waiting for more.
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int yes = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // Port 0 lets the system pick a free port, which getsockname reads back. On any failure fd_ is
    // -1 and listening() is false.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd_, 64) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackServer() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool listening() const { return fd_ >= 0; }
  std::uint16_t port() const { return port_; }
  int accepted() {
    // Accepts until accept4 fails, which it does once the queue is empty. Each client is closed
    // and counted, and the total adds up across calls.
    for (int client; (client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
      ::close(client);
      ++accepted_;
    }
    return accepted_;
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  int accepted_ = 0;
};

TEST(Policy, ThePageReachesNoLoopbackServer) {
  LoopbackServer free_port(0);
  ASSERT_TRUE(free_port.listening());
  // Binding port 80 can also fail for lack of privilege, with the same result.
  LoopbackServer http_port(80);  // where "http://ipc.localhost" points; skipped when taken
  AppRun run({}, "Loopback");
  run.run([&](gtk::GtkApp& app) {
    run.wait_for_page("main");
    const std::string port = std::to_string(free_port.port());
    // Four spellings of loopback for the free port, the last an IPv4-mapped IPv6 address.
    Json origins = Json::array({"http://127.0.0.1:" + port, "http://localhost:" + port,
                                "http://ipc.localhost:" + port, "http://[::ffff:127.0.0.1]:" + port});
    if (http_port.listening()) origins.push_back("http://ipc.localhost");
    // Each origin is tried by fetch, POST, beacon, WebSocket, EventSource, XHR, image, script and
    // iframe. Only the fetches are awaited, and all must fail. The 1 s wait gives the other
    // requests time to go out before the counts are read.
    const Json blocked = parsed(run_in_page(app.view_of("main"), "const origins = " + origins.dump() + R"(;
      const tries = [];
      for (const origin of origins) {
        tries.push(fetch(origin + '/fetch').then(() => 'reached', () => 'blocked'));
        tries.push(fetch(origin + '/post', {method: 'POST', body: 'x'}).then(() => 'reached', () => 'blocked'));
        try { navigator.sendBeacon(origin + '/beacon', 'x'); } catch (e) {}
        try { new WebSocket(origin.replace('http', 'ws') + '/socket'); } catch (e) {}
        try { new EventSource(origin + '/events'); } catch (e) {}
        const xhr = new XMLHttpRequest();
        try { xhr.open('GET', origin + '/xhr'); xhr.send(); } catch (e) {}
        const image = new Image();
        image.src = origin + '/image';
        const script = document.createElement('script');
        script.src = origin + '/script.js';
        document.head.append(script);
        const frame = document.createElement('iframe');
        frame.src = origin + '/frame';
        document.body.append(frame);
      }
      const results = await Promise.all(tries);
      await new Promise(resolve => setTimeout(resolve, 1000));
      return results.every(result => result === 'blocked');)"));
    EXPECT_EQ(blocked, Json(true));
    spin_for(200);
  });
  // After the run, neither server was offered a single connection.
  EXPECT_EQ(free_port.accepted(), 0);
  if (http_port.listening()) EXPECT_EQ(http_port.accepted(), 0);

  // The counter itself works.
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(free_port.port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A direct connect after the run shows accepted() does count real connections, so the zero above
  // means nothing connected.
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  spin_for(50);
  EXPECT_EQ(free_port.accepted(), 1);
  ::close(client);
}

}  // namespace
}  // namespace pagewren::testing

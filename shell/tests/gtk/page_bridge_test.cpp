// The page side of the desktop app: the policy the page runs under, command
// calls through the bridge scheme, and events sent to a page.
#include <mutex>

#include "app_harness.h"

namespace pagewren::testing {
namespace {

using runtime::Json;

// Records a failed script as a test failure but carries on; an empty result is read as JSON null,
// so a script that returns nothing still parses and compares.
Json parsed(const ScriptResult& result) {
  EXPECT_TRUE(result.ok) << result.value;
  return Json::parse(result.value.empty() ? "null" : result.value, nullptr, false);
}

// The settled value of a promise in the page: {ok, value} or {ok: false, error}.
std::string settle(const std::string& expression) {
  // Wraps the expression in a script body that awaits it, so a resolved value and a thrown or
  // rejected one both come back as plain JSON; an Error is cut down to its name (EvalError, say),
  // since an Error object turns into an empty object in JSON, while a rejected value that is not
  // an Error, such as a string, is returned unchanged.
  return "try { return {ok: true, value: await (" + expression +
         ")}; } catch (e) { return {ok: false, error: (e instanceof Error) ? e.name : e}; }";
}

TEST(PageBridge, ThePageRunsUnderThePolicyWithTheBridgeObject) {
  AppRun run;
  run.run([&](runtime::gtk::GtkApp& app) {
    run.wait_for_page("main");
    WebKitWebView* view = app.view_of("main");

    // The listener is set before the fetch, so the violation raised by the blocked fetch to an
    // outside https address resolves the promise with the directive that blocked it.
    Json outside = parsed(run_in_page(view, R"(
      const violation = new Promise(resolve =>
        document.addEventListener('securitypolicyviolation', e => resolve(e.effectiveDirective), {once: true}));
      let fetched = true;
      try { await fetch('https://example.com/'); } catch (e) { fetched = false; }
      return {fetched, directive: await violation};)"));
    EXPECT_EQ(outside, (Json{{"fetched", false}, {"directive", "connect-src"}}));

    // String evaluation is refused by the policy, and settle reduces the resulting error to its
    // name.
    EXPECT_EQ(parsed(run_in_page(view, settle("eval('1 + 1')"))),
              (Json{{"ok", false}, {"error", "EvalError"}}));

    // Compiling a WebAssembly module from bytes must still work, so refusing eval does not also
    // refuse WebAssembly compilation.
    EXPECT_EQ(parsed(run_in_page(view, R"(
      const module = await WebAssembly.compile(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0]));
      return module instanceof WebAssembly.Module;)")),
              Json(true));

    // Frozen objects cannot have members replaced or added by page scripts; the dispatcher must
    // not be an own enumerable key of window; alert returns undefined and confirm returns false at
    // once, so neither waits on a user.
    EXPECT_EQ(parsed(run_in_page(view, R"(
      const bridge = window.__PAGEWREN__;
      return {frozen: Object.isFrozen(bridge) && Object.isFrozen(bridge.window),
              label: bridge.window.label,
              dispatcherHidden: !Object.keys(window).includes('__PAGEWREN_DISPATCH__'),
              alert: window.alert('x') === undefined, confirm: window.confirm('y')};)")),
              (Json{{"frozen", true},
                    {"label", "main"},
                    {"dispatcherHidden", true},
                    {"alert", true},
                    {"confirm", false}}));

    // Opening the app's own page from the page gives null, meaning no new window was made.
    EXPECT_EQ(parsed(run_in_page(view, "return window.open('pagewren://localhost/index.html') === null;")),
              Json(true));
    // The navigation runs from a timer so this script has returned before it starts; 300 ms later
    // the view must still show the app page and still be known as main.
    run_in_page(view, "setTimeout(() => { location.href = 'https://example.com/'; }, 0); return 0;");
    spin_for(300);
    EXPECT_STREQ(webkit_web_view_get_uri(view), "pagewren://localhost/index.html");
    EXPECT_EQ(app.label_of_view(view), "main");
  });
}

// One handler call as recorded for checking after the page's awaits: body holds either JSON or raw
// bytes, read back with std::get, and x_path is empty when no x-path header came.
struct Call {
  std::string command;
  std::string label;
  std::string origin;
  runtime::InvokeBody body;
  std::optional<std::string> x_path;
};

TEST(PageBridge, CommandsReachTheHandlerOnlyFromGrantedWindowsAndAreAlwaysAnswered) {
  std::mutex mutex;
  std::vector<Call> calls;
  runtime::Builder builder;
  // calls is shared between the handler and the test body, so both sides take the mutex; returning
  // true without answering, as set_dirty does, must still give the page a string error
  // (answers[3]).
  builder.invoke_handler([&](runtime::Invocation& call) {
    {
      std::lock_guard lock(mutex);
      calls.push_back({call.command, call.window_label, call.origin, call.body, call.header("x-path")});
    }
    if (call.command == "frontend_ready") {
      // frontend_ready answers with JSON, read_file with bytes that reach the page as a
      // Uint8Array, which the page script turns into a plain array for comparison.
      call.responder.resolve(Json::array({"/tmp/a.hwp"}));
    } else if (call.command == "read_file") {
      call.responder.resolve_bytes({0, 1, 255});
    } else if (call.command == "save_over") {
      call.responder.reject(Json("저장하지 않았어요."));
    } else if (call.command != "set_dirty") {
      return false;  // set_dirty is handled but never answered: the runtime must answer it
    }
    return true;
  });
  AppRun run(std::move(builder));
  run.run([&](runtime::gtk::GtkApp& app) {
    run.wait_for_page("main");
    WebKitWebView* main = app.view_of("main");
    // Each call is awaited before the next, so answers and recorded calls keep the order sent;
    // Frontend_ready differs from frontend_ready only in case.
    const Json answers = parsed(run_in_page(main, R"(
      const invoke = window.__PAGEWREN__.invoke;
      const settle = p => p.then(value => ({ok: true, value: value instanceof Uint8Array ? Array.from(value) : value}),
                                 error => ({ok: false, error}));
      return [
        await settle(invoke('frontend_ready')),
        await settle(invoke('read_file', {path: '/tmp/a.hwp'})),
        await settle(invoke('save_over', new Uint8Array([7, 8]), {headers: {'x-path': '%2Ftmp%2Fa.hwp'}})),
        await settle(invoke('set_dirty', {dirty: true})),
        await settle(invoke('Frontend_ready')),
      ];)"));
    ASSERT_EQ(answers.size(), 5u);
    EXPECT_EQ(answers[0], (Json{{"ok", true}, {"value", Json::array({"/tmp/a.hwp"})}}));
    EXPECT_EQ(answers[1], (Json{{"ok", true}, {"value", Json::array({0, 1, 255})}}));
    EXPECT_EQ(answers[2], (Json{{"ok", false}, {"error", "저장하지 않았어요."}}));
    EXPECT_EQ(answers[3]["ok"], false);
    EXPECT_TRUE(answers[3]["error"].is_string());
    EXPECT_EQ(answers[4], (Json{{"ok", false}, {"error", runtime::unknown_command_error("Frontend_ready")}}));
    {
      std::lock_guard lock(mutex);
      // Four calls, not five, reached the handler: Frontend_ready was answered with the
      // unknown-command error without it, so names are matched exactly before the handler runs.
      ASSERT_EQ(calls.size(), 4u);
      EXPECT_EQ(calls[0].label, "main");
      EXPECT_EQ(calls[0].origin, "pagewren://localhost");
      EXPECT_EQ(std::get<Json>(calls[1].body), (Json{{"path", "/tmp/a.hwp"}}));
      // The raw body arrives byte for byte, and the header keeps its percent-encoding rather than
      // being decoded.
      EXPECT_EQ(std::get<runtime::RawBody>(calls[2].body).to_vector(), (runtime::Bytes{7, 8}));
      EXPECT_EQ(calls[2].x_path, "%2Ftmp%2Fa.hwp");
      calls.clear();
    }

    // A window made later under the label tool is refused the same command and the handler sees
    // nothing, so the grant depends on the window, not the command alone.
    ASSERT_TRUE(app.create_window({.label = "tool", .title = "Pagewren"}).ok());
    run.wait_for_page("tool");
    EXPECT_EQ(parsed(run_in_page(app.view_of("tool"), settle("window.__PAGEWREN__.invoke('frontend_ready')"))),
              (Json{{"ok", false}, {"error", runtime::refused_command_error("frontend_ready")}}));
    std::lock_guard lock(mutex);
    EXPECT_TRUE(calls.empty());
  });
}

TEST(PageBridge, EmitToReachesTheListenersOfThatWindowWithTheExactPayload) {
  AppRun run;
  run.run([&](runtime::gtk::GtkApp& app) {
    run.wait_for_page("main");
    WebKitWebView* view = app.view_of("main");
    ASSERT_EQ(parsed(run_in_page(view, R"(
      window.got = [];
      window.stop = await window.__PAGEWREN__.listen('open-file', payload => window.got.push(payload));
      await window.__PAGEWREN__.listen('other', payload => window.got.push(['other', payload]));
      return true;)")),
              Json(true));

    // Quotes, a script end tag, a template placeholder, a backslash, U+2028 and a backquote all
    // matter inside JavaScript source or HTML, so getting this string back unchanged checks how
    // payloads are encoded.
    const Json tricky = "/tmp/\"따옴표\" '</script>' ${x} \\ \u2028 `.hwp";
    // A nested array with a float, a null and non-ASCII text checks that structure and types
    // survive too.
    const Json object = {{"nested", {1, 2.5, nullptr, "문서"}}};
    ASSERT_TRUE(app.emit_to("main", "open-file", tricky).ok());
    ASSERT_TRUE(app.emit_to("main", "open-file", object).ok());
    // Events arrive asynchronously, so the loop spins until both are in before the order is
    // compared.
    ASSERT_TRUE(spin_until([&] { return parsed(run_in_page(view, "return window.got.length;")) == 2; }));
    EXPECT_EQ(parsed(run_in_page(view, "return window.got;")), Json::array({tricky, object}));

    // stop, the function listen resolved to, removes only the open-file listener: afterwards late
    // must not arrive while other still does, so the count reaches 3 and the third entry is the
    // other pair.
    ASSERT_EQ(parsed(run_in_page(view, "await window.stop(); return true;")), Json(true));
    ASSERT_TRUE(app.emit_to("main", "open-file", "late").ok());
    ASSERT_TRUE(app.emit_to("main", "other", "x").ok());
    ASSERT_TRUE(spin_until([&] { return parsed(run_in_page(view, "return window.got.length;")) == 3; }));
    EXPECT_EQ(parsed(run_in_page(view, "return window.got[2];")), Json::array({"other", "x"}));

    // Emitting to a label with no window reports failure.
    EXPECT_FALSE(app.emit_to("doc-404", "open-file", "x").ok());
  });
}

TEST(PageBridge, TheTitleIsSetFromThePage) {
  AppRun run;
  run.run([&](runtime::gtk::GtkApp& app) {
    run.wait_for_page("main");
    ASSERT_EQ(parsed(run_in_page(app.view_of("main"),
                                 "await window.__PAGEWREN__.window.setTitle('보고서.hwp — Pagewren'); return 1;")),
              Json(1));
    // The title is already on the GTK window once the awaited call returns in the page.
    EXPECT_STREQ(gtk_window_get_title(app.window_of("main")), "보고서.hwp — Pagewren");
  });
}

}  // namespace
}  // namespace pagewren::testing

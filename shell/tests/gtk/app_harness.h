#pragma once
// Running the desktop app in a test: a small page in an asset table made by
// hand, a context around it, the loop spun until a condition holds, and
// script evaluation in a window's page.
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assets/asset_table.h"
#include "context/app_context.h"
#include "runtime/gtk/fast_lane.h"
#include "runtime/gtk/gtk_app.h"
#include "support/temp_dir.h"

namespace pagewren::testing {

inline std::vector<std::uint8_t> brotli(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  const bool ok = BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW,
                                        BROTLI_MODE_GENERIC, text.size(),
                                        reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                        out.data());
  EXPECT_TRUE(ok);
  out.resize(size);
  return out;
}

inline constexpr std::string_view kIndexHtml =
    "<!doctype html><html lang=\"ko\"><head><meta charset=\"utf-8\"><title>Pagewren</title>"
    "<script type=\"module\" src=\"./app.js\"></script></head>"
    "<body><div id=\"root\">served from the table</div></body></html>";
inline constexpr std::string_view kAppJs = "window.pageScriptRan = true;\n";

// The page: "/app.js" and "/index.html", sorted by key.
inline const EmbeddedAssetTable& test_asset_table() {
  static const auto js = brotli(kAppJs);
  static const auto html = brotli(kIndexHtml);
  static const EmbeddedAsset assets[] = {{"/app.js", js.data(), js.size()},
                                         {"/index.html", html.data(), html.size()}};
  static const EmbeddedAssetTable table(assets, {}, {});
  return table;
}

// Spins the default main context until `done` or the timeout.
inline bool spin_until(const std::function<bool()>& done, int timeout_ms = 15000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

inline void spin_for(int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  spin_until([&] { return std::chrono::steady_clock::now() > until; }, ms + 1000);
}

struct ScriptResult {
  bool ok = false;
  std::string value;  // the result as JSON text, or the exception message
};

// Runs an async function body in the page; the body returns a value that is
// handed back as JSON.
inline ScriptResult run_in_page(WebKitWebView* view, const std::string& body) {
  struct State {
    bool done = false;
    ScriptResult result;
  } state;
  const std::string wrapped = "return JSON.stringify(await (async () => {" + body + "})());";
  webkit_web_view_call_async_javascript_function(
      view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto& state = *static_cast<State*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value) {
          state.result.ok = true;
          if (!jsc_value_is_undefined(value)) {
            gchar* text = jsc_value_to_string(value);
            state.result.value = text;
            g_free(text);
          }
          g_object_unref(value);
        } else {
          state.result.value = error ? error->message : "";
          if (error) g_error_free(error);
        }
        state.done = true;
      },
      &state);
  EXPECT_TRUE(spin_until([&] { return state.done; })) << body;
  return state.result;
}

// The XDG folders of the whole test process (GLib reads them once).
inline const TempDir& test_home() {
  static const TempDir home;
  static const bool set = [] {
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
    return true;
  }();
  (void)set;
  return home;
}

// One app over the test page. `name` tells apart the data folders of apps
// that must not share them.
class AppRun {
 public:
  explicit AppRun(runtime::Builder builder = {}, std::string_view name = "App") {
    test_home();
    auto context = build_app_context(test_asset_table());
    EXPECT_TRUE(context.ok());
    context->identity.identifier =
        "org.pagewren.GtkTest." + std::string(name) + ".p" + std::to_string(getpid());
    app_ = std::make_unique<runtime::gtk::GtkApp>(std::move(builder), std::move(*context));
  }

  runtime::gtk::GtkApp& app() { return *app_; }

  // Runs the loop; `body` runs once the app is ready (main created, the
  // setup hook done), then the app exits with status 0 unless the body
  // ended it another way. Gives the loop's exit status.
  int run(std::function<void(runtime::gtk::GtkApp&)> body, bool exit_after = true) {
    body_ = std::move(body);
    exit_after_ = exit_after;
    return app_->run(
        [this](runtime::App& app, const runtime::RunEvent& event) {
          run_events.push_back(event.kind);
          if (event.kind == runtime::RunEventKind::Opened) {
            opened_urls.insert(opened_urls.end(), event.urls.begin(), event.urls.end());
            if (!event.answer) {
            } else if (hold_launches) {
              held_launches.push_back(event.answer);
            } else {
              event.answer(true);
            }
          }
          if (event.kind != runtime::RunEventKind::Ready) return;
          g_idle_add(
              [](gpointer self) -> gboolean {
                auto& run = *static_cast<AppRun*>(self);
                run.body_(*run.app_);
                if (run.exit_after_) run.app_->exit(0);
                return G_SOURCE_REMOVE;
              },
              this);
          (void)app;
        },
        {"pagewren-test"});
  }

  // Waits until the label's page has loaded with the bridge in it.
  void wait_for_page(std::string_view label) {
    WebKitWebView* view = app_->view_of(label);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(spin_until([&] { return !webkit_web_view_is_loading(view); }));
    ASSERT_TRUE(spin_until([&] {
      return run_in_page(view, "return document.readyState === 'complete' && !!window.pageScriptRan;")
                 .value == "true";
    }));
  }

  std::vector<runtime::RunEventKind> run_events;
  std::vector<std::string> opened_urls;
  // Launches are answered when the test says so, not at once.
  bool hold_launches = false;
  std::vector<runtime::LaunchAnswer> held_launches;

 private:
  std::unique_ptr<runtime::gtk::GtkApp> app_;
  std::function<void(runtime::gtk::GtkApp&)> body_;
  bool exit_after_ = true;
};

// Records every window event, by label.
struct WindowEventLog {
  struct Entry {
    std::string label;
    runtime::WindowEventKind kind;
    std::vector<std::filesystem::path> paths;
  };
  std::vector<Entry> entries;
  bool hold_close = false;
  bool hold_reload = false;

  runtime::WindowEventHandler handler() {
    return [this](runtime::App&, std::string_view label, runtime::WindowEvent& event) {
      entries.push_back({std::string(label), event.kind, event.paths});
      if (event.kind == runtime::WindowEventKind::CloseRequested && hold_close) event.prevent_close();
      if (event.kind == runtime::WindowEventKind::PageCrashed && hold_reload) event.prevent_reload();
    };
  }
  std::size_t count(std::string_view label, runtime::WindowEventKind kind) const {
    std::size_t n = 0;
    for (const auto& entry : entries) n += entry.label == label && entry.kind == kind;
    return n;
  }
  bool saw(std::string_view label, runtime::WindowEventKind kind) const {
    for (const auto& entry : entries) {
      if (entry.label == label && entry.kind == kind) return true;
    }
    return false;
  }
};

// The two ways a page call travels: the web-process extension, or the custom
// scheme when the extension's folder is missing. A test of both is
// instantiated once for each.
enum class Lane { Extension, Scheme };

class BothLanesTest : public ::testing::TestWithParam<Lane> {
 protected:
  void SetUp() override {
    if (GetParam() == Lane::Scheme) {
      runtime::gtk::override_extension_folder(test_home().path() / "no-extension-here");
    } else {
      ASSERT_TRUE(std::filesystem::is_directory(runtime::gtk::default_extension_folder()));
      runtime::gtk::override_extension_folder(std::nullopt);
    }
  }
  void TearDown() override { runtime::gtk::override_extension_folder(std::nullopt); }
};

inline std::string lane_name(const ::testing::TestParamInfo<Lane>& info) {
  return info.param == Lane::Extension ? "Extension" : "Scheme";
}

}  // namespace pagewren::testing

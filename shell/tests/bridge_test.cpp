/*
 * Exercises the runtime bridge through a mock app with three windows and a recording invoke
 * handler. The tests cover which names count as commands, which window labels and origins may call
 * them, and the commands the runtime serves itself. They also cover the size and depth caps of
 * argument parsing, the typed argument readers and the once-only responder. The handler records
 * each call it accepts, so an empty record proves a refusal came before the shell. rejected()
 * reads back the error of any refused reply.
 */
#include "runtime/bridge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "assets/asset_table.h"
#include "context/app_context.h"
#include "runtime/mock/mock_runtime.h"

namespace pagewren::runtime {
namespace {

using mock::MockApp;

// Built once on first use and kept for the whole run, so the table stays valid however long a
// context made from it is kept.
const EmbeddedAssetTable& empty_table() {
  static const EmbeddedAssetTable table({}, {}, {});
  return table;
}

// calls gets one "command@label" entry per call the handler accepted, in arrival order. Setting
// handles to false makes the handler return false without recording, which the bridge reports as
// an unknown command.
struct Recorder {
  std::vector<std::string> calls;
  bool handles = true;
};

std::unique_ptr<MockApp> make_app(Recorder& recorder) {
  Builder builder;
  // The lambda holds the recorder by reference, so each test declares its Recorder before the app;
  // the Recorder is then destroyed after the app.
  builder.invoke_handler([&recorder](Invocation& call) {
    if (!recorder.handles) return false;
    recorder.calls.push_back(call.command + "@" + call.window_label);
    call.responder.resolve("done");
    return true;
  });
  auto context = build_app_context(empty_table());
  // EXPECT is used here because gtest's ASSERT macros only work in functions that return void.
  EXPECT_TRUE(context.ok());
  auto app = std::make_unique<MockApp>(std::move(builder), std::move(*context));
  // The tests expect "main" and "doc-7" to reach the handler and "settings" to be refused, so
  // these three labels fix which windows the cases below can use.
  EXPECT_TRUE(app->create_window({.label = "main"}).ok());
  EXPECT_TRUE(app->create_window({.label = "doc-7"}).ok());
  EXPECT_TRUE(app->create_window({.label = "settings"}).ok());
  return app;
}

// Returns the rejection's value when the reply is a Rejection, and null for any other alternative,
// so one call both checks the refusal and yields the error to compare.
const Json* rejected(const Reply& reply) {
  auto* rejection = std::get_if<Rejection>(&reply);
  return rejection ? &rejection->value : nullptr;
}

TEST(Bridge, GrantedWindowsOfTheAppOriginReachTheHandler) {
  Recorder recorder;
  auto app = make_app(recorder);
  for (const char* label : {"main", "doc-7"}) {
    // No origin is passed, so invoke's default is used, and both labels must get a JSON reply; the
    // record then shows both calls arrived, in order.
    auto reply = app->invoke("read_file", Json{{"path", "/x.hwp"}}, label);
    ASSERT_TRUE(std::holds_alternative<JsonReply>(reply)) << label;
  }
  EXPECT_THAT(recorder.calls, ::testing::ElementsAre("read_file@main", "read_file@doc-7"));
}

TEST(Bridge, RefusesCommandsToOtherLabelsAndOtherOriginsBeforeTheShell) {
  Recorder recorder;
  auto app = make_app(recorder);
  struct Case {
    std::string command, label, origin;
  };
  // Each case changes one thing from an accepted call: a refused label, a foreign origin, an
  // origin that only starts with the app's, an empty label, or a runtime-served command from a
  // refused window.
  const Case cases[] = {
      {"read_file", "settings", "pagewren://localhost"},
      {"read_file", "main", "https://example.com"},
      {"read_file", "main", "pagewren://localhost.evil"},
      {"read_file", "", "pagewren://localhost"},
      {std::string(kSetTitleCommand), "settings", "pagewren://localhost"},
  };
  for (const auto& c : cases) {
    auto reply = app->invoke(c.command, Json::object(), c.label, {}, c.origin);
    const Json* error = rejected(reply);
    ASSERT_NE(error, nullptr) << c.command << " " << c.label << " " << c.origin;
    EXPECT_EQ(*error, Json(refused_command_error(c.command)));
  }
  // No case reached the handler, so the refusal happens before the shell sees the call.
  EXPECT_TRUE(recorder.calls.empty());
}

// Exactly the twelve names and the runtime's own are commands; anything else
// is unknown, whichever window or origin asks, before any permission check.
TEST(Bridge, ANameThatIsNoCommandIsUnknownBeforeAnyPermissionCheck) {
  Recorder recorder;
  auto app = make_app(recorder);
  using namespace std::string_literals;
  // Near misses of real names: changed case, surrounding spaces, an empty name, extra bytes after
  // a real name, a 1 MiB name and plugin-style names. The s suffix keeps everything after an
  // embedded NUL, which a plain literal would drop.
  const std::string names[] = {
      "Read_file", "read_file ", " read_file", "", "recent_clear\0!"s, "read_file\0zzz"s, "read_file\0"s,
      "read_file\xEF\xBF\xBDzzz", std::string(1 << 20, 'a'), "plugin:event|emit", "plugin:dialog|message",
      "plugin:window-state|save_window_state", "plugin:event|listen ",
  };
  for (const auto& name : names) {
    for (const char* label : {"main", "settings"}) {
      for (const char* origin : {"pagewren://localhost", "https://example.com"}) {
        auto reply = app->invoke(name, Json::object(), label, {}, origin);
        const Json* error = rejected(reply);
        // substr(0, 40) keeps the failure message short for the 1 MiB name.
        ASSERT_NE(error, nullptr) << name.substr(0, 40) << " " << label << " " << origin;
        // The expected error is built from the exact name sent, NUL bytes and all, so an error
        // naming a name cut at the NUL would not match.
        EXPECT_EQ(*error, Json(unknown_command_error(name))) << name.substr(0, 40);
      }
    }
  }
  EXPECT_TRUE(recorder.calls.empty());
}

TEST(Bridge, CutsALongTitleAtACharacterBoundary) {
  Recorder recorder;
  auto app = make_app(recorder);
  std::string title;
  // Alternating one-byte "a" with a three-byte Hangul syllable makes bytes and characters differ.
  // The first four characters "a가a가" take eight bytes, so a cut by byte count would land elsewhere
  // and could split a syllable.
  for (std::size_t i = 0; i < kMaxTitleCharacters + 100; ++i) title += i % 2 ? "가" : "a";
  std::string expected;
  for (std::size_t i = 0; i < kMaxTitleCharacters; ++i) expected += i % 2 ? "가" : "a";
  const std::string short_title = "문서.hwp - Pagewren";
  // The over-long title must come back cut to its first kMaxTitleCharacters characters; the short
  // title and one exactly at the cap must pass unchanged.
  for (const auto& [sent, shown] : {std::pair{title, expected}, std::pair{short_title, short_title},
                                    std::pair{expected, expected}}) {
    auto reply = app->invoke(std::string(kSetTitleCommand), Json{{"title", sent}}, "doc-7");
    EXPECT_TRUE(std::holds_alternative<JsonReply>(reply));
    // Each title call adds a request, so back() is the one for the title just sent.
    ASSERT_FALSE(app->window_requests().empty());
    EXPECT_EQ(app->window_requests().back(), (mock::WindowRequest{mock::RequestKind::SetTitle, "doc-7", shown}));
  }
}

TEST(Arguments, AreCappedInSizeAndDepthBeforeAnyValueIsBuilt) {
  auto text = [](const std::string& s) {
    return std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  // {"path":"xxx..."} of exactly the cap, and one byte more.
  const std::string at_cap = "{\"path\":\"" + std::string(kMaxArgumentBytes - 11, 'x') + "\"}";
  // The wrapper {"path":""} is 11 bytes, so kMaxArgumentBytes - 11 x's land exactly on the cap and
  // - 10 one byte past it.
  ASSERT_EQ(at_cap.size(), kMaxArgumentBytes);
  const std::string past_cap = "{\"path\":\"" + std::string(kMaxArgumentBytes - 10, 'x') + "\"}";
  EXPECT_TRUE(parse_arguments(text(at_cap)));
  EXPECT_FALSE(parse_arguments(text(past_cap)));

  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  // depth opening brackets followed by depth closing ones: the cap depth parses and one level more
  // does not.
  EXPECT_TRUE(parse_arguments(text(nested(kMaxArgumentDepth))));
  EXPECT_FALSE(parse_arguments(text(nested(kMaxArgumentDepth + 1))));
  EXPECT_FALSE(parse_arguments(text(std::string(kMaxArgumentBytes, '['))));
  // 64 << 20 is 64 MiB, far past the size cap, so this must be refused without nesting that deep.
  EXPECT_FALSE(parse_arguments(text(std::string(64 << 20, '['))));
  // The object adds one level around an array already at the cap, so the whole is one level too
  // deep.
  const std::string deep_object = "{\"a\":" + nested(kMaxArgumentDepth) + "}";
  EXPECT_FALSE(parse_arguments(text(deep_object)));

  // Empty text, an unclosed object, a misspelled literal, two values in a row and a string holding
  // a byte that is not valid UTF-8 must all fail.
  for (const std::string bad : {"", "{", "{\"dirty\":tru}", "{} {}", "{\"a\":\"\xFF\"}"}) {
    EXPECT_FALSE(parse_arguments(text(bad))) << bad;
  }
  EXPECT_EQ(parse_arguments(text("{\"dirty\":true,\"x\":[1,{\"y\":null}]}")),
            (Json{{"dirty", true}, {"x", Json::array({1, Json{{"y", nullptr}}})}}));
}

// The whole body is the JSON text, as the state readers take theirs: a NUL
// byte anywhere, even after a complete value, makes it no JSON.
TEST(Arguments, AreTheWholeTextNothingCutAtANul) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    bool parses;
  };
  const Case cases[] = {
      {"{\"key\":\"a\"}"s, true},
      {"{\"key\":\"a\"}\0garbage"s, false},
      {"{\"key\":\"a\"}\0"s, false},
      {"{\"key\":\"a\"} \0"s, false},
      {"\0{\"key\":\"a\"}"s, false},
      {"{\"key\":\"a\0b\"}"s, false},
      {"{\"key\":\"a\\u0000b\"}"s, true},  // an escaped NUL is a character of the string
  };
  for (const Case& c : cases) {
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size());
    EXPECT_EQ(parse_arguments(bytes).has_value(), c.parses) << Json(c.text).dump();
  }
}

TEST(Bridge, ANameTheShellDoesNotHandleIsRejectedNamingIt) {
  Recorder recorder;
  recorder.handles = false;
  auto app = make_app(recorder);
  // With the handler declining, the name passes the bridge but comes back as unknown, named in the
  // error.
  auto reply = app->invoke("set_dirty", Json{{"dirty", true}});
  ASSERT_NE(rejected(reply), nullptr);
  EXPECT_EQ(*rejected(reply), Json(unknown_command_error("set_dirty")));
}

TEST(Bridge, ServesListenUnlistenAndTheWindowTitleItself) {
  Recorder recorder;
  auto app = make_app(recorder);
  // Two listens for the same event from the same window must get different ids; the first id is
  // then handed to unlisten.
  auto first = app->invoke(std::string(kListenCommand), Json{{"event", "open-file"}}, "doc-7");
  auto second = app->invoke(std::string(kListenCommand), Json{{"event", "open-file"}}, "doc-7");
  ASSERT_TRUE(std::holds_alternative<JsonReply>(first));
  ASSERT_TRUE(std::holds_alternative<JsonReply>(second));
  EXPECT_NE(std::get<JsonReply>(first).value, std::get<JsonReply>(second).value);

  auto unlisten = app->invoke(std::string(kUnlistenCommand),
                              Json{{"event", "open-file"}, {"id", std::get<JsonReply>(first).value}},
                              "doc-7");
  EXPECT_TRUE(std::holds_alternative<JsonReply>(unlisten));

  auto title = app->invoke(std::string(kSetTitleCommand), Json{{"title", "a.hwp - Pagewren"}}, "doc-7");
  EXPECT_TRUE(std::holds_alternative<JsonReply>(title));
  // Only the title request shows up among the window requests.
  EXPECT_THAT(app->window_requests(),
              ::testing::ElementsAre(mock::WindowRequest{mock::RequestKind::SetTitle, "doc-7",
                                                         "a.hwp - Pagewren"}));
  // An event name that is not a string is refused; the recorder stays empty, so listen, unlisten
  // and the title were all served without the shell handler.
  EXPECT_NE(rejected(app->invoke(std::string(kListenCommand), Json{{"event", 3}})), nullptr);
  EXPECT_TRUE(recorder.calls.empty());
}

TEST(Arguments, NameTheArgumentAndTheCommand) {
  // The readers fail on a value of the wrong type, a missing key, or a raw byte body, and the
  // error names both the command and the argument.
  Invocation call;
  call.command = "set_dirty";
  call.body = Json{{"dirty", "yes"}, {"path", 3}};
  EXPECT_FALSE(arg_bool(call, "dirty"));
  EXPECT_THAT(arg_bool(call, "dirty").error(), ::testing::AllOf(::testing::HasSubstr("set_dirty"),
                                                                ::testing::HasSubstr("dirty")));
  EXPECT_FALSE(arg_string(call, "path"));
  EXPECT_FALSE(arg_string(call, "key"));
  call.body = RawBody(Bytes{1, 2, 3});
  EXPECT_FALSE(arg_bool(call, "dirty"));
  call.body = Json{{"dirty", false}, {"key", "k"}};
  EXPECT_EQ(arg_bool(call, "dirty").value(), false);
  EXPECT_EQ(arg_string(call, "key").value(), "k");
}

// The first answer wins and the later reject is dropped. A responder destroyed without answering
// still sends one reply, a rejection, so a dropped call is answered too.
TEST(Responder, AnswersOnceAndAnswersACallThatWasDropped) {
  std::vector<Reply> replies;
  {
    Responder responder([&](Reply reply) { replies.push_back(std::move(reply)); });
    responder.resolve(1);
    responder.reject("twice");
  }
  {
    Responder dropped([&](Reply reply) { replies.push_back(std::move(reply)); });
  }
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<JsonReply>(replies[0]));
  EXPECT_TRUE(std::holds_alternative<Rejection>(replies[1]));
}

}  // namespace
}  // namespace pagewren::runtime

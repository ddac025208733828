/*
 * Checks the AppContext built from an embedded asset table: its fixed identity and package data,
 * the single window created at start, the content security policy, the allow and deny permissions,
 * the one grant and the icon. It also tests label_matches and command_permitted, which combine the
 * denied list, the granted commands, the window label patterns and an exact origin. The fixture
 * builds one context from a one-page asset table, and most tests only read its fields.
 */
#include "context/app_context.h"

#include <gtest/gtest.h>

#include <set>

#include "support/asset_fixture.h"

namespace pagewren {
namespace {

// The twelve commands the shell defines itself; the grant adds three runtime commands to these.
const std::vector<std::string> kOwnCommands = {
    "confirm_close", "frontend_ready", "new_window",  "pick_open_file",
    "read_file",     "recent_clear",   "recent_list", "recent_open",
    "recent_remove", "save_as",        "save_over",   "set_dirty",
};

class ContextTest : public ::testing::Test {
 protected:
  // Unwraps build_app_context's result; the expectation records a failure when building did not
  // succeed.
  static AppContext build(const EmbeddedAssetTable& assets) {
    auto context = build_app_context(assets);
    EXPECT_TRUE(context.ok());
    return std::move(*context);
  }

  // assets_ is declared before context_, so it is built first, and context_ keeps a pointer into
  // it, as the assets check shows.
  testing::TestAssetTable assets_{{{"/index.html", "<!doctype html>"}}};
  AppContext context_ = build(assets_);
};

TEST_F(ContextTest, IdentityPackageAndAssets) {
  EXPECT_EQ(context_.identity.product_name, "Pagewren");
  EXPECT_EQ(context_.identity.executable, "pagewren");
  EXPECT_EQ(context_.identity.version, "0.2.0");
  EXPECT_EQ(context_.identity.identifier, "org.pagewren.Pagewren");

  EXPECT_EQ(context_.package.name, "Pagewren");
  EXPECT_EQ(context_.package.version.major, 0u);
  EXPECT_EQ(context_.package.version.minor, 2u);
  EXPECT_EQ(context_.package.version.patch, 0u);
  // The version's text form must equal the identity's version string.
  EXPECT_EQ(context_.package.version.text(), context_.identity.version);
  EXPECT_EQ(context_.package.authors, "Corvane");
  EXPECT_EQ(context_.package.description, "Pagewren — 한글 문서(.hwp, .hwpx) 편집기 (데스크톱 셸)");
  EXPECT_EQ(context_.package.package_name, "pagewren");

  // The context refers to the fixture's table itself, as pointer equality shows.
  EXPECT_EQ(context_.assets, &assets_.table());
  EXPECT_TRUE(context_.global_script);
  EXPECT_EQ(context_.app_origin, "pagewren://localhost");
}

TEST(SemanticVersionTest, TextJoinsTheThreeNumbers) {
  // The extra parentheses keep the braced initialiser's commas from splitting the macro arguments.
  EXPECT_EQ((SemanticVersion{0, 2, 0}.text()), "0.2.0");
  EXPECT_EQ((SemanticVersion{12, 0, 345}.text()), "12.0.345");
}

TEST_F(ContextTest, OneMainWindowCreatedAtStart) {
  ASSERT_EQ(context_.windows.size(), 1u);
  const auto& window = context_.windows[0];
  EXPECT_EQ(window.definition.label, "main");
  EXPECT_EQ(window.definition.page, "index.html");
  EXPECT_EQ(window.definition.title, "Pagewren");
  EXPECT_EQ(window.definition.width, 1280);
  EXPECT_EQ(window.definition.height, 860);
  EXPECT_EQ(window.definition.min_width, 960);
  EXPECT_EQ(window.definition.min_height, 640);
  EXPECT_TRUE(window.definition.resizable);
  EXPECT_TRUE(window.definition.centered);
  EXPECT_TRUE(window.create_at_start);
  EXPECT_TRUE(window.drop_handling);
  EXPECT_FALSE(window.zoom_shortcuts);
  EXPECT_FALSE(window.devtools);
  EXPECT_FALSE(window.private_storage);
}

TEST_F(ContextTest, PolicyIsExact) {
  // Compared as one whole string, so the order and spacing of the directives matter.
  EXPECT_EQ(context_.content_security_policy,
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; "
            "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
            "font-src 'self' data: blob:; connect-src 'self' ipc:");
}

TEST_F(ContextTest, PermissionsAllowAndDenyEachOwnCommand) {
  // Twelve commands with an allow and a deny entry each make 24 permissions, all with different
  // identifiers.
  ASSERT_EQ(context_.permissions.size(), 24u);
  std::set<std::string> identifiers;
  for (const auto& permission : context_.permissions) identifiers.insert(permission.identifier);
  EXPECT_EQ(identifiers.size(), 24u);

  // Identifiers use dashes where command names use underscores, behind an allow- or deny- prefix.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"confirm_close", "confirm-close"},   {"frontend_ready", "frontend-ready"},
      {"new_window", "new-window"},         {"pick_open_file", "pick-open-file"},
      {"read_file", "read-file"},           {"recent_clear", "recent-clear"},
      {"recent_list", "recent-list"},       {"recent_open", "recent-open"},
      {"recent_remove", "recent-remove"},   {"save_as", "save-as"},
      {"save_over", "save-over"},           {"set_dirty", "set-dirty"},
  };
  for (const auto& [command, dashed] : expected) {
    for (const bool allow : {true, false}) {
      const auto identifier = (allow ? "allow-" : "deny-") + dashed;
      auto it = std::find_if(context_.permissions.begin(), context_.permissions.end(),
                             [&](const Permission& p) { return p.identifier == identifier; });
      ASSERT_NE(it, context_.permissions.end()) << identifier;
      EXPECT_EQ(it->command, command) << identifier;
      EXPECT_EQ(it->allow, allow) << identifier;
    }
  }
}

TEST_F(ContextTest, TheOneGrant) {
  const auto& grant = context_.grant;
  // The grant covers main and any label starting with doc-.
  EXPECT_EQ(grant.windows, (std::vector<std::string>{"main", "doc-*"}));
  EXPECT_TRUE(grant.own_origin_only);
  EXPECT_TRUE(grant.denied.empty());
  auto expected = kOwnCommands;
  expected.insert(expected.end(), {std::string(kListenCommand), std::string(kUnlistenCommand),
                                   std::string(kSetTitleCommand)});
  EXPECT_EQ(std::set<std::string>(grant.commands.begin(), grant.commands.end()),
            std::set<std::string>(expected.begin(), expected.end()));
  // Set equality alone would hide repeats; a size of 15 (12 own plus 3 runtime) shows the vector
  // has none.
  EXPECT_EQ(grant.commands.size(), 15u);
}

TEST_F(ContextTest, IconIsThirtyTwoSquareRgbaAndNotBlank) {
  EXPECT_EQ(context_.icon.width, 32);
  EXPECT_EQ(context_.icon.height, 32);
  // 32 × 32 pixels × 4 bytes (RGBA) = 4096.
  ASSERT_EQ(context_.icon.rgba.size(), 4096u);
  std::set<std::uint32_t> colours;
  int opaque = 0;
  for (std::size_t i = 0; i < context_.icon.rgba.size(); i += 4) {
    const auto* p = &context_.icon.rgba[i];
    // Each pixel's four bytes are packed into one 32-bit value so distinct colours can be counted.
    colours.insert(p[0] << 24 | p[1] << 16 | p[2] << 8 | p[3]);
    if (p[3] == 255) ++opaque;
  }
  EXPECT_GE(colours.size(), 3u);
  // More than 512 of the 1024 pixels must be fully opaque.
  EXPECT_GT(opaque, 512);
  // Index 3 is the alpha byte of the top-left pixel.
  EXPECT_EQ(context_.icon.rgba[3], 0) << "the rounded corner is transparent";
}

TEST(LabelMatchesTest, WholeLabelWildcard) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  };
  // A pattern must match the whole label, and * matches any run, including an empty one ("doc-"
  // matches "doc-*", "" matches "*"). "a*b*c" matches "abcbc" with the second * taking "cb". "*-1"
  // rejects "doc-11" because the literal end must line up with the label's end.
  const Case cases[] = {
      {"main", "main", true},      {"main", "main2", false},   {"main", "mai", false},
      {"main", "xmain", false},    {"main", "", false},        {"doc-*", "doc-1", true},
      {"doc-*", "doc-7", true},    {"doc-*", "doc-123", true}, {"doc-*", "doc-", true},
      {"doc-*", "doc", false},     {"doc-*", "xdoc-1", false}, {"doc-*", "main", false},
      {"*", "", true},             {"*", "anything", true},    {"a*b*c", "aXbYc", true},
      {"a*b*c", "abcbc", true},    {"a*b*c", "aXbY", false},   {"*-1", "doc-11", false},
      {"*-1", "doc-1", true},      {"**", "x", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(label_matches(c.pattern, c.label), c.matches)
        << "pattern \"" << c.pattern << "\" label \"" << c.label << "\"";
  }
}

TEST_F(ContextTest, CommandPermittedByGrantOriginAndLabel) {
  const std::string own = "pagewren://localhost";
  struct Case {
    std::string command;
    std::string label;
    std::string origin;
    bool permitted;
  };
  // Permission needs a granted command, a label matching a grant pattern and an origin exactly
  // equal to the app's own. A longer host, a trailing slash or an empty origin is refused, as are
  // plugin commands and a plain "set_title" that is not the runtime's set-title command.
  const std::vector<Case> cases = {
      {"read_file", "main", own, true},
      {"read_file", "doc-7", own, true},
      {"save_over", "doc-1", own, true},
      {std::string(kListenCommand), "doc-7", own, true},
      {std::string(kUnlistenCommand), "doc-7", own, true},
      {std::string(kSetTitleCommand), "main", own, true},
      {"read_file", "settings", own, false},
      {"read_file", "doc", own, false},
      {"read_file", "main", "https://example.com", false},
      {"read_file", "main", "pagewren://localhost.example.com", false},
      {"read_file", "main", "pagewren://localhost/", false},
      {"read_file", "main", "", false},
      {"plugin:event|emit", "main", own, false},
      {"plugin:event|emit_to", "main", own, false},
      {"plugin:webview|print", "main", own, false},
      {"plugin:webview|set_webview_zoom", "main", own, false},
      {"plugin:window|close", "main", own, false},
      {"plugin:window-state|save_window_state", "main", own, false},
      {"plugin:dialog|message", "main", own, false},
      {"set_title", "main", own, false},
      {"no_such_command", "main", own, false},
      {"", "main", own, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(command_permitted(context_, c.command, c.label, c.origin), c.permitted)
        << c.command << " from " << c.label << " at " << c.origin;
  }
  // Every own command is allowed from any doc- label and refused from a label that matches no
  // pattern.
  for (const auto& command : kOwnCommands) {
    EXPECT_TRUE(command_permitted(context_, command, "doc-42", own)) << command;
    EXPECT_FALSE(command_permitted(context_, command, "other", own)) << command;
  }
}

TEST_F(ContextTest, DeniedCommandIsRefusedBeforeTheGrant) {
  // A copy is changed, so the fixture's context stays intact.
  auto context = context_;
  context.grant.denied.push_back("read_file");
  // The denied list wins even though the grant includes read_file, and it affects no other
  // command.
  EXPECT_FALSE(command_permitted(context, "read_file", "main", context.app_origin));
  EXPECT_TRUE(command_permitted(context, "save_as", "main", context.app_origin));
}

}  // namespace
}  // namespace pagewren

/*
 * Tests the embedded asset table and `serve_asset`, which turns a request path into a response
 * with status, media type, body and, for HTML only, a content security policy. `ServeTest` and the
 * single tests build in-memory tables with `TestAssetTable` from (key, content) pairs, a list of
 * table-wide script hashes and per-document inline-script hashes. Further tests cover the
 * build-time generator helpers (inline-script extraction, hashing, reading the dist folder, naming
 * the table function). The last tests check the table the build generated from the fixture page
 * against the fixture files themselves.
 */
#include "assets/asset_table.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "asset_table_builder.h"
#include "support/asset_fixture.h"

namespace pagewren {

// Generated at build time from the fixture page by the asset-table generator.
const EmbeddedAssetTable& fixture_asset_table();

namespace {

// The base policy that HTML responses extend: hashes or nonces are appended to the end of a
// directive, and the directive order stays as written here.
constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'";
// Table keys start with "/", so appending a key to this folder gives the file's path.
const std::string kFixtureDist = PAGEWREN_FIXTURE_DIST;

// Bytes as a string, so EXPECT_EQ compares them and prints readable text on failure.
std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Reads the file in binary mode, byte for byte, so it can be compared with what the table
// decompresses.
std::string read_fixture(const std::string& key) {
  std::ifstream in(kFixtureDist + key, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Covers each media type the tests expect, two keys with identical binary content but different
// extensions, and HTML content under an extensionless key and an unknown extension. It also has a
// non-ASCII key and a key holding U+FFFD. Only /about.html has an inline-script hash of its own;
// /index.html has an empty list.
class ServeTest : public ::testing::Test {
 protected:
  testing::TestAssetTable assets_{
      {
          {"/index.html", "<!doctype html><title>entry</title>"},
          {"/about.html", "<!doctype html><title>about</title>"},
          {"/guide/index.html", "<!doctype html><title>guide</title>"},
          {"/assets/index-1.js", "console.log(1)"},
          {"/assets/engine.mjs", "export {}"},
          {"/assets/index-1.css", "body{}"},
          {"/assets/engine.wasm", std::string("\0asm\1\0\0\0", 8)},
          {"/assets/engine.bin", std::string("\0asm\1\0\0\0", 8)},
          {"/fonts/a.woff2", "wOF2...."},
          {"/fonts/b.woff", "wOFF...."},
          {"/fonts/c.ttf", "ttf"},
          {"/fonts/d.otf", "otf"},
          {"/fonts/licenses/OFL.txt", "licence"},
          {"/manifest.json", "{}"},
          {"/logo.svg", "<svg/>"},
          {"/logo.png", "\x89PNG\r\n\x1a\n"},
          {"/favicon.ico", "ico"},
          {"/notes", "<html><script>alert(1)</script></html>"},
          {"/data.xyz", "<html></html>"},
          {"/한글.txt", "korean"},
          {"/bad\xEF\xBF\xBD.txt", "replaced"},
      },
      {"'sha256-one'", "'sha256-two'"},
      {{"/about.html", {"'sha256-inline'"}}, {"/index.html", {}}},
  };
};

// A null `served` leaves the body unchecked, used for the two binary entries. /about and /guide
// reach /about.html and /guide/index.html, and a path with no key gets the entry document. /notes
// and /data.xyz get octet-stream despite their HTML content, while /assets/engine.bin gets
// application/wasm like the .wasm key. Escapes are decoded before lookup: "%2E" reaches OFL.txt,
// "%FF" the key with U+FFFD, and "%ED%A0%80" the entry document.
TEST_F(ServeTest, PathsResolveToKeysAndMediaTypes) {
  struct Case {
    const char* request;
    const char* served;  // content of the served key
    const char* media_type;
  };
  const Case cases[] = {
      {"/", "<!doctype html><title>entry</title>", "text/html; charset=utf-8"},
      {"", "<!doctype html><title>entry</title>", "text/html; charset=utf-8"},
      {"/index.html", "<!doctype html><title>entry</title>", "text/html; charset=utf-8"},
      {"/missing/file.js", "<!doctype html><title>entry</title>", "text/html; charset=utf-8"},
      {"/about", "<!doctype html><title>about</title>", "text/html; charset=utf-8"},
      {"/about/", "<!doctype html><title>about</title>", "text/html; charset=utf-8"},
      {"/guide", "<!doctype html><title>guide</title>", "text/html; charset=utf-8"},
      {"/guide/", "<!doctype html><title>guide</title>", "text/html; charset=utf-8"},
      {"/assets/index-1.js", "console.log(1)", "text/javascript"},
      {"/assets/engine.mjs", "export {}", "text/javascript"},
      {"/assets/index-1.css", "body{}", "text/css"},
      {"/assets/engine.bin", nullptr, "application/wasm"},
      {"/assets/engine.wasm", nullptr, "application/wasm"},
      {"/fonts/a.woff2", "wOF2....", "font/woff2"},
      {"/fonts/b.woff", "wOFF....", "font/woff"},
      {"/fonts/c.ttf", "ttf", "font/ttf"},
      {"/fonts/d.otf", "otf", "font/otf"},
      {"/fonts/licenses/OFL.txt", "licence", "text/plain; charset=utf-8"},
      {"/fonts/licenses/OFL%2Etxt", "licence", "text/plain; charset=utf-8"},
      {"/manifest.json", "{}", "application/json"},
      {"/logo.svg", "<svg/>", "image/svg+xml"},
      {"/logo.png", "\x89PNG\r\n\x1a\n", "image/png"},
      {"/favicon.ico", "ico", "image/x-icon"},
      {"/notes", "<html><script>alert(1)</script></html>", "application/octet-stream"},
      {"/data.xyz", "<html></html>", "application/octet-stream"},
      {"/%ED%95%9C%EA%B8%80.txt", "korean", "text/plain; charset=utf-8"},
      {"/bad%FF.txt", "replaced", "text/plain; charset=utf-8"},
      {"/bad%ED%A0%80.txt", "<!doctype html><title>entry</title>", "text/html; charset=utf-8"},
  };
  // Even a fallback answers 200, and a policy is present exactly when the media type is HTML.
  for (const auto& c : cases) {
    const auto response = serve_asset(assets_, kPolicy, c.request);
    EXPECT_EQ(response.status, 200) << c.request;
    EXPECT_EQ(response.media_type, c.media_type) << c.request;
    if (c.served) {
      EXPECT_EQ(text(response.body), c.served) << c.request;
    }
    EXPECT_EQ(response.content_security_policy.has_value(),
              response.media_type.starts_with("text/html"))
        << c.request;
  }
}

// Encoded or raw "..", backslashes and a NUL escape all end at the entry document rather than at
// any file outside the table.
TEST_F(ServeTest, TraversalStaysInsideTheTable) {
  for (const char* request : {"/..%2F..%2Fetc%2Fpasswd", "/../../etc/passwd", "/assets/..%2f..%2f",
                              "/%2E%2E/%2E%2E/index.html", "/..%5C..%5Cwin.ini", "/%00"}) {
    const auto response = serve_asset(assets_, kPolicy, request);
    EXPECT_EQ(text(response.body), "<!doctype html><title>entry</title>") << request;
    EXPECT_EQ(response.media_type, "text/html; charset=utf-8") << request;
  }
}

// The table-wide hashes go at the end of script-src, then the document's own. For "/about" the
// directive becomes "script-src 'self' 'wasm-unsafe-eval' 'sha256-one' 'sha256-two'
// 'sha256-inline'"; style-src is unchanged.
TEST_F(ServeTest, HtmlPolicyListsTheDocumentsHashesInScriptSrc) {
  const auto entry = serve_asset(assets_, kPolicy, "/");
  ASSERT_TRUE(entry.content_security_policy);
  EXPECT_EQ(*entry.content_security_policy,
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-one' 'sha256-two'; "
            "style-src 'self' 'unsafe-inline'");

  const auto about = serve_asset(assets_, kPolicy, "/about");
  ASSERT_TRUE(about.content_security_policy);
  EXPECT_EQ(*about.content_security_policy,
            "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-one' 'sha256-two' "
            "'sha256-inline'; style-src 'self' 'unsafe-inline'");

  EXPECT_FALSE(serve_asset(assets_, kPolicy, "/assets/index-1.js").content_security_policy);
}

// Every occurrence of the placeholder gets the same value, and the policy gains a matching
// 'nonce-…' in both script-src and style-src. The value has 22 base64 characters, as 16 bytes give
// without padding.
TEST(ServeNonceTest, PlaceholderBecomesAFreshNonceInThePolicy) {
  testing::TestAssetTable assets{{
      {"/index.html",
       "<script nonce=\"__PAGEWREN_NONCE__\">go()</script><style nonce=\"__PAGEWREN_NONCE__\">"
       "</style>"},
  }};
  const auto first = serve_asset(assets, "script-src 'self'; style-src 'self'", "/");
  const auto second = serve_asset(assets, "script-src 'self'; style-src 'self'", "/");
  const std::regex shape(
      "<script nonce=\"([A-Za-z0-9+/]{22})\">go\\(\\)</script><style nonce=\"\\1\"></style>");
  std::smatch match;
  const auto body = text(first.body);
  ASSERT_TRUE(std::regex_match(body, match, shape)) << body;
  const std::string nonce = match[1];
  EXPECT_EQ(*first.content_security_policy,
            "script-src 'self' 'nonce-" + nonce + "'; style-src 'self' 'nonce-" + nonce + "'");
  // Two serves of the same document must differ, so no nonce is reused across responses.
  EXPECT_NE(text(second.body), body) << "every response carries a new nonce";

  // With inline styles allowed a nonce would only switch that off.
  const auto inline_styles =
      serve_asset(assets, "script-src 'self'; style-src 'self' 'unsafe-inline'", "/");
  // Browsers ignore 'unsafe-inline' once a nonce is present, so style-src must stay exactly as
  // given. Its position equal to the policy length minus its own length shows it still ends the
  // policy, with nothing appended.
  EXPECT_EQ(inline_styles.content_security_policy->find("style-src 'self' 'unsafe-inline'"),
            inline_styles.content_security_policy->size() -
                std::string_view("style-src 'self' 'unsafe-inline'").size());
}

// 7919 has no factor in common with 26, so the 200000 characters cycle through all letters:
// compressible, but not a single repeated byte. Each `get` decompresses afresh, so a second read
// gives the same bytes. Keys match exactly: no missing leading slash, no case folding. An empty
// asset is still present and reads back as empty.
TEST(AssetTableTest, GetRoundTripsAndDecompressesEachTime) {
  std::string large;
  for (int i = 0; i < 200000; ++i) large += static_cast<char>('a' + (i * 7919) % 26);
  testing::TestAssetTable assets{{{"/a.txt", "alpha"}, {"/empty", ""}, {"/large.bin", large}}};
  const auto& table = assets.table();
  EXPECT_EQ(text(*table.get("/a.txt")), "alpha");
  EXPECT_EQ(text(*table.get("/a.txt")), "alpha");
  EXPECT_EQ(text(*table.get("/empty")), "");
  EXPECT_EQ(text(*table.get("/large.bin")), large);
  EXPECT_FALSE(table.get("a.txt"));
  EXPECT_FALSE(table.get("/A.txt"));
  EXPECT_TRUE(table.contains("/empty"));
  EXPECT_FALSE(table.contains("/missing"));
}

// Entries point into `garbage` and `full`, which outlive the table. Undecodable or truncated
// compressed data gives no content rather than partial bytes.
TEST(AssetTableTest, CorruptOrTruncatedContentGivesNothing) {
  const std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0xff};
  const auto full = asset_build::brotli_compress(
      std::vector<std::uint8_t>(std::string_view("some text to compress").begin(),
                                std::string_view("some text to compress").end()));
  const EmbeddedAsset entries[] = {
      {"/garbage", garbage, sizeof garbage},
      {"/truncated", full.data(), full.size() - 1},
  };
  const EmbeddedAssetTable table(entries, {}, {});
  EXPECT_FALSE(table.get("/garbage"));
  EXPECT_FALSE(table.get("/truncated"));
}

// The order is the table-wide hashes first, then the document's inline-script hashes; a document
// with an empty list gets only the table-wide ones.
TEST(AssetTableTest, CspHashesAreScriptsThenTheDocumentsInlineScripts) {
  testing::TestAssetTable assets{{{"/index.html", ""}},
                                 {"'sha256-a'", "'sha256-b'"},
                                 {{"/index.html", {}}, {"/other.html", {"'sha256-c'"}}}};
  EXPECT_EQ(assets.table().csp_hashes("/index.html"),
            (std::vector<std::string>{"'sha256-a'", "'sha256-b'"}));
  EXPECT_EQ(assets.table().csp_hashes("/other.html"),
            (std::vector<std::string>{"'sha256-a'", "'sha256-b'", "'sha256-c'"}));
}

// Only scripts without a src attribute count, whatever the letter case and even a bare `src`.
// `data-src` and a "src=" inside a quoted value do not count. Commented-out scripts, `<scripts>`
// and `<noscript>` are skipped. An empty script yields one empty string, and an unclosed one runs
// to the end of the text.
TEST(AssetGeneratorTest, FindsInlineScriptsOnly) {
  struct Case {
    const char* html;
    std::vector<std::string> scripts;
  };
  const Case cases[] = {
      {"<script type=\"module\" crossorigin src=\"./a.js\"></script>", {}},
      {"<script>one()</script><p>x</p><script type=module>two()</script>", {"one()", "two()"}},
      {"<SCRIPT>upper()</SCRIPT>", {"upper()"}},
      {"<script data-src=\"x.js\">kept()</script>", {"kept()"}},
      {"<script title='a src=b'>quoted()</script>", {"quoted()"}},
      {"<script SRC=x.js></script><script src>empty()</script>", {}},
      {"<!-- <script>commented()</script> --><script>real()</script>", {"real()"}},
      {"<scripts>no</scripts><noscript>no</noscript>", {}},
      {"<script></script>", {""}},
      {"<script>unclosed()", {"unclosed()"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asset_build::inline_scripts(c.html), c.scripts) << c.html;
  }
}

// The result is a quoted CSP source expression holding the base64 SHA-256 of the text; the first
// case is the well-known digest of empty input.
TEST(AssetGeneratorTest, ScriptHashIsBase64Sha256) {
  EXPECT_EQ(asset_build::script_hash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(asset_build::script_hash("window.about = 1;"),
            "'sha256-yrd3qw3c3A9aNZqPccdAI3ufV4ri2EaeoJsy76Um/ck='");
}

// Keys are rooted with "/" and sorted, so nested paths such as /guide/index.html fall between
// their neighbours by plain string order. A missing folder is an error.
TEST(AssetGeneratorTest, ReadsTheDistSortedWithRootedKeys) {
  auto files = asset_build::read_dist(kFixtureDist);
  ASSERT_TRUE(files.ok()) << files.error();
  std::vector<std::string> keys;
  for (const auto& file : *files) keys.push_back(file.key);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "/about.html", "/assets/engine-fixture.js", "/assets/engine.wasm",
                      "/assets/index-fixture.css", "/assets/index-fixture.js",
                      "/fonts/licenses/OFL.txt", "/fonts/symbols.woff2", "/guide/index.html",
                      "/index.html"}));
  EXPECT_FALSE(asset_build::read_dist(kFixtureDist + "/no-such-folder").ok());
}

// The function name must be a C++ identifier: a space or a leading digit is refused before
// anything is written.
TEST(AssetGeneratorTest, RejectsAFunctionNameThatIsNoIdentifier) {
  EXPECT_FALSE(asset_build::generate_table({}, {"bad name", "/tmp/blob.bin"}).ok());
  EXPECT_FALSE(asset_build::generate_table({}, {"1table", "/tmp/blob.bin"}).ok());
}

// The table that the build generated from the fixture page, through the
// generated source and the .incbin blob.
TEST(GeneratedTableTest, HoldsEveryFixtureFileAndItsHashes) {
  // Nine assets, matching the nine files `read_dist` lists; each decompresses to exactly the bytes
  // of its fixture file.
  const auto& table = fixture_asset_table();
  ASSERT_EQ(table.assets().size(), 9u);
  for (const auto& asset : table.assets()) {
    const auto content = table.get(asset.key);
    ASSERT_TRUE(content) << asset.key;
    EXPECT_EQ(text(*content), read_fixture(std::string(asset.key))) << asset.key;
  }
  // The two hashes of the built JavaScript files, shared by every document.
  const std::vector<std::string> script_hashes = {
      "'sha256-GAiJEmPRr42CHdx0BkRJEmmxW/4YoWko1FRvobihaLw='",  // engine-fixture.js
      "'sha256-fKPQPmTmyanrGsyteVe6c3Tmx8Lkjz3kThTvMxHUJc4='",  // index-fixture.js
  };
  EXPECT_EQ(table.csp_hashes("/index.html"), script_hashes);
  auto about = script_hashes;
  // The first of the about page's inline-script hashes equals the one `ScriptHashIsBase64Sha256`
  // computes for "window.about = 1;".
  about.push_back("'sha256-yrd3qw3c3A9aNZqPccdAI3ufV4ri2EaeoJsy76Um/ck='");
  about.push_back("'sha256-2Xot2sHYqFyayh82VZ8GnH7f/DDakK0n5GTGYW2L+ag='");
  EXPECT_EQ(table.csp_hashes("/about.html"), about);
}

// The entry document is served unchanged from the fixture file. The trailing ";" in the searched
// text shows that script-src ends right after the two shared hashes, since /index.html has no
// inline scripts of its own.
TEST(GeneratedTableTest, ServesTheEntryDocumentWithItsScriptHashes) {
  const std::string policy =
      "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self' 'unsafe-inline'";
  const auto response = serve_asset(fixture_asset_table(), policy, "/");
  EXPECT_EQ(text(response.body), read_fixture("/index.html"));
  ASSERT_TRUE(response.content_security_policy);
  EXPECT_NE(response.content_security_policy->find(
                "script-src 'self' 'wasm-unsafe-eval' "
                "'sha256-GAiJEmPRr42CHdx0BkRJEmmxW/4YoWko1FRvobihaLw=' "
                "'sha256-fKPQPmTmyanrGsyteVe6c3Tmx8Lkjz3kThTvMxHUJc4=';"),
            std::string::npos)
      << *response.content_security_policy;
  EXPECT_EQ(serve_asset(fixture_asset_table(), policy, "/assets/engine.wasm").media_type,
            "application/wasm");
}

}  // namespace
}  // namespace pagewren

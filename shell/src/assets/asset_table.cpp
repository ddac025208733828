/*
 * Answers asset-scheme requests from the embedded build output. A request path is normalised and
 * then resolved to a key by trying candidates in a fixed order, falling back to the entry
 * document. The body is brotli-decompressed on every request and typed by its extension or its
 * leading bytes. For HTML bodies, nonce placeholders are replaced with a fresh random nonce, and
 * the given policy's script-src and style-src are extended with the table's hashes and that nonce.
 * Lookups depend on the table's assets being sorted by key.
 */
#include "assets/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <random>

#include "base/percent.h"
#include "paths/paths.h"

namespace pagewren {
namespace {

// Served for any path that matches no key, so unknown routes get the entry document with status
// 200.
constexpr std::string_view kEntryDocument = "/index.html";
constexpr std::string_view kNoncePlaceholder = "__PAGEWREN_NONCE__";

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// Starts with an output buffer of 4 times the input size, or at least 4096 bytes, and doubles it
// whenever the decoder asks for more room. A 1000-byte input that expands to 10000 bytes grows the
// buffer 4096 → 8192 → 16384 and is then trimmed to 10000.
std::optional<std::vector<std::uint8_t>> brotli_decompress(const std::uint8_t* data,
                                                           std::size_t size) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  std::vector<std::uint8_t> out(std::max<std::size_t>(size * 4, 4096));
  std::size_t available_in = size;
  const std::uint8_t* next_in = data;
  std::size_t produced = 0;
  for (;;) {
    std::size_t available_out = out.size() - produced;
    std::uint8_t* next_out = out.data() + produced;
    const auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                      &available_out, &next_out, nullptr);
    // The decoder advances next_out itself, so the total written is derived from the space left.
    // resize keeps the bytes already written, and the next pass resumes at produced.
    produced = out.size() - available_out;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) break;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      out.resize(out.size() * 2);
      continue;
    }
    return std::nullopt;  // corrupt data, or input ended before the stream did
  }
  out.resize(produced);
  return out;
}

// Decodes leniently, replaces invalid UTF-8, strips every leading '/' but only one trailing '/'.
// For example, "/docs/" becomes "docs", and "/" or "" becomes "index.html".
std::string asset_path(std::string_view request_path) {
  std::string path = lossy_utf8(percent_decode_lenient(request_path));
  while (!path.empty() && path.front() == '/') path.erase(path.begin());
  if (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty()) path = "index.html";
  return path;
}

// Takes the text after the last dot only when that dot lies in the final path segment. "/x/app.JS"
// gives "JS", "a.b/c" gives "", and "/x/.hidden" gives "hidden".
std::string_view extension_of(std::string_view key) {
  const auto slash = key.rfind('/');
  const auto dot = key.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return key.substr(dot + 1);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool starts_with_bytes(const std::vector<std::uint8_t>& body, std::string_view magic) {
  return body.size() >= magic.size() && std::memcmp(body.data(), magic.data(), magic.size()) == 0;
}

// The first byte check runs before the extension lookup, so such a body is typed by its content
// whatever its name. The extension match ignores ASCII case. The remaining byte checks apply only
// when the extension is unknown.
std::string media_type_for(std::string_view key, const std::vector<std::uint8_t>& body) {
  using namespace std::string_view_literals;
  if (starts_with_bytes(body, "\0asm"sv)) return "application/wasm";
  struct Entry {
    std::string_view extension, media_type;
  };
  static constexpr std::array<Entry, 16> kByExtension = {{
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"css", "text/css"},
      {"wasm", "application/wasm"},
      {"txt", "text/plain; charset=utf-8"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"json", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"ico", "image/x-icon"},
      {"map", "application/json"},
  }};
  const auto extension = ascii_lower(extension_of(key));
  for (const auto& entry : kByExtension) {
    if (entry.extension == extension) return std::string(entry.media_type);
  }
  if (starts_with_bytes(body, "\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts_with_bytes(body, "wOF2"sv)) return "font/woff2";
  if (starts_with_bytes(body, "wOFF"sv)) return "font/woff";
  return "application/octet-stream";
}

bool is_html(std::string_view media_type) { return media_type.starts_with("text/html"); }

// Draws 22 symbols from a 64-symbol alphabet, 132 bits in all; a new nonce is drawn for each HTML
// response.
std::string fresh_nonce() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::random_device device;
  std::string nonce;
  for (int i = 0; i < 22; ++i) nonce += kAlphabet[device() % 64];
  return nonce;
}

// Splits on ';', trims spaces (not other whitespace) from both ends, and drops empty pieces: "a b;
// ;c " gives ["a b", "c"].
std::vector<std::string_view> directive_parts(std::string_view policy) {
  std::vector<std::string_view> parts;
  while (!policy.empty()) {
    const auto end = std::min(policy.find(';'), policy.size());
    std::string_view part = policy.substr(0, end);
    // When no ';' remains, end equals the size, and the min keeps the prefix removal within the
    // view.
    policy.remove_prefix(std::min(end + 1, policy.size()));
    const auto start = part.find_first_not_of(' ');
    if (start == std::string_view::npos) continue;
    part.remove_prefix(start);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    parts.push_back(part);
  }
  return parts;
}

std::string_view directive_name(std::string_view part) { return part.substr(0, part.find(' ')); }

// Only the first directive with the given name is examined. Padding both sides with spaces forces
// a whole-token match, so "'unsafe-inline'" does not match inside a longer token.
bool directive_has(std::string_view policy, std::string_view directive, std::string_view source) {
  for (auto part : directive_parts(policy)) {
    if (directive_name(part) != directive) continue;
    return (" " + std::string(part) + " ").find(" " + std::string(source) + " ") !=
           std::string::npos;
  }
  return false;
}

// Appends `sources` to the named directive, adding the directive if absent.
std::string extend_directive(std::string_view policy, std::string_view directive,
                             const std::vector<std::string>& sources) {
  // With no sources the policy is returned untouched. Otherwise it is rebuilt with "; "
  // separators, and only the first directive with the given name is extended.
  if (sources.empty()) return std::string(policy);
  std::string addition;
  for (const auto& source : sources) addition += " " + source;
  std::string out;
  bool found = false;
  for (auto part : directive_parts(policy)) {
    if (!out.empty()) out += "; ";
    out += part;
    if (!found && directive_name(part) == directive) {
      out += addition;
      found = true;
    }
  }
  if (!found) {
    if (!out.empty()) out += "; ";
    out += std::string(directive) + addition;
  }
  return out;
}

// Replaces every nonce placeholder in the document and says where it was:
// in a script element, a style element, or both.
struct NonceUse {
  bool script = false;
  bool style = false;
};

// Classifies each placeholder by up to six characters after the nearest preceding '<', and counts
// a link tag as style. In `<script nonce="__PAGEWREN_NONCE__">` the name read is "script". The
// body is rewritten only if at least one placeholder was found.
NonceUse replace_nonce_placeholders(std::vector<std::uint8_t>& body, std::string_view nonce) {
  NonceUse use;
  std::string text(body.begin(), body.end());
  std::string out;
  std::size_t from = 0;
  for (;;) {
    const auto at = text.find(kNoncePlaceholder, from);
    if (at == std::string::npos) break;
    const auto tag = text.rfind('<', at);
    // When no '<' precedes the placeholder, the first six characters of the document are examined
    // instead.
    const auto tag_name = ascii_lower(text.substr(tag == std::string::npos ? 0 : tag + 1, 6));
    if (tag_name.starts_with("script")) use.script = true;
    if (tag_name.starts_with("style") || tag_name.starts_with("link")) use.style = true;
    out.append(text, from, at - from);
    out += nonce;
    from = at + kNoncePlaceholder.size();
  }
  if (from == 0) return use;
  out.append(text, from, std::string::npos);
  body.assign(out.begin(), out.end());
  return use;
}

// script-src receives the table's hashes for every script, then this document's inline-script
// hashes, then the nonce if a script tag used it. With no sources on either side the policy is
// returned as given.
std::string html_policy(const EmbeddedAssetTable& table, std::string_view policy,
                        std::string_view key, std::vector<std::uint8_t>& body) {
  std::vector<std::string> script_sources = table.csp_hashes(key);
  std::vector<std::string> style_sources;
  const auto nonce = fresh_nonce();
  const auto use = replace_nonce_placeholders(body, nonce);
  if (use.script) script_sources.push_back("'nonce-" + nonce + "'");
  // A nonce would switch off 'unsafe-inline', which the page's style
  // attributes rely on; where inline styles are allowed, none is needed.
  if (use.style && !directive_has(policy, "style-src", "'unsafe-inline'")) {
    style_sources.push_back("'nonce-" + nonce + "'");
  }
  auto extended = extend_directive(policy, "script-src", script_sources);
  return extend_directive(extended, "style-src", style_sources);
}

}  // namespace

std::optional<std::vector<std::uint8_t>> EmbeddedAssetTable::get(std::string_view key) const {
  // Requires an exact key match in the sorted span. A missing key and a body that fails to
  // decompress both yield nullopt, so callers cannot tell them apart.
  const auto it = std::lower_bound(
      assets_.begin(), assets_.end(), key,
      [](const EmbeddedAsset& asset, std::string_view wanted) { return asset.key < wanted; });
  if (it == assets_.end() || it->key != key) return std::nullopt;
  return brotli_decompress(it->compressed, it->compressed_size);
}

bool EmbeddedAssetTable::contains(std::string_view key) const {
  // The probe carries no data, which is harmless because the comparator reads only the key.
  return std::binary_search(assets_.begin(), assets_.end(), EmbeddedAsset{key, nullptr, 0},
                            [](const EmbeddedAsset& a, const EmbeddedAsset& b) {
                              return a.key < b.key;
                            });
}

// Every inline entry whose key matches contributes its hashes, in table order, after the shared
// script hashes.
std::vector<std::string> EmbeddedAssetTable::csp_hashes(std::string_view html_key) const {
  std::vector<std::string> hashes(script_hashes_.begin(), script_hashes_.end());
  for (const auto& document : inline_hashes_) {
    if (document.html_key == html_key) hashes.insert(hashes.end(), document.hashes.begin(),
                                                     document.hashes.end());
  }
  return hashes;
}

AssetResponse serve_asset(const EmbeddedAssetTable& table, std::string_view policy,
                          std::string_view request_path) {
  const auto path = asset_path(request_path);
  std::string key;
  // Tried in order: the exact path, then with ".html" added, then as a directory index. For
  // example, "/guide/" tries "/guide", "/guide.html" and "/guide/index.html".
  for (const auto& candidate : {"/" + path, "/" + path + ".html", "/" + path + "/index.html"}) {
    if (table.contains(candidate)) {
      key = candidate;
      break;
    }
  }
  if (key.empty()) key = kEntryDocument;

  AssetResponse response;
  auto body = table.get(key);
  if (!body) {
    // No entry document at all, or content the build failed to compress.
    response.status = 404;
    response.media_type = "text/plain; charset=utf-8";
    return response;
  }
  response.body = std::move(*body);
  response.media_type = media_type_for(key, response.body);
  // Only HTML responses carry a policy; the field stays empty for every other type.
  if (is_html(response.media_type)) {
    response.content_security_policy = html_policy(table, policy, key, response.body);
  }
  return response;
}

}  // namespace pagewren

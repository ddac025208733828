#pragma once
// The page's build output compiled into the program: brotli-compressed files
// by absolute key ("/index.html", "/assets/...", "/fonts/..."), and the
// script hashes for the policy header.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pagewren {

struct EmbeddedAsset {
  std::string_view key;
  const std::uint8_t* compressed;
  std::size_t compressed_size;
};

struct InlineScriptHashes {
  std::string_view html_key;
  std::span<const std::string_view> hashes;
};

class EmbeddedAssetTable {
 public:
  EmbeddedAssetTable(std::span<const EmbeddedAsset> assets,
                     std::span<const std::string_view> script_hashes,
                     std::span<const InlineScriptHashes> inline_hashes)
      : assets_(assets), script_hashes_(script_hashes), inline_hashes_(inline_hashes) {}

  // The decompressed content of one key, decompressed on each call.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
  bool contains(std::string_view key) const;
  // "'sha256-...'" of every script, then the document's inline scripts.
  std::vector<std::string> csp_hashes(std::string_view html_key) const;

  std::span<const EmbeddedAsset> assets() const { return assets_; }

 private:
  std::span<const EmbeddedAsset> assets_;  // sorted by key
  std::span<const std::string_view> script_hashes_;
  std::span<const InlineScriptHashes> inline_hashes_;
};

// The table generated from the page's build output at build time.
const EmbeddedAssetTable& embedded_asset_table();

// What the asset scheme answers for one request path.
struct AssetResponse {
  int status = 200;
  std::string media_type;
  std::vector<std::uint8_t> body;
  std::optional<std::string> content_security_policy;  // HTML responses only
};

// The serving rules: percent-decoding (invalid UTF-8 replaced), one trailing
// "/" dropped, "" -> "index.html", then the path, path + ".html",
// path + "/index.html", else the entry document; the policy extended with
// the document's hashes.
AssetResponse serve_asset(const EmbeddedAssetTable& table, std::string_view policy,
                          std::string_view request_path);

}  // namespace pagewren

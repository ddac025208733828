#pragma once
// Turns the page's build output into a compiled-in asset table: one brotli
// blob, embedded by an assembly file, and a C++ source with the keys, the
// offsets into the blob and the script hashes.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace pagewren::asset_build {

namespace fs = std::filesystem;

struct DistFile {
  std::string key;  // "/" + the path under the dist folder, with "/" separators
  std::vector<std::uint8_t> content;
};

// Every regular file under `dist`, sorted by key.
Result<std::vector<DistFile>> read_dist(const fs::path& dist);

// Quality 11 for small files; large ones (the engine module) use a lower
// level so that a build stays quick. Empty on failure (a real stream is
// never empty).
std::vector<std::uint8_t> brotli_compress(std::span<const std::uint8_t> content);

// "'sha256-<Base64 of the SHA-256 digest>'".
std::string script_hash(std::string_view content);

// The text of each <script> element without a src attribute, in order.
std::vector<std::string> inline_scripts(std::string_view html);

struct TableOptions {
  std::string function_name = "embedded_asset_table";  // a C++ identifier in namespace pagewren
  fs::path blob_path;                                  // where the .S finds the blob
};

struct GeneratedTable {
  std::vector<std::uint8_t> blob;
  std::string source;    // C++
  std::string assembly;  // GNU as, .incbin of the blob
};

Result<GeneratedTable> generate_table(const std::vector<DistFile>& files, const TableOptions& options);

Status write_file(const fs::path& path, std::span<const std::uint8_t> bytes);

}  // namespace pagewren::asset_build

#include "asset_table_builder.h"

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace pagewren::asset_build {
namespace {

constexpr std::size_t kLargeFile = 1 << 20;
constexpr int kSmallFileQuality = 11;
constexpr int kLargeFileQuality = 9;

Result<std::vector<std::uint8_t>> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return err("cannot open " + path.string() + ": " + std::strerror(errno));
  std::vector<std::uint8_t> content((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
  if (in.bad()) return err("cannot read " + path.string());
  return content;
}

std::string base64(std::span<const std::uint8_t> bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                                     static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_nocase(std::string_view text, std::size_t at, std::string_view word) {
  if (at + word.size() > text.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (ascii_lower(text[at + i]) != word[i]) return false;
  }
  return true;
}

std::size_t find_nocase(std::string_view text, std::size_t from, std::string_view word) {
  for (std::size_t at = from; at + word.size() <= text.size(); ++at) {
    if (starts_with_nocase(text, at, word)) return at;
  }
  return std::string_view::npos;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

struct OpenTag {
  bool has_src = false;
  std::size_t end = std::string_view::npos;  // just past the closing ">"
};

// Reads the attributes of a start tag from just after its name.
OpenTag read_start_tag(std::string_view html, std::size_t at) {
  OpenTag tag;
  while (at < html.size()) {
    while (at < html.size() && (is_space(html[at]) || html[at] == '/')) ++at;
    if (at >= html.size()) break;
    if (html[at] == '>') {
      tag.end = at + 1;
      return tag;
    }
    const auto name_start = at;
    while (at < html.size() && !is_space(html[at]) && html[at] != '=' && html[at] != '>' &&
           html[at] != '/') {
      ++at;
    }
    std::string name(html.substr(name_start, at - name_start));
    std::transform(name.begin(), name.end(), name.begin(), ascii_lower);
    if (name == "src") tag.has_src = true;
    while (at < html.size() && is_space(html[at])) ++at;
    if (at < html.size() && html[at] == '=') {
      ++at;
      while (at < html.size() && is_space(html[at])) ++at;
      if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
        const auto close = html.find(html[at], at + 1);
        at = close == std::string_view::npos ? html.size() : close + 1;
      } else {
        while (at < html.size() && !is_space(html[at]) && html[at] != '>') ++at;
      }
    }
  }
  return tag;
}

std::string cpp_string_literal(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7f || c == '?') {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\%03o", byte);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string symbol_name(std::string_view function_name) {
  return "pagewren_asset_blob_" + std::string(function_name);
}

std::vector<std::vector<std::uint8_t>> compress_all(const std::vector<DistFile>& files) {
  std::vector<std::vector<std::uint8_t>> compressed(files.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < files.size(); i = next++) {
      compressed[i] = brotli_compress(files[i].content);
    }
  };
  const auto workers = std::max(1u, std::min(std::thread::hardware_concurrency(), 16u));
  std::vector<std::jthread> pool;
  for (unsigned i = 1; i < workers; ++i) pool.emplace_back(work);
  work();
  return compressed;
}

bool is_identifier(std::string_view name) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  return !name.empty() && letter(name[0]) &&
         std::all_of(name.begin(), name.end(), [&](char c) { return letter(c) || digit(c); });
}

bool is_html_key(std::string_view key) { return key.ends_with(".html") || key.ends_with(".htm"); }

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

Result<std::vector<DistFile>> read_dist(const fs::path& dist) {
  std::error_code error;
  if (!fs::is_directory(dist, error)) return err("not a folder: " + dist.string());
  std::vector<DistFile> files;
  fs::recursive_directory_iterator it(dist, fs::directory_options::follow_directory_symlink, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    auto content = read_file(it->path());
    if (!content) return err(content.error());
    files.push_back({"/" + it->path().lexically_relative(dist).generic_string(),
                     std::move(*content)});
  }
  if (error) return err("cannot walk " + dist.string() + ": " + error.message());
  std::sort(files.begin(), files.end(),
            [](const DistFile& a, const DistFile& b) { return a.key < b.key; });
  return files;
}

std::vector<std::uint8_t> brotli_compress(std::span<const std::uint8_t> content) {
  const int quality = content.size() > kLargeFile ? kLargeFileQuality : kSmallFileQuality;
  std::size_t size = BrotliEncoderMaxCompressedSize(content.size());
  if (size == 0) size = content.size() + 1024;  // beyond the bound's range
  std::vector<std::uint8_t> out(size);
  if (!BrotliEncoderCompress(quality, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC, content.size(),
                             content.data(), &size, out.data())) {
    return {};
  }
  out.resize(size);
  return out;
}

std::string script_hash(std::string_view content) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(content.data(), content.size(), digest, &length, EVP_sha256(), nullptr);
  return "'sha256-" + base64({digest, length}) + "'";
}

std::vector<std::string> inline_scripts(std::string_view html) {
  std::vector<std::string> scripts;
  std::size_t at = 0;
  while (at < html.size()) {
    const auto open = html.find('<', at);
    if (open == std::string_view::npos) break;
    if (html.substr(open).starts_with("<!--")) {
      const auto close = html.find("-->", open + 4);
      at = close == std::string_view::npos ? html.size() : close + 3;
      continue;
    }
    const auto after_name = open + 7;
    if (!starts_with_nocase(html, open, "<script") ||
        (after_name < html.size() && !is_space(html[after_name]) && html[after_name] != '>' &&
         html[after_name] != '/')) {
      at = open + 1;
      continue;
    }
    const auto tag = read_start_tag(html, after_name);
    if (tag.end == std::string_view::npos) break;
    const auto close = find_nocase(html, tag.end, "</script");
    const auto text_end = close == std::string_view::npos ? html.size() : close;
    if (!tag.has_src) scripts.emplace_back(html.substr(tag.end, text_end - tag.end));
    at = text_end;
  }
  return scripts;
}

Result<GeneratedTable> generate_table(const std::vector<DistFile>& files,
                                      const TableOptions& options) {
  if (!is_identifier(options.function_name)) {
    return err("not a C++ identifier: " + options.function_name);
  }
  GeneratedTable table;
  const auto symbol = symbol_name(options.function_name);
  const auto compressed = compress_all(files);
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (compressed[i].empty()) return err("cannot compress " + files[i].key);
  }

  std::string assets = "const EmbeddedAsset kAssets[] = {\n";
  std::string script_hashes = "constexpr std::string_view kScriptHashes[] = {\n";
  std::string inline_lists;
  std::string documents = "const InlineScriptHashes kInlineHashes[] = {\n";
  std::size_t script_count = 0, document_count = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& file = files[i];
    assets += "    {" + cpp_string_literal(file.key) + "sv, " + symbol + " + " +
              std::to_string(table.blob.size()) + ", " + std::to_string(compressed[i].size()) +
              "},\n";
    table.blob.insert(table.blob.end(), compressed[i].begin(), compressed[i].end());
    if (file.key.ends_with(".js")) {
      script_hashes += "    " + cpp_string_literal(script_hash(as_text(file.content))) + "sv,\n";
      ++script_count;
    }
    if (is_html_key(file.key)) {
      const auto scripts = inline_scripts(as_text(file.content));
      std::string span = "{}";
      if (!scripts.empty()) {
        const auto name = "kInline" + std::to_string(document_count);
        inline_lists += "constexpr std::string_view " + name + "[] = {\n";
        for (const auto& script : scripts) {
          inline_lists += "    " + cpp_string_literal(script_hash(script)) + "sv,\n";
        }
        inline_lists += "};\n";
        span = name;
      }
      documents += "    {" + cpp_string_literal(file.key) + "sv, " + span + "},\n";
      ++document_count;
    }
  }
  assets += "};\n";
  script_hashes += "};\n";
  documents += "};\n";

  std::string& source = table.source;
  source += "// Generated by asset_table_generator from the page's build output. Do not edit.\n";
  source += "#include <cstdint>\n#include <string_view>\n\n#include \"assets/asset_table.h\"\n\n";
  source += "extern \"C\" const std::uint8_t " + symbol + "[];\n\n";
  source += "namespace pagewren {\nnamespace {\n\nusing namespace std::string_view_literals;\n\n";
  if (!files.empty()) source += assets + "\n";
  if (script_count > 0) source += script_hashes + "\n";
  source += inline_lists;
  if (document_count > 0) source += documents + "\n";
  source += "}  // namespace\n\n";
  source += "const EmbeddedAssetTable& " + options.function_name + "() {\n";
  source += "  static const EmbeddedAssetTable table{";
  source += files.empty() ? "{}, " : "kAssets, ";
  source += script_count > 0 ? "kScriptHashes, " : "{}, ";
  source += document_count > 0 ? "kInlineHashes" : "{}";
  source += "};\n  return table;\n}\n\n}  // namespace pagewren\n";

  auto& assembly = table.assembly;
  assembly += "/* Generated by asset_table_generator. Do not edit. */\n";
  assembly += "    .section .rodata." + symbol + ",\"a\"\n";
  assembly += "    .balign 16\n";
  assembly += "    .globl " + symbol + "\n";
  assembly += "    .hidden " + symbol + "\n";
  assembly += "    .type " + symbol + ", @object\n";
  assembly += symbol + ":\n";
  assembly += "    .incbin " + cpp_string_literal(options.blob_path.string()) + "\n";
  assembly += "    .byte 0\n";  // keeps an empty table addressable
  assembly += "    .size " + symbol + ", . - " + symbol + "\n";
  assembly += "    .section .note.GNU-stack,\"\",@progbits\n";
  return table;
}

Status write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return err("cannot write " + path.string());
  return {};
}

}  // namespace pagewren::asset_build

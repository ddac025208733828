/*
 * Compresses each test file with Brotli and builds an EmbeddedAssetTable that points into storage
 * the TestAssetTable owns. Files are sorted by key before anything is stored. Every key and hash
 * string is moved into a deque, so the views taken from earlier strings stay valid as more are
 * added. The table is built last, once every list it points into is filled.
 */
#include "support/asset_fixture.h"

#include <brotli/encode.h>

#include <algorithm>
#include <stdexcept>

namespace pagewren::testing {
namespace {

std::vector<std::uint8_t> compress(std::string_view content) {
  // The result is the worst-case output size for this input; size is passed in as the buffer's
  // capacity and comes back as the real length.
  std::size_t size = BrotliEncoderMaxCompressedSize(content.size());
  std::vector<std::uint8_t> out(size);
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             content.size(), reinterpret_cast<const std::uint8_t*>(content.data()),
                             &size, out.data())) {
    throw std::runtime_error("brotli compression failed");
  }
  // Shrinks the buffer to the real compressed length from 15.
  out.resize(size);
  return out;
}

}  // namespace

TestAssetTable::TestAssetTable(
    std::vector<File> files, std::vector<std::string> script_hashes,
    std::vector<std::pair<std::string, std::vector<std::string>>> inline_hashes)
    : table_({}, {}, {}) {
  // Sorting here puts assets_ in key order, whatever order the caller gave the files in.
  std::sort(files.begin(), files.end(),
            [](const File& a, const File& b) { return a.key < b.key; });
  compressed_.reserve(files.size());
  for (auto& file : files) {
    compressed_.push_back(compress(file.content));
    // A deque's emplace_back leaves earlier elements in place, so the key view stored in assets_
    // stays valid.
    const auto& key = strings_.emplace_back(std::move(file.key));
    assets_.push_back({key, compressed_.back().data(), compressed_.back().size()});
  }
  for (auto& hash : script_hashes) script_hashes_.push_back(strings_.emplace_back(std::move(hash)));
  for (auto& [key, hashes] : inline_hashes) {
    // Each list is filled before it goes into inline_hashes_, and the deque keeps earlier lists in
    // place as later ones are added.
    auto& list = inline_lists_.emplace_back();
    for (auto& hash : hashes) list.push_back(strings_.emplace_back(std::move(hash)));
    inline_hashes_.push_back({strings_.emplace_back(std::move(key)), list});
  }
  // The empty table from the initializer list is replaced here, after every list it refers to is
  // complete.
  table_ = EmbeddedAssetTable(assets_, script_hashes_, inline_hashes_);
}

}  // namespace pagewren::testing

#pragma once
// An asset table built in memory for tests: owns its compressed files and
// hash lists, and hands out an EmbeddedAssetTable that points into them.
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/asset_table.h"

namespace pagewren::testing {

class TestAssetTable {
 public:
  struct File {
    std::string key;
    std::string content;
  };

  // `inline_hashes`: per HTML key, that document's inline-script hashes.
  explicit TestAssetTable(std::vector<File> files, std::vector<std::string> script_hashes = {},
                          std::vector<std::pair<std::string, std::vector<std::string>>>
                              inline_hashes = {});
  TestAssetTable(const TestAssetTable&) = delete;
  TestAssetTable& operator=(const TestAssetTable&) = delete;

  const EmbeddedAssetTable& table() const { return table_; }
  operator const EmbeddedAssetTable&() const { return table_; }

 private:
  std::deque<std::string> strings_;  // stable storage for every string_view
  std::vector<std::vector<std::uint8_t>> compressed_;
  std::vector<EmbeddedAsset> assets_;
  std::vector<std::string_view> script_hashes_;
  std::deque<std::vector<std::string_view>> inline_lists_;
  std::vector<InlineScriptHashes> inline_hashes_;
  EmbeddedAssetTable table_;
};

}  // namespace pagewren::testing

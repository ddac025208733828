#pragma once
// A fresh folder for one test, removed with everything in it afterwards.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace pagewren::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

  // Writes a file (folders created), gives its path.
  std::filesystem::path write(const std::filesystem::path& name, std::string_view content) const;

 private:
  std::filesystem::path path_;
};

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);
std::vector<std::uint8_t> bytes_of(std::string_view text);

}  // namespace pagewren::testing

// Build step: asset_table_generator <dist folder> <output folder> [function name]
// writes asset_blob.bin, asset_blob.S and asset_table.cpp into the output folder.
#include <cstdio>
#include <string>

#include "asset_table_builder.h"

namespace {

namespace build = pagewren::asset_build;

// Lets the assembly and C++ text go through the same byte writer as the blob.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Reads every file under dist, builds the table, then writes it out. Any failure prints one line
// to stderr and returns 1.
int generate(const build::fs::path& dist, const build::fs::path& out, const std::string& function) {
  auto files = build::read_dist(dist);
  if (!files) {
    std::fprintf(stderr, "asset_table_generator: %s\n", files.error().c_str());
    return 1;
  }
  std::error_code error;
  build::fs::create_directories(out, error);
  // The blob path is made absolute because the assembly names it in its .incbin line, so it must
  // not depend on this tool's working directory.
  const auto blob_path = build::fs::absolute(out / "asset_blob.bin");
  auto generated = build::generate_table(*files, {function, blob_path});
  if (!generated) {
    std::fprintf(stderr, "asset_table_generator: %s\n", generated.error().c_str());
    return 1;
  }
  const auto& table = *generated;
  // Files are written in this order. The first failed write returns 1 and leaves the later files
  // unwritten.
  for (const auto& [path, bytes] : {
           std::pair{blob_path, std::span<const std::uint8_t>(table.blob)},
           std::pair{out / "asset_blob.S", bytes_of(table.assembly)},
           std::pair{out / "asset_table.cpp", bytes_of(table.source)},
       }) {
    if (auto written = build::write_file(path, bytes); !written) {
      std::fprintf(stderr, "asset_table_generator: %s\n", written.error().c_str());
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A wrong argument count returns 2, apart from the 1 for a failed build.
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s <dist folder> <output folder> [function name]\n", argv[0]);
    return 2;
  }
  return generate(argv[1], argv[2], argc == 4 ? argv[3] : "embedded_asset_table");
}

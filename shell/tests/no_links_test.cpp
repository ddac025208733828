#include "base/no_links.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "support/temp_dir.h"

namespace pagewren {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

using Open = std::function<Result<FileDescriptor, int>(const fs::path&, int, mode_t)>;

std::string text_of(const FileDescriptor& file) {
  char buffer[64] = {};
  const ssize_t count = ::pread(file.get(), buffer, sizeof buffer, 0);
  return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : std::string();
}

// Both ways of opening refuse a link in any place with ELOOP and open
// everything else as a plain open would; a folder opened for use as the
// start of later opens is refused the same way.
TEST(OpenWithoutLinks, RefusesALinkInAnyComponentByEitherWay) {
  TempDir dir;
  dir.write("real/sub/a.hwp", "the file");
  fs::create_directory_symlink(dir / "real", dir / "up");
  fs::create_directory_symlink(dir / "real/sub", dir / "real/down");
  fs::create_symlink(dir / "real/sub/a.hwp", dir / "real/sub/alias.hwp");
  fs::create_symlink(dir / "missing", dir / "real/sub/dangling.hwp");
  const Open ways[] = {open_without_links, open_without_links_by_walk};

  struct Case {
    fs::path path;
    int flags;
    int error;  // 0: opens and reads "the file" unless it is a folder
  };
  const Case cases[] = {
      {dir / "real/sub/a.hwp", O_RDONLY, 0},
      {dir / "real/sub/../sub/./a.hwp", O_RDONLY, 0},
      {dir / "up/sub/a.hwp", O_RDONLY, ELOOP},
      {dir / "real/down/a.hwp", O_RDONLY, ELOOP},
      {dir / "real/sub/alias.hwp", O_RDONLY, ELOOP},
      {dir / "real/sub/dangling.hwp", O_RDONLY, ELOOP},
      {dir / "real/sub/missing.hwp", O_RDONLY, ENOENT},
      {dir / "real/sub/a.hwp/inner", O_RDONLY, ENOTDIR},
      {dir / "real/sub", O_PATH | O_DIRECTORY, 0},
      {dir / "real/down", O_PATH | O_DIRECTORY, ELOOP},
      {dir / "real/sub/alias.hwp", O_PATH, ELOOP},
      {dir / "real/sub/dangling.hwp", O_WRONLY | O_CREAT, ELOOP},
  };
  for (std::size_t way = 0; way < 2; ++way) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(way) + " " + c.path.string());
      auto opened = ways[way](c.path, c.flags | O_CLOEXEC, 0600);
      if (c.error != 0) {
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error(), c.error);
        continue;
      }
      ASSERT_TRUE(opened) << opened.error();
      if ((c.flags & O_DIRECTORY) == 0) EXPECT_EQ(text_of(*opened), "the file");
    }
  }
  EXPECT_FALSE(fs::exists(dir / "missing"));  // the dangling link created nothing

  // A relative path starts at the working folder.
  const fs::path was = fs::current_path();
  fs::current_path(dir.path());
  auto relative = open_without_links_by_walk("real/sub/a.hwp", O_RDONLY | O_CLOEXEC);
  auto through_link = open_without_links_by_walk("up/sub/a.hwp", O_RDONLY | O_CLOEXEC);
  fs::current_path(was);
  ASSERT_TRUE(relative);
  EXPECT_EQ(text_of(*relative), "the file");
  ASSERT_FALSE(through_link);
  EXPECT_EQ(through_link.error(), ELOOP);
}

}  // namespace
}  // namespace pagewren

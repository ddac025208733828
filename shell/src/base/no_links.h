#pragma once
// Opening a path none of whose components may be a symbolic link. A
// canonical path has none, so a link met on the way was put in the place
// of a folder or of the file after the path was checked: the open fails
// with ELOOP instead of following it elsewhere.
#include <sys/types.h>

#include <filesystem>

#include "base/file_descriptor.h"
#include "base/result.h"

namespace pagewren {

// openat2 with RESOLVE_NO_SYMLINKS; where the kernel lacks it, the walk
// below. Gives the descriptor or the errno.
Result<FileDescriptor, int> open_without_links(const std::filesystem::path& path, int flags, mode_t mode = 0);

// The same, one component at a time from the first folder ("/" or the
// working folder), each opened with O_NOFOLLOW relative to the one before.
Result<FileDescriptor, int> open_without_links_by_walk(const std::filesystem::path& path, int flags,
                                                       mode_t mode = 0);

}  // namespace pagewren

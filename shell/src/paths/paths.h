#pragma once
// Which paths are documents, canonical and display forms, file-name rules,
// percent decoding of header values, and atomic writing.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/os_error.h"
#include "base/result.h"

namespace pagewren {

namespace fs = std::filesystem;

enum class DocumentPathError {
  NotADocument,  // the path or its canonical path lacks "hwp" / "hwpx"
  NotFound,      // no canonical path, or it is not a regular file
};

struct LocatedDocument {
  std::string display_path;                // of the canonical path
  std::optional<std::string> holder_label;  // the window that already holds it
};

// The extension of the last component, ASCII-lowered; none when there is none.
std::optional<std::string> lowercase_extension(const fs::path& path);

// The canonical path of an openable document (.hwp / .hwpx regular file).
Result<fs::path, DocumentPathError> validate_document_path(const fs::path& path);

// The realpath of a path, or the system's message.
Result<fs::path> canonical_path(const fs::path& path);

// A path's bytes read as UTF-8 (invalid sequences -> U+FFFD), with a verbatim
// drive prefix dropped.
std::string display_path(const fs::path& path);

// The last component as text (invalid UTF-8 replaced); "" when there is none.
std::string file_name_text(const fs::path& path);

// Bytes read as UTF-8, each maximal invalid subsequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// A suggested save name reduced to its last component, trimmed, leading dots
// removed; none unless it ends in .hwp, .hwpx or .pdf.
std::optional<std::string> safe_file_name(std::string_view suggested);

// The path itself when its extension already equals `extension`, else the
// path with "." and the extension appended.
fs::path with_forced_extension(const fs::path& path, std::string_view extension);

// "%XX" escapes decoded; none for a bad escape or a result that is not UTF-8.
std::optional<std::string> percent_decode(std::string_view value);

// "<name>.pagewren-tmp" beside the target.
fs::path temporary_sibling(const fs::path& target);

// What a save writes: the bytes and, unless it is -1, a sealed file that
// holds exactly them, which the kernel copies from without the bytes passing
// through this process's memory.
struct Content {
  Content(std::span<const std::uint8_t> bytes = {}, int sealed_source = -1)  // NOLINT(google-explicit-constructor)
      : bytes(bytes), sealed_source(sealed_source) {}
  Content(const std::vector<std::uint8_t>& bytes) : bytes(bytes) {}  // NOLINT(google-explicit-constructor)
  std::span<const std::uint8_t> bytes;
  int sealed_source = -1;
};

// Whose permission bits a written file gets: a document keeps those of the
// file it replaces; a file of the shell's own gets the shell's, with read
// and write for its user at least.
enum class Permissions { OfTheTarget, Own };

// Writes through the temporary sibling and one rename, all relative to the
// target's folder, which is opened so that none of its components may be a
// link (a target that is a link itself is replaced). Where the sibling's
// name would be too long for the folder, a shorter sibling named from the
// start of the target's name and a random part is used. What earlier,
// interrupted writes to the target left is removed first. Messages:
// "파일을 쓰지 못했어요: {}" and "파일을 바꿔 넣지 못했어요: {}".
Status write_atomically(const fs::path& target, Content content,
                        Permissions permissions = Permissions::OfTheTarget);

// Removes the temporary siblings that interrupted writes to the target
// left, and only those.
void remove_leftover_siblings(const fs::path& target);

// The target with its folder made canonical, for a write to a path that
// may lead through links (a chosen name, the shell's own files); the target
// itself when the folder cannot be made canonical.
fs::path with_canonical_folder(const fs::path& target);

}  // namespace pagewren

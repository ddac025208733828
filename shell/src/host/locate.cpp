/*
 * Validates a document path and, under the Host lock, looks up which window label holds it; an
 * invalid path returns the validation error.
 */
#include "host/host.h"

namespace pagewren {

Result<LocatedDocument, DocumentPathError> Host::locate_document(const std::filesystem::path& path) {
  auto canonical = validate_document_path(path);
  if (!canonical) return Err{canonical.error()};

  LocatedDocument located{display_path(*canonical), std::nullopt};
  auto state = lock();
  located.holder_label = state->holder_of(*canonical);
  return located;
}

}  // namespace pagewren

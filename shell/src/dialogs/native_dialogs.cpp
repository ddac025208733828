/*
 * Shows the runtime's native open and save dialogs. Each pick loads the application handle stored
 * by set_app and builds a FileDialogRequest with its title, filter name and extensions. The
 * request starts in the caller's folder, or the documents folder when none is given, and is
 * parented to the calling window only when that window exists. The runtime's answer is turned into
 * a local path.
 */
#include <string>
#include <utility>
#include <variant>

#include "dialogs/file_dialogs.h"
#include "runtime/runtime.h"

namespace pagewren {

namespace {

using runtime::FileDialogRequest;

namespace text {
constexpr std::string_view kOpenTitle = "열기";
constexpr std::string_view kOpenFilter = "한글 문서 (*.hwp;*.hwpx)";
constexpr std::string_view kSaveAsTitle = "다른 이름으로 저장하기";
constexpr std::string_view kSavePdfTitle = "PDF로 저장하기";
constexpr std::string_view kHwpxFilter = "한글 표준 문서 (*.hwpx)";
constexpr std::string_view kPdfFilter = "PDF 문서 (*.pdf)";
constexpr std::string_view kHwpFilter = "한글 문서 (*.hwp)";
}  // namespace text

struct SaveLabels {
  std::string_view title;
  std::string_view filter_name;
};

// Exact comparison: callers pass the extension in lower case.
SaveLabels save_labels_for(std::string_view extension) {
  if (extension == "hwpx") return {text::kSaveAsTitle, text::kHwpxFilter};
  if (extension == "pdf") return {text::kSavePdfTitle, text::kPdfFilter};
  return {text::kSaveAsTitle, text::kHwpFilter};
}

void place_dialog(runtime::App& app, FileDialogRequest& request,
                  std::optional<std::filesystem::path> start_folder, std::string_view label) {
  // Without a start folder, the dialog opens in the documents folder. A label with no live window
  // leaves the dialog unparented rather than failing.
  request.start_folder = start_folder ? std::move(start_folder) : app.documents_dir();
  if (app.has_window(label)) request.parent_label = std::string(label);
}

// The runtime answers with either a path or a string; the string goes through file_url_to_path. No
// answer, meaning cancelled, stays none.
std::optional<std::filesystem::path> local_path_of(std::optional<runtime::DialogAnswer> answer) {
  if (!answer) return std::nullopt;
  if (auto* path = std::get_if<std::filesystem::path>(&*answer)) return std::move(*path);
  return runtime::file_url_to_path(std::get<std::string>(*answer));
}

}  // namespace

void NativeDialogs::set_app(runtime::App& app) {
  runtime::App* empty = nullptr;
  // Stores the handle only while the slot is still null, so the first call wins. The acquire loads
  // in the picks then see the fully set handle.
  app_.compare_exchange_strong(empty, &app, std::memory_order_acq_rel);
}

std::optional<std::filesystem::path> NativeDialogs::pick_open(
    std::optional<std::filesystem::path> start_folder, std::string_view window_label) {
  runtime::App* app = app_.load(std::memory_order_acquire);
  // Before set_app, every pick returns none without showing anything.
  if (app == nullptr) return std::nullopt;
  FileDialogRequest request{
      .kind = FileDialogRequest::Kind::Open,
      .title = std::string(text::kOpenTitle),
      .filter_name = std::string(text::kOpenFilter),
      .filter_extensions = {"hwp", "hwpx"},
  };
  place_dialog(*app, request, std::move(start_folder), window_label);
  return local_path_of(app->show_file_dialog(request));
}

std::optional<std::filesystem::path> NativeDialogs::pick_save(
    std::optional<std::filesystem::path> start_folder, std::string_view file_name,
    std::string_view extension, std::string_view window_label) {
  runtime::App* app = app_.load(std::memory_order_acquire);
  if (app == nullptr) return std::nullopt;
  const SaveLabels labels = save_labels_for(extension);
  FileDialogRequest request{
      .kind = FileDialogRequest::Kind::Save,
      .title = std::string(labels.title),
      .filter_name = std::string(labels.filter_name),
      .filter_extensions = {std::string(extension)},
      .preset_name = std::string(file_name),
  };
  place_dialog(*app, request, std::move(start_folder), window_label);
  return local_path_of(app->show_file_dialog(request));
}

}  // namespace pagewren

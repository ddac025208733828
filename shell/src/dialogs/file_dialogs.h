#pragma once
// The native open and save dialogs behind one small interface.
#include <atomic>
#include <filesystem>
#include <optional>
#include <string_view>

namespace pagewren {

namespace runtime {
class App;
}

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  virtual std::optional<std::filesystem::path> pick_open(
      std::optional<std::filesystem::path> start_folder, std::string_view window_label) = 0;
  virtual std::optional<std::filesystem::path> pick_save(
      std::optional<std::filesystem::path> start_folder, std::string_view file_name,
      std::string_view extension, std::string_view window_label) = 0;
};

// The dialogs of the runtime's dialog facility. The application handle is
// given once, by the setup hook; until then every pick answers none at once.
class NativeDialogs final : public FileDialogs {
 public:
  // Write-once: a second handle is dropped.
  void set_app(runtime::App& app);

  std::optional<std::filesystem::path> pick_open(std::optional<std::filesystem::path> start_folder,
                                                 std::string_view window_label) override;
  std::optional<std::filesystem::path> pick_save(std::optional<std::filesystem::path> start_folder,
                                                 std::string_view file_name,
                                                 std::string_view extension,
                                                 std::string_view window_label) override;

 private:
  std::atomic<runtime::App*> app_{nullptr};
};

}  // namespace pagewren

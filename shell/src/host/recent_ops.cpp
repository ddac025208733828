/*
 * Host's recent-document operations read or change state->recent under the lock and release it
 * before calling recent_changed or document_used. Those two forward to the observer set by
 * observe_recent, and require_unlocked aborts if the lock is still held. resolve_recent first
 * checks that the key is listed and then locates the file. An entry whose file no longer locates
 * is removed and reported gone.
 */
#include <algorithm>

#include "host/host.h"
#include "host/unlocked.h"

namespace pagewren {
namespace {

constexpr std::string_view kNotInRecent = "최근 문서에 없는 파일이에요.";
constexpr std::string_view kRecentFileGone = "파일을 찾을 수 없어요. 최근 문서에서 지웠어요.";

// Removes every entry with the key; saves only when something went. Gives
// whether something went.
bool remove_key(RecentStore& recent, std::string_view key) {
  if (std::erase_if(recent.entries(), [&](const RecentEntry& e) { return e.key == key; }) == 0) {
    return false;
  }
  recent.save();
  return true;
}

}  // namespace

void Host::set_recent_path(const std::filesystem::path& path) {
  // The store is loaded before the lock is taken, so the file read never runs while the lock is
  // held.
  RecentStore loaded = RecentStore::load(path);
  {
    auto state = lock();
    state->recent = std::move(loaded);
  }
  recent_changed();
}

std::vector<RecentEntry> Host::recent_list() {
  auto state = lock();
  return state->recent.entries();
}

void Host::recent_remove(std::string_view key) {
  bool removed = false;
  {
    auto state = lock();
    removed = remove_key(state->recent, key);
  }
  if (removed) recent_changed();
}

void Host::recent_clear() {
  {
    auto state = lock();
    state->recent.entries().clear();
    state->recent.save();
  }
  recent_changed();
}

Result<std::string> Host::resolve_recent(std::string_view key) {
  bool known = false;
  {
    auto state = lock();
    const auto& entries = state->recent.entries();
    // The membership check releases the lock before locate_document, which takes the lock itself.
    known = std::any_of(entries.begin(), entries.end(),
                        [&](const RecentEntry& e) { return e.key == key; });
  }
  if (!known) return err(std::string(kNotInRecent));

  auto located = locate_document(std::filesystem::path(std::string(key)));
  if (!located) {
    bool removed = false;
    {
      auto state = lock();
      removed = remove_key(state->recent, key);
    }
    if (removed) recent_changed();
    return err(std::string(kRecentFileGone));
  }
  return std::move(located->display_path);
}

void Host::observe_recent(RecentObserver observer) { recent_observer_ = std::move(observer); }

void Host::recent_changed() const {
  require_unlocked("recent_changed");
  if (recent_observer_.list_changed) recent_observer_.list_changed();
}

void Host::document_used(const std::filesystem::path& canonical) const {
  require_unlocked("document_used");
  if (recent_observer_.document_used) recent_observer_.document_used(canonical);
}

}  // namespace pagewren

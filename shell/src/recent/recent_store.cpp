/*
 * Keeps the list of recently opened documents in memory and in a JSON file. File text goes through
 * json::tokenize and then EntryReader. EntryReader accepts either objects with key, name and
 * openedAt or three-element arrays in that order, and it rejects the whole list on any deviation.
 * The result is cut to kCapacity. add reorders and trims the list, then save writes it back
 * through OwnFile in the form that serialize_recent_entries gives.
 */
#include "recent/recent_store.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/json_tokens.h"

namespace pagewren {
namespace {

using json::Token;
using json::TokenKind;

// Walks the tokens of one file; any violation ends the walk with none.
class EntryReader {
 public:
  explicit EntryReader(const std::vector<Token>& tokens) : tokens_(tokens) {}

  std::optional<std::vector<RecentEntry>> read_list() {
    // The loop ends only at EndArray. When the tokens run out, read_positional finds no BeginArray
    // and the list fails, so the loop cannot spin.
    if (!take(TokenKind::BeginArray)) return std::nullopt;
    std::vector<RecentEntry> entries;
    while (!at(TokenKind::EndArray)) {
      auto entry = at(TokenKind::BeginObject) ? read_object() : read_positional();
      if (!entry) return std::nullopt;
      entries.push_back(std::move(*entry));
    }
    // Consumes the closing bracket of the list.
    ++next_;
    return entries;
  }

 private:
  std::optional<RecentEntry> read_object() {
    ++next_;
    std::optional<std::string> key, name;
    std::optional<std::uint64_t> opened_at;
    while (at(TokenKind::Key)) {
      const std::string& member = tokens_[next_++].text;
      // An unknown member is skipped along with its value. A repeated known member, or one of the
      // wrong token kind, fails the entry and so the whole list.
      bool fine = member == "key"        ? read_once(key, &EntryReader::text)
                  : member == "name"     ? read_once(name, &EntryReader::text)
                  : member == "openedAt" ? read_once(opened_at, &EntryReader::number)
                                         : skip();
      if (!fine) return std::nullopt;
    }
    // All three members are required and may come in any order.
    if (!take(TokenKind::EndObject) || !key || !name || !opened_at) return std::nullopt;
    return RecentEntry{std::move(*key), std::move(*name), *opened_at};
  }

  std::optional<RecentEntry> read_positional() {
    if (!take(TokenKind::BeginArray)) return std::nullopt;
    auto key = text();
    // Each read runs only if the one before it succeeded. A positional entry is exactly a string,
    // a string and an unsigned number, then the closing bracket.
    auto name = key ? text() : std::nullopt;
    auto opened_at = name ? number() : std::nullopt;
    if (!opened_at || !take(TokenKind::EndArray)) return std::nullopt;
    return RecentEntry{std::move(*key), std::move(*name), *opened_at};
  }

  template <class T>
  bool read_once(std::optional<T>& field, std::optional<T> (EntryReader::*read)()) {
    // A second occurrence of the same member is refused rather than overwriting the first.
    if (field) return false;
    field = (this->*read)();
    return field.has_value();
  }

  std::optional<std::string> text() {
    if (!at(TokenKind::String)) return std::nullopt;
    return tokens_[next_++].text;
  }
  std::optional<std::uint64_t> number() {
    if (!at(TokenKind::Unsigned)) return std::nullopt;
    return tokens_[next_++].unsigned_value;
  }
  bool skip() {
    next_ = json::skip_value(tokens_, next_);
    return true;
  }
  bool at(TokenKind kind) const { return next_ < tokens_.size() && tokens_[next_].kind == kind; }
  bool take(TokenKind kind) {
    if (!at(kind)) return false;
    ++next_;
    return true;
  }

  const std::vector<Token>& tokens_;
  std::size_t next_ = 0;
};

}  // namespace

std::optional<std::vector<RecentEntry>> parse_recent_entries(std::string_view text) {
  auto tokens = json::tokenize(text);
  if (!tokens) return std::nullopt;
  auto entries = EntryReader(*tokens).read_list();
  // Keeps the first ten entries, which are the newest, since add inserts at the front.
  if (entries && entries->size() > RecentStore::kCapacity) entries->resize(RecentStore::kCapacity);
  return entries;
}

std::string serialize_recent_entries(const std::vector<RecentEntry>& entries) {
  // Members in this order; nlohmann escapes only '"', '\\' and the control
  // characters, with the short forms and lower-case "\u00xx" for the rest.
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const RecentEntry& entry : entries) {
    list.push_back({{"key", entry.key}, {"name", entry.name}, {"openedAt", entry.opened_at}});
  }
  // The -1 gives compact output with no indentation. With ensure_ascii off, non-ASCII text stays
  // as UTF-8. With replace, invalid UTF-8 in a key or name becomes U+FFFD instead of throwing.
  return list.dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
}

RecentStore RecentStore::load(std::optional<std::filesystem::path> path) {
  RecentStore store;
  if (path) {
    // The file object is kept even when it cannot be read, so later saves still write to that
    // path.
    store.file_.emplace(*path);
    if (auto text = store.file_->read()) {
      store.entries_ = parse_recent_entries(*text).value_or(std::vector<RecentEntry>{});
    }
  }
  store.path_ = std::move(path);
  return store;
}

void RecentStore::add(RecentEntry entry) {
  // Removes every earlier entry with the same key, so the key appears exactly once after the
  // insert.
  std::erase_if(entries_, [&](const RecentEntry& e) { return e.key == entry.key; });
  entries_.insert(entries_.begin(), std::move(entry));
  if (entries_.size() > kCapacity) entries_.resize(kCapacity);
  save();
}

void RecentStore::save() const {
  // The write's status is dropped on purpose; a failed save leaves the list in memory unchanged.
  if (file_) (void)file_->write(serialize_recent_entries(entries_));
}

}  // namespace pagewren

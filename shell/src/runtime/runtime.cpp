/*
 * Shared runtime pieces: the Responder that sends at most one reply per command call and rejects
 * calls dropped unanswered, reading file replies into bytes, checked parsing of argument JSON,
 * typed argument getters with their error messages, chained Builder setup, and turning file URLs
 * into paths. Argument text passes a size limit, a NUL check and a depth-limited SAX walk before a
 * tree is built.
 */
#include "runtime/runtime.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "base/percent.h"

namespace pagewren::runtime {

// ---- replies -------------------------------------------------------------

struct Responder::Shared {
  // Held by every copy of one Responder; answered makes the first send win, even across threads.
  std::function<void(Reply)> deliver;
  std::atomic<bool> answered{false};

  // Runs when the last copy goes; a call never answered then gets a rejection.
  ~Shared() {
    // A call nobody answered must not leave the page waiting forever.
    if (!answered.exchange(true) && deliver) deliver(Rejection{Json("응답하지 못했어요.")});
  }
};

Responder::Responder(std::function<void(Reply)> deliver) : shared_(std::make_shared<Shared>()) {
  shared_->deliver = std::move(deliver);
}

// A default Responder, with no shared state, ignores sends; any send after the first is dropped.
void Responder::send(Reply reply) const {
  if (!shared_ || shared_->answered.exchange(true)) return;
  if (shared_->deliver) shared_->deliver(std::move(reply));
}

// Only a FileReply changes: the whole file becomes a BytesReply, or a Rejection with the read
// error text; other replies pass through.
Reply with_file_read(Reply reply) {
  auto* file = std::get_if<FileReply>(&reply);
  if (file == nullptr) return reply;
  auto bytes = read_whole(file->file);
  if (!bytes) return Rejection{Json(bytes.error())};
  return BytesReply{std::move(bytes).value()};
}

// The bytes move into a shared const buffer; bytes_ is taken from it and owner_ keeps it alive.
RawBody::RawBody(Bytes bytes) {
  auto owned = std::make_shared<const Bytes>(std::move(bytes));
  bytes_ = *owned;
  owner_ = std::move(owned);
}

// ---- arguments -----------------------------------------------------------

namespace {

// Folds ASCII case only; the unsigned char cast keeps tolower defined for bytes above 127.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::string argument_error(const Invocation& call, std::string_view key, std::string_view expected) {
  return "'" + call.command + "' 명령의 인자 '" + std::string(key) + "'가 없거나 " +
         std::string(expected) + "이(가) 아니에요.";
}

// Null when the body is not JSON (raw bytes, say), is not an object, or lacks the key.
const Json* argument(const Invocation& call, std::string_view key) {
  const Json* args = std::get_if<Json>(&call.body);
  if (args == nullptr || !args->is_object()) return nullptr;
  auto it = args->find(key);
  return it == args->end() ? nullptr : &*it;
}

// Walks the text without building anything; false at a syntax error or
// past the depth.
class ShapeCheck final : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  // depth_ counts open objects and arrays; with a limit of 2, the third opening bracket of [[[1]]]
  // fails the walk.
  bool start_object(std::size_t) override { return ++depth_ <= kMaxArgumentDepth; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return --depth_, true; }
  bool start_array(std::size_t) override { return ++depth_ <= kMaxArgumentDepth; }
  bool end_array() override { return --depth_, true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  std::size_t depth_ = 0;
};

}  // namespace

// The SAX walk rejects text nested too deep before any tree is built; the strict flag makes
// trailing content a failure, and the real parse reports failure as a discarded value, not an
// exception.
std::optional<Json> parse_arguments(std::span<const std::uint8_t> text) {
  if (text.size() > kMaxArgumentBytes) return std::nullopt;
  // nlohmann takes a NUL byte for the end of the input and would ignore
  // whatever follows it; JSON text has no raw NUL anywhere.
  if (std::find(text.begin(), text.end(), std::uint8_t{0}) != text.end()) return std::nullopt;
  ShapeCheck check;
  if (!Json::sax_parse(text.begin(), text.end(), &check, Json::input_format_t::json, true)) return std::nullopt;
  Json value = Json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// The first header whose name matches, ignoring ASCII case.
std::optional<std::string> Invocation::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_case(key, name)) return value;
  }
  return std::nullopt;
}

// A missing key and a value of the wrong type give the same message.
Result<bool> arg_bool(const Invocation& call, std::string_view key) {
  const Json* value = argument(call, key);
  if (value == nullptr || !value->is_boolean()) return err(argument_error(call, key, "불리언 값"));
  return value->get<bool>();
}

Result<std::string> arg_string(const Invocation& call, std::string_view key) {
  const Json* value = argument(call, key);
  if (value == nullptr || !value->is_string()) return err(argument_error(call, key, "문자열"));
  return value->get<std::string>();
}

std::string unknown_command_error(std::string_view command) {
  return "'" + std::string(command) + "' 명령을 찾을 수 없어요.";
}

std::string refused_command_error(std::string_view command) {
  return "'" + std::string(command) + "' 명령은 이 창에서 쓸 수 없어요.";
}

// ---- building ------------------------------------------------------------

Builder& Builder::facility(Facility f) {
  facilities.push_back(f);
  return *this;
}
// Appends the WindowState facility as well as storing the settings; repeated calls append it
// again.
Builder& Builder::window_state(WindowStateSettings settings) {
  facilities.push_back(Facility::WindowState);
  window_state_settings = std::move(settings);
  return *this;
}
Builder& Builder::invoke_handler(CommandHandler handler) {
  command_handler = std::move(handler);
  return *this;
}
// Window event handlers accumulate; the command handler and setup hook are replaced.
Builder& Builder::on_window_event(WindowEventHandler handler) {
  window_event_handlers.push_back(std::move(handler));
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  setup_hook = std::move(hook);
  return *this;
}

// ---- file URLs -----------------------------------------------------------

std::optional<std::filesystem::path> file_url_to_path(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string_view rest = url.substr(colon + 1);
  // Only hierarchical URLs ("scheme://authority/path") carry a path.
  if (rest.substr(0, 2) != "//") return std::nullopt;
  rest.remove_prefix(2);
  const auto path_start = rest.find('/');
  std::string_view host = rest.substr(0, path_start);
  if (!host.empty() && host != "localhost") return std::nullopt;
  std::string_view path = path_start == std::string_view::npos ? "/" : rest.substr(path_start);
  if (const auto end = path.find_first_of("?#"); end != std::string_view::npos) {
    path = path.substr(0, end);
  }
  // Splitting on literal slashes happens before decoding, so a slash that decoding produces inside
  // a segment does not add a split; empty segments are kept.
  std::string decoded;
  std::size_t start = 1;  // skip the leading "/"
  while (true) {
    const auto slash = path.find('/', start);
    decoded += '/';
    decoded += percent_decode_lenient(path.substr(start, slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return std::filesystem::path(decoded);
}

}  // namespace pagewren::runtime

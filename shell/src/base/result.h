/*
 * Keeps a value at variant index 0 or an error at index 1. The implicit constructors let a
 * function return either a value or err(...) / Err{...} directly, and the void form keeps only a
 * flag and the error. Each accessor asserts that the right side is held.
 */
#pragma once
// A small expected-like result: a value or an error (a message by default).
#include <cassert>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace pagewren {

template <class E>
struct Err {
  E error;
};
// Lets Err{errno} deduce Err<int> without naming the type.
template <class E>
Err(E) -> Err<E>;
inline Err<std::string> err(std::string message) { return {std::move(message)}; }

template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::in_place_index<0>, std::move(value)) {}
  // Accepts any Err whose payload can build E, so an Err<const char*> converts to a string error.
  template <class G, std::enable_if_t<std::is_constructible_v<E, G>, int> = 0>
  Result(Err<G> e) : data_(std::in_place_index<1>, E(std::move(e.error))) {}

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(data_); }
  const T& value() const& { assert(ok()); return std::get<0>(data_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(data_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const E& error() const { assert(!ok()); return std::get<1>(data_); }
  // Moves the error out, leaving the Result holding a moved-from error.
  E&& take_error() { assert(!ok()); return std::get<1>(std::move(data_)); }

 private:
  std::variant<T, E> data_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  template <class G, std::enable_if_t<std::is_constructible_v<E, G>, int> = 0>
  Result(Err<G> e) : error_(E(std::move(e.error))), ok_(false) {}

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const E& error() const { assert(!ok_); return error_; }

 private:
  E error_{};
  bool ok_ = true;
};

using Status = Result<void>;

}  // namespace pagewren

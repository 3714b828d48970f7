// A small value-or-error type for the lint framework's fallible operations.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace lint_core {

// Wraps an error value so that a Result can be built from it unambiguously.
template <class E>
struct Err {
  explicit Err(E e) : error(std::move(e)) {}
  E error;
};
// Lets the error type be deduced, so callers write Err(e) without naming it.
template <class E>
Err(E) -> Err<E>;

template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  // Both value constructors are implicit, so a function can simply return its value. Value and
  // error are told apart by place in the variant, which holds even if T and E are the same type.
  Result(const T& value) : v_(std::in_place_index<0>, value) {}
  Result(T&& value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <class G, class = std::enable_if_t<std::is_constructible_v<E, G&&>>>
  Result(Err<G> err) : v_(std::in_place_index<1>, std::move(err.error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // ok() must have been checked: the assert is gone under NDEBUG, and get_if then gives null for
  // the wrong alternative.
  T& value() & { assert(ok()); return *std::get_if<0>(&v_); }
  const T& value() const& { assert(ok()); return *std::get_if<0>(&v_); }
  // Called on an rvalue, as in std::move(made).value(), it lets the value be moved out, which a
  // move-only T such as a unique_ptr needs. ok() stays true afterwards, since a moved-from variant
  // keeps its index.
  T&& value() && { assert(ok()); return std::move(*std::get_if<0>(&v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  E& error() & { assert(!ok()); return *std::get_if<1>(&v_); }
  const E& error() const& { assert(!ok()); return *std::get_if<1>(&v_); }
  E&& error() && { assert(!ok()); return std::move(*std::get_if<1>(&v_)); }

 private:
  std::variant<T, E> v_;
};

// Success without a value, or an error.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  // The first alternative is the empty monostate, so a default-made Result means success and
  // `return {};` reports it.
  Result() = default;
  template <class G, class = std::enable_if_t<std::is_constructible_v<E, G&&>>>
  Result(Err<G> err) : v_(std::in_place_index<1>, std::move(err.error)) {}

  static Result success() { return Result(); }

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  E& error() & { assert(!ok()); return *std::get_if<1>(&v_); }
  const E& error() const& { assert(!ok()); return *std::get_if<1>(&v_); }
  E&& error() && { assert(!ok()); return std::move(*std::get_if<1>(&v_)); }

 private:
  std::variant<std::monostate, E> v_;
};

}  // namespace lint_core

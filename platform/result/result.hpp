// The one value-or-error type of the code base: a fallible operation returns
// `platform::Result<T, E>`, either its value `T` or the error `E` that stopped
// it; `Result<void, E>` is success without a value, or the error.
//
//   platform::Result<Url, ParseError> parse(std::string_view text) {
//     if (text.empty()) return platform::Failure(ParseError::Empty);
//     return Url(...);
//   }
//
//   auto url = parse(text);
//   if (!url) return explain(url.error());
//   use(url->host());
//
// A value converts to a Result implicitly; an error is wrapped in `Failure`
// so that a Result whose value and error have the same type stays
// unambiguous. Reading the side that is not there is a programming fault:
// in every build it prints which side was asked for and aborts, rather than
// read the other alternative's storage.
//
// Libraries with one error type name the pairing once, e.g.
// `template <class T> using Result = platform::Result<T, Error>;`.
#pragma once

#include <concepts>
#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <utility>
#include <variant>

namespace platform {

// An error on its way into a Result.
template <class E>
struct Failure {
  explicit Failure(E e) : error(std::move(e)) {}
  E error;
};
template <class E>
Failure(E) -> Failure<E>;

// The error a default-constructed Result<T, E> holds: `E{}` unless a library
// specialises this for its error type. Only frameworks that need a placeholder
// value (Asio's completion on an aborted or thrown path) construct a Result
// without saying what it holds.
template <class E>
struct PlaceholderError {
  static E make()
    requires std::is_default_constructible_v<E>
  {
    return E{};
  }
};

namespace detail {
template <class U>
struct IsFailure : std::false_type {};
template <class E>
struct IsFailure<Failure<E>> : std::true_type {};

// Kept out of line of the callers' fast path: the check costs one compare.
[[noreturn]] [[gnu::cold]] [[gnu::noinline]] inline void wrong_side_read(const char* asked) {
  std::fprintf(stderr, "platform::Result: %s read on a result that does not hold it\n", asked);
  std::fflush(stderr);
  std::abort();
}
}  // namespace detail

template <class T, class E>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  Result()
    requires requires { PlaceholderError<E>::make(); }
      : v_(std::in_place_index<1>, PlaceholderError<E>::make()) {}

  // The value, or anything that converts to it.
  template <class U = T>
    requires(std::is_convertible_v<U &&, T> && !std::is_same_v<std::remove_cvref_t<U>, Result> &&
             !detail::IsFailure<std::remove_cvref_t<U>>::value)
  Result(U&& value) : v_(std::in_place_index<0>, std::forward<U>(value)) {}

  template <class G>
    requires std::is_constructible_v<E, G &&>
  Result(Failure<G> failure) : v_(std::in_place_index<1>, std::move(failure.error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { if (!ok()) [[unlikely]] detail::wrong_side_read("value()"); return *std::get_if<0>(&v_); }
  const T& value() const& { if (!ok()) [[unlikely]] detail::wrong_side_read("value()"); return *std::get_if<0>(&v_); }
  T&& value() && { if (!ok()) [[unlikely]] detail::wrong_side_read("value()"); return std::move(*std::get_if<0>(&v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }

  E& error() & { if (ok()) [[unlikely]] detail::wrong_side_read("error()"); return *std::get_if<1>(&v_); }
  const E& error() const& { if (ok()) [[unlikely]] detail::wrong_side_read("error()"); return *std::get_if<1>(&v_); }
  E&& error() && { if (ok()) [[unlikely]] detail::wrong_side_read("error()"); return std::move(*std::get_if<1>(&v_)); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  // Success.
  Result() = default;
  template <class G>
    requires std::is_constructible_v<E, G &&>
  Result(Failure<G> failure) : v_(std::in_place_index<1>, std::move(failure.error)) {}

  static Result success() { return Result(); }

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  E& error() & { if (ok()) [[unlikely]] detail::wrong_side_read("error()"); return *std::get_if<1>(&v_); }
  const E& error() const& { if (ok()) [[unlikely]] detail::wrong_side_read("error()"); return *std::get_if<1>(&v_); }
  E&& error() && { if (ok()) [[unlikely]] detail::wrong_side_read("error()"); return std::move(*std::get_if<1>(&v_)); }

 private:
  std::variant<std::monostate, E> v_;
};

}  // namespace platform

// The one error of every Box client operation and of the OAuth code (its
// contents held on the heap, so that a result carrying it stays small), and
// the result type that carries it.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include "box-client/api_error.hpp"
#include "platform/http_client/client.hpp"
#include "platform/json/reader.hpp"
#include "platform/result/result.hpp"
#include "platform/url/url.hpp"

namespace box_client {

class BoxClientError {
 public:
  enum class Kind : std::uint8_t { Io, Http, Api, Json, Url, OAuth, InvalidResponse };

  struct Api {
    std::uint16_t status = 0;  // the reply's status, never the body's
    std::optional<std::string> code;
    std::optional<std::string> message;
    BoxApiErrorResponse error;
    std::string raw_body;  // the whole body, invalid UTF-8 replaced
    // The reply's Retry-After (how long Box asks the caller to wait), when
    // it is whole seconds.
    std::optional<std::uint64_t> retry_after_seconds;
  };
  struct InvalidResponse {
    std::string message;
    std::string raw_body;
  };
  struct OAuth {
    std::string text;
  };

  explicit BoxClientError(std::error_code io) : BoxClientError(std::in_place_index<0>, io) {}
  explicit BoxClientError(platform::http_client::Error http) : BoxClientError(std::in_place_index<1>, std::move(http)) {}
  explicit BoxClientError(Api api) : BoxClientError(std::in_place_index<2>, std::move(api)) {}
  explicit BoxClientError(platform::json::Error json) : BoxClientError(std::in_place_index<3>, std::move(json)) {}
  explicit BoxClientError(platform::url::ParseError url) : BoxClientError(std::in_place_index<4>, url) {}
  explicit BoxClientError(OAuth oauth) : BoxClientError(std::in_place_index<5>, std::move(oauth)) {}
  explicit BoxClientError(InvalidResponse invalid) : BoxClientError(std::in_place_index<6>, std::move(invalid)) {}

  BoxClientError(const BoxClientError& other) : v_(std::make_unique<Kinds>(*other.v_)) {}
  BoxClientError& operator=(const BoxClientError& other) {
    if (this != &other) v_ = std::make_unique<Kinds>(*other.v_);
    return *this;
  }
  BoxClientError(BoxClientError&&) noexcept = default;
  BoxClientError& operator=(BoxClientError&&) noexcept = default;

  // The `Api` error of a reply whose status is not a success: the body
  // decoded as a Box error object, or, when it is not one, a substitute
  // record holding the body text (logged once at ERROR).
  static BoxClientError from_api_response(std::uint16_t status, std::string_view body,
                                          std::optional<std::uint64_t> retry_after_seconds = {});

  Kind kind() const { return static_cast<Kind>(v_->index()); }
  const std::error_code* io() const { return std::get_if<0>(v_.get()); }
  const platform::http_client::Error* http() const { return std::get_if<1>(v_.get()); }
  const Api* api() const { return std::get_if<2>(v_.get()); }
  const platform::json::Error* json() const { return std::get_if<3>(v_.get()); }
  const platform::url::ParseError* url() const { return std::get_if<4>(v_.get()); }
  const OAuth* oauth() const { return std::get_if<5>(v_.get()); }
  const InvalidResponse* invalid_response() const { return std::get_if<6>(v_.get()); }

  // What the server shows: "http error: ...", "api error: status=404,
  // code=Some(\"not_found\"), message=Some(\"Not Found\")", ...
  std::string display() const;
  // The kind's name and its contents: `Api { status: 404, code: ... }`.
  std::string debug() const;
  // The text of the wrapped error (Io, Http, Json, Url); none for the others.
  std::optional<std::string> cause() const;

 private:
  using Kinds = std::variant<std::error_code, platform::http_client::Error, Api, platform::json::Error,
                             platform::url::ParseError, OAuth, InvalidResponse>;
  template <std::size_t I, class A>
  BoxClientError(std::in_place_index_t<I> kind, A&& contents)
      : v_(std::make_unique<Kinds>(kind, std::forward<A>(contents))) {}

  std::unique_ptr<Kinds> v_;  // null only after a move
};

// The debug form of an optional value: None, or Some(...) holding the text
// quoted and escaped, the number in decimal, the flag as true or false.
std::string debug_optional(const std::optional<std::string>& value);
template <std::integral N>
std::string debug_optional(std::optional<N> value) {
  if (!value) return "None";
  if constexpr (std::same_as<N, bool>) {
    return *value ? "Some(true)" : "Some(false)";
  } else {
    return "Some(" + std::to_string(*value) + ")";
  }
}
// The debug form of the error body record.
std::string debug(const BoxApiErrorResponse& response);

// An operation's value, or its error.
template <class T>
using BoxResult = platform::Result<T, BoxClientError>;

}  // namespace box_client

// A result made without saying what it holds (only frameworks that need a
// placeholder do that, such as co_spawn's exception path) holds an `Http`
// error saying the operation did not complete.
template <>
struct platform::PlaceholderError<box_client::BoxClientError> {
  static box_client::BoxClientError make() {
    return box_client::BoxClientError(platform::http_client::Error{"the operation did not complete"});
  }
};


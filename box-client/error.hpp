// The one error of every Box client operation and of the OAuth code, and the
// result type that carries it on the heap.
#pragma once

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

  explicit BoxClientError(std::error_code io) : v_(std::in_place_index<0>, io) {}
  explicit BoxClientError(platform::http_client::Error http) : v_(std::in_place_index<1>, std::move(http)) {}
  explicit BoxClientError(Api api) : v_(std::in_place_index<2>, std::move(api)) {}
  explicit BoxClientError(platform::json::Error json) : v_(std::in_place_index<3>, std::move(json)) {}
  explicit BoxClientError(platform::url::ParseError url) : v_(std::in_place_index<4>, url) {}
  explicit BoxClientError(OAuth oauth) : v_(std::in_place_index<5>, std::move(oauth)) {}
  explicit BoxClientError(InvalidResponse invalid) : v_(std::in_place_index<6>, std::move(invalid)) {}

  // The `Api` error of a reply whose status is not a success: the body
  // decoded as a Box error object, or, when it is not one, a substitute
  // record holding the body text (logged once at ERROR).
  static std::unique_ptr<BoxClientError> from_api_response(std::uint16_t status, std::string_view body,
                                                           std::optional<std::uint64_t> retry_after_seconds = {});

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  const std::error_code* io() const { return std::get_if<0>(&v_); }
  const platform::http_client::Error* http() const { return std::get_if<1>(&v_); }
  const Api* api() const { return std::get_if<2>(&v_); }
  const platform::json::Error* json() const { return std::get_if<3>(&v_); }
  const platform::url::ParseError* url() const { return std::get_if<4>(&v_); }
  const OAuth* oauth() const { return std::get_if<5>(&v_); }
  const InvalidResponse* invalid_response() const { return std::get_if<6>(&v_); }

  // What the server shows: "http error: ...", "api error: status=404,
  // code=Some(\"not_found\"), message=Some(\"Not Found\")", ...
  std::string display() const;
  // The kind's name and its contents: `Api { status: 404, code: ... }`.
  std::string debug() const;
  // The text of the wrapped error (Io, Http, Json, Url); none for the others.
  std::optional<std::string> cause() const;

 private:
  std::variant<std::error_code, platform::http_client::Error, Api, platform::json::Error, platform::url::ParseError,
               OAuth, InvalidResponse>
      v_;
};

using BoxClientErrorPtr = std::unique_ptr<BoxClientError>;

// The debug form of an optional text: None, or Some("...") escaped.
std::string debug_optional(const std::optional<std::string>& value);
// The debug form of the error body record.
std::string debug(const BoxApiErrorResponse& response);

// An operation's value, or its error held on the heap.
template <class T>
class BoxResult {
 public:
  // Only for frameworks that need a placeholder (co_spawn's exception path):
  // an `Http` error saying the operation did not complete.
  BoxResult()
      : v_(std::in_place_index<1>,
           std::make_unique<BoxClientError>(platform::http_client::Error{"the operation did not complete"})) {}
  BoxResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  BoxResult(BoxClientErrorPtr error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  const BoxClientError& error() const { return *std::get<1>(v_); }
  BoxClientErrorPtr take_error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, BoxClientErrorPtr> v_;
};

}  // namespace box_client

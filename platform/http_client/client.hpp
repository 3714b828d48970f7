// Asynchronous HTTP client on libcurl's multi interface, driven by the
// runtime's io_context: the sockets curl opens are watched by Asio, never
// polled by a thread of our own, and an operation never blocks a worker.
//
//   platform::http_client::Client http({.default_headers = {{"Accept", "*/*"}}});
//   Request req{.method = "GET", .url = "https://example.com/x"};
//   req.headers.push_back({"Authorization", "Bearer " + token, /*sensitive=*/true});
//   auto outcome = co_await http.send(std::move(req));
//   if (!outcome) log(outcome.error().message);   // "Could not resolve host: ..."
//   else use(outcome->status, outcome->body);
//
// One client is one connection pool; copies of a `Client` share it and may
// send from several coroutines at once. The transfers of a client run on one
// strand of the io_context of the first coroutine that sends.
//
// Cancellation: `send` honours Asio per-operation cancellation. A cancelled
// send removes its transfer at once (curl closes a connection whose reply was
// not read to the end) and completes with `operation_aborted`, which
// `use_awaitable` throws into the coroutine.
//
// Requests carry only the headers given (plus the client's defaults and what
// HTTP/1.1 needs: Host, Content-Length); no Expect, User-Agent or
// Accept-Encoding. Nothing is logged, so header values never reach a log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include "platform/http_client/curl_init.hpp"

namespace platform::http_client {

inline constexpr std::size_t kDefaultMaxBodyBytes = std::size_t{64} << 20;
inline constexpr std::size_t kDefaultMaxUrlBytes = std::size_t{64} << 10;

struct Header {
  std::string name;
  std::string value;
  // Never shown in an error text.
  bool sensitive = false;
};

struct Options {
  // Sent with every request that does not set a header of the same name.
  std::vector<Header> default_headers;
  // When false, a 3xx reply is returned as it is, never followed.
  bool follow_redirects = true;
  // Redirects followed in a row; one more fails the request.
  long max_redirects = 10;
  // Redirects may lead to https; to http too only when this is set.
  bool redirect_to_http = false;
  // Largest reply body read; a longer one fails the request.
  std::size_t max_body_bytes = kDefaultMaxBodyBytes;
  // Longest request URL sent (servers refuse far shorter ones than libcurl
  // would take); a longer one fails the request before anything is sent.
  std::size_t max_url_bytes = kDefaultMaxUrlBytes;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::string body;
  // Replaces the client's body cap for this request.
  std::optional<std::size_t> max_body_bytes;
  // Judge the final status first: a 2xx reply ends the transfer once its
  // head is in, with an empty body and its connection closed; any other
  // status is read whole.
  bool body_on_failure_only = false;
};

struct Response {
  std::uint16_t status = 0;
  // The headers of the final reply, names as received.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first header of that name (ASCII case-insensitive).
  std::optional<std::string_view> header(std::string_view name) const;
};

// A request that could not be built or sent, or a reply that could not be
// read. The message never holds a sensitive header's value.
struct Error {
  std::string message;
  // The reply body went past the request's cap.
  bool body_too_large = false;
};

class Outcome {
 public:
  Outcome() : v_(Error{"request not sent"}) {}
  Outcome(Response r) : v_(std::move(r)) {}
  Outcome(Error e) : v_(std::move(e)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  Response& value() { return std::get<0>(v_); }
  const Response& value() const { return std::get<0>(v_); }
  Response* operator->() { return &value(); }
  const Response* operator->() const { return &value(); }
  Response& operator*() { return value(); }
  Error& error() { return std::get<1>(v_); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<Response, Error> v_;
};

// Checks a header value: no control byte but tab, no DEL.
bool valid_header_value(std::string_view value);

class Client {
 public:
  explicit Client(Options options = {});
  ~Client();
  Client(const Client&) = default;
  Client& operator=(const Client&) = default;

  using Signature = void(boost::system::error_code, Outcome);

  template <class Token>
  auto async_send(Request request, Token&& token) const {
    return boost::asio::async_initiate<Token, Signature>(
        // The operation holds the pool, not this object: it may start after
        // the Client that made it is gone.
        [shared = shared_](auto handler, Request request) {
          auto ex = boost::asio::get_associated_executor(handler);
          start(shared, std::move(request), ex, boost::asio::any_completion_handler<Signature>(std::move(handler)));
        },
        token, std::move(request));
  }

  boost::asio::awaitable<Outcome> send(Request request) const {
    return async_send(std::move(request), boost::asio::use_awaitable);
  }

  const Options& options() const;

  struct Core;

 private:
  struct Shared;
  static void start(const std::shared_ptr<Shared>& shared, Request request, const boost::asio::any_io_executor& caller,
                    boost::asio::any_completion_handler<Signature> handler);

  std::shared_ptr<Shared> shared_;
};

}  // namespace platform::http_client

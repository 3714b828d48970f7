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

#include <chrono>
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
#include "platform/result/result.hpp"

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
  // Redirects may lead only to a loopback host (127.0.0.0/8, localhost,
  // [::1]); any other Location fails the request before it is followed.
  bool redirect_loopback_only = false;
  // Longest wait for a connection to be set up.
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // Longest time without a byte moving either way (request sent, reply
  // received) once connected; a slow transfer that keeps moving is never cut.
  std::chrono::milliseconds stall_timeout{std::chrono::seconds(60)};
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
  // Stream a 2xx reply's body: `send` completes once the final head is in,
  // with `Response::stream` delivering the body as it arrives (at most
  // kStreamBuffer bytes held; the transfer waits while the reader is
  // behind). Any other status is read whole. The body cap still holds.
  bool stream_success_body = false;
};

class BodyStream;

struct Response {
  std::uint16_t status = 0;
  // The headers of the final reply, names as received.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // With Request::stream_success_body and a 2xx status: the body.
  std::shared_ptr<BodyStream> stream;

  // The first header of that name (ASCII case-insensitive).
  std::optional<std::string_view> header(std::string_view name) const;
};

// A request that could not be built or sent, or a reply that could not be
// read. The message never holds a sensitive header's value.
struct Error {
  std::string message;
  // The reply body went past the request's cap.
  bool body_too_large = false;
  // The connect limit or the no-progress limit ended the request.
  bool timed_out = false;
};

}  // namespace platform::http_client

// An outcome made without saying what it holds (the completion of an aborted
// send) is this error.
template <>
struct platform::PlaceholderError<platform::http_client::Error> {
  static platform::http_client::Error make() { return {"request not sent"}; }
};

namespace platform::http_client {

inline constexpr std::size_t kStreamBuffer = std::size_t{256} << 10;

// The body of a streamed reply, read piece by piece. Dropping it before the
// end stops the transfer and closes its connection.
class BodyStream {
 public:
  struct Piece {
    std::string bytes;  // empty at the end
    bool end = false;
    std::optional<Error> error;  // the transfer failed midway (set with end)
  };

  struct Pipe;
  explicit BodyStream(std::shared_ptr<Pipe> pipe) : pipe_(std::move(pipe)) {}
  ~BodyStream();
  BodyStream(const BodyStream&) = delete;
  BodyStream& operator=(const BodyStream&) = delete;

  // The next piece; one reader at a time.
  boost::asio::awaitable<Piece> next();
  // The reply's Content-Length, when it declared one.
  std::optional<std::uint64_t> declared_length() const { return declared_length_; }
  void set_declared_length(std::optional<std::uint64_t> n) { declared_length_ = n; }

 private:
  std::shared_ptr<Pipe> pipe_;
  std::optional<std::uint64_t> declared_length_;
};

// The reply, or the error that ended the request.
using Outcome = platform::Result<Response, Error>;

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

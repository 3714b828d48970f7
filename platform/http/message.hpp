// Requests and responses as handlers see them, for both HTTP/1.1 and HTTP/2.
//
// A `Request` carries the method exactly as sent, the target split into path
// and query, the header fields in arrival order, the path parameters and the
// route pattern filled in by the router, and a body that is read only when the
// handler asks for it with `co_await req.read_body()`.
//
// Every body has a size limit (`Request::body_limit`): the server's default,
// or the matched route's own. A body declared (Content-Length) or received
// beyond it is never buffered: `read_body` fails with an error whose
// `over_limit()` holds as soon as the declared size or the bytes received pass
// the limit.
//
// A `Response` is a status, header fields and a body held in memory (or a
// `StreamedBody` produced while it is sent). The
// server adds Content-Length itself (a Content-Length or Transfer-Encoding set
// by a handler is ignored); a HEAD request gets the headers and the length of
// the body the handler produced, but not the body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "platform/result/result.hpp"

namespace platform::http {

struct Header {
  std::string name;   // as sent (HTTP/2 names arrive in lower case)
  std::string value;
};

// Why a request body could not be read.
struct BodyError {
  // The transport's error text (for example "end of stream" when the client
  // closed the connection before the body ended), or "length limit exceeded".
  std::string message;
  // Set when the body is larger than this many bytes (declared or received).
  std::optional<std::uint64_t> limit = std::nullopt;

  static BodyError exceeded(std::uint64_t limit) { return BodyError{"length limit exceeded", limit}; }
  bool over_limit() const { return limit.has_value(); }
};

// Success of reading a request body, or why it failed.
using BodyResult = platform::Result<void, BodyError>;

// The default limit of a request body: a Box upload of 256 MiB, base64-encoded
// (4/3 of it) inside a JSON record, fits with room to spare.
inline constexpr std::size_t kDefaultMaxBodyBytes = std::size_t{384} << 20;

namespace detail {
// Where a request's body comes from; implemented by each protocol.
class BodySource {
 public:
  virtual ~BodySource() = default;
  // Appends the whole remaining body to `out`, holding at most `limit` bytes
  // of it: a body that grows beyond fails with `BodyError::exceeded`. A
  // transport failure fails with its error text.
  virtual boost::asio::awaitable<BodyResult> read_all(std::string& out, std::size_t limit) = 0;
};
}  // namespace detail

class Request {
 public:
  Request() = default;
  // A request that is not tied to a connection: the body is already complete.
  // Used by tests and by code that replays requests through a router.
  static Request make(std::string method, std::string target, std::vector<Header> headers = {},
                      std::string body = {});

  // Method as sent, case preserved ("GET", "POST", ...).
  std::string_view method() const { return method_; }
  // The request target as sent ("/box/search?limit=5"). For HTTP/2 the :path.
  std::string_view target() const { return target_; }
  // Target without the query; "/" when that part is empty. An absolute-form
  // target ("http://host/x") gives its path ("/x").
  std::string_view path() const {
    return path_len_ == 0 ? std::string_view("/") : std::string_view(target_).substr(path_off_, path_len_);
  }
  // Text after the first "?", without it; empty when there is none.
  std::string_view query() const { return std::string_view(target_).substr(query_off_, query_len_); }
  bool has_query() const { return has_query_; }

  // First value of the header `name` (ASCII case-insensitive), or null.
  const std::string* header(std::string_view name) const;
  // Every header field in arrival order (repeated names stay separate).
  const std::vector<Header>& headers() const { return headers_; }

  // Value of the path parameter `{name}` of the matched route, percent-decoded;
  // null when the route has no such parameter.
  const std::string* param(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& params() const { return params_; }
  // Pattern of the matched route, e.g. "/box/files/{file_id}"; empty when no
  // route matched (404).
  std::string_view route() const { return route_; }

  bool is_http2() const { return http2_; }

  // Reads the whole body into memory, up to `body_limit()`: a Content-Length
  // beyond it fails at once (nothing is read, no "100 Continue" is sent), a
  // body that grows beyond it fails as soon as it does; either failure's
  // error has `over_limit()`. On HTTP/1.1 a request with "Expect: 100-continue" gets its
  // "100 Continue" first. Reading again
  // after a success returns success with the same body. A body the handler
  // never reads is never parsed as the next request: the connection is closed
  // after the response.
  boost::asio::awaitable<BodyResult> read_body();
  // The body read so far (complete after a successful `read_body`). Handlers
  // may move it out.
  std::string& body() { return body_; }
  const std::string& body() const { return body_; }
  bool body_complete() const { return body_complete_; }
  // Most bytes of body `read_body` takes.
  std::size_t body_limit() const { return body_limit_; }
  void set_body_limit(std::size_t limit) { body_limit_ = limit; }

  // --- Used by the server and the router ---------------------------------
  void set_line(std::string method, std::string target);
  void add_header(std::string name, std::string value) {
    headers_.push_back(Header{std::move(name), std::move(value)});
  }
  void reserve_headers(std::size_t n) { headers_.reserve(n); }
  void set_http2(bool v) { http2_ = v; }
  void set_body_source(detail::BodySource* source) { source_ = source; }
  void set_body_complete(bool v) { body_complete_ = v; }
  void set_route(std::string_view pattern) { route_ = pattern; }
  void clear_params() { params_.clear(); }
  void add_param(std::string name, std::string value) {
    params_.emplace_back(std::move(name), std::move(value));
  }

 private:
  std::string method_;
  std::string target_;
  std::size_t path_off_ = 0, path_len_ = 0;
  std::size_t query_off_ = 0, query_len_ = 0;
  bool has_query_ = false;
  std::vector<Header> headers_;
  std::vector<std::pair<std::string, std::string>> params_;
  std::string_view route_;
  bool http2_ = false;
  detail::BodySource* source_ = nullptr;
  std::string body_;
  bool body_complete_ = false;
  std::size_t body_limit_ = kDefaultMaxBodyBytes;
};

// A response body sent while it is produced (a relayed download): the
// server asks for one piece at a time and sends it before asking again, so
// only a piece is held. A failure midway ends the exchange abruptly (the
// HTTP/1.1 connection closes, the HTTP/2 stream is reset): the client never
// takes a cut body for a whole one.
class StreamedBody {
 public:
  virtual ~StreamedBody() = default;
  // The next piece into `piece` (replacing it); an empty piece ends the
  // body. False on a failure.
  virtual boost::asio::awaitable<bool> next(std::string& piece) = 0;
};

struct Response {
  unsigned status = 200;
  std::vector<Header> headers;
  std::string body;
  // When set, the body comes from here instead of `body`: sent with
  // Content-Length `stream_length` when known, else chunked (HTTP/1.1) or
  // ended by closing the connection (HTTP/1.0).
  std::shared_ptr<StreamedBody> stream;
  std::optional<std::uint64_t> stream_length;

  Response() = default;
  explicit Response(unsigned s) : status(s) {}
  Response(unsigned s, std::string b) : status(s), body(std::move(b)) {}

  // Replaces every field named `name` (case-insensitive) with one field.
  void set_header(std::string_view name, std::string value);
  // Adds a field, keeping any of the same name.
  void add_header(std::string name, std::string value) {
    headers.push_back(Header{std::move(name), std::move(value)});
  }
  // First value of `name`, or null.
  const std::string* header(std::string_view name) const;

  // `status` with Content-Type "text/plain; charset=utf-8" and `body`.
  static Response text(unsigned status, std::string body);
  // 200 with Content-Type "application/json" and `body`.
  static Response json(std::string body);
};

}  // namespace platform::http

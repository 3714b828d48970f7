// Path router with per-route and per-router layers.
//
//   Router api;
//   api.route("/box/files/{file_id}", "GET", get_file);
//   api.route("/box/files/{file_id}", "DELETE", delete_file);   // same path, second method
//   api.route_layer(require_nonce);   // wraps each route registered so far
//   api.layer(trace);                 // wraps those routes and their 405 answer
//   Router app;
//   app.route("/health", "POST", health);
//   app.merge(std::move(api));
//   app.layer(report_errors);         // wraps everything, merged routes included
//
// Matching: a pattern is a list of "/"-separated segments; "{name}" matches any
// one non-empty segment and is available as `req.param("name")`. Paths match
// exactly (no trailing-slash folding). When several patterns match, the one
// with a literal segment at the first place where they differ wins, so
// "/box/upload/preflight" beats "/box/upload/{file_id}".
//
// Answers of the router itself:
//   * no pattern matches the path: 404, empty body, no layer runs;
//   * the path matches but not the method: 405, empty body, with an "allow"
//     header listing the path's methods; runs inside the `layer`s of the
//     router(s) that registered the path, but not inside `route_layer`s.
// A GET route also answers HEAD (the server drops the body).
//
// Layers are applied when added and only to what exists at that moment; the
// last one added is the outermost. A layer receives the request and `next`,
// the rest of the chain; it may answer without calling `next`.
//
// Lifetime: handlers and layers are stored in the router and called through
// references while a request runs, so coroutine lambdas may keep their
// captured state in the closure; the router must outlive the server.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "platform/http/message.hpp"

namespace platform::http {

using Handler = std::function<boost::asio::awaitable<Response>(Request&)>;

// The rest of a layer chain: call it to run the inner layers and the handler.
class Next {
 public:
  explicit Next(const Handler* inner) : inner_(inner) {}
  boost::asio::awaitable<Response> operator()(Request& req) const { return (*inner_)(req); }

 private:
  const Handler* inner_;
};

using Layer = std::function<boost::asio::awaitable<Response>(Request&, Next)>;

class Router {
 public:
  Router();
  ~Router();
  Router(Router&&) noexcept;
  Router& operator=(Router&&) noexcept;

  // Registers `handler` for `method` on `pattern`. A second method on an
  // existing pattern joins that path. `max_body_bytes`, when given, replaces
  // the server's default body limit for requests this route serves. Registering the same pattern and
  // method twice, or a malformed pattern (not starting with "/", an empty
  // "{}" parameter), is a programming error and aborts with a message.
  Router& route(std::string_view pattern, std::string_view method, Handler handler,
                std::optional<std::size_t> max_body_bytes = std::nullopt);

  // Wraps every route registered so far (not their 405 answer).
  Router& route_layer(Layer layer);
  // Wraps every route registered so far and their 405 answer.
  Router& layer(Layer layer);
  // Moves the routes of `other` (with the layers already applied to them) into
  // this router. Same pattern in both: the methods are combined.
  Router& merge(Router other);

  // Routes `req`: fills its route pattern and parameters and runs the chain.
  boost::asio::awaitable<Response> handle(Request& req) const;

 private:
  struct Entry;
  std::vector<std::unique_ptr<Entry>> entries_;
  const Entry* match(std::string_view path) const;
};

}  // namespace platform::http

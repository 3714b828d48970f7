// A server with trivial routes for load tests: POST /bench answers
// {"ok":true} after reading the body; POST /echo answers the body. A body
// that cannot be read gets 413 (over the limit) or 400.
//   bench_http_server [port] [workers]
#include <cstdio>
#include <cstdlib>

#include "platform/http/server.hpp"
#include "platform/json/write.hpp"
#include "platform/runtime/runtime.hpp"

namespace {

// A body that could not be read (too large, or the client went away) is
// refused rather than answered as if it had arrived whole.
platform::http::Response body_refusal(const platform::http::BodyError& error) {
  return platform::http::Response::text(error.over_limit() ? 413 : 400, error.message);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace platform;
  namespace asio = boost::asio;
  const auto port = static_cast<std::uint16_t>(argc > 1 ? std::atoi(argv[1]) : 0);
  const auto workers = static_cast<std::size_t>(argc > 2 ? std::atoi(argv[2]) : 0);
  runtime::Runtime rt(workers);
  http::Router router;
  static const std::string ok_reply = [] {
    std::string out;
    {
      platform::json::ObjectWriter reply(out);
      reply.field("ok", true);
    }
    return out;
  }();
  router.route("/bench", "POST", [](http::Request& req) -> asio::awaitable<http::Response> {
    auto body = co_await req.read_body();
    if (!body) co_return body_refusal(body.error());
    co_return http::Response::json(ok_reply);
  });
  router.route("/echo", "POST", [](http::Request& req) -> asio::awaitable<http::Response> {
    auto body = co_await req.read_body();
    if (!body) co_return body_refusal(body.error());
    co_return http::Response(200, std::move(req.body()));
  });
  auto bound = http::bind_listener(rt.executor(), "127.0.0.1", port);
  if (!bound) {
    std::fprintf(stderr, "bind failed: %s\n", bound.error().message.c_str());
    return 1;
  }
  std::printf("listening on 127.0.0.1:%u\n", bound.value().local_endpoint().port());
  std::fflush(stdout);
  http::ServerOptions options;
  options.one_thread = rt.worker_count() == 1;
  auto error = rt.block_on(
      http::serve(std::move(bound.value()), std::make_shared<const http::Router>(std::move(router)), options));
  std::fprintf(stderr, "server stopped: %s\n", error.c_str());
  return 1;
}

// One fuzz input = the bytes a client sends on one connection, followed by
// the end of its sending side. The server must answer or close, never crash,
// and the connection must end.
//
// Inputs are at most 64 KiB, but what the server meets beyond its 64 KiB
// buffers matters too (long fields, trailers, chunk headers, bodies): an
// input that starts with 0xFE is a repetition, the bytes
//   0xFE, count (two bytes, big-endian), scale, A, 0x00, B, 0x00, C
// standing for A, then B repeated count * (scale + 1) times, then C (at most
// 2 MiB in all). http.dict lists the framing tokens.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "platform/http/server.hpp"

namespace {

namespace asio = boost::asio;
using namespace platform::http;

std::shared_ptr<const Router> make_router() {
  Router r;
  r.route("/echo", "POST", [](Request& req) -> asio::awaitable<Response> {
    auto body = co_await req.read_body();
    if (!body) co_return Response::text(400, body.error().message);
    co_return Response(200, std::move(req.body()));
  });
  // A route with a small body limit, and the server's own limit below the
  // largest input: both ways of passing a limit are met.
  r.route(
      "/small", "POST",
      [](Request& req) -> asio::awaitable<Response> {
        auto body = co_await req.read_body();
        if (!body) co_return Response::text(body.error().over_limit() ? 413 : 400, body.error().message);
        co_return Response(200, std::move(req.body()));
      },
      100);
  r.route("/refuse", "POST", [](Request&) -> asio::awaitable<Response> { co_return Response::text(401, "no"); });
  r.route("/files/{id}", "GET", [](Request& req) -> asio::awaitable<Response> {
    co_return Response(200, *req.param("id"));
  });
  r.route("/files/{id}/lock", "PUT", [](Request&) -> asio::awaitable<Response> { co_return Response(204); });
  return std::make_shared<const Router>(std::move(r));
}

// The bytes an input stands for (see the top of the file).
std::string expand(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  if (size < 4 || data[0] != 0xFE) return std::string(in);
  const std::size_t count = (std::size_t{data[1]} << 8 | data[2]) * (std::size_t{data[3]} + 1);
  std::string_view rest = in.substr(4);
  const std::size_t a_end = rest.find('\0');
  if (a_end == std::string_view::npos) return std::string(rest);
  const std::string_view a = rest.substr(0, a_end);
  rest.remove_prefix(a_end + 1);
  const std::size_t b_end = rest.find('\0');
  const std::string_view b = rest.substr(0, b_end);
  const std::string_view c = b_end == std::string_view::npos ? std::string_view() : rest.substr(b_end + 1);
  constexpr std::size_t kMax = 2u << 20;
  std::string out(a);
  for (std::size_t i = 0; i < count && !b.empty() && out.size() + b.size() <= kMax; ++i) out += b;
  out += c;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto router = make_router();
  if (size > 64 * 1024) return 0;
  const std::string bytes = expand(data, size);
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;

  asio::io_context ioc(1);
  asio::ip::tcp::socket server(ioc);
  boost::system::error_code ec;
  server.assign(asio::ip::tcp::v4(), fds[0], ec);
  if (ec) {
    ::close(fds[0]);
    ::close(fds[1]);
    return 0;
  }
  // The client: send everything, end the sending side, read until the server closes.
  // The client reads while it sends, as a real one does: a large answer
  // must not stall the sending of a large request.
  std::thread sender([fd = fds[1], &bytes] {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
  });
  std::thread client([fd = fds[1], &sender] {
    char buf[16384];
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
    sender.join();
    ::close(fd);
  });
  ServerOptions options;
  options.max_body_bytes = 1u << 20;
  asio::co_spawn(ioc, serve_connection(std::move(server), router, options), asio::detached);
  ioc.run();
  client.join();
  return 0;
}

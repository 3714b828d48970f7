// One fuzz input = the bytes a client sends on one connection, followed by
// the end of its sending side. The server must answer or close, never crash,
// and the connection must end.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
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
    if (!body) co_return Response::text(400, body.error());
    co_return Response(200, std::move(req.body()));
  });
  r.route("/refuse", "POST", [](Request&) -> asio::awaitable<Response> { co_return Response::text(401, "no"); });
  r.route("/files/{id}", "GET", [](Request& req) -> asio::awaitable<Response> {
    co_return Response(200, *req.param("id"));
  });
  r.route("/files/{id}/lock", "PUT", [](Request&) -> asio::awaitable<Response> { co_return Response(204); });
  return std::make_shared<const Router>(std::move(r));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto router = make_router();
  if (size > 64 * 1024) return 0;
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
  std::thread client([fd = fds[1], data, size] {
    std::size_t sent = 0;
    while (sent < size) {
      const auto n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    char buf[4096];
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
    ::close(fd);
  });
  asio::co_spawn(ioc, serve_connection(std::move(server), router, ServerOptions{}), asio::detached);
  ioc.run();
  client.join();
  return 0;
}

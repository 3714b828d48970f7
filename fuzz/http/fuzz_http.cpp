// One fuzz input = the bytes a client sends on one connection, followed by
// the end of its sending side. The server must answer or close, never crash,
// and the connection must end.
//
// Inputs are at most 64 KiB, but what the server meets beyond its 64 KiB
// buffers matters too (long fields, trailers, chunk headers, bodies): an
// input that starts with 0xFE is a repetition, the bytes
//   0xFE, count (two bytes, big-endian), scale, A, 0x00, B, 0x00, C
// standing for A, then B repeated count * (scale + 1) times, then C (at most
// 128 KiB in all: past every 64 KiB buffer and the server's body limit, yet
// an input costs milliseconds, not the seconds that tens of thousands of
// pipelined requests would take). http.dict lists the framing tokens.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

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

// Writes the bytes an input stands for (see the top of the file) into `out`,
// whose memory is kept from input to input.
void expand(const std::uint8_t* data, std::size_t size, std::string& out) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  out.clear();
  if (size < 4 || data[0] != 0xFE) {
    out.assign(in);
    return;
  }
  const std::size_t count = (std::size_t{data[1]} << 8 | data[2]) * (std::size_t{data[3]} + 1);
  std::string_view rest = in.substr(4);
  const std::size_t a_end = rest.find('\0');
  if (a_end == std::string_view::npos) {
    out.assign(rest);
    return;
  }
  const std::string_view a = rest.substr(0, a_end);
  rest.remove_prefix(a_end + 1);
  const std::size_t b_end = rest.find('\0');
  const std::string_view b = rest.substr(0, b_end);
  const std::string_view c = b_end == std::string_view::npos ? std::string_view() : rest.substr(b_end + 1);
  constexpr std::size_t kMax = 128u << 10;
  const std::size_t repeats = b.empty() ? 0 : std::min(count, (kMax - a.size()) / b.size());
  out.reserve(a.size() + repeats * b.size() + c.size());
  out += a;
  // The repeated part is built by doubling what is there: a few copies,
  // not one append per repetition.
  if (repeats != 0) out += b;
  for (std::size_t done = 1; done < repeats;) {
    const std::size_t more = std::min(done, repeats - done);
    out.append(out, a.size(), more * b.size());
    done += more;
  }
  out += c;
}

// The client, on the same io_context as the server: it sends everything and
// then ends its sending side, and reads while it sends, as a real one does
// (a large answer must not stall the sending of a large request), until the
// server closes.
asio::awaitable<void> send_all(asio::local::stream_protocol::socket& client, const std::string& bytes) {
  boost::system::error_code ec;
  co_await asio::async_write(client, asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, ec));
  client.shutdown(asio::socket_base::shutdown_send, ec);
}

asio::awaitable<void> read_until_closed(asio::local::stream_protocol::socket& client) {
  static char buf[16384];
  for (;;) {
    boost::system::error_code ec;
    co_await client.async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto router = make_router();
  // One io_context for the whole run, on this thread: an input costs its
  // parsing and a few socket calls, no thread or event loop of its own.
  static asio::io_context ioc(1);
  if (size > 64 * 1024) return 0;
  static std::string bytes;
  expand(data, size, bytes);
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) return 0;

  asio::ip::tcp::socket server(ioc);
  asio::local::stream_protocol::socket client(ioc);
  boost::system::error_code ec;
  server.assign(asio::ip::tcp::v4(), fds[0], ec);
  if (ec) {
    ::close(fds[0]);
    ::close(fds[1]);
    return 0;
  }
  client.assign(asio::local::stream_protocol(), fds[1], ec);
  if (ec) {
    ::close(fds[1]);
    return 0;
  }
  ServerOptions options;
  options.max_body_bytes = 96u << 10;  // past the 64 KiB buffers, below the largest input
  asio::co_spawn(ioc, serve_connection(std::move(server), router, options), asio::detached);
  asio::co_spawn(ioc, send_all(client, bytes), asio::detached);
  asio::co_spawn(ioc, read_until_closed(client), asio::detached);
  ioc.restart();
  ioc.run();
  return 0;
}

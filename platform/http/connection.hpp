// Internal to platform_http: the two protocol engines behind serve_connection.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "platform/http/server.hpp"

namespace platform::http::detail {

// Most bytes an HTTP/1 connection holds unparsed: a request head, a chunk
// header or a trailer, and what a pipelining client sent ahead.
inline constexpr std::size_t kMaxBuffered = 64 * 1024;

// Closes a connection that stalls. The connection's coroutine says what it
// waits for; a timer on the connection's strand checks now and then and
// closes the socket once the wait has lasted longer than its limit. Cheap
// per request: a phase change is a clock read.
//
// A reply waits (Send) for the peer to take its bytes, and it is the peer's
// side that says whether it does: each look reads from the kernel how many
// bytes of the connection the peer has taken so far, and any more than at
// the last look starts the wait over. A write that completes says nothing
// of that (the kernel takes a large write only as its send buffer drains,
// which on loopback means megabytes), nor do frames the peer sends.
//
// A wait for the peer's bytes (Idle, Head, Body) does not start while the
// peer still has bytes of a reply to take: until it has taken the last
// one, the connection waits for that (timed as Send, each byte taken
// starting it over), so a keep-alive connection idles from the end of the
// last reply the peer read, not from the end of the server's last write.
class Watchdog : public std::enable_shared_from_this<Watchdog> {
 public:
  // Idle: between requests; Head: a request head arriving; Body: a request
  // body arriving; Send: bytes of a reply waiting for the peer to take them;
  // Busy: nothing is timed for the connection as a whole (a handler runs, a
  // reply's next piece is made, or the HTTP/2 engine times its streams'
  // waits itself, see `on_look`).
  enum class Phase { Idle, Head, Body, Send, Busy };
  Watchdog(boost::asio::ip::tcp::socket& socket, const ServerOptions& options);
  ~Watchdog();

  void start();
  // Starts a wait of `phase` now (Busy: nothing is timed).
  void set(Phase phase) {
    phase_ = phase;
    since_ = Clock::now();
  }
  Phase phase() const { return phase_; }
  // Bytes arrived from the peer: the wait starts over.
  void progress() { since_ = Clock::now(); }
  // The socket moved (to the HTTP/2 engine).
  void attach(boost::asio::ip::tcp::socket& socket) { socket_ = &socket; }
  // Runs at each look, before the connection's own wait is judged (the
  // HTTP/2 engine times each stream's waits there).
  void on_look(std::function<void()> look) { look_ = std::move(look); }
  // Runs when an Idle wait has lasted too long, instead of closing the
  // socket: true when the engine ends the connection itself (HTTP/2 sends
  // GOAWAY first); the goodbye is then timed as a reply.
  void on_idle_out(std::function<bool()> goodbye) { goodbye_ = std::move(goodbye); }
  // The connection is over: the timer stops and the socket is forgotten.
  void stop();

 private:
  using Clock = std::chrono::steady_clock;
  void arm();
  void check();

  boost::asio::ip::tcp::socket* socket_;
  boost::asio::steady_timer timer_;
  std::chrono::milliseconds limits_[4];  // Idle, Head, Body, Send
  std::chrono::milliseconds interval_;
  std::function<void()> look_;
  std::function<bool()> goodbye_;
  Phase phase_ = Phase::Head;
  Clock::time_point since_ = Clock::now();
  std::uint64_t taken_ = 0;  // bytes the peer had taken at the last look
};

// Serves HTTP/1.x on `socket`; `buffer` holds bytes already read from it.
// Handlers run inline; a peer that goes away while one runs makes the
// engine emit a terminal cancellation on `handler_cancel`, which must be
// bound to the slot of the coroutine the engine runs on.
boost::asio::awaitable<void> serve_http1(boost::asio::ip::tcp::socket socket, boost::beast::flat_buffer buffer,
                                         std::shared_ptr<const Router> router, ServerOptions options,
                                         std::shared_ptr<Watchdog> watchdog,
                                         boost::asio::cancellation_signal& handler_cancel);

// Serves HTTP/2 on `socket`; `initial` holds bytes already read from it,
// starting with the client preface.
boost::asio::awaitable<void> serve_h2(boost::asio::ip::tcp::socket socket, std::string initial,
                                      std::shared_ptr<const Router> router, ServerOptions options,
                                      std::shared_ptr<Watchdog> watchdog);

// Makes room in `body` for `more` bytes as a growing string would (doubling),
// but never beyond `limit`: a body that ends at its limit holds no more
// memory than that.
inline void grow_within_limit(std::string& body, std::size_t more, std::size_t limit) {
  const std::size_t need = body.size() + more;
  if (need <= body.capacity()) return;
  body.reserve(std::max(need, std::min(body.capacity() * 2, limit)));
}

// Removes fields the server owns (framing and connection management) from a
// handler's response: Content-Length, Transfer-Encoding, Connection,
// Keep-Alive, Upgrade, Proxy-Connection.
bool is_server_owned_header(std::string_view name);

// True when a handler's header field can be sent as is: the name is an HTTP
// token and the value has no CR, LF or NUL (which would let a value coming
// from elsewhere add fields or end the head). Other fields are dropped.
bool is_sendable_header(std::string_view name, std::string_view value);

// Writes the head of `res` as the answer to a request of HTTP `version`
// (10 for 1.0, 11 for 1.1) into `out`: the status line with the standard
// reason phrase, the handler's sendable fields as given (values without
// surrounding blanks), "Connection" when the connection's fate differs from
// the version's default, and "Content-Length" unless the status has no body.
void render_head(std::string& out, const Response& res, unsigned version, bool keep_alive);

// The service's own answer to a request it refuses before any handler (a
// head too large, a malformed one), the same on HTTP/1.1 and HTTP/2: the
// status alone, with an empty body.
inline Response error_response(unsigned status) { return Response(status); }

// The answer when a handler ends with an exception instead of a response: 500,
// with the plain text "out of memory" when the memory the request needed
// could not be had (reading or decoding its body, say), else with an empty
// body. Building the text needs a little memory itself; without it the
// answer is the bare 500.
inline Response failed_handler_response(const std::exception_ptr& failure) noexcept {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    try {
      return Response::text(500, "out of memory");
    } catch (...) {
    }
  } catch (...) {
  }
  return Response(500);
}

// A status a handler may send (100..999); others are answered as 500.
inline bool is_valid_status(unsigned status) { return status >= 100 && status <= 999; }

// True for statuses that never carry a body (1xx, 204, 304).
inline bool status_without_body(unsigned status) {
  return (status >= 100 && status < 200) || status == 204 || status == 304;
}

}  // namespace platform::http::detail

// HTTP server: HTTP/1.1 (keep-alive) and cleartext HTTP/2 with prior
// knowledge on the same port.
//
//   platform::runtime::Runtime rt;                       // one worker per CPU
//   auto listener = platform::http::bind_listener(rt.executor(), "127.0.0.1", port);
//   if (!listener) die(listener.error().message);        // e.g. "Address already in use"
//   auto router = std::make_shared<const Router>(build_routes());
//   auto failure = rt.block_on(platform::http::serve(std::move(listener.value()), router));
//
// Every accepted connection runs on its own coroutine, on its own strand of
// the acceptor's io_context. The first bytes decide the protocol: a connection
// that starts with the HTTP/2 client preface "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"
// speaks HTTP/2, any other speaks HTTP/1.x. Malformed input never stops the
// process: HTTP/1 gets a 400 where an answer is still possible and the
// connection is closed; HTTP/2 errors close the stream or the connection as
// the protocol says. Empty lines (CRLF) before an HTTP/1 request line are
// skipped, as many as a head may hold. An HTTP/1 request's body is framed
// by its head alone, by Content-Length or by Transfer-Encoding with chunked
// as its one coding (whose framing ends every line with CRLF: a bare LF
// there fails the body at once, as any malformed chunk does); any other framing (501 after a coding the server does
// not decode, else 400), and a Host that HTTP/1.1 leaves out, that comes
// twice or that is no host (400), are refused from the head, before any
// handler, and the connection is closed without a byte after the head read
// as a request.
//
// Request bodies are read only when the handler calls `Request::read_body`,
// and only up to the request's body limit (`ServerOptions::max_body_bytes`,
// or the matched route's own): a body beyond it is refused without being
// held (a chunk whose size line takes it beyond, at that line), and on
// HTTP/1.1 the connection is closed after the answer. On HTTP/1.1 a body the handler left unread is never
// taken for the next request: when at most 64 KiB of it remain, they are read
// and dropped after the answer and the connection is kept; a larger rest
// makes the response carry "Connection: close" and the connection is closed
// after it (the rest of the body is drained for a moment first, so that the
// client sees the answer rather than a reset). A chunked rest tells its
// length only at its end: it is dropped before the answer as far as it has
// come, and the connection is kept only when it ended there within 64 KiB,
// so that the answer says whether it is. A chunked body's trailer is
// bounded like the request head: a longer one fails the body read.
// On HTTP/2 a response that is complete while the request's body is still
// coming (a refusal, or a handler that answered without reading it) is
// followed by RST_STREAM(NO_ERROR) once more than 64 KiB of that body has
// come after it: the client stops sending, and what it had in flight is
// received and dropped. A small body still on its way finishes quietly.
//
// Every wait for the peer is timed (see `ServerOptions`): a request head
// that does not arrive in time, a body that stops progressing, a reply the
// peer stops taking, a keep-alive connection idle for too long. The time a
// handler takes is never held against the connection, nor is a reply the
// peer keeps reading cut, however slowly it reads. Closing the connection
// ends the reply and frees what it held (a streamed body's source is
// dropped). On HTTP/2 a stream that waits too long for the peer (its
// request not ended, its reply held back by its own window) is reset on
// its own and the connection lives on; the connection ends, with GOAWAY
// where it can, only when it waits as a whole.
//
// Client disconnects cancel the handler: when an HTTP/1.1 peer closes or
// resets the connection while its handler runs (once the request body has
// been read), or an HTTP/2 peer resets the stream or closes the connection,
// the handler's coroutine receives a terminal Asio cancellation. Its current
// await completes with `operation_aborted` (thrown by `use_awaitable`), so the
// coroutine unwinds and its RAII guards run; no response is sent. Awaits that
// ignore cancellation delay this until they complete. Layers or handlers that
// catch exceptions must let that one through (rethrow it), or check
// `(co_await boost::asio::this_coro::cancellation_state).cancelled()`.
// The disconnect watch on HTTP/1.1 reads ahead on the socket. An end of input
// there may be a client that only half-closed its side after sending the
// request (shutdown(SHUT_WR)) and still waits for the answer: it counts as a
// disconnect only once a write fails. The watch then probes the peer with
// interim "100 Continue" responses (HTTP/1.1 clients must accept those); a
// peer that closed both directions answers the first with a reset, so the
// next write fails and the handler is cancelled. The half-closed client gets
// its answer and the connection is closed after it.
//
// A handler that throws answers 500 with an empty body (and the HTTP/1
// connection is closed).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "platform/http/router.hpp"
#include "platform/result/result.hpp"

namespace platform::http {

struct BindError {
  int code = 0;          // operating-system error number
  std::string message;   // operating-system text, e.g. "Address already in use"
};

// A bound, listening socket or the reason it could not be made.
using BindResult = platform::Result<boost::asio::ip::tcp::acceptor, BindError>;

// Opens, binds and listens on `host`:`port` (an IP address, IPv4 or IPv6).
// Port 0 lets the operating system choose; read it back with
// `acceptor.local_endpoint().port()`.
BindResult bind_listener(const boost::asio::any_io_executor& ex, std::string_view host, std::uint16_t port);

struct ServerOptions {
  // Largest HTTP/1 request head (request line and header fields), and the
  // largest HTTP/2 header list of one request (advertised as
  // SETTINGS_MAX_HEADER_LIST_SIZE); beyond it: 431 on both (a trailer
  // beyond it resets its HTTP/2 stream).
  // HTTP/1 heads (and chunked trailers) are held in a buffer of at most
  // 64 KiB, so a larger value does not raise the HTTP/1 limit.
  std::size_t max_header_bytes = 64 * 1024;
  // HTTP/1.x: a connection is closed when a request head has not fully
  // arrived within `head_timeout` (counted from the accept, or from the
  // first byte of a keep-alive request), when a request body the handler
  // reads (or the drain of a small unread rest) receives nothing for
  // `body_timeout`, when the peer takes no byte of a reply for
  // `send_timeout`, or when it waits for the next request longer than
  // `idle_timeout`. While a handler runs, or the next piece of a streamed
  // reply is being made, nothing is timed.
  //
  // A reply moves only by what the peer takes of it: the bytes of the
  // connection the peer's side has acknowledged, as the kernel counts them
  // (Linux's TCP_INFO), read a few times per timeout. A reader that keeps
  // taking bytes, however slowly and in however small pieces, is never cut;
  // its kernel takes bytes in as its program frees room in the receive
  // buffer (about half of it at a time), and that is what the server sees.
  // Completed writes and frames the peer sends do not count, so a peer that
  // stops reading is cut even if it keeps sending. A wait for the peer's
  // bytes (idle, head, body) starts only once the peer has taken every byte
  // written before it; until then the connection waits for that, timed as
  // a reply.
  //
  // HTTP/2: the preface has `head_timeout`, and so has a header block once
  // begun (nothing else may come meanwhile: the connection ends with
  // GOAWAY). Each stream times its own waits, whatever else the connection
  // carries (PING, SETTINGS and their answers, other streams): a request
  // not ended (no END_STREAM) that receives no body byte or trailer field
  // for `body_timeout`, or a reply held back by its own window none of
  // whose frames the peer takes and whose window it does not reopen for
  // `send_timeout`, has its stream reset (RST_STREAM, CANCEL; NO_ERROR when
  // its answer went out whole), what it held freed and its handler
  // cancelled; the connection lives on. A reply held back by the
  // connection's window alone moves while the connection's replies do (the
  // peer takes frames of any of them, or reopens the connection's window);
  // when they move nothing for `send_timeout` the connection ends with
  // GOAWAY, and so it does after `idle_timeout` with no stream (any frame
  // starts that wait over). Bytes waiting on the socket that the peer takes
  // none of for `send_timeout` close the connection at once.
  std::chrono::milliseconds head_timeout{std::chrono::seconds(60)};
  std::chrono::milliseconds body_timeout{std::chrono::seconds(60)};
  std::chrono::milliseconds send_timeout{std::chrono::seconds(60)};
  std::chrono::milliseconds idle_timeout{std::chrono::minutes(10)};
  // The acceptor's io_context is run by one thread: connections then run on
  // its executor directly, without a strand per connection.
  bool one_thread = false;
  // Default limit of a request body (a route may set its own, see Router).
  std::size_t max_body_bytes = kDefaultMaxBodyBytes;
  // Concurrent streams an HTTP/2 client may open on one connection; one
  // opened beyond them is refused alone (RST_STREAM, REFUSED_STREAM).
  std::uint32_t max_concurrent_streams = 256;
};

// Accepts connections until a fatal accept error, and serves each with
// `router`. Transient accept failures (too many open files, aborted
// connections) are waited out. Returns the error text of a fatal failure.
boost::asio::awaitable<std::string> serve(boost::asio::ip::tcp::acceptor acceptor,
                                          std::shared_ptr<const Router> router, ServerOptions options = {});

// Serves one accepted connection (protocol detection included). `serve` uses
// it; exposed for tests and custom accept loops. Must be started on a strand
// (or an executor that runs one thing at a time for this connection).
boost::asio::awaitable<void> serve_connection(boost::asio::ip::tcp::socket socket,
                                              std::shared_ptr<const Router> router, ServerOptions options);

}  // namespace platform::http

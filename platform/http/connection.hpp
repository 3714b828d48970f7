// Internal to platform_http: the two protocol engines behind serve_connection.
#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "platform/http/server.hpp"

namespace platform::http::detail {

// Serves HTTP/1.x on `socket`; `buffer` holds bytes already read from it.
boost::asio::awaitable<void> serve_http1(boost::asio::ip::tcp::socket socket, boost::beast::flat_buffer buffer,
                                         std::shared_ptr<const Router> router, ServerOptions options);

// Serves HTTP/2 on `socket`; `initial` holds bytes already read from it,
// starting with the client preface.
boost::asio::awaitable<void> serve_h2(boost::asio::ip::tcp::socket socket, std::string initial,
                                      std::shared_ptr<const Router> router, ServerOptions options);

// Removes fields the server owns (framing and connection management) from a
// handler's response: Content-Length, Transfer-Encoding, Connection,
// Keep-Alive, Upgrade, Proxy-Connection.
bool is_server_owned_header(std::string_view name);

// True when a handler's header field can be sent as is: the name is an HTTP
// token and the value has no CR, LF or NUL (which would let a value coming
// from elsewhere add fields or end the head). Other fields are dropped.
bool is_sendable_header(std::string_view name, std::string_view value);

// A status a handler may send (100..999); others are answered as 500.
inline bool is_valid_status(unsigned status) { return status >= 100 && status <= 999; }

// True for statuses that never carry a body (1xx, 204, 304).
inline bool status_without_body(unsigned status) {
  return (status >= 100 && status < 200) || status == 204 || status == 304;
}

}  // namespace platform::http::detail

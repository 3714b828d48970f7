#include "platform/http/server.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>

#include "platform/http/connection.hpp"
#include "platform/http/socket_taken.hpp"
#include "platform/text/ascii.hpp"

namespace platform::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using asio::ip::tcp;
using boost::system::error_code;

namespace detail {

bool is_server_owned_header(std::string_view name) {
  return text::iequals(name, "content-length") || text::iequals(name, "transfer-encoding") || text::iequals(name, "connection") ||
         text::iequals(name, "keep-alive") || text::iequals(name, "upgrade") || text::iequals(name, "proxy-connection");
}

bool is_sendable_header(std::string_view name, std::string_view value) {
  if (name.empty()) return false;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    const bool token = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                       std::string_view("!#$%&'*+-.^_`|~").find(ch) != std::string_view::npos;
    if (!token) return false;
  }
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

void render_head(std::string& out, const Response& res, unsigned version, bool keep_alive) {
  const unsigned code = res.status;
  out.clear();
  out += "HTTP/";
  out += static_cast<char>('0' + version / 10);
  out += '.';
  out += static_cast<char>('0' + version % 10);
  out += ' ';
  out += static_cast<char>('0' + code / 100);
  out += static_cast<char>('0' + code / 10 % 10);
  out += static_cast<char>('0' + code % 10);
  out += ' ';
  const auto reason = bhttp::obsolete_reason(static_cast<bhttp::status>(code));
  out.append(reason.data(), reason.size());
  out += "\r\n";
  for (const auto& h : res.headers) {
    if (is_server_owned_header(h.name) || !is_sendable_header(h.name, h.value)) continue;
    const std::string_view value = text::trim_blanks(h.value);
    out += h.name;
    out += ": ";
    out += value;
    out += "\r\n";
  }
  if (version < 11) {
    if (keep_alive) out += "Connection: keep-alive\r\n";
  } else if (!keep_alive) {
    out += "Connection: close\r\n";
  }
  if (!status_without_body(code)) {
    if (res.stream && !res.stream_length) {
      if (version >= 11) out += "Transfer-Encoding: chunked\r\n";
    } else {
      char digits[24];
      const auto end =
          std::to_chars(digits, digits + sizeof digits, res.stream ? *res.stream_length : res.body.size()).ptr;
      out += "Content-Length: ";
      out.append(digits, end);
      out += "\r\n";
    }
  }
  out += "\r\n";
}

namespace {

// Bytes of a registered name besides percent escapes: unreserved and
// sub-delims.
constexpr auto kRegNameBytes = [] {
  std::array<bool, 256> table{};
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) table[c] = table[c - 'a' + 'A'] = true;
  for (const char c : std::string_view("-._~!$&'()*+,;=")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// An IP address inside square brackets: IPv6, or the "v" form kept for
// later versions.
bool is_ip_literal(std::string_view inside) {
  if (inside.size() > 1 && (inside[0] == 'v' || inside[0] == 'V')) {
    const auto dot = inside.find('.');
    if (dot == std::string_view::npos || dot == 1 || dot + 1 == inside.size()) return false;
    return std::all_of(inside.begin() + 1, inside.begin() + dot, is_hex_digit) &&
           std::all_of(inside.begin() + dot + 1, inside.end(),
                       [](char c) { return c == ':' || kRegNameBytes[static_cast<unsigned char>(c)]; });
  }
  char address[INET6_ADDRSTRLEN];
  if (inside.size() >= sizeof address) return false;
  std::memcpy(address, inside.data(), inside.size());
  address[inside.size()] = '\0';
  in6_addr parsed;
  return ::inet_pton(AF_INET6, address, &parsed) == 1;
}

// True when `value` is a Host field value: a host (an IP literal in
// brackets, or a registered name, which an IPv4 address is too, and which
// may be empty), then optionally ":" and a port of digits.
bool is_valid_host(std::string_view value) {
  std::string_view port;
  if (!value.empty() && value.front() == '[') {
    const auto close = value.find(']');
    if (close == std::string_view::npos || !is_ip_literal(value.substr(1, close - 1))) return false;
    port = value.substr(close + 1);
    if (!port.empty() && port.front() != ':') return false;
  } else {
    const auto colon = value.find(':');
    const std::string_view name = value.substr(0, colon);
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (name[i] == '%') {
        if (i + 2 >= name.size() || !is_hex_digit(name[i + 1]) || !is_hex_digit(name[i + 2])) return false;
        i += 2;
      } else if (!kRegNameBytes[static_cast<unsigned char>(name[i])]) {
        return false;
      }
    }
    if (colon != std::string_view::npos) port = value.substr(colon);
  }
  if (!port.empty()) port.remove_prefix(1);
  return std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

constexpr std::size_t kPipelineBufferLimit = kMaxBuffered - 4096;
constexpr std::size_t kDrainLimit = 64 * 1024;
constexpr auto kLingerTime = std::chrono::seconds(1);
// Interim answer that probes a peer whose input ended while its handler runs.
constexpr std::string_view kContinueProbe = "HTTP/1.1 100 Continue\r\n\r\n";
constexpr auto kFirstProbeDelay = std::chrono::milliseconds(50);
constexpr auto kMaxProbeDelay = std::chrono::milliseconds(5000);

// The empty lines (CRLF) a client sends before a request line, which a
// server skips (RFC 9112 2.2: some clients end a POST body with one). They
// are part of the request's head as far as its limits go: timed with it (or,
// between requests, as the idle wait) and counted against its size, so that
// once more of them have come than a head may hold the rest is left to the
// parser, which refuses it as a malformed request line.
class EmptyLines {
 public:
  explicit EmptyLines(std::size_t limit) : limit_(limit) {}

  // Drops the empty lines at the start of `buffer`, within the limit. True
  // when what the buffer starts with is for the parser; false when it is
  // empty, or holds only a CR whose LF may still come.
  bool skip(beast::flat_buffer& buffer) {
    const auto data = buffer.cdata();
    const auto* bytes = static_cast<const char*>(data.data());
    std::size_t n = 0;
    while (n + 1 < data.size() && bytes[n] == '\r' && bytes[n + 1] == '\n' && skipped_ + n < limit_) n += 2;
    skipped_ += n;
    const std::size_t left = data.size() - n;
    const bool ready = left > 1 || (left == 1 && (bytes[n] != '\r' || skipped_ >= limit_));
    buffer.consume(n);
    return ready;
  }

 private:
  std::size_t limit_;
  std::size_t skipped_ = 0;
};

// Visits the elements of a comma-separated field value in order, each
// without its surrounding blanks, empty ones skipped; `visit` returning
// false stops the walk. False when it was stopped.
template <class Visit>
bool each_list_element(std::string_view value, Visit visit) {
  for (;;) {
    const auto comma = value.find(',');
    const std::string_view element = text::trim_blanks(value.substr(0, comma));
    if (!element.empty() && !visit(element)) return false;
    if (comma == std::string_view::npos) return true;
    value.remove_prefix(comma + 1);
  }
}

// Whether a comma-separated field value lists `token` (compared without case).
bool header_has_token(std::string_view value, std::string_view token) {
  return !each_list_element(value, [token](std::string_view element) { return !text::iequals(element, token); });
}

// The transfer codings a request's Transfer-Encoding lines list, in order
// across the lines, as far as framing needs them.
struct TransferCodings {
  bool present = false;
  std::uint32_t count = 0;
  std::uint32_t chunked = 0;
  bool chunked_last = false;

  void add(std::string_view list) {
    present = true;
    each_list_element(list, [this](std::string_view coding) {
      chunked_last = text::iequals(coding, "chunked");
      count += 1;
      chunked += chunked_last ? 1 : 0;
      return true;
    });
  }
};

// What a request head says of its framing and its Host, gathered as its
// fields arrive.
struct HeadFraming {
  unsigned version = 11;
  TransferCodings codings;
  bool has_length = false;
  std::uint8_t hosts = 0;  // Host lines, counted up to 2
  bool host_valid = false;
  bool parsed_as_chunked = false;  // the parser reads the body as chunked
};

// The status a request head is refused with, 0 when it is served. Its
// body's length must follow from the head alone, and in one way only:
// Transfer-Encoding is taken only as a single "chunked" (after a coding the
// server does not decode: 501; not last, twice or missing: 400) and never
// beside Content-Length nor on HTTP/1.0, where it leaves the length in
// doubt (400). Every HTTP/1.1 request names its Host, and no request names
// it twice or with a value that is no host (400). An empty Host is a
// host's empty name and is served: the server does not route by host.
unsigned head_refusal(const HeadFraming& h) {
  if (h.hosts > 1 || (h.hosts == 1 && !h.host_valid) || (h.hosts == 0 && h.version >= 11)) return 400;
  if (!h.codings.present) return 0;
  if (h.version < 11 || h.has_length || !h.codings.chunked_last || h.codings.chunked > 1) return 400;
  if (h.codings.count > 1) return 501;
  // A list that is only "chunked" to one reader but not to the other is refused.
  return h.parsed_as_chunked ? 0 : 400;
}

// Parses one HTTP/1 request straight into a `Request`: the request line
// and the head's fields (values without surrounding blanks) as they arrive,
// the body into a string. Trailer fields are read and dropped. A declared
// Content-Length reserves at most kMaxReserve up front: the length is the
// client's claim, and an absurd one must not become one huge allocation
// before a byte has arrived; larger bodies grow as they arrive.
class Parser final : public bhttp::basic_parser<true> {
 public:
  static constexpr std::uint64_t kMaxReserve = 64ull << 20;
  static constexpr std::size_t kUsualFields = 12;  // room for a typical head without regrowing

  explicit Parser(Request& req) : req_(req) { req_.reserve_headers(kUsualFields); }

  unsigned version() const { return version_; }
  // The status a head that Beast read whole is refused with for its framing
  // or its Host (see head_refusal), 0 when it was not.
  unsigned refusal() const { return refusal_; }
  // The request line was read (a head too large before its end asks for 414).
  bool request_line_read() const { return request_line_read_; }
  bool head_request() const { return method_ == bhttp::verb::head; }
  bool expect_continue() const { return expect_continue_; }
  std::string& body() { return body_; }
  // Most body bytes kept; more fails the body with error::body_limit.
  void limit_body(std::size_t limit) { limit_ = limit; }
  // From now on body bytes are counted and dropped.
  void discard_body() {
    discarding_ = true;
    body_.clear();
  }
  std::uint64_t dropped() const { return dropped_; }

  // Parses body bytes as `put` does, and refuses a bare LF in chunked
  // framing (error::bad_chunk). Chunked framing (the size lines, the CRLF
  // after each chunk's data, the last chunk and the trailer) ends every
  // line with CRLF. Beast refuses a lone LF at some of those places but
  // takes it as an ordinary byte at others, and then waits for a CRLF that
  // may never come (after the last chunk, in the trailer): the client would
  // get no answer until the body timeout. Every byte Beast reads that is
  // not chunk data is framing, as are the bytes it holds back while it
  // waits for the rest of a line; each is looked at once.
  std::size_t put_body(asio::const_buffer buffer, error_code& ec) {
    if (!chunked()) return put(buffer, ec);
    const char* begin = static_cast<const char*>(buffer.data());
    const char* end = begin + buffer.size();
    framing_begin_ = begin;
    framing_from_ = begin + std::min<std::size_t>(framing_held_, buffer.size());
    framing_held_ = 0;
    const std::size_t used = put(buffer, ec);
    if (ec == bhttp::error::body_limit) return used;
    // Done: what follows is the next request's. Else Beast took every byte
    // of chunk data there was, and what it left is framing. Where Beast
    // refused the framing itself, a bare LF in it is named the same way.
    const char* framing_end = is_done() && !ec ? begin + used : end;
    if (bare_lf_in_framing(framing_end)) {
      ec = bhttp::error::bad_chunk;
      return used;
    }
    if (!is_done()) framing_held_ = static_cast<std::size_t>(end - (begin + used));
    return used;
  }

 private:
  // Whether the framing bytes from framing_from_ to `to` hold an LF not
  // preceded by a CR. The byte before the buffer's first one is never a CR
  // of framing (Beast holds back a line until it has ended).
  bool bare_lf_in_framing(const char* to) {
    for (const char* p = framing_from_; p < to; ++p) {
      if (*p == '\n' && (p == framing_begin_ || p[-1] != '\r')) return true;
    }
    framing_from_ = to;
    return false;
  }

  void on_request_impl(bhttp::verb method, beast::string_view method_str, beast::string_view target, int version,
                       error_code& ec) override {
    method_ = method;
    version_ = static_cast<unsigned>(version);
    request_line_read_ = true;
    req_.set_line(std::string(method_str), std::string(target));
    ec = {};
  }
  void on_response_impl(int, beast::string_view, int, error_code& ec) override { ec = {}; }
  void on_field_impl(bhttp::field name, beast::string_view name_string, beast::string_view value,
                     error_code& ec) override {
    ec = {};
    if (in_trailer_) return;
    value = text::trim_blanks(value);
    switch (name) {
      case bhttp::field::expect:
        if (!seen_expect_) {
          seen_expect_ = true;
          expect_continue_ = version_ >= 11 && text::iequals(value, "100-continue");
        }
        break;
      case bhttp::field::host:
        framing_.hosts += framing_.hosts < 2 ? 1 : 0;
        framing_.host_valid = is_valid_host(value);
        break;
      case bhttp::field::transfer_encoding:
        framing_.codings.add(value);
        break;
      case bhttp::field::content_length:
        framing_.has_length = true;
        break;
      default:
        break;
    }
    req_.add_header(std::string(name_string), std::string(value));
  }
  // The whole head is read and nothing of the body yet: a head whose
  // framing or Host is refused ends the parse here, so that no byte after
  // it is ever read as a body or as another request.
  void on_header_impl(error_code& ec) override {
    in_trailer_ = true;
    framing_.version = version_;
    framing_.parsed_as_chunked = chunked();
    refusal_ = head_refusal(framing_);
    ec = {};
    if (refusal_ != 0) ec = bhttp::error::bad_transfer_encoding;  // answered with refusal()
  }
  void on_body_init_impl(const boost::optional<std::uint64_t>& length, error_code& ec) override {
    declared_ = length ? *length : 0;  // reserved when the first bytes come (a dropped body never is)
    ec = {};
  }
  std::size_t on_body_impl(beast::string_view data, error_code& ec) override {
    ec = {};
    if (discarding_) {
      dropped_ += data.size();
      return data.size();
    }
    if (passes_limit(data.size())) {
      refuse_body(ec);
      return 0;
    }
    if (declared_ != 0) {
      body_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>({declared_, kMaxReserve, limit_})));
      declared_ = 0;
    }
    grow_within_limit(body_, data.size(), limit_);
    body_.append(data.data(), data.size());
    ec = {};
    return data.size();
  }
  // A chunk's size line tells how far the chunk takes the body: one that
  // takes it past the limit fails the body there, before its data comes.
  void on_chunk_header_impl(std::uint64_t size, beast::string_view, error_code& ec) override {
    ec = {};
    if (!discarding_ && passes_limit(size)) refuse_body(ec);
  }
  std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view data, error_code& ec) override {
    // What came before this data since the last look is framing.
    if (framing_from_ != nullptr && bare_lf_in_framing(data.data())) {
      ec = bhttp::error::bad_chunk;
      return 0;
    }
    const std::size_t taken = on_body_impl(data, ec);
    framing_from_ = data.data() + taken;
    return taken;
  }
  void on_finish_impl(error_code& ec) override { ec = {}; }

  // Whether `more` bytes take the body past its limit.
  bool passes_limit(std::uint64_t more) const { return more > limit_ || body_.size() > limit_ - more; }
  void refuse_body(error_code& ec) {
    std::string().swap(body_);  // refused: nothing of it is kept
    ec = bhttp::error::body_limit;
  }

  Request& req_;
  std::string body_;
  HeadFraming framing_;
  unsigned refusal_ = 0;
  bhttp::verb method_ = bhttp::verb::unknown;
  unsigned version_ = 11;
  bool request_line_read_ = false;
  std::uint64_t declared_ = 0;
  std::uint64_t dropped_ = 0;
  std::size_t limit_ = kDefaultMaxBodyBytes;
  // Chunked framing not yet looked at (see put_body): where the buffer Beast
  // reads begins, where the bytes not yet looked at begin, and how many at
  // the start of the next buffer were looked at already.
  const char* framing_begin_ = nullptr;
  const char* framing_from_ = nullptr;
  std::size_t framing_held_ = 0;
  bool discarding_ = false;
  bool in_trailer_ = false;
  bool seen_expect_ = false;
  bool expect_continue_ = false;
};

// True when `ec` means the peer's data has ended (or the socket failed), so
// the socket must not be read again: with Asio's edge-triggered reactor a
// read issued after end-of-file can wait forever.
bool ends_input(const error_code& ec) {
  return ec == bhttp::error::partial_message || ec == bhttp::error::end_of_stream || ec == asio::error::eof ||
         ec.category() != bhttp::make_error_code(bhttp::error::end_of_stream).category();
}

// Reads the rest of an HTTP/1 body when the handler asks for it, or drops a
// small unread rest after the answer.
class Http1Body final : public BodySource {
 public:
  Http1Body(tcp::socket& socket, beast::flat_buffer& buffer, Parser& parser, bool expect_continue,
            Watchdog& watchdog)
      : socket_(socket), buffer_(buffer), parser_(parser), expect_continue_(expect_continue), watchdog_(watchdog) {}

  std::function<void()> on_complete;
  bool complete() const { return complete_; }
  // The peer ended its sending side (or the connection failed) while the
  // body was read: the socket must not be read again.
  bool peer_gone() const { return peer_gone_; }
  // A chunk header or the trailer did not fit in the connection's buffer:
  // answered like an oversized head.
  bool too_large() const { return too_large_; }

  asio::awaitable<BodyResult> read_all(std::string& out, std::size_t limit) override {
    error_code ec;
    parser_.limit_body(limit);
    if (expect_continue_) {
      expect_continue_ = false;
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      co_await asio::async_write(socket_, asio::buffer(kContinue.data(), kContinue.size()),
                                 asio::redirect_error(asio::use_awaitable, ec));
      if (ec) {
        failed_ = peer_gone_ = true;
        co_return platform::Failure(BodyError{ec.message()});
      }
    }
    if (!co_await read_rest(ec)) {
      co_return platform::Failure(ec == bhttp::error::body_limit ? BodyError::exceeded(limit) : BodyError{ec.message()});
    }
    if (out.empty()) {
      out = std::move(parser_.body());
    } else {
      out += parser_.body();
    }
    complete_ = true;
    if (on_complete) on_complete();
    co_return BodyResult::success();
  }

  // True when the unread rest of the body can be dropped to keep the
  // connection: the client was not told to wait for "100 Continue", nothing
  // failed, and at most `limit` bytes remain (a chunked body is tried).
  bool drainable(std::size_t limit) const {
    if (expect_continue_ || failed_) return false;
    if (parser_.chunked()) return true;
    const auto remaining = parser_.content_length_remaining();
    return remaining && *remaining <= limit;
  }

  // Drops the rest of the body as far as it has come, without waiting for
  // more: true when it ended there within `limit`. A chunked rest shows its
  // length only at its end, so this is how the answer can know whether the
  // connection will serve another request.
  bool discard_arrived(std::size_t limit) {
    parser_.discard_body();
    parser_.eager(true);
    error_code ec;
    for (;;) {
      if (!parse_buffered(ec)) return fail(ec);
      if (parser_.dropped() > limit) {
        failed_ = true;
        return false;
      }
      if (parser_.is_done()) return true;
      const std::size_t ready = socket_.available(ec);
      const std::size_t room = std::min<std::size_t>(64 * 1024, buffer_.max_size() - buffer_.size());
      if (ec || ready == 0 || room == 0) return false;
      // What the socket holds is read at once.
      const std::size_t n = socket_.read_some(buffer_.prepare(std::min(ready, room)), ec);
      buffer_.commit(n);
      if (ec) return fail(ec);
    }
  }

  // Reads and drops the rest of the body; false when it fails or exceeds `limit`.
  asio::awaitable<bool> discard_rest(std::size_t limit) {
    parser_.discard_body();
    error_code ec;
    co_return co_await read_rest(ec, [this, limit] { return parser_.dropped() <= limit; });
  }

 private:
  // Feeds the parser the buffered bytes until the message ends or wants
  // more; false on a malformed message (`ec` says why).
  bool parse_buffered(error_code& ec) {
    while (!parser_.is_done() && buffer_.size() != 0) {
      const std::size_t used = parser_.put_body(buffer_.data(), ec);
      buffer_.consume(used);
      if (ec == bhttp::error::need_more) {
        ec = {};
        return true;
      }
      if (ec) return false;
    }
    return true;
  }

  // Reads until the body ends, each arrival restarting the body timeout.
  // Bytes already buffered are parsed first (most small bodies arrive with
  // their head). `keep_going` runs after each step; false stops the read.
  template <class KeepGoing = bool (*)()>
  asio::awaitable<bool> read_rest(error_code& ec, KeepGoing keep_going = [] { return true; }) {
    watchdog_.set(Watchdog::Phase::Body);
    parser_.eager(true);
    for (;;) {
      if (!parse_buffered(ec)) co_return fail(ec);
      if (!keep_going()) {
        failed_ = true;
        co_return false;
      }
      if (parser_.is_done()) break;
      const std::size_t room = std::min<std::size_t>(64 * 1024, buffer_.max_size() - buffer_.size());
      if (room == 0) co_return fail(bhttp::error::buffer_overflow);
      const std::size_t n =
          co_await socket_.async_read_some(buffer_.prepare(room), asio::redirect_error(asio::use_awaitable, ec));
      buffer_.commit(n);
      if (ec == asio::error::eof) {
        parser_.put_eof(ec);  // ends a body that has no length, else a partial message
        if (!ec && parser_.is_done()) break;
        co_return fail(ec ? ec : make_error_code(bhttp::error::partial_message));
      }
      if (ec) co_return fail(ec);
      watchdog_.progress();
    }
    watchdog_.set(Watchdog::Phase::Busy);
    co_return true;
  }

  bool fail(error_code ec) {
    failed_ = true;
    too_large_ = ec == bhttp::error::buffer_overflow;
    peer_gone_ = peer_gone_ || ends_input(ec);
    return false;
  }

  tcp::socket& socket_;
  beast::flat_buffer& buffer_;
  Parser& parser_;
  bool expect_continue_;
  Watchdog& watchdog_;
  bool complete_ = false;
  bool failed_ = false;
  bool too_large_ = false;
  bool peer_gone_ = false;
};

// Writes `buffers`, bytes of a reply: the connection waits in the Send
// phase, where the watchdog times what the peer takes of it (see Watchdog),
// so a reply is cut only when the peer takes nothing for the send timeout.
// The watchdog is left Busy.
template <class Buffers>
asio::awaitable<error_code> write_reply_bytes(tcp::socket& socket, Buffers buffers, Watchdog& watchdog) {
  watchdog.set(Watchdog::Phase::Send);
  error_code ec;
  co_await asio::async_write(socket, buffers, asio::redirect_error(asio::use_awaitable, ec));
  watchdog.set(Watchdog::Phase::Busy);
  co_return ec;
}

// Sends `res` as the answer to a request of `version`; HEAD gets no body.
// `head` is the connection's scratch buffer for the response head.
// A streamed body is sent piece by piece (chunked when its length is not
// known); its failure, or a length it does not keep, is an error so that the
// connection closes. HTTP/1.0 without a length ends the body by closing
// (`keep_alive` turns false). While the next piece is made nothing is timed.
asio::awaitable<error_code> write_streamed_body(tcp::socket& socket, Response& res, unsigned version,
                                                bool& keep_alive, std::string& head, Watchdog& watchdog) {
  const bool chunked = !res.stream_length && version >= 11;
  if (!res.stream_length && !chunked) keep_alive = false;
  render_head(head, res, version, keep_alive);
  error_code ec = co_await write_reply_bytes(socket, asio::buffer(head), watchdog);
  std::string piece;
  std::uint64_t sent = 0;
  while (!ec) {
    bool ok = false;
    try {
      auto next = res.stream->next(piece);
      ok = co_await std::move(next);
    } catch (const std::exception&) {
    }
    if (!ok) co_return asio::error::connection_aborted;
    if (piece.empty()) break;
    sent += piece.size();
    if (res.stream_length && sent > *res.stream_length) co_return asio::error::message_size;
    if (chunked) {
      char size_line[24];
      auto end = std::to_chars(size_line, size_line + 20, piece.size(), 16).ptr;
      *end++ = '\r';
      *end++ = '\n';
      const std::array<asio::const_buffer, 3> framed{asio::buffer(size_line, end - size_line), asio::buffer(piece),
                                                     asio::buffer("\r\n", 2)};
      ec = co_await write_reply_bytes(socket, framed, watchdog);
    } else {
      ec = co_await write_reply_bytes(socket, asio::buffer(piece), watchdog);
    }
  }
  if (ec) co_return ec;
  if (res.stream_length && sent != *res.stream_length) co_return asio::error::message_size;
  if (chunked) ec = co_await write_reply_bytes(socket, asio::buffer("0\r\n\r\n", 5), watchdog);
  co_return ec;
}

asio::awaitable<error_code> write_response(tcp::socket& socket, Response& res, unsigned version, bool head_only,
                                           bool& keep_alive, std::string& head, Watchdog& watchdog) {
  if (!is_valid_status(res.status)) res = Response(500);
  const bool no_body = status_without_body(res.status);
  if (res.stream && !head_only && !no_body) {
    co_return co_await write_streamed_body(socket, res, version, keep_alive, head, watchdog);
  }
  if (res.stream && !res.stream_length && version < 11) keep_alive = false;  // as the GET would be answered
  render_head(head, res, version, keep_alive);
  if (head_only || no_body || res.body.empty()) {
    co_return co_await write_reply_bytes(socket, asio::buffer(head), watchdog);
  }
  const std::array<asio::const_buffer, 2> both{asio::buffer(head), asio::buffer(res.body)};
  co_return co_await write_reply_bytes(socket, both, watchdog);
}

// Closes after an answer: stop sending, read and drop what the peer still
// sends for a moment (so a client still uploading sees our answer instead of
// a reset), then close.
asio::awaitable<void> linger_close(tcp::socket& socket) {
  using namespace asio::experimental::awaitable_operators;
  error_code ec;
  socket.shutdown(tcp::socket::shutdown_send, ec);
  if (!ec) {
    auto drain = [&socket]() -> asio::awaitable<void> {
      std::array<char, 16 * 1024> scratch;
      for (;;) {
        error_code rec;
        co_await socket.async_read_some(asio::buffer(scratch), asio::redirect_error(asio::use_awaitable, rec));
        if (rec) co_return;
      }
    };
    asio::steady_timer timer(socket.get_executor(), kLingerTime);
    try {
      co_await (drain() || timer.async_wait(asio::use_awaitable));
    } catch (const std::exception&) {
    }
  }
  socket.close(ec);
}

}  // namespace

// Reads and parses a request head as Beast's async_read_header does (the
// same errors in the same cases), but parses bytes already buffered without
// a trip through the executor, and skips the empty lines before it.
asio::awaitable<error_code> read_head(tcp::socket& socket, beast::flat_buffer& buffer, Parser& parser,
                                      EmptyLines& empty_lines) {
  error_code ec;
  while (!parser.is_header_done()) {
    if (buffer.size() != 0 && (parser.got_some() || empty_lines.skip(buffer))) {
      const std::size_t used = parser.put(buffer.data(), ec);
      buffer.consume(used);
      if (ec != bhttp::error::need_more) {
        if (ec) co_return ec;
        continue;
      }
      ec = {};
    }
    const std::size_t size = beast::read_size(buffer, 65536);
    if (size == 0) co_return make_error_code(bhttp::error::buffer_overflow);
    const std::size_t n =
        co_await socket.async_read_some(buffer.prepare(size), asio::redirect_error(asio::use_awaitable, ec));
    buffer.commit(n);
    if (ec == asio::error::eof) {
      if (!parser.got_some()) co_return make_error_code(bhttp::error::end_of_stream);
      ec = {};
      parser.put_eof(ec);  // a head cut short
      co_return ec ? ec : make_error_code(bhttp::error::partial_message);
    }
    if (ec) co_return ec;
  }
  co_return ec;
}

// The watch that notices a peer going away while a handler runs, and the
// state it shares with the connection. The handler runs inline on the
// connection's coroutine; the watch is a second coroutine on the same strand
// that starts only once the handler has had to wait for something, so a
// handler that finishes at once costs no socket watch.
//
// One request goes through these states (the flags below hold them):
//
//   no handler        handler_running false, watching false: between
//                     requests; the connection alone reads the socket.
//   handler, unwatched
//                     begin_handler(): handler_running true. The watch is
//                     posted and starts on the next turn of the executor if
//                     the same request's handler still runs (watching true).
//   waiting for body  watching, body_read false: the handler reads the body
//                     itself; the watch sleeps on `wake` until
//                     body_finished() wakes it.
//   reading ahead     body_read, not input_ended, not disconnected: the watch
//                     reads what the peer sends next into the connection's
//                     buffer (a pipelined request), up to the pipelining
//                     limit, then sleeps.
//   probing           input_ended (the peer's data ended after the whole
//                     request: closed or only half-closed), HTTP/1.1: the
//                     watch writes "100 Continue" at growing intervals, since
//                     only a failing write tells a closed peer from a
//                     half-closed one.
//   disconnected      a read or probe failed: the watch stops, then cancels
//                     the handler (terminal). The connection closes.
//   stopping          end_handler() (handler_running false) then
//                     stop_watching(): `wake` and the read are cancelled and
//                     the connection waits on `stopped` until watching is
//                     false. input_ended is taken for the answer and cleared.
struct DisconnectWatch {
  DisconnectWatch(tcp::socket& s, beast::flat_buffer& b, const asio::any_io_executor& ex,
                  asio::cancellation_signal& cancel)
      : socket(s), buffer(b), wake(ex, asio::steady_timer::time_point::max()),
        stopped(ex, asio::steady_timer::time_point::max()), handler_cancel(cancel) {}

  // A handler starts for the next request (of HTTP `request_version`), its
  // body already read or not.
  void begin_handler(unsigned request_version, bool body_already_read) {
    request += 1;
    version = request_version;
    handler_running = true;
    body_read = body_already_read;
  }
  // The handler has read the whole body: the watch may read ahead.
  void body_finished() {
    body_read = true;
    wake.cancel();
  }
  // The handler has returned (or thrown).
  void end_handler() { handler_running = false; }

  tcp::socket& socket;
  beast::flat_buffer& buffer;
  asio::steady_timer wake;     // wakes the watch: the body has been read, or the handler is done
  asio::steady_timer stopped;  // wakes the connection once the watch has stopped
  asio::cancellation_signal read_signal;
  asio::cancellation_signal& handler_cancel;  // the connection coroutine's, so its inline handler's
  std::uint64_t request = 0;  // which request the handler serves
  unsigned version = 11;
  bool handler_running = false;
  bool body_read = false;
  bool watching = false;
  bool disconnected = false;
  bool input_ended = false;  // end of input after the whole request: maybe only half-closed
};

// The watch itself: reads ahead on the socket while the handler runs, once
// its body has been read; a peer that goes away cancels the handler.
asio::awaitable<void> watch_disconnect(std::shared_ptr<DisconnectWatch> w) {
  auto probe_delay = kFirstProbeDelay;
  while (w->handler_running) {
    if (!w->disconnected && !w->input_ended && w->body_read && w->buffer.size() < kPipelineBufferLimit) {
      error_code rec;
      const std::size_t room = std::min<std::size_t>(4096, w->buffer.max_size() - w->buffer.size());
      const std::size_t n = co_await w->socket.async_read_some(
          w->buffer.prepare(room),
          asio::bind_cancellation_slot(w->read_signal.slot(), asio::redirect_error(asio::use_awaitable, rec)));
      w->buffer.commit(n);
      if (rec == asio::error::eof) {
        w->input_ended = true;
      } else if (rec && rec != asio::error::operation_aborted) {
        w->disconnected = true;
        break;
      }
    } else if (w->input_ended && !w->disconnected && w->version >= 11) {
      // Only a failing write tells a closed peer from a half-closed one.
      error_code wec;
      co_await asio::async_write(w->socket, asio::buffer(kContinueProbe.data(), kContinueProbe.size()),
                                 asio::redirect_error(asio::use_awaitable, wec));
      if (wec) {
        w->disconnected = true;
        break;
      }
      if (!w->handler_running) break;
      w->wake.expires_after(probe_delay);
      probe_delay = std::min(probe_delay * 2, kMaxProbeDelay);
      co_await w->wake.async_wait(asio::redirect_error(asio::use_awaitable, wec));
    } else {
      error_code wec;
      w->wake.expires_at(asio::steady_timer::time_point::max());
      co_await w->wake.async_wait(asio::redirect_error(asio::use_awaitable, wec));
    }
  }
  w->watching = false;
  w->stopped.cancel();
  // Last: the cancelled handler may end the connection, and with it the
  // socket and buffer this watch refers to.
  if (w->disconnected && w->handler_running) w->handler_cancel.emit(asio::cancellation_type::terminal);
}

namespace {

// Starts the watch on the next turn of the executor, if the handler of the
// current request still runs then and no watch runs yet.
void watch_if_handler_waits(const std::shared_ptr<DisconnectWatch>& watch, const asio::any_io_executor& ex) {
  asio::post(ex, [w = watch, request = watch->request] {
    if (!w->handler_running || w->request != request || w->watching) return;
    w->watching = true;
    asio::co_spawn(w->wake.get_executor(), watch_disconnect(w), asio::detached);
  });
}

// Wakes a running watch, cancels its read and waits until it has stopped.
asio::awaitable<void> stop_watching(DisconnectWatch& watch) {
  if (!watch.watching) co_return;
  watch.wake.cancel();
  watch.read_signal.emit(asio::cancellation_type::total);
  while (watch.watching) {
    error_code wec;
    watch.stopped.expires_at(asio::steady_timer::time_point::max());
    co_await watch.stopped.async_wait(asio::redirect_error(asio::use_awaitable, wec));
  }
}

// Between keep-alive requests the connection idles until the next request's
// first bytes; from then on its head is timed. Empty lines before it are
// skipped, and the connection idles on meanwhile, its wait not started over.
// False when the socket failed or the peer closed (the socket is then
// closed).
asio::awaitable<bool> await_next_request(tcp::socket& socket, beast::flat_buffer& buffer, Watchdog& watchdog,
                                         EmptyLines& empty_lines) {
  if (!empty_lines.skip(buffer)) {
    watchdog.set(Watchdog::Phase::Idle);
    do {
      error_code rec;
      const std::size_t room = std::min<std::size_t>(4096, buffer.max_size() - buffer.size());
      const std::size_t n =
          co_await socket.async_read_some(buffer.prepare(room), asio::redirect_error(asio::use_awaitable, rec));
      buffer.commit(n);
      if (rec) {
        socket.close(rec);
        co_return false;
      }
    } while (!empty_lines.skip(buffer));
  }
  watchdog.set(Watchdog::Phase::Head);
  co_return true;
}

// The answer to a request head that could not be read (`ec`): the refusal
// of a head read whole (see head_refusal); for a head too large, 414 when
// its request line did not end within the room a head has, else 431; 400
// for a malformed or truncated one.
unsigned head_error_status(const error_code& ec, const Parser& parser, const beast::flat_buffer& buffer,
                           std::size_t head_limit) {
  if (parser.refusal() != 0) return parser.refusal();
  if (ec != bhttp::error::header_limit && ec != bhttp::error::buffer_overflow) return 400;
  if (parser.request_line_read()) return 431;
  // A request line not yet parsed is still in the buffer, from its start.
  const auto unread = buffer.cdata();
  return std::memchr(unread.data(), '\n', std::min(unread.size(), head_limit)) != nullptr ? 431 : 414;
}

// Ends a connection whose request head could not be read (`ec`). A
// malformed, truncated, refused or oversized head is answered with `status`
// if the peer still listens, and nothing after it is read as a request; the
// end of input or a socket error just closes.
asio::awaitable<void> end_after_head_error(tcp::socket& socket, error_code ec, unsigned status,
                                           std::string& head_buffer, Watchdog& watchdog) {
  if (ec.category() == bhttp::make_error_code(bhttp::error::end_of_stream).category() &&
      ec != bhttp::error::end_of_stream) {
    Response res = error_response(status);
    watchdog.set(Watchdog::Phase::Busy);
    bool keep_alive = false;
    co_await write_response(socket, res, 11, false, keep_alive, head_buffer, watchdog);
    if (ends_input(ec)) {
      socket.close(ec);
    } else {
      co_await linger_close(socket);
    }
  } else {
    socket.close(ec);
  }
}

// What running a request's handler came to.
struct HandlerOutcome {
  Response response;
  bool failed = false;        // the handler threw: answered 500 (see failed_handler_response), the connection closes
  bool disconnected = false;  // the peer went away: nothing is answered
  bool input_ended = false;   // the peer's data ended while the handler ran
};

// Runs the router's handler for `req` inline on the connection's coroutine,
// under the disconnect watch (see DisconnectWatch), and stops the watch
// afterwards.
asio::awaitable<HandlerOutcome> run_handler(const Router& router, Request& req, Http1Body& source, unsigned version,
                                            const std::shared_ptr<DisconnectWatch>& watch,
                                            const asio::any_io_executor& ex) {
  HandlerOutcome outcome;
  watch->begin_handler(version, req.body_complete());
  source.on_complete = [w = watch.get()] { w->body_finished(); };
  watch_if_handler_waits(watch, ex);
  try {
    auto handling = router.handle(req);
    outcome.response = co_await std::move(handling);
  } catch (...) {
    outcome.failed = true;
    outcome.response = failed_handler_response(std::current_exception());
  }
  watch->end_handler();
  source.on_complete = nullptr;
  if (watch->disconnected) {
    outcome.disconnected = true;
    co_return outcome;
  }
  co_await stop_watching(*watch);
  outcome.input_ended = watch->input_ended;
  outcome.disconnected = watch->disconnected;
  if (!outcome.disconnected) watch->input_ended = false;
  co_return outcome;
}

// Whether the connection serves another request after this answer: the
// client wants it, the handler succeeded, the peer still sends, and the body
// was read or its unread rest is small enough to drop after the answer.
bool keeps_connection(const Parser& parser, const HandlerOutcome& outcome, const Http1Body& source, bool body_done) {
  bool keep_alive = parser.keep_alive() && !outcome.failed && !outcome.input_ended && !source.peer_gone() &&
                    (body_done || source.drainable(kDrainLimit));
  if (auto* c = outcome.response.header("connection"); c != nullptr && header_has_token(*c, "close")) {
    keep_alive = false;
  }
  return keep_alive;
}

}  // namespace

// Serves requests one after the other: wait for a request, read its head,
// run its handler, answer, and keep the connection or end it.
asio::awaitable<void> serve_http1(tcp::socket socket, beast::flat_buffer buffer, std::shared_ptr<const Router> router,
                                  ServerOptions options, std::shared_ptr<Watchdog> watchdog,
                                  asio::cancellation_signal& handler_cancel) {
  watchdog->attach(socket);
  auto ex = co_await asio::this_coro::executor;
  const auto header_limit = static_cast<std::uint32_t>(std::min(options.max_header_bytes, kMaxBuffered));
  // Per connection, reused by each request in turn.
  std::string head_buffer;
  const auto watch = std::make_shared<DisconnectWatch>(socket, buffer, ex, handler_cancel);
  for (bool first = true;; first = false) {
    // The first request's head is timed from the accept.
    EmptyLines empty_lines(header_limit);
    if (!first && !co_await await_next_request(socket, buffer, *watchdog, empty_lines)) co_return;

    Request req;
    req.set_body_limit(options.max_body_bytes);
    Parser parser(req);
    parser.header_limit(header_limit);
    parser.body_limit(boost::none);
    auto reading = read_head(socket, buffer, parser, empty_lines);
    error_code ec = co_await std::move(reading);
    if (ec) {
      const unsigned status = head_error_status(ec, parser, buffer, header_limit);
      co_await end_after_head_error(socket, ec, status, head_buffer, *watchdog);
      co_return;
    }
    watchdog->set(Watchdog::Phase::Busy);

    const unsigned version = parser.version();
    const bool head_request = parser.head_request();
    Http1Body source(socket, buffer, parser, parser.expect_continue(), *watchdog);
    if (parser.is_done()) {
      req.set_body_complete(true);
    } else {
      req.set_body_source(&source);
    }

    HandlerOutcome outcome = co_await run_handler(*router, req, source, version, watch, ex);
    if (outcome.disconnected) {
      socket.close(ec);
      co_return;
    }

    // A body the handler left unread is dropped after the answer when it is
    // small, so that the connection can serve the next request. A chunked
    // rest is dropped first as far as it has come: the connection is kept
    // only when it ended there, so the answer says whether it will be.
    bool body_done = req.body_complete() || source.complete();
    if (source.too_large()) outcome.response = error_response(431);
    bool keep_alive = keeps_connection(parser, outcome, source, body_done);
    if (keep_alive && !body_done && parser.chunked()) keep_alive = body_done = source.discard_arrived(kDrainLimit);

    ec = co_await write_response(socket, outcome.response, version, head_request, keep_alive, head_buffer,
                                 *watchdog);
    if (ec) {
      socket.close(ec);
      co_return;
    }
    if (keep_alive && !body_done) keep_alive = co_await source.discard_rest(kDrainLimit);
    if (!keep_alive) {
      if (source.peer_gone() || outcome.input_ended) {
        socket.close(ec);
      } else {
        co_await linger_close(socket);
      }
      co_return;
    }
  }
}

namespace {

// How often a watchdog looks: four times within its shortest limit (at
// most every 15 s, at least every 10 ms), so a stall is cut at most about a
// quarter of its limit late.
std::chrono::milliseconds check_interval(const ServerOptions& o) {
  const auto shortest = std::min({o.idle_timeout, o.head_timeout, o.body_timeout, o.send_timeout});
  return std::clamp(shortest / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(15000));
}

}  // namespace

Watchdog::Watchdog(tcp::socket& socket, const ServerOptions& options)
    : socket_(&socket),
      timer_(socket.get_executor()),
      limits_{options.idle_timeout, options.head_timeout, options.body_timeout, options.send_timeout},
      interval_(check_interval(options)) {}

Watchdog::~Watchdog() = default;

void Watchdog::start() { arm(); }

void Watchdog::stop() {
  socket_ = nullptr;
  look_ = nullptr;
  goodbye_ = nullptr;
  timer_.cancel();
}

void Watchdog::arm() {
  timer_.expires_after(interval_);
  timer_.async_wait([self = shared_from_this()](const error_code& ec) {
    if (!ec && self->socket_ != nullptr) self->check();
  });
}

void Watchdog::check() {
  if (look_) look_();
  if (phase_ != Phase::Busy) {
    // Each byte the peer takes starts the wait over; while some still wait
    // for it, the connection waits for the peer to take them.
    bool sending = phase_ == Phase::Send;
    if (const auto taken = taken_by_peer(socket_->native_handle())) {
      if (taken->bytes != taken_) {
        taken_ = taken->bytes;
        since_ = Clock::now();
      }
      sending = sending || !taken->all;
    }
    const auto limit = limits_[static_cast<int>(sending ? Phase::Send : phase_)];
    if (Clock::now() - since_ >= limit) {
      if (!sending && phase_ == Phase::Idle && goodbye_ && goodbye_()) {
        set(Phase::Send);
      } else {
        // Whatever the connection waits for ends with operation_aborted.
        error_code ec;
        socket_->close(ec);
        socket_ = nullptr;
        return;
      }
    }
  }
  arm();
}

}  // namespace detail


BindResult bind_listener(const asio::any_io_executor& ex, std::string_view host, std::uint16_t port) {
  error_code ec;
  const auto address = asio::ip::make_address(std::string(host), ec);
  if (ec) return platform::Failure(BindError{ec.value(), ec.message()});
  tcp::endpoint endpoint(address, port);
  tcp::acceptor acceptor(ex);
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return platform::Failure(BindError{ec.value(), ec.message()});
  return acceptor;
}

asio::awaitable<void> serve_connection(tcp::socket socket, std::shared_ptr<const Router> router,
                                       ServerOptions options) {
  static constexpr std::string_view kPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
  error_code ec;
  socket.set_option(tcp::no_delay(true), ec);
  auto watchdog = std::make_shared<detail::Watchdog>(socket, options);
  watchdog->start();
  struct StopWatchdog {
    detail::Watchdog& w;
    ~StopWatchdog() { w.stop(); }
  } stop_watchdog{*watchdog};
  beast::flat_buffer buffer(detail::kMaxBuffered);
  for (;;) {
    const auto data = buffer.cdata();
    const std::string_view seen(static_cast<const char*>(data.data()), data.size());
    const std::size_t n = std::min(seen.size(), kPreface.size());
    if (seen.substr(0, n) != kPreface.substr(0, n)) break;  // not HTTP/2
    if (seen.size() >= kPreface.size()) {
      co_await detail::serve_h2(std::move(socket), std::string(seen), std::move(router), options, watchdog);
      co_return;
    }
    const std::size_t got = co_await socket.async_read_some(buffer.prepare(4096),
                                                            asio::redirect_error(asio::use_awaitable, ec));
    buffer.commit(got);
    if (ec) {
      // The peer stopped (or failed) before the preface was complete: the
      // bytes can form neither protocol's request. Never read again after
      // end-of-file (see ends_input).
      if (ec == asio::error::eof && buffer.size() != 0) {
        Response res = detail::error_response(400);
        std::string head;
        bool keep_alive = false;
        co_await detail::write_response(socket, res, 11, false, keep_alive, head, *watchdog);
      }
      socket.close(ec);
      co_return;
    }
  }
  // HTTP/1 handlers run inline on the engine's coroutine, which runs on its
  // own so that a disconnect can cancel them through its cancellation slot.
  asio::cancellation_signal cancel;
  auto engine = detail::serve_http1(std::move(socket), std::move(buffer), std::move(router), options,
                                    watchdog, cancel);
  auto run = asio::co_spawn(co_await asio::this_coro::executor, std::move(engine),
                            asio::bind_cancellation_slot(cancel.slot(), asio::use_awaitable));
  co_await std::move(run);
}

asio::awaitable<std::string> serve(tcp::acceptor acceptor, std::shared_ptr<const Router> router,
                                   ServerOptions options) {
  const auto* ioc_executor = acceptor.get_executor().target<asio::io_context::executor_type>();
  for (;;) {
    // One strand per connection: its coroutines never run at the same time.
    asio::any_io_executor strand = options.one_thread  ? acceptor.get_executor()
                                   : ioc_executor != nullptr ? asio::any_io_executor(asio::make_strand(*ioc_executor))
                                                             : asio::make_strand(acceptor.get_executor());
    error_code ec;
    tcp::socket socket(strand);
    co_await acceptor.async_accept(socket, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      if (ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) co_return ec.message();
      // Transient (EMFILE, ENFILE, ENOBUFS, ECONNABORTED, ...): back off briefly.
      asio::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(50));
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    asio::co_spawn(strand, serve_connection(std::move(socket), router, options), asio::detached);
  }
}

}  // namespace platform::http

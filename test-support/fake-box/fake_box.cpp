/*
 * Runs a real HTTP server on two loopback ports, on one background thread, and answers each
 * request with what a test has scripted. Every connection is a coroutine that reads a request,
 * picks its reply, records the request in the journal and then sends the reply, possibly held,
 * delayed, cut short or in pieces. Test threads add scripts and read the journal and counters
 * through the same mutex, and the waiting calls sleep on a condition variable that the server
 * signals. That mutex must not be held across a co_await, since one thread serves all connections.
 */
#include "test-support/fake-box/fake_box.hpp"

#include <sys/socket.h>

#include <cstdio>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>

#include "platform/json/write.hpp"
#include "platform/url/url.hpp"

namespace fake_box {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
using asio::experimental::as_tuple;

using boost::beast::iequals;

Reply Reply::json(unsigned status, std::string body) {
  Reply r;
  r.status = status;
  r.headers = {{"Content-Type", "application/json"}};
  r.body = std::move(body);
  return r;
}

Reply Reply::error(unsigned status, std::string_view code, std::string_view message, std::string_view request_id) {
  std::string body;
  {
    platform::json::ObjectWriter object(body);
    object.field("type", "error");
    object.field("status", status);
    object.field("code", code);
    object.field("message", message);
    // The key is left out altogether when there is no request id.
    if (!request_id.empty()) object.field("request_id", request_id);
  }
  return json(status, std::move(body));
}

Reply Reply::text(unsigned status, std::string body, std::string content_type) {
  Reply r;
  r.status = status;
  r.headers = {{"Content-Type", std::move(content_type)}};
  r.body = std::move(body);
  return r;
}

Reply Reply::redirect(unsigned status, std::string location) {
  Reply r;
  r.status = status;
  r.headers = {{"Location", std::move(location)}};
  return r;
}

std::function<Reply(const Seen&)> authorize_redirect(std::string code) {
  return [code = std::move(code)](const Seen& seen) {
    std::optional<std::string> redirect_uri;
    std::string state;
    for (const auto& [name, value] : platform::url::query_pairs(seen.target)) {
      // The first redirect_uri wins, even an empty one, while for state the first non-empty value
      // is taken.
      if (name == "redirect_uri" && !redirect_uri) redirect_uri = value;
      if (name == "state" && state.empty()) state = value;
    }
    if (!redirect_uri) return Reply::text(400, "no redirect_uri");
    std::string location = *redirect_uri;
    // A redirect_uri such as "/cb?x=1" already has a query, so the code and state join it with
    // "&"; a plain "/cb" gets "?".
    location += location.find('?') == std::string::npos ? "?" : "&";
    location += platform::url::form_encode_pairs({{"code", code}, {"state", state}});
    return Reply::redirect(302, std::move(location));
  };
}

std::optional<std::string> Seen::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    // Header names compare without regard to case, and the first match is returned.
    if (iequals(n, name)) return v;
  }
  return std::nullopt;
}

// Without a '?' the find gives npos and substr returns the whole target.
std::string Seen::path() const { return target.substr(0, target.find('?')); }

struct FakeBox::State {
  // Must stay ahead of the acceptors, which are constructed from it.
  asio::io_context ioc{1};
  tcp::acceptor acceptors[2]{tcp::acceptor(ioc), tcp::acceptor(ioc)};
  std::uint16_t ports[2] = {0, 0};
  std::thread thread;

  // Guards the members declared below it, which the server thread and the test threads share.
  mutable std::mutex mu;
  mutable std::condition_variable changed;
  // What one endpoint answers: queued replies first, each once and in order, then `always`, then
  // `make`. A `make` is therefore not reached while `always` is set.
  struct Script {
    std::deque<Reply> queued;
    std::optional<Reply> always;
    std::function<Reply(const Seen&)> make;
  };
  std::map<std::tuple<int, std::string, std::string>, Script> scripts;
  std::optional<std::string> token;
  bool token_error_body = false;
  std::vector<Seen> journal;
  std::size_t accepted = 0;
  std::size_t closed_by_peer = 0;
  std::uint64_t next_connection = 1;

  Reply reply_for(const Seen& seen) {
    std::lock_guard lock(mu);
    // The token is checked before the scripts, so a refused request does not use up a queued
    // reply. The second listener takes requests without a token.
    if (seen.listener == 0 && token) {
      auto auth = seen.header("Authorization");
      if (!auth || *auth != "Bearer " + *token) {
        if (!token_error_body) return Reply::text(401, "", "text/plain");
        return Reply::error(401, "unauthorized", "Unauthorized");
      }
    }
    auto it = scripts.find({seen.listener, seen.method, seen.path()});
    if (it != scripts.end()) {
      if (!it->second.queued.empty()) {
        Reply r = std::move(it->second.queued.front());
        it->second.queued.pop_front();
        return r;
      }
      if (it->second.always) return *it->second.always;
      // Runs with `mu` held, so the function must not call back into this FakeBox: the mutex is
      // not recursive and the server thread would block on itself.
      if (it->second.make) return it->second.make(seen);
    }
    return Reply::error(404, "not_found", "nothing scripted");
  }

  bool arrived(const std::pair<std::string, std::string>& request) const {
    std::lock_guard lock(mu);
    // Looks through the whole journal, so a request that came before the held one counts too.
    for (const Seen& seen : journal) {
      if (seen.method == request.first && seen.path() == request.second) return true;
    }
    return false;
  }

  void peer_closed() {
    std::lock_guard lock(mu);
    ++closed_by_peer;
    changed.notify_all();
  }

  asio::awaitable<void> serve(tcp::socket socket, int listener) {
    std::uint64_t connection;
    {
      std::lock_guard lock(mu);
      ++accepted;
      connection = next_connection++;
      changed.notify_all();
    }
    // Outlives the single request because a read may already take in bytes of the next one.
    boost::beast::flat_buffer buffer;
    for (;;) {
      // A parser handles one message only, so each round needs a new one.
      http::request_parser<http::string_body> parser;
      // Raises the body limit to 1 GiB, since the library's default would reject large uploads.
      parser.body_limit(std::size_t{1} << 30);
      auto [ec, n] = co_await http::async_read(socket, buffer, parser, as_tuple(asio::use_awaitable));
      if (ec) {
        // These errors mean the client ended the connection and are counted; others, such as a
        // malformed request, just end the coroutine.
        if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset) {
          peer_closed();
        }
        co_return;
      }
      auto req = parser.release();
      Seen seen;
      seen.method = std::string(req.method_string());
      seen.target = std::string(req.target());
      for (const auto& f : req) seen.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
      seen.body = std::move(req.body());
      seen.listener = listener;
      seen.connection = connection;
      // Must run before `seen` is moved into the journal.
      Reply reply = reply_for(seen);
      {
        std::lock_guard lock(mu);
        // Recorded before any hold or delay, so wait_requests can return, and another connection's
        // hold can end, while this reply is still pending.
        journal.push_back(std::move(seen));
        changed.notify_all();
      }

      if (reply.hold_until) {
        // A request that does not come within five seconds turns the held reply into a 504, so a
        // test fails instead of hanging.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!arrived(*reply.hold_until)) {
          if (std::chrono::steady_clock::now() >= give_up) {
            reply = Reply::error(504, "held", "held reply timed out");
            break;
          }
          // Polls with a timer because blocking here would stop the only server thread, and the
          // awaited request could then not arrive.
          asio::steady_timer tick(socket.get_executor(), std::chrono::milliseconds(2));
          co_await tick.async_wait(as_tuple(asio::use_awaitable));
        }
      }
      if (reply.delay.count() > 0) {
        // Wait, but notice a peer that goes away meanwhile.
        asio::steady_timer timer(socket.get_executor(), reply.delay);
        auto wait = timer.async_wait(as_tuple(asio::use_awaitable));
        auto watch = socket.async_wait(tcp::socket::wait_read, as_tuple(asio::use_awaitable));
        // Index 0 means the delay ran out, index 1 that the socket became readable, which is
        // either more data or a close.
        auto which = co_await (std::move(wait) || std::move(watch));
        if (which.index() == 1) {
          char probe;
          // Peeking leaves a waiting byte in place for the next read. A result of 0 is an orderly
          // close and a negative one an error; both end the connection without a reply.
          const ssize_t got = ::recv(socket.native_handle(), &probe, 1, MSG_PEEK | MSG_DONTWAIT);
          if (got <= 0) {
            peer_closed();
            co_return;
          }
          asio::steady_timer rest(socket.get_executor(), reply.delay);
          co_await rest.async_wait(as_tuple(asio::use_awaitable));
        }
      }
      if (reply.reset) {
        // A linger time of zero makes the close send a reset instead of an orderly end, and
        // nothing of the reply goes out.
        socket.set_option(asio::socket_base::linger(true, 0));
        boost::system::error_code ignored;
        socket.close(ignored);
        co_return;
      }
      // These replies are written by hand; `truncate_at` is only looked at for the replies built
      // below.
      if (reply.generated_length || reply.chunked || reply.piece_bytes > 0) {
        const bool kept = co_await send_in_pieces(socket, reply, req.keep_alive());
        if (!kept) co_return;
        continue;
      }
      http::response<http::string_body> res;
      res.version(11);
      res.result(reply.status);
      for (const auto& [n, v] : reply.headers) res.insert(n, v);
      res.body() = reply.body;
      // Sets Content-Length from the body, so the body must be in place first.
      res.prepare_payload();
      res.keep_alive(req.keep_alive());
      if (reply.truncate_at) {
        http::response_serializer<http::string_body> sr(res);
        auto [hec, hn] = co_await http::async_write_header(socket, sr, as_tuple(asio::use_awaitable));
        if (hec) co_return;
        // The header already announces the full length. With a body of 10 bytes and `truncate_at`
        // 4, the client is promised 10, gets 4 and then sees the connection close.
        const std::size_t cut = std::min(*reply.truncate_at, reply.body.size());
        co_await asio::async_write(socket, asio::buffer(reply.body.data(), cut), as_tuple(asio::use_awaitable));
        boost::system::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
        co_return;
      }
      auto [wec, wn] = co_await http::async_write(socket, res, as_tuple(asio::use_awaitable));
      if (wec || !req.keep_alive()) {
        boost::system::error_code ignored;
        socket.shutdown(tcp::socket::shutdown_send, ignored);
        co_return;
      }
    }
  }

  // Sends `reply` with its body in pieces (see Reply); false when the
  // connection is over.
  asio::awaitable<bool> send_in_pieces(tcp::socket& socket, const Reply& reply, bool keep_alive) {
    // A generated length takes the place of the body, so a huge download needs no memory beyond
    // one piece.
    const std::uint64_t total = reply.generated_length.value_or(reply.body.size());
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\n";
    for (const auto& [n, v] : reply.headers) head += n + ": " + v + "\r\n";
    head += reply.chunked ? std::string("Transfer-Encoding: chunked\r\n")
                          : "Content-Length: " + std::to_string(total) + "\r\n";
    if (!keep_alive) head += "Connection: close\r\n";
    head += "\r\n";
    auto [hec, hn] = co_await asio::async_write(socket, asio::buffer(head), as_tuple(asio::use_awaitable));
    if (hec) co_return false;
    // Pieces are 64 KiB unless the reply sets a size.
    const std::size_t step = reply.piece_bytes > 0 ? reply.piece_bytes : std::size_t{64} << 10;
    std::string piece;
    for (std::uint64_t sent = 0; sent < total;) {
      // The header is already out, so this delay comes before every piece, the first included.
      if (reply.piece_delay.count() > 0) {
        asio::steady_timer timer(socket.get_executor(), reply.piece_delay);
        co_await timer.async_wait(as_tuple(asio::use_awaitable));
      }
      // The last piece may be shorter: 10 bytes in steps of 4 go out as 4, 4 and 2.
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(step, total - sent));
      piece.clear();
      if (reply.generated_length) {
        // The letter depends on the position in the whole body, not in the piece, so the content
        // is the same for any piece size: byte 25 is 'z' and byte 26 is 'a' again.
        for (std::size_t i = 0; i < n; ++i) piece.push_back(static_cast<char>('a' + (sent + i) % 26));
      } else {
        piece.assign(reply.body, static_cast<std::size_t>(sent), n);
      }
      if (reply.chunked) {
        char size[20];
        // A chunk starts with its size in hex, so 65536 bytes give "10000". The buffer has room
        // for 16 digits, the line end and the terminator.
        const int len = std::snprintf(size, sizeof size, "%zx\r\n", n);
        piece.insert(0, size, static_cast<std::size_t>(len));
        piece += "\r\n";
      }
      auto [ec, written] = co_await asio::async_write(socket, asio::buffer(piece), as_tuple(asio::use_awaitable));
      if (ec) {
        peer_closed();
        co_return false;
      }
      sent += n;
    }
    if (reply.chunked) {
      // The zero-size chunk ends the body. The length 5 leaves out the literal's terminating null.
      auto [ec, written] = co_await asio::async_write(socket, asio::buffer("0\r\n\r\n", 5), as_tuple(asio::use_awaitable));
      if (ec) co_return false;
    }
    if (!keep_alive) {
      boost::system::error_code ignored;
      socket.shutdown(tcp::socket::shutdown_send, ignored);
      co_return false;
    }
    co_return true;
  }

  asio::awaitable<void> accept(int listener) {
    for (;;) {
      auto [ec, socket] = co_await acceptors[listener].async_accept(as_tuple(asio::use_awaitable));
      if (ec) co_return;
      // Each connection runs on its own, so a held or slow one does not keep others from being
      // accepted.
      asio::co_spawn(ioc, serve(std::move(socket), listener), asio::detached);
    }
  }
};

FakeBox::FakeBox() : FakeBox(0) {}

FakeBox::FakeBox(std::uint16_t port) : state_(std::make_shared<State>()) {
  for (int i = 0; i < 2; ++i) {
    // Port 0 lets the system choose a free port, which is read back below. The second listener's
    // port is always chosen this way.
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), i == 0 ? port : 0);
    state_->acceptors[i].open(ep.protocol());
    state_->acceptors[i].set_option(asio::socket_base::reuse_address(true));
    state_->acceptors[i].bind(ep);
    state_->acceptors[i].listen();
    state_->ports[i] = state_->acceptors[i].local_endpoint().port();
    // Queued before the thread starts, since run() returns at once when the context has no work.
    asio::co_spawn(state_->ioc, state_->accept(i), asio::detached);
  }
  // The thread uses a plain pointer to the state, which is valid because the destructor joins
  // before releasing it.
  state_->thread = std::thread([s = state_.get()] { s->ioc.run(); });
}

FakeBox::~FakeBox() {
  // Makes run() return without finishing open connections, so the join does not wait for held or
  // delayed replies.
  state_->ioc.stop();
  state_->thread.join();
}

std::uint16_t FakeBox::port(int listener) const { return state_->ports[listener]; }

std::string FakeBox::base_url(int listener) const {
  return "http://127.0.0.1:" + std::to_string(state_->ports[listener]);
}

void FakeBox::script(std::string method, std::string path, Reply reply, int listener) {
  std::lock_guard lock(state_->mu);
  state_->scripts[{listener, std::move(method), std::move(path)}].queued.push_back(std::move(reply));
}

void FakeBox::script_always(std::string method, std::string path, Reply reply, int listener) {
  std::lock_guard lock(state_->mu);
  state_->scripts[{listener, std::move(method), std::move(path)}].always = std::move(reply);
}

void FakeBox::script_fn(std::string method, std::string path, std::function<Reply(const Seen&)> make, int listener) {
  std::lock_guard lock(state_->mu);
  state_->scripts[{listener, std::move(method), std::move(path)}].make = std::move(make);
}

void FakeBox::require_token(std::string token, bool box_error_body) {
  std::lock_guard lock(state_->mu);
  // Replaces an earlier token and applies from the next request on, also on connections already
  // open.
  state_->token = std::move(token);
  state_->token_error_body = box_error_body;
}

void FakeBox::clear() {
  std::lock_guard lock(state_->mu);
  // The connection counters are not reset, so wait_closed_by_peer counts from construction while
  // wait_requests counts from the last clear.
  state_->scripts.clear();
  state_->journal.clear();
  state_->token.reset();
}

std::vector<Seen> FakeBox::journal() const {
  std::lock_guard lock(state_->mu);
  return state_->journal;
}

std::size_t FakeBox::connections_accepted() const {
  std::lock_guard lock(state_->mu);
  return state_->accepted;
}

std::size_t FakeBox::connections_closed_by_peer() const {
  std::lock_guard lock(state_->mu);
  return state_->closed_by_peer;
}

bool FakeBox::wait_closed_by_peer(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mu);
  // The count is checked before sleeping, so closes that already happened satisfy the wait at
  // once; false means the timeout passed first.
  return state_->changed.wait_for(lock, timeout, [&] { return state_->closed_by_peer >= n; });
}

bool FakeBox::wait_requests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mu);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->journal.size() >= n; });
}

}  // namespace fake_box

// Cleartext HTTP/2 (prior knowledge) on top of nghttp2's server session.
//
// One connection object per socket, driven from the connection's strand: a
// reader loop feeds received bytes to nghttp2, a writer loop drains what
// nghttp2 wants to send, and each request stream runs its handler on its own
// coroutine with a cancellation signal that fires when the peer resets the
// stream or the connection goes away.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

#include <nghttp2/nghttp2.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include "platform/http/connection.hpp"
#include "platform/http/socket_taken.hpp"
#include "platform/random/random.hpp"

namespace platform::http::detail {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::uint32_t kStreamWindow = 1 << 20;        // per stream
constexpr std::int32_t kConnectionWindow = 16 << 20;    // whole connection
constexpr std::size_t kWriteChunk = 64 * 1024;
constexpr std::size_t kFrameHeaderBytes = 9;
// What nghttp2 is told of the stream limit (none: see advertise_stream_limit).
constexpr std::uint32_t kNoStreamLimit = 0xffffffffu;
// DATA frames that carry nothing (no data, no END_STREAM) a peer may send in
// a row before the connection ends (see count_empty_frame).
constexpr std::uint32_t kEmptyFramesAllowed = 1024;

using Clock = std::chrono::steady_clock;

class H2Connection;

// The latest N stream ids put in, oldest forgotten first.
template <std::size_t N>
class LatestIds {
 public:
  void add(std::int32_t id) {
    ids_[next_] = id;
    next_ = (next_ + 1) % N;
  }
  bool contains(std::int32_t id) const { return std::find(ids_.begin(), ids_.end(), id) != ids_.end(); }

 private:
  std::array<std::int32_t, N> ids_{};  // 0: none yet (no client stream has id 0)
  std::size_t next_ = 0;
};

// What a HEADERS frame on a client's stream id may do. A new stream's id
// must be greater than every id the client opened (RFC 9113 5.1.1): below
// the greatest, an id was either skipped, and can never be opened, or opened
// and then closed, and a client may send nothing more on it. Neither needs
// remembering id by id: a HEADERS there on a stream the session no longer
// holds is an error of the connection (PROTOCOL_ERROR), however many ids
// came before. nghttp2 keeps no closed stream (each would cost memory for
// as long as the connection lives); the latest kRememberedClosed closed ones
// are remembered here, and a HEADERS on one of them is named for what it is
// (STREAM_CLOSED). The one exception is a stream the service reset: the
// client may have sent frames on it before the reset reached it (a
// trailer), and those are ignored, on the latest kRememberedResets streams
// reset (RFC 9113 5.1 lets the time frames are ignored be limited).
class ClientStreamIds {
 public:
  static constexpr std::size_t kRememberedResets = 1024;
  static constexpr std::size_t kRememberedClosed = 256;

  // A HEADERS frame came on odd `id`, on a stream the session holds
  // (`known`: open, which nghttp2 then decides) or not: NGHTTP2_NO_ERROR
  // when it may, else the error code of the connection's end.
  std::uint32_t headers(std::int32_t id, bool known) {
    if (id > greatest_) {
      greatest_ = id;
      return NGHTTP2_NO_ERROR;
    }
    if (known || resets_.contains(id)) return NGHTTP2_NO_ERROR;
    return closed_.contains(id) ? NGHTTP2_STREAM_CLOSED : NGHTTP2_PROTOCOL_ERROR;
  }

  // The service sent RST_STREAM on `id`.
  void reset(std::int32_t id) { resets_.add(id); }
  // The stream `id` closed (its reset, if the service sent one, is remembered apart).
  void closed(std::int32_t id) { closed_.add(id); }

 private:
  std::int32_t greatest_ = 0;  // the first id a client may use is 1
  LatestIds<kRememberedResets> resets_;
  LatestIds<kRememberedClosed> closed_;
};

struct H2Stream final : BodySource {
  H2Stream(std::int32_t id, const asio::any_io_executor& ex) : id(id), body_wait(ex, asio::steady_timer::time_point::max()) {}

  std::int32_t id;
  Request req;
  std::string method;
  std::string path;
  std::string authority;
  std::size_t header_bytes = 0;
  bool head_too_large = false;    // the header section passed its limit: answered 431, never handled
  std::string body_in;
  bool over_limit = false;        // the body passed its limit: the rest is dropped
  bool head_complete = false;     // the request's header block has ended
  bool request_complete = false;  // END_STREAM received
  // The answer went out whole before the body did: how much of the body came
  // since, and whether the client was asked to stop sending it.
  bool answered_early = false;
  std::uint64_t body_after_answer = 0;
  bool reset_asked = false;  // a PING went out after the answer: the reset follows its ACK
  bool reset_sent = false;
  bool reply_pending = false;     // the response is submitted and its END_STREAM not yet sent
  bool closed = false;            // stream closed (by either side or the connection)
  bool handler_running = false;
  bool responded = false;
  bool head = false;
  asio::cancellation_signal cancel;
  asio::steady_timer body_wait;
  Response response;
  std::size_t sent = 0;
  // A streamed body: the piece being sent, and how the stream stands.
  std::string piece;
  std::uint64_t streamed = 0;
  bool pumping = false;
  bool stream_done = false;
  // How the stream waits for the peer (see H2Connection::time_streams):
  // when its head began, when its request last moved (its head ended, body
  // bytes or trailer fields came), when its reply last moved, where the
  // reply's last frame (its head, or DATA) ends among the bytes the
  // connection has sent (0: none sent yet), and whether the stream was
  // given up for waiting too long.
  Clock::time_point began = Clock::now();
  Clock::time_point request_moved = began;
  Clock::time_point reply_moved{};
  std::uint64_t sent_end = 0;
  bool given_up = false;

  // From now on the body's bytes are dropped as they arrive.
  void drop_body() {
    over_limit = true;
    std::string().swap(body_in);
  }

  asio::awaitable<BodyResult> read_all(std::string& out, std::size_t limit) override {
    for (;;) {
      if (over_limit || body_in.size() > limit) {
        drop_body();
        co_return platform::Failure(BodyError::exceeded(limit));
      }
      if (request_complete) {
        if (out.empty()) {
          out = std::move(body_in);
        } else {
          out += body_in;
        }
        body_in.clear();
        co_return BodyResult::success();
      }
      // A stream given up for waiting too long cancels its handler: what it
      // would answer is never sent.
      if (given_up) throw boost::system::system_error(asio::error::operation_aborted);
      if (closed) co_return platform::Failure(BodyError{"stream closed before the request body was complete"});
      error_code ec;
      co_await body_wait.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      auto state = co_await asio::this_coro::cancellation_state;
      if (state.cancelled() != asio::cancellation_type::none)
        throw boost::system::system_error(asio::error::operation_aborted);
    }
  }
};

class H2Connection : public std::enable_shared_from_this<H2Connection> {
 public:
  H2Connection(tcp::socket socket, std::shared_ptr<const Router> router, ServerOptions options,
               std::shared_ptr<Watchdog> watchdog)
      : socket_(std::move(socket)),
        ex_(socket_.get_executor()),
        router_(std::move(router)),
        options_(options),
        write_wake_(ex_, asio::steady_timer::time_point::max()),
        writer_wait_(ex_, asio::steady_timer::time_point::max()),
        watchdog_(std::move(watchdog)) {
    watchdog_->attach(socket_);
  }

  ~H2Connection() {
    if (session_ != nullptr) nghttp2_session_del(session_);
  }

  asio::awaitable<void> run(std::string initial) {
    if (!make_session()) {
      error_code ec;
      socket_.close(ec);
      co_return;
    }
    auto self = shared_from_this();
    // Nothing has been written on the socket yet: what the peer takes from
    // now on is counted from here, byte for byte with what the writer sends.
    if (const auto taken = taken_by_peer(socket_.native_handle())) taken_base_ = taken->bytes;
    watchdog_->on_look([weak = weak_from_this()] {
      if (auto self = weak.lock()) self->time_streams();
    });
    watchdog_->on_idle_out([weak = weak_from_this()] {
      auto self = weak.lock();
      return self != nullptr && self->say_goodbye(NGHTTP2_NO_ERROR);
    });
    bool fed_ok = feed(reinterpret_cast<const std::uint8_t*>(initial.data()), initial.size());
    watch(true);

    asio::co_spawn(ex_, writer(), [self](std::exception_ptr) {
      self->writer_done_ = true;
      self->writer_wait_.cancel();
    });

    std::array<std::uint8_t, 16 * 1024> buf;
    while (fed_ok && !writer_done_ && wants_io()) {
      error_code ec;
      const std::size_t n =
          co_await socket_.async_read_some(asio::buffer(buf), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      fed_ok = feed(buf.data(), n);
      watch(true);
    }

    // Let the writer flush what nghttp2 still has (a GOAWAY, final frames).
    reader_done_ = true;
    wake_writer();
    while (!writer_done_) {
      error_code ec;
      co_await writer_wait_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    shutdown();
  }

 private:
  bool wants_io() const { return nghttp2_session_want_read(session_) || nghttp2_session_want_write(session_); }

  bool make_session() {
    nghttp2_session_callbacks* cbs = nullptr;
    if (nghttp2_session_callbacks_new(&cbs) != 0) return false;
    nghttp2_session_callbacks_set_on_begin_frame_callback(cbs, &H2Connection::on_begin_frame);
    nghttp2_session_callbacks_set_on_begin_headers_callback(cbs, &H2Connection::on_begin_headers);
    nghttp2_session_callbacks_set_on_header_callback(cbs, &H2Connection::on_header);
    nghttp2_session_callbacks_set_on_frame_recv_callback(cbs, &H2Connection::on_frame_recv);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(cbs, &H2Connection::on_data_chunk);
    nghttp2_session_callbacks_set_on_stream_close_callback(cbs, &H2Connection::on_stream_close);
    nghttp2_session_callbacks_set_on_frame_send_callback(cbs, &H2Connection::on_frame_send);
    nghttp2_option* opts = nullptr;
    if (nghttp2_option_new(&opts) != 0) {
      nghttp2_session_callbacks_del(cbs);
      return false;
    }
    // Closed streams are not kept (see ClientStreamIds): with no stream
    // limit of its own nghttp2 would keep every one.
    nghttp2_option_set_no_closed_streams(opts, 1);
    const int rv = nghttp2_session_server_new2(&session_, cbs, this, opts);
    nghttp2_option_del(opts);
    nghttp2_session_callbacks_del(cbs);
    if (rv != 0) return false;

    // The stream limit is kept here, not by nghttp2 (see on_begin_headers):
    // nghttp2 is told there is none, and the client is told the real one
    // as the SETTINGS frame goes out (see advertise_stream_limit).
    const nghttp2_settings_entry settings[] = {
        {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, kNoStreamLimit},
        {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, kStreamWindow},
        {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, static_cast<std::uint32_t>(std::min<std::size_t>(
                                                    options_.max_header_bytes, UINT32_MAX))},
    };
    if (nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, std::size(settings)) != 0) return false;
    nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, kConnectionWindow);
    return true;
  }

  // Hands received bytes to nghttp2 and starts the handlers of requests whose
  // headers are complete. False when the connection must end.
  bool feed(const std::uint8_t* data, std::size_t len) {
    const auto rv = nghttp2_session_mem_recv(session_, data, len);
    bool ok = rv >= 0;
    if (!ok) {
      // Bad preface or a fatal protocol error: say goodbye and stop reading.
      nghttp2_session_terminate_session(session_, NGHTTP2_PROTOCOL_ERROR);
    }
    start_pending();
    wake_writer();
    return ok;
  }

  void start_pending() {
    auto pending = std::move(to_start_);
    to_start_.clear();
    for (auto& s : pending) {
      if (s->closed) continue;
      s->handler_running = true;
      ++running_handlers_;
      asio::co_spawn(ex_, router_->handle(s->req),
                     asio::bind_cancellation_slot(
                         s->cancel.slot(), [self = shared_from_this(), s](std::exception_ptr e, Response r) {
                           self->handler_finished(*s, e, std::move(r));
                         }));
    }
  }

  void handler_finished(H2Stream& s, std::exception_ptr e, Response r) {
    s.handler_running = false;
    --running_handlers_;
    if (closed_) return;
    if (!s.closed && !s.given_up) {  // else the peer went away, or the stream was given up: nothing to answer
      submit_response(s, e ? failed_handler_response(e) : std::move(r));
      wake_writer();
    }
    watch();
  }

  void submit_response(H2Stream& s, Response r) {
    s.response = is_valid_status(r.status) ? std::move(r) : Response(500);
    s.responded = true;
    const bool no_body = status_without_body(s.response.status);
    const std::string status = std::to_string(s.response.status);
    const bool streamed = s.response.stream != nullptr;
    const std::string length =
        std::to_string(streamed ? s.response.stream_length.value_or(0) : s.response.body.size());

    std::vector<std::string> lowered;
    lowered.reserve(s.response.headers.size());
    std::vector<nghttp2_nv> nva;
    nva.reserve(s.response.headers.size() + 2);
    auto push = [&nva](std::string_view name, std::string_view value) {
      nva.push_back(nghttp2_nv{reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
                               reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(),
                               value.size(), NGHTTP2_NV_FLAG_NONE});
    };
    push(":status", status);
    for (const auto& h : s.response.headers) {
      if (is_server_owned_header(h.name) || !is_sendable_header(h.name, h.value)) continue;
      std::string name = h.name;
      std::transform(name.begin(), name.end(), name.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      lowered.push_back(std::move(name));
    }
    std::size_t li = 0;
    for (const auto& h : s.response.headers) {
      if (is_server_owned_header(h.name) || !is_sendable_header(h.name, h.value)) continue;
      push(lowered[li++], h.value);
    }
    if (!no_body && (!streamed || s.response.stream_length)) push("content-length", length);

    nghttp2_data_provider provider;
    provider.source.ptr = &s;
    provider.read_callback = &H2Connection::read_body_chunk;
    const bool with_data = !no_body && !s.head && (streamed || !s.response.body.empty());
    if (!with_data) s.response.stream.reset();
    if (nghttp2_submit_response(session_, s.id, nva.data(), nva.size(), with_data ? &provider : nullptr) != 0) {
      nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, s.id, NGHTTP2_INTERNAL_ERROR);
      return;
    }
    s.reply_pending = true;
    s.reply_moved = Clock::now();
    ++replies_pending_;
  }

  // The stream's reply has gone out whole, or will never go.
  void reply_ended(H2Stream& s) {
    if (!s.reply_pending) return;
    s.reply_pending = false;
    --replies_pending_;
  }

  void wake_writer() { write_wake_.cancel(); }

  // What the connection as a whole waits for. Bytes the writer holds and
  // the socket has not taken yet wait for the peer, whatever else the
  // connection does: a peer that takes nothing of them for the send timeout
  // is cut (no GOAWAY can follow a frame the socket holds half of). A
  // connection with no stream and no work idles, from the moment the peer
  // has taken the last byte of its last reply (see Watchdog); running out
  // of that ends it with GOAWAY. Otherwise each stream times its own wait
  // (see time_streams).
  Watchdog::Phase phase() const {
    using Phase = Watchdog::Phase;
    if (writing_) return Phase::Send;
    if (streams_.empty() && running_handlers_ == 0 && pieces_being_made_ == 0) return Phase::Idle;
    return Phase::Busy;
  }

  // Tells the watchdog what the connection waits for now: a new wait when
  // that changed, else an idle wait starts over if frames came (while it
  // waits to send, only what the peer takes counts, which the watchdog reads
  // from the socket itself).
  void watch(bool received = false) {
    if (closed_) return;
    const Watchdog::Phase now = phase();
    if (now != watchdog_->phase()) {
      watchdog_->set(now);
    } else if (received && now == Watchdog::Phase::Idle) {
      watchdog_->progress();
    }
  }

  // Times what each stream waits for the peer to do (runs at each look of
  // the watchdog) and gives up a stream that waits too long, whatever else
  // the connection carries (PING, SETTINGS and their answers, other
  // streams). The time the server takes (a handler running, the next piece
  // of a streamed reply being made) is never one of these waits.
  //   Its head: once a header block has begun, the peer may send nothing
  //     else on the connection until it ends, so a head not complete within
  //     the head timeout ends the connection (GOAWAY).
  //   Its request: a stream whose request has not ended (no END_STREAM,
  //     whether it announced a body or not) and that has received no body
  //     byte or trailer field for the body timeout is reset, and what it
  //     holds is freed at once, its handler cancelled. This runs whatever
  //     the handler does: the connection reads what comes and returns the
  //     window for it, so nothing but the peer holds a body back.
  //   Its reply: a reply moves when the peer takes some of it: the peer has
  //     taken more bytes of the connection since the last look, and some of
  //     the reply's frames were still on their way then (the connection's
  //     bytes are taken in order, so those come next). It moves too when its
  //     window is reopened (see window_reopened). It does not wait for the
  //     peer at all while its head is not yet sent, or while both its window
  //     and the connection's are open: it then waits for the writer, whose
  //     bytes the watchdog times. A reply that moves nothing for the send
  //     timeout is reset (CANCEL).
  // A reply held back by the connection's window alone waits for the
  // connection as a whole, which moves whenever its replies do (the peer
  // takes frames of any of them, or reopens the connection's window): a
  // peer that reads the connection is not stalling and returns its window
  // as it reads. A connection whose window stays closed while its replies
  // move nothing for the send timeout is ended (GOAWAY).
  void time_streams() {
    if (closed_ || ending_ || streams_.empty()) return;
    const auto now = Clock::now();
    const std::uint64_t before = taken_;
    if (taken_base_) {
      const auto taken = taken_by_peer(socket_.native_handle());
      if (taken && taken->bytes - *taken_base_ > taken_) taken_ = taken->bytes - *taken_base_;
    }
    const bool took = taken_ > before;
    if (took && before < replies_end_) connection_moved_ = now;
    const bool connection_open = nghttp2_session_get_remote_window_size(session_) > 0;
    bool gave_up = false;
    bool held_by_connection = false;
    for (auto& [id, s] : streams_) {
      if (s->given_up) continue;
      if (!s->head_complete) {
        if (now - s->began >= options_.head_timeout) {
          say_goodbye(NGHTTP2_PROTOCOL_ERROR);
          return;
        }
        continue;
      }
      if (!s->request_complete && now - s->request_moved >= options_.body_timeout) {
        give_up(s, s->responded && !s->reply_pending ? NGHTTP2_NO_ERROR : NGHTTP2_CANCEL);
        gave_up = true;
        continue;
      }
      if (!s->reply_pending || s->pumping) continue;
      const bool own_open = nghttp2_session_get_stream_remote_window_size(session_, id) > 0;
      if (s->sent_end == 0 || (took && before < s->sent_end) || (own_open && connection_open)) {
        s->reply_moved = now;
      } else if (own_open) {
        s->reply_moved = now;  // the connection's wait, not the stream's
        held_by_connection = true;
      }
      if (now - s->reply_moved >= options_.send_timeout) {
        give_up(s, NGHTTP2_CANCEL);
        gave_up = true;
      }
    }
    if (!held_by_connection) {
      connection_held_since_.reset();
    } else {
      if (!connection_held_since_) connection_held_since_ = now;
      if (now - std::max(*connection_held_since_, connection_moved_) >= options_.send_timeout) {
        say_goodbye(NGHTTP2_NO_ERROR);
        return;
      }
    }
    if (gave_up) wake_writer();
  }

  // Gives up a stream that waited too long: it is reset with `code`, what
  // its request and reply hold is freed now and its handler is cancelled;
  // the stream itself goes once the reset is sent.
  void give_up(const std::shared_ptr<H2Stream>& s, std::uint32_t code) {
    s->given_up = true;
    reply_ended(*s);
    std::string().swap(s->response.body);
    if (!s->pumping) {  // else the piece is being made: dropped when it comes
      std::string().swap(s->piece);
      s->response.stream.reset();
    }
    std::string().swap(s->body_in);
    s->body_wait.cancel();
    if (s->handler_running) {
      asio::post(ex_, [s] { s->cancel.emit(asio::cancellation_type::terminal); });
    } else {
      std::string().swap(s->req.body());
    }
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, s->id, code);
  }

  // Ends the connection with GOAWAY (`code`) once what nghttp2 has queued
  // is sent; false when it is already ending.
  bool say_goodbye(std::uint32_t code) {
    if (closed_ || ending_ || nghttp2_session_terminate_session(session_, code) != 0) return false;
    ending_ = true;
    wake_writer();
    return true;
  }

  // The first frame nghttp2 sends is the server's SETTINGS, which tells
  // nghttp2 there is no stream limit (kNoStreamLimit): the client is told
  // the service's own instead, written into the frame as it goes out. With
  // a limit it knows the client has acknowledged, nghttp2 would end the
  // whole connection (GOAWAY) on a stream beyond it, where HTTP/2 refuses
  // that stream alone (RFC 9113 5.1.2, see on_begin_headers).
  void advertise_stream_limit(std::string& out) {
    limit_advertised_ = true;
    const auto byte = [&out](std::size_t i) { return static_cast<std::uint8_t>(out[i]); };
    if (out.size() < kFrameHeaderBytes || byte(3) != NGHTTP2_SETTINGS || (byte(4) & NGHTTP2_FLAG_ACK) != 0) return;
    const std::size_t end = kFrameHeaderBytes + ((byte(0) << 16) | (byte(1) << 8) | byte(2));
    if (out.size() < end) return;
    for (std::size_t at = kFrameHeaderBytes; at + 6 <= end; at += 6) {
      if (((byte(at) << 8) | byte(at + 1)) != NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS) continue;
      for (std::size_t i = 0; i < 4; ++i) {
        out[at + 2 + i] = static_cast<char>(options_.max_concurrent_streams >> (24 - 8 * i));
      }
    }
  }

  asio::awaitable<void> writer() {
    std::string out;
    for (;;) {
      out.clear();
      while (out.size() < kWriteChunk) {
        const std::uint8_t* data = nullptr;
        const auto n = nghttp2_session_mem_send(session_, &data);
        if (n <= 0) break;  // nothing more (or a fatal error: the loop ends below)
        out.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
        produced_ += static_cast<std::uint64_t>(n);
      }
      if (!limit_advertised_ && !out.empty()) advertise_stream_limit(out);
      if (!out.empty()) {
        writing_ = true;
        watch();
        error_code ec;
        co_await asio::async_write(socket_, asio::buffer(out), asio::redirect_error(asio::use_awaitable, ec));
        writing_ = false;
        if (ec) break;
        watch();
        continue;
      }
      if (reader_done_ || !wants_io()) break;
      error_code ec;
      co_await write_wake_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    }
    // Stop the reader too if it is still waiting.
    error_code ec;
    socket_.cancel(ec);
  }

  void shutdown() {
    closed_ = true;
    for (auto& [id, s] : streams_) {
      s->closed = true;
      s->body_wait.cancel();
      if (!s->pumping) s->response.stream.reset();
      if (s->handler_running) s->cancel.emit(asio::cancellation_type::terminal);
    }
    streams_.clear();
    to_start_.clear();
    replies_pending_ = 0;
    error_code ec;
    socket_.shutdown(tcp::socket::shutdown_both, ec);
    socket_.close(ec);
  }

  static H2Connection& self(void* user_data) { return *static_cast<H2Connection*>(user_data); }

  H2Stream* stream(std::int32_t id) {
    auto it = streams_.find(id);
    return it == streams_.end() ? nullptr : it->second.get();
  }

  // A HEADERS frame from the client either opens a stream or belongs to one
  // it opened. nghttp2 refuses an even id, but drops a HEADERS on an id not
  // greater than the last without a word when it no longer holds that
  // stream (it cannot tell a stream never opened from one it has
  // forgotten), and the client would wait for an answer that never comes:
  // such a HEADERS ends the connection here (GOAWAY, PROTOCOL_ERROR, or
  // STREAM_CLOSED on a stream closed lately; see ClientStreamIds). One on a
  // stream nghttp2 holds is left to it: a trailer, another HEADERS after the
  // request ended (STREAM_CLOSED), or frames still on their way after the
  // stream was reset, which are ignored. Empty DATA frames are counted here
  // as they begin, on any stream (see count_empty_frame).
  static int on_begin_frame(nghttp2_session* session, const nghttp2_frame_hd* hd, void* user_data) {
    if (hd->type == NGHTTP2_DATA && hd->length == 0 && (hd->flags & NGHTTP2_FLAG_END_STREAM) == 0) {
      return self(user_data).count_empty_frame() ? 0 : NGHTTP2_ERR_CALLBACK_FAILURE;
    }
    if (hd->type != NGHTTP2_HEADERS || hd->stream_id <= 0 || hd->stream_id % 2 == 0) return 0;
    // A PRIORITY frame may have made an idle stream of an id never opened.
    nghttp2_stream* stream = nghttp2_session_find_stream(session, hd->stream_id);
    const bool known = stream != nullptr && nghttp2_stream_get_state(stream) != NGHTTP2_STREAM_STATE_IDLE;
    const std::uint32_t refused = self(user_data).client_ids_.headers(hd->stream_id, known);
    if (refused == NGHTTP2_NO_ERROR) return 0;
    nghttp2_session_terminate_session(session, refused);  // the first code given is the one sent
    return NGHTTP2_ERR_CALLBACK_FAILURE;
  }

  // A request beyond the stream limit is refused on its own (RST_STREAM,
  // REFUSED_STREAM: nothing of it was handled, the client may send it
  // again), as RFC 9113 5.1.2 has it; its fields and body are dropped as
  // they come, and the connection and its other streams go on.
  static int on_begin_headers(nghttp2_session* session, const nghttp2_frame* frame, void* user_data) {
    if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
    auto& c = self(user_data);
    if (c.streams_.size() >= c.options_.max_concurrent_streams) {
      nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, frame->hd.stream_id, NGHTTP2_REFUSED_STREAM);
      return 0;
    }
    auto s = std::make_shared<H2Stream>(frame->hd.stream_id, c.ex_);
    s->req.set_body_limit(c.options_.max_body_bytes);
    c.streams_[frame->hd.stream_id] = std::move(s);
    return 0;
  }

  static int on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t namelen,
                       const std::uint8_t* value, std::size_t valuelen, std::uint8_t, void* user_data) {
    auto& c = self(user_data);
    H2Stream* s = c.stream(frame->hd.stream_id);
    if (s == nullptr) return 0;
    s->header_bytes += namelen + valuelen + 32;
    if (s->header_bytes > c.options_.max_header_bytes) {
      // A request head too large is answered 431 once it has ended (see
      // on_frame_recv); its further fields are dropped. A trailer too large
      // resets the stream.
      if (frame->headers.cat != NGHTTP2_HCAT_REQUEST) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
      s->head_too_large = true;
    }
    if (s->head_too_large) return 0;
    if (frame->headers.cat != NGHTTP2_HCAT_REQUEST) {  // trailers are not kept, but they are the request moving
      s->request_moved = Clock::now();
      return 0;
    }
    const std::string_view n(reinterpret_cast<const char*>(name), namelen);
    const std::string_view v(reinterpret_cast<const char*>(value), valuelen);
    if (n == ":method") {
      s->method = v;
    } else if (n == ":path") {
      s->path = v;
    } else if (n == ":authority") {
      s->authority = v;
    } else if (!n.empty() && n[0] != ':') {
      s->req.add_header(std::string(n), std::string(v));
    }
    return 0;
  }

  static int on_frame_recv(nghttp2_session* session, const nghttp2_frame* frame, void* user_data) {
    auto& c = self(user_data);
    if (frame->hd.type == NGHTTP2_WINDOW_UPDATE) {
      c.window_reopened(session, frame->hd.stream_id);
      return 0;
    }
    if (frame->hd.type == NGHTTP2_PING && (frame->hd.flags & NGHTTP2_FLAG_ACK) != 0) {
      c.ping_answered(frame->ping.opaque_data);
      return 0;
    }
    const bool end_stream = (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0;
    // DATA that is only padding carries nothing either (an empty one is
    // counted as it begins, see on_begin_frame).
    if (frame->hd.type == NGHTTP2_DATA && !end_stream && frame->hd.length != 0 &&
        frame->hd.length == frame->data.padlen && !c.count_empty_frame()) {
      return NGHTTP2_ERR_CALLBACK_FAILURE;
    }
    H2Stream* s = c.stream(frame->hd.stream_id);
    if (s == nullptr) return 0;
    if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
      c.empty_frames_ = 0;
      if (!s->authority.empty() && s->req.header("host") == nullptr) s->req.add_header("host", s->authority);
      s->req.set_line(std::move(s->method), std::move(s->path));
      s->req.set_http2(true);
      s->head = s->req.method() == "HEAD";
      s->head_complete = true;
      s->request_moved = Clock::now();
      if (s->head_too_large) {  // answered as HTTP/1.1 answers a head too large, never handled
        s->request_complete = end_stream;
        c.submit_response(*s, error_response(431));
        return 0;
      }
      if (end_stream) {
        s->request_complete = true;
        s->req.set_body_complete(true);
      } else {
        s->req.set_body_source(s);
      }
      c.to_start_.push_back(c.streams_[frame->hd.stream_id]);
      return 0;
    }
    if ((frame->hd.type == NGHTTP2_DATA || frame->hd.type == NGHTTP2_HEADERS) && end_stream) {
      s->request_complete = true;
      s->body_wait.cancel();
    }
    return 0;
  }

  // The answer has gone out whole (END_STREAM sent) while the request's body
  // is still coming. What the client had already sent is taken quietly: some
  // clients (curl among them) drop an answer whose stream is reset while they
  // are still writing a small body. Once more than kBodyAfterAnswerBytes has
  // come, the client is asked to stop with a reset that carries no error, as
  // HTTP/2 lets a server do once its response is complete; the stream then
  // closes, so its window is never opened again, and what the client still
  // had in flight only returns connection window. The reset goes once the
  // client has answered a PING sent after the answer, so that it has read
  // the answer first (curl drops an answer it reads in one go with the
  // stream's reset); a client that does not answer gets it once a window's
  // worth more has come.
  static constexpr std::uint64_t kBodyAfterAnswerBytes = 64 * 1024;

  static int on_frame_send(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
    auto& c = self(user_data);
    if (frame->hd.type == NGHTTP2_RST_STREAM) c.client_ids_.reset(frame->hd.stream_id);
    if (frame->hd.type != NGHTTP2_DATA && frame->hd.type != NGHTTP2_HEADERS) return 0;
    H2Stream* s = c.stream(frame->hd.stream_id);
    if (s == nullptr) return 0;
    // Called inside the writer's nghttp2_session_mem_send, which returns
    // this frame: it ends that far past what the writer had before.
    s->sent_end = c.produced_ + kFrameHeaderBytes + frame->hd.length;
    c.replies_end_ = s->sent_end;
    if ((frame->hd.flags & NGHTTP2_FLAG_END_STREAM) == 0) return 0;
    c.reply_ended(*s);
    if (!s->request_complete) s->answered_early = true;
    return 0;
  }

  // A WINDOW_UPDATE came (see time_streams). The connection's: the replies
  // held back by it alone move. A stream's: its reply moves if the
  // connection's window lets it send.
  void window_reopened(nghttp2_session* session, std::int32_t stream_id) {
    const auto now = Clock::now();
    if (stream_id == 0) {
      connection_moved_ = now;
      return;
    }
    H2Stream* s = stream(stream_id);
    if (s != nullptr && s->reply_pending && nghttp2_session_get_remote_window_size(session) > 0) s->reply_moved = now;
  }

  void count_body_after_answer(H2Stream& s, std::size_t len) {
    s.body_after_answer += len;
    if (s.reset_sent || s.body_after_answer <= kBodyAfterAnswerBytes) return;
    if (!s.reset_asked) {
      s.reset_asked = true;
      ask_reset(s);
      return;
    }
    if (s.body_after_answer > kBodyAfterAnswerBytes + kStreamWindow) reset_answered(session_, s);
  }

  // The PING that precedes an early answer's reset carries data the client
  // cannot guess (fresh random bytes for each), and only the ACK of that
  // very PING resets that stream: an ACK the service did not ask for, or
  // one whose data differs, changes nothing (RFC 9113 6.7: a PING's
  // answer repeats its data). Without random bytes no PING goes, and the
  // reset waits for the window's worth more.
  void ask_reset(const H2Stream& s) {
    ResetPing ping{{}, s.id};
    if (!platform::random::secure_random_bytes(ping.opaque)) return;
    if (nghttp2_submit_ping(session_, NGHTTP2_FLAG_NONE, ping.opaque.data()) != 0) return;
    reset_pings_.push_back(ping);
  }
  void ping_answered(const std::uint8_t* opaque) {
    auto it = std::find_if(reset_pings_.begin(), reset_pings_.end(), [opaque](const ResetPing& p) {
      return std::memcmp(p.opaque.data(), opaque, p.opaque.size()) == 0;
    });
    if (it == reset_pings_.end()) return;
    const std::int32_t id = it->stream;
    reset_pings_.erase(it);
    if (H2Stream* s = stream(id)) reset_answered(session_, *s);
  }
  void forget_reset_ping(std::int32_t id) {
    std::erase_if(reset_pings_, [id](const ResetPing& p) { return p.stream == id; });
  }

  // Frames that carry nothing and move no request (DATA without data or
  // END_STREAM) are taken, a few in a row; after kEmptyFramesAllowed with
  // no data or new request between them the connection ends (GOAWAY,
  // PROTOCOL_ERROR, as for a flood of empty CONTINUATION frames): each costs
  // the service as much as a frame that carries something (RFC 9113 10.5).
  // False when it ends.
  bool count_empty_frame() { return ++empty_frames_ <= kEmptyFramesAllowed; }
  static void reset_answered(nghttp2_session* session, H2Stream& s) {
    if (s.reset_sent) return;
    s.reset_sent = true;
    nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, s.id, NGHTTP2_NO_ERROR);
  }

  static int on_data_chunk(nghttp2_session* session, std::uint8_t, std::int32_t stream_id, const std::uint8_t* data,
                           std::size_t len, void* user_data) {
    auto& c = self(user_data);
    H2Stream* s = c.stream(stream_id);
    if (s == nullptr || s->given_up) return 0;
    s->request_moved = Clock::now();
    if (len != 0) c.empty_frames_ = 0;
    if (s->answered_early) c.count_body_after_answer(*s, len);
    if (s->responded || s->over_limit) return 0;
    if (len > s->req.body_limit() || s->body_in.size() > s->req.body_limit() - len) {
      // Beyond the body's limit: never held; a waiting reader fails now.
      s->drop_body();
      s->body_wait.cancel();
      return 0;
    }
    grow_within_limit(s->body_in, len, s->req.body_limit());
    s->body_in.append(reinterpret_cast<const char*>(data), len);
    return 0;
  }

  static int on_stream_close(nghttp2_session*, std::int32_t stream_id, std::uint32_t, void* user_data) {
    auto& c = self(user_data);
    c.client_ids_.closed(stream_id);
    auto it = c.streams_.find(stream_id);
    if (it == c.streams_.end()) return 0;
    auto s = std::move(it->second);
    c.streams_.erase(it);
    if (s->reset_asked) c.forget_reset_ping(stream_id);
    c.reply_ended(*s);
    s->closed = true;
    s->body_wait.cancel();
    if (!s->pumping) s->response.stream.reset();  // stops what feeds a streamed body
    if (s->handler_running) {
      // Not from inside nghttp2: the cancellation may resume the handler.
      asio::post(c.ex_, [s] { s->cancel.emit(asio::cancellation_type::terminal); });
    }
    return 0;
  }

  // Fetches the next piece of a streamed body, then lets nghttp2 send it.
  // A failure, or a length the body does not keep, resets the stream.
  void pump(std::shared_ptr<H2Stream> s) {
    s->pumping = true;
    ++pieces_being_made_;
    watch();
    auto fetch = [](std::shared_ptr<H2Connection> self, std::shared_ptr<H2Stream> s) -> asio::awaitable<void> {
      bool ok = false;
      try {
        auto next = s->response.stream->next(s->piece);
        ok = co_await std::move(next);
      } catch (const std::exception&) {
      }
      s->pumping = false;
      --self->pieces_being_made_;
      s->sent = 0;
      s->reply_moved = Clock::now();  // the server's own time is not the peer's
      if (s->closed || s->given_up || self->closed_) {
        s->response.stream.reset();
        std::string().swap(s->piece);
        self->watch();
        co_return;
      }
      const auto& length = s->response.stream_length;
      s->streamed += s->piece.size();
      const bool too_long = length && s->streamed > *length;
      const bool too_short = s->piece.empty() && length && s->streamed != *length;
      if (!ok || too_long || too_short) {
        s->response.stream.reset();
        nghttp2_submit_rst_stream(self->session_, NGHTTP2_FLAG_NONE, s->id, NGHTTP2_INTERNAL_ERROR);
      } else {
        if (s->piece.empty()) {
          s->stream_done = true;
          s->response.stream.reset();
        }
        nghttp2_session_resume_data(self->session_, s->id);
      }
      self->wake_writer();
      self->watch();
    };
    // Started later, never inside nghttp2's read callback: a body that has its
    // piece at once would otherwise resume the stream before the callback
    // defers it, and the stream would wait for ever.
    asio::post(ex_, [self = shared_from_this(), s = std::move(s), fetch]() mutable {
      asio::co_spawn(self->ex_, fetch(self, std::move(s)), asio::detached);
    });
  }

  static ssize_t read_body_chunk(nghttp2_session*, std::int32_t stream_id, std::uint8_t* buf, std::size_t length,
                                 std::uint32_t* data_flags, nghttp2_data_source* source, void* user_data) {
    auto* s = static_cast<H2Stream*>(source->ptr);
    if (s->given_up) return NGHTTP2_ERR_DEFERRED;  // its reset goes first, then the stream closes
    if (s->response.stream || s->stream_done) {
      if (s->sent < s->piece.size()) {
        const std::size_t n = std::min(length, s->piece.size() - s->sent);
        std::memcpy(buf, s->piece.data() + s->sent, n);
        s->sent += n;
        return static_cast<ssize_t>(n);
      }
      if (s->stream_done) {
        *data_flags |= NGHTTP2_DATA_FLAG_EOF;
        return 0;
      }
      auto& c = self(user_data);
      if (!s->pumping) {
        auto it = c.streams_.find(stream_id);
        if (it == c.streams_.end()) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
        c.pump(it->second);
      }
      return NGHTTP2_ERR_DEFERRED;
    }
    const std::string& body = s->response.body;
    const std::size_t n = std::min(length, body.size() - s->sent);
    std::memcpy(buf, body.data() + s->sent, n);
    s->sent += n;
    if (s->sent == body.size()) *data_flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
  }

  tcp::socket socket_;
  asio::any_io_executor ex_;
  std::shared_ptr<const Router> router_;
  ClientStreamIds client_ids_;
  ServerOptions options_;
  // The PINGs sent before an early answer's reset, not yet answered.
  struct ResetPing {
    std::array<std::uint8_t, 8> opaque;
    std::int32_t stream;
  };
  std::vector<ResetPing> reset_pings_;
  std::uint32_t empty_frames_ = 0;  // empty DATA frames in a row (see count_empty_frame)
  bool limit_advertised_ = false;   // the SETTINGS frame carries the stream limit
  nghttp2_session* session_ = nullptr;
  std::unordered_map<std::int32_t, std::shared_ptr<H2Stream>> streams_;
  std::vector<std::shared_ptr<H2Stream>> to_start_;
  asio::steady_timer write_wake_;
  asio::steady_timer writer_wait_;
  std::shared_ptr<Watchdog> watchdog_;
  std::size_t running_handlers_ = 0;
  std::size_t pieces_being_made_ = 0;  // streamed replies fetching their next piece
  std::size_t replies_pending_ = 0;    // streams whose reply is not yet sent whole
  bool writing_ = false;               // the writer holds bytes the socket has not taken yet
  // What the peer takes (see time_streams): its count when the connection
  // started, the bytes it has taken since as of the last look, the bytes
  // nghttp2 has handed to the writer, where the last frame of any reply
  // ends among them, and when the connection's replies last moved.
  std::optional<std::uint64_t> taken_base_;
  std::uint64_t taken_ = 0;
  std::uint64_t produced_ = 0;
  std::uint64_t replies_end_ = 0;
  Clock::time_point connection_moved_{};
  // Since when replies wait for the connection's window alone.
  std::optional<Clock::time_point> connection_held_since_;
  bool reader_done_ = false;
  bool writer_done_ = false;
  bool closed_ = false;
  bool ending_ = false;  // GOAWAY is on its way: the connection ends once it is sent
};

}  // namespace

asio::awaitable<void> serve_h2(tcp::socket socket, std::string initial, std::shared_ptr<const Router> router,
                               ServerOptions options, std::shared_ptr<Watchdog> watchdog) {
  auto conn = std::make_shared<H2Connection>(std::move(socket), std::move(router), options, std::move(watchdog));
  co_await conn->run(std::move(initial));
}

}  // namespace platform::http::detail

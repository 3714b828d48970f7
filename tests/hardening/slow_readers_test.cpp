// Replies read slowly or not at all, through the real service over HTTP/1.1
// and h2c. A reply the client keeps reading is never cut, however long it
// takes, however small the pieces it takes and even when the client sends
// nothing meanwhile (an HTTP/2 client whose windows are large); one the
// client stops reading is cut after the stall timeout (lowered here), the
// service answers the next request, and the cut and reset clients leave no
// descriptor or thread behind. On HTTP/2 the stall is the stream's: a
// stream whose window the client never opens again is reset, however busy
// the client keeps the connection (PINGs, other streams it reads).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nghttp2/nghttp2.h>

#include "tests/harness/harness.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nima_test::ServerProcess;

// Every connection timeout of the service under test.
constexpr auto kStall = 1000ms;
// A document whose reply is about 38 MB: far more than the kernel's socket
// buffers hold for a client that reads nothing.
constexpr std::size_t kParagraphs = 100000;
// A document whose reply is about 6 MB: still more than the kernel's buffers
// hold, yet read whole within seconds at a slow pace.
constexpr std::size_t kSomeParagraphs = 16000;
// Less than this of the reply reached a client that read nothing: what the
// kernel's buffers and the server's piece in hand hold, not the reply.
constexpr std::size_t kMostBufferedBytes = 16u << 20;
// The clients' usual receive buffer: small, so that nothing but the reading
// pace decides how fast the reply moves.
constexpr int kReceiveBuffer = 64 * 1024;
// A slow reader's receive buffer, as a program with a small one sets it.
constexpr int kSmallReceiveBuffer = 8 * 1024;

enum class Protocol { Http1, H2LargeWindows, H2WindowsNeverOpened };

const char* name(Protocol p) {
  switch (p) {
    case Protocol::Http1:
      return "HTTP/1.1";
    case Protocol::H2LargeWindows:
      return "h2c with windows of 2^31-1";
    case Protocol::H2WindowsNeverOpened:
      return "h2c that never opens its windows again";
  }
  return "";
}

// How the client reads the reply once its request is sent.
struct Reading {
  int receive_buffer = kReceiveBuffer;
  // At most `piece` bytes every `every` (0: as fast as it comes), for
  // `paced_for` (0: to the end), then as fast as it comes.
  std::size_t piece = 0;
  std::chrono::milliseconds every{0};
  std::chrono::milliseconds paced_for{0};
  std::chrono::milliseconds pause{0};       // nothing is read this long first
  std::chrono::milliseconds ping_every{0};  // h2: a PING this often until the reply ends
};

std::string describe(const Reading& r) {
  std::string out = std::to_string(r.receive_buffer / 1024) + " KiB receive buffer";
  if (r.piece != 0) {
    out += ", " + std::to_string(r.piece / 1024) + " KiB every " + std::to_string(r.every.count()) + " ms";
    if (r.paced_for != 0ms) out += " for " + std::to_string(r.paced_for.count()) + " ms";
  }
  if (r.pause != 0ms) out += ", nothing read for " + std::to_string(r.pause.count()) + " ms";
  if (r.ping_every != 0ms) out += ", a PING every " + std::to_string(r.ping_every.count()) + " ms";
  return out;
}

// What the client got.
struct Got {
  int status = 0;
  std::string body;        // as far as it came
  bool whole = false;      // the reply ended as its framing says
  bool closed = false;     // the server closed the connection first
  bool reset = false;      // h2: the server reset the stream
  Clock::time_point first_data{};        // h2: when the first bytes of the body came
  Clock::time_point ended{};             // h2: when the stream closed
  Clock::duration taken{};               // from the request sent to the end of the reply or connection
  Clock::duration quiet_before_close{};  // from the last byte that came to the close (or the reset)
};

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// How many bytes the reader may take now to keep its pace.
class Pace {
 public:
  explicit Pace(const Reading& reading) : reading_(reading) {}
  void start(Clock::time_point at) { start_ = at; }
  std::size_t allowance(std::size_t read_so_far) const {
    const auto elapsed = Clock::now() - start_;
    if (reading_.piece == 0 || (reading_.paced_for != 0ms && elapsed >= reading_.paced_for)) {
      return std::numeric_limits<std::size_t>::max();
    }
    const std::size_t due = reading_.piece * static_cast<std::size_t>(elapsed / reading_.every + 1);
    return due > read_so_far ? due - read_so_far : 0;
  }

 private:
  const Reading& reading_;
  Clock::time_point start_;
};

// The body of an HTTP/1.1 reply as far as it came; `whole` when it ended as
// its framing says.
std::string http1_body(std::string_view raw, bool& whole) {
  whole = false;
  const auto head_end = raw.find("\r\n\r\n");
  if (head_end == std::string_view::npos) return {};
  const std::string_view head = raw.substr(0, head_end + 2);
  std::string_view data = raw.substr(head_end + 4);
  if (head.find("\r\nTransfer-Encoding: chunked\r\n") == std::string_view::npos) {
    const auto at = head.find("\r\nContent-Length: ");
    std::size_t length = 0;
    if (at != std::string_view::npos) std::from_chars(head.data() + at + 18, head.data() + head.size(), length);
    whole = data.size() >= length;
    return std::string(data.substr(0, length));
  }
  std::string body;
  for (;;) {
    const auto line_end = data.find("\r\n");
    if (line_end == std::string_view::npos) return body;
    std::size_t size = 0;
    std::from_chars(data.data(), data.data() + line_end, size, 16);
    data.remove_prefix(line_end + 2);
    if (size == 0) {
      whole = data.substr(0, 2) == "\r\n";
      return body;
    }
    body.append(data.substr(0, std::min(size, data.size())));
    if (data.size() < size + 2) return body;
    data.remove_prefix(size + 2);
  }
}

// Where the first HTTP/1.1 reply in `raw` ends (Content-Length or chunked
// framing), or npos while it is not all there.
std::size_t http1_reply_end(std::string_view raw) {
  const auto head_end = raw.find("\r\n\r\n");
  if (head_end == std::string_view::npos) return std::string_view::npos;
  const std::string_view head = raw.substr(0, head_end + 2);
  std::size_t at = head_end + 4;
  if (head.find("\r\nTransfer-Encoding: chunked\r\n") == std::string_view::npos) {
    std::size_t length = 0;
    if (const auto field = head.find("\r\nContent-Length: "); field != std::string_view::npos) {
      std::from_chars(head.data() + field + 18, head.data() + head.size(), length);
    }
    return raw.size() >= at + length ? at + length : std::string_view::npos;
  }
  for (;;) {
    const auto line_end = raw.find("\r\n", at);
    if (line_end == std::string_view::npos) return std::string_view::npos;
    std::size_t size = 0;
    std::from_chars(raw.data() + at, raw.data() + line_end, size, 16);
    at = line_end + 2 + size + 2;  // the chunk and its CRLF; the last one (0) has no trailer here
    if (raw.size() < at) return std::string_view::npos;
    if (size == 0) return at;
  }
}

enum class ReadStep { Nothing, Some, Ended };
// One step of a paced reader: at most `allowed` bytes (64 KiB at the most)
// appended to `into` once the socket has some within 100 ms; a short pause
// when nothing is allowed yet.
ReadStep read_step(int fd, std::size_t allowed, std::string& into) {
  allowed = std::min<std::size_t>(allowed, 64 * 1024);
  if (allowed == 0) {
    std::this_thread::sleep_for(2ms);
    return ReadStep::Nothing;
  }
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 100) <= 0) return ReadStep::Nothing;
  char buf[64 * 1024];
  const auto n = ::recv(fd, buf, allowed, 0);
  if (n <= 0) return ReadStep::Ended;
  into.append(buf, static_cast<std::size_t>(n));
  return ReadStep::Some;
}

Got http1_exchange(const ServerProcess& server, const std::string& request_body, const Reading& reading) {
  Got got;
  const int fd = nima_test::connect_loopback(server.port(), reading.receive_buffer);
  if (fd < 0) return got;
  const std::string head = "POST /parse-ooxml HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" +
                           server.bearer() + "\r\nContent-Length: " + std::to_string(request_body.size()) +
                           "\r\n\r\n";
  if (!send_all(fd, head) || !send_all(fd, request_body)) {
    ::close(fd);
    return got;
  }
  const auto sent = Clock::now();
  std::this_thread::sleep_for(reading.pause);
  Pace pace(reading);
  pace.start(Clock::now());
  std::string raw;
  // Once the head is in: where the body starts, and where the reply ends (a
  // chunked one: at its last chunk).
  std::size_t body_at = std::string::npos;
  bool chunked = false;
  std::size_t length = 0;
  auto complete = [&] {
    if (body_at == std::string::npos) return false;
    return chunked ? std::string_view(raw).ends_with("\r\n0\r\n\r\n") : raw.size() >= body_at + length;
  };
  auto last = Clock::now();
  const auto deadline = sent + 120s;
  while (!complete() && Clock::now() < deadline) {
    const ReadStep step = read_step(fd, pace.allowance(raw.size()), raw);
    if (step == ReadStep::Nothing) continue;
    if (step == ReadStep::Ended) {
      got.closed = true;
      got.quiet_before_close = Clock::now() - last;
      break;
    }
    last = Clock::now();
    if (body_at == std::string::npos) {
      const auto head_end = raw.find("\r\n\r\n");
      if (head_end == std::string::npos) continue;
      body_at = head_end + 4;
      const std::string_view head_text(raw.data(), body_at);
      chunked = head_text.find("\r\nTransfer-Encoding: chunked\r\n") != std::string_view::npos;
      if (const auto at = head_text.find("\r\nContent-Length: "); !chunked && at != std::string_view::npos) {
        std::from_chars(head_text.data() + at + 18, head_text.data() + head_text.size(), length);
      }
    }
  }
  got.taken = Clock::now() - sent;
  ::close(fd);
  if (raw.size() > 12) got.status = std::atoi(raw.c_str() + 9);
  got.body = http1_body(raw, got.whole);
  return got;
}

// One HTTP/1.1 connection that sends `requests` at once (pipelined
// /parse-ooxml POSTs), reads the replies as `reading` says, then sends one
// more request on the same connection and reads its reply as it comes.
struct KeptAlive {
  std::vector<Got> replies;  // one per request that came whole, then the first cut one
  std::vector<std::string> heads;
  Got next;          // the reply to the request sent after them
  bool next_sent = false;
};

KeptAlive http1_kept_alive(const ServerProcess& server, const std::vector<const std::string*>& requests,
                           const std::string& next_request, const Reading& reading) {
  KeptAlive out;
  const int fd = nima_test::connect_loopback(server.port(), reading.receive_buffer);
  if (fd < 0) return out;
  auto request = [&server](const std::string& body) {
    return "POST /parse-ooxml HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" + server.bearer() +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  };
  std::string all;
  for (const std::string* body : requests) all += request(*body);
  const auto sent = Clock::now();
  if (!send_all(fd, all)) {
    ::close(fd);
    return out;
  }
  // Reads into `raw` until it holds one whole reply or the connection ends;
  // the reply's head and body are taken off `raw`.
  std::string raw;
  bool closed = false;
  auto read_reply = [&](Pace* pace, std::size_t& read_so_far, std::string& head) {
    Got got;
    const auto start = Clock::now();
    for (;;) {
      if (const std::size_t end = http1_reply_end(raw); end != std::string::npos) {
        head = raw.substr(0, raw.find("\r\n\r\n") + 2);
        got.status = std::atoi(head.c_str() + 9);
        got.body = http1_body(std::string_view(raw).substr(0, end), got.whole);
        raw.erase(0, end);
        break;
      }
      if (closed || Clock::now() - start > 120s) {
        got.closed = closed;
        got.body = raw;
        break;
      }
      const std::size_t before = raw.size();
      const ReadStep step = read_step(fd, pace ? pace->allowance(read_so_far) : SIZE_MAX, raw);
      if (step == ReadStep::Ended) closed = true;
      read_so_far += raw.size() - before;
    }
    got.taken = Clock::now() - start;
    return got;
  };
  Pace pace(reading);
  pace.start(sent);
  std::size_t read_so_far = 0;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    std::string head;
    out.replies.push_back(read_reply(&pace, read_so_far, head));
    out.heads.push_back(head);
    if (!out.replies.back().whole) break;
  }
  if (out.replies.size() == requests.size() && out.replies.back().whole) {
    out.next_sent = send_all(fd, request(next_request));
    std::size_t unpaced = 0;
    std::string head;
    if (out.next_sent) out.next = read_reply(nullptr, unpaced, head);
  }
  ::close(fd);
  return out;
}

nghttp2_nv nv(std::string_view n, std::string_view v) {
  return nghttp2_nv{reinterpret_cast<uint8_t*>(const_cast<char*>(n.data())),
                    reinterpret_cast<uint8_t*>(const_cast<char*>(v.data())), n.size(), v.size(),
                    NGHTTP2_NV_FLAG_NONE};
}

// The flow-control windows an h2c client gives the server.
enum class Windows {
  Large,                // 2^31-1 for every stream and the connection: no WINDOW_UPDATE is ever needed
  Small,                // the protocol's first 64 KiB, opened again only as the client is told
  LargeStreamsOnly,     // 2^31-1 for every stream, the connection's first 64 KiB opened again as told
  LargeConnectionOnly,  // 2^31-1 for the connection, each stream's first 64 KiB opened again as told
};

// An h2c client (prior knowledge) on a non-blocking socket, reading as its
// `Reading` says. With large windows it never needs to send a frame while it
// reads. Otherwise it opens its windows again only as told: a stream's own
// window (with the connection's) when the stream was posted with
// `open_window`, the connection's alone for the other streams once
// `open_connection_window` was called.
class H2Client {
 public:
  H2Client(const ServerProcess& server, const Reading& reading, Windows windows)
      : reading_(reading), pace_(reading_), manual_windows_(windows != Windows::Large) {
    const std::string bearer = server.bearer();
    auth_value_ = bearer.substr(bearer.find(": ") + 2);
    fd_ = nima_test::connect_loopback(server.port(), reading.receive_buffer);

    nghttp2_session_callbacks* cbs = nullptr;
    nghttp2_session_callbacks_new(&cbs);
    nghttp2_session_callbacks_set_on_header_callback(cbs, &H2Client::on_header);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(cbs, &H2Client::on_data);
    nghttp2_session_callbacks_set_on_frame_recv_callback(cbs, &H2Client::on_frame);
    nghttp2_session_callbacks_set_on_stream_close_callback(cbs, &H2Client::on_close);
    nghttp2_option* option = nullptr;
    nghttp2_option_new(&option);
    if (manual_windows_) nghttp2_option_set_no_auto_window_update(option, 1);
    nghttp2_session_client_new2(&session_, cbs, this, option);
    nghttp2_session_callbacks_del(cbs);
    nghttp2_option_del(option);

    constexpr std::int32_t kLargestWindow = std::numeric_limits<std::int32_t>::max();
    if (windows == Windows::Small || windows == Windows::LargeConnectionOnly) {
      nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, nullptr, 0);
    } else {
      const nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, kLargestWindow}};
      nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, std::size(settings));
    }
    if (windows == Windows::Large || windows == Windows::LargeConnectionOnly) {
      nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, kLargestWindow);
    }
  }
  ~H2Client() {
    nghttp2_session_del(session_);
    if (fd_ >= 0) ::close(fd_);
  }
  H2Client(const H2Client&) = delete;
  H2Client& operator=(const H2Client&) = delete;

  // POSTs `body` to /parse-ooxml on a new stream; the stream's id. With
  // `after`, the stream depends on that one alone (exclusively): the server
  // sends its reply only when that stream's cannot move. With `stop_after`,
  // only that much of the body is sent, and the request never ends.
  std::int32_t post(const std::string& body, bool open_window = true, std::int32_t after = 0,
                    std::size_t stop_after = std::string::npos) {
    auto stream = std::make_unique<Stream>();
    stream->request = &body;
    stream->open_window = open_window;
    stream->stop_after = std::min(stop_after, body.size());
    const std::string length = std::to_string(body.size());
    nghttp2_nv nva[] = {nv(":method", "POST"),          nv(":scheme", "http"),
                        nv(":authority", "127.0.0.1"),  nv(":path", "/parse-ooxml"),
                        nv("authorization", auth_value_), nv("content-type", "application/json"),
                        nv("content-length", length)};
    nghttp2_data_provider provider;
    provider.source.ptr = stream.get();
    provider.read_callback = [](nghttp2_session*, int32_t, uint8_t* buf, size_t len, uint32_t* flags,
                                nghttp2_data_source* source, void*) -> ssize_t {
      auto& s = *static_cast<Stream*>(source->ptr);
      // A stream's request counts as sent once its last byte is handed on,
      // not once every stream's is: a large body on another stream must not
      // make this one's wait look shorter than the server's.
      if (s.sent == s.stop_after && s.sent < s.request->size()) {
        if (s.sent_at == Clock::time_point{}) s.sent_at = Clock::now();
        return NGHTTP2_ERR_DEFERRED;
      }
      const std::size_t n = std::min(len, s.stop_after - s.sent);
      std::memcpy(buf, s.request->data() + s.sent, n);
      s.sent += n;
      if (s.sent == s.request->size()) {
        *flags |= NGHTTP2_DATA_FLAG_EOF;
        s.sent_at = Clock::now();
      }
      return static_cast<ssize_t>(n);
    };
    nghttp2_priority_spec priority;
    nghttp2_priority_spec_init(&priority, after, NGHTTP2_DEFAULT_WEIGHT, 1);
    const std::int32_t id =
        nghttp2_submit_request(session_, after != 0 ? &priority : nullptr, nva, std::size(nva), &provider, nullptr);
    streams_[id] = std::move(stream);
    return id;
  }

  // Opens a stream with a bodiless POST to `path` (one that needs no nonce)
  // and never ends it: no END_STREAM.
  std::int32_t open_unended(std::string_view path) {
    nghttp2_nv nva[] = {nv(":method", "POST"), nv(":scheme", "http"), nv(":authority", "127.0.0.1"), nv(":path", path)};
    const std::int32_t id = nghttp2_submit_headers(session_, NGHTTP2_FLAG_NONE, -1, nullptr, nva, std::size(nva), nullptr);
    auto stream = std::make_unique<Stream>();
    stream->request = &kNoBody;
    stream->stop_after = 0;
    stream->sent_at = Clock::now();
    streams_[id] = std::move(stream);
    return id;
  }

  // From now on the connection's window is opened again for what every
  // stream receives (what came so far included).
  void open_connection_window() {
    open_connection_window_ = true;
    nghttp2_session_consume_connection(session_, unreturned_);
    unreturned_ = 0;
  }

  // Runs the connection until every stream posted has closed, the server
  // closes the connection or `limit` passes. The reading plan starts once
  // every request is on its way.
  void run(std::chrono::seconds limit = 120s) {
    std::string out;
    bool requests_sent = false;
    bool send_failed = false;  // the server closed: what it sent before is still read
    Clock::time_point read_from{};
    std::size_t read_since = 0;
    auto next_ping = Clock::now() + reading_.ping_every;
    const auto deadline = Clock::now() + limit;
    while (!all_closed() && !closed_ && Clock::now() < deadline) {
      if (reading_.ping_every != 0ms && !send_failed && Clock::now() >= next_ping) {
        nghttp2_submit_ping(session_, NGHTTP2_FLAG_NONE, nullptr);
        next_ping += reading_.ping_every;
      }
      const uint8_t* data = nullptr;
      ssize_t n = 0;
      while (!send_failed && out.size() < (1u << 20) && (n = nghttp2_session_mem_send(session_, &data)) > 0)
        out.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
      if (!requests_sent && all_sent() && out.empty()) {
        requests_sent = true;
        for (auto& [id, s] : streams_) {
          if (s->sent_at == Clock::time_point{}) s->sent_at = Clock::now();
        }
        read_from = Clock::now() + reading_.pause;
        pace_.start(read_from);
        read_since = 0;
      }
      std::size_t allowed = 64 * 1024;
      if (requests_sent) allowed = Clock::now() < read_from ? 0 : std::min(allowed, pace_.allowance(read_since));
      pollfd p{fd_, 0, 0};
      if (!out.empty()) p.events |= POLLOUT;
      if (allowed > 0) p.events |= POLLIN;
      if (p.events == 0) {
        std::this_thread::sleep_for(2ms);
        continue;
      }
      if (::poll(&p, 1, 20) <= 0) continue;
      if (p.revents & POLLOUT) {
        const auto wrote = ::send(fd_, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (wrote < 0 && errno != EAGAIN) send_failed = true;
        if (wrote > 0) out.erase(0, static_cast<std::size_t>(wrote));
      }
      if (send_failed) out.clear();
      if (allowed > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
        char buf[64 * 1024];
        const auto got = ::recv(fd_, buf, std::min(sizeof buf, allowed), MSG_DONTWAIT);
        if (got < 0 && errno == EAGAIN) continue;
        if (got <= 0) {
          closed_ = true;
          for (auto& [id, s] : streams_) {
            if (s->closed) continue;
            s->got.closed = true;
            s->got.quiet_before_close = Clock::now() - last_;
            s->got.taken = Clock::now() - s->sent_at;
          }
          break;
        }
        if (requests_sent) read_since += static_cast<std::size_t>(got);
        last_ = Clock::now();
        if (nghttp2_session_mem_recv(session_, reinterpret_cast<const uint8_t*>(buf), static_cast<size_t>(got)) < 0)
          break;
      }
    }
  }

  bool connected() const { return fd_ >= 0; }
  // The server said GOAWAY.
  bool goaway() const { return goaway_; }
  std::uint32_t goaway_code() const { return goaway_code_; }
  const Got& got(std::int32_t id) const { return streams_.at(id)->got; }

 private:
  static inline const std::string kNoBody;
  struct Stream {
    const std::string* request = nullptr;
    std::size_t stop_after = 0;  // the body is sent this far
    std::size_t sent = 0;
    bool open_window = true;
    bool closed = false;
    Clock::time_point sent_at{};
    Got got;
  };

  bool all_sent() const {
    return std::all_of(streams_.begin(), streams_.end(),
                       [](const auto& s) { return s.second->sent == s.second->stop_after; });
  }
  bool all_closed() const {
    return std::all_of(streams_.begin(), streams_.end(), [](const auto& s) { return s.second->closed; });
  }
  static H2Client& self(void* u) { return *static_cast<H2Client*>(u); }
  Stream* stream(std::int32_t id) {
    auto it = streams_.find(id);
    return it == streams_.end() ? nullptr : it->second.get();
  }

  static int on_header(nghttp2_session*, const nghttp2_frame* f, const uint8_t* n, size_t nl, const uint8_t* v,
                       size_t vl, uint8_t, void* u) {
    Stream* s = self(u).stream(f->hd.stream_id);
    if (s != nullptr && std::string_view(reinterpret_cast<const char*>(n), nl) == ":status")
      s->got.status = std::atoi(std::string(reinterpret_cast<const char*>(v), vl).c_str());
    return 0;
  }
  static int on_data(nghttp2_session* session, uint8_t, int32_t id, const uint8_t* d, size_t len, void* u) {
    auto& c = self(u);
    Stream* s = c.stream(id);
    if (s != nullptr) {
      if (s->got.body.empty()) s->got.first_data = Clock::now();
      s->got.body.append(reinterpret_cast<const char*>(d), len);
    }
    c.last_data_ = Clock::now();
    if (!c.manual_windows_) return 0;
    if (s != nullptr && s->open_window) {
      nghttp2_session_consume(session, id, len);
    } else if (c.open_connection_window_) {
      nghttp2_session_consume_connection(session, len);
    } else {
      c.unreturned_ += len;
    }
    return 0;
  }
  static int on_frame(nghttp2_session*, const nghttp2_frame* f, void* u) {
    if (f->hd.type == NGHTTP2_GOAWAY) {
      self(u).goaway_ = true;
      self(u).goaway_code_ = f->goaway.error_code;
    }
    Stream* s = self(u).stream(f->hd.stream_id);
    if (s == nullptr) return 0;
    if ((f->hd.type == NGHTTP2_DATA || f->hd.type == NGHTTP2_HEADERS) && (f->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0)
      s->got.whole = true;
    if (f->hd.type == NGHTTP2_RST_STREAM) {
      s->got.reset = true;
      s->got.quiet_before_close = Clock::now() - self(u).last_data_;
    }
    return 0;
  }
  static int on_close(nghttp2_session*, int32_t id, uint32_t, void* u) {
    Stream* s = self(u).stream(id);
    if (s != nullptr) {
      s->closed = true;
      s->got.ended = Clock::now();
      s->got.taken = s->got.ended - s->sent_at;
    }
    return 0;
  }

  Reading reading_;
  Pace pace_;
  std::string auth_value_;
  int fd_ = -1;
  nghttp2_session* session_ = nullptr;
  std::map<std::int32_t, std::unique_ptr<Stream>> streams_;
  bool manual_windows_;
  bool open_connection_window_ = false;
  std::size_t unreturned_ = 0;  // connection window not yet returned
  bool closed_ = false;
  bool goaway_ = false;
  std::uint32_t goaway_code_ = ~0u;
  Clock::time_point last_ = Clock::now();       // the last bytes read
  Clock::time_point last_data_ = Clock::now();  // the last DATA of any stream: what a reset is measured from
};

Got h2_exchange(const ServerProcess& server, const std::string& request_body, const Reading& reading,
                bool large_windows) {
  H2Client client(server, reading, large_windows ? Windows::Large : Windows::Small);
  if (!client.connected()) return Got{};
  const auto id = client.post(request_body, large_windows);
  client.run();
  return client.got(id);
}

Got exchange(const ServerProcess& server, Protocol protocol, const std::string& request_body, const Reading& reading) {
  if (protocol == Protocol::Http1) return http1_exchange(server, request_body, reading);
  return h2_exchange(server, request_body, reading, protocol == Protocol::H2LargeWindows);
}

// The reply of paragraphs_xml(kParagraphs), whole: its first record, its
// last and the number of records.
testing::AssertionResult is_whole_reply(const std::string& body, std::size_t paragraphs = kParagraphs) {
  const std::string first =
      R"({"status":"success","result":{"paragraphs":[{"para_id":null,"deleted_texts":[],"text":"第1条 本契約\r",)";
  const std::string tail = R"("start":)" + std::to_string(8 * (paragraphs - 1)) + R"(,"end":)" +
                           std::to_string(8 * paragraphs) +
                           R"(,"hidden_ranges":[]}],"toc_ranges":[],"indent_groups":[{"numbering_type":"Jou",)"
                           R"("indent":{"start":0,"start_chars":null,"end":null,"end_chars":null,"special":null}}]}})";
  if (body.compare(0, first.size(), first) != 0) return testing::AssertionFailure() << "begins " << body.substr(0, 200);
  if (body.size() < tail.size() || body.compare(body.size() - tail.size(), tail.size(), tail) != 0) {
    return testing::AssertionFailure() << "ends " << body.substr(body.size() - std::min<std::size_t>(body.size(), 300));
  }
  std::size_t records = 0;
  for (auto at = body.find("{\"para_id\""); at != std::string::npos; at = body.find("{\"para_id\"", at + 1)) ++records;
  if (records != paragraphs) return testing::AssertionFailure() << records << " records";
  return testing::AssertionSuccess();
}

// `got` is `expected`, byte for byte.
testing::AssertionResult is_reply(const Got& got, const std::string& expected) {
  if (got.body == expected) return testing::AssertionSuccess();
  std::size_t same = 0;
  while (same < std::min(got.body.size(), expected.size()) && got.body[same] == expected[same]) ++same;
  return testing::AssertionFailure() << got.body.size() << " bytes of " << expected.size() << ", the first "
                                     << same << " as expected";
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

class SlowReadersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    nima_test::ServerOptions o;
    o.env["NIMA_SERVER_TEST_TIMEOUT_MS"] = std::to_string(kStall.count());
    // No trace export: its client opens descriptors of its own when it first
    // sends, which would blur what the connections leave behind.
    o.env["OTEL_TRACES_SAMPLER"] = "always_off";
    server_ = ServerProcess::start(o).release();
    request_ = new std::string(nima_test::parse_ooxml_request(nima_test::paragraphs_xml(kParagraphs)));
    smaller_request_ = new std::string(nima_test::parse_ooxml_request(nima_test::paragraphs_xml(kSomeParagraphs)));
  }
  static void TearDownTestSuite() {
    delete server_;
    delete request_;
    delete smaller_request_;
    server_ = nullptr;
    request_ = nullptr;
    smaller_request_ = nullptr;
  }

  // The reply a client that reads at once gets.
  static std::string reply_read_at_once(const std::string& request, std::size_t paragraphs) {
    const auto r = nima_test::post_json(*server_, "/parse-ooxml", request);
    EXPECT_EQ(r.status, 200) << r.error;
    EXPECT_TRUE(is_whole_reply(r.body, paragraphs));
    return r.body;
  }

  // The service's open descriptors, each as "number->what it is".
  static std::vector<std::string> open_descriptors() {
    std::vector<std::string> open;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(server_->pid()) + "/fd", ec), end;
         !ec && it != end; it.increment(ec))
      open.push_back(it->path().filename().string() + "->" + std::filesystem::read_symlink(it->path(), ec).string());
    return open;
  }
  // The service's open descriptors and threads.
  struct Held {
    std::size_t descriptors = 0;
    long threads = 0;
  };
  static Held held() { return {open_descriptors().size(), nima_test::status_kb(server_->pid(), "Threads")}; }
  // Once the clients are gone, the service holds no more descriptors or
  // threads than before they came (idle helper threads leave after some
  // seconds, so this waits for up to 30 s).
  static void expect_nothing_left_behind(const Held& before) {
    Held now = held();
    for (int i = 0; i < 300 && (now.descriptors > before.descriptors || now.threads > before.threads); ++i) {
      std::this_thread::sleep_for(100ms);
      now = held();
    }
    std::string open;
    for (const std::string& d : open_descriptors()) open += " " + d;
    EXPECT_LE(now.descriptors, before.descriptors) << "open:" << open;
    EXPECT_LE(now.threads, before.threads);
  }

  // A request of two paragraphs.
  static const std::string& small_request() {
    static const std::string request = nima_test::parse_ooxml_request(nima_test::paragraphs_xml(2));
    return request;
  }

  // A new connection is answered.
  static void expect_next_request_answered(bool http2) {
    const auto r = nima_test::post_json(*server_, "/parse-ooxml", small_request(), http2);
    EXPECT_EQ(r.status, 200) << r.error;
    EXPECT_NE(r.body.find(R"("text":"第1条 本契約\r")"), std::string::npos) << r.body;
  }

  // The connection the stalled streams were on answers a small request whole.
  static void expect_connection_answers_again(H2Client& client) {
    const auto next = client.post(small_request());
    client.run(std::chrono::seconds(20));
    const Got answer = client.got(next);
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(answer.whole);
    EXPECT_TRUE(is_whole_reply(answer.body, 2));
  }

  static ServerProcess* server_;
  static std::string* request_;
  static std::string* smaller_request_;
};
ServerProcess* SlowReadersTest::server_ = nullptr;
std::string* SlowReadersTest::request_ = nullptr;
std::string* SlowReadersTest::smaller_request_ = nullptr;

TEST_F(SlowReadersTest, ReplyReadSlowlyComesWhole) {
  // The client reads the reply at a steady pace over several stall
  // timeouts and sends nothing meanwhile: the reply moves, so it is never cut.
  const Reading steady{.piece = 64 * 1024, .every = 8ms};  // about 8 MB/s
  for (const Protocol protocol : {Protocol::Http1, Protocol::H2LargeWindows}) {
    SCOPED_TRACE(name(protocol));
    const Got got = exchange(*server_, protocol, *request_, steady);
    EXPECT_EQ(got.status, 200);
    EXPECT_FALSE(got.closed) << "closed after " << seconds(got.taken) << " s and " << got.body.size() << " bytes";
    EXPECT_TRUE(got.whole);
    EXPECT_TRUE(is_whole_reply(got.body));
    // The premise: reading took several stall timeouts.
    EXPECT_GT(got.taken, 3 * kStall);
    std::printf("%s: %zu bytes read in %.1f s\n", name(protocol), got.body.size(), seconds(got.taken));
  }
}

TEST_F(SlowReadersTest, ReplyReadInSmallPiecesComesWhole) {
  // Clients with a small receive buffer that take a little at a time, far
  // less per stall timeout than the kernel's send buffer holds (its writes
  // wait long), but some every timeout: each gets the whole reply. What the
  // server sees of a reader is what the reader's kernel takes in, which it
  // does as the reader frees room in its buffer (about half of it). They
  // run side by side.
  struct Case {
    Protocol protocol;
    const std::string* request;
    Reading reading;
  };
  const std::string expected = reply_read_at_once(*request_, kParagraphs);
  const std::string smaller_expected = reply_read_at_once(*smaller_request_, kSomeParagraphs);
  const Reading pieces{.receive_buffer = kSmallReceiveBuffer, .piece = 16 * 1024, .every = 40ms};
  const Reading sips{.receive_buffer = kSmallReceiveBuffer, .piece = 4 * 1024, .every = 100ms, .paced_for = 6 * kStall};
  const Reading tiny_sips{.receive_buffer = kSmallReceiveBuffer, .piece = 1024, .every = 25ms, .paced_for = 6 * kStall};
  const Case cases[] = {
      // About 400 KB/s over the whole 6 MB reply.
      {Protocol::Http1, smaller_request_, pieces},
      {Protocol::H2LargeWindows, smaller_request_, pieces},
      // About 40 KB/s for several timeouts, then the rest at once.
      {Protocol::Http1, request_, sips},
      {Protocol::H2LargeWindows, request_, sips},
      {Protocol::Http1, request_, tiny_sips},
      {Protocol::H2LargeWindows, request_, tiny_sips},
  };
  std::vector<std::future<Got>> running;
  for (const Case& c : cases) {
    auto read = [&c] { return exchange(*server_, c.protocol, *c.request, c.reading); };
    running.push_back(std::async(std::launch::async, read));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(name(c.protocol)) + ", " + describe(c.reading));
    const Got got = running[i].get();
    EXPECT_EQ(got.status, 200);
    EXPECT_FALSE(got.closed) << "closed after " << seconds(got.taken) << " s and " << got.body.size() << " bytes";
    EXPECT_TRUE(got.whole);
    EXPECT_TRUE(is_reply(got, c.request == request_ ? expected : smaller_expected));
    // The premise: the reading took several stall timeouts.
    EXPECT_GT(got.taken, 3 * kStall);
    std::printf("%s, %s: %zu bytes read in %.1f s\n", name(c.protocol), describe(c.reading).c_str(), got.body.size(),
                seconds(got.taken));
  }
}

TEST_F(SlowReadersTest, ReplyNobodyReadsIsCutAndTheServiceGoesOn) {
  struct Case {
    Protocol protocol;
    Reading reading;
  };
  // Either nothing is read for a while (the socket's buffers fill: the
  // server's writes stop), PINGs or not, or the socket is read but the
  // server never gets more window than the first 64 KiB (its writes have
  // nothing to send: the stream is reset, or the connection that sends
  // nothing more closed).
  const Case cases[] = {
      {Protocol::Http1, Reading{.pause = 4 * kStall}},
      {Protocol::H2LargeWindows, Reading{.pause = 4 * kStall}},
      {Protocol::H2LargeWindows, Reading{.pause = 4 * kStall, .ping_every = 250ms}},
      {Protocol::H2WindowsNeverOpened, Reading{}},
  };
  expect_next_request_answered(false);
  const Held before = held();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(name(c.protocol)) + ", " + describe(c.reading));
    const Got got = exchange(*server_, c.protocol, *request_, c.reading);
    EXPECT_EQ(got.status, 200);
    if (c.protocol == Protocol::H2WindowsNeverOpened) {
      EXPECT_TRUE(got.closed || got.reset);
    } else {
      EXPECT_TRUE(got.closed);
    }
    EXPECT_FALSE(got.whole);
    EXPECT_LT(got.body.size(), kMostBufferedBytes);
    if (c.reading.pause == 0ms) {
      // Read as it came: the close followed the last byte after the stall
      // timeout (the server's check runs a few times per timeout), not before.
      EXPECT_GE(got.quiet_before_close, kStall * 9 / 10);
      EXPECT_LT(got.quiet_before_close, 10 * kStall);
    }
    std::printf("%s, %s: %s after %zu bytes, %.1f s after the request, %.1f s after the last byte\n",
                name(c.protocol), describe(c.reading).c_str(), got.reset ? "reset" : "closed", got.body.size(),
                seconds(got.taken), seconds(got.quiet_before_close));
    expect_next_request_answered(c.protocol != Protocol::Http1);
  }
  EXPECT_TRUE(server_->running());
  expect_nothing_left_behind(before);
}

TEST_F(SlowReadersTest, WindowBlockedStreamIsResetAndTheConnectionLivesOn) {
  // The client reads the socket but never opens the stream's window again:
  // its reply cannot move past the first 64 KiB. Whether the client PINGs
  // twice per stall timeout (and holds back the connection's window too) or
  // sends nothing at all while the connection's window is open, the stream
  // is reset before anything else happens to the connection, which lives on
  // and answers the next request.
  struct Case {
    const char* name;
    Reading reading;
    Windows windows;
  };
  const Case cases[] = {
      {"PINGs, no window returned", Reading{.ping_every = 250ms}, Windows::Small},
      {"silent, the connection's window large", Reading{}, Windows::LargeConnectionOnly},
  };
  expect_next_request_answered(true);
  const Held before = held();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    H2Client client(*server_, c.reading, c.windows);
    ASSERT_TRUE(client.connected());
    const auto stalled = client.post(*request_, false);
    client.run(std::chrono::seconds(20));
    const Got got = client.got(stalled);
    EXPECT_EQ(got.status, 200);
    EXPECT_TRUE(got.reset);
    EXPECT_FALSE(got.closed);
    EXPECT_FALSE(got.whole);
    EXPECT_LE(got.body.size(), 64u * 1024);
    EXPECT_GE(got.quiet_before_close, kStall * 9 / 10);
    EXPECT_LT(got.quiet_before_close, 10 * kStall);
    std::printf("%s: %s after %zu bytes, %.1f s after the request, %.1f s after the last data\n", c.name,
                got.reset ? "reset" : "not reset", got.body.size(), seconds(got.taken), seconds(got.quiet_before_close));

    client.open_connection_window();
    expect_connection_answers_again(client);
    EXPECT_TRUE(server_->running());
  }
  expect_nothing_left_behind(before);
}

TEST_F(SlowReadersTest, StalledStreamIsResetWhileAnotherOnTheConnectionMoves) {
  // Two replies on one connection read at a steady pace: the client opens
  // the window of one (and the connection's) as it reads, never the
  // other's. The stalled stream is reset while the other still comes, and
  // the other comes whole.
  const std::string expected = reply_read_at_once(*request_, kParagraphs);
  H2Client client(*server_, Reading{.piece = 64 * 1024, .every = 8ms}, Windows::Small);
  ASSERT_TRUE(client.connected());
  client.open_connection_window();
  const auto moving = client.post(*request_);
  const auto stalled = client.post(*request_, false);
  client.run();
  const Got read = client.got(moving);
  const Got cut = client.got(stalled);
  EXPECT_EQ(cut.status, 200);
  EXPECT_TRUE(cut.reset);
  EXPECT_FALSE(cut.whole);
  EXPECT_EQ(read.status, 200);
  EXPECT_FALSE(read.closed);
  EXPECT_FALSE(read.reset);
  EXPECT_TRUE(read.whole);
  EXPECT_TRUE(is_reply(read, expected));
  // The premise: the stalled stream was reset while the other still moved.
  EXPECT_LT(cut.ended, read.ended);
  std::printf("%s after %zu bytes and %.1f s; the other %s in %.1f s\n", cut.reset ? "reset" : "not reset",
              cut.body.size(), seconds(cut.taken), read.whole ? "whole" : "cut", seconds(read.taken));
}

TEST_F(SlowReadersTest, StreamHeldBackByTheConnectionWindowLivesWhileTheConnectionMoves) {
  // Two replies on one connection read at a steady pace. Their streams'
  // windows are large, the connection's is the first 64 KiB, returned as
  // the client reads; the second stream depends on the first, so its reply
  // waits while the first one's moves (it gets the connection's window only
  // in the first one's pauses). A client that reads the connection is not
  // stalling: neither stream is reset, and both replies come whole.
  const std::string expected = reply_read_at_once(*request_, kParagraphs);
  H2Client client(*server_, Reading{.piece = 64 * 1024, .every = 8ms}, Windows::LargeStreamsOnly);
  ASSERT_TRUE(client.connected());
  client.open_connection_window();
  const auto first = client.post(*request_);
  const auto second = client.post(*request_, true, first);
  client.run();
  for (const auto id : {first, second}) {
    SCOPED_TRACE(id == first ? "first" : "second");
    const Got& got = client.got(id);
    EXPECT_EQ(got.status, 200);
    EXPECT_FALSE(got.closed);
    EXPECT_FALSE(got.reset);
    EXPECT_TRUE(got.whole);
    EXPECT_TRUE(is_reply(got, expected));
  }
  const Got& a = client.got(first);
  const Got& b = client.got(second);
  std::printf("first whole in %.1f s; second: its first data after %.1f s, whole in %.1f s\n", seconds(a.taken),
              seconds(b.first_data - (a.ended - a.taken)), seconds(b.taken));
}

TEST_F(SlowReadersTest, StreamsThatWaitForTheClientAreResetBesideAHealthyOne) {
  // On one connection, beside a large reply the client reads at a steady
  // pace: requests that stop part way into their bodies, a bodiless one
  // whose END_STREAM never comes after its answer, and a reply whose stream
  // window the client never opens again (the connection's window is large,
  // and the client sends nothing for it). Each of these streams is reset
  // once it has waited for the client for the stall timeout (what it held
  // freed, its handler let go) while the healthy reply still comes; that
  // one comes whole, and the connection answers the next request.
  enum class Outcome { Reset, AnsweredThenReset, Whole };
  struct Case {
    const char* name;
    std::int32_t id;
    Outcome outcome;
  };
  const std::string expected = reply_read_at_once(*request_, kParagraphs);
  expect_next_request_answered(true);
  const Held before = held();
  {
    H2Client client(*server_, Reading{.piece = 64 * 1024, .every = 8ms}, Windows::LargeConnectionOnly);
    ASSERT_TRUE(client.connected());
    const std::string five_thousand = request_->substr(0, 5000);
    const Case cases[] = {
        {"a reply read at a steady pace", client.post(*request_), Outcome::Whole},
        {"1,000 of 5,000 body bytes", client.post(five_thousand, true, 0, 1000), Outcome::Reset},
        {"half of a large body", client.post(*request_, true, 0, request_->size() / 2), Outcome::Reset},
        {"a bodiless request never ended", client.open_unended("/health"), Outcome::AnsweredThenReset},
        {"a reply its stream window holds back", client.post(*smaller_request_, false), Outcome::Reset},
    };
    client.run(std::chrono::seconds(60));
    const Got& healthy = client.got(cases[0].id);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const Got& got = client.got(c.id);
      EXPECT_FALSE(got.closed);
      if (c.outcome == Outcome::Whole) {
        EXPECT_EQ(got.status, 200);
        EXPECT_FALSE(got.reset);
        EXPECT_TRUE(got.whole);
        EXPECT_TRUE(is_reply(got, expected));
        continue;
      }
      EXPECT_TRUE(got.reset);
      if (c.outcome == Outcome::AnsweredThenReset) {
        EXPECT_EQ(got.status, 200);
        EXPECT_TRUE(got.whole);
      } else if (c.id == cases[4].id) {
        EXPECT_EQ(got.status, 200);
        EXPECT_FALSE(got.whole);
        EXPECT_LE(got.body.size(), 64u * 1024);
      } else {
        EXPECT_EQ(got.status, 0) << got.body.substr(0, 300);
      }
      EXPECT_GE(got.taken, kStall * 9 / 10);
      // The premise: reset while the healthy reply still came.
      EXPECT_LT(got.ended, healthy.ended);
      std::printf("%s: reset %.1f s after it was sent\n", c.name, seconds(got.taken));
    }
    std::printf("the healthy reply came whole in %.1f s\n", seconds(healthy.taken));

    expect_connection_answers_again(client);
  }
  EXPECT_TRUE(server_->running());
  expect_nothing_left_behind(before);
}

TEST_F(SlowReadersTest, H2ConnectionWaitingForTheClientEndsWithGoaway) {
  // Raw h2c connections that leave the server waiting on the connection as
  // a whole: after the stall timeout it says GOAWAY, with the code that says
  // why (a connection's code, never a stream's), then closes.
  struct Case {
    const char* name;
    std::string bytes;  // sent after the preface and an empty SETTINGS, then nothing more
    std::uint32_t code;
  };
  using namespace std::string_literals;
  const Case cases[] = {
      {"idle", "", NGHTTP2_NO_ERROR},
      // HEADERS without END_HEADERS: only CONTINUATION may follow.
      {"a header block begun and never continued", "\x00\x00\x02\x01\x00\x00\x00\x00\x01\x83\x86"s,
       NGHTTP2_PROTOCOL_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = nima_test::connect_loopback(server_->port());
    ASSERT_GE(fd, 0);
    const std::string hello = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n\x00\x00\x00\x04\x00\x00\x00\x00\x00"s;
    ASSERT_TRUE(send_all(fd, hello + c.bytes));
    const auto sent = Clock::now();
    std::string in;
    bool ended = false;
    while (!ended && Clock::now() - sent < 10 * kStall) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      const auto n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) {
        ended = true;
      } else {
        in.append(buf, static_cast<std::size_t>(n));
      }
    }
    const auto waited = Clock::now() - sent;
    ::close(fd);
    EXPECT_TRUE(ended);
    EXPECT_GE(waited, kStall * 9 / 10);
    bool goaway = false;
    std::uint32_t code = ~0u;
    for (std::size_t at = 0; at + 9 <= in.size();) {
      const auto byte = [&](std::size_t i) { return std::uint32_t{static_cast<unsigned char>(in[at + i])}; };
      const std::size_t length = (byte(0) << 16) | (byte(1) << 8) | byte(2);
      if (in[at + 3] == '\x07' && at + 9 + length <= in.size() && length >= 8) {
        goaway = true;
        code = (byte(13) << 24) | (byte(14) << 16) | (byte(15) << 8) | byte(16);
      }
      at += 9 + length;
    }
    EXPECT_TRUE(goaway) << in.size() << " bytes came";
    EXPECT_EQ(code, c.code);
    std::printf("%s: closed %.1f s after, %s\n", c.name, seconds(waited), goaway ? "GOAWAY first" : "no GOAWAY");
  }
  EXPECT_TRUE(server_->running());
}

TEST_F(SlowReadersTest, H2ConnectionWhoseWindowStaysClosedEndsWithGoaway) {
  // The client reads the socket and gives its stream a large window, but
  // never returns the connection's first 64 KiB: the reply waits for the
  // connection as a whole, which moves nothing. After the stall timeout the
  // server says GOAWAY and closes; the stream is not reset on its own.
  H2Client client(*server_, Reading{}, Windows::LargeStreamsOnly);
  ASSERT_TRUE(client.connected());
  const auto stalled = client.post(*request_, false);
  client.run(std::chrono::seconds(20));
  const auto closed_at = Clock::now();  // run() returns as the connection closes
  const Got got = client.got(stalled);
  EXPECT_EQ(got.status, 200);
  EXPECT_TRUE(got.closed);
  EXPECT_FALSE(got.reset);
  EXPECT_FALSE(got.whole);
  EXPECT_TRUE(client.goaway());
  EXPECT_EQ(client.goaway_code(), NGHTTP2_NO_ERROR);  // the client did nothing wrong: it stopped
  EXPECT_LE(got.body.size(), 64u * 1024);
  // All the data that could come came at once, then the wait began.
  const auto waited = closed_at - got.first_data;
  EXPECT_GE(waited, kStall * 9 / 10);
  EXPECT_LT(waited, 10 * kStall);
  std::printf("%s after %zu bytes, %.1f s after the first data\n", client.goaway() ? "GOAWAY" : "closed without GOAWAY",
              got.body.size(), seconds(waited));
  expect_next_request_answered(true);
}

TEST_F(SlowReadersTest, KeptAliveConnectionOutlivesRepliesReadSlowly) {
  // An HTTP/1.1 client reads its replies at about 400 KB/s: the last
  // megabytes of a reply sit in the kernel's buffers for seconds after the
  // server has written them, longer than the idle timeout. The connection
  // idles only from the last byte the client took, so the next request on
  // it is answered, and no reply says "Connection: close". Alone, and with
  // a second request pipelined behind the slow reply.
  struct Case {
    const char* name;
    std::vector<const std::string*> requests;
  };
  const std::string& small = small_request();
  const std::string expected = reply_read_at_once(*smaller_request_, kSomeParagraphs);
  const Reading pieces{.piece = 16 * 1024, .every = 40ms};
  const Case cases[] = {
      {"one reply read slowly", {smaller_request_}},
      {"a request pipelined behind a reply read slowly", {smaller_request_, &small}},
  };
  std::vector<std::future<KeptAlive>> running;
  for (const Case& c : cases) {
    running.push_back(std::async(std::launch::async, [&c, &small, &pieces] {
      return http1_kept_alive(*server_, c.requests, small, pieces);
    }));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const KeptAlive got = running[i].get();
    ASSERT_EQ(got.replies.size(), c.requests.size());
    for (std::size_t r = 0; r < got.replies.size(); ++r) {
      EXPECT_EQ(got.replies[r].status, 200) << got.replies[r].body.substr(0, 300);
      EXPECT_TRUE(got.replies[r].whole);
      EXPECT_EQ(got.heads[r].find("Connection: close"), std::string::npos) << got.heads[r];
    }
    EXPECT_TRUE(is_reply(got.replies[0], expected));
    if (got.replies.size() > 1) {
      EXPECT_TRUE(is_whole_reply(got.replies[1].body, 2));
    }
    // The premise: reading took several idle timeouts.
    EXPECT_GT(got.replies[0].taken, 3 * kStall);
    EXPECT_TRUE(got.next_sent);
    EXPECT_EQ(got.next.status, 200) << (got.next.closed ? "closed" : "");
    EXPECT_TRUE(got.next.whole);
    EXPECT_TRUE(is_whole_reply(got.next.body, 2));
    std::printf("%s: read in %.1f s; the next request %s\n", c.name, seconds(got.replies[0].taken),
                got.next.whole ? "answered" : "not answered");
  }
}

}  // namespace


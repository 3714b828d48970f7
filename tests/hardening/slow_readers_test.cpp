// Replies read slowly or not at all, through the real service over HTTP/1.1
// and h2c. A reply the client keeps reading is never cut, however long it
// takes and even when the client sends nothing meanwhile (an HTTP/2 client
// whose windows are large); one the client stops reading is cut after the
// stall timeout (lowered here), and the service answers the next request.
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
#include <limits>
#include <string>
#include <string_view>
#include <thread>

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
// Less than this of the reply reached a client that read nothing: what the
// kernel's buffers and the server's piece in hand hold, not the reply.
constexpr std::size_t kMostBufferedBytes = 16u << 20;
// A slow reader takes several stall timeouts over the reply.
constexpr double kSlowBytesPerSecond = 8e6;
// The clients' receive buffer: small, so that nothing but the reading pace
// decides how fast the reply moves.
constexpr int kReceiveBuffer = 64 * 1024;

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
  double bytes_per_second = 0;           // 0: as fast as it comes
  std::chrono::milliseconds pause{0};    // nothing is read this long first
};

// What the client got.
struct Got {
  int status = 0;
  std::string body;        // as far as it came
  bool whole = false;      // the reply ended as its framing says
  bool closed = false;     // the server closed the connection first
  Clock::duration taken{};               // from the request sent to the end of the reply or connection
  Clock::duration quiet_before_close{};  // from the last byte that came to the close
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
  explicit Pace(double bytes_per_second) : rate_(bytes_per_second) {}
  void start(Clock::time_point at) { start_ = at; }
  std::size_t allowance(std::size_t read_so_far) const {
    if (rate_ == 0) return std::numeric_limits<std::size_t>::max();
    const double due = rate_ * std::chrono::duration<double>(Clock::now() - start_).count();
    return due > static_cast<double>(read_so_far) ? static_cast<std::size_t>(due) - read_so_far : 0;
  }

 private:
  double rate_;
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

Got http1_exchange(const ServerProcess& server, const std::string& request_body, const Reading& reading) {
  Got got;
  const int fd = nima_test::connect_loopback(server.port(), kReceiveBuffer);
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
  Pace pace(reading.bytes_per_second);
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
    const std::size_t allowed = std::min<std::size_t>(pace.allowance(raw.size()), 64 * 1024);
    if (allowed == 0) {
      std::this_thread::sleep_for(2ms);
      continue;
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[64 * 1024];
    const auto n = ::recv(fd, buf, allowed, 0);
    if (n <= 0) {
      got.closed = true;
      got.quiet_before_close = Clock::now() - last;
      break;
    }
    raw.append(buf, static_cast<std::size_t>(n));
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

nghttp2_nv nv(std::string_view n, std::string_view v) {
  return nghttp2_nv{reinterpret_cast<uint8_t*>(const_cast<char*>(n.data())),
                    reinterpret_cast<uint8_t*>(const_cast<char*>(v.data())), n.size(), v.size(),
                    NGHTTP2_NV_FLAG_NONE};
}

// One POST /parse-ooxml over h2c (prior knowledge) on a non-blocking
// socket. With large windows the client never needs to send a frame while
// it reads; with windows never opened it reads the socket but gives the
// server no more window than the first 64 KiB.
Got h2_exchange(const ServerProcess& server, const std::string& request_body, const Reading& reading,
                bool large_windows) {
  struct State {
    const std::string* body = nullptr;
    std::size_t sent = 0;
    std::int32_t id = -1;
    Got got;
    Clock::time_point last = Clock::now();
    bool stream_closed = false;
  } state;
  state.body = &request_body;
  const int fd = nima_test::connect_loopback(server.port(), kReceiveBuffer);
  if (fd < 0) return state.got;

  nghttp2_session_callbacks* cbs = nullptr;
  nghttp2_session_callbacks_new(&cbs);
  nghttp2_session_callbacks_set_on_header_callback(
      cbs, [](nghttp2_session*, const nghttp2_frame* f, const uint8_t* n, size_t nl, const uint8_t* v, size_t vl,
              uint8_t, void* u) {
        auto& s = *static_cast<State*>(u);
        if (f->hd.stream_id == s.id && std::string_view(reinterpret_cast<const char*>(n), nl) == ":status")
          s.got.status = std::atoi(std::string(reinterpret_cast<const char*>(v), vl).c_str());
        return 0;
      });
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(
      cbs, [](nghttp2_session*, uint8_t, int32_t id, const uint8_t* d, size_t len, void* u) {
        auto& s = *static_cast<State*>(u);
        if (id == s.id) s.got.body.append(reinterpret_cast<const char*>(d), len);
        return 0;
      });
  nghttp2_session_callbacks_set_on_frame_recv_callback(cbs, [](nghttp2_session*, const nghttp2_frame* f, void* u) {
    auto& s = *static_cast<State*>(u);
    if (f->hd.stream_id == s.id && (f->hd.type == NGHTTP2_DATA || f->hd.type == NGHTTP2_HEADERS) &&
        (f->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0) {
      s.got.whole = true;
    }
    return 0;
  });
  nghttp2_session_callbacks_set_on_stream_close_callback(cbs, [](nghttp2_session*, int32_t id, uint32_t, void* u) {
    auto& s = *static_cast<State*>(u);
    if (id == s.id) s.stream_closed = true;
    return 0;
  });
  nghttp2_option* option = nullptr;
  nghttp2_option_new(&option);
  if (!large_windows) nghttp2_option_set_no_auto_window_update(option, 1);
  nghttp2_session* session = nullptr;
  nghttp2_session_client_new2(&session, cbs, &state, option);
  nghttp2_session_callbacks_del(cbs);
  nghttp2_option_del(option);

  constexpr std::int32_t kLargestWindow = std::numeric_limits<std::int32_t>::max();
  if (large_windows) {
    const nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, kLargestWindow}};
    nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, settings, std::size(settings));
    nghttp2_session_set_local_window_size(session, NGHTTP2_FLAG_NONE, 0, kLargestWindow);
  } else {
    nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, nullptr, 0);
  }
  const std::string bearer = server.bearer();
  const std::string auth_value = bearer.substr(bearer.find(": ") + 2);
  const std::string length = std::to_string(request_body.size());
  nghttp2_nv nva[] = {nv(":method", "POST"),          nv(":scheme", "http"),
                      nv(":authority", "127.0.0.1"),  nv(":path", "/parse-ooxml"),
                      nv("authorization", auth_value), nv("content-type", "application/json"),
                      nv("content-length", length)};
  nghttp2_data_provider provider;
  provider.source.ptr = &state;
  provider.read_callback = [](nghttp2_session*, int32_t, uint8_t* buf, size_t len, uint32_t* flags,
                              nghttp2_data_source* source, void*) -> ssize_t {
    auto& s = *static_cast<State*>(source->ptr);
    const std::size_t n = std::min(len, s.body->size() - s.sent);
    std::memcpy(buf, s.body->data() + s.sent, n);
    s.sent += n;
    if (s.sent == s.body->size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
  };
  state.id = nghttp2_submit_request(session, nullptr, nva, std::size(nva), &provider, nullptr);

  // The request is sent while the server's window updates are read; the
  // reading plan starts once all of it is on its way.
  std::string out;
  bool request_sent = false;
  Clock::time_point sent_at{};
  Clock::time_point read_from{};
  Pace pace(reading.bytes_per_second);
  std::size_t read_since = 0;
  const auto deadline = Clock::now() + 120s;
  while (!state.stream_closed && Clock::now() < deadline) {
    const uint8_t* data = nullptr;
    ssize_t n = 0;
    while (out.size() < (1u << 20) && (n = nghttp2_session_mem_send(session, &data)) > 0)
      out.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
    if (!request_sent && state.sent == request_body.size() && out.empty()) {
      request_sent = true;
      sent_at = Clock::now();
      read_from = sent_at + reading.pause;
      pace.start(read_from);
    }
    std::size_t allowed = 64 * 1024;
    if (request_sent) allowed = Clock::now() < read_from ? 0 : std::min(allowed, pace.allowance(read_since));
    pollfd p{fd, 0, 0};
    if (!out.empty()) p.events |= POLLOUT;
    if (allowed > 0) p.events |= POLLIN;
    if (p.events == 0) {
      std::this_thread::sleep_for(2ms);
      continue;
    }
    if (::poll(&p, 1, 20) <= 0) continue;
    if (p.revents & POLLOUT) {
      const auto wrote = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (wrote < 0 && errno != EAGAIN) break;
      if (wrote > 0) out.erase(0, static_cast<std::size_t>(wrote));
    }
    if (allowed > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR))) {
      char buf[64 * 1024];
      const auto got = ::recv(fd, buf, std::min(sizeof buf, allowed), MSG_DONTWAIT);
      if (got < 0 && errno == EAGAIN) continue;
      if (got <= 0) {
        state.got.closed = true;
        state.got.quiet_before_close = Clock::now() - state.last;
        break;
      }
      if (request_sent) read_since += static_cast<std::size_t>(got);
      state.last = Clock::now();
      if (nghttp2_session_mem_recv(session, reinterpret_cast<const uint8_t*>(buf), static_cast<size_t>(got)) < 0)
        break;
    }
  }
  state.got.taken = Clock::now() - sent_at;
  nghttp2_session_del(session);
  ::close(fd);
  return state.got;
}

Got exchange(const ServerProcess& server, Protocol protocol, const std::string& request_body, const Reading& reading) {
  if (protocol == Protocol::Http1) return http1_exchange(server, request_body, reading);
  return h2_exchange(server, request_body, reading, protocol == Protocol::H2LargeWindows);
}

// The reply of paragraphs_xml(kParagraphs), whole: its first record, its
// last and the number of records.
testing::AssertionResult is_whole_reply(const std::string& body) {
  const std::string first =
      R"({"status":"success","result":{"paragraphs":[{"para_id":null,"deleted_texts":[],"text":"第1条 本契約\r",)";
  const std::string tail = R"("start":)" + std::to_string(8 * (kParagraphs - 1)) + R"(,"end":)" +
                           std::to_string(8 * kParagraphs) +
                           R"(,"hidden_ranges":[]}],"toc_ranges":[],"indent_groups":[{"numbering_type":"Jou",)"
                           R"("indent":{"start":0,"start_chars":null,"end":null,"end_chars":null,"special":null}}]}})";
  if (body.compare(0, first.size(), first) != 0) return testing::AssertionFailure() << "begins " << body.substr(0, 200);
  if (body.size() < tail.size() || body.compare(body.size() - tail.size(), tail.size(), tail) != 0) {
    return testing::AssertionFailure() << "ends " << body.substr(body.size() - std::min<std::size_t>(body.size(), 300));
  }
  std::size_t records = 0;
  for (auto at = body.find("{\"para_id\""); at != std::string::npos; at = body.find("{\"para_id\"", at + 1)) ++records;
  if (records != kParagraphs) return testing::AssertionFailure() << records << " records";
  return testing::AssertionSuccess();
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

class SlowReadersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    nima_test::ServerOptions o;
    o.env["NIMA_SERVER_TEST_TIMEOUT_MS"] = std::to_string(kStall.count());
    server_ = ServerProcess::start(o).release();
    request_ = new std::string(nima_test::parse_ooxml_request(nima_test::paragraphs_xml(kParagraphs)));
  }
  static void TearDownTestSuite() {
    delete server_;
    delete request_;
    server_ = nullptr;
    request_ = nullptr;
  }

  // A new connection is answered.
  static void expect_next_request_answered(bool http2) {
    const auto r = nima_test::post_json(*server_, "/parse-ooxml",
                                        nima_test::parse_ooxml_request(nima_test::paragraphs_xml(2)), http2);
    EXPECT_EQ(r.status, 200) << r.error;
    EXPECT_NE(r.body.find(R"("text":"第1条 本契約\r")"), std::string::npos) << r.body;
  }

  static ServerProcess* server_;
  static std::string* request_;
};
ServerProcess* SlowReadersTest::server_ = nullptr;
std::string* SlowReadersTest::request_ = nullptr;

TEST_F(SlowReadersTest, ReplyReadSlowlyComesWhole) {
  // The client reads the reply at a steady pace over several stall
  // timeouts and sends nothing meanwhile: the reply moves, so it is never cut.
  for (const Protocol protocol : {Protocol::Http1, Protocol::H2LargeWindows}) {
    SCOPED_TRACE(name(protocol));
    const Got got = exchange(*server_, protocol, *request_, Reading{kSlowBytesPerSecond});
    EXPECT_EQ(got.status, 200);
    EXPECT_FALSE(got.closed) << "closed after " << seconds(got.taken) << " s and " << got.body.size() << " bytes";
    EXPECT_TRUE(got.whole);
    EXPECT_TRUE(is_whole_reply(got.body));
    // The premise: reading took several stall timeouts.
    EXPECT_GT(got.taken, 3 * kStall);
    std::printf("%s: %zu bytes read in %.1f s\n", name(protocol), got.body.size(), seconds(got.taken));
  }
}

TEST_F(SlowReadersTest, ReplyNobodyReadsIsCutAndTheServiceGoesOn) {
  struct Case {
    Protocol protocol;
    Reading reading;
  };
  // Either nothing is read for a while (the socket's buffers fill: the
  // server's writes stop), or the socket is read but the server never gets
  // more window than the first 64 KiB (its writes have nothing to send).
  const Case cases[] = {
      {Protocol::Http1, Reading{0, 4 * kStall}},
      {Protocol::H2LargeWindows, Reading{0, 4 * kStall}},
      {Protocol::H2WindowsNeverOpened, Reading{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(name(c.protocol));
    const Got got = exchange(*server_, c.protocol, *request_, c.reading);
    EXPECT_EQ(got.status, 200);
    EXPECT_TRUE(got.closed);
    EXPECT_FALSE(got.whole);
    EXPECT_LT(got.body.size(), kMostBufferedBytes);
    if (c.reading.pause == 0ms) {
      // Read as it came: the close followed the last byte after the stall
      // timeout (the server's check runs a few times per timeout), not before.
      EXPECT_GE(got.quiet_before_close, kStall * 9 / 10);
      EXPECT_LT(got.quiet_before_close, 10 * kStall);
    }
    std::printf("%s: closed after %zu bytes, %.1f s after the request, %.1f s after the last byte\n",
                name(c.protocol), got.body.size(), seconds(got.taken), seconds(got.quiet_before_close));
    expect_next_request_answered(c.protocol != Protocol::Http1);
  }
  EXPECT_TRUE(server_->running());
}

}  // namespace

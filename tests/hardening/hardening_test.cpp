// How the real service copes with the way it is started and with clients
// that misbehave: closed standard streams, unread bodies, half-closed and
// stalled connections, long trailers, empty lines between requests, chunks
// larger than a route takes, h2 stream ids out of order, huge ids, fatal
// start-up stops.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <nghttp2/nghttp2.h>

#include "platform/telemetry/test_support.hpp"
#include "tests/harness/harness.hpp"
#include "tests/harness/raw_connection.hpp"

namespace {

using namespace std::chrono_literals;
using nima_test::RequestOptions;
using nima_test::ServerOptions;
using nima_test::ServerProcess;

using Connection = nima_test::RawConnection;

std::string post(std::string_view path, std::string_view body, std::string_view extra_headers = "") {
  return std::string("POST ") + std::string(path) + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" +
         std::string(extra_headers) + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         std::string(body);
}

std::string lint_body(std::string_view id) {
  return nlohmann::json{{"lintId", id}, {"texts", {"本契約は甲乙間で締結される。"}}}.dump();
}

class HardeningTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ServerOptions o;
    o.env["NIMA_SERVER_TEST_TIMEOUT_MS"] = "400";
    server_ = ServerProcess::start(o).release();
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static std::string bearer_line() { return server_->bearer() + "\r\n"; }
  static ServerProcess* server_;
};
ServerProcess* HardeningTest::server_ = nullptr;

TEST_F(HardeningTest, UnreadBodiesUpTo64KiBKeepTheConnection) {
  struct Case {
    std::string name;
    std::string request;  // sent twice on one connection
    bool kept;
    bool announced;  // the answer says "Connection: close"
  };
  const std::string kib(1024, 'x');
  const std::string chunked_small = "POST /health HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n400\r\n" +
                                    kib + "\r\n0\r\nX-Trailer: t\r\n\r\n";
  std::string chunked_large = "POST /health HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (int i = 0; i < 80; ++i) chunked_large += "400\r\n" + kib + "\r\n";
  chunked_large += "0\r\n\r\n";
  const Case cases[] = {
      {"1 KiB", post("/health", kib), true, false},
      {"exactly 64 KiB", post("/health", std::string(64 * 1024, 'y')), true, false},
      {"chunked 1 KiB with a trailer", chunked_small, true, false},
      {"refused with 1 KiB", post("/search", kib), true, false},
      {"64 KiB and one byte", post("/health", std::string(64 * 1024 + 1, 'z')), false, true},
      {"chunked 80 KiB", chunked_large, false, true},
  };
  for (const auto& c : cases) {
    Connection conn(server_->port());
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(conn.send(c.request + c.request)) << c.name;
    auto first = conn.read_reply();
    EXPECT_NE(first.status, 0) << c.name;
    EXPECT_EQ(first.head.find("Connection: close") != std::string::npos, c.announced) << c.name << "\n" << first.head;
    auto second = conn.read_reply(2s);
    EXPECT_EQ(second.status, c.kept ? first.status : 0) << c.name;
  }
}

// A request whose body's framing the service cannot read from its head is
// refused from the head alone and its connection closed: its body, a whole
// lint request with the nonce, is never run nor answered.
TEST_F(HardeningTest, RefusedFramingNeverRunsTheRequestInItsBody) {
  struct Case {
    std::string id;
    std::string fields;
    int status;
  };
  const Case cases[] = {
      {"gzip", "Transfer-Encoding: gzip\r\n", 400},
      {"gzip-chunked", "Transfer-Encoding: gzip, chunked\r\n", 501},
      {"chunked-gzip", "Transfer-Encoding: chunked, gzip\r\n", 400},
      {"no-host", "", 400},
  };
  for (const auto& c : cases) {
    const std::string hidden = post("/lint/check", lint_body("hidden-" + c.id), bearer_line());
    const std::string host = c.id == "no-host" ? "" : "Host: x\r\n";
    Connection conn(server_->port());
    ASSERT_TRUE(conn.send("POST /health HTTP/1.1\r\n" + host + c.fields + "\r\n" + hidden)) << c.id;
    auto r = conn.read_reply();
    EXPECT_EQ(r.status, c.status) << c.id;
    EXPECT_NE(r.head.find("Connection: close"), std::string::npos) << c.id << "\n" << r.head;
    EXPECT_EQ(conn.read_reply(2s).status, 0) << c.id;
    EXPECT_TRUE(conn.closed_within(5s)) << c.id;
  }
  // A lint request sent after them all is run: the hidden ones were not.
  auto after = nima_test::post_json(*server_, "/lint/check", lint_body("after-hidden"));
  EXPECT_EQ(after.status, 200) << after.error;
  ASSERT_TRUE(server_->wait_for_log("lint_id=after-hidden"));
  EXPECT_EQ(server_->stderr_text().find("lint_id=hidden-"), std::string::npos) << server_->stderr_text();
}

TEST_F(HardeningTest, ThousandHealthChecksWithBodiesOnOneConnection) {
  Connection conn(server_->port());
  ASSERT_TRUE(conn.ok());
  const std::string request = post("/health", std::string(1024, 'b'));
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(conn.send(request)) << i;
    auto r = conn.read_reply();
    ASSERT_EQ(r.status, 200) << "request " << i;
    ASSERT_EQ(r.body, R"({"ok":true})");
  }
}

TEST_F(HardeningTest, HalfClosedClientGetsItsAnswer) {
  for (const char* path : {"/lint/check", "/health"}) {
    Connection conn(server_->port());
    ASSERT_TRUE(conn.send(post(path, lint_body("half-closed"), bearer_line())));
    conn.end_sending();
    auto r = conn.read_reply();
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_NE(r.body.find(std::string_view(path) == "/health" ? "\"ok\"" : "\"status\""), std::string::npos)
        << r.body;
    EXPECT_TRUE(conn.closed_within(5s));
  }
  EXPECT_EQ(server_->stderr_text().find("lint_id=half-closed\n", server_->stderr_text().find("cancelled")),
            std::string::npos)
      << server_->stderr_text();
}

TEST_F(HardeningTest, LongTrailerFailsOnlyItsConnection) {
  for (std::size_t value_size : {65534u, 70000u, 1u << 20}) {
    const std::string body = lint_body("trailer");
    std::ostringstream req;
    req << "POST /lint/check HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" << bearer_line()
        << "Transfer-Encoding: chunked\r\n\r\n"
        << std::hex << body.size() << "\r\n"
        << body << "\r\n0\r\nX-Long: " << std::string(value_size, 'v') << "\r\n\r\n";
    Connection conn(server_->port());
    conn.send(req.str());
    auto r = conn.read_reply();
    EXPECT_TRUE(r.status == 431 || r.status == 0) << value_size << ": " << r.head;
    EXPECT_TRUE(conn.closed_within(5s));
  }
  EXPECT_TRUE(server_->running());
  EXPECT_EQ(nima_test::request(server_->base_url() + "/health", RequestOptions{}).status, 200);
}

TEST_F(HardeningTest, StalledConnectionsAreClosed) {
  struct Case {
    std::string name;
    std::string bytes;  // sent, then nothing more
  };
  const Case cases[] = {
      {"nothing at all", ""},
      {"half a head", "POST /health HTTP/1.1\r\nHost:"},
      {"half a body", "POST /health HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n12345"},
      {"idle after an answer", post("/health", "")},
  };
  for (const auto& c : cases) {
    Connection conn(server_->port());
    ASSERT_TRUE(conn.send(c.bytes));
    EXPECT_TRUE(conn.closed_within(5s)) << c.name;
  }
  // A request whose handler runs longer than the timeouts is not cut.
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "第" + std::to_string(i) + "条　本契約は甲乙間で締結される。\n";
  const std::string body = nlohmann::json{{"lintId", "long"}, {"texts", {text}}}.dump();
  const auto start = std::chrono::steady_clock::now();
  Connection conn(server_->port());
  ASSERT_TRUE(conn.send(post("/lint/check", body, bearer_line())));
  auto r = conn.read_reply(60s);
  EXPECT_EQ(r.status, 200) << "after " << (std::chrono::steady_clock::now() - start).count() / 1000000 << " ms";
}

// RFC 9112 asks a server to skip empty lines (CRLF) before a request line:
// some clients send one after a POST body. Whatever the client sends around
// them, each request is answered and the connection kept.
TEST_F(HardeningTest, EmptyLinesBeforeARequestLineAreSkipped) {
  struct Case {
    std::string name;
    std::vector<std::string> pieces;  // sent one after the other, 50 ms apart
    std::vector<int> statuses;        // the replies, in order
  };
  const std::string health = post("/health", "{}");
  const std::string lint = post("/lint/check", lint_body("after-crlf"), bearer_line());
  const std::string chunked =
      "POST /health HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n";
  const Case cases[] = {
      {"one after a body", {health + "\r\n" + health}, {200, 200}},
      {"before the first request", {"\r\n" + health}, {200}},
      {"several, between lint checks", {lint + "\r\n\r\n\r\n" + lint}, {200, 200}},
      {"after a chunked body", {chunked + "\r\n" + health}, {200, 200}},
      {"sent on their own after the answer", {health, "\r\n", "\r\n", health}, {200, 200}},
      {"CR and LF apart", {health + "\r", "\n", health}, {200, 200}},
      {"HTTP/1.0 keeping its connection", {"POST /health HTTP/1.0\r\nConnection: keep-alive\r\n\r\n\r\n" + health},
       {200, 200}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Connection conn(server_->port());
    ASSERT_TRUE(conn.ok());
    for (const auto& piece : c.pieces) {
      ASSERT_TRUE(conn.send(piece));
      std::this_thread::sleep_for(50ms);
    }
    for (const int status : c.statuses) {
      auto r = conn.read_reply(5s);
      EXPECT_EQ(r.status, status) << r.head;
      EXPECT_EQ(r.head.find("Connection: close"), std::string::npos) << r.head;
    }
  }
  // Only a whole CRLF is an empty line: a line of other blanks is a
  // malformed request line, and so are more empty lines than a head may
  // hold.
  const std::pair<std::string, std::string> refused[] = {
      {"a CR alone", "\r" + health},
      {"an LF alone", "\n" + health},
      {"a space", " \r\n" + health},
      {"64 KiB of empty lines", std::string(64 * 1024 + 2, '\r') + health},
  };
  for (auto [name, bytes] : refused) {
    SCOPED_TRACE(name);
    if (name == "64 KiB of empty lines") {
      for (std::size_t i = 1; i < 64 * 1024 + 2; i += 2) bytes[i] = '\n';
    }
    Connection conn(server_->port());
    ASSERT_TRUE(conn.send(bytes));
    EXPECT_EQ(conn.read_reply(5s).status, 400);
    EXPECT_TRUE(conn.closed_within(5s));
  }
}

// Empty lines never keep a connection open longer than silence would: from
// the accept they are timed as the first request's head, after an answer as
// the idle wait for the next request (both 400 ms here).
TEST_F(HardeningTest, EndlessEmptyLinesAreCutLikeSilence) {
  for (const bool after_answer : {false, true}) {
    SCOPED_TRACE(after_answer ? "after an answer" : "from the accept");
    Connection conn(server_->port());
    ASSERT_TRUE(conn.ok());
    if (after_answer) {
      ASSERT_TRUE(conn.send(post("/health", "")));
      ASSERT_EQ(conn.read_reply().status, 200);
    }
    const auto start = std::chrono::steady_clock::now();
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() - start < 5s) {
      closed = !conn.send("\r\n") || conn.closed_within(20ms);
    }
    EXPECT_TRUE(closed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  }
}

// A chunk size line that alone takes the body past its route's limit is
// answered 413 at once, and the connection closed: nothing of the chunk is
// waited for.
TEST_F(HardeningTest, ChunkBeyondTheBodyLimitIsRefusedAtItsSizeLine) {
  struct Case {
    std::string name;
    std::string path;
    std::string chunks;  // sent after the head; the chunk that passes the limit never comes
  };
  const Case cases[] = {
      {"80 MiB on a 64 MiB route", "/lint/check", "5000000\r\n"},
      {"1 MiB and a byte on a 1 MiB route", "/prh/initialize", "100001\r\n"},
      {"1 MiB after 1 KiB on a 1 MiB route", "/prh/initialize", "400\r\n" + std::string(1024, ' ') + "\r\n100000\r\n"},
      {"with a chunk extension", "/lint/check", "4000001;name=value\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Connection conn(server_->port());
    ASSERT_TRUE(conn.send("POST " + c.path + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" +
                          bearer_line() + "Transfer-Encoding: chunked\r\n\r\n" + c.chunks));
    auto r = conn.read_reply(5s);
    EXPECT_EQ(r.status, 413) << r.head;
    EXPECT_NE(r.head.find("Connection: close"), std::string::npos) << r.head;
    EXPECT_TRUE(conn.closed_within(5s));
  }
  // A chunk that ends the body exactly at the limit is read.
  Connection conn(server_->port());
  ASSERT_TRUE(conn.send("POST /prh/initialize HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" +
                        bearer_line() + "Transfer-Encoding: chunked\r\n\r\n100000\r\n" +
                        std::string(1 << 20, ' ') + "\r\n0\r\n\r\n"));
  EXPECT_EQ(conn.read_reply(5s).status, 400);
}

// An h2c connection driven frame by frame: what a test writes goes out as
// is, and what the service sends is read back frame by frame.
class H2Frames {
 public:
  struct Frame {
    std::uint8_t type = 0;
    std::uint8_t flags = 0;
    std::int32_t stream = 0;
    std::string payload;
  };

  // `window`: the initial window the client gives each stream's reply.
  H2Frames(std::uint16_t port, std::uint32_t window) : conn_(port) {
    nghttp2_hd_deflate_new(&deflater_, 4096);
    std::string settings;
    append_u16(settings, NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE);
    append_u32(settings, window);
    conn_.send(std::string("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") + frame(NGHTTP2_SETTINGS, 0, 0, settings));
  }
  ~H2Frames() { nghttp2_hd_deflate_del(deflater_); }
  H2Frames(const H2Frames&) = delete;
  H2Frames& operator=(const H2Frames&) = delete;

  // A request's HEADERS (POST `path`), or a trailer when `path` is empty.
  bool headers(std::int32_t stream, std::string_view path, bool end_stream, std::string_view authorization = "") {
    std::vector<std::pair<std::string, std::string>> fields;
    if (!path.empty()) {
      fields = {{":method", "POST"}, {":scheme", "http"}, {":authority", "x"}, {":path", std::string(path)}};
      if (!authorization.empty()) fields.emplace_back("authorization", std::string(authorization));
    } else {
      fields = {{"x-trailer", "t"}};
    }
    std::vector<nghttp2_nv> nva;
    for (auto& [n, v] : fields) {
      nva.push_back(nghttp2_nv{reinterpret_cast<std::uint8_t*>(n.data()), reinterpret_cast<std::uint8_t*>(v.data()),
                               n.size(), v.size(), NGHTTP2_NV_FLAG_NONE});
    }
    std::string block(nghttp2_hd_deflate_bound(deflater_, nva.data(), nva.size()), '\0');
    const auto n = nghttp2_hd_deflate_hd(deflater_, reinterpret_cast<std::uint8_t*>(block.data()), block.size(),
                                         nva.data(), nva.size());
    if (n < 0) return false;
    block.resize(static_cast<std::size_t>(n));
    const std::uint8_t flags = NGHTTP2_FLAG_END_HEADERS | (end_stream ? NGHTTP2_FLAG_END_STREAM : 0);
    return conn_.send(frame(NGHTTP2_HEADERS, flags, stream, block));
  }
  bool data(std::int32_t stream, std::size_t bytes, bool end_stream) {
    return conn_.send(frame(NGHTTP2_DATA, end_stream ? NGHTTP2_FLAG_END_STREAM : 0, stream, std::string(bytes, 'd')));
  }

  void ping_ack(const Frame& ping) { conn_.send(frame(NGHTTP2_PING, NGHTTP2_FLAG_ACK, 0, ping.payload)); }

  // Whether next() answers the service's PINGs, as a client must.
  bool answer_pings = true;

  // The next frame, answering the service's SETTINGS (and PINGs) on the way; none when
  // the connection ended or nothing came within `timeout`.
  std::optional<Frame> next(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (in_.size() >= 9) {
        const std::size_t length = (byte(0) << 16) | (byte(1) << 8) | byte(2);
        if (in_.size() >= 9 + length) {
          Frame f{static_cast<std::uint8_t>(byte(3)), static_cast<std::uint8_t>(byte(4)),
                  static_cast<std::int32_t>(((byte(5) & 0x7f) << 24) | (byte(6) << 16) | (byte(7) << 8) | byte(8)),
                  in_.substr(9, length)};
          in_.erase(0, 9 + length);
          if (f.type == NGHTTP2_SETTINGS && (f.flags & NGHTTP2_FLAG_ACK) == 0) {
            conn_.send(frame(NGHTTP2_SETTINGS, NGHTTP2_FLAG_ACK, 0, ""));
          }
          if (f.type == NGHTTP2_PING && (f.flags & NGHTTP2_FLAG_ACK) == 0 && answer_pings) ping_ack(f);
          return f;
        }
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{conn_.fd(), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[16384];
      const auto got = ::recv(conn_.fd(), buf, sizeof buf, 0);
      if (got <= 0) return std::nullopt;
      in_.append(buf, static_cast<std::size_t>(got));
    }
  }
  // Reads frames until `stop` holds for one (true) or none comes in time.
  template <class Stop>
  bool until(Stop stop, std::chrono::milliseconds timeout = 5s) {
    while (auto f = next(timeout)) {
      if (stop(*f)) return true;
    }
    return false;
  }

  static std::uint32_t error_code(const Frame& f) {
    const std::size_t at = f.type == NGHTTP2_GOAWAY ? 4 : 0;
    if (f.payload.size() < at + 4) return ~0u;
    std::uint32_t code = 0;
    for (std::size_t i = at; i < at + 4; ++i) code = (code << 8) | static_cast<std::uint8_t>(f.payload[i]);
    return code;
  }

 private:
  std::size_t byte(std::size_t i) const { return static_cast<std::uint8_t>(in_[i]); }
  static void append_u16(std::string& s, std::uint32_t v) {
    s += static_cast<char>(v >> 8);
    s += static_cast<char>(v);
  }
  static void append_u32(std::string& s, std::uint32_t v) {
    append_u16(s, v >> 16);
    append_u16(s, v & 0xffff);
  }
  static std::string frame(std::uint8_t type, std::uint8_t flags, std::int32_t stream, std::string_view payload) {
    std::string f;
    f += static_cast<char>(payload.size() >> 16);
    append_u16(f, static_cast<std::uint32_t>(payload.size() & 0xffff));
    f += static_cast<char>(type);
    f += static_cast<char>(flags);
    append_u32(f, static_cast<std::uint32_t>(stream));
    f += payload;
    return f;
  }
  Connection conn_;
  nghttp2_hd_deflater* deflater_ = nullptr;
  std::string in_;
};

// A client opens streams with odd ids, each greater than every id it used
// before (RFC 9113 5.1.1); any other new stream id ends the connection with
// GOAWAY (PROTOCOL_ERROR), as a HEADERS on a stream long closed does. Ids may
// be skipped, and what comes on a stream the service has reset is ignored.
TEST_F(HardeningTest, H2StreamIdsOutOfOrderEndTheConnection) {
  using Frame = H2Frames::Frame;
  struct Step {
    std::int32_t stream;
    bool end_stream = true;
    bool await_answer = true;  // read frames until the stream's answer ends
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
    std::int32_t last;  // a HEADERS sent after the steps, on this stream
    std::optional<std::uint32_t> goaway;  // what it gets: GOAWAY with this code, or its answer
  };
  // Streams 1, 3, 5, … each answered, more than the session keeps once closed.
  const auto closed_long_ago = [] {
    std::vector<Step> steps;
    for (std::int32_t id = 1; id <= 2 * 600 + 1; id += 2) steps.push_back({id});
    return steps;
  };
  const Case cases[] = {
      {"3 after 5", {{5}}, 3, NGHTTP2_PROTOCOL_ERROR},
      {"3 after 1 and 5, with 5 still open", {{1}, {5, false, false}}, 3, NGHTTP2_PROTOCOL_ERROR},
      {"an id skipped earlier", {{1}, {7}}, 5, NGHTTP2_PROTOCOL_ERROR},
      {"an even id first", {}, 2, NGHTTP2_PROTOCOL_ERROR},
      {"an even id after 1", {{1}}, 4, NGHTTP2_PROTOCOL_ERROR},
      {"a stream closed lately", {{1}, {3}}, 1, NGHTTP2_STREAM_CLOSED},
      {"a closed stream, after more streams than the session keeps", closed_long_ago(), 1, NGHTTP2_PROTOCOL_ERROR},
      {"ids skipped", {{1}}, 9, std::nullopt},
      {"in order", {{1}, {3}}, 5, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    H2Frames h2(server_->port(), 1 << 20);
    for (const Step& s : c.steps) {
      ASSERT_TRUE(h2.headers(s.stream, "/health", s.end_stream));
      if (s.await_answer) {
        ASSERT_TRUE(h2.until([&](const Frame& f) {
          return f.stream == s.stream && (f.flags & NGHTTP2_FLAG_END_STREAM) != 0;
        }));
      }
    }
    ASSERT_TRUE(h2.headers(c.last, "/health", true));
    std::optional<std::uint32_t> goaway;
    bool answered = false;
    h2.until([&](const Frame& f) {
      if (f.type == NGHTTP2_GOAWAY) goaway = H2Frames::error_code(f);
      answered = answered || (f.stream == c.last && (f.flags & NGHTTP2_FLAG_END_STREAM) != 0);
      return goaway || answered;
    });
    EXPECT_EQ(goaway, c.goaway);
    EXPECT_EQ(answered, !c.goaway);
  }
}

// However many ids were skipped before, a HEADERS on one of them ends the
// connection, and the service holds nothing per id for that: streams 1, 5,
// 9, … each answered, then one on stream 3.
TEST_F(HardeningTest, H2SkippedIdsAreCheckedHoweverManyCameBefore) {
  using Frame = H2Frames::Frame;
  for (const int skipped : {1, 257, 5000}) {
    SCOPED_TRACE(std::to_string(skipped) + " ids skipped");
    const long rss_before = nima_test::status_kb(server_->pid(), "VmRSS");
    H2Frames h2(server_->port(), 1 << 20);
    for (std::int32_t id = 1, opened = 0; opened <= skipped; id += 4, ++opened) {
      ASSERT_TRUE(h2.headers(id, "/health", true));
      ASSERT_TRUE(h2.until([&](const Frame& f) { return f.stream == id && (f.flags & NGHTTP2_FLAG_END_STREAM) != 0; }));
    }
#ifndef NIMA_TEST_SANITIZED
    // What one connection holds, well under what thousands of kept ids or
    // streams would (a connection's buffers and its session are some 100 kB).
    EXPECT_LT(nima_test::status_kb(server_->pid(), "VmRSS") - rss_before, 4 * 1024);
#else
    static_cast<void>(rss_before);
#endif
    ASSERT_TRUE(h2.headers(3, "/health", true));
    std::optional<std::uint32_t> goaway;
    EXPECT_TRUE(h2.until([&](const Frame& f) {
      if (f.type == NGHTTP2_GOAWAY) goaway = H2Frames::error_code(f);
      return goaway || f.stream == 3;
    }));
    EXPECT_EQ(goaway, NGHTTP2_PROTOCOL_ERROR);
  }
}

// An answer sent before the request's body has all come is followed by
// RST_STREAM NO_ERROR once more than 64 KiB of the body came after it, so
// the client stops sending: only after the client has answered a PING sent
// after the answer, so that the client has read the answer before it reads
// the reset (some clients drop an answer read in one go with its reset).
TEST_F(HardeningTest, H2ResetAfterAnEarlyAnswerFollowsAPing) {
  using Frame = H2Frames::Frame;
  H2Frames h2(server_->port(), 1 << 20);
  h2.answer_pings = false;
  ASSERT_TRUE(h2.headers(1, "/lint/check", false));  // 401 at once: no nonce
  ASSERT_TRUE(h2.until([](const Frame& f) { return f.stream == 1 && (f.flags & NGHTTP2_FLAG_END_STREAM) != 0; }));
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(h2.data(1, 16384, false));
  std::optional<Frame> ping;
  bool reset_first = false;
  ASSERT_TRUE(h2.until([&](const Frame& f) {
    reset_first = f.type == NGHTTP2_RST_STREAM;
    if (f.type == NGHTTP2_PING && (f.flags & NGHTTP2_FLAG_ACK) == 0) ping = f;
    return reset_first || ping.has_value();
  }));
  ASSERT_FALSE(reset_first);
  h2.ping_ack(*ping);
  std::optional<std::uint32_t> reset;
  ASSERT_TRUE(h2.until([&](const Frame& f) {
    if (f.type == NGHTTP2_RST_STREAM && f.stream == 1) reset = H2Frames::error_code(f);
    return reset.has_value() || f.type == NGHTTP2_GOAWAY;
  }));
  EXPECT_EQ(reset, NGHTTP2_NO_ERROR);
}

// Frames on a stream the service has reset may still be on their way, and
// are ignored (a trailer, here); another HEADERS on a stream whose request
// has ended is an error of that stream (STREAM_CLOSED).
TEST_F(HardeningTest, H2HeadersOnAClosedOrEndedStream) {
  using Frame = H2Frames::Frame;
  {
    SCOPED_TRACE("a trailer after the service reset the stream");
    H2Frames h2(server_->port(), 1 << 20);
    // Refused for want of the nonce before its body is read; the body goes on.
    ASSERT_TRUE(h2.headers(1, "/lint/check", false));
    ASSERT_TRUE(h2.until([](const Frame& f) { return f.stream == 1 && (f.flags & NGHTTP2_FLAG_END_STREAM) != 0; }));
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(h2.data(1, 16384, false));
    ASSERT_TRUE(h2.until([](const Frame& f) { return f.type == NGHTTP2_RST_STREAM && f.stream == 1; }));
    ASSERT_TRUE(h2.headers(1, "", true));
    ASSERT_TRUE(h2.headers(3, "/health", true));
    std::optional<std::uint32_t> goaway;
    EXPECT_TRUE(h2.until([&](const Frame& f) {
      if (f.type == NGHTTP2_GOAWAY) goaway = H2Frames::error_code(f);
      return goaway || (f.stream == 3 && (f.flags & NGHTTP2_FLAG_END_STREAM) != 0);
    }));
    EXPECT_EQ(goaway, std::nullopt);
  }
  {
    SCOPED_TRACE("HEADERS again on a stream whose request ended");
    H2Frames h2(server_->port(), 0);  // the reply's body waits: the stream stays open
    ASSERT_TRUE(h2.headers(1, "/health", true));
    ASSERT_TRUE(h2.until([](const Frame& f) { return f.type == NGHTTP2_HEADERS && f.stream == 1; }));
    ASSERT_TRUE(h2.headers(1, "/health", true));
    std::optional<std::uint32_t> code;
    EXPECT_TRUE(h2.until([&](const Frame& f) {
      if (f.type == NGHTTP2_GOAWAY || (f.type == NGHTTP2_RST_STREAM && f.stream == 1)) code = H2Frames::error_code(f);
      return code.has_value();
    }));
    EXPECT_EQ(code, NGHTTP2_STREAM_CLOSED);
  }
}

TEST_F(HardeningTest, HugeIdsAreCutInLogLines) {
  const std::string id(10 << 20, 'i');
  auto r = nima_test::post_json(*server_, "/lint/check", lint_body(id));
  EXPECT_EQ(r.status, 200) << r.error;
  ASSERT_TRUE(server_->wait_for_log("[10485760 bytes]"));
  std::istringstream log(server_->stderr_text());
  std::size_t cut_lines = 0;
  for (std::string line; std::getline(log, line);) {
    EXPECT_LE(line.size(), 4096u) << line.substr(0, 200);
    if (line.find("lint_id=iiii") != std::string::npos) {
      ++cut_lines;
      EXPECT_NE(line.find("i...[10485760 bytes]"), std::string::npos) << line.substr(0, 200);
    }
  }
  EXPECT_GE(cut_lines, 2u);  // the span prefix and the completion line
}

TEST(ProcessStartTest, BrokenStderrPipeDoesNotStopTheService) {
  ServerOptions o;
  o.stderr_to = ServerOptions::Stderr::Pipe;
  auto server = ServerProcess::start(o);
  ASSERT_FALSE(server->nonce().empty());
  server->close_stderr_pipe();
  for (int i = 0; i < 3; ++i) {
    auto r = nima_test::post_json(*server, "/lint/check", lint_body("after-close"));
    EXPECT_EQ(r.status, 200) << r.error;
  }
  EXPECT_TRUE(server->running());
}

TEST(ProcessStartTest, ClosedStandardStreamsGetTheNullDevice) {
  ServerOptions o;
  o.stderr_to = ServerOptions::Stderr::Closed;
  auto server = ServerProcess::start(o);
  ASSERT_FALSE(server->nonce().empty());
  for (int i = 0; i < 3; ++i) {
    // Each of these logs; a log written into the connection would break the reply.
    Connection conn(server->port());
    conn.send(post("/lint/check", lint_body("no-stderr"), server->bearer() + "\r\n"));
    auto r = conn.read_reply();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << r.head;
  }
  char target[256] = {};
  const std::string fd2 = "/proc/" + std::to_string(server->pid()) + "/fd/2";
  const auto n = ::readlink(fd2.c_str(), target, sizeof target - 1);
  ASSERT_GT(n, 0);
  EXPECT_STREQ(target, "/dev/null");
  EXPECT_TRUE(server->running());
}

TEST(ProcessStartTest, FatalStopWhileBuildingTheLintersIsReported) {
  platform::telemetry::testing::Receiver reports;
  ServerOptions o;
  o.env["SENTRY_DSN"] = "http://publickey@127.0.0.1:" + std::to_string(reports.port()) + "/42";
  o.env["NIMA_SERVER_TEST_FAULT"] = "lint_state";
  o.wait_until_listening = false;
  auto server = ServerProcess::start(o);
  auto status = server->wait_exit();
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 1);
  EXPECT_EQ(server->stdout_text(), "");
  const std::string message = "Failed to create linter: injected by a test";
  EXPECT_NE(server->stderr_text().find(message + "\n"), std::string::npos) << server->stderr_text();
  bool reported = false;
  for (const auto& r : reports.requests()) {
    reported = reported || (r.body.find("\"fatal\"") != std::string::npos && r.body.find(message) != std::string::npos);
  }
  EXPECT_TRUE(reported);
}

}  // namespace

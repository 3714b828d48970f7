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
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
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
    std::vector<std::pair<std::string, std::string>> fields;  // a HEADERS frame's, decoded
  };

  // `window`: the initial window the client gives each stream's reply.
  H2Frames(std::uint16_t port, std::uint32_t window) : conn_(port) {
    nghttp2_hd_deflate_new(&deflater_, 4096);
    nghttp2_hd_inflate_new(&inflater_);
    std::string settings;
    append_u16(settings, NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE);
    append_u32(settings, window);
    conn_.send(std::string("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") + frame(NGHTTP2_SETTINGS, 0, 0, settings));
  }
  ~H2Frames() {
    nghttp2_hd_deflate_del(deflater_);
    nghttp2_hd_inflate_del(inflater_);
  }
  H2Frames(const H2Frames&) = delete;
  H2Frames& operator=(const H2Frames&) = delete;

  using Fields = std::vector<std::pair<std::string, std::string>>;
  // A request's HEADERS (POST `path`, with `extra` fields), or a trailer
  // when `path` is empty. A block larger than a frame goes on in
  // CONTINUATION frames.
  bool headers(std::int32_t stream, std::string_view path, bool end_stream, std::string_view authorization = "",
               const Fields& extra = {}) {
    Fields fields;
    if (!path.empty()) {
      fields = {{":method", "POST"}, {":scheme", "http"}, {":authority", "x"}, {":path", std::string(path)}};
      if (!authorization.empty()) fields.emplace_back("authorization", std::string(authorization));
      if (path != "/health") fields.emplace_back("content-type", "application/json");
      fields.insert(fields.end(), extra.begin(), extra.end());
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
    constexpr std::size_t kMaxFrame = 16384;
    std::string frames;
    for (std::size_t at = 0; at == 0 || at < block.size(); at += kMaxFrame) {
      const bool last = at + kMaxFrame >= block.size();
      const std::uint8_t flags = (last ? NGHTTP2_FLAG_END_HEADERS : 0) |
                                 (at == 0 && end_stream ? NGHTTP2_FLAG_END_STREAM : 0);
      frames += frame(at == 0 ? NGHTTP2_HEADERS : NGHTTP2_CONTINUATION, flags, stream,
                      std::string_view(block).substr(at, kMaxFrame));
    }
    return conn_.send(frames);
  }
  bool data(std::int32_t stream, std::size_t bytes, bool end_stream) {
    return conn_.send(frame(NGHTTP2_DATA, end_stream ? NGHTTP2_FLAG_END_STREAM : 0, stream, std::string(bytes, 'd')));
  }
  bool data(std::int32_t stream, std::string_view bytes, bool end_stream) {
    return conn_.send(frame(NGHTTP2_DATA, end_stream ? NGHTTP2_FLAG_END_STREAM : 0, stream, bytes));
  }
  bool window_update(std::int32_t stream, std::uint32_t increment) {
    std::string payload;
    append_u32(payload, increment);
    return conn_.send(frame(NGHTTP2_WINDOW_UPDATE, 0, stream, payload));
  }
  // Any bytes, as they are (false when the connection no longer takes them).
  bool send(std::string_view bytes) { return conn_.send(bytes); }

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
          if (f.type == NGHTTP2_HEADERS) f.fields = decode(f.payload);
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

  // The value of field `name` of a HEADERS frame, empty when it has none.
  static std::string field(const Frame& f, std::string_view name) {
    for (const auto& [n, v] : f.fields) {
      if (n == name) return v;
    }
    return {};
  }
  // The value a SETTINGS frame gives `id`, if it gives one.
  static std::optional<std::uint32_t> setting(const Frame& f, std::uint16_t id) {
    std::optional<std::uint32_t> value;
    for (std::size_t at = 0; at + 6 <= f.payload.size(); at += 6) {
      const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<std::uint8_t>(f.payload[at + i])); };
      if (((b(0) << 8) | b(1)) == id) value = (b(2) << 24) | (b(3) << 16) | (b(4) << 8) | b(5);
    }
    return value;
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
  // The service's header blocks are small: each comes in one HEADERS frame.
  Fields decode(std::string_view block) {
    Fields fields;
    auto* in = reinterpret_cast<const std::uint8_t*>(block.data());
    std::size_t left = block.size();
    for (;;) {
      nghttp2_nv nv;
      int flags = 0;
      const auto used = nghttp2_hd_inflate_hd2(inflater_, &nv, &flags, in, left, 1);
      if (used < 0) return fields;
      in += used;
      left -= static_cast<std::size_t>(used);
      if ((flags & NGHTTP2_HD_INFLATE_EMIT) != 0) {
        fields.emplace_back(std::string(reinterpret_cast<const char*>(nv.name), nv.namelen),
                            std::string(reinterpret_cast<const char*>(nv.value), nv.valuelen));
      }
      if ((flags & NGHTTP2_HD_INFLATE_FINAL) != 0) {
        nghttp2_hd_inflate_end_headers(inflater_);
        return fields;
      }
      if ((flags & NGHTTP2_HD_INFLATE_EMIT) == 0 && left == 0) return fields;
    }
  }
  Connection conn_;
  nghttp2_hd_deflater* deflater_ = nullptr;
  nghttp2_hd_inflater* inflater_ = nullptr;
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
#ifndef NIMA_SANITIZED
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

// The reset that follows an early answer waits for the client's answer to
// the service's own PING. Only that answer resets the stream: a PING ACK
// the service never asked for, whatever it holds (here the data an earlier
// service sent, "rst" and a zero byte, then the stream's id), and an ACK
// whose data differs from the PING's, change nothing (RFC 9113 6.7).
TEST_F(HardeningTest, H2OnlyTheAnswerToTheServicesPingResetsAStream) {
  using Frame = H2Frames::Frame;
  const std::string guessed("rst\0\0\0\0\x01", 8);  // names stream 1
  const auto ack = [](std::string_view data) { return H2Frames::frame(NGHTTP2_PING, NGHTTP2_FLAG_ACK, 0, data); };
  // Reads until stream 3's answer has ended: whether stream 1 was reset meanwhile.
  const auto reset_before_stream_3_answered = [](H2Frames& h2) {
    bool reset = false;
    EXPECT_TRUE(h2.until([&](const Frame& f) {
      reset = reset || (f.type == NGHTTP2_RST_STREAM && f.stream == 1);
      return f.stream == 3 && (f.flags & NGHTTP2_FLAG_END_STREAM) != 0;
    }));
    return reset;
  };
  {
    SCOPED_TRACE("an ACK never asked for, naming a stream answered before its body came");
    H2Frames h2(server_->port(), 1 << 20);
    h2.answer_pings = false;
    ASSERT_TRUE(h2.headers(1, "/lint/check", false));  // 401 at once: no nonce
    ASSERT_TRUE(h2.until([](const Frame& f) { return f.stream == 1 && (f.flags & NGHTTP2_FLAG_END_STREAM) != 0; }));
    ASSERT_TRUE(h2.send(ack(guessed)));
    ASSERT_TRUE(h2.headers(3, "/health", true));
    EXPECT_FALSE(reset_before_stream_3_answered(h2));
  }
  {
    SCOPED_TRACE("an ACK never asked for, naming a stream whose reply is on its way");
    H2Frames h2(server_->port(), 0);  // the reply's body waits for its window
    ASSERT_TRUE(h2.headers(1, "/health", true));
    ASSERT_TRUE(h2.until([](const Frame& f) { return f.type == NGHTTP2_HEADERS && f.stream == 1; }));
    ASSERT_TRUE(h2.send(ack(guessed)));
    ASSERT_TRUE(h2.window_update(1, 1 << 16));
    std::string body;
    bool reset = false;
    EXPECT_TRUE(h2.until([&](const Frame& f) {
      if (f.type == NGHTTP2_DATA && f.stream == 1) body += f.payload;
      reset = reset || (f.type == NGHTTP2_RST_STREAM && f.stream == 1);
      return reset || (f.stream == 1 && (f.flags & NGHTTP2_FLAG_END_STREAM) != 0);
    }));
    EXPECT_FALSE(reset);
    EXPECT_EQ(body, R"({"ok":true})");
  }
  {
    SCOPED_TRACE("the service's PING answered with other data, then with its own");
    H2Frames h2(server_->port(), 1 << 20);
    h2.answer_pings = false;
    ASSERT_TRUE(h2.headers(1, "/lint/check", false));
    ASSERT_TRUE(h2.until([](const Frame& f) { return f.stream == 1 && (f.flags & NGHTTP2_FLAG_END_STREAM) != 0; }));
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(h2.data(1, 16384, false));
    std::optional<Frame> ping;
    ASSERT_TRUE(h2.until([&](const Frame& f) {
      if (f.type == NGHTTP2_PING && (f.flags & NGHTTP2_FLAG_ACK) == 0) ping = f;
      return ping.has_value() || f.type == NGHTTP2_RST_STREAM;
    }));
    ASSERT_TRUE(ping.has_value());
    std::string other = ping->payload;
    other[7] = static_cast<char>(other[7] ^ 1);
    ASSERT_TRUE(h2.send(ack(other)));
    ASSERT_TRUE(h2.headers(3, "/health", true));
    EXPECT_FALSE(reset_before_stream_3_answered(h2));
    ASSERT_TRUE(h2.send(ack(ping->payload)));
    std::optional<std::uint32_t> reset;
    EXPECT_TRUE(h2.until([&](const Frame& f) {
      if (f.type == NGHTTP2_RST_STREAM && f.stream == 1) reset = H2Frames::error_code(f);
      return reset.has_value();
    }));
    EXPECT_EQ(reset, NGHTTP2_NO_ERROR);
  }
}

// The service tells the client how many streams it may have open at once
// (256). A stream beyond that is refused on its own (RST_STREAM,
// REFUSED_STREAM, RFC 9113 5.1.2): the streams within the limit are
// answered and the connection goes on. 306 streams are opened, then ended.
TEST_F(HardeningTest, H2StreamsBeyondTheLimitAreRefusedAlone) {
  using Frame = H2Frames::Frame;
  constexpr int kLimit = 256;
  constexpr int kOpened = 306;
  H2Frames h2(server_->port(), 1 << 20);
  // The client has acknowledged the service's SETTINGS, so the limit holds
  // (the PING's answer comes after the acknowledgement is read).
  std::optional<std::uint32_t> advertised;
  ASSERT_TRUE(h2.until([&](const Frame& f) {
    if (f.type == NGHTTP2_SETTINGS && (f.flags & NGHTTP2_FLAG_ACK) == 0) {
      advertised = H2Frames::setting(f, NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS);
    }
    return advertised.has_value();
  }));
  ASSERT_TRUE(h2.send(H2Frames::frame(NGHTTP2_PING, 0, 0, "settled!")));
  ASSERT_TRUE(h2.until([](const Frame& f) { return f.type == NGHTTP2_PING; }));
  std::string opened;
  for (int i = 0; i < kOpened; ++i) ASSERT_TRUE(h2.headers(1 + 2 * i, "/health", false));
  for (int i = 0; i < kOpened; ++i) opened += H2Frames::frame(NGHTTP2_DATA, NGHTTP2_FLAG_END_STREAM, 1 + 2 * i, "");
  ASSERT_TRUE(h2.send(opened));
  std::optional<std::uint32_t> goaway;
  std::map<std::int32_t, std::uint32_t> resets;
  std::set<std::int32_t> answered;
  h2.until([&](const Frame& f) {
    if (f.type == NGHTTP2_GOAWAY) goaway = H2Frames::error_code(f);
    if (f.type == NGHTTP2_RST_STREAM) resets[f.stream] = H2Frames::error_code(f);
    if (f.type == NGHTTP2_DATA && (f.flags & NGHTTP2_FLAG_END_STREAM) != 0) answered.insert(f.stream);
    return goaway.has_value() || answered.size() + resets.size() == kOpened;
  });
  EXPECT_EQ(advertised, std::uint32_t{kLimit});
  EXPECT_EQ(goaway, std::nullopt);
  EXPECT_EQ(answered.size(), std::size_t{kLimit});
  ASSERT_EQ(resets.size(), std::size_t{kOpened - kLimit});
  for (const auto& [id, code] : resets) {
    EXPECT_GT(id, 2 * kLimit) << id;  // the streams opened while the limit was reached
    EXPECT_EQ(code, NGHTTP2_REFUSED_STREAM) << id;
  }
  ASSERT_TRUE(h2.headers(1 + 2 * kOpened, "/health", true));
  EXPECT_TRUE(h2.until([&](const Frame& f) {
    return f.stream == 1 + 2 * kOpened && (f.flags & NGHTTP2_FLAG_END_STREAM) != 0;
  }));
}

// DATA frames that carry nothing (no data, no END_STREAM) are taken, a few
// in a row; a flood of them ends the connection (GOAWAY PROTOCOL_ERROR), as
// a flood of empty CONTINUATION frames does (RFC 9113 10.5).
TEST_F(HardeningTest, H2FloodsOfEmptyDataFramesEndTheConnection) {
  using Frame = H2Frames::Frame;
  const std::string body = lint_body("flood");
  struct Case {
    std::string name;
    std::string frame;  // sent `count` times on the stream, then the body
    int count;
    bool ends;
  };
  const Case cases[] = {
      {"200,000 empty DATA frames", H2Frames::frame(NGHTTP2_DATA, 0, 1, ""), 200000, true},
      {"200,000 DATA frames of padding alone", H2Frames::frame(NGHTTP2_DATA, NGHTTP2_FLAG_PADDED, 1, std::string("\x03\0\0\0", 4)),
       200000, true},
      {"200,000 empty CONTINUATION frames", H2Frames::frame(NGHTTP2_CONTINUATION, 0, 1, ""), 200000, true},
      {"1,000 empty DATA frames", H2Frames::frame(NGHTTP2_DATA, 0, 1, ""), 1000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    H2Frames h2(server_->port(), 1 << 20);
    std::string flood;
    if (c.frame[3] == NGHTTP2_CONTINUATION) {  // a header block begun and never ended
      flood = H2Frames::frame(NGHTTP2_HEADERS, 0, 1, std::string("\x83\x86\x84", 3));
    } else {
      ASSERT_TRUE(h2.headers(1, "/lint/check", false, server_->bearer().substr(std::strlen("Authorization: "))));
    }
    flood.reserve(c.frame.size() * static_cast<std::size_t>(c.count));
    for (int i = 0; i < c.count; ++i) flood += c.frame;
    h2.send(flood);  // the service may stop reading before the end
    if (!c.ends) ASSERT_TRUE(h2.data(1, std::string_view(body), true));
    std::optional<std::uint32_t> goaway;
    std::string status;
    h2.until([&](const Frame& f) {
      if (f.type == NGHTTP2_GOAWAY) goaway = H2Frames::error_code(f);
      if (f.type == NGHTTP2_HEADERS && f.stream == 1) status = H2Frames::field(f, ":status");
      return goaway.has_value() || !status.empty();
    });
    if (c.ends) {
      EXPECT_EQ(goaway, NGHTTP2_PROTOCOL_ERROR);
      EXPECT_EQ(status, "");
      EXPECT_FALSE(h2.next(5s).has_value());  // the connection is closed
    } else {
      EXPECT_EQ(goaway, std::nullopt);
      EXPECT_EQ(status, "200");
    }
  }
}

// The service tells an h2 client the largest header list it takes (64 KiB,
// counted as HTTP/2 counts it: each field's name and value and 32 bytes),
// and answers a request whose head is larger 431, as on HTTP/1.1 (the
// status alone, an empty body); the connection goes on.
TEST_F(HardeningTest, H2HeadTooLargeIsAnswered431AsOnHttp1) {
  using Frame = H2Frames::Frame;
  struct Case {
    std::string name;
    int fields;  // of 1,000 bytes each
    std::string status;
  };
  const Case cases[] = {
      {"70 fields of 1,000 bytes", 70, "431"},
      {"60 fields of 1,000 bytes", 60, "200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    H2Frames::Fields extra;
    std::string http1_fields;
    for (int i = 0; i < c.fields; ++i) {
      extra.emplace_back("x-field-" + std::to_string(i), std::string(1000, 'v'));
      http1_fields += "x-field-" + std::to_string(i) + ": " + std::string(1000, 'v') + "\r\n";
    }
    H2Frames h2(server_->port(), 1 << 20);
    ASSERT_TRUE(h2.headers(1, "/health", true, "", extra));
    ASSERT_TRUE(h2.headers(3, "/health", true));
    std::optional<std::uint32_t> advertised;
    std::string status;
    std::string body;
    bool reset = false;
    bool ended = false;
    EXPECT_TRUE(h2.until([&](const Frame& f) {
      if (f.type == NGHTTP2_SETTINGS && (f.flags & NGHTTP2_FLAG_ACK) == 0) {
        advertised = H2Frames::setting(f, NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE);
      }
      if (f.type == NGHTTP2_HEADERS && f.stream == 1) status = H2Frames::field(f, ":status");
      if (f.type == NGHTTP2_DATA && f.stream == 1) body += f.payload;
      reset = reset || (f.type == NGHTTP2_RST_STREAM && f.stream == 1);
      ended = ended || (f.stream == 1 && (f.flags & NGHTTP2_FLAG_END_STREAM) != 0);
      return f.stream == 3 && (f.flags & NGHTTP2_FLAG_END_STREAM) != 0;
    }));
    EXPECT_EQ(advertised, std::uint32_t{64 * 1024});
    EXPECT_EQ(status, c.status);
    EXPECT_TRUE(ended);
    EXPECT_FALSE(reset);
    Connection http1(server_->port());
    ASSERT_TRUE(http1.send("POST /health HTTP/1.1\r\nHost: x\r\n" + http1_fields + "Content-Length: 0\r\n\r\n"));
    const auto r = http1.read_reply(5s);
    EXPECT_EQ(std::to_string(r.status), c.status);
    EXPECT_EQ(body, r.body);
  }
}

// Chunked framing ends every line with CRLF: the size lines, the CRLF after
// a chunk's data, the last chunk and the trailer. A bare LF anywhere there
// is answered 400 at once, as any malformed chunk is, never left waiting
// for a CRLF that does not come; an LF inside a chunk's data is data.
TEST_F(HardeningTest, BareLineFeedsInChunkedFramingAreRefusedAtOnce) {
  const std::string json = R"({"lintId":"a",)" "\n" R"("texts":["x"]})";
  const auto chunk = [](std::string_view data) {
    std::ostringstream size;
    size << std::hex << data.size();
    return size.str() + "\r\n" + std::string(data) + "\r\n";
  };
  struct Case {
    std::string name;
    std::string chunks;
    int status;
  };
  const Case cases[] = {
      {"the last chunk's line", chunk(json) + "0\n\r\n", 400},
      {"the line after the last chunk", chunk(json) + "0\r\n\n", 400},
      {"the end of a trailer field", chunk(json) + "0\r\nX-T: 1\n\r\n", 400},
      {"between two trailer fields", chunk(json) + "0\r\nX-T: 1\nX-U: 2\r\n\r\n", 400},
      {"after a last chunk's extension", chunk(json) + "0;name=value\n\r\n", 400},
      {"a size line", "5\n" + json.substr(0, 5) + "\r\n0\r\n\r\n", 400},
      {"after a chunk's data", "5\r\n" + json.substr(0, 5) + "\n0\r\n\r\n", 400},
      {"well framed, an LF in the data", chunk(json) + "0\r\nX-T: 1\r\n\r\n", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Connection conn(server_->port());
    ASSERT_TRUE(conn.send("POST /lint/check HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" +
                          bearer_line() + "Transfer-Encoding: chunked\r\n\r\n" + c.chunks));
    // Within the body timeout (400 ms here), which would close the connection unanswered.
    const auto r = conn.read_reply(300ms);
    EXPECT_EQ(r.status, c.status) << r.head;
    if (c.status == 400) {
      EXPECT_EQ(r.body, "Failed to buffer the request body: bad chunk");
      EXPECT_TRUE(conn.closed_within(5s));
    }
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

// End-to-end tests of the HTTP server on 127.0.0.1 (ephemeral port), over
// HTTP/1.1 (raw sockets and libcurl) and cleartext HTTP/2 (libcurl with prior
// knowledge, and a small nghttp2 client for stream resets).
#include "platform/http/server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <map>
#include <optional>
#include <thread>

#include <curl/curl.h>
#include <nghttp2/nghttp2.h>

#include <sstream>

#include <boost/asio/co_spawn.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/asio/detached.hpp>
#include <gtest/gtest.h>

#include "platform/http/connection.hpp"
#include "platform/http/test_wait.hpp"
#include "platform/runtime/blocking_pool.hpp"
#include "platform/runtime/runtime.hpp"

namespace platform::http {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

using test_wait::eventually;

// What the blocking "hold" handler shares with the test.
struct Hold {
  std::atomic<bool> task_started{false};
  std::atomic<bool> task_finished{false};
  std::atomic<bool> released{false};
  std::atomic<bool> guard_destroyed{false};
  std::atomic<bool> task_running_when_guard_died{false};
  std::atomic<bool> handler_completed{false};

  void reset() {
    task_started = task_finished = released = guard_destroyed = false;
    task_running_when_guard_died = handler_completed = false;
  }
};

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Router router;
    router.route("/echo", "POST", [](Request& req) -> asio::awaitable<Response> {
      auto body = co_await req.read_body();
      if (!body) co_return Response::text(400, "Failed to buffer the request body: " + body.error().message);
      Response res(200, std::move(req.body()));
      res.add_header("x-protocol", req.is_http2() ? "h2" : "h1");
      co_return res;
    });
    router.route("/refuse", "POST", [](Request&) -> asio::awaitable<Response> {
      co_return Response::text(401, "unauthorized");
    });
    router.route("/hello", "GET", [](Request& req) -> asio::awaitable<Response> {
      Response res(200, "hello");
      res.add_header("X-Custom", "yes");
      res.add_header("Content-Length", "999");  // ignored: the server sets it
      res.add_header("X-Split", "a\r\nInjected: yes");  // dropped: would add a field
      res.add_header("Bad Name", "x");                   // dropped: not a token
      if (auto* q = req.header("x-echo")) res.add_header("x-echo", *q);
      co_return res;
    });
    router.route("/odd-status", "GET", [](Request&) -> asio::awaitable<Response> { co_return Response(42); });
    router.route("/fail", "GET", [](Request&) -> asio::awaitable<Response> {
      throw std::runtime_error("handler bug");
      co_return Response(200);
    });
    // Memory that could not be had while the body was read or decoded.
    router.route("/no-memory", "POST", [](Request& req) -> asio::awaitable<Response> {
      [[maybe_unused]] const auto body = co_await req.read_body();
      throw std::bad_alloc();
      co_return Response(200);
    });
    router.route("/hold", "POST", [this](Request& req) -> asio::awaitable<Response> {
      [[maybe_unused]] const auto body = co_await req.read_body();  // the hold needs no body
      struct Guard {
        Hold* h;
        ~Guard() {
          h->task_running_when_guard_died = h->task_started && !h->task_finished;
          h->guard_destroyed = true;
        }
      } guard{&hold_};
      auto outcome = co_await pool_.run([this] {
        hold_.task_started = true;
        while (!hold_.released) std::this_thread::sleep_for(1ms);
        hold_.task_finished = true;
        return 1;
      });
      hold_.handler_completed = true;
      co_return Response(200, std::to_string(outcome.value()));
    });
    router_ = std::make_shared<const Router>(std::move(router));

    auto bound = bind_listener(rt_.executor(), "127.0.0.1", 0);
    ASSERT_TRUE(bound.ok()) << bound.error().message;
    port_ = bound.value().local_endpoint().port();
    asio::co_spawn(rt_.executor(), serve(std::move(bound.value()), router_), asio::detached);
  }

  void TearDown() override {
    hold_.released = true;
    eventually([&] { return !hold_.task_started || hold_.task_finished; });
  }

  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

  // The held handler's client has gone: the handler was dropped while its
  // blocking task still ran, and once released the task ends without the
  // handler ever completing.
  void expect_held_handler_dropped() {
    ASSERT_TRUE(eventually([&] { return hold_.guard_destroyed.load(); }));
    EXPECT_TRUE(hold_.task_running_when_guard_died);
    EXPECT_FALSE(hold_.handler_completed);
    hold_.released = true;
    ASSERT_TRUE(eventually([&] { return hold_.task_finished.load(); }));
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(hold_.handler_completed);
  }

  // Destroyed in reverse: the pool (which waits for its tasks) before the
  // runtime whose executors its tasks post to, and `hold_` after the
  // runtime, whose remaining coroutine frames may still refer to it.
  Hold hold_;
  platform::runtime::Runtime rt_{4};
  platform::runtime::BlockingPool pool_{4};
  std::shared_ptr<const Router> router_;
  std::uint16_t port_ = 0;
};

// ---------------------------------------------------------------------------
// Raw socket client

class RawClient {
 public:
  explicit RawClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    timeval tv{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~RawClient() { close(); }
  bool connected() const { return connected_; }

  bool send(std::string_view data) {
    while (!data.empty()) {
      const auto n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  void shutdown_write() { ::shutdown(fd_, SHUT_WR); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  struct Reply {
    int status = 0;
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
  };

  // Reads one response; `head_only` for answers to HEAD. Status 0 on failure.
  Reply read_reply(bool head_only = false) {
    Reply r;
    std::size_t end;
    while ((end = buf_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return r;
    }
    const std::string head = buf_.substr(0, end + 2);
    buf_.erase(0, end + 4);
    std::size_t line_end = head.find("\r\n");
    const std::string status_line = head.substr(0, line_end);
    if (status_line.size() < 12) return r;
    r.status = std::stoi(status_line.substr(9, 3));
    std::size_t pos = line_end + 2;
    while (pos < head.size()) {
      const std::size_t e = head.find("\r\n", pos);
      const std::string line = head.substr(pos, e - pos);
      const auto colon = line.find(':');
      std::string name = line.substr(0, colon);
      for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      r.headers[name] = value;
      pos = e + 2;
    }
    std::size_t length = 0;
    if (auto it = r.headers.find("content-length"); it != r.headers.end()) length = std::stoul(it->second);
    if (head_only || r.status == 100) length = 0;
    while (buf_.size() < length) {
      if (!fill()) return Reply{};
    }
    r.body = buf_.substr(0, length);
    buf_.erase(0, length);
    return r;
  }

  // True when the peer closes the connection (EOF or reset) with nothing
  // more to read.
  bool closed_by_peer() {
    if (!buf_.empty()) return false;
    char c;
    const auto n = ::recv(fd_, &c, 1, 0);
    if (n == 0) return true;
    if (n < 0) return errno == ECONNRESET;
    buf_.push_back(c);
    return false;
  }

  std::string& pending() { return buf_; }

  // True when bytes (or the end) can be read within `timeout`.
  bool readable(std::chrono::milliseconds timeout) {
    if (!buf_.empty()) return true;
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
  }

 private:
  bool fill() {
    char tmp[65536];
    const auto n = ::recv(fd_, tmp, sizeof tmp, 0);
    if (n <= 0) return false;
    buf_.append(tmp, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  bool connected_ = false;
  std::string buf_;
};

// ---------------------------------------------------------------------------
// libcurl client

struct CurlReply {
  long status = 0;
  std::string body;
  std::string headers;
  long http_version = 0;
  CURLcode code = CURLE_OK;
};

std::size_t collect(char* ptr, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(ptr, size * n);
  return size * n;
}

CurlReply curl_request(CURL* h, const std::string& url, const char* method, const std::string* body, bool h2,
                       std::vector<std::string> extra_headers = {}) {
  CurlReply r;
  curl_easy_reset(h);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, h2 ? CURL_HTTP_VERSION_2_PRIOR_KNOWLEDGE : CURL_HTTP_VERSION_1_1);
  if (h2) {
    // curl 7.88 fails to reuse a prior-knowledge HTTP/2 connection for a later
    // request (any server); reuse over HTTP/2 is covered by H2Client below.
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  }
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &r.body);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &collect);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &r.headers);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 20L);
  if (std::getenv("NIMA_TEST_CURL_VERBOSE") != nullptr) curl_easy_setopt(h, CURLOPT_VERBOSE, 1L);
  if (std::string_view(method) == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method);
  }
  if (body != nullptr) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  curl_slist* list = nullptr;
  for (const auto& x : extra_headers) list = curl_slist_append(list, x.c_str());
  if (list != nullptr) curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);
  r.code = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &r.status);
  curl_easy_getinfo(h, CURLINFO_HTTP_VERSION, &r.http_version);
  if (list != nullptr) curl_slist_free_all(list);
  return r;
}

struct CurlHandle {
  CurlHandle() : h(curl_easy_init()) {}
  ~CurlHandle() { curl_easy_cleanup(h); }
  CURL* h;
};

std::string big_body(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return s;
}

// ---------------------------------------------------------------------------
// Both protocols through libcurl

TEST_F(ServerTest, EchoesMultiMegabyteBodiesOverBothProtocols) {
  const std::string body = big_body(6 * 1024 * 1024 + 123);
  for (bool h2 : {false, true}) {
    SCOPED_TRACE(h2 ? "h2c" : "http/1.1");
    CurlHandle c;
    // Two requests on one handle (HTTP/1.1: on one connection).
    for (int round = 0; round < 2; ++round) {
      const auto r = curl_request(c.h, url("/echo"), "POST", &body, h2);
      ASSERT_EQ(r.code, CURLE_OK) << curl_easy_strerror(r.code);
      EXPECT_EQ(r.status, 200);
      EXPECT_EQ(r.http_version, h2 ? CURL_HTTP_VERSION_2_0 : CURL_HTTP_VERSION_1_1);
      EXPECT_EQ(r.body.size(), body.size());
      EXPECT_TRUE(r.body == body);
      EXPECT_NE(r.headers.find(h2 ? "x-protocol: h2" : "x-protocol: h1"), std::string::npos);
    }
    if (!h2) {
      long connects = -1;
      curl_easy_getinfo(c.h, CURLINFO_NUM_CONNECTS, &connects);
      EXPECT_EQ(connects, 0) << "the second request should reuse the connection";
    }
  }
}

TEST_F(ServerTest, RouterAnswersAndHeadOverBothProtocols) {
  for (bool h2 : {false, true}) {
    SCOPED_TRACE(h2 ? "h2c" : "http/1.1");
    CurlHandle c;
    auto r = curl_request(c.h, url("/hello"), "GET", nullptr, h2, {"X-Echo: back"});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "hello");
    EXPECT_NE(r.headers.find("x-echo: back"), std::string::npos);
    EXPECT_NE(r.headers.find(h2 ? "x-custom: yes" : "X-Custom: yes"), std::string::npos);
    EXPECT_EQ(r.headers.find("999"), std::string::npos);
    EXPECT_EQ(r.headers.find("njected"), std::string::npos) << r.headers;
    EXPECT_EQ(r.headers.find("ad name"), std::string::npos) << r.headers;

    r = curl_request(c.h, url("/hello"), "HEAD", nullptr, h2);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "");
    EXPECT_NE(r.headers.find(h2 ? "content-length: 5" : "Content-Length: 5"), std::string::npos) << r.headers;

    r = curl_request(c.h, url("/nowhere"), "GET", nullptr, h2);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.body, "");

    r = curl_request(c.h, url("/echo"), "GET", nullptr, h2);
    EXPECT_EQ(r.status, 405);
    EXPECT_NE(r.headers.find("allow: POST"), std::string::npos) << r.headers;

    r = curl_request(c.h, url("/fail"), "GET", nullptr, h2);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "");
    const std::string small_body = "{}";
    r = curl_request(c.h, url("/no-memory"), "POST", &small_body, h2);
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, "out of memory");
    EXPECT_NE(r.headers.find("content-type: text/plain"), std::string::npos)
        << r.headers;
    r = curl_request(c.h, url("/odd-status"), "GET", nullptr, h2);
    EXPECT_EQ(r.status, 500);

    // A refusal that leaves a large body unread. Over h2c the stream is reset
    // after the answer, which this curl takes for a failed transfer (see
    // H2AnswerBeforeTheWholeBodyIsFollowedByAResetWithoutError).
    if (!h2) {
      const std::string body = big_body(3 * 1024 * 1024);
      r = curl_request(c.h, url("/refuse"), "POST", &body, h2);
      EXPECT_EQ(r.code, CURLE_OK) << curl_easy_strerror(r.code);
      EXPECT_EQ(r.status, 401);
      EXPECT_EQ(r.body, "unauthorized");
    }

    // The server is still fine afterwards.
    r = curl_request(c.h, url("/hello"), "GET", nullptr, h2);
    EXPECT_EQ(r.status, 200);
  }
}

// ---------------------------------------------------------------------------
// HTTP/1.1 details over raw sockets

TEST_F(ServerTest, Http1KeepAlivePipeliningAndHead) {
  RawClient c(port_);
  ASSERT_TRUE(c.connected());
  ASSERT_TRUE(c.send("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n"));
  auto r = c.read_reply();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "hello");
  EXPECT_EQ(r.headers["content-length"], "5");

  // HEAD: headers with the GET length, no body bytes (the next reply parses).
  ASSERT_TRUE(c.send("HEAD /hello HTTP/1.1\r\nHost: x\r\n\r\n"));
  r = c.read_reply(/*head_only=*/true);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.headers["content-length"], "5");

  // Two requests in one write are answered in order.
  ASSERT_TRUE(c.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nonePOST /echo HTTP/1.1\r\n"
                     "Host: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\ntwo\r\n0\r\n\r\n"));
  r = c.read_reply();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "one");
  r = c.read_reply();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "two");

  // Connection: close from the client ends the connection after the answer.
  ASSERT_TRUE(c.send("GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  r = c.read_reply();
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(c.closed_by_peer());

  // HTTP/1.0 without keep-alive: answered in kind, then closed.
  RawClient old(port_);
  ASSERT_TRUE(old.send("GET /hello HTTP/1.0\r\n\r\n"));
  r = old.read_reply();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "hello");
  EXPECT_TRUE(old.closed_by_peer());
}

TEST_F(ServerTest, Http1ExpectContinueIsAnsweredBeforeTheBodyIsRead) {
  RawClient c(port_);
  ASSERT_TRUE(c.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n"));
  auto interim = c.read_reply();
  EXPECT_EQ(interim.status, 100);
  ASSERT_TRUE(c.send("hello"));
  auto r = c.read_reply();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "hello");

  // A handler that never reads the body sends no 100 Continue.
  ASSERT_TRUE(c.send("POST /refuse HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n"));
  r = c.read_reply();
  EXPECT_EQ(r.status, 401);
}

TEST_F(ServerTest, Http1UnreadBodyIsNeverParsedAsTheNextRequest) {
  RawClient c(port_);
  // The body is itself a request: it must not be answered.
  const std::string smuggled = "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_TRUE(c.send("POST /refuse HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(smuggled.size()) +
                     "\r\n\r\n" + smuggled));
  auto r = c.read_reply();
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.body, "unauthorized");
  // The small unread body is dropped and the connection serves the next
  // request: the reply that follows is that request's, not the body's.
  EXPECT_EQ(r.headers.count("connection"), 0u);
  ASSERT_TRUE(c.send("POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nnext"));
  r = c.read_reply();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "next");

  // A rest over 64 KiB is not waited for: the answer closes the connection.
  RawClient large(port_);
  ASSERT_TRUE(large.send("POST /refuse HTTP/1.1\r\nHost: x\r\nContent-Length: 65537\r\n\r\n" + smuggled));
  r = large.read_reply();
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.headers["connection"], "close");
  EXPECT_TRUE(large.closed_by_peer());
}

TEST_F(ServerTest, MalformedInputGets400OrACloseAndTheServerLivesOn) {
  struct Case {
    const char* name;
    std::string bytes;
    int expected_status;  // 0: only a close is expected
  };
  const Case cases[] = {
      {"garbage", std::string("\x00\x01\x02 garbage \xff\r\n\r\n", 17), 400},
      {"bad request line", "GET\r\n\r\n", 400},
      {"bad header", "GET /hello HTTP/1.1\r\nHost: x\r\nNo colon here\r\n\r\n", 400},
      {"truncated headers", "GET /hello HTTP/1.1\r\nHost: x\r\n", 400},
      {"huge header", "GET /hello HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(200 * 1024, 'a') + "\r\n\r\n", 431},
      {"bad h2 preface", "PRI * HTTP/2.0\r\n\r\nXX\r\n\r\n garbage", 400},
      {"h2 preface then garbage frames", std::string("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n") + std::string(64, '\xff'), 0},
      {"bad chunk size", "POST /echo HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
      {"length and chunked", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n", 400},
      {"first preface byte only", "P", 400},
      {"truncated preface", "PRI * HTTP/2.0\r\n\r\nSM", 400},
      {"huge declared length", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10000000000000\r\n\r\nabc", 400},
      {"body cut short", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\nabc", 400},
      {"two lengths", "POST /echo HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", 400},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    RawClient c(port_);
    ASSERT_TRUE(c.connected());
    c.send(k.bytes);
    c.shutdown_write();
    if (k.expected_status != 0) {
      auto r = c.read_reply();
      EXPECT_EQ(r.status, k.expected_status);
    }
    // Either way the connection ends (HTTP/2 first sends its SETTINGS and GOAWAY).
    bool closed = false;
    for (int i = 0; i < 1000 && !closed; ++i) {
      c.pending().clear();
      closed = c.closed_by_peer();
    }
    EXPECT_TRUE(closed);
  }
  CurlHandle h;
  // Oversized HTTP/2 header lists: one field too large for HPACK (which the
  // client's library will not even send) fails; many small fields beyond our
  // limit (each counts 32 bytes more than its text) are answered 431, as on
  // HTTP/1.1.
  const auto too_large_for_hpack =
      curl_request(h.h, url("/hello"), "GET", nullptr, true, {"X-Big: " + std::string(200 * 1024, 'b')});
  EXPECT_NE(too_large_for_hpack.code, CURLE_OK);
  EXPECT_NE(too_large_for_hpack.status, 200);
  std::vector<std::string> many_fields;
  for (int i = 0; i < 1100; ++i) many_fields.push_back("X-F" + std::to_string(i) + ": " + std::string(30, 'f'));
  const auto too_large = curl_request(h.h, url("/hello"), "GET", nullptr, true, many_fields);
  EXPECT_EQ(too_large.code, CURLE_OK);
  EXPECT_EQ(too_large.status, 431);
  EXPECT_EQ(too_large.body, "");
  EXPECT_EQ(curl_request(h.h, url("/hello"), "GET", nullptr, false).status, 200);
  EXPECT_EQ(curl_request(h.h, url("/hello"), "GET", nullptr, true).status, 200);
}

// A request whose framing or Host the head already gives away as wrong is
// answered from its head alone, and the connection closes after the answer:
// none of the bytes after the head, here each time a whole request of their
// own, is read as a request.
TEST_F(ServerTest, Http1FramingAndHostAreJudgedFromTheHeadAlone) {
  const std::string hidden = "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string chunked_body = "3\r\nabc\r\n0\r\n\r\n";
  struct Case {
    const char* name;
    std::string head;  // the request line and fields, without the blank line
    std::string body;  // sent after the head, then the hidden request
    int status;
  };
  auto post = [](std::string_view fields) { return "POST /echo HTTP/1.1\r\nHost: x\r\n" + std::string(fields); };
  const Case cases[] = {
      {"a coding not decoded", post("Transfer-Encoding: gzip\r\n"), "", 400},
      {"identity", post("Transfer-Encoding: identity\r\n"), "", 400},
      {"deflate", post("Transfer-Encoding: deflate\r\n"), "", 400},
      {"a coding like chunked", post("Transfer-Encoding: xchunked\r\n"), "", 400},
      {"chunked not last", post("Transfer-Encoding: chunked, gzip\r\n"), chunked_body, 400},
      {"chunked after a coding not decoded", post("Transfer-Encoding: gzip, chunked\r\n"), chunked_body, 501},
      {"the same on two lines", post("Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n"), chunked_body, 501},
      {"the same folded", post("Transfer-Encoding: gzip,\r\n chunked\r\n"), chunked_body, 501},
      {"chunked twice", post("Transfer-Encoding: chunked, chunked\r\n"), chunked_body, 400},
      {"no coding", post("Transfer-Encoding: \r\n"), "", 400},
      {"chunked with a parameter", post("Transfer-Encoding: chunked;q=1\r\n"), chunked_body, 400},
      {"a coding not decoded, then a length", post("Transfer-Encoding: gzip\r\nContent-Length: 3\r\n"), "abc", 400},
      {"chunked on HTTP/1.0", "POST /echo HTTP/1.0\r\nTransfer-Encoding: chunked\r\n", chunked_body, 400},
      {"no Host", "GET /hello HTTP/1.1\r\n", "", 400},
      {"two Host lines", "GET /hello HTTP/1.1\r\nHost: x\r\nHost: x\r\n", "", 400},
      {"two Host lines on HTTP/1.0", "GET /hello HTTP/1.0\r\nHost: x\r\nHost: y\r\n", "", 400},
      {"two hosts in one line", "GET /hello HTTP/1.1\r\nHost: x, y\r\n", "", 400},
      {"a Host with a path", "GET /hello HTTP/1.1\r\nHost: x/y\r\n", "", 400},
      {"a Host with user info", "GET /hello HTTP/1.1\r\nHost: u@x\r\n", "", 400},
      {"a Host with a space", "GET /hello HTTP/1.1\r\nHost: x y\r\n", "", 400},
      {"a Host with a bad port", "GET /hello HTTP/1.1\r\nHost: x:8o\r\n", "", 400},
      {"a Host with a bad escape", "GET /hello HTTP/1.1\r\nHost: x%2\r\n", "", 400},
      {"a Host of bytes beyond ASCII", "GET /hello HTTP/1.1\r\nHost: \xe3\x81\x82\r\n", "", 400},
      {"a bad IPv6 Host", "GET /hello HTTP/1.1\r\nHost: [::g]:80\r\n", "", 400},
      {"an IPv6 Host without brackets' end", "GET /hello HTTP/1.1\r\nHost: [::1\r\n", "", 400},
      {"absolute form without Host", "GET http://x/hello HTTP/1.1\r\n", "", 400},
      {"a target longer than a head", "GET /" + std::string(70 * 1024, 'a') + " HTTP/1.1\r\nHost: x\r\n", "", 414},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    RawClient c(port_);
    ASSERT_TRUE(c.connected());
    c.send(k.head + "\r\n" + k.body + hidden);
    auto r = c.read_reply();
    EXPECT_EQ(r.status, k.status);
    EXPECT_EQ(r.headers["connection"], "close");
    EXPECT_TRUE(c.closed_by_peer());  // and no answer to the hidden request came first
  }
}

// The forms at the edges of those rules that are served.
TEST_F(ServerTest, Http1ChunkedAndHostFormsThatAreServed) {
  struct Case {
    const char* name;
    std::string request;
    std::string body;  // the echo expected
  };
  auto post = [](std::string_view host, std::string_view fields, std::string_view body) {
    return "POST /echo HTTP/1.1\r\nHost:" + std::string(host) + "\r\n" + std::string(fields) + "\r\n" +
           std::string(body);
  };
  const Case cases[] = {
      {"chunked in any case, with blanks", post(" x", "Transfer-Encoding: \t CHUNKED \r\n", "3\r\nabc\r\n0\r\n\r\n"),
       "abc"},
      {"chunked after empty list elements", post(" x", "Transfer-Encoding: , chunked\r\n", "2\r\nab\r\n0\r\n\r\n"),
       "ab"},
      {"an empty Host", post("", "Content-Length: 1\r\n", "a"), "a"},
      {"an IPv6 Host and port", post(" [::1]:8080", "Content-Length: 1\r\n", "b"), "b"},
      {"a Host with escapes and sub-delims", post(" a%2Db!$&'()*+,;=.~_-", "Content-Length: 1\r\n", "c"), "c"},
      {"an empty port", post(" 127.0.0.1:", "Content-Length: 1\r\n", "d"), "d"},
      {"absolute form beside another Host",
       "POST http://elsewhere.example/echo HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\ne", "e"},
      {"HTTP/1.0 without Host", "POST /echo HTTP/1.0\r\nContent-Length: 1\r\n\r\nf", "f"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    RawClient c(port_);
    ASSERT_TRUE(c.connected());
    c.send(k.request);
    auto r = c.read_reply();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, k.body);
  }
}

TEST_F(ServerTest, RandomBytesNeverStopTheServer) {
  // Random data after a plausible start: an HTTP/1 request line, the HTTP/2
  // preface (with and without a SETTINGS frame), or nothing.
  const std::string starts[] = {
      "", "POST /echo HTTP/1.1\r\n", "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n", "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n",
      std::string("PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n\0\0\0\4\0\0\0\0\0", 33)};
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int i = 0; i < 150; ++i) {
    RawClient c(port_);
    ASSERT_TRUE(c.connected());
    std::string bytes = starts[i % std::size(starts)];
    const std::size_t n = next() % 300;
    for (std::size_t k = 0; k < n; ++k) bytes.push_back(static_cast<char>(next() & 0xFF));
    c.send(bytes);
    c.shutdown_write();
    bool closed = false;
    for (int k = 0; k < 4096 && !closed; ++k) {
      c.pending().clear();
      closed = c.closed_by_peer();
    }
    EXPECT_TRUE(closed) << "connection " << i;
  }
  CurlHandle h;
  EXPECT_EQ(curl_request(h.h, url("/hello"), "GET", nullptr, false).status, 200);
  EXPECT_EQ(curl_request(h.h, url("/hello"), "GET", nullptr, true).status, 200);
}

// ---------------------------------------------------------------------------
// Client disconnects drop the handler

TEST_F(ServerTest, Http1DisconnectCancelsTheHandlerWhileItsTaskRuns) {
  {
    RawClient c(port_);
    ASSERT_TRUE(c.send("POST /hold HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nx"));
    ASSERT_TRUE(eventually([&] { return hold_.task_started.load(); }));
    EXPECT_FALSE(hold_.guard_destroyed);
  }  // closes the socket
  expect_held_handler_dropped();

  // With the client still there, the same handler completes normally.
  hold_.reset();
  RawClient c(port_);
  ASSERT_TRUE(c.send("POST /hold HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nx"));
  ASSERT_TRUE(eventually([&] { return hold_.task_started.load(); }));
  hold_.released = true;
  auto r = c.read_reply();
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "1");
  EXPECT_TRUE(hold_.handler_completed);
}

// A minimal HTTP/2 client on a blocking socket. With `open_windows` false it
// never opens its windows again past the first 64 KiB, unless told to
// return the connection's (`return_connection_window`).
class H2Client {
 public:
  explicit H2Client(std::uint16_t port, bool open_windows = true) : sock_(port) {
    nghttp2_session_callbacks* cbs;
    nghttp2_session_callbacks_new(&cbs);
    nghttp2_session_callbacks_set_on_header_callback(
        cbs, [](nghttp2_session*, const nghttp2_frame* f, const uint8_t* n, size_t nl, const uint8_t* v, size_t vl,
                uint8_t, void* u) {
          auto* self = static_cast<H2Client*>(u);
          if (std::string_view(reinterpret_cast<const char*>(n), nl) == ":status")
            self->status_[f->hd.stream_id] = std::stoi(std::string(reinterpret_cast<const char*>(v), vl));
          return 0;
        });
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(
        cbs, [](nghttp2_session*, uint8_t, int32_t id, const uint8_t* d, size_t len, void* u) {
          static_cast<H2Client*>(u)->body_[id].append(reinterpret_cast<const char*>(d), len);
          static_cast<H2Client*>(u)->unreturned_ += len;
          return 0;
        });
    nghttp2_session_callbacks_set_on_stream_close_callback(cbs, [](nghttp2_session*, int32_t id, uint32_t, void* u) {
      static_cast<H2Client*>(u)->closed_[id] = true;
      return 0;
    });
    nghttp2_session_callbacks_set_on_frame_recv_callback(cbs, [](nghttp2_session*, const nghttp2_frame* f, void* u) {
      if (f->hd.type == NGHTTP2_RST_STREAM) {
        static_cast<H2Client*>(u)->reset_by_server_[f->hd.stream_id] = f->rst_stream.error_code;
      }
      return 0;
    });
    nghttp2_option* option = nullptr;
    nghttp2_option_new(&option);
    nghttp2_option_set_no_auto_window_update(option, open_windows ? 0 : 1);
    nghttp2_session_client_new2(&session_, cbs, this, option);
    nghttp2_option_del(option);
    nghttp2_session_callbacks_del(cbs);
    nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, nullptr, 0);
    flush();
  }
  ~H2Client() { nghttp2_session_del(session_); }

  // POSTs `body` to `path`; with `stop_after`, only that much of it is sent
  // and the request never ends.
  int32_t post(const std::string& path, std::string body, std::optional<size_t> stop_after = std::nullopt) {
    body_out_ = std::move(body);
    sent_ = 0;
    stop_after_ = stop_after.value_or(body_out_.size());
    const std::string authority = "127.0.0.1";
    nghttp2_nv nva[] = {nv(":method", "POST"), nv(":scheme", "http"), nv(":authority", authority),
                        nv(":path", path)};
    nghttp2_data_provider prd;
    prd.source.ptr = this;
    prd.read_callback = [](nghttp2_session*, int32_t, uint8_t* buf, size_t len, uint32_t* flags,
                           nghttp2_data_source* src, void*) -> ssize_t {
      auto* self = static_cast<H2Client*>(src->ptr);
      if (self->sent_ == self->stop_after_ && self->sent_ < self->body_out_.size()) return NGHTTP2_ERR_DEFERRED;
      const size_t n = std::min({len, self->body_out_.size() - self->sent_, self->stop_after_ - self->sent_});
      std::memcpy(buf, self->body_out_.data() + self->sent_, n);
      self->sent_ += n;
      if (self->sent_ == self->body_out_.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
      return static_cast<ssize_t>(n);
    };
    const int32_t id = nghttp2_submit_request(session_, nullptr, nva, std::size(nva), &prd, nullptr);
    flush();
    return id;
  }

  // Opens a stream with a bodiless POST to `path` that never ends (no END_STREAM).
  int32_t open(const std::string& path) {
    const std::string authority = "127.0.0.1";
    nghttp2_nv nva[] = {nv(":method", "POST"), nv(":scheme", "http"), nv(":authority", authority),
                        nv(":path", path)};
    const int32_t id = nghttp2_submit_headers(session_, NGHTTP2_FLAG_NONE, -1, nullptr, nva, std::size(nva), nullptr);
    flush();
    return id;
  }

  void reset(int32_t id) {
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, id, NGHTTP2_CANCEL);
    flush();
  }

  void return_connection_window() {
    nghttp2_session_consume_connection(session_, unreturned_);
    unreturned_ = 0;
    flush();
  }

  // Sends a PING every `every` and reads what comes, until stream `id` is
  // closed or `limit` passes.
  bool ping_until_closed(int32_t id, std::chrono::milliseconds every, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto next_ping = std::chrono::steady_clock::now();
    while (!closed_[id] && std::chrono::steady_clock::now() < deadline) {
      if (std::chrono::steady_clock::now() >= next_ping) {
        nghttp2_submit_ping(session_, NGHTTP2_FLAG_NONE, nullptr);
        flush();
        next_ping += every;
      }
      if (sock_.readable(10ms) && !pump()) break;
    }
    return closed_[id];
  }

  // Reads until stream `id` is closed (or five seconds pass).
  bool wait_closed(int32_t id) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!closed_[id] && std::chrono::steady_clock::now() < deadline) {
      if (!pump()) return closed_[id];
    }
    return closed_[id];
  }

  int status(int32_t id) { return status_[id]; }
  const std::string& body(int32_t id) { return body_[id]; }
  // The error code of the server's RST_STREAM on stream `id`, if one came.
  std::optional<uint32_t> reset_by_server(int32_t id) {
    auto it = reset_by_server_.find(id);
    if (it == reset_by_server_.end()) return std::nullopt;
    return it->second;
  }
  // Body bytes of the last post handed to the connection so far.
  size_t sent() const { return sent_; }
  RawClient& socket() { return sock_; }

 private:
  static nghttp2_nv nv(std::string_view n, std::string_view v) {
    return nghttp2_nv{reinterpret_cast<uint8_t*>(const_cast<char*>(n.data())),
                      reinterpret_cast<uint8_t*>(const_cast<char*>(v.data())), n.size(), v.size(),
                      NGHTTP2_NV_FLAG_NONE};
  }
  void flush() {
    const uint8_t* data;
    ssize_t n;
    while ((n = nghttp2_session_mem_send(session_, &data)) > 0)
      sock_.send(std::string_view(reinterpret_cast<const char*>(data), static_cast<size_t>(n)));
  }
  bool pump() {
    std::string& pending = sock_.pending();
    if (pending.empty() && sock_.closed_by_peer()) return false;
    if (pending.empty()) return true;
    nghttp2_session_mem_recv(session_, reinterpret_cast<const uint8_t*>(pending.data()), pending.size());
    pending.clear();
    flush();
    return true;
  }

  RawClient sock_;
  nghttp2_session* session_ = nullptr;
  std::string body_out_;
  size_t sent_ = 0;
  size_t stop_after_ = 0;
  size_t unreturned_ = 0;  // DATA received whose connection window is not returned
  std::map<int32_t, int> status_;
  std::map<int32_t, std::string> body_;
  std::map<int32_t, bool> closed_;
  std::map<int32_t, uint32_t> reset_by_server_;
};

TEST_F(ServerTest, H2StreamResetCancelsTheHandlerAndTheConnectionLivesOn) {
  H2Client c(port_);
  const int32_t held = c.post("/hold", "x");
  ASSERT_TRUE(eventually([&] { return hold_.task_started.load(); }));
  c.reset(held);
  expect_held_handler_dropped();

  // Another stream on the same connection still works.
  const int32_t echo = c.post("/echo", "after reset");
  ASSERT_TRUE(c.wait_closed(echo));
  EXPECT_EQ(c.status(echo), 200);
  EXPECT_EQ(c.body(echo), "after reset");
}

TEST_F(ServerTest, H2AnswerBeforeTheWholeBodyIsFollowedByAResetWithoutError) {
  // /refuse answers without reading the body: once the answer is out, the
  // stream is reset with NO_ERROR so that the client stops sending the rest.
  const std::size_t size = 3 * 1024 * 1024;
  H2Client c(port_);
  const int32_t refused = c.post("/refuse", big_body(size));
  ASSERT_TRUE(c.wait_closed(refused));
  EXPECT_EQ(c.status(refused), 401);
  EXPECT_EQ(c.body(refused), "unauthorized");
  EXPECT_EQ(c.reset_by_server(refused), std::optional<uint32_t>(NGHTTP2_NO_ERROR));
  EXPECT_LT(c.sent(), size);

  // A request whose body is complete before its answer gets no reset, and
  // the connection goes on.
  const int32_t echo = c.post("/echo", "whole");
  ASSERT_TRUE(c.wait_closed(echo));
  EXPECT_EQ(c.status(echo), 200);
  EXPECT_EQ(c.body(echo), "whole");
  EXPECT_EQ(c.reset_by_server(echo), std::nullopt);
}

TEST_F(ServerTest, H2ConnectionCloseCancelsTheHandler) {
  {
    H2Client c(port_);
    c.post("/hold", "x");
    ASSERT_TRUE(eventually([&] { return hold_.task_started.load(); }));
    c.socket().close();
  }
  expect_held_handler_dropped();
}

// ---------------------------------------------------------------------------
// HTTP/1.1 replies read slowly or not at all. Every kind of body (whole,
// streamed with a length, streamed chunked) is written as the peer takes it:
// a reader that keeps reading gets it whole however long that takes, one
// that stops reading is cut after the send timeout.

// A streamed body handing out `body` in pieces of 1 MiB.
class PiecesOf final : public StreamedBody {
 public:
  // `dropped`, when given, turns true when the body is destroyed.
  explicit PiecesOf(std::shared_ptr<const std::string> body, std::atomic<bool>* dropped = nullptr)
      : body_(std::move(body)), dropped_(dropped) {}
  ~PiecesOf() override {
    if (dropped_ != nullptr) *dropped_ = true;
  }
  asio::awaitable<bool> next(std::string& piece) override {
    const std::size_t n = std::min<std::size_t>(1u << 20, body_->size() - at_);
    piece.assign(*body_, at_, n);
    at_ += n;
    co_return true;
  }

 private:
  std::shared_ptr<const std::string> body_;
  std::size_t at_ = 0;
  std::atomic<bool>* dropped_;
};

class SlowReaderTest : public ::testing::Test {
 protected:
  static constexpr auto kSendTimeout = 500ms;
  static constexpr std::size_t kReplyBytes = 24u << 20;

  void SetUp() override {
    Router router;
    router.route("/whole", "GET", [this](Request&) -> asio::awaitable<Response> { co_return Response(200, *body_); });
    router.route("/streamed", "GET", [this](Request&) -> asio::awaitable<Response> {
      Response res(200);
      res.stream = std::make_shared<PiecesOf>(body_);
      co_return res;
    });
    router.route("/sized", "GET", [this](Request&) -> asio::awaitable<Response> {
      Response res(200);
      res.stream = std::make_shared<PiecesOf>(body_);
      res.stream_length = body_->size();
      co_return res;
    });
    // The streamed body, over HTTP/2 clients POST to; `dropped_` tells when
    // the server has let go of it.
    router.route("/tracked", "POST", [this](Request&) -> asio::awaitable<Response> {
      Response res(200);
      res.stream = std::make_shared<PiecesOf>(body_, &dropped_);
      co_return res;
    });
    router.route("/small", "POST", [](Request&) -> asio::awaitable<Response> { co_return Response(200, "small"); });
    // Reads the body; `reader_gone_` turns true when the handler goes
    // without having answered.
    router.route("/read", "POST", [this](Request& req) -> asio::awaitable<Response> {
      struct Gone {
        std::atomic<bool>& gone;
        bool answered = false;
        ~Gone() { gone = !answered; }
      } gone{reader_gone_};
      const auto body = co_await req.read_body();
      gone.answered = true;
      co_return Response(200, body ? "read" : "failed");
    });
    ServerOptions options;
    options.send_timeout = options.body_timeout = kSendTimeout;
    auto bound = bind_listener(rt_.executor(), "127.0.0.1", 0);
    ASSERT_TRUE(bound.ok()) << bound.error().message;
    port_ = bound.value().local_endpoint().port();
    auto serving = serve(std::move(bound.value()), std::make_shared<const Router>(std::move(router)), options);
    asio::co_spawn(rt_.executor(), std::move(serving), asio::detached);
  }

  struct Got {
    std::string raw;      // the reply as far as it came
    bool closed = false;  // the server closed the connection
    std::chrono::steady_clock::duration taken{};
  };

  // How the client reads: nothing for `pause`, then at most `piece` bytes
  // every `every` (0: as it comes) for `paced_for` (0: to the end), then as
  // it comes.
  struct Reading {
    int receive_buffer = 64 * 1024;
    std::chrono::milliseconds pause{0};
    std::size_t piece = 0;
    std::chrono::milliseconds every{0};
    std::chrono::milliseconds paced_for{0};
  };

  // GETs `path` on a connection with a small receive buffer and reads as
  // `reading` says until `raw` holds `whole` bytes or the server closes.
  Got get(const std::string& path, std::size_t whole, const Reading& reading) {
    using Clock = std::chrono::steady_clock;
    Got got;
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &reading.receive_buffer, sizeof reading.receive_buffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port_);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
      ::close(fd);
      return got;
    }
    const auto start = Clock::now();
    std::this_thread::sleep_for(reading.pause);
    const auto reading_from = Clock::now();
    while (got.raw.size() < whole && Clock::now() - start < 60s) {
      std::size_t allowed = 64 * 1024;
      const auto elapsed = Clock::now() - reading_from;
      if (reading.piece != 0 && (reading.paced_for == 0ms || elapsed < reading.paced_for)) {
        const std::size_t due = reading.piece * static_cast<std::size_t>(elapsed / reading.every + 1);
        allowed = std::min(allowed, due > got.raw.size() ? due - got.raw.size() : 0);
      }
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
        break;
      }
      got.raw.append(buf, static_cast<std::size_t>(n));
    }
    got.taken = Clock::now() - start;
    ::close(fd);
    return got;
  }

  // The reply's bytes as the server writes them today.
  std::string expected(const std::string& path) const {
    std::string out = "HTTP/1.1 200 OK\r\n";
    if (path == "/streamed") {
      out += "Transfer-Encoding: chunked\r\n\r\n";
      for (std::size_t at = 0; at < body_->size(); at += 1u << 20) {
        const std::size_t n = std::min<std::size_t>(1u << 20, body_->size() - at);
        char size_line[24];
        const auto end = std::to_chars(size_line, size_line + sizeof size_line, n, 16).ptr;
        out.append(size_line, end);
        out += "\r\n";
        out.append(*body_, at, n);
        out += "\r\n";
      }
      return out + "0\r\n\r\n";
    }
    return out + "Content-Length: " + std::to_string(body_->size()) + "\r\n\r\n" + *body_;
  }

  std::shared_ptr<const std::string> body_ = std::make_shared<const std::string>(big_body(kReplyBytes));
  std::atomic<bool> dropped_{false};
  std::atomic<bool> reader_gone_{false};
  platform::runtime::Runtime rt_{2};
  std::uint16_t port_ = 0;
};

TEST_F(SlowReaderTest, ReplyReadSlowlyComesWholeAndOneNobodyReadsIsCut) {
  for (const std::string path : {"/whole", "/sized", "/streamed"}) {
    SCOPED_TRACE(path);
    const std::string whole = expected(path);
    // Read at a pace that takes four send timeouts.
    const Got slow = get(path, whole.size(), Reading{.piece = whole.size() / 400, .every = 5ms});
    EXPECT_FALSE(slow.closed) << "after " << slow.raw.size() << " bytes";
    EXPECT_TRUE(slow.raw == whole) << slow.raw.size() << " bytes of " << whole.size();
    EXPECT_GT(slow.taken, 3 * kSendTimeout);
    // Nothing read for three send timeouts: what came is what the kernel
    // held when the server gave up, and the connection is closed.
    const Got stopped = get(path, whole.size(), Reading{.pause = 3 * kSendTimeout});
    EXPECT_TRUE(stopped.closed);
    EXPECT_LT(stopped.raw.size(), whole.size() / 2);
    EXPECT_EQ(stopped.raw.compare(0, stopped.raw.size(), whole, 0, stopped.raw.size()), 0);
  }
}

TEST_F(SlowReaderTest, ReplyTakenInSmallPiecesIsNeverCut) {
  // A small receive buffer taking 16 KiB every 40 ms: far less per send
  // timeout than the kernel's send buffer holds, so the server's writes
  // wait long, yet the peer takes bytes all along. After six timeouts of
  // that it reads the rest at once, and has the whole reply.
  const Reading pieces{.receive_buffer = 8 * 1024, .piece = 16 * 1024, .every = 40ms, .paced_for = 6 * kSendTimeout};
  for (const std::string path : {"/whole", "/sized", "/streamed"}) {
    SCOPED_TRACE(path);
    const std::string whole = expected(path);
    const Got got = get(path, whole.size(), pieces);
    EXPECT_FALSE(got.closed) << "after " << got.raw.size() << " bytes";
    EXPECT_TRUE(got.raw == whole) << got.raw.size() << " bytes of " << whole.size();
  }
}

TEST_F(SlowReaderTest, H2StreamHeldBackByItsWindowIsResetAndItsBodyDropped) {
  // The client reads all that comes and PINGs every 100 ms, but never opens
  // its windows again: the reply stops after the first 64 KiB. The PINGs
  // and their answers are not the reply's progress: after the send timeout
  // the stream is reset (CANCEL) and the server lets go of the reply's
  // body, while the connection lives on and answers the next request.
  H2Client c(port_, false);
  const int32_t held = c.post("/tracked", "");
  EXPECT_TRUE(c.ping_until_closed(held, 100ms, 20 * kSendTimeout));
  EXPECT_EQ(c.status(held), 200);
  EXPECT_EQ(c.body(held), body_->substr(0, 65535));
  EXPECT_EQ(c.reset_by_server(held), std::optional<uint32_t>(NGHTTP2_CANCEL));
  EXPECT_TRUE(eventually([&] { return dropped_.load(); }));

  c.return_connection_window();
  const int32_t next = c.post("/small", "");
  ASSERT_TRUE(c.wait_closed(next));
  EXPECT_EQ(c.status(next), 200);
  EXPECT_EQ(c.body(next), "small");
}

TEST_F(SlowReaderTest, H2RequestThatStopsComingIsResetAndTheConnectionLivesOn) {
  // On one connection, two requests that never end while the client PINGs
  // every 100 ms: one stops 1,000 bytes into its 5,000-byte body while its
  // handler waits to read it, one is a bodiless POST whose END_STREAM never
  // comes after its answer. Each is reset once nothing of it has come for
  // the body timeout (the answered one with NO_ERROR), the waiting handler
  // is let go without answering, and the connection answers the next
  // request.
  H2Client c(port_);
  const auto start = std::chrono::steady_clock::now();
  const int32_t stalled = c.post("/read", big_body(5000), 1000);
  const int32_t unended = c.open("/small");
  EXPECT_TRUE(c.ping_until_closed(stalled, 100ms, 20 * kSendTimeout));
  EXPECT_TRUE(c.ping_until_closed(unended, 100ms, 20 * kSendTimeout));
  EXPECT_GE(std::chrono::steady_clock::now() - start, kSendTimeout);
  EXPECT_EQ(c.sent(), 1000u);
  EXPECT_EQ(c.status(stalled), 0);
  EXPECT_EQ(c.reset_by_server(stalled), std::optional<uint32_t>(NGHTTP2_CANCEL));
  EXPECT_TRUE(eventually([&] { return reader_gone_.load(); }));
  EXPECT_EQ(c.status(unended), 200);
  EXPECT_EQ(c.body(unended), "small");
  EXPECT_EQ(c.reset_by_server(unended), std::optional<uint32_t>(NGHTTP2_NO_ERROR));

  const int32_t next = c.post("/read", "whole");
  ASSERT_TRUE(c.wait_closed(next));
  EXPECT_EQ(c.status(next), 200);
  EXPECT_EQ(c.body(next), "read");
  EXPECT_EQ(c.reset_by_server(next), std::nullopt);
}

TEST_F(SlowReaderTest, H2StreamWhoseBodyAndReplyBothWaitIsResetBesideAHealthyOne) {
  // A client that sends nothing more and never opens its windows again: on
  // one stream its body stops 1,000 bytes in while the server's streamed
  // answer stops at the window's first 64 KiB; beside it, a small request
  // is answered. The waiting stream is reset (CANCEL) and its reply's body
  // let go; the connection lives on and answers the next request.
  H2Client c(port_, false);
  const int32_t healthy = c.post("/small", "");
  const int32_t waiting = c.post("/tracked", big_body(5000), 1000);
  ASSERT_TRUE(c.wait_closed(waiting));
  EXPECT_EQ(c.sent(), 1000u);
  EXPECT_EQ(c.status(waiting), 200);
  EXPECT_GT(c.body(waiting).size(), 0u);
  EXPECT_LE(c.body(waiting).size(), 65535u);
  EXPECT_EQ(c.body(waiting), body_->substr(0, c.body(waiting).size()));
  EXPECT_EQ(c.reset_by_server(waiting), std::optional<uint32_t>(NGHTTP2_CANCEL));
  EXPECT_TRUE(eventually([&] { return dropped_.load(); }));
  ASSERT_TRUE(c.wait_closed(healthy));
  EXPECT_EQ(c.status(healthy), 200);
  EXPECT_EQ(c.body(healthy), "small");
  EXPECT_EQ(c.reset_by_server(healthy), std::nullopt);

  c.return_connection_window();
  const int32_t next = c.post("/small", "");
  ASSERT_TRUE(c.wait_closed(next));
  EXPECT_EQ(c.status(next), 200);
  EXPECT_EQ(c.body(next), "small");
}

TEST(BindListener, ReportsTheOperatingSystemError) {
  platform::runtime::Runtime rt(1);
  auto first = bind_listener(rt.executor(), "127.0.0.1", 0);
  ASSERT_TRUE(first.ok());
  const auto port = first.value().local_endpoint().port();
  auto second = bind_listener(rt.executor(), "127.0.0.1", port);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().code, EADDRINUSE);
  EXPECT_EQ(second.error().message, "Address already in use");

  auto bad = bind_listener(rt.executor(), "not-an-address", 0);
  EXPECT_FALSE(bad.ok());
}

}  // namespace
}  // namespace platform::http

// ---------------------------------------------------------------------------
// Response heads are written byte for byte as Beast's serializer writes them.

namespace {

std::string beast_head(const platform::http::Response& res, unsigned version, bool keep_alive) {
  namespace bhttp = boost::beast::http;
  bhttp::response<bhttp::empty_body> msg;
  msg.result(res.status);
  msg.version(version);
  for (const auto& h : res.headers) {
    if (!platform::http::detail::is_server_owned_header(h.name) &&
        platform::http::detail::is_sendable_header(h.name, h.value))
      msg.insert(h.name, h.value);
  }
  msg.keep_alive(keep_alive);
  if (!platform::http::detail::status_without_body(res.status)) msg.content_length(res.body.size());
  std::ostringstream out;
  out << msg;  // the head, then the (empty) body
  return out.str();
}

}  // namespace

TEST(ResponseHead, MatchesBeastsSerializer) {
  using platform::http::Response;
  Response json = Response::json(R"({"ok":true})");
  Response odd(299, "x");
  odd.headers = {{"X-Padded", "  a b \t"}, {"x-empty", ""}, {"Content-Length", "99"}, {"connection", "close"},
                 {"bad name", "v"}, {"x-crlf", "a\r\nInjected: 1"}, {"X-Twice", "1"}, {"X-Twice", "2"}};
  Response no_content(204, "ignored");
  Response not_modified(304);
  Response early(101);
  Response big(413, std::string(123456, 'b'));
  for (const Response* r : {&json, &odd, &no_content, &not_modified, &early, &big}) {
    for (unsigned version : {10u, 11u}) {
      for (bool keep_alive : {false, true}) {
        std::string mine;
        platform::http::detail::render_head(mine, *r, version, keep_alive);
        EXPECT_EQ(mine, beast_head(*r, version, keep_alive))
            << r->status << " HTTP/" << version << " keep_alive=" << keep_alive;
      }
    }
  }
}

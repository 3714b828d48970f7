// How the real service copes with the way it is started and with clients
// that misbehave: closed standard streams, unread bodies, half-closed and
// stalled connections, long trailers, huge ids, fatal start-up stops.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <nlohmann/json.hpp>
#include <sstream>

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

// The service's process, its nonce, its router and its layers, over the wire.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/harness/harness.hpp"
#include "tests/harness/shared_server.hpp"

namespace {

using nima_test::RequestOptions;
using nima_test::ServerOptions;
using nima_test::ServerProcess;

// These tests start the server as a separate process and judge it from outside, by its HTTP
// answers, its standard output and error, its exit status and its entries under /proc. The
// ServerTest cases use the server_ that their fixture provides, so each of them has to leave it
// able to answer. The ServerProcessTest cases start processes of their own, because they need
// special arguments, ports or environment values. Log lines are awaited where they may still be on
// their way, and text is checked for absence only after a later event or a short pause.
class ServerTest : public nima_test::SharedServerTest<ServerTest> {};

TEST_F(ServerTest, PrintsExactlyOneNonceLine) {
  ASSERT_FALSE(server_->nonce().empty()) << server_->stderr_text();
  // regex_match has to cover the whole of standard output, so a second line, a prefix or a missing
  // newline fails here, as does a nonce that is not 64 lower-case hex digits.
  EXPECT_TRUE(std::regex_match(server_->stdout_text(), std::regex("NIMA_SERVER_NONCE=[0-9a-f]{64}\n")))
      << server_->stdout_text();
  EXPECT_TRUE(server_->wait_for_log("nima-server listening on 127.0.0.1:" + std::to_string(server_->port())));
}

TEST_F(ServerTest, HealthOverBothProtocols) {
  for (bool h2 : {false, true}) {
    RequestOptions o;
    o.http2 = h2;
    auto r = nima_test::request(server_->base_url() + "/health", o);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"ok":true})");
    EXPECT_EQ(r.content_type, "application/json");
    // Comparing the protocol actually used catches a silent fallback, which the status and body
    // checks above would let through.
    EXPECT_EQ(r.http2, h2);
  }
}

TEST_F(ServerTest, RouterAnswersBeforeTheNonceCheck) {
  struct Case {
    const char* method;
    const char* path;
    long status;
  };
  // No Authorization header is sent, so a 401 in this table would mean that the nonce check ran
  // before routing.
  const Case cases[] = {
      {"GET", "/health", 405},
      {"POST", "/no/such/route", 404},
      {"GET", "/search", 405},
      {"POST", "/box/users/me", 404},  // Box routes are off without the flag
  };
  for (const auto& c : cases) {
    for (bool h2 : {false, true}) {
      RequestOptions o;
      o.method = c.method;
      o.http2 = h2;
      o.has_body = false;
      auto r = nima_test::request(server_->base_url() + c.path, o);
      EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << " h2=" << h2 << " " << r.error;
    }
  }
}

TEST_F(ServerTest, MissingOrWrongNonceIs401InsideTheRequestSpan) {
  const std::string good = "Bearer " + server_->nonce();
  struct Case {
    std::vector<std::string> headers;
    long status;
  };
  std::string upper = server_->nonce();
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Each entry is a near miss: no header at all, the right nonce in upper case, a second space
  // after the scheme, and the right nonce under another scheme. The check has to be exact in case,
  // spacing and scheme.
  const Case cases[] = {
      {{}, 401},
      {{"Authorization: Bearer " + upper}, 401},
      {{"Authorization: Bearer  " + server_->nonce()}, 401},
      {{"Authorization: Basic " + server_->nonce()}, 401},
  };
  for (const auto& c : cases) {
    for (bool h2 : {false, true}) {
      RequestOptions o;
      o.headers = c.headers;
      o.headers.push_back("Content-Type: application/json");
      o.body = R"({"searchId":"a","pattern":"p","paths":[]})";
      o.http2 = h2;
      // The query string is sent on purpose: the span fields expected in the log below name
      // /search without it.
      auto r = nima_test::request(server_->base_url() + "/search?x=1", o);
      EXPECT_EQ(r.status, c.status) << r.error;
      EXPECT_EQ(r.body, "unauthorized");
      EXPECT_EQ(r.content_type, "text/plain; charset=utf-8");
    }
  }
  EXPECT_TRUE(server_->wait_for_log(
      " WARN http.request{otel.name=POST /search otel.kind=\"server\" http.method=POST "
      "http.route=/search}: nima-server auth rejected (missing/invalid Bearer nonce)\n"))
      << server_->stderr_text();
}

TEST_F(ServerTest, RefusedRequestWithLargeUnreadBodyAnswers401) {
  // This is 8 MiB, sent without a nonce. If the server dropped the connection while the client was
  // still writing, the client could see a transport error in place of the 401.
  std::string body(8 * 1024 * 1024, 'x');
  RequestOptions o;
  o.body = body;
  o.headers = {"Content-Type: application/json"};
  auto r = nima_test::request(server_->base_url() + "/search", o);
  EXPECT_EQ(r.status, 401) << r.error;
  // The connection is still good for the next client.
  auto h = nima_test::request(server_->base_url() + "/health", RequestOptions{});
  EXPECT_EQ(h.status, 200);
}

TEST_F(ServerTest, MalformedInputNeverStopsTheProcess) {
  // The first input gives its length explicitly because it starts with a zero byte, and building a
  // string from the bare literal would stop there and yield an empty one.
  const std::string inputs[] = {
      std::string("\x00\x01\x02garbage\r\n\r\n", 15),
      "POST /health HTTP/1.1\r\nHost: x\r\nContent-Length: 5",  // truncated head
      "PRI * HTTP/2.0\r\n\r\nXX\r\n\r\n",                         // bad HTTP/2 preface
      "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff",
      "GET / HTTP/1.1\r\nHost: " + std::string(200000, 'a') + "\r\n\r\n",
  };
  // What comes back is ignored, since any reply or a plain close is acceptable; only the state of
  // the process afterwards is judged.
  for (const auto& in : inputs) nima_test::raw_exchange(server_->port(), in, std::chrono::milliseconds(300));
  EXPECT_TRUE(server_->running());
  auto h = nima_test::request(server_->base_url() + "/health", RequestOptions{});
  EXPECT_EQ(h.status, 200);
}

// The memory a burst of large requests took is given back while the service
// is idle: it runs on jemalloc, whose own thread returns freed pages on time
// (sanitizer builds keep the sanitizer's allocator).
TEST_F(ServerTest, RunsOnTheAllocatorThatGivesFreedMemoryBack) {
#ifdef NIMA_SANITIZED
  // GTEST_SKIP returns from the test, so none of the checks below run in a sanitizer build.
  GTEST_SKIP() << "a sanitizer build keeps the sanitizer's allocator";
#endif
  const std::string proc = "/proc/" + std::to_string(server_->pid());
  std::ifstream maps(proc + "/maps");
  std::stringstream mapped;
  mapped << maps.rdbuf();
  // The maps file lists mapped files by path, so this holds only while jemalloc is loaded as a
  // shared library; linking it statically would fail the test.
  EXPECT_NE(mapped.str().find("/libjemalloc.so"), std::string::npos) << "jemalloc is not mapped into the service";
  bool purging_thread = false;
  for (const auto& task : std::filesystem::directory_iterator(proc + "/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    // The comm file ends in a newline, which getline drops, so the name can be compared exactly.
    // Linux keeps at most 15 characters of a thread name, and this one has exactly 15.
    std::getline(comm, name);
    purging_thread = purging_thread || name == "jemalloc_bg_thd";
  }
  EXPECT_TRUE(purging_thread) << "no background thread gives freed pages back";
}

TEST(ServerProcessTest, SecondInstanceOnATakenPortStopsWithoutAListeningLine) {
  auto first = ServerProcess::start();
  ASSERT_FALSE(first->nonce().empty());
  ServerOptions o;
  o.port_arg = false;
  o.args = {std::to_string(first->port())};
  // This process is expected to stop at the bind, so there is no listening state to wait for.
  o.wait_until_listening = false;
  auto second = ServerProcess::start(o);
  EXPECT_FALSE(second->nonce().empty());  // the nonce line still comes first
  auto status = second->wait_exit();
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  std::string err = second->stderr_text();
  EXPECT_EQ(err.find("listening"), std::string::npos) << err;
  EXPECT_NE(err.find("failed to bind 127.0.0.1:" + std::to_string(first->port()) + ": Address already in use"),
            std::string::npos)
      << err;
  // The failed start must not disturb the process that already holds the port.
  EXPECT_TRUE(first->running());
}

TEST(ServerProcessTest, PortZeroLogsThePortTheSystemChose) {
  ServerOptions o;
  o.port_arg = false;
  o.args = {"0"};
  o.wait_until_listening = false;
  auto s = ServerProcess::start(o);
  ASSERT_FALSE(s->nonce().empty());
  const std::string prefix = "nima-server listening on 127.0.0.1:";
  ASSERT_TRUE(s->wait_for_log(prefix)) << s->stderr_text();
  const std::string err = s->stderr_text();
  std::smatch m;
  // The newline in the pattern makes sure the whole number is captured and not just its first
  // digits.
  ASSERT_TRUE(std::regex_search(err, m, std::regex(prefix + "([0-9]+)\n"))) << err;
  const int port = std::stoi(m[1]);
  ASSERT_GT(port, 0);
  // Logged once bound: the port answers at once.
  auto r = nima_test::request("http://127.0.0.1:" + std::to_string(port) + "/health", RequestOptions{});
  EXPECT_EQ(r.status, 200) << r.error;
  // The chosen port is announced only on standard error; standard output still holds the nonce
  // line alone.
  EXPECT_EQ(s->stdout_text(), "NIMA_SERVER_NONCE=" + s->nonce() + "\n");
}

TEST(ServerProcessTest, LogFilterFromEnvironment) {
  const std::string warning = " WARN NIMA_SERVER_LOG is not a list of filter directives; the default filter applies";
  struct Case {
    std::string filter;
    bool warned;
  };
  // One bad directive is enough for the warning, as in "info,nima_server=loud", where the first
  // half is valid. An empty value counts as no filter and gives no warning.
  const Case cases[] = {
      {"not a filter ===", true},
      {"info,nima_server=loud", true},
      {std::string("info\xff"), true},  // not UTF-8
      {"info,nima_server=debug", false},
      {"debug", false},
      {"", false},
  };
  for (const auto& c : cases) {
    ServerOptions o;
    o.env["NIMA_SERVER_LOG"] = c.filter;
    auto s = ServerProcess::start(o);
    // The INFO line has to appear for rejected filters too, which shows that the default filter
    // took over. It also fixes the moment of the snapshot below: the warning must already be in
    // the log by then.
    ASSERT_TRUE(s->wait_for_log(" INFO nima-server listening on ")) << c.filter << "\n" << s->stderr_text();
    const std::string err = s->stderr_text();
    const std::size_t at = err.find(warning);
    if (c.warned) {
      ASSERT_NE(at, std::string::npos) << c.filter << "\n" << err;
      // Searching again from one character past the first match finds a second copy if there is
      // one.
      EXPECT_EQ(err.find(warning, at + 1), std::string::npos) << "warned twice";
      EXPECT_NE(err.find("value=\"", at), std::string::npos) << err;
    } else {
      EXPECT_EQ(at, std::string::npos) << c.filter << "\n" << err;
    }
    // The rule-language parser's steps are TRACE: a debug start-up stays short.
    EXPECT_EQ(err.find("Eating Token"), std::string::npos) << c.filter;
  }
  ServerOptions quiet;
  quiet.env["NIMA_SERVER_LOG"] = "error";
  auto q = ServerProcess::start(quiet);
  ASSERT_FALSE(q->nonce().empty());
  // The absence of a line cannot be waited for, so the process gets 200 ms in which a wrongly
  // logged one could show up.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(q->stderr_text().find("listening"), std::string::npos);
  // Escape followed by a bracket starts a terminal colour code, which must not reach a captured
  // log.
  EXPECT_EQ(q->stderr_text().find("\x1b["), std::string::npos);
}

}  // namespace

TEST(ServerProcessTest, MistypedArgumentsAreNamedAndTheServiceStillAnswers) {
  ServerOptions o;  // the harness's free port comes first
  // The first argument is a near miss of --enable-tarn and the second is a common flag the service
  // does not know; each must get its own warning.
  o.args = {"--enable-tranz", "--help"};
  auto s = ServerProcess::start(o);
  ASSERT_TRUE(s->wait_for_log(" INFO nima-server listening on 127.0.0.1:" + std::to_string(s->port()) + "\n"))
      << s->stderr_text();
  const std::string err = s->stderr_text();
  for (const std::string arg : {"--enable-tranz", "--help"}) {
    const std::string line = " WARN ignoring argument \"" + arg +
                             "\": not a known flag (--enable-tarn, --enable-box-integration); starting without it\n";
    EXPECT_NE(err.find(line), std::string::npos) << err;
  }
  // Logged before the service listens, and nothing else changed.
  EXPECT_LT(err.find(" WARN ignoring argument"), err.find("listening on"));
  EXPECT_EQ(nima_test::request(s->base_url() + "/health", RequestOptions{}).status, 200);
  // The 404 shows that the misspelt flag did not switch the route on.
  EXPECT_EQ(nima_test::post_json(*s, "/tarn/parse", R"({"parseText":"x"})").status, 404);
}

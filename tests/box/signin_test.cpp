// The Box sign-in of the real server: POST /box/get-access-token opens the
// authorize URL in the "browser" (a helper program named by BROWSER), the
// fake Box's authorize page redirects it to the callback listener, and the
// code is exchanged at the fake token endpoint.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "tests/box/box_support.hpp"
#include "test-support/fake-box/fake_box.hpp"
#include "test-support/temp-dir/temp_dir.hpp"
#include "tests/harness/harness.hpp"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using nima_test::Response;
using nima_test::ServerProcess;
using namespace std::chrono_literals;

constexpr std::string_view kTokenBody =
    R"({"access_token":"A","token_type":"bearer","expires_in":3600,"refresh_token":"R"})";
constexpr std::string_view kSuccess =
    R"({"status":"success","access_token":"A","refresh_token":"R","expires_in_seconds":3600,"message":null})";

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Whether a listener could bind the port now, as the next sign-in would.
bool port_free(std::uint16_t port) {
  asio::io_context ioc;
  tcp::acceptor acceptor(ioc);
  boost::system::error_code ec;
  acceptor.open(tcp::v4(), ec);
  acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  acceptor.bind({asio::ip::make_address("127.0.0.1"), port}, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  return !ec;
}

// Whether something accepts connections on the port.
bool listening(std::uint16_t port) {
  asio::io_context ioc;
  tcp::socket socket(ioc);
  boost::system::error_code ec;
  socket.connect({asio::ip::make_address("127.0.0.1"), port}, ec);
  return !ec;
}

class SigninTest : public ::testing::Test {
 protected:
  void SetUp() override {
    script_box();
    temp_.emplace("signin_test");
    dir = temp_->path().string();
    browser_log = temp_->file("browser.log");
  }
  // A browser the server started may still be writing its log here for a
  // moment after the test ends: retry until the folder goes.
  void TearDown() override {
    std::error_code ec;
    for (int i = 0; i < 200; ++i) {
      std::filesystem::remove_all(dir, ec);
      if (!ec) return temp_.reset();
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "could not remove " << dir << ": " << ec.message();
  }

  // Box's authorize page redirects at once; the token endpoint gives A and R.
  void script_box() {
    box.script_fn("GET", "/authorize", fake_box::authorize_redirect("C"));
    box.script_always("POST", "/oauth2/token", fake_box::Reply::json(200, std::string(kTokenBody)), 1);
  }

  std::unique_ptr<ServerProcess> start(std::string browser) {
    return box_test::start_server(box, {{"NIMA_BOX_REDIRECT_URL", redirect_url()},
                                        {"NIMA_BOX_AUTH_URL", box.base_url() + "/authorize"},
                                        {"BROWSER", std::move(browser)},
                                        {"NIMA_TEST_BROWSER_LOG", browser_log}});
  }

  std::string redirect_url() const { return "http://127.0.0.1:" + std::to_string(callback_port) + "/callback"; }

  Response sign_in(const ServerProcess& server, bool http2 = false, bool with_secret = true, long timeout_ms = 60000) {
    nima_test::RequestOptions o;
    o.headers = {server.bearer(), "x-box-client-id: cid"};
    if (with_secret) o.headers.push_back("x-box-client-secret: sec");
    o.has_body = false;
    o.http2 = http2;
    o.timeout_ms = timeout_ms;
    return nima_test::request(server.base_url() + "/box/get-access-token", o);
  }

  fake_box::FakeBox box;
  std::uint16_t callback_port = nima_test::free_port();
  std::optional<nima_test::TempDir> temp_;
  std::string dir;
  std::string browser_log;
};

TEST_F(SigninTest, SignInThroughTheBrowserOverBothProtocols) {
  auto server = start(NIMA_TEST_SIGNIN_BROWSER);
  for (const bool http2 : {false, true}) {
    box.clear();
    script_box();
    std::filesystem::remove(browser_log);

    const Response r = sign_in(*server, http2);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.http2, http2);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, kSuccess) << server->stderr_text();
    EXPECT_TRUE(box_test::new_token_header_lines(r).empty());

    // The browser notes the page it got once it has read it, maybe after the answer came.
    std::string seen_by_browser = read_file(browser_log);
    for (int i = 0; i < 500 && seen_by_browser.find("\nreply=") == std::string::npos; ++i) {
      std::this_thread::sleep_for(10ms);
      seen_by_browser = read_file(browser_log);
    }
    EXPECT_NE(seen_by_browser.find("argc=1\nurl=" + box.base_url() + "/authorize?response_type=code&client_id=cid&state="),
              std::string::npos)
        << seen_by_browser;
    EXPECT_NE(seen_by_browser.find("\nreply=200 Authentication succeeded! You can close this window.\n"),
              std::string::npos)
        << seen_by_browser;

    std::vector<fake_box::Seen> token_requests;
    for (auto& s : box.journal()) {
      if (s.path() == "/oauth2/token") token_requests.push_back(s);
    }
    ASSERT_EQ(token_requests.size(), 1u);
    EXPECT_EQ(token_requests[0].body, "grant_type=authorization_code&code=C&redirect_uri=http%3A%2F%2F127.0.0.1%3A" +
                                          std::to_string(callback_port) + "%2Fcallback");
    EXPECT_EQ(token_requests[0].header("Authorization"), "Basic Y2lkOnNlYw==");
    // The listener is gone with the request.
    EXPECT_FALSE(listening(callback_port));
  }
  // The code never reached the log.
  EXPECT_EQ(server->stderr_text().find("code=C"), std::string::npos);
}

TEST_F(SigninTest, WithoutTheClientSecretNothingStarts) {
  auto server = start(NIMA_TEST_SIGNIN_BROWSER);
  for (const bool http2 : {false, true}) {
    const Response r = sign_in(*server, http2, /*with_secret=*/false);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body,
              R"({"status":"error","access_token":"","refresh_token":null,"expires_in_seconds":null,)"
              R"("message":"Missing X-Box-Client-Id / X-Box-Client-Secret headers"})");
  }
  EXPECT_FALSE(listening(callback_port));
  EXPECT_FALSE(std::filesystem::exists(browser_log));  // the browser never ran
  EXPECT_TRUE(box.journal().empty());
}

TEST_F(SigninTest, WithoutABrowserTheUserOpensTheLoggedUrl) {
  auto server = start("nima-no-such-browser");
  auto pending = std::async(std::launch::async, [&] { return sign_in(*server); });

  const std::string info = " INFO ";
  ASSERT_TRUE(server->wait_for_log("open the URL in a browser to start Box OAuth auth_url=")) << server->stderr_text();
  const std::string err = server->stderr_text();
  EXPECT_NE(err.find(" WARN "), std::string::npos);
  const std::size_t warn = err.find("failed to open browser automatically; open the URL manually error=");
  ASSERT_NE(warn, std::string::npos) << err;
  EXPECT_NE(err.find("failed to start nima-no-such-browser: No such file or directory", warn), std::string::npos);
  const std::string marker = "open the URL in a browser to start Box OAuth auth_url=";
  const std::size_t at = err.find(marker, warn);
  ASSERT_NE(at, std::string::npos) << err;
  const std::size_t line_start = err.rfind('\n', at);
  EXPECT_NE(err.substr(line_start, at - line_start).find(info), std::string::npos) << err;
  const std::string url = err.substr(at + marker.size(), err.find('\n', at) - at - marker.size());
  const std::size_t state_at = url.find("&state=");
  ASSERT_NE(state_at, std::string::npos) << url;
  const std::string state = url.substr(state_at + 7, url.find('&', state_at + 7) - state_at - 7);
  EXPECT_EQ(state.size(), 22u) << url;

  // The user opens the URL by hand; the callback arrives once the listener is up.
  std::string reply;
  for (int i = 0; i < 500 && reply.empty(); ++i) {
    reply = nima_test::raw_exchange(callback_port, "GET /callback?code=C&state=" + state + " HTTP/1.1\r\n\r\n");
    if (reply.empty()) std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(reply,
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 52\r\nConnection: "
            "close\r\n\r\nAuthentication succeeded! You can close this window.");
  const Response r = pending.get();
  EXPECT_EQ(r.body, kSuccess);
}

TEST_F(SigninTest, APortInUseEndsTheSignIn) {
  asio::io_context ioc;
  tcp::acceptor holder(ioc, {asio::ip::make_address("127.0.0.1"), callback_port});
  auto server = start(NIMA_TEST_SIGNIN_BROWSER);
  const Response r = sign_in(*server);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body,
            R"({"status":"error","access_token":"","refresh_token":null,"expires_in_seconds":null,)"
            R"("message":"Failed to get access token: io error: Address already in use"})");
}

// A client that gives up while the sign-in waits: the listener goes with
// its request, so a new sign-in can bind at once.
TEST_F(SigninTest, AClientThatLeavesFreesThePort) {
  auto server = start("true");  // a browser that never comes back
  for (const bool http2 : {false, true}) {
    auto pending = std::async(std::launch::async, [&] { return sign_in(*server, http2, true, 3000); });
    bool up = false;
    for (int i = 0; i < 300 && !up; ++i) {
      up = listening(callback_port);
      if (!up) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(up);
    const Response r = pending.get();
    EXPECT_FALSE(r.error.empty());  // the client timed out
    bool free = false;
    for (int i = 0; i < 500 && !free; ++i) {
      free = port_free(callback_port);
      if (!free) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(free) << (http2 ? "h2c" : "HTTP/1.1");
  }
}

}  // namespace

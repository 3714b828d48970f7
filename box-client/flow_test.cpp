/*
 * Tests the sign-in over real loopback sockets, with FakeBox answering the token request. A flow
 * test gives TestBrowser a list of steps and runs the flow on the fixture's runtime; the flow
 * calls the browser's callback, which records the state and starts a thread that connects and
 * plays the steps. The test then checks the tokens or error, the bytes each connection received,
 * the token requests in the journal or the captured log. The browser must outlive the run, and its
 * replies may be read only after its thread is joined. The last test feeds bytes straight to
 * read_callback_request.
 */
#include "box-client/flow.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>

#include "box-client/log_capture_test.hpp"
#include "platform/runtime/runtime.hpp"
#include "test-support/fake-box/fake_box.hpp"

namespace box_client::oauth::flow {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using fake_box::FakeBox;
using fake_box::Reply;
using testing_log::Capture;
using namespace std::chrono_literals;

constexpr std::string_view kTokenPath = "/oauth2/token";
constexpr std::string_view kTokenBody = R"({"access_token":"A","token_type":"bearer","expires_in":3600,"refresh_token":"R"})";
// Spelled out byte for byte, not built with reply_bytes(); 52 is the length of the last line, so
// both change together with the success text.
constexpr std::string_view kSuccessReply =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 52\r\nConnection: close\r\n\r\n"
    "Authentication succeeded! You can close this window.";

// A loopback port nothing listens on (bound and released at once).
std::uint16_t free_port() {
  asio::io_context ioc;
  tcp::acceptor acceptor(ioc, {asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text, so a replacement that contains from is not
  // replaced again. from must not be empty, or the loop would not end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A plain reply as the listener writes it.
std::string reply_bytes(std::string_view status, std::string_view body) {
  return "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body);
}

// One connection of the test browser.
struct Step {
  enum class Kind { Send, CloseAtOnce, Reset, Silent };
  Kind kind = Kind::Send;
  // Sent as one write; "{state}" becomes the run's CSRF state, "{port}" the
  // listener's port.
  std::string request;
};

Step send(std::string request) { return {Step::Kind::Send, std::move(request)}; }
// A connection that sends nothing: closed at once, reset, or left silent.
Step act(Step::Kind kind) { return {kind, std::string()}; }
Step get(std::string target) { return send("GET " + std::move(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"); }

// Stands in for the browser: on the authorize URL it connects to the
// redirect address (retrying until the listener is up) and plays its steps
// one connection after another, keeping what came back on each.
class TestBrowser {
 public:
  TestBrowser(std::string host, std::uint16_t port, std::vector<Step> steps)
      : host_(std::move(host)), port_(port), steps_(std::move(steps)) {}
  // A std::thread destroyed while joinable terminates the program, and play() uses the members, so
  // the thread has to end first.
  ~TestBrowser() { join(); }

  // The returned function holds this and may be called once per browser: a second call would
  // assign over a thread not yet joined and set called_ again.
  AuthUrlCallback callback() {
    return [this](const platform::url::Url& url) {
      auth_url_ = url.as_string();
      for (const auto& [name, value] : url.query_pairs()) {
        if (name == "state") state_ = value;
      }
      called_at_ = std::chrono::steady_clock::now();
      // Started after state_ is stored, since play() puts it in the requests. The steps need a
      // thread of their own because the flow binds its listener only after this callback has
      // returned.
      thread_ = std::thread([this] { play(); });
      // Set last, so whoever waits in wait_called() finds the fields filled and the thread there
      // to join.
      called_.set_value();
    };
  }

  void join() {
    if (thread_.joinable()) thread_.join();
  }
  // For a run started elsewhere: waits until the callback has been called.
  void wait_called() { called_.get_future().wait(); }
  // Judged by the stored URL, which is not locked, so ask only after the run has ended or
  // wait_called() has returned.
  bool called() const { return !auth_url_.empty(); }
  const std::string& auth_url() const { return auth_url_; }
  const std::string& state() const { return state_; }
  std::chrono::steady_clock::time_point called_at() const { return called_at_; }
  // What each step's connection received before its end (empty: nothing).
  std::vector<std::string> replies() {
    // replies_ is written by the browser's thread without a lock, so it is read only after that
    // thread has ended. This blocks until the last step is over.
    join();
    return replies_;
  }

 private:
  // Runs on its own thread with its own io_context and blocking calls. It adds exactly one entry
  // to replies_ for each step, a failed connect included, so a test can match them by index.
  void play() {
    asio::io_context ioc;
    tcp::resolver resolver(ioc);
    boost::system::error_code ec;
    auto endpoints = resolver.resolve(host_, std::to_string(port_), ec);
    for (const Step& step : steps_) {
      tcp::socket socket(ioc);
      // The callback runs before the bind, so the first attempts may be refused. 500 tries with 10
      // ms between them give the listener about five seconds.
      for (int attempt = 0; attempt < 500; ++attempt) {
        asio::connect(socket, endpoints, ec);
        if (!ec) break;
        std::this_thread::sleep_for(10ms);
      }
      if (ec) {
        replies_.push_back("connect failed: " + ec.message());
        continue;
      }
      std::string got;
      switch (step.kind) {
        case Step::Kind::Send: {
          std::string request = replace_all(step.request, "{state}", state_);
          request = replace_all(std::move(request), "{port}", std::to_string(port_));
          asio::write(socket, asio::buffer(request), ec);
          // Reads until the listener closes the connection, so end-of-file is the expected outcome
          // in ec and is not checked; got then holds the whole reply.
          asio::read(socket, asio::dynamic_buffer(got), ec);
          break;
        }
        case Step::Kind::CloseAtOnce: socket.close(ec); break;
        case Step::Kind::Reset:
          // With linger on and a time of 0 the close sends a reset in place of an orderly end, so
          // the listener's read fails with an error other than eof.
          socket.set_option(asio::socket_base::linger(true, 0), ec);
          socket.close(ec);
          break;
        case Step::Kind::Silent: asio::read(socket, asio::dynamic_buffer(got), ec); break;
      }
      replies_.push_back(std::move(got));
    }
  }

  std::string host_;
  std::uint16_t port_;
  std::vector<Step> steps_;
  std::string auth_url_;
  std::string state_;
  std::chrono::steady_clock::time_point called_at_;
  std::thread thread_;
  std::promise<void> called_;
  std::vector<std::string> replies_;
};

class FlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Capture is one shared object, so events of an earlier test would otherwise be found here.
    Capture::get().clear();
    box.script_always("POST", std::string(kTokenPath), Reply::json(200, std::string(kTokenBody)));
  }

  // Reads port at the time of the call, so a test that changes it must do so first.
  OAuthConfig config(std::chrono::milliseconds timeout = 3s, std::string host = "127.0.0.1") const {
    OAuthConfig c;
    c.client_id = "cid";
    c.client_secret = "sec";
    c.redirect_url = "http://" + host + ":" + std::to_string(port) + "/callback";
    c.auth_url = box.base_url() + "/authorize";
    c.token_url = box.base_url() + std::string(kTokenPath);
    c.callback_timeout = timeout;
    return c;
  }

  BoxResult<OAuthTokens> run(OAuthConfig c, TestBrowser& browser) {
    // Returns when the flow ends, which can be before the browser's thread has; hence the join in
    // replies().
    return rt.block_on(run_local_oauth_flow_with_callback(std::move(c), browser.callback()));
  }

  std::vector<std::string> token_bodies() const {
    std::vector<std::string> out;
    // Keeps the token requests only, in journal order, so an empty list shows that no code was
    // exchanged.
    for (const auto& seen : box.journal()) {
      if (seen.path() == kTokenPath) out.push_back(seen.body);
    }
    return out;
  }

  // encoded_code goes in as it stands on the wire, so the caller encodes it: "a%2Bb" for the code
  // "a+b".
  std::string code_body(std::string_view encoded_code) const {
    return "grant_type=authorization_code&code=" + std::string(encoded_code) +
           "&redirect_uri=http%3A%2F%2F127.0.0.1%3A" + std::to_string(port) + "%2Fcallback";
  }

  platform::runtime::Runtime rt{2};
  FakeBox box;
  std::uint16_t port = free_port();
};

std::string oauth_text(const BoxResult<OAuthTokens>& result) {
  if (result) return "ok";
  if (const auto* o = result.error().oauth()) return o->text;
  return "not an OAuth error: " + result.error().display();
}

// All cases are played in one run. Only the last request is acceptable, so each reply before it
// also proves that the run was still waiting after the ones before.
TEST_F(FlowTest, EveryWrongRequestIsAnsweredAndTheRightOneGivesTheTokens) {
  struct Case {
    Step step;
    std::string reply;
  };
  const Case cases[] = {
      {get("/favicon.ico"),
       "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 24\r\nConnection: "
       "close\r\n\r\nUnexpected callback path"},
      {get("/callback?code=C&state=not-the-state"),
       "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 19\r\nConnection: "
       "close\r\n\r\nCSRF token mismatch"},
      {get("/callback?code=C"),
       "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 13\r\nConnection: "
       "close\r\n\r\nMissing state"},
      {get("/callback?state={state}"), reply_bytes("400 Bad Request", "Missing authorization code")},
      // Box's refusal carries the state and an error, no code.
      {get("/callback?error=access_denied&state={state}"), reply_bytes("400 Bad Request", "Missing authorization code")},
      {get("/callback"), reply_bytes("400 Bad Request", "Missing authorization code")},
      {send("HELLO\r\n\r\n"), reply_bytes("400 Bad Request", "Invalid request line")},
      {send("\r\n"), reply_bytes("400 Bad Request", "Invalid request line")},
      {get("http://127.0.0.1:{port}/callback?code=C&state={state}"),
       reply_bytes("400 Bad Request", "Malformed redirect URL")},
      {get("/callback/?code=C&state={state}"), reply_bytes("404 Not Found", "Unexpected callback path")},
      {get("/CALLBACK?code=C&state={state}"), reply_bytes("404 Not Found", "Unexpected callback path")},
      // A read that ends inside the query is judged on what it holds.
      {send("GET /callback?code=C&sta"), reply_bytes("400 Bad Request", "Missing state")},
      {act(Step::Kind::CloseAtOnce), ""},
      {get("/callback?code=C&state={state}"), std::string(kSuccessReply)},
  };
  std::vector<Step> steps;
  for (const auto& c : cases) steps.push_back(c.step);
  TestBrowser browser("127.0.0.1", port, steps);
  auto tokens = run(config(), browser);
  ASSERT_TRUE(tokens.ok()) << tokens.error().display();
  EXPECT_EQ(*tokens, (OAuthTokens{"A", "R", 3600}));

  const auto replies = browser.replies();
  ASSERT_EQ(replies.size(), std::size(cases));
  for (std::size_t i = 0; i < replies.size(); ++i) {
    EXPECT_EQ(replies[i], cases[i].reply) << "step " << i << ": " << cases[i].step.request;
  }
  // Exactly one entry: the refused requests, the one with a wrong state among them, never reached
  // the token endpoint.
  EXPECT_EQ(token_bodies(), std::vector<std::string>{code_body("C")});
  const auto seen = box.journal();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().header("Authorization"), "Basic Y2lkOnNlYw==");

  // The authorize URL went to the callback with a fresh state.
  EXPECT_EQ(browser.auth_url(), box.base_url() + "/authorize?response_type=code&client_id=cid&state=" +
                                    browser.state() + "&redirect_uri=http%3A%2F%2F127.0.0.1%3A" +
                                    std::to_string(port) + "%2Fcallback");
  EXPECT_EQ(browser.state().size(), 22u);
}

TEST_F(FlowTest, SpansAndEventsOfARun) {
  // The connection closed at once is there to bring out the warning for an empty request; the code
  // is a marker that is searched for in the log fields below.
  TestBrowser browser("127.0.0.1", port, {act(Step::Kind::CloseAtOnce), get("/callback?code=SECRET-CODE&state={state}")});
  ASSERT_TRUE(run(config(), browser).ok());
  browser.join();

  std::vector<std::string> messages;
  for (const auto& e : Capture::get().events()) {
    // Events of other targets are left out, so the exact list below covers the flow's own lines
    // alone.
    if (e.target != "box_client::oauth::flow") continue;
    messages.push_back(e.message);
    EXPECT_EQ(e.span, "run_local_oauth_flow_with_callback") << e.message;
    if (e.message == "open the URL in a browser to start Box OAuth") {
      EXPECT_EQ(e.level, platform::log::Level::Debug);
      ASSERT_NE(e.field("auth_url"), nullptr);
      EXPECT_EQ(e.field("auth_url")->value, browser.auth_url());
    }
    if (e.message == "waiting for Box OAuth callback") {
      ASSERT_NE(e.field("bind"), nullptr);
      EXPECT_EQ(e.field("bind")->value, "127.0.0.1:" + std::to_string(port));
      ASSERT_NE(e.field("path"), nullptr);
      EXPECT_EQ(e.field("path")->value, "/callback");
    }
    if (e.message == "empty OAuth callback request") {
      EXPECT_EQ(e.level, platform::log::Level::Warn);
    }
    for (const auto& f : e.fields) EXPECT_EQ(f.value.find("SECRET-CODE"), std::string::npos) << e.message;
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"open the URL in a browser to start Box OAuth",
                                                "waiting for Box OAuth callback", "empty OAuth callback request",
                                                "Box OAuth succeeded; tokens retrieved"}));

  // Without these flags the loop would pass when a span is missing, since its checks run only for
  // spans it finds.
  bool saw_run = false;
  bool saw_exchange = false;
  for (const auto& s : Capture::get().spans()) {
    if (s.name == "run_local_oauth_flow_with_callback") {
      saw_run = true;
      EXPECT_EQ(s.target, "box_client::oauth::flow");
      EXPECT_EQ(s.level, platform::log::Level::Info);
      ASSERT_NE(s.field("auth_url"), nullptr);
      EXPECT_EQ(s.field("auth_url")->value, box.base_url() + "/authorize");
      ASSERT_NE(s.field("redirect_url"), nullptr);
      EXPECT_EQ(s.field("redirect_url")->value, "http://127.0.0.1:" + std::to_string(port) + "/callback");
    }
    if (s.name == "exchange_code") {
      saw_exchange = true;
      EXPECT_EQ(s.parent, "run_local_oauth_flow_with_callback");
    }
  }
  EXPECT_TRUE(saw_run);
  EXPECT_TRUE(saw_exchange);
}

TEST_F(FlowTest, TheQueryIsReadAsAForm) {
  struct Case {
    std::string query;
    std::string code_on_the_wire;  // form-encoded again in the token request
  };
  const Case cases[] = {
      {"code=a+b&state={state}", "a+b"},         // "+" is a space
      {"code=a%2Bb&state={state}", "a%2Bb"},     // "%2B" is a plus sign
      {"code=first&code=second&state={state}", "first"},
      {"code=&state={state}", ""},               // present, though empty
      {"state={state}&x=1&code=late", "late"},
      {"code=%E3%81%82&state={state}", "%E3%81%82"},
  };
  for (const auto& c : cases) {
    // Empties the journal so that token_bodies() holds this case's request alone; the token reply
    // is scripted again after it.
    box.clear();
    box.script_always("POST", std::string(kTokenPath), Reply::json(200, std::string(kTokenBody)));
    // Set before config() and code_body(), which both read port.
    port = free_port();
    TestBrowser browser("127.0.0.1", port, {get("/callback?" + c.query)});
    auto tokens = run(config(), browser);
    EXPECT_TRUE(tokens.ok()) << c.query << ": " << (tokens ? "" : tokens.error().display());
    EXPECT_EQ(token_bodies(), std::vector<std::string>{code_body(c.code_on_the_wire)}) << c.query;
    EXPECT_EQ(browser.replies(), std::vector<std::string>{std::string(kSuccessReply)}) << c.query;
  }
}

TEST_F(FlowTest, AnyMethodAndOddWhiteSpaceInTheRequestLine) {
  // The method is not looked at and the headers are not read. The second request ends its line
  // with a bare line feed and has no version; the last has no line end, so everything read counts
  // as the line.
  const std::string requests[] = {
      "POST /callback?code=C&state={state} HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
      "GET\t/callback?code=C&state={state}\nHost: x\n\n",
      "GET\xE3\x80\x80/callback?code=C&state={state}\xC2\xA0HTTP/1.1\r\n\r\n",  // U+3000, U+00A0
      "\xFF /callback?code=C&state={state}",                                      // not UTF-8
  };
  for (const auto& request : requests) {
    port = free_port();
    TestBrowser browser("127.0.0.1", port, {send(request)});
    auto tokens = run(config(), browser);
    EXPECT_TRUE(tokens.ok()) << request;
    EXPECT_EQ(browser.replies(), std::vector<std::string>{std::string(kSuccessReply)}) << request;
  }
}

TEST_F(FlowTest, AFailedExchangeLeavesTheBrowserWithoutReply) {
  box.clear();
  box.script_always("POST", std::string(kTokenPath),
                    Reply::json(400, R"({"error":"invalid_grant","error_description":"Auth code expired"})"));
  TestBrowser browser("127.0.0.1", port, {get("/callback?code=C&state={state}")});
  auto tokens = run(config(), browser);
  EXPECT_EQ(oauth_text(tokens), "Server returned error response: invalid_grant: Auth code expired");
  // One entry, but empty: the flow closes the connection without a word, so the browser shows no
  // success page.
  EXPECT_EQ(browser.replies(), std::vector<std::string>{""});
}

TEST_F(FlowTest, TheDeadlineCountsFromTheBindHoweverManyRequestsCame) {
  // None of these steps can finish the sign-in: wrong path, wrong state, no code, no bytes. So
  // only the deadline can end the run.
  TestBrowser browser("127.0.0.1", port,
                      {get("/favicon.ico"), get("/callback?code=C&state=wrong"), get("/callback?state={state}"),
                       act(Step::Kind::CloseAtOnce)});
  auto tokens = run(config(3s), browser);
  // Measured from the callback, which runs before the bind, so at least the full 3 s must have
  // passed.
  const auto elapsed = std::chrono::steady_clock::now() - browser.called_at();
  EXPECT_EQ(oauth_text(tokens), "timed out waiting for OAuth callback");
  EXPECT_GE(elapsed, 3s);
  EXPECT_LT(elapsed, 10s);  // not restarted by the four connections
  EXPECT_EQ(browser.replies().size(), 4u);
  EXPECT_TRUE(token_bodies().empty());
}

TEST_F(FlowTest, ASilentConnectionIsDroppedAfterItsReadTime) {
  // The 10 s given to the run exceed the 5 s read limit, so the silent connection is dropped with
  // about half the time left and the second one still brings the tokens.
  TestBrowser browser("127.0.0.1", port, {act(Step::Kind::Silent), get("/callback?code=C&state={state}")});
  auto tokens = run(config(10s), browser);
  ASSERT_TRUE(tokens.ok()) << tokens.error().display();
  EXPECT_EQ(browser.replies(), (std::vector<std::string>{"", std::string(kSuccessReply)}));
  bool warned = false;
  for (const auto& e : Capture::get().events()) {
    if (e.message == "OAuth callback request timed out") {
      warned = true;
      EXPECT_EQ(e.level, platform::log::Level::Warn);
    }
  }
  EXPECT_TRUE(warned);
}

TEST_F(FlowTest, TheDeadlinePassingDuringARead) {
  TestBrowser browser("127.0.0.1", port, {act(Step::Kind::Silent)});
  // With 2 s in all, the run's deadline falls before the 5 s read limit, so the timeout ends the
  // run and not just the connection.
  auto tokens = run(config(2s), browser);
  EXPECT_EQ(oauth_text(tokens), "timed out waiting for OAuth callback");
  EXPECT_EQ(browser.replies(), std::vector<std::string>{""});
}

TEST_F(FlowTest, AResetConnectionEndsTheRunWithAnIoError) {
  // A reset reaches the read as an error other than eof, which handle_connection does not pass
  // over as it does an empty request.
  TestBrowser browser("127.0.0.1", port, {act(Step::Kind::Reset)});
  auto tokens = run(config(), browser);
  ASSERT_FALSE(tokens.ok());
  EXPECT_EQ(tokens.error().kind(), BoxClientError::Kind::Io) << tokens.error().display();
}

TEST_F(FlowTest, APortInUseEndsTheRunWithAnIoError) {
  asio::io_context ioc;
  // Binds and listens for the whole test, so the flow's bind on this port must fail.
  tcp::acceptor holder(ioc, {asio::ip::make_address("127.0.0.1"), port});
  TestBrowser browser("127.0.0.1", port, {});
  auto tokens = run(config(), browser);
  ASSERT_FALSE(tokens.ok());
  EXPECT_EQ(tokens.error().kind(), BoxClientError::Kind::Io);
  EXPECT_EQ(tokens.error().display(), "io error: Address already in use");
  EXPECT_TRUE(browser.called());  // the URL was handed out before the bind
}

TEST_F(FlowTest, AHostNameIsResolvedBeforeTheBind) {
  // localhost may resolve to an IPv6 and an IPv4 address. The flow listens on the first it can
  // bind, and asio::connect tries each in turn, so the two meet whichever it is.
  TestBrowser browser("localhost", port, {get("/callback?code=C&state={state}")});
  auto tokens = run(config(3s, "localhost"), browser);
  ASSERT_TRUE(tokens.ok()) << tokens.error().display();
  EXPECT_EQ(browser.replies(), std::vector<std::string>{std::string(kSuccessReply)});
}

TEST_F(FlowTest, RedirectUrlsTheListenerCannotUse) {
  struct Case {
    std::string redirect_url;
    BoxClientError::Kind kind;
    std::string display;
    // Shows where the run stopped: false means before the URL was handed out, true means
    // afterwards, when the listener's endpoint was taken from the redirect URL.
    bool callback_called;
  };
  const Case cases[] = {
      {"not a url", BoxClientError::Kind::Url, "url parse error: relative URL without a base", false},
      {"myapp://127.0.0.1/callback", BoxClientError::Kind::OAuth, "oauth error: redirect_url must contain port (e.g. :8080)",
       true},
      {"file:///callback", BoxClientError::Kind::OAuth, "oauth error: redirect_url must contain host", true},
  };
  for (const auto& c : cases) {
    OAuthConfig cfg = config();
    cfg.redirect_url = c.redirect_url;
    TestBrowser browser("127.0.0.1", port, {});
    auto tokens = run(std::move(cfg), browser);
    ASSERT_FALSE(tokens.ok()) << c.redirect_url;
    EXPECT_EQ(tokens.error().kind(), c.kind) << c.redirect_url;
    EXPECT_EQ(tokens.error().display(), c.display) << c.redirect_url;
    EXPECT_EQ(browser.called(), c.callback_called) << c.redirect_url;
  }
}

// The browser callback: BROWSER names a program that is not there, so the
// URL is logged for the user, and the user completes the sign-in by hand.
TEST_F(FlowTest, WithoutABrowserTheUrlIsLoggedAndTheFlowGoesOn) {
  const char* saved = std::getenv("BROWSER");
  // Copied, because the pointer from getenv may not survive the setenv that follows.
  const std::optional<std::string> saved_browser = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("BROWSER", "nima-flow-test-no-such-browser", 1);

  std::promise<std::string> logged_url;
  // Needs a thread of its own, since block_on below keeps the test's thread until the sign-in is
  // over.
  std::thread user([&] {
    // Waits for the INFO line, then plays the browser's return.
    std::string url;
    for (int i = 0; i < 500 && url.empty(); ++i) {
      for (const auto& e : Capture::get().events()) {
        // The level matters: run_flow logs the same text at debug.
        if (e.level == platform::log::Level::Info && e.message == "open the URL in a browser to start Box OAuth") {
          url = e.field("auth_url")->value;
        }
      }
      if (url.empty()) std::this_thread::sleep_for(10ms);
    }
    // Set even when no line came, so the get() at the end cannot block for ever; the empty URL
    // then does not parse and the run ends by its timeout.
    logged_url.set_value(url);
    auto parsed = platform::url::Url::parse(url);
    if (!parsed) return;
    std::string state;
    for (const auto& [name, value] : parsed->query_pairs()) {
      if (name == "state") state = value;
    }
    TestBrowser browser("127.0.0.1", port, {get("/callback?code=C&state=" + state)});
    browser.callback()(*parsed);
    browser.join();
  });
  auto tokens = rt.block_on(run_local_oauth_flow_with_auto_webbrowser(config()));
  user.join();
  // The environment belongs to the whole process, so it is put back before the assertions, which
  // could leave the test early.
  if (saved_browser) {
    ::setenv("BROWSER", saved_browser->c_str(), 1);
  } else {
    ::unsetenv("BROWSER");
  }
  ASSERT_TRUE(tokens.ok()) << tokens.error().display();
  const std::string url = logged_url.get_future().get();
  EXPECT_NE(url.find("state="), std::string::npos);

  std::vector<std::pair<platform::log::Level, std::string>> browser_events;
  for (const auto& e : Capture::get().events()) {
    if (e.target != "box_client::oauth::flow" || e.level == platform::log::Level::Debug) continue;
    browser_events.emplace_back(e.level, e.message);
    ASSERT_NE(e.field("auth_url"), nullptr);
    EXPECT_EQ(e.field("auth_url")->value, url);
    // The inner run's span, because run_flow has it entered while it calls the callback.
    EXPECT_EQ(e.span, "run_local_oauth_flow_with_callback");
    if (e.level == platform::log::Level::Warn) {
      ASSERT_NE(e.field("error"), nullptr);
      EXPECT_EQ(e.field("error")->value,
                "failed to start nima-flow-test-no-such-browser: No such file or directory");
    }
  }
  EXPECT_EQ(browser_events,
            (std::vector<std::pair<platform::log::Level, std::string>>{
                {platform::log::Level::Warn, "failed to open browser automatically; open the URL manually"},
                {platform::log::Level::Info, "open the URL in a browser to start Box OAuth"}}));
  bool nested = false;
  for (const auto& s : Capture::get().spans()) {
    if (s.name == "run_local_oauth_flow_with_callback") {
      // The automatic variant opens its own span and passes it to the inner run as the parent.
      nested = s.parent == "run_local_oauth_flow_with_auto_webbrowser";
    }
  }
  EXPECT_TRUE(nested);
}

// The server cancels a handler whose client went away: the run unwinds and
// the port is free at once.
TEST_F(FlowTest, ACancelledRunReleasesThePort) {
  // A cancellation_signal must not be emitted while the coroutine it cancels is running on another
  // thread, so both use this strand.
  auto strand = asio::make_strand(rt.context());
  asio::cancellation_signal signal;
  std::promise<std::exception_ptr> ended;
  TestBrowser browser("127.0.0.1", port, {get("/favicon.ico")});
  // 60 s is far beyond the 10 s waited below, so a timeout cannot be mistaken for the
  // cancellation.
  asio::co_spawn(strand, run_local_oauth_flow_with_callback(config(60s), browser.callback()),
                 asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr e, BoxResult<OAuthTokens>) {
                   // e is set when the run ended by an exception; a timeout would come as a value
                   // with e null.
                   ended.set_value(e);
                 }));
  // The listener is up once the browser has its answer.
  browser.wait_called();
  EXPECT_EQ(browser.replies(), std::vector<std::string>{reply_bytes("404 Not Found", "Unexpected callback path")});
  asio::post(strand, [&] { signal.emit(asio::cancellation_type::terminal); });
  auto future = ended.get_future();
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  EXPECT_NE(future.get(), nullptr);

  // A listener binds it again as the next sign-in would (the connection the
  // flow closed may still be in TIME_WAIT).
  asio::io_context ioc;
  tcp::acceptor again(ioc);
  boost::system::error_code ec;
  // Opened step by step, not in the constructor, so that reuse_address is set before the bind.
  again.open(tcp::v4(), ec);
  again.set_option(asio::socket_base::reuse_address(true), ec);
  again.bind({asio::ip::make_address("127.0.0.1"), port}, ec);
  if (!ec) again.listen(asio::socket_base::max_listen_connections, ec);
  EXPECT_FALSE(ec) << ec.message();
}

TEST(ReadCallbackRequest, Judgements) {
  const CallbackEndpoint endpoint{"127.0.0.1:8080", "/callback", 300s};
  using detail::Callback;
  using detail::Refusal;
  struct Case {
    std::string bytes;
    std::variant<Refusal, Callback> expected;
  };
  const Refusal invalid{"400 Bad Request", "Invalid request line"};
  const Case cases[] = {
      {"GET /callback?code=a&state=b HTTP/1.1\r\n", Callback{"a", "b"}},
      {"GET /callback?code=a&state=b", Callback{"a", "b"}},
      {"GET  \t /callback?state=b&code=a \r\n", Callback{"a", "b"}},
      {"GET /callback?code=%FF&state=b", Callback{"\xEF\xBF\xBD", "b"}},  // U+FFFD
      {"GET /callback?code=a&state=b#frag", Callback{"a", "b"}},
      {"GET /callback?code&state", Callback{"", ""}},
      {"GET /./callback?code=a&state=b", Callback{"a", "b"}},  // the parser resolves dot segments
      {"GET", invalid},
      {"", invalid},
      {"GET\r\n/callback?code=a&state=b", invalid},  // the target is on the next line
      {"GET ?code=a&state=b", Refusal{"404 Not Found", "Unexpected callback path"}},
      {"GET callback?code=a&state=b", Refusal{"400 Bad Request", "Malformed redirect URL"}},
      {"GET * HTTP/1.1", Refusal{"400 Bad Request", "Malformed redirect URL"}},
      {"GET /callback%2F?code=a&state=b", Refusal{"404 Not Found", "Unexpected callback path"}},
  };
  for (const auto& c : cases) {
    auto judged = detail::read_callback_request(c.bytes, endpoint);
    // Both outcomes go into one variant, so a single comparison checks which of the two came and
    // what it holds.
    const std::variant<Refusal, Callback> actual =
        judged ? std::variant<Refusal, Callback>(*judged) : std::variant<Refusal, Callback>(judged.error());
    EXPECT_EQ(actual, c.expected) << c.bytes;
  }
}

}  // namespace
}  // namespace box_client::oauth::flow

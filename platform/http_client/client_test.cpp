/*
 * Runs the HTTP client against a scripted server and checks both what the caller gets back and
 * what the server saw. A test scripts replies by method and path before it sends, then compares
 * the outcome with the box's journal and connection counters, so a request that should never leave
 * is caught as well. Simple exchanges go through a helper that blocks the test thread; the
 * concurrent, cancelled and dropped-client tests spawn the send themselves, and the streaming test
 * runs its own reading coroutines. GoogleTest builds a fresh fixture for each test, so journals
 * and counters start anew, but within one test they add up over all requests.
 */
#include "platform/http_client/client.hpp"

#include <gtest/gtest.h>

#include <future>

#include <boost/asio/use_future.hpp>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "platform/runtime/runtime.hpp"
#include "test-support/fake-box/fake_box.hpp"

namespace platform::http_client {
namespace {

namespace asio = boost::asio;
using fake_box::FakeBox;
using fake_box::Reply;
using namespace std::chrono_literals;

// Blocks the calling thread until the outcome is there, so it must not be called from a coroutine
// running on `rt`.
Outcome send(runtime::Runtime& rt, Client client, Request req) {
  // The lambda captures nothing and takes both objects as parameters, which are moved into the
  // coroutine frame and live as long as the coroutine does. Captures would belong to the closure
  // instead.
  auto run = [](Client c, Request r) -> asio::awaitable<Outcome> { co_return co_await c.send(std::move(r)); };
  return rt.block_on(run(std::move(client), std::move(req)));
}

Options with_accept() {
  Options o;
  o.default_headers = {{"Accept", "*/*"}};
  return o;
}

Options capped(std::size_t cap) {
  Options o;
  o.max_body_bytes = cap;
  return o;
}

// Needed wherever a test follows a redirect to plain http, which the default options refuse.
Options http_redirects() {
  Options o;
  o.redirect_to_http = true;
  return o;
}

// The method stays at the default "GET"; tests that need another one set it on the result.
Request get(std::string url) {
  Request r;
  r.url = std::move(url);
  return r;
}

// Members are destroyed in reverse order, so the box goes before the runtime.
class HttpClientTest : public testing::Test {
 protected:
  runtime::Runtime rt{2};
  FakeBox box;
};

// Covers requests with and without a body, because libcurl adds different headers of its own
// depending on method and body size.
TEST_F(HttpClientTest, SendsOnlyTheHeadersItIsGiven) {
  box.script_always("GET", "/x", Reply::json(200, R"({"a":1})"));
  box.script_always("POST", "/x", Reply::json(201, "{}"));
  box.script_always("PUT", "/x", Reply::json(200, "{}"));
  box.script_always("DELETE", "/x", Reply::text(204, ""));
  Client client(with_accept());

  struct Case {
    std::string method;
    std::string body;
    std::vector<Header> headers;
    unsigned status;
    std::optional<std::string> content_type;
  };
  // The POST without headers expects no Content-Type, although libcurl by default labels POST data
  // as a form. The 200000-byte PUT is large enough to show that the body arrives whole and without
  // an Expect header.
  const Case cases[] = {
      {"GET", "", {{"Authorization", "Bearer t", true}}, 200, std::nullopt},
      {"POST", R"({"k":"v"})", {{"Content-Type", "application/json"}}, 201, "application/json"},
      {"POST", "", {}, 201, std::nullopt},
      {"PUT", std::string(200000, 'b'), {{"Content-Type", "application/octet-stream"}}, 200,
       "application/octet-stream"},
      {"DELETE", "", {}, 204, std::nullopt},
  };
  for (const auto& c : cases) {
    Request req = get(box.base_url() + "/x?q=1");
    req.method = c.method;
    req.body = c.body;
    req.headers = c.headers;
    auto out = send(rt, client, req);
    ASSERT_TRUE(out) << c.method << ": " << out.error().message;
    EXPECT_EQ(out->status, c.status);
    // Sends run one at a time here, so the last journal entry belongs to the request just made.
    auto seen = box.journal().back();
    EXPECT_EQ(seen.method, c.method);
    EXPECT_EQ(seen.target, "/x?q=1");
    EXPECT_EQ(seen.body, c.body) << c.method;
    EXPECT_EQ(seen.header("Accept"), "*/*");
    EXPECT_EQ(seen.header("Content-Type"), c.content_type) << c.method;
    EXPECT_EQ(seen.header("User-Agent"), std::nullopt);
    EXPECT_EQ(seen.header("Expect"), std::nullopt);
    EXPECT_EQ(seen.header("Accept-Encoding"), std::nullopt);
    for (const auto& h : c.headers) EXPECT_EQ(seen.header(h.name), h.value);
  }
  // Asks for the reply header in lower case to show that the lookup ignores case.
  auto first = send(rt, client, get(box.base_url() + "/x"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->body, R"({"a":1})");
  EXPECT_EQ(first->header("content-type"), "application/json");
  // One client, one pool: every request above went over one connection.
  EXPECT_EQ(box.connections_accepted(), 1u);
}

// libcurl normally resolves dot segments before sending, which would turn this path into /b/c/
// followed by the encoded part. The script is keyed by the path alone, while the journal's target
// also has the query.
TEST_F(HttpClientTest, ThePathGoesOutAsWritten) {
  box.script_always("GET", "/a/../b/./c/%2e%2E/", Reply::text(200, "as is"));
  auto out = send(rt, Client(), get(box.base_url() + "/a/../b/./c/%2e%2E/?x=%2B+y"));
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->body, "as is");
  EXPECT_EQ(box.journal().back().target, "/a/../b/./c/%2e%2E/?x=%2B+y");
}

TEST_F(HttpClientTest, ARequestHeaderReplacesTheDefault) {
  box.script_always("GET", "/x", Reply::text(200, "ok"));
  Client client(with_accept());
  Request req = get(box.base_url() + "/x");
  req.headers.push_back({"Accept", "application/json"});
  ASSERT_TRUE(send(rt, client, req));
  const auto seen = box.journal().back();
  // Walks all the headers and counts, since looking one up by name would not reveal that the
  // default was sent alongside the request's own.
  std::size_t accepts = 0;
  for (const auto& [n, v] : seen.headers) accepts += n == "Accept";
  EXPECT_EQ(accepts, 1u);
  EXPECT_EQ(seen.header("Accept"), "application/json");
}

// The cap is inclusive: with a cap of 10, ten bytes pass and eleven fail, whatever the status. A
// request's own cap wins in both directions, letting eleven bytes through at 11 and refusing ten
// at 9.
TEST_F(HttpClientTest, BodyCap) {
  box.script_always("GET", "/ten", Reply::text(200, std::string(10, 'x')));
  box.script_always("GET", "/eleven", Reply::text(200, std::string(11, 'x')));
  box.script_always("GET", "/big404", Reply::text(404, std::string(11, 'x')));
  Client client(capped(10));
  struct Case {
    std::string path;
    std::optional<std::size_t> request_cap;
    bool ok;
  };
  const Case cases[] = {
      {"/ten", std::nullopt, true},
      {"/eleven", std::nullopt, false},
      {"/big404", std::nullopt, false},
      {"/eleven", 11, true},
      {"/ten", 9, false},
  };
  for (const auto& c : cases) {
    Request req = get(box.base_url() + c.path);
    req.max_body_bytes = c.request_cap;
    auto out = send(rt, client, req);
    EXPECT_EQ(out.ok(), c.ok) << c.path;
    if (!c.ok) {
      // The message names the cap that applied: the request's own, or else the client's 10.
      EXPECT_EQ(out.error().message, "reply body exceeds " + std::to_string(c.request_cap.value_or(10)) + " bytes");
    }
  }
  // The default cap is 64 MiB.
  EXPECT_EQ(Client().options().max_body_bytes, 67108864u);
}

TEST_F(HttpClientTest, Redirects) {
  // The second listener has another port and therefore another origin, which is what decides
  // whether credentials may travel along.
  const std::string other = box.base_url(1);
  box.script_always("GET", "/final", Reply::text(200, "there"), 1);
  box.script_always("GET", "/to-other", Reply::redirect(302, other + "/final"));
  box.script_always("GET", "/same-origin", Reply::redirect(301, "/here"));
  box.script_always("GET", "/here", Reply::text(200, "here"));
  // Builds /hop0 to /hop10, each pointing to the next, with /hop11 as the end. Starting at /hop1
  // takes 10 redirects, exactly the default limit; starting at /hop0 takes 11.
  for (int i = 0; i < 11; ++i) {
    box.script_always("GET", "/hop" + std::to_string(i), Reply::redirect(302, "/hop" + std::to_string(i + 1)));
  }
  box.script_always("GET", "/hop11", Reply::text(200, "end"));
  box.script_always("GET", "/not-followed", Reply::redirect(302, ""));

  Client with_http(http_redirects());
  Client https_only;
  Options never_options = http_redirects();
  never_options.follow_redirects = false;
  Client never(never_options);
  struct Case {
    Client* client;
    std::string path;
    bool ok;
    unsigned status;
    std::string body;
  };
  const Case cases[] = {
      {&with_http, "/to-other", true, 200, "there"},
      {&with_http, "/same-origin", true, 200, "here"},
      {&with_http, "/hop1", true, 200, "end"},   // ten redirects
      {&with_http, "/hop0", false, 0, ""},      // eleven
      {&https_only, "/to-other", false, 0, ""},  // a redirect to plain http
      {&with_http, "/not-followed", true, 302, ""},
      {&never, "/same-origin", true, 301, ""},  // the 3xx itself, /here never asked
  };
  for (const auto& c : cases) {
    Request req = get(box.base_url() + c.path);
    req.headers.push_back({"Authorization", "Bearer secret", true});
    auto out = send(rt, *c.client, req);
    // The error text is read only when there is an error, because this assertion can also fail on
    // a send that succeeded unexpectedly.
    ASSERT_EQ(out.ok(), c.ok) << c.path << (out ? "" : ": " + out.error().message);
    if (c.ok) {
      EXPECT_EQ(out->status, c.status) << c.path;
      EXPECT_EQ(out->body, c.body) << c.path;
    } else {
      EXPECT_EQ(out.error().message.find("secret"), std::string::npos);
    }
  }
  // Repeats the eleven-redirect case to pin its exact text; the table only checks that such an
  // error leaks no header value.
  Request eleven = get(box.base_url() + "/hop0");
  eleven.headers.push_back({"Authorization", "Bearer secret", true});
  EXPECT_EQ(send(rt, with_http, eleven).error().message, "Maximum (10) redirects followed");
  // Both clients asked for /same-origin, so a count of 2 would mean that the one told not to
  // follow had done so.
  std::size_t here = 0;
  for (const auto& seen : box.journal()) here += seen.path() == "/here";
  EXPECT_EQ(here, 1u);  // only the following client went on
  // Without this flag the header check would pass unnoticed if no request ever reached the second
  // listener. Requests on the first listener must keep the header, including those made by
  // following a redirect there.
  bool reached_other = false;
  for (const auto& seen : box.journal()) {
    if (seen.listener == 1) {
      reached_other = true;
      EXPECT_EQ(seen.header("Authorization"), std::nullopt) << "credentials went to another port";
    } else {
      EXPECT_EQ(seen.header("Authorization"), "Bearer secret") << seen.target;
    }
  }
  EXPECT_TRUE(reached_other);
}

TEST_F(HttpClientTest, FailuresBeforeAndDuringTheExchange) {
  // The lambda is called on the spot, because the failure fields have to be set on a reply that
  // the factory has already made.
  box.script_always("GET", "/reset", [] {
    Reply r = Reply::text(200, "never");
    r.reset = true;
    return r;
  }());
  // The reply breaks off after 10 of its 100 bytes; the client must report an error instead of
  // returning the short body as complete.
  box.script_always("GET", "/cut", [] {
    Reply r = Reply::text(200, std::string(100, 'x'));
    r.truncate_at = 10;
    return r;
  }());
  Client client;
  struct Case {
    std::string url;
    std::vector<Header> headers;
  };
  // The first two fail during the exchange, the third when connecting, and the last two because of
  // the URL itself.
  const Case cases[] = {
      {box.base_url() + "/reset", {}},
      {box.base_url() + "/cut", {}},
      {"http://127.0.0.1:1/refused", {}},
      {"not a url", {}},
      {"ftp://127.0.0.1/x", {}},
  };
  for (const auto& c : cases) {
    auto out = send(rt, client, get(c.url));
    ASSERT_FALSE(out) << c.url;
    EXPECT_FALSE(out.error().message.empty()) << c.url;
  }

  // A header value that would split the request never leaves.
  const std::size_t before = box.connections_accepted();
  // The string with a NUL byte needs its explicit length: built from the bare literal it would end
  // at the NUL and become "a", a valid value.
  const std::string bad_values[] = {"Bearer a\r\nX-Injected: 1", "Bearer a\nb", std::string("a\0b", 3), "a\x7f"};
  for (const auto& v : bad_values) {
    Request req = get(box.base_url() + "/x");
    req.headers.push_back({"Authorization", v, true});
    auto out = send(rt, client, req);
    ASSERT_FALSE(out);
    // The text names the header but not its value, which is marked sensitive.
    EXPECT_EQ(out.error().message, "invalid value for header Authorization");
  }
  // A URL longer than servers take (libcurl alone would only say "No URL
  // set" past 8 MB) never leaves either, with a text that says why.
  for (const std::size_t extra : {std::size_t{64} << 10, std::size_t{9} << 20}) {
    // The 14 added below is the length of "/search?query=". Both URLs exceed the 65536 limit: the
    // first has that many bytes in its query alone, the second goes beyond libcurl's own limit
    // too.
    auto out = send(rt, client, get(box.base_url() + "/search?query=" + std::string(extra, 'q')));
    ASSERT_FALSE(out);
    const std::string length = std::to_string(box.base_url().size() + 14 + extra);
    EXPECT_EQ(out.error().message, "request URL too long: " + length + " bytes, at most 65536");
  }
  // Tab is the one control byte allowed. Nothing is scripted for /x, so only the arrival of a
  // reply counts, not its status.
  Request tab = get(box.base_url() + "/x");
  tab.headers.push_back({"X-Tab", "a\tb"});
  EXPECT_TRUE(send(rt, client, tab));
  // Neither the reset nor the cut connection can be reused, so the tab request opens one new
  // connection. Any more would mean that a refused header or URL had reached the network.
  EXPECT_EQ(box.connections_accepted(), before + 1);
  EXPECT_EQ(box.journal().size(), 3u);  // reset, cut and the tab request
}

// Eight replies delayed by 100 ms each would take about 800 ms in sequence, so finishing in under
// 700 ms requires them to overlap.
TEST_F(HttpClientTest, ConcurrentRequestsShareThePool) {
  Reply slow = Reply::text(200, "slow");
  slow.delay = 100ms;
  box.script_always("GET", "/slow", slow);
  Client client;
  std::vector<std::future<Outcome>> futures;
  for (int i = 0; i < 8; ++i) {
    futures.push_back(asio::co_spawn(rt.context(), client.send(get(box.base_url() + "/slow")), asio::use_future));
  }
  const auto start = std::chrono::steady_clock::now();
  for (auto& f : futures) {
    auto out = f.get();
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(out->body, "slow");
  }
  // Not one after another.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 700ms);
  EXPECT_EQ(box.journal().size(), 8u);
}

TEST_F(HttpClientTest, ACancelledSendClosesItsConnection) {
  runtime::Runtime one{1};
  Reply slow = Reply::text(200, "late");
  slow.delay = 5s;
  box.script_always("GET", "/slow", slow);
  // Held in an optional so that the test decides when the client goes away.
  std::optional<Client> client(std::in_place);
  asio::cancellation_signal signal;
  std::promise<std::pair<bool, bool>> done;  // (threw operation_aborted, completed)
  // An aborted coroutine has no result to hand over, so the completion gets the exception and a
  // placeholder outcome, which is ignored.
  asio::co_spawn(one.context(), client->send(get(box.base_url() + "/slow")),
                 asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr e, Outcome) {
                   bool aborted = false;
                   if (e) {
                     try {
                       // An exception_ptr can only be examined by rethrowing it. Every exception
                       // is caught here, because one that escaped would skip `set_value` and leave
                       // the test waiting on the future.
                       std::rethrow_exception(e);
                     } catch (const boost::system::system_error& err) {
                       aborted = err.code() == asio::error::operation_aborted;
                     } catch (...) {
                     }
                   }
                   done.set_value({aborted, true});
                 }));
  // Cancelling earlier might hit the send before it has a connection, and there would be none to
  // see closed.
  ASSERT_TRUE(box.wait_requests(1, 5s));
  const auto start = std::chrono::steady_clock::now();
  // A cancellation signal is not thread-safe, so it is emitted on the context that runs the
  // coroutine, not from the test thread.
  asio::post(one.context(), [&] { signal.emit(asio::cancellation_type::terminal); });
  auto result = done.get_future().get();
  EXPECT_TRUE(result.first);
  EXPECT_TRUE(box.wait_closed_by_peer(1, 3s));
  // Staying under 3 s, with the reply delayed by 5 s, shows that the cancel ended the transfer and
  // not the reply.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  // The client is kept until here, so the close seen above comes from the cancelled send and not
  // from the pool being torn down.
  client.reset();
}

TEST_F(HttpClientTest, AClientDroppedMidTransferStillCompletes) {
  Reply slow = Reply::text(200, "done");
  slow.delay = 100ms;
  box.script_always("GET", "/slow", slow);
  std::future<Outcome> f;
  {
    Client client;
    // The awaitable is lazy and may start only after the block has ended. That works because the
    // operation holds the shared pool and never refers back to the `Client`.
    f = asio::co_spawn(rt.context(), client.send(get(box.base_url() + "/slow")), asio::use_future);
  }
  auto out = f.get();
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->body, "done");
}

}  // namespace
}  // namespace platform::http_client

namespace platform::http_client {
namespace {

// Redirects limited to this machine: a Location elsewhere fails the request
// before anything is sent there; loopback names and addresses are followed.
TEST_F(HttpClientTest, LoopbackOnlyRedirects) {
  const std::string port1 = std::to_string(box.port(1));
  box.script_always("GET", "/final", Reply::text(200, "there"), 1);
  // Plain http has to be allowed here, or those locations would be refused for their scheme and
  // the host check would not be what is tested.
  Options options = http_redirects();
  options.redirect_loopback_only = true;
  Client client(options);
  // One refused name merely begins with the loopback address, which a prefix comparison would let
  // through. The https location shows that an accepted scheme does not excuse a foreign host.
  const std::pair<std::string, bool> cases[] = {
      {"http://127.0.0.1:" + port1 + "/final", true},
      {"http://localhost:" + port1 + "/final", true},
      {"/final-here", false},  // relative: the same loopback origin (answers 404)
      {"http://203.0.113.9/final", false},
      {"http://127.0.0.1.example.com:" + port1 + "/final", false},
      {"https://example.com/final", false},
  };
  for (const auto& [location, followed] : cases) {
    box.script("GET", "/go", Reply::redirect(302, location));
    auto out = send(rt, client, get(box.base_url() + "/go"));
    // Tested before `followed` is looked at: the relative location is followed, but nothing is
    // scripted there, and the 404 proves that the request went back to the box.
    if (location == "/final-here") {
      ASSERT_TRUE(out) << out.error().message;
      EXPECT_EQ(out->status, 404);
    } else if (followed) {
      ASSERT_TRUE(out) << location << ": " << out.error().message;
      EXPECT_EQ(out->body, "there");
    } else {
      ASSERT_FALSE(out) << location;
      EXPECT_EQ(out.error().message, "redirect to a host other than this machine refused");
    }
  }
}

// The no-progress limit ends a silent reply; a slow one that keeps moving
// is read whole.
TEST_F(HttpClientTest, NoProgressLimit) {
  Options options;
  // Far below the 3 s of silence, yet three times the 100 ms gap between the slow reply's pieces.
  // That reply takes about 1 s in all, so a limit on total time would wrongly end it.
  options.stall_timeout = std::chrono::milliseconds(300);
  Client client(options);
  Reply silent = Reply::text(200, "late");
  silent.delay = 3s;
  box.script("GET", "/silent", silent);
  auto out = send(rt, client, get(box.base_url() + "/silent"));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().message, "no data moved for 300 ms");
  EXPECT_TRUE(out.error().timed_out);

  Reply slow = Reply::text(200, std::string(10, 's'));
  slow.piece_bytes = 1;
  slow.piece_delay = 100ms;  // 1 s in all
  box.script("GET", "/slow", slow);
  out = send(rt, client, get(box.base_url() + "/slow"));
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->body, std::string(10, 's'));
}

// A streamed body comes whole through a reader that falls behind (the
// transfer pauses and goes on), a failure status is read whole instead, and
// a reader that stops early closes the connection.
TEST_F(HttpClientTest, StreamedBodies) {
  Reply big;
  big.status = 200;
  // Eight full buffers and 7 bytes, 2097159 in all: too much to be held at once, so the transfer
  // has to wait for the reader, and not a multiple of the buffer size.
  big.generated_length = 8 * kStreamBuffer + 7;
  big.chunked = true;
  box.script("GET", "/big", big);
  box.script("GET", "/missing", Reply::text(404, "no such file"));
  Reply endless = big;
  // 1 GiB, so that the transfer is very unlikely to be finished when the reader stops.
  endless.generated_length = std::uint64_t{1} << 30;
  box.script("GET", "/endless", endless);
  Client client;
  // The coroutine uses the closure's captures, so the closure must outlive it; it does, as a named
  // local that `block_on` waits for. `path` is taken by value and lives in the coroutine frame.
  auto read_all = [&](std::string path) -> asio::awaitable<std::pair<std::uint64_t, bool>> {
    Request req = get(box.base_url() + path);
    req.stream_success_body = true;
    auto sending = client.send(std::move(req));
    auto out = co_await std::move(sending);
    if (!out || !out->stream) co_return std::pair<std::uint64_t, bool>{0, false};
    const auto ex = co_await asio::this_coro::executor;
    asio::steady_timer pause(ex, 50ms);
    auto waiting = pause.async_wait(asio::use_awaitable);
    co_await std::move(waiting);  // the buffer fills meanwhile
    std::uint64_t n = 0;
    bool kept = true;
    for (;;) {
      auto next = out->stream->next();
      auto piece = co_await std::move(next);
      // The end piece carries no bytes, so returning before the count loses nothing. An error
      // midway also arrives as an end piece and makes the result false.
      if (piece.end) co_return std::pair<std::uint64_t, bool>{n, kept && !piece.error};
      // EXPECT rather than ASSERT, because a fatal assertion expands to a plain `return`, which a
      // coroutine may not contain.
      EXPECT_LE(piece.bytes.size(), kStreamBuffer);
      // The body repeats the alphabet: byte 0 is 'a', byte 25 'z', byte 26 'a' again, so a lost or
      // reordered piece breaks the match. After the first mismatch `&&` skips `n++`, so the count
      // stops there too.
      for (char c : piece.bytes) kept = kept && c == static_cast<char>('a' + n++ % 26);
    }
  };
  const auto [bytes, whole] = rt.block_on(read_all("/big"));
  EXPECT_EQ(bytes, 8 * kStreamBuffer + 7);
  EXPECT_TRUE(whole);

  // Asking for a stream does not guarantee one: for a status outside 2xx `stream` is null and the
  // text is in `body`, so callers must check before reading.
  Request missing = get(box.base_url() + "/missing");
  missing.stream_success_body = true;
  auto out = send(rt, client, missing);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->status, 404);
  EXPECT_EQ(out->stream, nullptr);
  EXPECT_EQ(out->body, "no such file");

  // Taken before the send, so that the wait below is for one further close and not for one left
  // from the requests above.
  const std::size_t closed = box.connections_closed_by_peer();
  auto first_piece_only = [&]() -> asio::awaitable<bool> {
    Request req = get(box.base_url() + "/endless");
    req.stream_success_body = true;
    auto sending = client.send(std::move(req));
    auto out = co_await std::move(sending);
    if (!out || !out->stream) co_return false;
    auto next = out->stream->next();
    auto piece = co_await std::move(next);
    co_return !piece.bytes.empty();
  };  // the stream is dropped here
  EXPECT_TRUE(rt.block_on(first_piece_only()));
  EXPECT_TRUE(box.wait_closed_by_peer(closed + 1, 10s));
}

}  // namespace
}  // namespace platform::http_client

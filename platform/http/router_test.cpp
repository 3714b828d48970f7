/*
 * Checks how the router picks a route, forms its own 404 and 405 answers, nests layers and applies
 * body limits, and how requests and responses split targets and look up headers. The router tests
 * build a Router, make a Request by hand and pass both to run(), which drives the chain to its end
 * on a private event loop, so no server or connection is set up. Routing writes the matched
 * pattern and parameters back into the Request, so results are read from it as well as from the
 * Response. Handlers and layers report through body text or through captured locals, which must
 * outlive the run.
 */
#include "platform/http/router.hpp"

#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace platform::http {
namespace {

namespace asio = boost::asio;

// Blocks until the chain has finished, then returns its response or rethrows what escaped from it.
// The request is taken by reference because callers inspect the route and parameters left in it.
Response run(const Router& router, Request& req) {
  asio::io_context ioc;
  std::optional<Response> out;
  std::exception_ptr error;
  // Asio passes a default-constructed Response along with a non-null exception, so `out` is filled
  // even on failure and `error` has to be checked first. Capturing locals by reference works
  // because ioc.run() below invokes this callback before they go out of scope.
  asio::co_spawn(ioc, router.handle(req), [&](std::exception_ptr e, Response r) {
    error = e;
    out = std::move(r);
  });
  ioc.run();
  if (error) std::rethrow_exception(error);
  return *out;
}

// The tag comes back as the body, which lets a test tell which of several matching routes ran.
Handler reply(std::string tag) {
  return [tag](Request&) -> asio::awaitable<Response> { co_return Response(200, tag); };
}

TEST(Router, MatchesLiteralsBeforeParametersAndAnswers404And405) {
  Router r;
  r.route("/", "GET", reply("root"));
  r.route("/box/upload/preflight", "POST", reply("preflight"));
  r.route("/box/upload", "POST", reply("upload"));
  r.route("/box/upload/{file_id}/preflight", "POST", reply("file-preflight"));
  r.route("/box/upload/{file_id}", "POST", reply("file-upload"));
  r.route("/box/files/{file_id}", "GET", reply("get-file"));
  r.route("/box/files/{file_id}", "DELETE", reply("delete-file"));
  r.route("/box/files/{file_id}", "PUT", reply("put-file"));
  r.route("/box/files/{file_id}/lock", "POST", reply("lock"));
  r.route("/health", "POST", reply("health"));
  // Registered before the overlapping "/a/b/d", so that pattern cannot win merely by coming first.
  // For "/a/b/d" the literal "b" is preferred to "{x}"; for "/a/b/c" the literal pattern fails at
  // its last segment, and matching must still find this one with x = "b".
  r.route("/a/{x}/c", "GET", reply("param-then-c"));
  r.route("/a/b/d", "GET", reply("literal-b-d"));

  // A null `param_name` means the request must end up with no parameters at all, and a null
  // `allow` means the header must be absent. An empty `route` goes with 404, whereas a 405 still
  // reports the matched pattern and its parameters.
  struct Case {
    const char* method;
    const char* target;
    unsigned status;
    const char* body;
    const char* route;
    const char* param_name;
    const char* param_value;
    const char* allow;
  };
  // The escaped target shows that segments are split before decoding: "a%20b%2Fc%zz" stays one
  // segment and becomes "a b/c%zz", its invalid escape left as it was. Lowercase "get" gets 405
  // because methods are compared with case. The allow list follows registration order, with the
  // implied HEAD right after GET.
  const Case cases[] = {
      {"GET", "/", 200, "root", "/", nullptr, nullptr, nullptr},
      {"POST", "/box/upload/preflight", 200, "preflight", "/box/upload/preflight", nullptr, nullptr, nullptr},
      {"POST", "/box/upload", 200, "upload", "/box/upload", nullptr, nullptr, nullptr},
      {"POST", "/box/upload/123/preflight", 200, "file-preflight", "/box/upload/{file_id}/preflight", "file_id",
       "123", nullptr},
      {"POST", "/box/upload/123", 200, "file-upload", "/box/upload/{file_id}", "file_id", "123", nullptr},
      {"GET", "/box/files/9", 200, "get-file", "/box/files/{file_id}", "file_id", "9", nullptr},
      {"DELETE", "/box/files/9", 200, "delete-file", "/box/files/{file_id}", "file_id", "9", nullptr},
      {"PUT", "/box/files/9?fields=name", 200, "put-file", "/box/files/{file_id}", "file_id", "9", nullptr},
      {"HEAD", "/box/files/9", 200, "get-file", "/box/files/{file_id}", "file_id", "9", nullptr},
      {"GET", "/box/files/a%20b%2Fc%zz", 200, "get-file", "/box/files/{file_id}", "file_id", "a b/c%zz", nullptr},
      {"POST", "/box/files/9/lock", 200, "lock", "/box/files/{file_id}/lock", "file_id", "9", nullptr},
      {"POST", "/box/files/9", 405, "", "/box/files/{file_id}", "file_id", "9", "GET,HEAD,DELETE,PUT"},
      {"get", "/box/files/9", 405, "", "/box/files/{file_id}", "file_id", "9", "GET,HEAD,DELETE,PUT"},
      {"GET", "/health", 405, "", "/health", nullptr, nullptr, "POST"},
      {"POST", "/health?x=1", 200, "health", "/health", nullptr, nullptr, nullptr},
      {"POST", "/health/", 404, "", "", nullptr, nullptr, nullptr},
      {"GET", "/box/files/", 404, "", "", nullptr, nullptr, nullptr},
      {"GET", "/box/files//lock", 404, "", "", nullptr, nullptr, nullptr},
      {"GET", "/nowhere", 404, "", "", nullptr, nullptr, nullptr},
      {"GET", "", 200, "root", "/", nullptr, nullptr, nullptr},
      {"GET", "/a/b/c", 200, "param-then-c", "/a/{x}/c", "x", "b", nullptr},
      {"GET", "/a/b/d", 200, "literal-b-d", "/a/b/d", nullptr, nullptr, nullptr},
      {"GET", "/a/z/d", 404, "", "", nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    // A fresh request for each case keeps the route and parameters of one match from leaking into
    // the next.
    Request req = Request::make(c.method, c.target);
    const Response res = run(r, req);
    EXPECT_EQ(res.status, c.status);
    EXPECT_EQ(res.body, c.body);
    EXPECT_EQ(req.route(), c.route);
    if (c.param_name != nullptr) {
      // ASSERT rather than EXPECT, since the next line dereferences the pointer; a failure here
      // leaves the whole test, later cases included.
      ASSERT_NE(req.param(c.param_name), nullptr);
      EXPECT_EQ(*req.param(c.param_name), c.param_value);
    } else {
      EXPECT_TRUE(req.params().empty());
    }
    if (c.allow != nullptr) {
      ASSERT_NE(res.header("Allow"), nullptr);
      EXPECT_EQ(*res.header("allow"), c.allow);
    } else {
      EXPECT_EQ(res.header("allow"), nullptr);
    }
  }
}

TEST(Router, ExplicitHeadRouteTakesPrecedenceOverGet) {
  Router r;
  r.route("/x", "GET", reply("get"));
  r.route("/x", "HEAD", reply("head"));
  Request head = Request::make("HEAD", "/x");
  EXPECT_EQ(run(r, head).body, "head");
  Request post = Request::make("POST", "/x");
  const Response res = run(r, post);
  EXPECT_EQ(res.status, 405);
  // HEAD is listed once, although both the GET route and the explicit HEAD route provide it.
  EXPECT_EQ(*res.header("allow"), "GET,HEAD");
}

// A layer that records when it enters and leaves.
Layer recorder(std::vector<std::string>& log, std::string name) {
  // `log` is held by reference, so it must outlive the router storing this layer, while `name` is
  // copied into the closure.
  return [&log, name](Request& req, Next next) -> asio::awaitable<Response> {
    log.push_back(name + ">");
    // The closing entry is written only after the inner chain has completed, so nested layers
    // close in the reverse of the order they opened.
    Response res = co_await next(req);
    log.push_back("<" + name);
    co_return res;
  };
}

TEST(Router, LayersWrapInTheOrderTheyAreAdded) {
  std::vector<std::string> log;
  Router api;
  api.route("/lint/check", "POST", [&log](Request&) -> asio::awaitable<Response> {
    log.push_back("handler");
    co_return Response(200, "checked");
  });
  // Added first, so it sits inside "trace". Being a route layer it is also missing from the 405
  // trace of the same path, which is what tells the two kinds apart below.
  api.route_layer(recorder(log, "auth"));
  api.layer(recorder(log, "trace"));
  api.route("/late", "POST", reply("late"));  // added after both layers: wrapped by neither

  Router app;
  app.route("/health", "POST", reply("ok"));
  // Has to come before the "outer" layer, which wraps only what `app` holds when it is added. The
  // merged routes keep their own layers, and "/health" gains none of them.
  app.merge(std::move(api));
  app.layer(recorder(log, "outer"));

  struct Case {
    const char* method;
    const char* target;
    unsigned status;
    std::vector<std::string> trace;
  };
  const Case cases[] = {
      {"POST", "/lint/check", 200, {"outer>", "trace>", "auth>", "handler", "<auth", "<trace", "<outer"}},
      {"GET", "/lint/check", 405, {"outer>", "trace>", "<trace", "<outer"}},
      {"POST", "/health", 200, {"outer>", "<outer"}},
      {"GET", "/health", 405, {"outer>", "<outer"}},
      {"POST", "/late", 200, {"outer>", "<outer"}},
      {"POST", "/missing", 404, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    // The cases share one log, so entries from the previous run would otherwise be compared too.
    log.clear();
    Request req = Request::make(c.method, c.target);
    EXPECT_EQ(run(app, req).status, c.status);
    EXPECT_EQ(log, c.trace);
  }
}

TEST(Router, LayerMayAnswerWithoutCallingNext) {
  bool handler_ran = false;
  Router r;
  r.route("/secret", "POST", [&](Request&) -> asio::awaitable<Response> {
    handler_ran = true;
    co_return Response(200);
  });
  r.route_layer([](Request& req, Next next) -> asio::awaitable<Response> {
    // Returning here never touches `next`, so the handler is not started. Only the presence of the
    // header is tested, which is why the value "x" is enough further down.
    if (req.header("authorization") == nullptr) co_return Response::text(401, "unauthorized");
    co_return co_await next(req);
  });

  Request denied = Request::make("POST", "/secret");
  const Response res = run(r, denied);
  EXPECT_EQ(res.status, 401);
  EXPECT_EQ(res.body, "unauthorized");
  EXPECT_EQ(*res.header("content-type"), "text/plain; charset=utf-8");
  EXPECT_FALSE(handler_ran);

  Request allowed = Request::make("POST", "/secret", {{"Authorization", "x"}});
  EXPECT_EQ(run(r, allowed).status, 200);
  EXPECT_TRUE(handler_ran);
}

TEST(Router, MergeCombinesMethodsOfTheSamePath) {
  Router a;
  a.route("/box/folders/{folder_id}", "DELETE", reply("delete"));
  Router b;
  b.route("/box/folders/{folder_id}", "PUT", reply("put"));
  a.merge(std::move(b));
  Request put = Request::make("PUT", "/box/folders/5");
  EXPECT_EQ(run(a, put).body, "put");
  Request get = Request::make("GET", "/box/folders/5");
  const Response res = run(a, get);
  EXPECT_EQ(res.status, 405);
  // The 405 answer covers the methods of both routers, those already in `a` first and the merged
  // ones after them.
  EXPECT_EQ(*res.header("allow"), "DELETE,PUT");
}

TEST(Router, RouteSetsItsBodyLimitAndReadingKeepsToIt) {
  Router r;
  auto read = [](Request& req) -> asio::awaitable<Response> {
    auto body = co_await req.read_body();
    // The body carries the limit that was exceeded, so a 413 also shows which limit applied; a
    // failure without a limit would give 400 and "0".
    if (!body) co_return Response(body.error().over_limit() ? 413 : 400, std::to_string(body.error().limit.value_or(0)));
    co_return Response(200, std::to_string(req.body_limit()) + " " + req.body());
  };
  // The limit is inclusive: the four bytes of "abcd" pass, while a declared length of 5 is refused
  // although only four bytes are there. A declared length too large for 64 bits must also give
  // 413, not 400.
  r.route("/small", "POST", read, 4);
  r.route("/default", "POST", read);
  struct Case {
    std::string target;
    std::vector<Header> headers;
    unsigned status;
    std::string body;
  };
  // Derived from the constant, so the expectations stay right if the default limit changes.
  const std::string default_limit = std::to_string(kDefaultMaxBodyBytes);
  const Case cases[] = {
      {"/small", {}, 200, "4 abcd"},
      {"/small", {{"Content-Length", "5"}}, 413, "4"},
      {"/small", {{"content-length", "99999999999999999999999"}}, 413, "4"},
      {"/default", {{"Content-Length", "5"}}, 200, default_limit + " abcd"},
      {"/default", {{"Content-Length", std::to_string(kDefaultMaxBodyBytes + 1)}}, 413, default_limit},
  };
  for (const Case& c : cases) {
    // Marked unread, so that reading judges the declared length first.
    Request req = Request::make("POST", c.target, c.headers, "abcd");
    req.set_body_complete(false);
    Response res = run(r, req);
    EXPECT_EQ(res.status, c.status) << c.target;
    EXPECT_EQ(res.body, c.body) << c.target;
  }
}

TEST(Request, SplitsTargetAndFindsHeaders) {
  struct Case {
    const char* target;
    const char* path;
    const char* query;
    bool has_query;
  };
  // "/a?" and "/a" would both have an empty query, so has_query() is what separates them. An
  // absolute target loses its scheme and authority in path(), and a missing path becomes "/",
  // while target() keeps the text as received.
  const Case cases[] = {
      {"/a/b?x=1&y=2", "/a/b", "x=1&y=2", true},
      {"/a?", "/a", "", true},
      {"?q", "/", "q", true},
      {"", "/", "", false},
      {"/plain", "/plain", "", false},
      {"http://127.0.0.1:8080/abs?z", "/abs", "z", true},
      {"http://127.0.0.1:8080", "/", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    Request req = Request::make("GET", c.target);
    EXPECT_EQ(req.target(), c.target);
    EXPECT_EQ(req.path(), c.path);
    EXPECT_EQ(req.query(), c.query);
    EXPECT_EQ(req.has_query(), c.has_query);
  }

  Request req = Request::make("POST", "/", {{"Authorization", "first"}, {"X-Other", "o"}, {"authorization", "second"}});
  ASSERT_NE(req.header("AUTHORIZATION"), nullptr);
  // Lookup ignores case and returns the first of the repeated fields; the second is still stored,
  // hence the count of three.
  EXPECT_EQ(*req.header("AUTHORIZATION"), "first");
  EXPECT_EQ(req.header("missing"), nullptr);
  EXPECT_EQ(req.headers().size(), 3u);
  // A moved request keeps its target split.
  Request moved = std::move(req);
  // A split kept as pointers into the old target string might not survive the move, especially for
  // a target this short, which strings commonly store inside the object itself.
  EXPECT_EQ(moved.path(), "/");
}

TEST(Response, SetHeaderReplacesEveryFieldOfThatName) {
  Response res;
  res.add_header("X-A", "1");
  res.add_header("x-a", "2");
  res.add_header("X-B", "b");
  res.set_header("X-a", "3");
  // Both spellings of X-A give way to a single field, so three fields become two; the unrelated
  // X-B must remain.
  ASSERT_EQ(res.headers.size(), 2u);
  EXPECT_EQ(*res.header("x-a"), "3");
  EXPECT_EQ(*res.header("x-b"), "b");
}

}  // namespace
}  // namespace platform::http

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "nima-server/app.hpp"
#include "nima-server/trace_layer.hpp"

namespace nima_server {
namespace {

namespace http = platform::http;

TEST(ParsePortTest, Table) {
  struct Case {
    std::vector<std::string> args;
    std::uint16_t port;
  };
  const Case cases[] = {
      {{"nima-server"}, 50051},
      {{"nima-server", "8080", "--enable-box-integration"}, 8080},
      {{"nima-server", "--enable-box-integration"}, 50051},
      {{"nima-server", "+8080"}, 8080},
      {{"nima-server", "0080"}, 80},
      {{"nima-server", "65535"}, 65535},
      {{"nima-server", "65536"}, 50051},
      {{"nima-server", "99999999999999999999"}, 50051},
      {{"nima-server", "-1"}, 50051},
      {{"nima-server", "80a"}, 50051},
      {{"nima-server", "80 "}, 50051},
      {{"nima-server", ""}, 50051},
      {{"nima-server", "+"}, 50051},
      {{"nima-server", "0"}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_port(c.args), c.port) << (c.args.size() > 1 ? c.args[1] : "");
}

TEST(FlagTest, ExactWholeArgument) {
  std::vector<std::string> args{"nima-server", "--Enable-Tarn", "-enable-tarn", "--enable-tarn=1", "x"};
  EXPECT_FALSE(has_flag(args, "--enable-tarn"));
  args.push_back("--enable-tarn");
  EXPECT_TRUE(has_flag(args, "--enable-tarn"));
}

TEST(ArgumentWarningsTest, Table) {
  const std::string flags = "(--enable-tarn, --enable-box-integration)";
  const std::string not_port_or_flag = ": not a port (0 to 65535) or a known flag " + flags + "; listening on 50051";
  const std::string not_flag = ": not a known flag " + flags + "; starting without it";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      // What the service reads: no word.
      {{"nima-server"}, {}},
      {{}, {}},
      {{"nima-server", "8080"}, {}},
      {{"nima-server", "+8080"}, {}},
      {{"nima-server", "0"}, {}},  // the system chooses the port
      {{"nima-server", "65535"}, {}},
      {{"nima-server", "--enable-tarn"}, {}},
      {{"nima-server", "--enable-box-integration", "--enable-tarn"}, {}},
      {{"nima-server", "8080", "--enable-box-integration", "--enable-tarn", "--enable-tarn"}, {}},
      // Argument 1 that is neither a port nor a flag.
      {{"nima-server", "--help"}, {"ignoring argument \"--help\"" + not_port_or_flag}},
      {{"nima-server", "abc"}, {"ignoring argument \"abc\"" + not_port_or_flag}},
      {{"nima-server", "70000"}, {"ignoring argument \"70000\"" + not_port_or_flag}},
      {{"nima-server", "-1"}, {"ignoring argument \"-1\"" + not_port_or_flag}},
      {{"nima-server", ""}, {"ignoring argument \"\"" + not_port_or_flag}},
      {{"nima-server", "--enable-tranz"}, {"ignoring argument \"--enable-tranz\"" + not_port_or_flag}},
      // Later arguments that are not flags.
      {{"nima-server", "0", "--enable-tranz"}, {"ignoring argument \"--enable-tranz\"" + not_flag}},
      {{"nima-server", "8080", "--Enable-Tarn", "-enable-tarn", "--enable-tarn=1"},
       {"ignoring argument \"--Enable-Tarn\"" + not_flag, "ignoring argument \"-enable-tarn\"" + not_flag,
        "ignoring argument \"--enable-tarn=1\"" + not_flag}},
      {{"nima-server", "8080", "--help"}, {"ignoring argument \"--help\"" + not_flag}},
      // A port after argument 1 is not read.
      {{"nima-server", "--enable-tarn", "8080"},
       {"ignoring argument \"8080\": only the first argument is read as the port; listening on 50051"}},
      {{"nima-server", "8080", "9090"},
       {"ignoring argument \"9090\": only the first argument is read as the port; listening on 8080"}},
      {{"nima-server", "0", "9090"},
       {"ignoring argument \"9090\": only the first argument is read as the port; listening on a port the system "
        "chooses"}},
      // Both kinds at once, in argument order; a line break is escaped.
      {{"nima-server", "abc", "--enable-box-integration", "x\ny"},
       {"ignoring argument \"abc\"" + not_port_or_flag, "ignoring argument \"x\\ny\"" + not_flag}},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    EXPECT_EQ(argument_warnings(c.args), c.warnings) << shown;
  }
}

TEST(TraceContextTest, Traceparent) {
  std::string good = "00-0af7651916cd43dd8448eb211c80319c-b7ad6b7169203331-01";
  auto ctx = trace_layer::extract_context(&good, nullptr);
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->trace_id[0], 0x0a);
  EXPECT_EQ(ctx->span_id[7], 0x31);
  EXPECT_EQ(ctx->flags, 1);
  for (std::string bad : {"", "00-0af7651916cd43dd8448eb211c80319c-b7ad6b7169203331",
                          "00-00000000000000000000000000000000-b7ad6b7169203331-01",
                          "00-0af7651916cd43dd8448eb211c80319c-0000000000000000-01",
                          "ff-0af7651916cd43dd8448eb211c80319c-b7ad6b7169203331-01",
                          "00-0AF7651916CD43DD8448EB211C80319C-b7ad6b7169203331-01",
                          "00-0af7651916cd43dd8448eb211c80319c-b7ad6b7169203331-01-extra"}) {
    EXPECT_FALSE(trace_layer::extract_context(&bad, nullptr)) << bad;
  }
  EXPECT_FALSE(trace_layer::extract_context(nullptr, nullptr));
}

http::Response run(const http::Router& router, http::Request req) {
  boost::asio::io_context ioc;
  auto fut = boost::asio::co_spawn(
      ioc, [&]() -> boost::asio::awaitable<http::Response> { co_return co_await router.handle(req); },
      boost::asio::use_future);
  ioc.run();
  return fut.get();
}

TEST(RouterAssemblyTest, HealthOpenApiGuardedUnknownPaths404) {
  auto state = std::make_shared<AppState>();
  state->cancel_registry = std::make_shared<CancelRegistry>();
  auto nonce = std::make_shared<const std::string>(std::string(64, 'f'));
  http::Router router = build_router(state, nonce);

  auto health = run(router, http::Request::make("POST", "/health"));
  EXPECT_EQ(health.status, 200u);
  EXPECT_EQ(health.body, R"({"ok":true})");
  ASSERT_NE(health.header("content-type"), nullptr);
  EXPECT_EQ(*health.header("content-type"), "application/json");

  EXPECT_EQ(run(router, http::Request::make("GET", "/health")).status, 405u);
  EXPECT_EQ(run(router, http::Request::make("POST", "/nope")).status, 404u);
}

TEST(RouterAssemblyTest, CancelledIdsArePreCancelledBeforeAnyWork) {
  // The lint state is absent: a pre-cancelled request must never reach it.
  auto state = std::make_shared<AppState>();
  state->cancel_registry = std::make_shared<CancelRegistry>();
  auto nonce = std::make_shared<const std::string>(std::string(64, 'a'));
  http::Router router = build_router(state, nonce);
  std::vector<http::Header> headers{{"Authorization", "Bearer " + *nonce}, {"Content-Type", "application/json"}};
  struct Case {
    const char* path;
    const char* body;
    const char* reply;
  };
  const Case cases[] = {
      {"/lint/check", R"({"lintId":"gone","texts":["a"]})", R"({"status":"cancelled"})"},
      {"/lint/youjiyougo", R"({"lintId":"gone","texts":["a"]})", R"({"status":"cancelled"})"},
      {"/prh/check", R"({"lintId":"gone","texts":["a"]})", R"({"status":"cancelled"})"},
      {"/search", R"({"searchId":"gone","pattern":"p","paths":["/nonexistent"]})", R"({"status":"cancelled"})"},
  };
  for (const auto& c : cases) {
    state->cancel_registry->cancel("gone");  // an abandoned request with this id has set the flag
    auto r = run(router, http::Request::make("POST", c.path, headers, c.body));
    EXPECT_EQ(r.status, 200u) << c.path;
    EXPECT_EQ(r.body, c.reply) << c.path;
    EXPECT_FALSE(state->cancel_registry->contains("gone")) << c.path;
  }
}

}  // namespace
}  // namespace nima_server

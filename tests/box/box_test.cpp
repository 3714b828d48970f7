// The Box integration of the real server: endpoint overrides read at start.
#include <gtest/gtest.h>

#include "test-support/fake-box/fake_box.hpp"
#include "tests/harness/harness.hpp"

namespace {

using nima_test::ServerOptions;
using nima_test::ServerProcess;

// Each case runs its own server process, because the overrides come from the environment at start.
// The checks then work on the standard error text captured once the listening line has appeared.
TEST(BoxEndpointsTest, OverridesAreReadBeforeTheListeningLine) {
  fake_box::FakeBox box;
  const std::string api = box.base_url() + "/2.0";
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::vector<std::string> expected;  // in this order, all before the listening line
    std::vector<std::string> absent;
  };
  // The first case sets three variables: the accepted one is logged with its URL, the refused one
  // by name only (the newline right after the name pins that), and the empty one leaves no trace.
  const Case cases[] = {
      {{"--enable-box-integration"},
       {{"NIMA_BOX_API_BASE_URL", api},
        {"NIMA_BOX_TOKEN_URL", "https://token.example/oauth2/token"},
        {"NIMA_BOX_AUTH_URL", ""}},
       {" WARN Box endpoint override in use variable=NIMA_BOX_API_BASE_URL url=" + api,
        " WARN ignoring Box endpoint override: not a loopback URL variable=NIMA_BOX_TOKEN_URL\n"},
       {"token.example", "NIMA_BOX_AUTH_URL"}},
      // Without the Box integration nothing is read.
      {{}, {{"NIMA_BOX_API_BASE_URL", api}}, {}, {"NIMA_BOX_API_BASE_URL"}},
  };
  for (const auto& c : cases) {
    ServerOptions options;
    options.args = c.args;
    options.env = c.env;
    auto server = ServerProcess::start(options);
    // This has to be an ASSERT: without the listening line, find would give npos and every
    // position below would count as earlier.
    ASSERT_TRUE(server->wait_for_log("nima-server listening on ")) << server->stderr_text();
    const std::string err = server->stderr_text();
    const std::size_t listening = err.find("nima-server listening on ");
    std::size_t last = 0;
    for (const auto& line : c.expected) {
      const std::size_t at = err.find(line);
      ASSERT_NE(at, std::string::npos) << line << "\n" << err;
      EXPECT_LT(at, listening);
      // Each match must start no earlier than the one before, which enforces the listed order.
      EXPECT_GE(at, last);
      last = at;
    }
    for (const auto& text : c.absent) EXPECT_EQ(err.find(text), std::string::npos) << text << "\n" << err;
  }
}

}  // namespace

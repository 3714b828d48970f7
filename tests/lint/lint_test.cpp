// The lint routes through the real server with the real tokenizers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "tests/harness/harness.hpp"
#include "tests/harness/shared_server.hpp"

namespace {

using nima_test::ServerProcess;

// Requests go to a running server, and the tests compare status codes, bodies and the lines the
// server writes to stderr. Several tests search that log as one growing text, so a lint_id has to
// be distinct wherever a test looks for its absence. The log is read with wait_for_log when a line
// may still be on its way, and with stderr_text when order or absence matters. This constant is
// compared as bytes, so its key order counts as well as its nulls.
constexpr const char* kAllNull =
    R"({"active_voice":null,"document":null,"ng_word":null,"notation_unify":null,"oversight":null,)"
    R"("passive_voice":null,"reference_resolver":null,"unamiously":null,"youjiyougo":null})";

// Passing the class itself gives this suite its own instantiation of the base template, and with
// it its own static members.
class LintRouteTest : public nima_test::SharedServerTest<LintRouteTest> {};

TEST_F(LintRouteTest, StartUpLinesComeBeforeTheNonce) {
  std::string log = server_->stderr_text();
  auto a = log.find("INFO initializing vorn linter...");
  auto b = log.find("INFO initializing youjiyougo linter...");
  auto c = log.find("INFO linters initialized");
  auto d = log.find("INFO nima-server listening on");
  // find gives npos, the largest value, for a line that is not there, so a missing middle line
  // fails the comparison with the one after it.
  ASSERT_NE(a, std::string::npos) << log;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_LT(c, d);
}

TEST_F(LintRouteTest, EmptyTextListAnswersTheAllNullResult) {
  // The same request goes over HTTP/1.1 and then HTTP/2, and both must give the same bytes.
  for (bool h2 : {false, true}) {
    auto r = nima_test::post_json(*server_, "/lint/check", R"({"lintId":"t1","texts":[]})", h2);
    ASSERT_EQ(r.status, 200) << r.error;
    EXPECT_EQ(r.body, std::string(R"({"status":"success","result":)") + kAllNull + "}");
    EXPECT_EQ(r.content_type, "application/json");
  }
  EXPECT_TRUE(server_->wait_for_log("lint/check started lint_id=t1 text_count=0"));
  EXPECT_TRUE(server_->wait_for_log("lint/check completed lint_id=t1 text_count=0"));
}

TEST_F(LintRouteTest, EachRouteAnswersItsEnvelope) {
  const std::string texts = R"(["本契約は、甲と乙の間で締結される。","This Agreement is made by the Parties."])";
  struct Case {
    const char* path;
    std::string body;
    const char* started;
  };
  // The second row sends the request as an array, whose elements are taken by position: the id
  // first, then the texts. The passive-voice body has no lintId, and its log line shows none.
  const Case cases[] = {
      {"/lint/check", R"({"lintId":"c1","texts":)" + texts + "}", "lint/check started lint_id=c1 text_count=2"},
      {"/lint/check", R"(["c2",)" + texts + "]", "lint/check started lint_id=c2 text_count=2"},
      {"/lint/youjiyougo", R"({"lintId":"y1","texts":)" + texts + "}", "lint/youjiyougo started lint_id=y1 text_count=2"},
      {"/lint/passive-voice", R"({"texts":)" + texts + "}", "lint/passive-voice started text_count=2"},
  };
  for (const auto& c : cases) {
    auto r = nima_test::post_json(*server_, c.path, c.body);
    ASSERT_EQ(r.status, 200) << c.path << r.error;
    auto body = nlohmann::json::parse(r.body);
    EXPECT_EQ(body["status"], "success") << r.body;
    EXPECT_TRUE(body["result"].is_object()) << r.body;
    EXPECT_TRUE(server_->wait_for_log(c.started));
  }
  // The last row above has already used the route, so its linter must have been announced by now.
  EXPECT_TRUE(server_->wait_for_log("INFO initializing passive-voice (debug) linter..."));
  // Built once: a second request does not build it again.
  nima_test::post_json(*server_, "/lint/passive-voice", R"({"texts":["x"]})");
  std::string log = server_->stderr_text();
  auto first = log.find("initializing passive-voice (debug) linter...");
  // Searching from first + 1 skips the occurrence already found, so npos means that the line was
  // written once.
  EXPECT_EQ(log.find("initializing passive-voice (debug) linter...", first + 1), std::string::npos);
}

TEST_F(LintRouteTest, RefusedBodiesNeverReachTheHandler) {
  auto r = nima_test::post_json(*server_, "/lint/check", R"({"lintId":"refused","texts":[1]})");
  EXPECT_EQ(r.status, 422);
  // The column counts bytes from 1. In this body the opening bracket of texts is the 29th byte and
  // the number 1 the 30th.
  EXPECT_EQ(r.body,
            "Failed to deserialize the JSON body into the target type: texts[0]: invalid type: integer `1`, "
            "expected a string at line 1 column 30");
  r = nima_test::post_json(*server_, "/lint/check", R"(["a"])");
  EXPECT_EQ(r.status, 422);
  // A one-element array fills lintId and leaves texts without a value, which is noticed at the
  // closing bracket, column 5.
  EXPECT_EQ(r.body,
            "Failed to deserialize the JSON body into the target type: invalid length 1, expected struct "
            "LintCheckRequest with 2 elements at line 1 column 5");
  // A started line would carry the id, so its absence shows that the first body was turned away
  // before the check began.
  EXPECT_EQ(server_->stderr_text().find("lint_id=refused"), std::string::npos);
}

TEST_F(LintRouteTest, ClientThatGoesAwayCancelsTheCheck) {
  // A long text of many lines keeps the check busy while the client leaves;
  // the check looks at the flag before each line.
  std::string sentence = "本契約は、甲と乙の間で締結される業務委託に関する基本的な事項を定めるものとする。";
  // Each line holds 130 bytes besides its number, so 20000 lines make about 2.7 million bytes in a
  // single text.
  std::string big;
  // Every line differs, so no cached tokenization shortens the check.
  for (int i = 0; i < 20000; ++i) big += "第" + std::to_string(i) + "項　" + sentence + "\n";
  nlohmann::json req = {{"lintId", "gone-lint"}, {"texts", {big}}};
  std::string body = req.dump();
  // The request is written by hand so that the test owns the socket and can close it without
  // reading an answer. Content-Length is body.size(), which counts UTF-8 bytes as HTTP requires,
  // not characters.
  std::string raw = "POST /lint/check HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" + server_->bearer() +
                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  int fd = nima_test::raw_send(server_->port(), raw);
  ASSERT_GE(fd, 0);
  // Closing before this line appears could end the request before any check runs, and there would
  // be nothing to cancel.
  ASSERT_TRUE(server_->wait_for_log("lint/check started lint_id=gone-lint"));
  ::close(fd);
  EXPECT_TRUE(server_->wait_for_log(
      "WARN lint cancelled and cleaned up (client likely disconnected) lint_id=gone-lint"))
      << server_->stderr_text();
  // The linter is free again once the check has stopped at its next test.
  auto r = nima_test::post_json(*server_, "/lint/check", R"({"lintId":"after","texts":["次の文。"]})");
  EXPECT_EQ(r.status, 200);
  std::string log = server_->stderr_text();
  // A cancelled check must not also be logged as completed. The log is read after the later
  // request was answered, which gives such a line time to show up.
  EXPECT_EQ(log.find("lint/check completed lint_id=gone-lint"), std::string::npos);
}

}  // namespace

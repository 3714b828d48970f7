// A check the client walks away from stops inside its parsing, not after it:
// the server logs every text it starts to parse (debug level, parse target),
// so the log shows where the work ended.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <regex>
#include <string>

#include "tests/harness/harness.hpp"

namespace {

constexpr int kTexts = 2000;

// Distinct multi-line Japanese paragraphs, about 6 KB each, so that parsing
// the whole request takes well over a second.
std::vector<std::string> paragraphs() {
  const std::string sentence = "甲は、乙に対し、本契約に定める業務の遂行に必要な資料を遅滞なく提供するものとする。";
  std::vector<std::string> texts;
  texts.reserve(kTexts);
  for (int t = 0; t < kTexts; ++t) {
    std::string text;
    for (int l = 0; l < 16; ++l) {
      text += "第" + std::to_string(t) + "条第" + std::to_string(l) + "項　" + sentence + sentence + "\n";
    }
    texts.push_back(std::move(text));
  }
  return texts;
}

// Highest index of a "parsing text" line in the log, or -1.
int last_parsed_index(const std::string& log) {
  static const std::regex line("parsing text index=([0-9]+)");
  int last = -1;
  for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it) {
    last = std::max(last, std::stoi((*it)[1].str()));
  }
  return last;
}

TEST(LintCancelTest, ClosedCheckStopsBeforeItsLastTextIsParsed) {
  nima_test::ServerOptions options;
  options.env["NIMA_SERVER_LOG"] = "info,vorn_lint_core::parse=debug";
  auto server = nima_test::ServerProcess::start(options);
  ASSERT_NE(server, nullptr);

  nlohmann::json req = {{"lintId", "walked-away"}, {"texts", paragraphs()}};
  const std::string body = req.dump();
  const std::string raw = "POST /lint/check HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" +
                          server->bearer() + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  int fd = nima_test::raw_send(server->port(), raw);
  ASSERT_GE(fd, 0);
  // Leave once parsing is under way.
  ASSERT_TRUE(server->wait_for_log("parsing text index=20\n")) << server->stderr_text().substr(0, 4000);
  ::close(fd);
  ASSERT_TRUE(server->wait_for_log(
      "WARN lint cancelled and cleaned up (client likely disconnected) lint_id=walked-away"));

  // The linter is free again, and the abandoned check parsed nothing more.
  auto after = nima_test::post_json(*server, "/lint/check", R"({"lintId":"after","texts":["次の文。"]})");
  EXPECT_EQ(after.status, 200);
  const std::string log = server->stderr_text();
  const int last = last_parsed_index(log);
  EXPECT_GE(last, 20);
  EXPECT_LT(last, kTexts - 1) << "the abandoned check parsed every text";
  EXPECT_EQ(log.find("lint/check completed lint_id=walked-away"), std::string::npos);
}

}  // namespace

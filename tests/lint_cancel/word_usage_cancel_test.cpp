// A word-usage check the client walks away from stops inside the long line
// it is matching, and the next request is served. A line that long is
// checked a part of about 1 MiB at a time, and the linter logs (debug level)
// when it starts matching the lines of each part, so the log shows how far
// the work went.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <string>
#include <thread>

#include "tests/harness/harness.hpp"

namespace {

// One line of distinct contract sentences, at least `bytes` long.
std::string long_line(std::size_t bytes) {
  const std::string sentences[] = {
      "甲は、乙に対し、本契約に定める業務の遂行に必要な資料を遅滞なく提供するものとする。",
      "乙は、甲の事前の書面による承諾を得ることなく、本契約上の地位を第三者に譲渡してはならない。",
      "前項の規定にかかわらず、甲及び乙は、協議の上、これを変更することができる。",
  };
  std::string line;
  for (std::size_t n = 0; line.size() < bytes; ++n) {
    line += "第" + std::to_string(n) + "条　" + sentences[n % 3];
  }
  return line;
}

// How many times the log says the linter started matching a part's lines.
std::size_t parts_matched(const std::string& log) {
  const std::string needle = "matching lines ahead lines=";
  std::size_t count = 0;
  for (std::size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + needle.size())) ++count;
  return count;
}

TEST(WordUsageCancelTest, AbandonedLongLineStopsInsideTheLineAndTheNextRequestIsServed) {
  nima_test::ServerOptions options;
  options.env["NIMA_SERVER_LOG"] = "info,youjiyougo_linter=debug";
  auto server = nima_test::ServerProcess::start(options);
  ASSERT_NE(server, nullptr);

  // Eight parts at least, each a noticeable stretch of matching, so leaving
  // during the first one leaves most of the line unmatched.
  constexpr std::size_t kParts = 8;
  nlohmann::json req = {{"lintId", "long-line"}, {"texts", {long_line(kParts << 20), "次の文。"}}};
  const std::string body = req.dump();
  const std::string raw = "POST /lint/youjiyougo HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" +
                          server->bearer() + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  int fd = nima_test::raw_send(server->port(), raw);
  ASSERT_GE(fd, 0);
  // Leave once the first part's lines are being matched.
  ASSERT_TRUE(server->wait_for_log("matching lines ahead lines=", std::chrono::seconds(120)))
      << server->stderr_text().substr(0, 4000);
  ::close(fd);
  ASSERT_TRUE(server->wait_for_log(
      "WARN lint cancelled and cleaned up (client likely disconnected) lint_id=long-line"));

  // The linter is free again: a small check is answered in full.
  auto after = nima_test::post_json(*server, "/lint/youjiyougo", R"({"lintId":"after","texts":["。次の文"]})");
  ASSERT_EQ(after.status, 200) << after.error;
  const auto reply = nlohmann::json::parse(after.body, nullptr, false);
  ASSERT_EQ(reply.value("status", ""), "success") << after.body;
  EXPECT_EQ(reply["result"]["youjiyougo"]["lints"].size(), 1u) << after.body;
  const std::string log = server->stderr_text();
  EXPECT_EQ(log.find("lint/youjiyougo completed lint_id=long-line"), std::string::npos);
  EXPECT_NE(log.find("lint/youjiyougo completed lint_id=after"), std::string::npos);
  // The abandoned check matched the part under way when the client left,
  // perhaps the next, and no more of the line: watched for as long as a check
  // that went on would take to match several parts more.
  EXPECT_GE(parts_matched(log), 1u);
  const auto watch_until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::size_t matched = parts_matched(log);
  while (matched <= kParts / 2 && std::chrono::steady_clock::now() < watch_until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    matched = parts_matched(server->stderr_text());
  }
  EXPECT_LE(matched, kParts / 2) << server->stderr_text().substr(0, 4000);
}

}  // namespace

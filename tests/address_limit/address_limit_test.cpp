// The running service under an address-space limit (prlimit on its process,
// as an operator or a container manager puts one on): every route answers
// as before, a request too large for the limit gets its error, and the
// service goes on serving.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test-support/temp-dir/temp_dir.hpp"
#include "tests/harness/harness.hpp"

namespace {

using nima_test::ServerProcess;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// Puts a soft limit on the process's address space (the hard one stays, so
// that the limit can be raised again).
void limit_address_space(int pid, std::uint64_t bytes) {
  rlimit now{};
  ASSERT_EQ(::prlimit(pid, RLIMIT_AS, nullptr, &now), 0);
  rlimit wanted{bytes, now.rlim_max};
  ASSERT_EQ(::prlimit(pid, RLIMIT_AS, &wanted, nullptr), 0);
}

struct RouteCase {
  const char* path;
  std::string body;
};

// One request a route, each answered with a result when memory is there.
std::vector<RouteCase> route_cases(const std::string& search_folder) {
  const std::string document =
      R"({"xml":"<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>)"
      R"(<w:p><w:r><w:t>第1条（目的）</w:t></w:r></w:p><w:p><w:r><w:t>本契約は、業務委託の条件を定める。</w:t></w:r></w:p>)"
      R"(</w:body></w:document>"})";
  return {
      {"/health", ""},
      {"/lint/check",
       R"({"lintId":"1","texts":["甲及び乙は、本契約を締結する。","甲および乙は、○○までに報告する。","The Seller shall deliver the goods by [DATE]."]})"},
      {"/lint/youjiyougo", R"({"lintId":"2","texts":["受託者は、業務の斡旋を行う。"]})"},
      {"/lint/passive-voice", R"({"texts":["本件は検討される。"]})"},
      {"/prh/check", R"({"lintId":"3","texts":["資料をpdfで送って下さい。"]})"},
      {"/parse-ooxml", document},
      {"/search", R"({"searchId":"s1","pattern":"業務委託","paths":[")" + search_folder + R"("]})"},
      {"/find-numberings",
       R"({"locale":"en","paragraphs":[{"id":"p1","text":"Section 1 Definitions","parse_branch":true},)"
       R"({"id":"p2","text":"This Agreement ends as set out in Section 2.","parse_branch":true}]})"},
  };
}

// Every route answers with its result; `when` names the limit.
void expect_every_route_answers(const ServerProcess& server, const std::vector<RouteCase>& cases,
                                const std::string& when) {
  for (const RouteCase& c : cases) {
    const nima_test::Response r = nima_test::post_json(server, c.path, c.body);
    ASSERT_TRUE(r.error.empty()) << c.path << " " << when << ": no answer (" << r.error << ")";
    EXPECT_EQ(r.status, 200) << c.path << " " << when << ": " << r.body;
    const auto reply = nlohmann::json::parse(r.body, nullptr, false);
    ASSERT_FALSE(reply.is_discarded()) << c.path << " " << when << ": " << r.body;
    if (std::string(c.path) == "/health") {
      EXPECT_EQ(reply.value("ok", false), true) << when;
    } else if (std::string(c.path) == "/search") {
      EXPECT_EQ(reply.value("status", ""), "success") << when << ": " << r.body;
      EXPECT_EQ(reply.value("results", nlohmann::json::array()).size(), 1u) << when << ": " << r.body;
    } else {
      EXPECT_EQ(reply.value("status", ""), "success") << c.path << " " << when << ": " << r.body;
    }
  }
}

// A Word document of `paragraphs` empty paragraphs: a few bytes each in the
// body, far more once read.
std::string empty_paragraphs_request(std::size_t paragraphs) {
  std::string body =
      R"({"xml":"<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>)";
  body.reserve(body.size() + paragraphs * 6 + 64);
  for (std::size_t i = 0; i < paragraphs; ++i) body += "<w:p/>";
  body += R"(</w:body></w:document>"})";
  return body;
}

TEST(AddressLimit, EveryRouteAnswersAndARequestTooLargeGetsItsError) {
#ifdef NIMA_SANITIZED
  GTEST_SKIP() << "a sanitizer's shadow memory takes far more addresses than any limit here";
#endif
  const nima_test::TempDir temp("nima-address-limit");
  temp.write("contract.txt", "本契約は、業務委託の条件を定める。\n");
  const std::string rules = temp.write(
      "prh-rules.json",
      R"({"rules":[{"expected":"ください","pattern":"下さい","prh":"補助動詞は仮名で書きます。"},{"expected":"PDF"}]})");
  // Every request is traced, as in production: the exporter (its collector
  // not listening) must survive allocations of its own that fail while the
  // request too large below holds all the room.
  auto server = ServerProcess::start();
  ASSERT_TRUE(server);
  const nima_test::Response initialized =
      nima_test::post_json(*server, "/prh/initialize", R"({"path":")" + rules + R"("})");
  ASSERT_EQ(initialized.body, R"({"status":"success"})");
  const std::vector<RouteCase> cases = route_cases(temp.path().string());
  expect_every_route_answers(*server, cases, "before any limit");

  for (const std::uint64_t limit : {6 * kGiB, 64 * kGiB}) {
    limit_address_space(server->pid(), limit);
    const std::string when = "under " + std::to_string(limit / kGiB) + " GiB";
    expect_every_route_answers(*server, cases, when);
    ASSERT_TRUE(server->running()) << when;
  }

  // A limit only a little above what the service maps now, and a document
  // that takes some 4 GB of addresses once read: that request fails with its
  // error, and every route answers again once there is room.
  const long mapped_kb = nima_test::status_kb(server->pid(), "VmSize");
  ASSERT_GT(mapped_kb, 0);
  limit_address_space(server->pid(), static_cast<std::uint64_t>(mapped_kb) * 1024 + 2560 * kMiB);
  const nima_test::Response too_large = nima_test::post_json(*server, "/parse-ooxml", empty_paragraphs_request(40'000'000));
  ASSERT_TRUE(too_large.error.empty()) << "no answer: " << too_large.error;
  EXPECT_EQ(too_large.status, 200);
  EXPECT_EQ(too_large.body, R"({"status":"error","message":"XML parse error: out of memory"})");
  ASSERT_TRUE(server->running());
  EXPECT_EQ(nima_test::post_json(*server, "/health", "").body, R"({"ok":true})");

  limit_address_space(server->pid(), 6 * kGiB);
  expect_every_route_answers(*server, cases, "under 6 GiB after a request too large");
  ASSERT_TRUE(server->running());
}

}  // namespace

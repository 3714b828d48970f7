// /tarn/parse against what one request can cost: hostile texts answered
// within a peak resident memory bounded by their request and reply, a reply
// past its limit refused with a clear error, a parse whose client went away
// stopped while the next request is served, and concurrent parses answering
// as one alone. The memory rows read the server's peak resident memory
// (VmHWM) and are skipped in sanitizer builds.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "law-links/test-support/config_builder.hpp"
#include "tests/harness/harness.hpp"
#include "tests/law-links/install.hpp"
#include "tests/law-links/suite.hpp"

namespace {

using nima_test::ServerProcess;
using law_links_e2e::Install;

constexpr const char* kOwnLaw = "H503123450035";
constexpr std::size_t kMiB = std::size_t{1} << 20;
// The reply limit the route states.
constexpr std::size_t kReplyLimit = 64 * kMiB;

// A field of /proc/<pid>/status in kB ("VmHWM", "VmRSS").
long status_kb(int pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Lowers the process's recorded peak to its present resident memory.
bool reset_peak(int pid) {
  std::ofstream out("/proc/" + std::to_string(pid) + "/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

std::string body(const std::string& text) {
  return nlohmann::json{{"parseText", text}, {"jkgStyle", ""}, {"naiyoGzYmd", "5060501"}, {"houCd", kOwnLaw}}.dump();
}

class LawLinksBoundsTest : public law_links_e2e::ServerSuite {
 protected:
  static void SetUpTestSuite() { start_server(law_links::test_config::realistic_trk_config(), {{"NIMA_SERVER_LOG", "info"}}); }
  static void TearDownTestSuite() { stop_server(); }
};

// Each hostile text is answered by a server of its own, and the server's
// peak resident memory during the request grows by at most its request
// factor times the request plus kReplyFactor times the reply (a refused
// reply counting as the limit it reached) plus 64 MiB. The request factor
// is that of one paragraph made of brackets or references only: the
// article-text reader keeps a token record of 80 bytes for each of them
// (5 MiB of （ grow the peak by about 185 MiB). References inside nested
// brackets cost more: the link of the reference before each open bracket is
// held until the bracket closes, about 0.7 KiB with its tokens for every 24
// bytes of text.
constexpr std::size_t kRequestFactor = 30;
constexpr std::size_t kNestedReferencesRequestFactor = 80;
constexpr std::size_t kReplyFactor = 2;

struct Hostile {
  std::string name;
  std::string text;
  bool too_large;  // answered with the reply-limit error
  std::size_t request_factor = kRequestFactor;
};

std::vector<Hostile> hostile_texts() {
  const std::string defined = "地方自治法（昭和二十二年法律第六十七号。以下「法」という。）\n";
  std::string definitions;
  for (int n = 0; n < 10000; ++n) {
    const std::string name = "法" + std::to_string(n);
    definitions += "地方自治法（以下「" + name + "」という。）" + name + "第一条。\n";
  }
  // Each article defines an abbreviation for itself (この条) and one for
  // the supplementary provisions, which hold as many paragraphs.
  std::string scoped;
  for (int n = 1; n <= 5000; ++n) {
    const std::string k = std::to_string(n);
    scoped += "第" + k + "条　地方自治法（以下この条において「甲" + k + "」という。）及び地方自治法（以下附則において「乙" + k +
              "」という。）甲" + k + "\n";
  }
  scoped += "附　則\n";
  for (int n = 1; n <= 5000; ++n) scoped += "乙" + std::to_string(n) + "及び甲" + std::to_string(n) + "\n";
  // Chapters of ten articles; each article defines an abbreviation for its
  // chapter and one for itself and the two articles after it, and uses both.
  std::string ranged;
  for (int n = 1; n <= 5000; ++n) {
    const std::string k = std::to_string(n);
    if (n % 10 == 1) ranged += "第" + std::to_string(n / 10 + 1) + "章　総則\n";
    ranged += "第" + k + "条　地方自治法（以下この章において「甲" + k + "」という。）及び地方自治法（以下第" + k + "条から第" +
              std::to_string(n + 2) + "条までにおいて「乙" + k + "」という。）甲" + k + "\n２　乙" + k + "及び甲" + k + "\n";
  }
  return {
      {"1 MiB of 前条", "第一条　甲\n第二条　" + repeat("前条", kMiB / 6), true},
      {"5 MiB of 法第一条、", defined + "第一条　" + repeat("法第一条、", 5 * kMiB / 15), true},
      // Run together, each 法 but the first ends the word before it: the
      // name of a law the configuration does not know, whose articles are
      // never linked.
      {"5 MiB of 法第一条 run together", defined + "第一条　" + repeat("法第一条", 5 * kMiB / 12), false},
      {"5 MiB of unclosed （ after a title", "第一条　地方自治法" + repeat("（", 5 * kMiB / 3), false},
      {"200,000 同", "第一条　" + repeat("同", 200000), false},
      {"10,000 nested （",
       "第一条　地方自治法（昭和二十二年法律第六十七号。以下第一条" + repeat("（", 10000) + repeat("）", 10000) +
           "において「法」という。）\n法",
       false},
      {"100,000 references in nested brackets, each closed before a number referring back",
       "第一条　" + repeat("第二条（", 100000) + "第三条" + repeat("）第二項", 100000), false,
       kNestedReferencesRequestFactor},
      {"10,000 abbreviation definitions, one a line", definitions, false},
      {"10,000 scoped definitions over 10,000 paragraphs", scoped, false},
      {"10,000 definitions scoped to a chapter or a range of articles over 10,000 paragraphs", ranged, false},
      // Links to an article the text does not hold never reach the reply:
      // each leaves the parse's working list once no later reference can
      // refer back to it, so that the paragraph does not hold them all.
      {"200,000 references to a missing article", "第一条　" + repeat("第九十九条、", 200000), false},
      // A look-back word (同条) at the end keeps within its reach only the
      // last link of each kind it tells apart, not every earlier link.
      {"200,000 references to a missing article, then 同条", "第一条　" + repeat("第九十九条、", 200000) + "同条", false},
      // An open bracket keeps only the reference before it within reach.
      {"200,000 references to a missing article inside an unclosed bracket",
       "第一条　第二条（" + repeat("第九十九条、", 200000), false},
  };
}

TEST(LawLinksBounds, HostileTextsAreAnsweredWithinTheirMemoryBound) {
  NIMA_TEST_MEASURES_MEMORY();
  const Install install(law_links::test_config::realistic_trk_config());
  for (const Hostile& h : hostile_texts()) {
    auto server = install.start({{"NIMA_SERVER_LOG", "warn"}});
    // One small parse first: what every parse builds once is not the text's.
    ASSERT_EQ(nima_test::post_json(*server, "/tarn/parse", body("第一条　地方自治法第一条")).status, 200);
    const std::string request = body(h.text);
    ASSERT_TRUE(reset_peak(server->pid()));
    const long before_kb = status_kb(server->pid(), "VmRSS");
    const auto started = std::chrono::steady_clock::now();
    auto r = nima_test::post_json(*server, "/tarn/parse", request);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const long peak_kb = status_kb(server->pid(), "VmHWM");
    ASSERT_EQ(r.status, 200) << h.name << ": " << r.error;
    if (h.too_large) {
      EXPECT_EQ(r.body, R"({"status":"error","message":"reply too large: the links of the text need more than )" +
                            std::to_string(kReplyLimit) + R"( bytes; parse a shorter text"})")
          << h.name;
    } else {
      EXPECT_EQ(r.body.rfind(R"({"status":"success","result":[{"paragraphs":[)", 0), 0u) << h.name;
      EXPECT_LE(r.body.size(), kReplyLimit) << h.name;
    }
    const long grown_kb = peak_kb - before_kb;
    const std::size_t reply = h.too_large ? kReplyLimit : r.body.size();
    const long bound_kb =
        static_cast<long>((h.request_factor * request.size() + kReplyFactor * reply) / 1024) + 64 * 1024;
    EXPECT_LE(grown_kb, bound_kb) << h.name << ": request " << request.size() << " bytes, reply " << r.body.size()
                                  << " bytes";
    std::cout << "[ bounds   ] " << h.name << ": request " << request.size() / 1024 << " KiB, reply "
              << r.body.size() / 1024 << " KiB, peak grew " << grown_kb << " KiB (bound " << bound_kb << " KiB), "
              << seconds << " s\n";
  }
}

// Lines enough for a parse of several seconds, each with references.
std::string long_ordinance(std::size_t bytes) {
  std::string text;
  for (int k = 1; text.size() < bytes; ++k)
    text += "第" + std::to_string(k) + "条　前条及び次条の規定により、地方自治法第二条の規定を適用する。\n";
  return text;
}

// A client that goes away stops its parse at the next paragraph, and the
// next request is answered.
TEST_F(LawLinksBoundsTest, AClientThatGoesAwayStopsItsParse) {
  const std::string request = body(long_ordinance(3 * kMiB));
  const std::string head = "POST /tarn/parse HTTP/1.1\r\nHost: 127.0.0.1\r\n" + server().bearer() +
                           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(request.size()) +
                           "\r\n\r\n";
  const int fd = nima_test::raw_send(server().port(), head + request);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(server().wait_for_log("tarn/parse started text_len="));
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  EXPECT_TRUE(server().wait_for_log("tarn/parse cancelled (client likely disconnected)"));
  EXPECT_TRUE(server().wait_for_log("tarn/parse stopped: its client went away"));
  // It stopped before the end of the text.
  const std::string log = server().stderr_text();
  const auto at = log.find("tarn/parse stopped: its client went away linked=");
  ASSERT_NE(at, std::string::npos) << log;
  std::size_t linked = 0, paragraphs = 0;
  ASSERT_EQ(std::sscanf(log.c_str() + at, "tarn/parse stopped: its client went away linked=%zu paragraphs=%zu", &linked,
                        &paragraphs),
            2);
  EXPECT_LT(linked, paragraphs);
  auto r = nima_test::post_json(server(), "/tarn/parse", body("第一条　甲"));
  EXPECT_EQ(r.body.rfind(R"({"status":"success")", 0), 0u) << r.body;
}

// Parses of different clients run at once and answer as each alone.
TEST_F(LawLinksBoundsTest, ConcurrentParsesAnswerAsAlone) {
  std::vector<std::string> requests;
  for (const std::size_t bytes : {40 * 1024, 60 * 1024, 80 * 1024, 100 * 1024})
    requests.push_back(body(long_ordinance(bytes)));
  std::vector<std::string> alone;
  for (const std::string& request : requests) alone.push_back(nima_test::post_json(server(), "/tarn/parse", request).body);
  for (int round = 0; round < 2; ++round) {
    std::vector<std::future<nima_test::Response>> replies;
    for (const std::string& request : requests)
      replies.push_back(std::async(std::launch::async, [&request] {
        return nima_test::post_json(server(), "/tarn/parse", request);
      }));
    for (std::size_t k = 0; k < replies.size(); ++k) {
      auto r = replies[k].get();
      EXPECT_EQ(r.body, alone[k]) << "request " << k;
    }
  }
  EXPECT_EQ(alone[0].rfind(R"({"status":"success")", 0), 0u);
}

}  // namespace

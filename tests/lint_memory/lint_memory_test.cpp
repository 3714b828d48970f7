// The memory of a lint request and the long lines it holds, through the real
// server: a text of 20 MB (Japanese, and English on /lint/check), as one line
// or as many, takes at most a stated
// multiple of its size at its peak (VmHWM, skipped in sanitizer builds) while
// a small request sent meanwhile is answered; a line too long to check whole
// is checked in pieces whose findings lie where a short line has them, and a
// stretch with no place to cut it is left unchecked with a warning; bursts of
// real-sized contracts leave the idle service near its size before them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test-support/temp-dir/temp_dir.hpp"
#include "bench/lint/contract.hpp"
#include "tests/harness/harness.hpp"

namespace {

using json = nlohmann::json;
using nima_test::ServerProcess;

constexpr std::size_t kTextBytes = 20'000'000;

// Contract lines (each a sentence or clause of a real-looking contract).
// The first 600 only: fewer distinct lines than the word-usage linter
// remembers, so that the many-lines case measures memory, not matching.
std::vector<std::string> contract_lines() {
  std::ifstream in(CONTRACT_LINES_FILE, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line) && lines.size() < 600) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// English contract lines: defined terms and their later uses.
std::vector<std::string> english_contract_lines() {
  std::vector<std::string> lines;
  for (int party = 0; party < 600; party += 10) {
    const std::string name = "Party " + std::to_string(party);
    lines.push_back("Company number " + std::to_string(party) + " (the \"" + name + "\") agrees to the terms of this Agreement.");
    lines.push_back("The " + name + " shall pay the purchase price within thirty days after delivery of the goods.");
    lines.push_back("Any notice given by the " + name + " under this Agreement must be in writing.");
    lines.push_back("The \"Confidential Information\" of the " + name + " means all data it discloses.");
  }
  return lines;
}

// About `bytes` of contract text: the lines joined by line breaks, or all in one line.
std::string contract_text(std::size_t bytes, bool one_line, bool english = false) {
  const std::vector<std::string> lines = english ? english_contract_lines() : contract_lines();
  std::string text;
  text.reserve(bytes + 4096);
  while (text.size() < bytes) {
    for (const std::string& line : lines) {
      text += line;
      if (!one_line) text += '\n';
    }
  }
  return text;
}

json reply_of(const nima_test::Response& r) {
  EXPECT_EQ(r.status, 200) << r.error;
  return json::parse(r.body, nullptr, false);
}

json check(const ServerProcess& server, const std::string& route, const json& texts, const std::string& id = "m") {
  return reply_of(nima_test::post_json(server, route, json{{"lintId", id}, {"texts", texts}}.dump()));
}

// The findings of one family in a reply.
json lints_of(const json& reply, const std::string& route) {
  const json& result = reply.at("result");
  if (route == "/prh/check") return result.at("lints");
  const json& family = result.at(route == "/lint/youjiyougo" ? "youjiyougo" : "passive_voice");
  return family.is_null() ? json::array() : family.at("lints");
}

struct TempRules {
  nima_test::TempDir dir{"lint-memory"};
  std::string path = dir.write("rules.json", R"({"rules":[{"expected":"甲及び乙","pattern":"甲乙"}]})");
};

struct MemoryCase {
  const char* route;
  bool one_line;
  // Peak resident growth at most this many times the text.
  long multiple;
  bool english = false;
};

class LintMemoryTest : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(LintMemoryTest, PeakStaysWithinAMultipleOfTheTextAndASmallRequestIsAnswered) {
  NIMA_TEST_MEASURES_MEMORY();
  const MemoryCase& c = GetParam();
  auto server = ServerProcess::start();
  TempRules rules;
  if (std::string(c.route) == "/prh/check") {
    ASSERT_EQ(nima_test::post_json(*server, "/prh/initialize", json{{"path", rules.path}}.dump()).body,
              R"({"status":"success"})");
  }
  const std::string small = "本件は検討される。畳表には藺を用いる。";
  const json small_reply = check(*server, c.route, json::array({small}), "small");
  const std::string text = contract_text(kTextBytes, c.one_line, c.english);
  const long before_kb = nima_test::status_kb(server->pid(), "VmHWM");
  ASSERT_GT(before_kb, 0);

  const auto starts = [&] {
    const std::string log = server->stderr_text();
    std::size_t n = 0;
    for (std::size_t at = log.find(" started"); at != std::string::npos; at = log.find(" started", at + 1)) ++n;
    return n;
  };
  const std::size_t started_before = starts();
  auto big = std::async(std::launch::async, [&] { return check(*server, c.route, json::array({text}), "big"); });
  // A small request sent once the big one has started gets its own linter
  // and its answer.
  for (int i = 0; i < 600 && starts() == started_before; ++i) ::usleep(100'000);
  EXPECT_EQ(check(*server, c.route, json::array({small}), "small"), small_reply);
  const json reply = big.get();
  EXPECT_EQ(reply.value("status", ""), "success") << reply.dump().substr(0, 400);

  const long growth_kb = nima_test::status_kb(server->pid(), "VmHWM") - before_kb;
  const double times = static_cast<double>(growth_kb) * 1024 / static_cast<double>(text.size());
  std::printf("%s %s%s: %zu bytes, peak resident growth %ld kB (%.1f times the text)\n", c.route,
              c.english ? "English, " : "", c.one_line ? "one line" : "many lines", text.size(), growth_kb, times);
  EXPECT_LT(growth_kb * 1024, c.multiple * static_cast<long>(text.size())) << "peak resident memory growth, kB";
}

INSTANTIATE_TEST_SUITE_P(
    Routes, LintMemoryTest,
    ::testing::Values(MemoryCase{"/lint/check", true, 10}, MemoryCase{"/lint/check", false, 10},
                      MemoryCase{"/lint/check", true, 10, true}, MemoryCase{"/lint/check", false, 10, true},
                      MemoryCase{"/lint/youjiyougo", true, 10}, MemoryCase{"/lint/youjiyougo", false, 10},
                      MemoryCase{"/lint/passive-voice", true, 10}, MemoryCase{"/lint/passive-voice", false, 10},
                      MemoryCase{"/prh/check", true, 10}, MemoryCase{"/prh/check", false, 10}),
    [](const ::testing::TestParamInfo<MemoryCase>& info) {
      std::string name = info.param.route + 1;
      for (char& ch : name) {
        if (ch == '/' || ch == '-') ch = '_';
      }
      return name + (info.param.english ? "_english" : "") + (info.param.one_line ? "_one_line" : "_many_lines");
    });

class LongLineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = ServerProcess::start().release();
    rules_ = new TempRules();
    ASSERT_EQ(nima_test::post_json(*server_, "/prh/initialize", json{{"path", rules_->path}}.dump()).body,
              R"({"status":"success"})");
  }
  static void TearDownTestSuite() {
    delete server_;
    delete rules_;
  }
  static ServerProcess* server_;
  static TempRules* rules_;
};
ServerProcess* LongLineTest::server_ = nullptr;
TempRules* LongLineTest::rules_ = nullptr;

// The findings of `sentence` alone, moved `shift` characters on, for every copy.
json shifted(const json& lints, std::size_t copies, std::size_t chars_per_copy, std::size_t first = 0) {
  json out = json::array();
  for (std::size_t k = 0; k < copies; ++k) {
    for (json lint : lints) {
      lint["span"]["start"] = lint["span"]["start"].get<std::size_t>() + first + k * chars_per_copy;
      lint["span"]["end"] = lint["span"]["end"].get<std::size_t>() + first + k * chars_per_copy;
      out.push_back(std::move(lint));
    }
  }
  return out;
}

constexpr const char* kSentence = "本件は検討される。畳表には藺を用いる。甲乙が合意する。";
constexpr std::size_t kSentenceChars = 27;

TEST_F(LongLineTest, PiecesOfALongLineGiveTheFindingsOfShortLinesAtTheirPlaces) {
  // 40 kB in one line (checked in pieces cut at the sentence ends) and 64 kB
  // beyond 1 MiB of other lines (so that it is checked in parts as well).
  const std::size_t copies = 500;
  std::string line;
  for (std::size_t k = 0; k < copies; ++k) line += kSentence;
  const std::string filler = contract_text((1u << 20) + 1000, false);
  for (const std::string route : {"/lint/youjiyougo", "/lint/passive-voice", "/prh/check"}) {
    SCOPED_TRACE(route);
    const json alone = lints_of(check(*server_, route, json::array({kSentence})), route);
    ASSERT_FALSE(alone.empty());
    EXPECT_EQ(lints_of(check(*server_, route, json::array({line})), route), shifted(alone, copies, kSentenceChars));
    // The same line after a megabyte of other lines in the same text.
    const json after = lints_of(check(*server_, route, json::array({filler + line})), route);
    std::size_t filler_chars = 0;
    for (unsigned char ch : filler) filler_chars += (ch & 0xC0) != 0x80;
    json tail = json::array();
    for (const json& lint : after) {
      if (lint["span"]["start"].get<std::size_t>() >= filler_chars) tail.push_back(lint);
    }
    EXPECT_EQ(tail, shifted(alone, copies, kSentenceChars, filler_chars));
  }
}

TEST_F(LongLineTest, AStretchWithNoPlaceToCutIsLeftUncheckedWithAWarning) {
  // 20,000 characters without a sentence end, a space or a comma, then the
  // sentence: the stretch gets no findings, the sentence gets its own.
  const std::string stretch = [] {
    std::string s;
    for (int i = 0; i < 20000; ++i) s += "藺";
    return s;
  }();
  for (const std::string route : {"/lint/youjiyougo", "/lint/passive-voice", "/prh/check"}) {
    SCOPED_TRACE(route);
    const json alone = lints_of(check(*server_, route, json::array({kSentence})), route);
    const json found = lints_of(check(*server_, route, json::array({"甲乙" + stretch + "。" + kSentence})), route);
    EXPECT_EQ(found, shifted(alone, 1, kSentenceChars, 20003));
  }
  EXPECT_TRUE(server_->wait_for_log(
      "WARN a long line has a stretch with no place to cut it; the stretch is not checked line=0 bytes=60009"));
}



// Bursts of distinct real-sized contracts (one text a paragraph, as clients
// send them), each burst's documents checked at once: once a burst is
// answered and the allocator has given back what it freed, the idle service
// holds at most kIdleGrowthBytes more than before the bursts (what the idle
// linters and prh engines keep for their next request is within their one
// budget, and the parsed-block cache within its own). The last document,
// edited in one paragraph, is then answered as a fresh service answers it.
struct BurstCase {
  const char* name;
  const char* route;
  bool http2;
  std::size_t document_bytes;
  std::size_t documents;
  int bursts;
};

constexpr long kIdleGrowthBytes = 150L * 1000 * 1000;

// The resident set 5 s after the last reply (the allocator gives freed pages
// back over about a second), once it stops falling: read every half second
// until two readings are within 2 MB, or 10 s more have passed.
long settled_rss_kb(const ServerProcess& server) {
  ::sleep(5);
  long last = nima_test::status_kb(server.pid(), "VmRSS");
  for (int i = 0; i < 20; ++i) {
    ::usleep(500'000);
    const long now = nima_test::status_kb(server.pid(), "VmRSS");
    if (now <= last && last - now < 2000) return now;
    last = now;
  }
  return last;
}

json route_result(const ServerProcess& server, const std::string& route, const std::vector<std::string>& texts,
                  bool http2, const std::string& id) {
  const auto reply = nima_test::post_json(server, route, json{{"lintId", id}, {"texts", texts}}.dump(), http2);
  EXPECT_EQ(reply.status, 200) << reply.error;
  json body = json::parse(reply.body, nullptr, false);
  EXPECT_EQ(body.value("status", ""), "success") << reply.body.substr(0, 300);
  return body.is_object() ? body["result"] : json();
}

// A service ready for the route's documents (the prh rules initialised) and
// warmed by one small check.
std::unique_ptr<ServerProcess> burst_server(const BurstCase& c, const TempRules& rules) {
  auto server = ServerProcess::start();
  if (std::string(c.route) == "/prh/check") {
    EXPECT_EQ(nima_test::post_json(*server, "/prh/initialize", json{{"path", rules.path}}.dump()).body,
              R"({"status":"success"})");
  }
  route_result(*server, c.route, {"甲及び乙は、本契約を締結する。甲乙は協議する。"}, c.http2, "warm");
  return server;
}

class DocumentBurstTest : public ::testing::TestWithParam<BurstCase> {};

TEST_P(DocumentBurstTest, TheIdleServiceReturnsNearItsSizeBeforeAndAnswersAnEditAsAFreshOne) {
  NIMA_TEST_MEASURES_MEMORY();
  const BurstCase& c = GetParam();
  const TempRules rules;
  auto server = burst_server(c, rules);
  const long before_kb = settled_rss_kb(*server);
  std::vector<std::string> last;
  std::uint32_t seed = 5000;
  for (int burst = 0; burst < c.bursts; ++burst) {
    std::vector<std::vector<std::string>> docs;
    for (std::size_t d = 0; d < c.documents; ++d) docs.push_back(bench_lint::generate_prose(c.document_bytes, seed++));
    std::vector<std::future<json>> replies;
    for (std::size_t d = 0; d < docs.size(); ++d) {
      replies.push_back(std::async(std::launch::async, [&, d] {
        return route_result(*server, c.route, docs[d], c.http2, "burst-" + std::to_string(d));
      }));
    }
    for (auto& reply : replies) EXPECT_TRUE(reply.get().is_object());
    const long after_kb = settled_rss_kb(*server);
    std::printf("%s: burst %d: resident %ld kB, %+ld kB over %ld kB before\n", c.name, burst + 1, after_kb,
                after_kb - before_kb, before_kb);
    EXPECT_LE((after_kb - before_kb) * 1024, kIdleGrowthBytes) << "burst " << burst + 1;
    last = std::move(docs.back());
  }
  // The document checked last, edited in one paragraph in its middle.
  last[last.size() / 2] += "ただし、甲乙が書面により承諾した場合はこの限りでない。";
  const json edited = route_result(*server, c.route, last, c.http2, "edit");
  auto fresh = burst_server(c, rules);
  EXPECT_EQ(edited, route_result(*fresh, c.route, last, c.http2, "fresh"));
}

const auto burst_name = [](const ::testing::TestParamInfo<BurstCase>& info) { return std::string(info.param.name); };

INSTANTIATE_TEST_SUITE_P(
    RealSizes, DocumentBurstTest,
    ::testing::Values(BurstCase{"ten_1MB_http1", "/lint/check", false, 1'000'000, 10, 3},
                      BurstCase{"ten_1MB_h2c", "/lint/check", true, 1'000'000, 10, 3},
                      BurstCase{"ten_200kB_http1", "/lint/check", false, 200'000, 10, 3},
                      BurstCase{"five_4MB_h2c", "/lint/check", true, 4'000'000, 5, 2},
                      BurstCase{"twenty_3MB_http1", "/lint/check", false, 3'000'000, 20, 1},
                      BurstCase{"twenty_3MB_h2c", "/lint/check", true, 3'000'000, 20, 1},
                      BurstCase{"twenty_1MB_prh_http1", "/prh/check", false, 1'000'000, 20, 2},
                      BurstCase{"twenty_1MB_prh_h2c", "/prh/check", true, 1'000'000, 20, 2}),
    burst_name);

}  // namespace

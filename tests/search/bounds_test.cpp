// POST /search against what a request can cost: a pattern too large to
// compile, the regex library's own output, and a long pattern over a large
// text stopped by a disconnect inside the one file it is searching.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "test-support/temp-dir/temp_dir.hpp"
#include "tests/harness/harness.hpp"
#include "tests/harness/shared_server.hpp"

namespace {

namespace fs = std::filesystem;
using nima_test::ServerProcess;
using namespace std::chrono_literals;

// Is one of the process's threads running or waiting for a core? Unlike CPU
// time, this does not depend on how busy the machine is.
bool any_thread_running(int pid) {
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(tasks, ec)) {
    std::ifstream in(task.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'R') return true;
  }
  return false;
}

// Samples the threads `samples` times, 50 ms apart; true when any sample saw
// one running.
bool seen_running(int pid, int samples) {
  for (int i = 0; i < samples; ++i) {
    if (any_thread_running(pid)) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

class SearchBoundsTest : public nima_test::SharedServerTest<SearchBoundsTest> {
 protected:
  void SetUp() override { std::ofstream(root_ / "a.txt") << "a"; }

  nlohmann::json request(const std::string& id, const std::string& pattern, bool case_insensitive) const {
    return {{"searchId", id},
            {"pattern", pattern},
            {"paths", {root_.string()}},
            {"options", {{"caseInsensitive", case_insensitive}}}};
  }

  const nima_test::TempDir temp_{"nima-bounds"};
  const fs::path& root_ = temp_.path();
};

TEST_F(SearchBoundsTest, HugePatternIsRefusedWithoutHoldingMemory) {
  NIMA_TEST_MEASURES_MEMORY();
  // Beyond the route's body limit: refused before it is held.
  auto r = nima_test::post_json(*server_, "/search", request("huge-0", std::string(100u << 20, 'a'), false).dump());
  ASSERT_EQ(r.status, 413) << r.error;
  EXPECT_EQ(r.body, "Failed to buffer the request body: length limit exceeded (this route takes at most 16777216 bytes)");
  // Within it, but far beyond what a pattern may be.
  r = nima_test::post_json(*server_, "/search", request("huge-1", std::string(15u << 20, 'a'), false).dump());
  ASSERT_EQ(r.status, 200) << r.error;
  EXPECT_EQ(r.body, R"({"status":"error","message":"Failed to build regex"})");
  EXPECT_TRUE(server_->wait_for_log("search failed search_id=huge-1 error=Failed to build regex"));
  const long peak_kb = nima_test::status_kb(server_->pid(), "VmHWM");
  ASSERT_GT(peak_kb, 0);
  EXPECT_LT(peak_kb, 1L << 20) << "peak resident kB";
}

TEST_F(SearchBoundsTest, RegexLibraryWritesNothingOfItsOwn) {
  struct Case {
    std::string id;
    std::string pattern;
    bool case_insensitive;
    std::string reply;
  };
  const Case cases[] = {
      // Refused before the library sees it.
      {"quiet-1", repeat("ab", 100000), false, R"({"status":"error","message":"Failed to build regex"})"},
      // The largest pattern compiled, case folding and all.
      {"quiet-2", repeat("ab", 2900), true, R"({"status":"success","results":[)"},
  };
  for (const Case& c : cases) {
    auto r = nima_test::post_json(*server_, "/search", request(c.id, c.pattern, c.case_insensitive).dump());
    ASSERT_EQ(r.status, 200) << r.error;
    EXPECT_EQ(r.body.substr(0, c.reply.size()), c.reply) << c.id;
  }
  EXPECT_TRUE(server_->wait_for_log("search completed search_id=quiet-2"));
  const std::string log = server_->stderr_text();
  EXPECT_EQ(log.find("re2/"), std::string::npos);
  EXPECT_EQ(log.find("ShortVisit"), std::string::npos);
}

TEST_F(SearchBoundsTest, DisconnectStopsALongPatternInsideOneFile) {
  // Many partial matches alive at every byte of a 4 MiB file: many minutes of
  // work if nothing stops it.
  std::ofstream(root_ / "long.txt") << repeat("契約", (4u << 20) / 6);
  const std::string body = request("long-1", repeat("契約", 2500) + "書", true).dump();
  const std::string raw = "POST /search HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" + server_->bearer() +
                          "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  const int pid = server_->pid();
  const int fd = nima_test::raw_send(server_->port(), raw);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(server_->wait_for_log("search started search_id=long-1"));
  // The search is busy.
  ASSERT_TRUE(seen_running(pid, 40));
  ::close(fd);
  ASSERT_TRUE(server_->wait_for_log("search cancelled and cleaned up (client likely disconnected) search_id=long-1"));
  // Soon every thread of the process sleeps: no thread seen running over half
  // a second. Unhindered that takes about a second (one slice of the file);
  // the bound leaves room for a loaded machine and is still far below the
  // many minutes the whole file takes.
  bool quiet = false;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!quiet && std::chrono::steady_clock::now() < deadline) quiet = !seen_running(pid, 10);
  EXPECT_TRUE(quiet) << "the search kept working after the client left";
  EXPECT_EQ(server_->stderr_text().find("search completed search_id=long-1"), std::string::npos);
}

}  // namespace

// POST /search against what a request can cost: a pattern too large to
// compile, the regex library's own output, and a long pattern over a large
// text stopped by a disconnect inside the one file it is searching.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/harness/harness.hpp"

namespace {

namespace fs = std::filesystem;
using nima_test::ServerProcess;
using namespace std::chrono_literals;

// A field of /proc/<pid>/status in kB ("VmHWM", "VmRSS").
long status_kb(int pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// CPU time the process has used (user + system), in clock ticks.
long cpu_ticks(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream rest(stat.substr(stat.rfind(')') + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime + stime;
}

std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

class SearchBoundsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = ServerProcess::start().release(); }
  static void TearDownTestSuite() { delete server_; }
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("nima-bounds-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    std::ofstream(root_ / "a.txt") << "a";
  }
  void TearDown() override { fs::remove_all(root_); }

  nlohmann::json request(const std::string& id, const std::string& pattern, bool case_insensitive) const {
    return {{"searchId", id},
            {"pattern", pattern},
            {"paths", {root_.string()}},
            {"options", {{"caseInsensitive", case_insensitive}}}};
  }

  static ServerProcess* server_;
  fs::path root_;
};
ServerProcess* SearchBoundsTest::server_ = nullptr;

TEST_F(SearchBoundsTest, HugePatternIsRefusedWithoutHoldingMemory) {
  auto r = nima_test::post_json(*server_, "/search", request("huge-1", std::string(100u << 20, 'a'), false).dump());
  ASSERT_EQ(r.status, 200) << r.error;
  EXPECT_EQ(r.body, R"({"status":"error","message":"Failed to build regex"})");
  EXPECT_TRUE(server_->wait_for_log("search failed search_id=huge-1 error=Failed to build regex"));
  const long peak_kb = status_kb(server_->pid(), "VmHWM");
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
  // Many partial matches alive at every byte of a 4 MiB file: minutes of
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
  const long before = cpu_ticks(pid);
  std::this_thread::sleep_for(1s);
  ASSERT_GT(cpu_ticks(pid) - before, ::sysconf(_SC_CLK_TCK) / 2);
  ::close(fd);
  ASSERT_TRUE(server_->wait_for_log("search cancelled and cleaned up (client likely disconnected) search_id=long-1"));
  // Within a few seconds the process is quiet again: less than a twentieth
  // of a core over half a second.
  bool quiet = false;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!quiet && std::chrono::steady_clock::now() < deadline) {
    const long t0 = cpu_ticks(pid);
    std::this_thread::sleep_for(500ms);
    quiet = cpu_ticks(pid) - t0 <= ::sysconf(_SC_CLK_TCK) / 40;
  }
  EXPECT_TRUE(quiet) << "the search kept working after the client left";
  EXPECT_EQ(server_->stderr_text().find("search completed search_id=long-1"), std::string::npos);
}

}  // namespace

// The running service where the system refuses it any new thread (a control
// group's limit of tasks, as a container manager puts one on): the routes
// that share their work among threads answer as they do without the limit,
// and the service goes on serving.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "test-support/temp-dir/temp_dir.hpp"
#include "tests/harness/harness.hpp"

namespace {

namespace fs = std::filesystem;
using nima_test::ServerProcess;

bool write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::string text;
  std::getline(in, text);
  return text;
}

// A control group of its own for one process, its tasks held to those it
// has when the group is made. Gone (the process back where it was) when
// this goes. Needs a writable pids hierarchy (cgroup v1's, or v2 with the
// pids controller), as root has.
class TaskLimit {
 public:
  static std::unique_ptr<TaskLimit> hold(int pid, std::string& why) {
    for (const fs::path& root : {fs::path("/sys/fs/cgroup/pids"), fs::path("/sys/fs/cgroup")}) {
      if (!fs::exists(root / "cgroup.procs")) continue;
      if (root == "/sys/fs/cgroup" && read_file(root / "cgroup.controllers").find("pids") == std::string::npos) continue;
      const fs::path group = root / ("nima-thread-limit-" + std::to_string(::getpid()));
      std::error_code ec;
      if (!fs::create_directory(group, ec)) {
        why = "cannot make " + group.string() + ": " + ec.message();
        continue;
      }
      std::unique_ptr<TaskLimit> limit(new TaskLimit(root, group, pid));
      if (!write_file(group / "cgroup.procs", std::to_string(pid))) {
        why = "cannot move the service into " + group.string();
        continue;
      }
      limit->moved_ = true;
      const std::string current = read_file(group / "pids.current");
      if (current.empty() || !write_file(group / "pids.max", current)) {
        why = "cannot set " + (group / "pids.max").string();
        continue;
      }
      return limit;
    }
    if (why.empty()) why = "no pids control group hierarchy";
    return nullptr;
  }

  ~TaskLimit() {
    if (moved_) {
      write_file(group_ / "pids.max", "max");
      write_file(root_ / "cgroup.procs", std::to_string(pid_));
    }
    std::error_code ec;
    fs::remove(group_, ec);
  }

 private:
  TaskLimit(fs::path root, fs::path group, int pid) : root_(std::move(root)), group_(std::move(group)), pid_(pid) {}
  fs::path root_;
  fs::path group_;
  int pid_;
  bool moved_ = false;
};

TEST(ThreadLimit, TheParallelRoutesAnswerWhenNoThreadCanBeMade) {
  const nima_test::TempDir temp("nima-thread-limit");
  // Enough files and paragraphs for a run to want every thread there is.
  for (int i = 0; i < 400; ++i) {
    temp.write("contract" + std::to_string(i) + ".txt",
               i % 3 == 0 ? "第" + std::to_string(i) + "条 本契約は、業務委託の条件を定める。\n" : "別紙のとおり。\n");
  }
  const std::string search = R"({"searchId":"s1","pattern":"業務委託","paths":[")" + temp.path().string() + R"("]})";
  std::string numbering = R"({"locale":"en","paragraphs":[)";
  for (int i = 1; i <= 400; ++i) {
    if (i > 1) numbering += ",";
    numbering += R"({"id":"p)" + std::to_string(i) + R"(","text":"Section )" + std::to_string(i) +
                 R"( Subject to Section )" + std::to_string(i % 7 + 1) +
                 R"((b), the Supplier shall deliver.","parse_branch":true})";
  }
  numbering += "]}";
  const std::vector<std::pair<const char*, const std::string*>> cases{{"/search", &search},
                                                                      {"/find-numberings", &numbering}};

  auto server = ServerProcess::start();
  ASSERT_TRUE(server);
  // A request of another route before the limit, as traffic before it would
  // (the blocking pool keeps its thread a while), but no parallel run: what
  // such a run needs must be there from the start.
  ASSERT_EQ(nima_test::post_json(*server, "/lint/passive-voice", R"({"texts":["本件は検討される。"]})").status, 200);
  std::string why;
  auto limit = TaskLimit::hold(server->pid(), why);
  if (!limit) GTEST_SKIP() << "no limit of tasks can be put on the service here: " << why;

  std::vector<std::string> replies;
  for (int round = 0; round < 3; ++round) {
    for (const auto& [path, body] : cases) {
      const nima_test::Response r = nima_test::post_json(*server, path, *body);
      ASSERT_TRUE(r.error.empty()) << path << " round " << round << ": no answer (" << r.error << ")";
      EXPECT_EQ(r.status, 200) << path << ": " << r.body;
      const auto reply = nlohmann::json::parse(r.body, nullptr, false);
      ASSERT_FALSE(reply.is_discarded()) << path << ": " << r.body;
      EXPECT_EQ(reply.value("status", ""), "success") << path << ": " << r.body;
      if (round == 0) replies.push_back(r.body);
    }
  }
  ASSERT_TRUE(server->running());
  EXPECT_EQ(nima_test::post_json(*server, "/health", "").body, R"({"ok":true})");
  const auto found = nlohmann::json::parse(replies[0]);
  ASSERT_EQ(found["results"].size(), 400u);
  std::size_t matched = 0;
  for (const auto& result : found["results"]) matched += result.contains("firstMatch") && !result["firstMatch"].is_null();
  EXPECT_EQ(matched, 134u);

  // The same replies once the limit is gone.
  limit.reset();
  EXPECT_EQ(nima_test::post_json(*server, "/search", search).body, replies[0]);
  EXPECT_EQ(nima_test::post_json(*server, "/find-numberings", numbering).body, replies[1]);
}

}  // namespace

// The fake Box as a program (test-support/fake-box/main.cpp), as the README starts
// it: its first line names its address, and the service pointed at it with
// the endpoint overrides answers from its fixed account.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/box/box_support.hpp"

namespace {

// The program, started with port 0; stopped with SIGTERM at the end.
class FakeBoxProgram {
 public:
  FakeBoxProgram() {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execl(NIMA_TEST_FAKE_BOX_PROGRAM, NIMA_TEST_FAKE_BOX_PROGRAM, "0", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line_.push_back(c);
    close(out[0]);
  }
  ~FakeBoxProgram() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "fake-box did not end on SIGTERM";
  }
  const std::string& first_line() const { return line_; }

 private:
  pid_t pid_ = -1;
  std::string line_;
};

TEST(FakeBoxProgramTest, TheServicePointedAtItAnswersFromItsAccount) {
  FakeBoxProgram fake;
  const std::string prefix = "FAKE_BOX_URL=http://127.0.0.1:";
  ASSERT_EQ(fake.first_line().rfind(prefix, 0), 0u) << fake.first_line();
  const std::string url = fake.first_line().substr(std::string("FAKE_BOX_URL=").size());

  nima_test::ServerOptions options;
  options.args = {"--enable-box-integration"};
  options.env = {{"NIMA_BOX_API_BASE_URL", url + "/2.0"},
                 {"NIMA_BOX_UPLOAD_BASE_URL", url + "/upload"},
                 {"NIMA_BOX_TOKEN_URL", url + "/oauth2/token"}};
  auto server = nima_test::ServerProcess::start(options);
  const auto credentials = box_test::credentials("any");

  auto r = box_test::send(*server, "GET", "/box/list-root-items", credentials);
  auto body = nlohmann::json::parse(r.body);
  EXPECT_EQ(body["status"], "success") << r.body;
  ASSERT_EQ(body["items"].size(), 2u) << r.body;
  EXPECT_EQ(body["items"][0]["name"], "Contracts");
  EXPECT_EQ(body["items"][1]["name"], "nda.txt");

  r = box_test::send(*server, "GET", "/box/users/me", credentials);
  EXPECT_EQ(nlohmann::json::parse(r.body)["user"]["name"], "Ann") << r.body;
  r = box_test::send(*server, "GET", "/box/list-file-versions/2", credentials);
  EXPECT_EQ(nlohmann::json::parse(r.body)["versions"].size(), 3u) << r.body;
  r = box_test::send(*server, "GET", "/box/download-file/2", credentials);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "Hello, Box!\n");
  r = box_test::send(*server, "POST", "/box/search", {credentials[0], credentials[1], credentials[2],
                                                       "Content-Type: application/json"},
                     R"({"query":"nda"})");
  EXPECT_EQ(nlohmann::json::parse(r.body)["total_count"], 1) << r.body;
  r = box_test::send(*server, "POST", "/box/refresh-access-token",
                     {"X-Box-Client-Id: id", "X-Box-Client-Secret: secret", "Content-Type: application/json"},
                     R"({"refresh_token":"r"})");
  EXPECT_EQ(nlohmann::json::parse(r.body)["access_token"], "fake-access") << r.body;
}

}  // namespace

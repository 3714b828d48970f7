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

// The program on a port ("0": a free one); stopped with SIGTERM at the end
// unless it has ended by itself.
class FakeBoxProgram {
 public:
  // Starts the program as a child process and blocks until it has written its first line or closed
  // its standard output. Once the constructor returns, either the address is known or first_line()
  // is empty.
  explicit FakeBoxProgram(const std::string& port = "0") {
    int out[2];
    int err[2];
    // If a pipe cannot be made, pid_ stays -1 and the destructor has nothing to stop.
    if (pipe(out) != 0) return;
    if (pipe(err) != 0) {
      close(out[0]);
      close(out[1]);
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      dup2(err[1], STDERR_FILENO);
      // The copies on the standard streams are enough. Closing the originals means that the pipes
      // end when the child does.
      for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
      execl(NIMA_TEST_FAKE_BOX_PROGRAM, NIMA_TEST_FAKE_BOX_PROGRAM, port.c_str(), static_cast<char*>(nullptr));
      // Reached only if execl fails. _exit skips the exit handlers and buffered output that the
      // child inherited from the test process.
      _exit(127);
    }
    // The parent has to give up its write ends, or its reads would never see the end of the stream
    // when the program stops without writing a line.
    close(out[1]);
    close(err[1]);
    err_ = err[0];
    // Reading one byte at a time stops right after the newline. The newline itself is not stored.
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line_.push_back(c);
    close(out[0]);
  }
  ~FakeBoxProgram() {
    if (err_ >= 0) close(err_);
    // After wait_end() the child has been reaped and its process id may belong to another process,
    // so no signal may be sent.
    if (pid_ <= 0 || ended_) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    // The program has to catch SIGTERM and exit with 0. Death by the signal itself makes WIFEXITED
    // false and fails the test.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "fake-box did not end on SIGTERM";
  }
  // A copy would close the same descriptor and signal the same process a second time.
  FakeBoxProgram(const FakeBoxProgram&) = delete;
  FakeBoxProgram& operator=(const FakeBoxProgram&) = delete;

  const std::string& first_line() const { return line_; }
  // Waits for the program to end by itself: its wait status, and what it
  // wrote on standard error.
  int wait_end(std::string& error_text) {
    char buffer[256];
    for (ssize_t n; (n = read(err_, buffer, sizeof buffer)) > 0;) error_text.append(buffer, static_cast<std::size_t>(n));
    int status = 0;
    waitpid(pid_, &status, 0);
    ended_ = true;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int err_ = -1;
  bool ended_ = false;
  std::string line_;
};

TEST(FakeBoxProgramTest, ATakenPortEndsItWithOneLineAndStatusOne) {
  FakeBoxProgram first;
  const std::string prefix = "FAKE_BOX_URL=http://127.0.0.1:";
  ASSERT_EQ(first.first_line().rfind(prefix, 0), 0u) << first.first_line();
  const std::string port = first.first_line().substr(prefix.size());

  // The first program is still alive and holds the port, so the second cannot bind it.
  FakeBoxProgram second(port);
  std::string error_text;
  const int status = second.wait_end(error_text);
  // No address may be announced when serving failed.
  EXPECT_EQ(second.first_line(), "");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
  EXPECT_EQ(error_text, "fake-box: cannot serve on 127.0.0.1:" + port + ": Address already in use\n");
}

TEST(FakeBoxProgramTest, TheServicePointedAtItAnswersFromItsAccount) {
  FakeBoxProgram fake;
  const std::string prefix = "FAKE_BOX_URL=http://127.0.0.1:";
  ASSERT_EQ(fake.first_line().rfind(prefix, 0), 0u) << fake.first_line();
  // Only the variable name is cut off, so the URL keeps its scheme, host and port, and the three
  // overrides can append their paths.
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
  // The three credential headers are repeated one by one in order to add the content type, so
  // credentials() must return at least three.
  r = box_test::send(*server, "POST", "/box/search", {credentials[0], credentials[1], credentials[2],
                                                       "Content-Type: application/json"},
                     R"({"query":"nda"})");
  EXPECT_EQ(nlohmann::json::parse(r.body)["total_count"], 1) << r.body;
  r = box_test::send(*server, "POST", "/box/refresh-access-token",
                     {"X-Box-Client-Id: id", "X-Box-Client-Secret: secret", "Content-Type: application/json"},
                     R"({"refresh_token":"r"})");
  EXPECT_EQ(nlohmann::json::parse(r.body)["access_token"], "fake-access") << r.body;

  // An upload answers the name it gave the file; a new version renames the
  // file to the name it gives.
  struct Upload {
    std::string path;
    std::string body;
    std::string file_id;
    std::string file_name;
  };
  // Both new files get id 3 although they go to different folders, whereas a new version keeps the
  // id of its file, 2. The Japanese name with a space checks that a name comes back unchanged.
  const Upload uploads[] = {
      {"/box/upload", R"({"folder_id":"0","file_name":"hello.txt","content":"aGVsbG8K"})", "3", "hello.txt"},
      {"/box/upload", R"({"folder_id":"1","file_name":"契約書 2.txt","content":"aGVsbG8K"})", "3", "契約書 2.txt"},
      {"/box/upload/2", R"({"file_name":"nda-v2.txt","content":"aGVsbG8K"})", "2", "nda-v2.txt"},
  };
  for (const auto& u : uploads) {
    // Adds the path and name to any failure in this round, since the messages below show only the
    // reply.
    SCOPED_TRACE(u.path + " " + u.file_name);
    r = box_test::send(*server, "POST", u.path, {credentials[0], credentials[1], credentials[2],
                                                  "Content-Type: application/json"},
                       u.body);
    body = nlohmann::json::parse(r.body, nullptr, false);
    EXPECT_EQ(body["status"], "success") << r.body;
    EXPECT_EQ(body["file_id"], u.file_id) << r.body;
    EXPECT_EQ(body["file_name"], u.file_name) << r.body;
  }
}

}  // namespace

#include "platform/browser/browser.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "test-support/temp-dir/temp_dir.hpp"

namespace platform::browser {
namespace {

namespace fs = std::filesystem;

// A stand-in browser: a script that records its arguments and what it
// inherited, then marks itself done.
class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    temp_.emplace("browser_test");
    dir_ = temp_->path();
    const char* path = std::getenv("PATH");
    saved_path_ = path != nullptr ? path : "";
    const char* browser = std::getenv("BROWSER");
    if (browser != nullptr) saved_browser_ = browser;
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    if (saved_browser_) {
      ::setenv("BROWSER", saved_browser_->c_str(), 1);
    } else {
      ::unsetenv("BROWSER");
    }
    temp_.reset();
  }

  // Writes an executable script `name` in the test folder.
  std::string make_script(const std::string& name) {
    const fs::path script = dir_ / name;
    std::ofstream out(script);
    out << "#!/bin/sh\n"
           "out=\"" << (dir_ / "seen").string() << "\"\n"
           "echo \"argc=$#\" > \"$out.tmp\"\n"
           "for a in \"$@\"; do printf 'arg=%s\\n' \"$a\" >> \"$out.tmp\"; done\n"
           "echo \"stdin=$(readlink /proc/$$/fd/0)\" >> \"$out.tmp\"\n"
           "echo \"stdout=$(readlink /proc/$$/fd/1)\" >> \"$out.tmp\"\n"
           "if [ -e /proc/$$/fd/57 ]; then echo inherited=yes; else echo inherited=no; fi >> \"$out.tmp\"\n"
           "grep '^SigIgn' /proc/$$/status >> \"$out.tmp\"\n"
           "echo \"name=$0\" >> \"$out.tmp\"\n"
           "mv \"$out.tmp\" \"$out\"\n";
    out.close();
    fs::permissions(script, fs::perms::owner_all);
    return script.string();
  }

  // What the script recorded, once it has finished.
  std::string seen() {
    const fs::path file = dir_ / "seen";
    for (int i = 0; i < 500 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::optional<nima_test::TempDir> temp_;
  fs::path dir_;
  std::string saved_path_;
  std::optional<std::string> saved_browser_;
};

TEST(BrowserProgram, ChosenFromTheVariable) {
  struct Case {
    std::optional<std::string_view> variable;
    std::string program;
  };
  const Case cases[] = {
      {std::nullopt, "xdg-open"},
      {"", "xdg-open"},
      {"firefox", "firefox"},
      {"firefox %s:chromium", "firefox %s"},  // nothing is expanded or split at blanks
      {"/opt/b/run:x", "/opt/b/run"},
      {":firefox", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(program_for(c.variable), c.program) << (c.variable ? *c.variable : "<unset>");
  }
}

TEST_F(BrowserTest, TheUrlIsTheOneArgumentAsGiven) {
  const std::string script = make_script("fake-browser");
  ::setenv("BROWSER", (script + ":/bin/false").c_str(), 1);
  const std::string url = "http://127.0.0.1:1/a?b=c&d=$(touch x);e %s 'f'";
  EXPECT_EQ(open_url(url), std::nullopt);
  const std::string got = seen();
  EXPECT_NE(got.find("argc=1\narg=" + url + "\n"), std::string::npos) << got;
  EXPECT_FALSE(fs::exists(dir_ / "x"));
}

TEST_F(BrowserTest, XdgOpenFromPathWhenTheVariableIsUnsetOrEmpty) {
  make_script("xdg-open");
  ::setenv("PATH", (dir_.string() + ":" + saved_path_).c_str(), 1);
  for (const char* variable : {static_cast<const char*>(nullptr), ""}) {
    fs::remove(dir_ / "seen");
    if (variable == nullptr) {
      ::unsetenv("BROWSER");
    } else {
      ::setenv("BROWSER", variable, 1);
    }
    EXPECT_EQ(open_url("http://localhost/x"), std::nullopt);
    const std::string got = seen();
    EXPECT_NE(got.find("arg=http://localhost/x\n"), std::string::npos) << got;
    EXPECT_NE(got.find("name=" + (dir_ / "xdg-open").string()), std::string::npos) << got;
  }
}

TEST_F(BrowserTest, ABrowserNamedWithoutPathIsFoundOnPath) {
  make_script("my-browser");
  ::setenv("PATH", (dir_.string() + ":" + saved_path_).c_str(), 1);
  ::setenv("BROWSER", "my-browser", 1);
  EXPECT_EQ(open_url("http://localhost/y"), std::nullopt);
  EXPECT_NE(seen().find("arg=http://localhost/y\n"), std::string::npos);
}

TEST_F(BrowserTest, TheChildGetsNothingOfTheServiceButStandardError) {
  const std::string script = make_script("fake-browser");
  ::setenv("BROWSER", script.c_str(), 1);
  std::signal(SIGPIPE, SIG_IGN);  // as the service runs
  // A descriptor the service holds without close-on-exec.
  const int held = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::dup2(held, 57), 57);
  ::close(held);
  EXPECT_EQ(open_url("http://localhost/z"), std::nullopt);
  const std::string got = seen();
  ::close(57);
  EXPECT_NE(got.find("stdin=/dev/null\n"), std::string::npos) << got;
  EXPECT_NE(got.find("stdout=/dev/null\n"), std::string::npos) << got;
  EXPECT_NE(got.find("inherited=no\n"), std::string::npos) << got;
  // SIGPIPE (13) ignored here, not in the child.
  const auto at = got.find("SigIgn:");
  ASSERT_NE(at, std::string::npos) << got;
  const unsigned long long ignored = std::stoull(got.substr(at + 7), nullptr, 16);
  EXPECT_EQ(ignored & (1ULL << 12), 0u) << got;
}

TEST_F(BrowserTest, ProgramsThatCannotStartGiveTheReason) {
  struct Case {
    std::string variable;
    std::string error;
  };
  const std::string not_executable = (dir_ / "plain-file").string();
  std::ofstream(not_executable) << "not a program\n";
  const Case cases[] = {
      {"nima-no-such-browser", "failed to start nima-no-such-browser: No such file or directory"},
      {"/nonexistent/dir/browser:firefox", "failed to start /nonexistent/dir/browser: No such file or directory"},
      {not_executable, "failed to start " + not_executable + ": Permission denied"},
      {":firefox", "BROWSER names no program before its first \":\""},
  };
  for (const auto& c : cases) {
    ::setenv("BROWSER", c.variable.c_str(), 1);
    EXPECT_EQ(open_url("http://localhost/"), c.error);
  }
}

TEST_F(BrowserTest, TheChildIsReapedWithoutTheCaller) {
  ::setenv("BROWSER", "true", 1);
  EXPECT_EQ(open_url("http://localhost/"), std::nullopt);
  // Without collecting anything: no child, living or dead, is left.
  bool gone = false;
  for (int i = 0; i < 500 && !gone; ++i) {
    siginfo_t info{};
    gone = ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace platform::browser

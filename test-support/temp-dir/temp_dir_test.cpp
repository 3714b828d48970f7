/*
 * Checks the temporary folders and files against a root the tests choose themselves. Each test
 * first makes an outer folder under the real root, then points the environment into it with
 * ScopedTempRoot, so what the code makes can be counted and compared there. The outer folder is
 * declared first and so goes last, after the environment is restored.
 */
#include "test-support/temp-dir/temp_dir.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace {

namespace fs = std::filesystem;

// Points TEST_TMPDIR and TMPDIR somewhere for the life of the object.
class ScopedTempRoot {
 public:
  ScopedTempRoot(const char* test_tmpdir, const char* tmpdir) {
    for (auto& [name, saved] : saved_) {
      // The value is copied, since the setenv calls that follow may invalidate the pointer getenv
      // gave.
      if (const char* v = std::getenv(name)) saved = v;
    }
    set("TEST_TMPDIR", test_tmpdir);
    set("TMPDIR", tmpdir);
  }
  ~ScopedTempRoot() {
    // A variable that was unset before is unset again, not left empty.
    for (auto& [name, saved] : saved_) set(name, saved ? saved->c_str() : nullptr);
  }

 private:
  static void set(const char* name, const char* value) {
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  std::pair<const char*, std::optional<std::string>> saved_[2] = {{"TEST_TMPDIR", {}}, {"TMPDIR", {}}};
};

TEST(TempRoot, FollowsTheEnvironment) {
  nima_test::TempDir outer("root");
  // These strings must outlive the cases, which keep bare pointers into them. Neither path is ever
  // made: temp_root only reads the variables.
  const std::string a = outer.file("a"), b = outer.file("b");
  struct Case {
    const char* test_tmpdir;
    const char* tmpdir;
    std::string expected;
  } cases[] = {
      {a.c_str(), b.c_str(), a},
      {nullptr, b.c_str(), b},
      {"", b.c_str(), b},
      {nullptr, nullptr, "/tmp"},
      {"", "", "/tmp"},
  };
  for (const Case& c : cases) {
    ScopedTempRoot root(c.test_tmpdir, c.tmpdir);
    EXPECT_EQ(nima_test::temp_root(), c.expected) << (c.test_tmpdir ? c.test_tmpdir : "(unset)");
  }
}

// Each folder is new, private and gone with its object, whatever it held;
// a leftover of an earlier run under the same prefix is no obstacle.
TEST(TempDir, OwnFolderRemovedWithItsContents) {
  nima_test::TempDir outer("outer");
  ScopedTempRoot root(outer.path().c_str(), nullptr);
  // Shares the default prefix of the two folders made below, as a leftover would.
  fs::create_directory(outer.path() / "nima-test-leftover");
  fs::path kept;
  {
    nima_test::TempDir first, second;
    EXPECT_NE(first.path(), second.path());
    EXPECT_EQ(first.path().parent_path(), outer.path());
    struct stat st {};
    ASSERT_EQ(::stat(first.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The length is given because the bytes hold a zero, at which a plain literal would end.
    const std::string written = first.write("sub.txt", std::string("a\0b", 3));
    std::ifstream in(written, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("a\0b", 3));
    fs::create_directories(first.path() / "x" / "y");
    std::ofstream(first.path() / "x" / "y" / "z") << "z";
    // Rights taken away, as a test of unreadable folders does.
    fs::permissions(first.path() / "x" / "y", fs::perms::none);
    // The outer folder comes last: without the search right on "x", an ordinary user could no
    // longer reach "y" to change it.
    fs::permissions(first.path() / "x", fs::perms::owner_read);
    // Copied out, because the object and its path are gone when the check runs.
    kept = first.path();
  }
  EXPECT_FALSE(fs::exists(kept));
  // The one entry left is the leftover; both new folders are gone and it was not touched.
  EXPECT_EQ(std::distance(fs::directory_iterator(outer.path()), fs::directory_iterator()), 1);
}

TEST(TempDir, MissingRootIsAnError) {
  nima_test::TempDir outer("outer");
  // The root is named but never made, so mkdtemp and mkstemp have no parent folder to work in.
  ScopedTempRoot root(outer.file("missing").c_str(), nullptr);
  EXPECT_THROW(nima_test::TempDir(), std::runtime_error);
  EXPECT_THROW(nima_test::make_temp_file("x"), std::runtime_error);
}

TEST(TempFile, MadeUnderTheRoot) {
  nima_test::TempDir outer("outer");
  ScopedTempRoot root(outer.path().c_str(), nullptr);
  const nima_test::TempFile f = nima_test::make_temp_file("stderr");
  // Stops the test here, as the write and close below need an open descriptor.
  ASSERT_GE(f.fd, 0);
  EXPECT_EQ(fs::path(f.path).parent_path(), outer.path());
  EXPECT_EQ(::write(f.fd, "x", 1), 1);
  ::close(f.fd);
  // The size is read through the path, which shows that path and descriptor are the same file.
  EXPECT_EQ(fs::file_size(f.path), 1u);
  fs::remove(f.path);
}

}  // namespace

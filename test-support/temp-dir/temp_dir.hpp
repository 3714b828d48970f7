#pragma once
// Temporary folders for tests. Each one is made for this run alone (mkdtemp,
// mode 700) under the temporary folder the environment names, and removed
// with everything in it when its object goes out of scope, so a failing
// assertion leaves nothing behind either. Names are never fixed: another
// user's leftovers or a run beside this one cannot get in the way. Folders
// inside that a test made unreadable are given their rights back to go too.
#include <filesystem>
#include <string>
#include <string_view>

namespace nima_test {

// Where temporary files go: TEST_TMPDIR, else TMPDIR, else /tmp.
std::filesystem::path temp_root();

class TempDir {
 public:
  // A new folder named `<prefix>-XXXXXX` under temp_root(); throws
  // std::runtime_error when it cannot be made.
  explicit TempDir(std::string_view prefix = "nima-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `name` inside the folder, as a string.
  std::string file(std::string_view name) const { return (path_ / name).string(); }
  // Writes `bytes` to `name` inside the folder and returns its path.
  std::string write(std::string_view name, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

// A new empty file `<prefix>-XXXXXX` under temp_root(), open for writing:
// for a stream another process writes (a child's standard error). The
// caller closes `fd` and removes `path`.
struct TempFile {
  std::string path;
  int fd = -1;
};
TempFile make_temp_file(std::string_view prefix);

}  // namespace nima_test

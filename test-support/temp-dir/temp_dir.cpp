/*
 * Makes uniquely named folders and files for tests under the root the environment names, and
 * removes the folders again. Names come from one pattern that mkdtemp or mkstemp completes in
 * place. Failures while making or writing throw through fail, with the system's reason; those
 * while removing are swallowed.
 */
#include "test-support/temp-dir/temp_dir.hpp"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace nima_test {

namespace {

std::string pattern(std::string_view prefix) {
  return (temp_root() / (std::string(prefix) + "-XXXXXX")).string();
}

// Gives the owner back every right on `dir` and the folders below it, so
// that a folder a test made unreadable or unwritable can be removed.
void give_back_rights(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Rights come back before the listing, which needs them to read and enter the folder.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    // The entry's own type is asked for, so a link to a folder elsewhere is not followed.
    if (it->symlink_status(ec).type() == fs::file_type::directory) give_back_rights(it->path());
  }
}

[[noreturn]] void fail(const char* what, const std::string& path) {
  throw std::runtime_error(std::string(what) + " " + path + ": " + std::strerror(errno));
}

}  // namespace

std::filesystem::path temp_root() {
  for (const char* name : {"TEST_TMPDIR", "TMPDIR"}) {
    const char* value = std::getenv(name);
    // A variable set to nothing counts as unset.
    if (value != nullptr && *value != '\0') return value;
  }
  return "/tmp";
}

TempDir::TempDir(std::string_view prefix) {
  std::string name = pattern(prefix);
  if (::mkdtemp(name.data()) == nullptr) fail("cannot make the folder", name);
  path_ = std::move(name);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  if (!ec) return;
  // Only a failed removal gets here; the second try's error is dropped, since a destructor must
  // not throw.
  give_back_rights(path_);
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(std::string_view name, std::string_view bytes) const {
  std::string path = file(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The flush pushes buffered bytes out, so a failed open, write or flush all show here.
  if (!out.flush()) fail("cannot write", path);
  return path;
}

TempFile make_temp_file(std::string_view prefix) {
  std::string name = pattern(prefix);
  const int fd = ::mkstemp(name.data());
  if (fd < 0) fail("cannot make the file", name);
  return TempFile{std::move(name), fd};
}

}  // namespace nima_test

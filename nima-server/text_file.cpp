#include "nima-server/text_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/text/utf8_check.hpp"

namespace nima_server {

std::string os_error_text(int error) {
  return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

platform::Result<std::string, std::string> read_text_file(const std::string& path, std::uint64_t max_bytes) {
  auto failure = [](std::string text) { return platform::Failure(std::move(text)); };
  // The operating system would read the path only up to a NUL, and so open
  // another file than the one named: such a path names no file.
  if (path.find('\0') != std::string::npos) return failure("file name contained an unexpected NUL byte");
  const std::string too_large = "larger than " + std::to_string(max_bytes >> 20) + " MiB";
  // Non-blocking, so that opening a FIFO without a writer does not wait.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return failure(os_error_text(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return failure(os_error_text(errno));
  if (!S_ISREG(info.st_mode)) return failure("not a regular file");
  if (static_cast<std::uint64_t>(info.st_size) > max_bytes) return failure(too_large);
  std::string text;
  text.resize(static_cast<std::size_t>(info.st_size) + 1);  // room to see the end without growing
  std::size_t have = 0;
  for (;;) {
    if (have == text.size()) {
      // The file may have grown since fstat: read on up to the cap.
      if (text.size() > max_bytes) return failure(too_large);
      text.resize(static_cast<std::size_t>(
          std::min<std::uint64_t>(std::max<std::size_t>(text.size() * 2, 4096), max_bytes + 1)));
    }
    const ssize_t n = ::read(fd, text.data() + have, text.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(os_error_text(errno));
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  if (have > max_bytes) return failure(too_large);
  text.resize(have);
  if (!platform::text::is_valid_utf8(text)) return failure("stream did not contain valid UTF-8");
  return text;
}

}  // namespace nima_server

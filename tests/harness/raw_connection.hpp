// One HTTP/1.1 connection to the service driven by hand, byte by byte, for
// tests of what a misbehaving or hostile client sends: partial heads, unread
// or oversized bodies, half-closed and stalled connections.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/harness/harness.hpp"

namespace nima_test {

class RawConnection {
 public:
  explicit RawConnection(std::uint16_t port) : fd_(raw_send(port, "")) {}
  ~RawConnection() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  bool send(std::string_view bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const auto n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  void end_sending() { ::shutdown(fd_, SHUT_WR); }

  struct Reply {
    int status = 0;  // 0: the connection ended (or timed out) first
    std::string head;
    std::string body;
    bool interim = false;  // a 1xx came first
  };
  // The next final response; interim 1xx responses are skipped and noted.
  Reply read_reply(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Reply r;
    for (;;) {
      const auto end = in_.find("\r\n\r\n");
      if (end != std::string::npos) {
        r.head = in_.substr(0, end + 2);
        r.status = std::atoi(r.head.c_str() + 9);
        if (r.status >= 100 && r.status < 200) {
          r.interim = true;
          in_.erase(0, end + 4);
          continue;
        }
        std::size_t length = 0;
        if (auto cl = lower(r.head).find("\r\ncontent-length: "); cl != std::string::npos) {
          length = std::strtoul(r.head.c_str() + cl + 18, nullptr, 10);
        }
        if (in_.size() >= end + 4 + length) {
          r.body = in_.substr(end + 4, length);
          in_.erase(0, end + 4 + length);
          return r;
        }
      }
      if (!fill(deadline)) return Reply{};
    }
  }
  // True when the server closes the connection before `timeout`.
  bool closed_within(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (fill(deadline)) {
    }
    return eof_;
  }

 private:
  static std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  bool fill(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || eof_) return false;
      pollfd pfd{fd_, POLLIN, 0};
      if (::poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX))) <= 0) continue;
      char buf[16384];
      const auto n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        eof_ = true;
        return false;
      }
      in_.append(buf, static_cast<std::size_t>(n));
      return true;
    }
  }
  int fd_;
  std::string in_;
  bool eof_ = false;
};

}  // namespace nima_test

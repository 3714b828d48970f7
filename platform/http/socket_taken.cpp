#include "platform/http/socket_taken.hpp"

#include <linux/tcp.h>  // the kernel's struct tcp_info (glibc's lacks tcpi_bytes_acked)
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>

namespace platform::http::detail {

std::optional<std::uint64_t> bytes_taken_by_peer(int fd) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return std::nullopt;
  // An older kernel fills only the fields it knows.
  if (length < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked) return std::nullopt;
  return info.tcpi_bytes_acked;
}

}  // namespace platform::http::detail

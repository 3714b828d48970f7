#include "platform/http/socket_taken.hpp"

#include <linux/tcp.h>  // the kernel's struct tcp_info (glibc's lacks tcpi_bytes_acked)
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>

namespace platform::http::detail {

std::optional<TakenByPeer> taken_by_peer(int fd) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return std::nullopt;
  // An older kernel fills only the fields it knows (tcpi_notsent_bytes comes after tcpi_bytes_acked).
  if (length < offsetof(tcp_info, tcpi_notsent_bytes) + sizeof info.tcpi_notsent_bytes) return std::nullopt;
  return TakenByPeer{info.tcpi_bytes_acked, info.tcpi_unacked == 0 && info.tcpi_notsent_bytes == 0};
}

}  // namespace platform::http::detail

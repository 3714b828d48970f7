// What the peer of a TCP connection has taken of the bytes written to it.
#pragma once

#include <cstdint>
#include <optional>

namespace platform::http::detail {

struct TakenByPeer {
  // The bytes written that the peer has acknowledged so far, counted from
  // the connection's start.
  std::uint64_t bytes = 0;
  // Nothing written waits for the peer any more: every byte has been sent
  // and acknowledged.
  bool all = false;
};

// What the peer of the connected TCP socket `fd` has taken of what was
// written on it: Linux's TCP_INFO (`tcpi_bytes_acked`, and no byte unsent or
// unacknowledged). The peer acknowledges what its own kernel has taken in,
// so once its receive buffer is full the count grows only as the peer
// reads. Read on demand (one getsockopt call); nullopt when `fd` is not a
// TCP socket or the kernel does not report the counts.
std::optional<TakenByPeer> taken_by_peer(int fd);

}  // namespace platform::http::detail

// What the peer of a TCP connection has taken of the bytes written to it.
#pragma once

#include <cstdint>
#include <optional>

namespace platform::http::detail {

// The bytes written on the connected TCP socket `fd` that the peer has
// acknowledged so far, counted from the connection's start: Linux's
// TCP_INFO `tcpi_bytes_acked`. The peer acknowledges what its own kernel
// has taken in, so once its receive buffer is full the count grows only as
// the peer reads. Read on demand (one getsockopt call); nullopt when `fd`
// is not a TCP socket or the kernel does not report the count.
std::optional<std::uint64_t> bytes_taken_by_peer(int fd);

}  // namespace platform::http::detail

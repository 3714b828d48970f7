#include "platform/http/socket_taken.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/http/test_wait.hpp"

namespace platform::http::detail {
namespace {

using namespace std::chrono_literals;

using test_wait::eventually;

// A connected loopback TCP pair; the reading side's receive buffer is small
// so that it holds little of what it does not read.
class TcpPair : public ::testing::Test {
 protected:
  void SetUp() override {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    reader_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int receive_buffer = 8 * 1024;
    ::setsockopt(reader_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    ASSERT_EQ(::connect(reader_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    writer_ = ::accept(listener, nullptr, nullptr);
    ::close(listener);
    ASSERT_GE(writer_, 0);
    ::fcntl(writer_, F_SETFL, ::fcntl(writer_, F_GETFL) | O_NONBLOCK);
  }
  void TearDown() override {
    ::close(reader_);
    ::close(writer_);
  }

  // Writes until the socket takes no more; what it took.
  std::uint64_t write_until_full() {
    const std::string chunk(64 * 1024, 'x');
    std::uint64_t written = 0;
    for (;;) {
      const auto n = ::send(writer_, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (n <= 0) return written;
      written += static_cast<std::uint64_t>(n);
    }
  }
  std::uint64_t read_some(std::size_t most) {
    std::string buf(most, '\0');
    const auto n = ::recv(reader_, buf.data(), buf.size(), MSG_DONTWAIT);
    return n > 0 ? static_cast<std::uint64_t>(n) : 0;
  }
  std::uint64_t taken() const { return taken_by_peer(writer_).value_or(TakenByPeer{~std::uint64_t{0}}).bytes; }
  bool all_taken() const { return taken_by_peer(writer_).value_or(TakenByPeer{}).all; }

  int reader_ = -1;
  int writer_ = -1;
};

TEST_F(TcpPair, CountsWhatThePeerTookAndNoMore) {
  EXPECT_EQ(taken(), 0u);
  EXPECT_TRUE(all_taken());
  ASSERT_EQ(::send(writer_, "hello", 5, MSG_NOSIGNAL), 5);
  EXPECT_TRUE(eventually([&] { return taken() == 5; })) << taken();
  EXPECT_TRUE(all_taken());

  // The peer reads nothing: what it took stops at what its kernel holds,
  // far below what the writer's side accepted.
  const std::uint64_t written = 5 + write_until_full();
  std::this_thread::sleep_for(200ms);
  const std::uint64_t held = taken();
  EXPECT_LT(held, written / 2) << written;
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(taken(), held);
  EXPECT_FALSE(all_taken());

  // The peer reads a little: the count moves on.
  std::uint64_t read = 0;
  EXPECT_TRUE(eventually([&] {
    read += read_some(16 * 1024);
    return taken() > held;
  }));
  // It reads everything: the count reaches what was written.
  EXPECT_TRUE(eventually([&] {
    while (read_some(64 * 1024) != 0) {
    }
    return taken() == written;
  })) << taken() << " of " << written;
  EXPECT_TRUE(all_taken());
}

TEST(BytesTakenByPeer, IsUnknownOffTcp) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  const int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
  for (const int fd : {-1, pair[0], udp}) {
    SCOPED_TRACE(fd);
    EXPECT_FALSE(taken_by_peer(fd).has_value());
  }
  ::close(pair[0]);
  ::close(pair[1]);
  ::close(udp);
}

}  // namespace
}  // namespace platform::http::detail

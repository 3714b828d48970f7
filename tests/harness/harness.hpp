// End-to-end test harness: starts the real nima-server binary on a free
// loopback port, reads its nonce line, talks HTTP/1.1 or HTTP/2 (prior
// knowledge) to it through libcurl, and reads what it logged on stderr.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Builds with a sanitizer that keeps shadow memory define NIMA_SANITIZED: a
// process's resident memory there says nothing about what the code itself holds.
#include "platform/memory/sanitizer.hpp"

// Tests that measure memory start with this: they are skipped in sanitizer
// builds, where the figures include the sanitizer's own memory.
#ifdef NIMA_SANITIZED
#define NIMA_TEST_MEASURES_MEMORY() GTEST_SKIP() << "measures memory: not meaningful in a sanitizer build"
#else
#define NIMA_TEST_MEASURES_MEMORY() static_cast<void>(0)
#endif

namespace nima_test {

// The characters [start, end) of a UTF-8 text, counted as the service counts
// span offsets (Unicode scalar values); an ill-formed byte ends the text.
std::string char_range(std::string_view text, std::size_t start, std::size_t end);

// A field of /proc/<pid>/status in kB ("VmHWM" peak resident, "VmRSS"), or
// -1 when the process or the field is not there.
long status_kb(int pid, const std::string& field);

struct ServerOptions {
  // The program to start; empty: the nima-server this build made.
  std::string binary;
  // Arguments after the program name. When `port_arg` is true the harness puts
  // a free port first.
  std::vector<std::string> args;
  bool port_arg = true;
  std::map<std::string, std::string> env;  // added to (or replacing) the environment
  std::vector<std::string> unset_env;
  bool wait_until_listening = true;
  // Where the process's standard error goes: a file the harness reads
  // (stderr_text), a pipe the test may close (close_stderr_pipe), or nowhere
  // (the descriptor is closed before the program starts, as with 2>&-).
  enum class Stderr { File, Pipe, Closed };
  Stderr stderr_to = Stderr::File;
};

class ServerProcess {
 public:
  static std::unique_ptr<ServerProcess> start(const ServerOptions& options = {});
  ~ServerProcess();

  std::uint16_t port() const { return port_; }
  const std::string& nonce() const { return nonce_; }
  const std::string& stdout_text() const { return stdout_; }  // everything read from stdout so far
  std::string stderr_text() const;
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string bearer() const { return "Authorization: Bearer " + nonce_; }

  // Waits until stderr contains `needle`.
  bool wait_for_log(std::string_view needle, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // Waits for the process to end; its exit status, or nullopt on time-out.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  bool running();
  // Reads whatever else the process wrote on stdout (until it exits or the time runs out).
  std::string drain_stdout(std::chrono::milliseconds timeout);
  // With Stderr::Pipe: the read end of the process's standard error; closing
  // it makes the process's next log write fail with a broken pipe.
  int stderr_pipe() const { return stderr_pipe_fd_; }
  void close_stderr_pipe();
  int pid() const { return pid_; }

 private:
  ServerProcess() = default;
  int pid_ = -1;
  int stdout_fd_ = -1;
  int stderr_pipe_fd_ = -1;
  std::uint16_t port_ = 0;
  std::string nonce_;
  std::string stdout_;
  std::string stderr_path_;
  bool exited_ = false;
  int status_ = 0;
};

std::uint16_t free_port();

struct Response {
  long status = 0;
  std::string body;
  std::string content_type;
  std::vector<std::string> headers;  // raw header lines of the final response
  bool http2 = false;
  std::string error;  // transport error, empty when the exchange worked
};

struct RequestOptions {
  std::string method = "POST";
  std::string body;
  bool has_body = true;
  std::vector<std::string> headers;  // "Name: value"
  bool http2 = false;
  long timeout_ms = 60000;
};

Response request(const std::string& url, const RequestOptions& options);

// A JSON POST with the nonce.
Response post_json(const ServerProcess& server, const std::string& path, const std::string& body, bool http2 = false);

// A Word document (a bare document part) of `paragraphs` short Japanese
// paragraphs, each "第1条 本契約".
std::string paragraphs_xml(std::size_t paragraphs);

// The /parse-ooxml request body of an XML text that needs no escape but its
// quotes.
std::string parse_ooxml_request(const std::string& xml);

// Raw TCP: connect to the port, send `bytes`, read until the peer closes or
// `timeout` passes; returns what was read.
std::string raw_exchange(std::uint16_t port, std::string_view bytes,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Raw TCP: a socket connected to the port on loopback (caller closes), or
// -1. A positive `receive_buffer` is set before connecting, so the kernel
// never offers the server a larger window.
int connect_loopback(std::uint16_t port, int receive_buffer = 0);

// Raw TCP: connect, send `bytes`, and return the open socket (caller closes).
int raw_send(std::uint16_t port, std::string_view bytes);

}  // namespace nima_test

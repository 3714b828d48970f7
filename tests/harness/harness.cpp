/*
 * Starts a server process with a chosen environment and captured output, then exchanges HTTP or
 * raw TCP bytes with it. ServerProcess::start picks a port, forks, and reads stdout until the
 * nonce line is there. That nonce and port feed bearer() and base_url(), which post_json passes on
 * to request. The process's exit is recorded once in exited_ and status_, shared by running,
 * wait_exit and the destructor, so a pid is not signalled after it has been reaped. The remaining
 * helpers build request bodies, read memory figures from /proc and drive plain loopback sockets.
 */
#include "tests/harness/harness.hpp"

#include "platform/text/utf8.hpp"
#include "test-support/temp-dir/temp_dir.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace nima_test {

std::string char_range(std::string_view text, std::size_t start, std::size_t end) {
  std::string out;
  std::size_t at = 0;
  char32_t cp = 0;
  // The index i moves by the n bytes of each decoded character while at counts characters. For
  // "a契b" with the range [1, 2), 契 is character 1 and takes three bytes, and the loop stops at b
  // because at has reached end.
  for (std::size_t i = 0, n = 0; i < text.size() && at < end && platform::text::decode_utf8(text, i, cp, n);
       i += n, ++at) {
    if (at >= start) platform::text::append_utf8(out, cp);
  }
  return out;
}

namespace {

using Clock = std::chrono::steady_clock;

bool port_open(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// Held as a function-local static in request, so libcurl's global setup runs once, before the
// first handle is made, even when several threads make requests.
struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_ALL); }
};

// libcurl takes any return value other than the size it passed as a write error and aborts the
// transfer, so the full count goes back.
size_t write_body(char* ptr, size_t size, size_t n, void* user) {
  static_cast<std::string*>(user)->append(ptr, size * n);
  return size * n;
}

size_t write_header(char* ptr, size_t size, size_t n, void* user) {
  auto* lines = static_cast<std::vector<std::string>*>(user);
  std::string line(ptr, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // An interim "100 Continue" also arrives as a status line plus headers, so each new status line
  // starts the list afresh. The first entry left is therefore the final status line, and the blank
  // line that ends the headers is not stored.
  if (line.rfind("HTTP/", 0) == 0) lines->clear();  // keep only the final response's headers
  if (!line.empty()) lines->push_back(line);
  return size * n;
}

}  // namespace

namespace {

// Tests a port by really binding it on loopback and closing it again. Nothing stays reserved, so
// another process can still take the port before the server does.
bool bindable(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);  // as the server binds
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// The lowest port the kernel hands to outgoing connections.
unsigned ephemeral_low() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
  unsigned low = 0;
  // Used when the file is missing or unreadable, so that free_port still has a lower bound to work
  // from.
  if (!(in >> low)) low = 32768;
  return low;
}

}  // namespace

// A port the server under test can bind. It is taken from just below the
// kernel's ephemeral range: a port from inside that range can be given to an
// outgoing connection of a test running alongside before the server binds it,
// and the server then fails to start. Each test process walks the range from
// its own starting point so that parallel tests rarely pick the same port.
std::uint16_t free_port() {
  static const unsigned low = ephemeral_low();
  constexpr unsigned kSpan = 12000;
  // Keeps the whole span above port 1024. With low at 32768 the candidates run from 20768 to
  // 32767; with low at 13024 or less, the kernel picks the port instead.
  if (low > kSpan + 1024) {
    // The product wraps as unsigned arithmetic. After the modulo, neighbouring pids start 239
    // ports below or 465 above one another, not on adjacent ports. The counter is atomic and kept
    // between calls, so later calls in the same process go on to further ports.
    static std::atomic<unsigned> next{static_cast<unsigned>(::getpid()) * 2654435761u};
    for (unsigned tries = 0; tries < kSpan; ++tries) {
      auto port = static_cast<std::uint16_t>(low - kSpan + next.fetch_add(1) % kSpan);
      if (bindable(port)) return port;
    }
  }
  // Fallback: binding port 0 makes the kernel choose a port, and getsockname reads back which one
  // it was.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Returns an object even if the program fails to start or prints no nonce; nonce() is then empty,
// which callers can check. Only a failed pipe call throws here directly, and the destructor then
// cleans up what p already holds.
std::unique_ptr<ServerProcess> ServerProcess::start(const ServerOptions& options) {
  std::unique_ptr<ServerProcess> p(new ServerProcess());
  std::vector<std::string> args{options.binary.empty() ? std::string(NIMA_SERVER_BINARY) : options.binary};
  if (options.port_arg) {
    p->port_ = free_port();
    args.push_back(std::to_string(p->port_));
  }
  args.insert(args.end(), options.args.begin(), options.args.end());

  int err_fd = -1;
  int err_pipe[2] = {-1, -1};
  if (options.stderr_to == ServerOptions::Stderr::File) {
    nima_test::TempFile log = nima_test::make_temp_file("nima-stderr");
    err_fd = log.fd;
    p->stderr_path_ = std::move(log.path);
  } else if (options.stderr_to == ServerOptions::Stderr::Pipe) {
    if (::pipe(err_pipe) != 0) throw std::runtime_error("pipe");
    err_fd = err_pipe[1];
  }
  int out_pipe[2];
  if (::pipe(out_pipe) != 0) throw std::runtime_error("pipe");

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv = *e;
    std::string key = kv.substr(0, kv.find('='));
    // Inherited variables that options.env sets are left out, so each of those names appears once
    // in the new environment. unset_env filters only inherited variables, not the ones added
    // below.
    bool drop = options.env.count(key) > 0 || key == "NIMA_SERVER_LOG" || key.rfind("SENTRY_", 0) == 0 ||
                key.rfind("OTEL_", 0) == 0;
    for (const auto& u : options.unset_env) drop = drop || key == u;
    if (!drop) env.push_back(kv);
  }
  // Nothing listens for traces in tests; point the exporter at a closed port.
  if (options.env.count("OTEL_EXPORTER_OTLP_ENDPOINT") == 0) {
    env.push_back("OTEL_EXPORTER_OTLP_ENDPOINT=http://127.0.0.1:9");
  }
  for (const auto& [k, v] : options.env) env.push_back(k + "=" + v);

  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out_pipe[1], STDOUT_FILENO);
    if (err_fd >= 0) {
      ::dup2(err_fd, STDERR_FILENO);
    } else {
      ::close(STDERR_FILENO);
    }
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    if (err_pipe[0] >= 0) ::close(err_pipe[0]);
    // If descriptor 2 was free in the parent, the pipe's write end may already be descriptor 2.
    // Closing it then would take away the child's standard error.
    if (err_pipe[1] >= 0 && err_pipe[1] != STDERR_FILENO) ::close(err_pipe[1]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  // The parent must give up its copies of the write ends, or reading the pipes would never reach
  // end of file after the child exits.
  if (err_fd >= 0) ::close(err_fd);
  p->stderr_pipe_fd_ = err_pipe[0];
  p->pid_ = pid;
  p->stdout_fd_ = out_pipe[0];

  // The nonce line.
  auto deadline = Clock::now() + std::chrono::seconds(120);
  // Output can arrive in pieces, so reading goes on until a newline is seen. A child that dies
  // early closes the pipe, read returns 0 and the loop ends without using up the deadline.
  while (p->stdout_.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd pfd{p->stdout_fd_, POLLIN, 0};
    if (::poll(&pfd, 1, 200) > 0) {
      char buf[4096];
      ssize_t n = ::read(p->stdout_fd_, buf, sizeof buf);
      if (n <= 0) break;
      p->stdout_.append(buf, static_cast<size_t>(n));
    }
  }
  const std::string prefix = "NIMA_SERVER_NONCE=";
  if (p->stdout_.rfind(prefix, 0) == 0) {
    // For "NIMA_SERVER_NONCE=abc" and a newline, the prefix is 18 long and the newline is at 21,
    // so three characters are taken.
    p->nonce_ = p->stdout_.substr(prefix.size(), p->stdout_.find('\n') - prefix.size());
  }
  // Shares the deadline of the nonce wait, so both steps together are bounded by about 120
  // seconds. Each probe is a real connection, so the server sees one that opens and closes without
  // sending anything.
  if (options.wait_until_listening && !p->nonce_.empty() && p->port_ != 0) {
    while (Clock::now() < deadline && !port_open(p->port_)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  return p;
}

ServerProcess::~ServerProcess() {
  // Skipped once the exit has been collected, because the kernel may have given that pid to
  // another process. The blocking waitpid after the kill leaves no zombie behind.
  if (pid_ > 0 && !exited_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
  }
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
  close_stderr_pipe();
  if (!stderr_path_.empty()) ::unlink(stderr_path_.c_str());
}

void ServerProcess::close_stderr_pipe() {
  if (stderr_pipe_fd_ >= 0) ::close(stderr_pipe_fd_);
  // Resetting to -1 makes a second call, or the destructor after a test's own call, do nothing
  // instead of closing a reused descriptor.
  stderr_pipe_fd_ = -1;
}

// Reads the whole file again on each call, so it reflects what has been written so far. In the
// Pipe and Closed modes there is no file and the result is empty.
std::string ServerProcess::stderr_text() const {
  if (stderr_path_.empty()) return {};
  std::ifstream in(stderr_path_, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool ServerProcess::wait_for_log(std::string_view needle, std::chrono::milliseconds timeout) const {
  auto deadline = Clock::now() + timeout;
  do {
    if (stderr_text().find(needle) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (Clock::now() < deadline);
  // One last look catches text written during the final sleep.
  return stderr_text().find(needle) != std::string::npos;
}

// Polls without blocking: waitpid gives 0 while the child lives and its pid once it has ended.
// That call also reaps the child, so exited_ is kept to avoid waiting for it again.
bool ServerProcess::running() {
  if (exited_) return false;
  pid_t r = ::waitpid(pid_, &status_, WNOHANG);
  if (r == pid_) exited_ = true;
  return !exited_;
}

std::optional<int> ServerProcess::wait_exit(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    // Death by signal is reported as a shell does: SIGKILL, number 9, gives 137. A program that
    // could not be executed gives 127, from the child's _exit.
    if (!running()) return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

// Appends to the same buffer that start filled, so the result includes the nonce line and anything
// read before.
std::string ServerProcess::drain_stdout(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    pollfd pfd{stdout_fd_, POLLIN, 0};
    if (::poll(&pfd, 1, 50) > 0) {
      char buf[4096];
      ssize_t n = ::read(stdout_fd_, buf, sizeof buf);
      if (n <= 0) break;
      stdout_.append(buf, static_cast<size_t>(n));
    }
  }
  return stdout_;
}

long status_kb(int pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);) {
    // The colon stops a field from matching a longer name that begins the same way. stol skips the
    // padding before the number and stops at the unit after it.
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

Response request(const std::string& url, const RequestOptions& o) {
  static CurlGlobal global;
  Response r;
  CURL* c = curl_easy_init();
  curl_slist* hdrs = nullptr;
  for (const auto& h : o.headers) hdrs = curl_slist_append(hdrs, h.c_str());
  if (o.has_body && o.method != "GET" && o.method != "HEAD") {
    // Send the body without "Expect: 100-continue" unless a test asks for it.
    bool has_expect = false;
    for (const auto& h : o.headers) has_expect = has_expect || h.rfind("Expect:", 0) == 0;
    // A header name with a colon and no value tells libcurl to remove the header it would add
    // itself.
    if (!has_expect) hdrs = curl_slist_append(hdrs, "Expect:");
    // libcurl keeps only this pointer, so o.body must stay unchanged until the transfer ends. The
    // explicit size lets a body contain zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, o.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(o.body.size()));
  }
  if (o.method == "HEAD") {
    // Changing only the method name to HEAD would leave libcurl waiting for a body that never
    // comes.
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else {
    // Replaces just the method word; whether a body is sent was settled by the options above.
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, o.method.c_str());
  }
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, hdrs);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &r.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, write_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &r.headers);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, o.timeout_ms);
  // Ignores proxy settings from the environment, so loopback requests go straight to the server.
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION,
                   o.http2 ? CURL_HTTP_VERSION_2_PRIOR_KNOWLEDGE : CURL_HTTP_VERSION_1_1);
  CURLcode rc = curl_easy_perform(c);
  // On failure status stays 0 and error is set, though body and headers may hold what arrived
  // before the failure.
  if (rc != CURLE_OK) {
    r.error = curl_easy_strerror(rc);
  } else {
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.status);
    char* ct = nullptr;
    curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &ct);
    // The string belongs to the handle, so it is copied before the cleanup below.
    if (ct != nullptr) r.content_type = ct;
    long version = 0;
    curl_easy_getinfo(c, CURLINFO_HTTP_VERSION, &version);
    r.http2 = version == CURL_HTTP_VERSION_2_0;
  }
  curl_slist_free_all(hdrs);
  curl_easy_cleanup(c);
  return r;
}

Response post_json(const ServerProcess& server, const std::string& path, const std::string& body, bool http2) {
  RequestOptions o;
  o.body = body;
  o.http2 = http2;
  o.headers = {server.bearer(), "Content-Type: application/json"};
  return request(server.base_url() + path, o);
}

std::string paragraphs_xml(std::size_t paragraphs) {
  const std::string paragraph = "<w:p><w:r><w:t>第1条 本契約</w:t></w:r></w:p>";
  std::string xml = R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)";
  // The extra 32 bytes cover the 22 of the closing tags, so the string is not reallocated while it
  // grows.
  xml.reserve(xml.size() + paragraphs * paragraph.size() + 32);
  for (std::size_t i = 0; i < paragraphs; ++i) xml += paragraph;
  xml += "</w:body></w:document>";
  return xml;
}

std::string parse_ooxml_request(const std::string& xml) {
  std::string body = R"({"xml":")";
  body.reserve(xml.size() + 64);
  for (char c : xml) {
    // Turns a="b" into a=\"b\". A backslash or control character passes through unchanged and
    // would make the JSON invalid.
    if (c == '"') body += '\\';
    body += c;
  }
  body += "\"}";
  return body;
}

int connect_loopback(std::uint16_t port, int receive_buffer) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  if (receive_buffer > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int raw_send(std::uint16_t port, std::string_view bytes) {
  const int fd = connect_loopback(port);
  if (fd < 0) return -1;
  size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE, which
    // would end the test process.
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  // Returned even when sending stopped early, so a caller can still read a reply the server sent
  // before it closed.
  return fd;
}

// An empty result can mean a failed connection or no reply. The sending side stays open, so a
// server that keeps the connection alive makes this take the full timeout, which starts after the
// bytes are sent.
std::string raw_exchange(std::uint16_t port, std::string_view bytes, std::chrono::milliseconds timeout) {
  int fd = raw_send(port, bytes);
  if (fd < 0) return {};
  std::string out;
  auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, 50) > 0) {
      char buf[4096];
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return out;
}

}  // namespace nima_test

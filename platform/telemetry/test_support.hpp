// Test helpers for the exporters: a loopback HTTP receiver that records what
// it is sent, and a small protobuf reader for OTLP trace requests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/telemetry/common.hpp"

namespace platform::telemetry::testing {

struct ReceivedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased
  std::string body;

  const std::string* header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
      if (n == name) return &v;
    }
    return nullptr;
  }
};

// A blocking HTTP/1.1 server on 127.0.0.1 (port chosen by the system) that
// answers every request with `status` and an empty body, keeping connections
// open for reuse.
class Receiver {
 public:
  explicit Receiver(int status = 200) : status_(status) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_fd_, 16);
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { accept_loop(); });
  }
  ~Receiver() {
    stop_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    thread_.join();
    ::close(listen_fd_);
    for (auto& t : workers_) t.join();
  }

  std::uint16_t port() const { return port_; }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

  std::vector<ReceivedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // Waits until `pred(requests)` holds.
  template <class Pred>
  bool wait_for(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return pred(requests_); });
  }
  bool wait_count(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    return wait_for([n](const std::vector<ReceivedRequest>& r) { return r.size() >= n; }, timeout);
  }

 private:
  void accept_loop() {
    for (;;) {
      int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) {
        if (stop_) return;
        continue;
      }
      workers_.emplace_back([this, fd] { serve(fd); });
    }
  }

  void serve(int fd) {
    std::string buf;
    char chunk[16384];
    for (;;) {
      std::size_t head_end;
      while ((head_end = buf.find("\r\n\r\n")) == std::string::npos) {
        if (!read_some(fd, chunk, sizeof chunk, buf)) return finish(fd);
      }
      ReceivedRequest req;
      std::string_view head(buf.data(), head_end);
      std::size_t line_end = head.find("\r\n");
      std::string_view line = head.substr(0, line_end);
      std::size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
      req.method = std::string(line.substr(0, sp1));
      req.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
      std::size_t content_length = 0;
      std::size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
      while (pos < head.size()) {
        std::size_t e = head.find("\r\n", pos);
        if (e == std::string_view::npos) e = head.size();
        std::string_view h = head.substr(pos, e - pos);
        pos = e + 2;
        std::size_t colon = h.find(':');
        if (colon == std::string_view::npos) continue;
        std::string name(h.substr(0, colon));
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string_view value = h.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        if (name == "content-length") content_length = std::stoul(std::string(value));
        req.headers.emplace_back(std::move(name), std::string(value));
      }
      buf.erase(0, head_end + 4);
      while (buf.size() < content_length) {
        if (!read_some(fd, chunk, sizeof chunk, buf)) return finish(fd);
      }
      req.body = buf.substr(0, content_length);
      buf.erase(0, content_length);
      std::string reply = "HTTP/1.1 " + std::to_string(status_) + " X\r\nContent-Length: 0\r\n\r\n";
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(req));
      }
      cv_.notify_all();
      if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) return finish(fd);
    }
  }

  bool read_some(int fd, char* chunk, std::size_t size, std::string& buf) {
    for (;;) {
      if (stop_) return false;
      pollfd p{fd, POLLIN, 0};
      int r = ::poll(&p, 1, 100);
      if (r == 0) continue;
      if (r < 0) return false;
      ssize_t n = ::recv(fd, chunk, size, 0);
      if (n <= 0) return false;
      buf.append(chunk, static_cast<std::size_t>(n));
      return true;
    }
  }
  void finish(int fd) { ::close(fd); }

  int status_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::vector<std::thread> workers_;
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<ReceivedRequest> requests_;
};

// --- protobuf reading ------------------------------------------------------

struct ProtoField {
  std::uint32_t number = 0;
  std::uint32_t wire = 0;
  std::uint64_t varint = 0;  // varint, fixed32 and fixed64 values
  std::string bytes;         // length-delimited values
};

// Splits one message into its fields; nullopt when the bytes are malformed.
inline std::optional<std::vector<ProtoField>> read_message(std::string_view data) {
  std::vector<ProtoField> out;
  std::size_t i = 0;
  auto varint = [&](std::uint64_t& v) {
    v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      if (i >= data.size()) return false;
      auto b = static_cast<std::uint8_t>(data[i++]);
      v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
      if ((b & 0x80) == 0) return true;
    }
    return false;
  };
  while (i < data.size()) {
    std::uint64_t key;
    if (!varint(key)) return std::nullopt;
    ProtoField f;
    f.number = static_cast<std::uint32_t>(key >> 3);
    f.wire = static_cast<std::uint32_t>(key & 7);
    switch (f.wire) {
      case 0:
        if (!varint(f.varint)) return std::nullopt;
        break;
      case 1:
      case 5: {
        std::size_t n = f.wire == 1 ? 8 : 4;
        if (i + n > data.size()) return std::nullopt;
        for (std::size_t k = 0; k < n; ++k) f.varint |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(data[i + k])) << (8 * k);
        i += n;
        break;
      }
      case 2: {
        std::uint64_t len;
        if (!varint(len) || i + len > data.size()) return std::nullopt;
        f.bytes = std::string(data.substr(i, len));
        i += len;
        break;
      }
      default:
        return std::nullopt;
    }
    out.push_back(std::move(f));
  }
  return out;
}

inline std::string hex(std::string_view bytes) {
  static constexpr char d[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += d[c >> 4];
    out += d[c & 0xf];
  }
  return out;
}

struct DecodedSpan {
  std::string trace_id, span_id, parent_span_id, trace_state;  // hex ids
  std::string name;
  std::uint64_t kind = 0;
  std::uint64_t start = 0, end = 0;
  std::map<std::string, std::string> string_attributes;
  std::map<std::string, std::int64_t> int_attributes;
  std::map<std::string, bool> bool_attributes;
  std::uint64_t status_code = 0;
  std::string status_message;
  std::uint64_t flags = 0;
};

struct DecodedRequest {
  std::map<std::string, std::string> resource;
  std::vector<std::string> scope_names;
  std::vector<DecodedSpan> spans;
};

inline bool decode_key_value(std::string_view bytes, std::string& key, std::vector<ProtoField>& value) {
  auto kv = read_message(bytes);
  if (!kv) return false;
  for (auto& f : *kv) {
    if (f.number == 1 && f.wire == 2) key = f.bytes;
    if (f.number == 2 && f.wire == 2) {
      auto v = read_message(f.bytes);
      if (!v) return false;
      value = std::move(*v);
    }
  }
  return true;
}

// Decodes an ExportTraceServiceRequest; nullopt when malformed.
inline std::optional<DecodedRequest> decode_export_request(std::string_view body) {
  DecodedRequest out;
  auto top = read_message(body);
  if (!top) return std::nullopt;
  for (auto& rs : *top) {
    if (rs.number != 1 || rs.wire != 2) return std::nullopt;
    auto rs_fields = read_message(rs.bytes);
    if (!rs_fields) return std::nullopt;
    for (auto& f : *rs_fields) {
      if (f.number == 1) {  // Resource
        auto res = read_message(f.bytes);
        if (!res) return std::nullopt;
        for (auto& a : *res) {
          if (a.number != 1) continue;
          std::string key;
          std::vector<ProtoField> value;
          if (!decode_key_value(a.bytes, key, value)) return std::nullopt;
          for (auto& v : value) {
            if (v.number == 1) out.resource[key] = v.bytes;
          }
        }
      } else if (f.number == 2) {  // ScopeSpans
        auto ss = read_message(f.bytes);
        if (!ss) return std::nullopt;
        for (auto& s : *ss) {
          if (s.number == 1) {
            auto scope = read_message(s.bytes);
            if (!scope) return std::nullopt;
            for (auto& sf : *scope) {
              if (sf.number == 1) out.scope_names.push_back(sf.bytes);
            }
          } else if (s.number == 2) {
            auto sp = read_message(s.bytes);
            if (!sp) return std::nullopt;
            DecodedSpan d;
            for (auto& x : *sp) {
              switch (x.number) {
                case 1: d.trace_id = hex(x.bytes); break;
                case 2: d.span_id = hex(x.bytes); break;
                case 3: d.trace_state = x.bytes; break;
                case 4: d.parent_span_id = hex(x.bytes); break;
                case 5: d.name = x.bytes; break;
                case 6: d.kind = x.varint; break;
                case 7: d.start = x.varint; break;
                case 8: d.end = x.varint; break;
                case 9: {
                  std::string key;
                  std::vector<ProtoField> value;
                  if (!decode_key_value(x.bytes, key, value)) return std::nullopt;
                  for (auto& v : value) {
                    if (v.number == 1) d.string_attributes[key] = v.bytes;
                    if (v.number == 2) d.bool_attributes[key] = v.varint != 0;
                    if (v.number == 3) d.int_attributes[key] = static_cast<std::int64_t>(v.varint);
                  }
                  break;
                }
                case 15: {
                  auto st = read_message(x.bytes);
                  if (!st) return std::nullopt;
                  for (auto& v : *st) {
                    if (v.number == 2) d.status_message = v.bytes;
                    if (v.number == 3) d.status_code = v.varint;
                  }
                  break;
                }
                case 16: d.flags = x.varint; break;
                default: break;
              }
            }
            out.spans.push_back(std::move(d));
          }
        }
      }
    }
  }
  return out;
}

// An environment made of the given variables only.
inline EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace platform::telemetry::testing

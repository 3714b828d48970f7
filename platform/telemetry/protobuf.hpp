// Protocol Buffers wire format, writing side only: enough to encode the OTLP
// trace export request by hand.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::telemetry::protobuf {

enum WireType : std::uint32_t { kVarint = 0, kFixed64 = 1, kLengthDelimited = 2, kFixed32 = 5 };

class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  void varint(std::uint64_t v) {
    while (v >= 0x80) {
      out_ += static_cast<char>((v & 0x7f) | 0x80);
      v >>= 7;
    }
    out_ += static_cast<char>(v);
  }
  void tag(std::uint32_t field, WireType type) { varint(static_cast<std::uint64_t>(field) << 3 | type); }

  void uint64_field(std::uint32_t field, std::uint64_t v) {
    tag(field, kVarint);
    varint(v);
  }
  void int64_field(std::uint32_t field, std::int64_t v) { uint64_field(field, static_cast<std::uint64_t>(v)); }
  void bool_field(std::uint32_t field, bool v) { uint64_field(field, v ? 1 : 0); }
  void fixed64_field(std::uint32_t field, std::uint64_t v) {
    tag(field, kFixed64);
    for (int i = 0; i < 8; ++i) out_ += static_cast<char>(v >> (8 * i));
  }
  void fixed32_field(std::uint32_t field, std::uint32_t v) {
    tag(field, kFixed32);
    for (int i = 0; i < 4; ++i) out_ += static_cast<char>(v >> (8 * i));
  }
  void bytes_field(std::uint32_t field, std::string_view bytes) {
    tag(field, kLengthDelimited);
    varint(bytes.size());
    out_ += bytes;
  }
  void bytes_field(std::uint32_t field, const std::uint8_t* data, std::size_t n) {
    bytes_field(field, std::string_view(reinterpret_cast<const char*>(data), n));
  }

  // Nested message: `begin` writes the tag and returns a mark, `end` puts the
  // length in front of what was written since.
  std::size_t begin(std::uint32_t field) {
    tag(field, kLengthDelimited);
    return out_.size();
  }
  void end(std::size_t mark) {
    std::uint64_t len = out_.size() - mark;
    char buf[10];
    std::size_t n = 0;
    while (len >= 0x80) {
      buf[n++] = static_cast<char>((len & 0x7f) | 0x80);
      len >>= 7;
    }
    buf[n++] = static_cast<char>(len);
    out_.insert(mark, buf, n);
  }

 private:
  std::string& out_;
};

}  // namespace platform::telemetry::protobuf

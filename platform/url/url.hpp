// Absolute URLs as browsers read them (the WHATWG URL Standard, without a
// base URL and without international domain names), and the
// application/x-www-form-urlencoded codec of query strings and form bodies.
//
//   auto url = platform::url::Url::parse("HTTP://LocalHost:8080/callback?a=b");
//   if (!url) return url.error().message();          // "invalid port number"
//   url->host();                  // "localhost"
//   url->port_or_known_default(); // 8080
//   url->query_pairs();           // {{"a", "b"}}
//
// Parsing normalises: the scheme and a domain are lower-cased, an IPv4
// address is written in dotted decimal, an IPv6 address compressed between
// square brackets, a scheme's default port is dropped, "." and ".." segments
// of a hierarchical path are resolved, and bytes outside the allowed sets
// are percent-encoded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/result/result.hpp"

namespace platform::url {

struct ParseError {
  enum class Kind : std::uint8_t {
    RelativeUrlWithoutBase,
    EmptyHost,
    InvalidPort,
    InvalidIpv4Address,
    InvalidIpv6Address,
    InvalidDomainCharacter,
    InternationalDomainName,
  };
  Kind kind;
  // "relative URL without a base", "empty host", "invalid port number", ...
  std::string_view message() const;
};

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

class Url {
 public:
  // An absolute URL or the reason it is not one.
  static platform::Result<Url, ParseError> parse(std::string_view text);

  // The whole serialised URL.
  const std::string& as_string() const { return text_; }
  std::string_view scheme() const { return view(0, scheme_end_); }
  bool is_special() const;
  bool has_authority() const { return host_start_ != npos; }
  std::string_view username() const;
  std::optional<std::string_view> password() const;
  bool has_credentials() const { return !username().empty() || password().has_value(); }
  // The host as serialised: a lower-case domain, a dotted IPv4 address or an
  // IPv6 address in square brackets. None for a URL without authority.
  std::optional<std::string_view> host() const;
  // The explicit port, none when absent or equal to the scheme's default.
  std::optional<std::uint16_t> port() const { return port_; }
  // The port, else the default of the scheme (http and ws 80, https and wss
  // 443, ftp 21), else none.
  std::optional<std::uint16_t> port_or_known_default() const;
  std::string_view path() const { return view(path_start_, query_start_ != npos ? query_start_ : fragment_or_end()); }
  // Without the "?"; none when the URL has no query.
  std::optional<std::string_view> query() const;
  // Without the "#"; none when the URL has no fragment.
  std::optional<std::string_view> fragment() const;
  // The query read as form-encoded name/value pairs.
  QueryPairs query_pairs() const;

  // Appends the pairs, form-encoded, after any query the URL already has.
  void append_query_pairs(const QueryPairs& pairs);

 private:
  static constexpr std::size_t npos = std::string::npos;
  std::string_view view(std::size_t from, std::size_t to) const {
    return std::string_view(text_).substr(from, to - from);
  }
  std::size_t fragment_or_end() const { return fragment_start_ != npos ? fragment_start_ : text_.size(); }

  std::string text_;
  std::size_t scheme_end_ = 0;        // offset of ':'
  std::size_t username_start_ = npos; // after "//", when there is an authority
  std::size_t username_end_ = npos;
  std::size_t password_start_ = npos; // after ':' of the credentials, when present
  std::size_t host_start_ = npos;
  std::size_t host_end_ = npos;
  std::size_t path_start_ = 0;
  std::size_t query_start_ = npos;    // offset of '?'
  std::size_t fragment_start_ = npos; // offset of '#'
  std::optional<std::uint16_t> port_;
};

// Form encoding: ASCII letters, digits and "*-._" stay, a space becomes "+",
// every other byte "%XX" with upper-case hex digits.
void append_form_encoded(std::string& out, std::string_view text);
std::string form_encode(std::string_view text);
// "name=value" pairs joined by "&", each side form-encoded.
std::string form_encode_pairs(const QueryPairs& pairs);

// Form decoding: "+" is a space, "%XX" a byte (a "%" without two hex digits
// stays as it is); bytes that are not UTF-8 become U+FFFD, one per maximal
// invalid subpart.
std::string form_decode(std::string_view text);
// The decoded pairs of a form-encoded text ("a=1&b=2"); empty pieces are
// skipped and a piece without "=" has an empty value.
QueryPairs parse_form_pairs(std::string_view text);
// The decoded pairs of the query of a request target ("/path?a=1"): what
// follows the first "?" (no pairs without one; a "#" is part of the query).
QueryPairs query_pairs(std::string_view target);

// Writes `segment` as one path segment: every byte but ASCII letters,
// digits and "-._~" as "%XX" with upper-case hex digits, so it can neither
// add nor remove a segment nor begin a query or a fragment.
void append_path_segment(std::string& out, std::string_view segment);

}  // namespace platform::url

/*
 * Turns URL text into one normalised string plus offsets into it, and converts name/value pairs to
 * and from form encoding. Url::parse cleans the input, sets the query and fragment aside, then
 * appends scheme, credentials, host, port and path to text_ from left to right, recording
 * boundaries as it reaches them; the accessors later slice at those offsets. Hosts go through
 * append_host, which chooses between IPv6, IPv4, domain and opaque forms. A failure returns a
 * ParseError and drops the half-built Url. append_query_pairs edits text_ after parsing, so it has
 * to adjust the offsets itself.
 */
#include "platform/url/url.hpp"

#include <array>

#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"

namespace platform::url {

namespace {

using Kind = ParseError::Kind;

constexpr char kHex[] = "0123456789ABCDEF";

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Writes '%' and two upper-case hex digits, high half first: 0x2F becomes "%2F".
void append_percent(std::string& out, unsigned char b) {
  out.push_back('%');
  out.push_back(kHex[b >> 4]);
  out.push_back(kHex[b & 0xF]);
}

// The percent-encode sets, each a superset of the one before.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

// Control bytes, DEL and bytes from 0x80 up are encoded in every set, so non-ASCII text is escaped
// byte by byte. '%' is in none of the sets: an escape already in the input, such as "%20", passes
// through instead of turning into "%2520".
bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
      return in_set(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path:
      return in_set(c, EncodeSet::Query) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
      return in_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             c == '[' || c == '\\' || c == ']' || c == '|';
  }
  return true;
}

void append_encoded(std::string& out, std::string_view s, EncodeSet set) {
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (in_set(c, set)) {
      append_percent(out, c);
    } else {
      out.push_back(ch);
    }
  }
}

// The comparison is exact, so the scheme must already be lower-case. "file" counts as special but
// has no default port.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// ---- IPv4 ------------------------------------------------------------------

// One part of an IPv4 address: decimal, "0x" hex or "0" octal. False when it
// is not a number.
bool ipv4_number(std::string_view part, std::uint64_t& value) {
  // An empty part, as in "1..2", is no number, while a bare "0x" passes and yields 0 because no
  // digits remain to be read.
  if (part.empty()) return false;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  value = 0;
  // Growth stops once value passes 2^40, so it stays at or below 2^44 + 15 and cannot wrap, yet
  // the remaining digits are still validated.
  for (char c : part) {
    int d = text::hex_value(c);
    // One comparison covers all three radixes: '8' in "08" gives 8 >= 8 and 'a' in a decimal part
    // gives 10 >= 10, so both are refused.
    if (d < 0 || d >= radix) return false;
    if (value > (1ull << 40)) continue;  // already too large for any part; keep it so
    value = value * static_cast<unsigned>(radix) + static_cast<unsigned>(d);
  }
  return true;
}

// Yields at least one part even for empty input, so callers may use back() unchecked. "1." gives
// "1" and an empty part.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

bool ends_in_a_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  std::uint64_t ignored = 0;
  return ipv4_number(last, ignored);
}

// Each part but the last is one byte, and the last fills all the remaining bytes. "127.1" has n =
// 2: the 1 must be below 2^24, and 1 + (127 << 24) is 127.0.0.1.
bool parse_ipv4(std::string_view host, std::uint32_t& address) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  // Must come before the loop below, which writes into an array of four.
  if (parts.size() > 4) return false;
  std::array<std::uint64_t, 4> numbers{};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!ipv4_number(parts[i], numbers[i])) return false;
  }
  const std::size_t n = parts.size();
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (numbers[i] > 255) return false;
  }
  if (numbers[n - 1] >= (1ull << (8 * (5 - n)))) return false;
  std::uint64_t value = numbers[n - 1];
  for (std::size_t i = 0; i + 1 < n; ++i) value += numbers[i] << (8 * (3 - i));
  address = static_cast<std::uint32_t>(value);
  return true;
}

void append_ipv4(std::string& out, std::uint32_t a) {
  for (int i = 3; i >= 0; --i) {
    out += std::to_string((a >> (8 * i)) & 0xFF);
    if (i > 0) out.push_back('.');
  }
}

// ---- IPv6 ------------------------------------------------------------------

bool parse_ipv6(std::string_view s, std::array<std::uint16_t, 8>& address) {
  // piece is the next slot to fill, and compress the slot just after the "::", or -1 while there
  // is none. Pieces behind the "::" are first stored too far left and moved once their number is
  // known. address is overwritten even when the result is false.
  address.fill(0);
  std::size_t piece = 0, p = 0;
  int compress = -1;
  // The unsigned cast keeps a byte 0xFF apart from the -1 that marks the end.
  auto at = [&](std::size_t i) -> int { return i < s.size() ? static_cast<unsigned char>(s[i]) : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return false;
    p += 2;
    ++piece;
    compress = static_cast<int>(piece);
  }
  while (at(p) != -1) {
    if (piece == 8) return false;
    // The colon that ended the previous piece is already consumed, so a colon here completes a
    // "::", which may occur only once.
    if (at(p) == ':') {
      if (compress != -1) return false;
      ++p;
      ++piece;
      compress = static_cast<int>(piece);
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && at(p) != -1 && text::hex_value(static_cast<char>(at(p))) >= 0) {
      value = value * 16 + static_cast<unsigned>(text::hex_value(static_cast<char>(at(p))));
      ++p;
      ++length;
    }
    // A dot means that the digits just read as hex begin an embedded IPv4 address, so they are
    // read again as decimal. The address takes two pieces, hence piece may be at most 6, and it
    // must end the text.
    if (at(p) == '.') {
      if (length == 0) return false;
      p -= length;
      if (piece > 6) return false;
      int seen = 0;
      while (at(p) != -1) {
        int v4 = -1;
        if (seen > 0) {
          if (at(p) == '.' && seen < 4) {
            ++p;
          } else {
            return false;
          }
        }
        if (at(p) == -1 || !is_digit(static_cast<char>(at(p)))) return false;
        while (at(p) != -1 && is_digit(static_cast<char>(at(p)))) {
          int number = at(p) - '0';
          if (v4 == -1) {
            v4 = number;
          } else if (v4 == 0) {
            // A digit after a leading zero is refused: "01" fails while "0" passes.
            return false;
          } else {
            v4 = v4 * 10 + number;
          }
          if (v4 > 255) return false;
          ++p;
        }
        // Two numbers share a piece: 192 then 168 gives 192 * 0x100 + 168 = 0xC0A8. piece moves on
        // after the second and the fourth.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + v4);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return false;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon at the end, as in "1:2:", is refused. In "1::" another colon follows, so
      // the loop goes on.
      if (at(p) == -1) return false;
    } else if (at(p) != -1) {
      return false;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // Moves the pieces behind the "::" to the end, last one first, leaving zeros in the gap. For
  // "::1" piece is 2 and compress is 1, so swaps is 1 and address[1] trades places with
  // address[7]. Without a "::" all eight pieces must have been given.
  if (compress != -1) {
    std::size_t swaps = piece - static_cast<std::size_t>(compress);
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[static_cast<std::size_t>(compress) + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return false;
  }
  return true;
}

// For 2001:db8:0:0:1:0:0:1 both zero runs have length 2; the strict comparison keeps the first,
// giving [2001:db8::1:0:0:1].
void append_ipv6(std::string& out, const std::array<std::uint16_t, 8>& a) {
  // The first longest run of two or more zero pieces is compressed.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (a[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  out.push_back('[');
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[i] == 0) continue;
    ignore0 = false;
    if (i == best) {
      // A piece before the run has already written its own colon, so one more completes the "::";
      // at the very start both are needed.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buf[8];
    int n = 0;
    unsigned v = a[i];
    // Digits come out lowest first and are then written in reverse. Testing at the end makes a
    // zero piece still give one digit.
    do {
      buf[n++] = "0123456789abcdef"[v & 0xF];
      v >>= 4;
    } while (v != 0);
    while (n > 0) out.push_back(buf[--n]);
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
}

// ---- hosts -----------------------------------------------------------------

bool forbidden_host_char(unsigned char c) {
  switch (c) {
    case 0: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<': case '>':
    case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// Runs on decoded text, where a remaining '%' is a literal character. forbidden_host_char lets '%'
// through because opaque hosts keep their escapes.
bool forbidden_domain_char(unsigned char c) {
  return forbidden_host_char(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// Appends the serialised host or returns the failure.
std::optional<Kind> append_host(std::string& out, std::string_view input, bool special) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return Kind::InvalidIpv6Address;
    std::array<std::uint16_t, 8> a{};
    if (!parse_ipv6(input.substr(1, input.size() - 2), a)) return Kind::InvalidIpv6Address;
    append_ipv6(out, a);
    return std::nullopt;
  }
  // Hosts of other schemes stay opaque: no decoding, lower-casing or IPv4 reading, only a
  // character check and the encoding of control and non-ASCII bytes.
  if (!special) {
    for (char c : input) {
      if (forbidden_host_char(static_cast<unsigned char>(c))) return Kind::InvalidDomainCharacter;
    }
    append_encoded(out, input, EncodeSet::C0Control);
    return std::nullopt;
  }
  // Decoding comes before the checks, so an escaped delimiter such as "%2F" is refused like a
  // plain '/', and escaped digits can form an IPv4 address.
  std::string domain = text::percent_decode(input);
  for (char& c : domain) {
    const auto b = static_cast<unsigned char>(c);
    // Domain names beyond ASCII would need IDNA mapping, which is not done here.
    if (b >= 0x80) return Kind::InternationalDomainName;
    if (forbidden_domain_char(b)) return Kind::InvalidDomainCharacter;
    c = platform::text::ascii_lower(c);
  }
  if (domain.empty()) return Kind::EmptyHost;
  if (ends_in_a_number(domain)) {
    std::uint32_t v4 = 0;
    if (!parse_ipv4(domain, v4)) return Kind::InvalidIpv4Address;
    append_ipv4(out, v4);
    return std::nullopt;
  }
  out += domain;
  return std::nullopt;
}

// "." and ".." segments, also with their dots percent-encoded.
std::string lower_short(std::string_view s) {
  std::string out;
  // The longest spelling, "%2e%2e", has 6 characters. Anything longer returns an empty string,
  // which equals none of the spellings compared below.
  if (s.size() > 6) return out;
  for (char c : s) out.push_back(platform::text::ascii_lower(c));
  return out;
}
bool single_dot(std::string_view s) {
  const std::string l = lower_short(s);
  return l == "." || l == "%2e";
}
bool double_dot(std::string_view s) {
  const std::string l = lower_short(s);
  return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// Appends a hierarchical path ("/a/b") built from `input` (which starts after
// the authority or the scheme), resolving "." and ".." segments.
void append_path(std::string& out, std::string_view input, bool special) {
  auto is_sep = [special](char c) { return c == '/' || (special && c == '\\'); };
  // The leading separator is dropped because the final loop writes a '/' before each segment.
  // Empty input still gives one empty segment, and so the path "/".
  if (!input.empty() && is_sep(input.front())) input.remove_prefix(1);
  std::vector<std::string> segments;
  for (;;) {
    std::size_t end = 0;
    while (end < input.size() && !is_sep(input[end])) ++end;
    const std::string_view segment = input.substr(0, end);
    const bool last = end == input.size();
    if (double_dot(segment)) {
      // At the root there is nothing to remove, so "/../a" gives "/a".
      if (!segments.empty()) segments.pop_back();
      // A dot segment at the end leaves a trailing slash: "/a/b/.." pops "b", adds an empty
      // segment and gives "/a/".
      if (last) segments.emplace_back();
    } else if (single_dot(segment)) {
      if (last) segments.emplace_back();
    } else {
      std::string encoded;
      append_encoded(encoded, segment, EncodeSet::Path);
      segments.push_back(std::move(encoded));
    }
    if (last) break;
    input.remove_prefix(end + 1);
  }
  for (const auto& s : segments) {
    out.push_back('/');
    out += s;
  }
}

}  // namespace

// The views refer to string literals, so they may outlive the ParseError.
std::string_view ParseError::message() const {
  switch (kind) {
    case Kind::RelativeUrlWithoutBase: return "relative URL without a base";
    case Kind::EmptyHost: return "empty host";
    case Kind::InvalidPort: return "invalid port number";
    case Kind::InvalidIpv4Address: return "invalid IPv4 address";
    case Kind::InvalidIpv6Address: return "invalid IPv6 address";
    case Kind::InvalidDomainCharacter: return "invalid domain character";
    case Kind::InternationalDomainName: return "invalid international domain name";
  }
  return "invalid URL";
}

bool Url::is_special() const { return special_scheme(scheme()); }

std::string_view Url::username() const {
  if (!has_authority()) return {};
  return view(username_start_, username_end_);
}

// The end is host_start_ - 1 to leave out the '@' that parse writes after the credentials. "u:@h"
// gives nullopt, as parse records no start for an empty password.
std::optional<std::string_view> Url::password() const {
  if (password_start_ == npos) return std::nullopt;
  return view(password_start_, host_start_ - 1);
}

std::optional<std::string_view> Url::host() const {
  if (!has_authority()) return std::nullopt;
  return view(host_start_, host_end_);
}

std::optional<std::uint16_t> Url::port_or_known_default() const {
  if (port_) return port_;
  return default_port(scheme());
}

// A bare '?' gives an empty view, while a URL without '?' gives nullopt.
std::optional<std::string_view> Url::query() const {
  if (query_start_ == npos) return std::nullopt;
  return view(query_start_ + 1, fragment_or_end());
}

std::optional<std::string_view> Url::fragment() const {
  if (fragment_start_ == npos) return std::nullopt;
  return view(fragment_start_ + 1, text_.size());
}

QueryPairs Url::query_pairs() const {
  auto q = query();
  if (!q) return {};
  return parse_form_pairs(*q);
}

void Url::append_query_pairs(const QueryPairs& pairs) {
  if (pairs.empty()) return;
  std::string added;
  if (query_start_ == npos) {
    added.push_back('?');
  } else if (fragment_or_end() > query_start_ + 1) {
    added.push_back('&');
  }
  added += form_encode_pairs(pairs);
  const std::size_t at = fragment_or_end();
  if (query_start_ == npos) query_start_ = at;
  text_.insert(at, added);
  if (fragment_start_ != npos) fragment_start_ += added.size();
}

// Offsets are read from the growing output, so the parts must be appended in URL order.
platform::Result<Url, ParseError> Url::parse(std::string_view raw) {
  // Leading and trailing C0 controls and spaces go, and so do tabs and line
  // breaks anywhere.
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  std::string cleaned;
  cleaned.reserve(raw.size());
  // Done before any splitting, so that a line break inside the scheme or the host does not end it.
  for (char c : raw) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
  }
  std::string_view in = cleaned;

  auto fail = [](Kind k) { return platform::Failure(ParseError{k}); };
  if (in.empty() || !is_alpha(in.front())) return fail(Kind::RelativeUrlWithoutBase);
  std::size_t colon = 1;
  while (colon < in.size() && (is_alpha(in[colon]) || is_digit(in[colon]) || in[colon] == '+' ||
                               in[colon] == '-' || in[colon] == '.')) {
    ++colon;
  }
  if (colon == in.size() || in[colon] != ':') return fail(Kind::RelativeUrlWithoutBase);

  Url url;
  std::string& out = url.text_;
  out.reserve(in.size() + 8);
  for (std::size_t i = 0; i < colon; ++i) out.push_back(platform::text::ascii_lower(in[i]));
  url.scheme_end_ = out.size();
  out.push_back(':');
  // A copy rather than a view, since out may reallocate as it grows and the scheme is needed again
  // for the port.
  const std::string scheme = out.substr(0, url.scheme_end_);
  const bool special = special_scheme(scheme);
  const bool file = scheme == "file";
  std::string_view rest = in.substr(colon + 1);

  // The part before the query and the fragment.
  const std::size_t tail = rest.find_first_of("?#");
  // Cutting here first keeps a '/', ':' or '@' in the query or fragment from being read as part of
  // the authority.
  std::string_view before = rest.substr(0, tail);
  std::string_view after = tail == std::string_view::npos ? std::string_view{} : rest.substr(tail);

  auto is_sep = [special](char c) { return c == '/' || (special && c == '\\'); };
  bool authority = false;
  if (special && !file) {
    while (!before.empty() && is_sep(before.front())) before.remove_prefix(1);
    authority = true;
  } else if (before.size() >= 2 && is_sep(before[0]) && is_sep(before[1])) {
    before.remove_prefix(2);
    authority = true;
  }

  if (authority) {
    std::size_t end = 0;
    while (end < before.size() && !is_sep(before[end])) ++end;
    std::string_view auth = before.substr(0, end);
    before.remove_prefix(end);
    out += "//";
    url.username_start_ = out.size();
    std::string_view hostport = auth;
    // The last '@' ends the credentials and earlier ones are encoded: "a@b@h" has user name
    // "a%40b" and host "h".
    const std::size_t at = auth.rfind('@');
    // Built apart from out, so an offset within it is username_start_ plus the size so far.
    std::string credentials;
    if (at != std::string_view::npos) {
      std::string_view userinfo = auth.substr(0, at);
      hostport = auth.substr(at + 1);
      // Only the first ':' separates; "u:p:q" has the password "p%3Aq".
      const std::size_t sep = userinfo.find(':');
      append_encoded(credentials, userinfo.substr(0, sep), EncodeSet::Userinfo);
      url.username_end_ = url.username_start_ + credentials.size();
      if (sep != std::string_view::npos && sep + 1 < userinfo.size()) {
        credentials.push_back(':');
        url.password_start_ = url.username_start_ + credentials.size();
        append_encoded(credentials, userinfo.substr(sep + 1), EncodeSet::Userinfo);
      }
      if (credentials.empty()) {
        url.password_start_ = npos;
      } else {
        credentials.push_back('@');
      }
      if (hostport.empty() && special) return fail(Kind::EmptyHost);
    } else {
      url.username_end_ = url.username_start_;
    }
    out += credentials;
    if (credentials.empty()) url.username_end_ = url.username_start_;

    std::string_view host = hostport;
    std::optional<std::string_view> port_text;
    // Colons inside the brackets belong to the address, so a port is looked for only behind the
    // ']'.
    if (!hostport.empty() && hostport.front() == '[') {
      const std::size_t close = hostport.find(']');
      if (close == std::string_view::npos) return fail(Kind::InvalidIpv6Address);
      host = hostport.substr(0, close + 1);
      std::string_view trailing = hostport.substr(close + 1);
      if (!trailing.empty()) {
        if (trailing.front() != ':') return fail(Kind::InvalidIpv6Address);
        port_text = trailing.substr(1);
      }
    } else if (const std::size_t c = hostport.find(':'); c != std::string_view::npos) {
      host = hostport.substr(0, c);
      port_text = hostport.substr(c + 1);
    }
    url.host_start_ = out.size();
    if (host.empty()) {
      // An empty host is left to "file" and non-special schemes, and then even a lone ':' after it
      // is refused.
      if (special && !file) return fail(Kind::EmptyHost);
      if (port_text) return fail(Kind::EmptyHost);
    } else if (auto bad = append_host(out, host, special)) {
      return fail(*bad);
    }
    // For "file", "localhost" is reduced to the empty host, so both spellings give the same text.
    // This must happen before host_end_ is taken.
    if (file && out.substr(url.host_start_) == "localhost") out.resize(url.host_start_);
    url.host_end_ = out.size();
    // An empty port, as in "h:", is accepted and leaves no colon in the output.
    if (port_text && !port_text->empty()) {
      if (file) return fail(Kind::InvalidPort);
      std::uint32_t port = 0;
      for (char c : *port_text) {
        if (!is_digit(c)) return fail(Kind::InvalidPort);
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
        // Testing after each digit keeps port at or below 655359, so it cannot wrap however long
        // the text is.
        if (port > 65535) return fail(Kind::InvalidPort);
      }
      // A default port is left out of the text. For a scheme without one, nullopt differs from
      // every number and the port is kept.
      if (default_port(scheme) != port) {
        url.port_ = static_cast<std::uint16_t>(port);
        out.push_back(':');
        out += std::to_string(port);
      }
    }
  }

  url.path_start_ = out.size();
  // A special URL gets at least "/". A non-special one with an authority but no path stays without
  // one.
  if (special) {
    append_path(out, before, true);
  } else if (!before.empty() && before.front() == '/') {
    append_path(out, before, false);
    // A path starting with an empty segment would read back as an authority.
    if (!authority && std::string_view(out).substr(url.path_start_).starts_with("//")) {
      // For "a:/..//b" the resolved path is "//b". The text becomes "a:/.//b", and moving
      // path_start_ by 2 keeps the "/." out of the path.
      out.insert(url.path_start_, "/.");
      url.path_start_ += 2;
    }
  } else if (!authority) {
    append_encoded(out, before, EncodeSet::C0Control);  // an opaque path ("mailto:a@b")
  }

  // Here after is empty or starts with '?' or '#'. A '?' behind the '#' belongs to the fragment
  // and opens no query.
  if (!after.empty() && after.front() == '?') {
    const std::size_t hash = after.find('#');
    url.query_start_ = out.size();
    out.push_back('?');
    append_encoded(out, after.substr(1, hash == std::string_view::npos ? std::string_view::npos : hash - 1),
                   special ? EncodeSet::SpecialQuery : EncodeSet::Query);
    after = hash == std::string_view::npos ? std::string_view{} : after.substr(hash);
  }
  if (!after.empty() && after.front() == '#') {
    url.fragment_start_ = out.size();
    out.push_back('#');
    append_encoded(out, after.substr(1), EncodeSet::Fragment);
  }
  return url;
}

// ---- form codec ------------------------------------------------------------

void append_form_encoded(std::string& out, std::string_view s) {
  // Separators inside a name or value are escaped, so those written by form_encode_pairs stay
  // unambiguous: "a b&c" becomes "a+b%26c".
  for (char ch : s) {
    if (is_alpha(ch) || is_digit(ch) || ch == '*' || ch == '-' || ch == '.' || ch == '_') {
      out.push_back(ch);
    } else if (ch == ' ') {
      out.push_back('+');
    } else {
      append_percent(out, static_cast<unsigned char>(ch));
    }
  }
}

std::string form_encode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  append_form_encoded(out, s);
  return out;
}

std::string form_encode_pairs(const QueryPairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // After the first pair out holds at least its '=', so the test works even when that name and
    // value are both empty.
    if (!out.empty()) out.push_back('&');
    append_form_encoded(out, name);
    out.push_back('=');
    append_form_encoded(out, value);
  }
  return out;
}

// A single pass, so "%2B" gives a '+' that is not then turned into a space. A '%' without two hex
// digits behind it is kept as it is: "100%" stays "100%".
std::string form_decode(std::string_view s) {
  std::string bytes;
  bytes.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < s.size() && text::hex_value(s[i + 1]) >= 0 && text::hex_value(s[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(text::hex_value(s[i + 1]) * 16 + text::hex_value(s[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  // Converted only once all bytes are collected, because one character can span several escapes.
  return text::lossy_utf8(bytes);
}

// Splits before decoding, so an escaped '&' or '=' stays inside its value. "a&&b=1=2" gives ("a",
// "") and ("b", "1=2"): empty pairs are skipped and only the first '=' separates.
QueryPairs parse_form_pairs(std::string_view text) {
  QueryPairs pairs;
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    const std::string_view name = pair.substr(0, eq);
    const std::string_view value = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    pairs.emplace_back(form_decode(name), form_decode(value));
  }
  return pairs;
}

// Everything after the first '?' is read as pairs; a '#' is not treated as an end, so the target
// should come without a fragment.
QueryPairs query_pairs(std::string_view target) {
  const std::size_t q = target.find('?');
  if (q == std::string_view::npos) return {};
  return parse_form_pairs(target.substr(q + 1));
}

// '/' and '%' are escaped too: "a/b" becomes "a%2Fb" and stays one segment. The input must be
// unencoded, since "%20" would become "%2520".
void append_path_segment(std::string& out, std::string_view segment) {
  for (char ch : segment) {
    if (is_alpha(ch) || is_digit(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~') {
      out.push_back(ch);
    } else {
      append_percent(out, static_cast<unsigned char>(ch));
    }
  }
}

}  // namespace platform::url

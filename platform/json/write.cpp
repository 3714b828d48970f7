/*
 * Appends compact JSON to a string the caller owns: escaped text, integers, doubles and whole
 * `nlohmann::json` trees. The string is never cleared, so output lands after whatever it already
 * holds. The tree walk keeps its own stack of open containers and passes scalars to the other
 * writers; object keys get the same escaping as string values.
 */
#include "platform/json/write.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace platform::json {

namespace {

// Whether any of the 8 bytes of `v` needs an escape: a control character, '"' or '\\'.
bool word_needs_escape(std::uint64_t v) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  // A byte under 0x20 borrows into its high bit: 0x1f - 0x20 gives 0xff. `~v` drops bytes from
  // 0x80 up, whose high bit was set beforehand. A borrow can also mark the byte above a real
  // match, so the result tells only whether a match exists, not where.
  const std::uint64_t below_space = (v - 0x20 * kOnes) & ~v & kHighs;
  return (below_space | has_zero(v ^ ('"' * kOnes)) | has_zero(v ^ ('\\' * kOnes))) != 0;
}

}  // namespace

void write_string(std::string& out, std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the pending run of bytes that need no escape
  std::size_t i = 0;
  while (i < s.size()) {
    // Skip whole words of plain bytes, the common case.
    if (s.size() - i >= 8) {
      std::uint64_t v;
      // Copied because the text may start at any alignment; byte order is irrelevant to a
      // yes-or-no test.
      std::memcpy(&v, s.data() + i, 8);
      if (!word_needs_escape(v)) {
        // `run` stays put, so the skipped bytes are still pending and get copied in one append
        // later.
        i += 8;
        continue;
      }
    }
    // Unsigned, because where `char` is signed a UTF-8 byte would be negative and pass for a
    // control character.
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    out.append(s.data() + run, i - run);
    run = i + 1;
    ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        // Only bytes under 0x20 get here, so the first two hex digits are always 00.
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xf];
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

// The digits are appended as a pointer and a length: appending an iterator
// range goes through the string's general replace, several times slower for
// the many short numbers of a large reply.
void write_u64(std::string& out, std::uint64_t v) {
  // The longest value has 20 digits, so the conversion cannot run out of room. `to_chars` adds no
  // terminator; `r.ptr` marks the end.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

void write_i64(std::string& out, std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

void write_f64(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  if (v == 0) {
    out += std::signbit(v) ? "-0.0" : "0.0";
    return;
  }
  // Shortest round-trip digits and the decimal exponent.
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  // For 123456.789 the text is 1.23456789e+05: `digits` becomes 123456789, `exp10` 5 and `kk` 6,
  // which puts the point after the sixth digit.
  std::size_t epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos)) {
    if (c != '.') digits += c;
  }
  int exp10 = 0;
  std::string_view es = sci.substr(epos + 1);
  // `from_chars` rejects a leading plus and would leave `exp10` at 0.
  if (!es.empty() && es.front() == '+') es.remove_prefix(1);
  std::from_chars(es.data(), es.data() + es.size(), exp10);
  int length = static_cast<int>(digits.size());
  int kk = exp10 + 1;  // position of the decimal point relative to the digits
  if (kk >= length && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(kk - length), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out.append(digits, 0, static_cast<std::size_t>(kk));
    out += '.';
    out.append(digits, static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // 1e-5 has `kk` -4, giving four zeros after the point and then the digit.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    // Undoes the +1 in `kk`. Unlike the `to_chars` exponent, this has no plus sign or zero
    // padding: 1e-6, not 1e-06.
    write_i64(out, kk - 1);
  }
}

void dump(std::string& out, const nlohmann::json& root) {
  // Iterative walk so deeply nested values cannot exhaust the stack.
  struct Frame {
    // Points into the caller's tree, which must stay unchanged during the walk.
    const nlohmann::json* value;
    nlohmann::json::const_iterator it;
    bool first;
  };
  auto write_scalar = [&out](const nlohmann::json& v) {
    switch (v.type()) {
      case nlohmann::json::value_t::null: out += "null"; break;
      case nlohmann::json::value_t::boolean: write_bool(out, v.get<bool>()); break;
      case nlohmann::json::value_t::number_integer: write_i64(out, v.get<std::int64_t>()); break;
      case nlohmann::json::value_t::number_unsigned: write_u64(out, v.get<std::uint64_t>()); break;
      case nlohmann::json::value_t::number_float: write_f64(out, v.get<double>()); break;
      case nlohmann::json::value_t::string: write_string(out, v.get_ref<const std::string&>()); break;
      case nlohmann::json::value_t::binary: out += "null"; break;
      default: break;
    }
  };
  std::vector<Frame> stack;
  // Writes a scalar whole, but for a container only the opening bracket; the loop below writes the
  // children and the closing bracket.
  auto open = [&](const nlohmann::json& v) {
    if (v.is_object()) {
      out += '{';
      stack.push_back(Frame{&v, v.cbegin(), true});
    } else if (v.is_array()) {
      out += '[';
      stack.push_back(Frame{&v, v.cbegin(), true});
    } else {
      write_scalar(v);
    }
  };
  open(root);
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.it == f.value->cend()) {
      out += f.value->is_object() ? '}' : ']';
      stack.pop_back();
      continue;
    }
    if (!f.first) out += ',';
    f.first = false;
    // Step past the child before opening it: the push in `open` may move the frames, so `f` cannot
    // be touched afterwards.
    auto it = f.it++;
    if (f.value->is_object()) write_key(out, it.key());
    open(*it);  // may invalidate `f`
  }
}

std::string dump(const nlohmann::json& value) {
  std::string out;
  dump(out, value);
  return out;
}

}  // namespace platform::json

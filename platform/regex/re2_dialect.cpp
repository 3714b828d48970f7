#include "platform/regex/re2_dialect.hpp"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>

#include "platform/text/char_class.hpp"
#include "platform/text/utf8.hpp"

namespace platform::regex {

namespace {

constexpr std::size_t kNpos = static_cast<std::size_t>(-1);

// Memory budget of one compiled expression (program and lazy DFA caches).
constexpr std::int64_t kMaxMem = 32 << 20;

re2::RE2::Options re2_options() {
  re2::RE2::Options options;  // UTF-8, case-sensitive, leftmost-first, "." without \n
  options.set_log_errors(false);
  options.set_max_mem(kMaxMem);
  return options;
}

// ---------------------------------------------------------------------------
// The Perl classes as exact code-point sets, spelled for a bracket class body.

using Ranges = std::vector<std::pair<char32_t, char32_t>>;

template <class Pred>
Ranges collect(Pred in_set) {
  Ranges out;
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    if (cp == 0xD800) cp = 0xE000;  // surrogates are no characters
    if (!in_set(cp)) continue;
    if (!out.empty() && out.back().second + 1 == cp && cp != 0xE000) {
      out.back().second = cp;
    } else {
      out.emplace_back(cp, cp);
    }
  }
  return out;
}

// The complement over the scalar values.
Ranges complement(const Ranges& ranges) {
  Ranges out;
  auto add = [&out](char32_t lo, char32_t hi) {
    // Split around the surrogates.
    if (lo <= 0xD7FF) out.emplace_back(lo, std::min<char32_t>(hi, 0xD7FF));
    if (hi >= 0xE000) out.emplace_back(std::max<char32_t>(lo, 0xE000), hi);
  };
  char32_t next = 0;
  for (const auto& [lo, hi] : ranges) {
    if (lo > next) add(next, lo - 1);
    next = hi + 1;
  }
  if (next <= 0x10FFFF) add(next, 0x10FFFF);
  return out;
}

void append_code_point(std::string& out, char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(cp));
  out.append(buf);
}

std::string spell(const Ranges& ranges) {
  std::string out;
  for (const auto& [lo, hi] : ranges) {
    append_code_point(out, lo);
    if (hi != lo) {
      out.push_back('-');
      append_code_point(out, hi);
    }
  }
  return out;
}

enum class Perl { Digit = 0, Space = 1, Word = 2 };

struct PerlBodies {
  // [class][negated]
  std::array<std::array<std::string, 2>, 3> body;
};

const PerlBodies& perl_bodies() {
  static const PerlBodies bodies = [] {
    using platform::text::CharClass;
    PerlBodies b;
    const Ranges digit = collect([](char32_t cp) { return platform::text::is_decimal_digit(cp); });
    const Ranges space = collect([](char32_t cp) { return platform::text::char_class(cp) == CharClass::Space; });
    const Ranges word = collect([](char32_t cp) { return platform::text::char_class(cp) == CharClass::Word; });
    b.body[0] = {spell(digit), spell(complement(digit))};
    b.body[1] = {spell(space), spell(complement(space))};
    b.body[2] = {spell(word), spell(complement(word))};
    return b;
  }();
  return bodies;
}

// The Perl class named by an escape letter, if it is one.
std::optional<std::pair<Perl, bool>> perl_class(char c) {
  switch (c) {
    case 'd': return std::make_pair(Perl::Digit, false);
    case 'D': return std::make_pair(Perl::Digit, true);
    case 's': return std::make_pair(Perl::Space, false);
    case 'S': return std::make_pair(Perl::Space, true);
    case 'w': return std::make_pair(Perl::Word, false);
    case 'W': return std::make_pair(Perl::Word, true);
    default: return std::nullopt;
  }
}

const std::string& perl_body(Perl cls, bool negated) {
  return perl_bodies().body[static_cast<std::size_t>(cls)][negated ? 1 : 0];
}

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Punctuation that may be escaped to stand for itself. `<` and `>` are left
// out: escaped they are word-boundary assertions in the dialect.
bool is_escapable_punctuation(char c) {
  static constexpr std::string_view kPunct = R"(!"#$%&'()*+,-./:;=?@[\]^`{|}~)";
  return kPunct.find(c) != std::string_view::npos;
}

bool is_simple_escape(char c) {
  return c == 'n' || c == 't' || c == 'r' || c == 'f' || c == 'v' || c == 'a';
}

// ---------------------------------------------------------------------------
// The translator: one pass over the pattern, copying what RE2 reads the same
// way and rewriting the rest.

class Translator {
 public:
  explicit Translator(std::string_view pattern) : p_(pattern) {}

  bool run(std::string& out, std::string& error) {
    out_.reserve(p_.size() + 16);
    while (i_ < p_.size()) {
      if (!step()) {
        error = std::move(error_);
        return false;
      }
    }
    if (!groups_.empty()) {
      error = "unclosed group opened at offset " + std::to_string(group_offsets_.back());
      return false;
    }
    out = std::move(out_);
    return true;
  }

 private:
  bool fail(std::string what, std::size_t at) {
    error_ = std::move(what) + " at offset " + std::to_string(at);
    return false;
  }

  // Starts a new quantifiable item at the current end of the output.
  void atom() {
    atom_ = out_.size();
    quantified_ = false;
  }
  void no_atom() {
    atom_ = kNpos;
    quantified_ = false;
  }

  bool step() {
    const char c = p_[i_];
    switch (c) {
      case '\\':
        return escape();
      case '[':
        return bracket_class();
      case '(':
        return open_group();
      case ')':
        if (groups_.empty()) return fail("unmatched ')'", i_);
        out_.push_back(')');
        atom_ = groups_.back();
        quantified_ = false;
        groups_.pop_back();
        group_offsets_.pop_back();
        ++i_;
        return true;
      case '|':
        out_.push_back('|');
        no_atom();
        ++i_;
        return true;
      case '*':
      case '+':
      case '?':
        return quantifier(1);
      case '{':
        return counted_quantifier();
      default:
        return literal();
    }
  }

  // Copies one character of the pattern (all its bytes).
  bool literal() {
    char32_t cp;
    std::size_t len;
    if (!platform::text::decode_utf8(p_, i_, cp, len)) return fail("pattern is not valid UTF-8", i_);
    atom();
    out_.append(p_.substr(i_, len));
    i_ += len;
    return true;
  }

  // A repetition of `len` pattern bytes at i_, with an optional lazy "?".
  // A repetition of something already repeated repeats the repetition.
  bool quantifier(std::size_t len) {
    if (atom_ == kNpos) return fail("repetition without an expression to repeat", i_);
    if (quantified_) {
      out_.insert(atom_, "(?:");
      out_.push_back(')');
    }
    out_.append(p_.substr(i_, len));
    i_ += len;
    if (i_ < p_.size() && p_[i_] == '?') {
      out_.push_back('?');
      ++i_;
    }
    quantified_ = true;
    return true;
  }

  bool counted_quantifier() {
    // {n}, {n,} or {n,m}
    std::size_t j = i_ + 1;
    auto digits = [&]() {
      const std::size_t from = j;
      while (j < p_.size() && p_[j] >= '0' && p_[j] <= '9') ++j;
      return p_.substr(from, j - from);
    };
    const std::string_view lo = digits();
    std::string_view hi = lo;
    bool open = false;
    if (!lo.empty() && j < p_.size() && p_[j] == ',') {
      ++j;
      hi = digits();
      open = hi.empty();
    }
    if (lo.empty() || j >= p_.size() || p_[j] != '}') {
      return fail("'{' must start a repetition {n}, {n,} or {n,m} (write \\{ for the character)", i_);
    }
    if (!open && (lo.size() > 9 || hi.size() > 9 || std::stoul(std::string(lo)) > std::stoul(std::string(hi)))) {
      return fail("repetition bounds out of order or too large", i_);
    }
    return quantifier(j + 1 - i_);
  }

  bool open_group() {
    const std::size_t at = i_;
    if (p_.substr(i_).starts_with("(?")) {
      const std::string_view rest = p_.substr(i_ + 2);
      if (rest.starts_with(":")) {
        push_group(at, "(?:");
        i_ += 3;
        return true;
      }
      if (rest.starts_with("<=") || rest.starts_with("<!") || rest.starts_with("=") || rest.starts_with("!")) {
        return fail("look-around is not supported", at);
      }
      if (rest.starts_with("<") || rest.starts_with("P<")) {
        const std::size_t name_start = i_ + 2 + (rest[0] == 'P' ? 2 : 1);
        std::size_t j = name_start;
        while (j < p_.size() && p_[j] != '>') {
          const char c = p_[j];
          const bool ok = c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (j > name_start && c >= '0' && c <= '9');
          if (!ok) return fail("invalid group name", at);
          ++j;
        }
        if (j >= p_.size() || j == name_start) return fail("invalid group name", at);
        if (!names_.insert(std::string(p_.substr(name_start, j - name_start))).second) {
          return fail("duplicate group name", at);
        }
        push_group(at, "(?P<");
        out_.append(p_.substr(name_start, j - name_start));
        out_.push_back('>');
        i_ = j + 1;
        return true;
      }
      // Inline flags: (?flags) or (?flags:...)
      std::size_t j = i_ + 2;
      bool negated = false;
      bool any = false;
      while (j < p_.size() && p_[j] != ')' && p_[j] != ':') {
        const char f = p_[j];
        if (f == '-') {
          if (negated) return fail("flag group with two '-'", at);
          negated = true;
        } else if (f == 'i' || f == 'm' || f == 's' || f == 'U') {
          any = true;
        } else {
          return fail(std::string("unsupported flag '") + f + "'", j);
        }
        ++j;
      }
      if (j >= p_.size()) return fail("unclosed flag group", at);
      if (!any || p_[j - 1] == '-') return fail("empty flag group", at);
      const std::string_view flags = p_.substr(i_, j + 1 - i_);
      if (p_[j] == ':') {
        push_group(at, flags);
      } else {
        out_.append(flags);
        no_atom();
      }
      i_ = j + 1;
      return true;
    }
    push_group(at, "(");
    ++i_;
    return true;
  }

  void push_group(std::size_t pattern_offset, std::string_view opening) {
    groups_.push_back(out_.size());
    group_offsets_.push_back(pattern_offset);
    out_.append(opening);
    no_atom();
  }

  // \u with four hex digits or braces; \x with two hex digits or braces.
  // Appends the code point as \x{...}.
  bool code_point_escape() {
    const std::size_t at = i_;
    const char kind = p_[i_ + 1];
    std::size_t j = i_ + 2;
    std::string_view hex;
    if (j < p_.size() && p_[j] == '{') {
      const std::size_t close = p_.find('}', j);
      if (close == std::string_view::npos) return fail("unclosed code point escape", at);
      hex = p_.substr(j + 1, close - j - 1);
      j = close + 1;
      if (hex.empty() || hex.size() > 8) return fail("invalid code point escape", at);
    } else {
      const std::size_t count = kind == 'u' ? 4 : 2;
      if (j + count > p_.size()) return fail("invalid code point escape", at);
      hex = p_.substr(j, count);
      j += count;
    }
    char32_t cp = 0;
    for (char h : hex) {
      const int v = platform::text::hex_value(h);
      if (v < 0) return fail("invalid code point escape", at);
      cp = cp * 16 + static_cast<char32_t>(v);
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return fail("escape names no Unicode scalar value", at);
    append_code_point(out_, cp);
    i_ = j;
    return true;
  }

  // \p{Name}, \pL, \P{Name}, \PL: copied as they are (RE2 rejects names it
  // does not know).
  bool property_escape() {
    const std::size_t at = i_;
    std::size_t j = i_ + 2;
    if (j >= p_.size()) return fail("incomplete property escape", at);
    if (p_[j] == '{') {
      const std::size_t close = p_.find('}', j);
      if (close == std::string_view::npos) return fail("unclosed property escape", at);
      j = close + 1;
    } else {
      if (!is_ascii_alnum(p_[j])) return fail("invalid property escape", at);
      ++j;
    }
    out_.append(p_.substr(i_, j - i_));
    i_ = j;
    return true;
  }

  bool escape() {
    const std::size_t at = i_;
    if (i_ + 1 >= p_.size()) return fail("trailing backslash", at);
    const char e = p_[i_ + 1];
    if (auto perl = perl_class(e)) {
      atom();
      out_.push_back('[');
      out_.append(perl_body(perl->first, perl->second));
      out_.push_back(']');
      i_ += 2;
      return true;
    }
    switch (e) {
      case 'u':
      case 'x':
        atom();
        return code_point_escape();
      case 'p':
      case 'P':
        atom();
        return property_escape();
      case 'A':
      case 'z':
        atom();
        out_.append(p_.substr(i_, 2));
        i_ += 2;
        return true;
      case 'b':
      case 'B':
        return fail("word-boundary assertions are not supported", at);
      default:
        break;
    }
    if (is_simple_escape(e) || is_escapable_punctuation(e)) {
      atom();
      out_.append(p_.substr(i_, 2));
      i_ += 2;
      return true;
    }
    return fail(std::string("unsupported escape \\") + (static_cast<unsigned char>(e) < 0x80 ? std::string(1, e) : "…"), at);
  }

  // What the last item of a bracket class was, for telling ranges apart.
  enum class Item { None, Char, Set, Dash, RangeEnd };

  bool bracket_class() {
    const std::size_t at = i_;
    atom();
    out_.push_back('[');
    ++i_;
    if (i_ < p_.size() && p_[i_] == '^') {
      out_.push_back('^');
      ++i_;
    }
    Item prev = Item::None;
    auto char_item = [&prev]() { prev = prev == Item::Dash ? Item::RangeEnd : Item::Char; };
    while (true) {
      if (i_ >= p_.size()) return fail("unclosed class", at);
      const char c = p_[i_];
      const char next = i_ + 1 < p_.size() ? p_[i_ + 1] : '\0';
      if (c == ']') {
        if (prev == Item::None) {  // a "]" first is the character
          out_.append("\\]");
          prev = Item::Char;
          ++i_;
          continue;
        }
        if (prev == Item::Dash) return fail("unfinished range in class", i_);
        out_.push_back(']');
        ++i_;
        return true;
      }
      if (c == '[') {
        if (next == ':') {
          const std::size_t close = p_.find(":]", i_ + 2);
          if (close == std::string_view::npos) return fail("nested classes are not supported", i_);
          for (std::size_t k = i_ + 2; k < close; ++k) {
            if (!((p_[k] >= 'a' && p_[k] <= 'z') || (k == i_ + 2 && p_[k] == '^'))) {
              return fail("nested classes are not supported", i_);
            }
          }
          if (prev == Item::Dash) return fail("range ends in a class", i_);
          out_.append(p_.substr(i_, close + 2 - i_));
          i_ = close + 2;
          prev = Item::Set;
          continue;
        }
        return fail("nested classes are not supported", i_);
      }
      if ((c == '&' && next == '&') || (c == '~' && next == '~') || (c == '-' && next == '-')) {
        return fail("class set operations are not supported", i_);
      }
      if (c == '-') {
        if (next == ']' || prev == Item::None) {  // "-" first or last is the character
          out_.append("\\-");
          prev = Item::Char;
        } else if (prev == Item::Char) {
          out_.push_back('-');
          prev = Item::Dash;
        } else {
          return fail("'-' after a class or a range", i_);
        }
        ++i_;
        continue;
      }
      if (c == '\\') {
        if (i_ + 1 >= p_.size()) return fail("trailing backslash", i_);
        const char e = next;
        if (auto perl = perl_class(e)) {
          if (prev == Item::Dash) return fail("range ends in a class", i_);
          out_.append(perl_body(perl->first, perl->second));
          i_ += 2;
          prev = Item::Set;
          continue;
        }
        if (e == 'p' || e == 'P') {
          if (prev == Item::Dash) return fail("range ends in a class", i_);
          if (!property_escape()) return false;
          prev = Item::Set;
          continue;
        }
        if (e == 'u' || e == 'x') {
          if (!code_point_escape()) return false;
          char_item();
          continue;
        }
        if (is_simple_escape(e) || is_escapable_punctuation(e)) {
          out_.append(p_.substr(i_, 2));
          i_ += 2;
          char_item();
          continue;
        }
        return fail(std::string("unsupported escape in class \\") +
                        (static_cast<unsigned char>(e) < 0x80 ? std::string(1, e) : "…"),
                    i_);
      }
      char32_t cp;
      std::size_t len;
      if (!platform::text::decode_utf8(p_, i_, cp, len)) return fail("pattern is not valid UTF-8", i_);
      out_.append(p_.substr(i_, len));
      i_ += len;
      char_item();
    }
  }

  std::string_view p_;
  std::size_t i_ = 0;
  std::string out_;
  std::string error_;
  std::vector<std::size_t> groups_;         // output offsets of the open groups
  std::vector<std::size_t> group_offsets_;  // their pattern offsets, for messages
  std::set<std::string> names_;             // group names met so far
  std::size_t atom_ = kNpos;                // output offset of the last item
  bool quantified_ = false;                 // whether that item is repeated
};

std::size_t char_length_at(std::string_view text, std::size_t i) {
  char32_t cp;
  std::size_t len;
  platform::text::decode_utf8(text, i, cp, len);
  return len;
}

re2::StringPiece piece(std::string_view text) {
  static constexpr char kEmpty[] = "";
  return re2::StringPiece(text.data() != nullptr ? text.data() : kEmpty, text.size());
}

}  // namespace

std::optional<std::string> to_re2(std::string_view pattern, std::string* error) {
  std::string out;
  std::string message;
  if (!Translator(pattern).run(out, message)) {
    if (error != nullptr) *error = std::move(message);
    return std::nullopt;
  }
  return out;
}

// ---------------------------------------------------------------------------

struct Regex::Impl {
  std::string pattern;
  std::string translated;
  std::unique_ptr<re2::RE2> re;
  std::size_t groups = 1;
};

std::optional<Regex> Regex::compile(std::string_view pattern, std::string* error) {
  std::string message;
  std::optional<std::string> translated = to_re2(pattern, &message);
  if (!translated) {
    if (error != nullptr) *error = std::move(message);
    return std::nullopt;
  }
  auto re = std::make_unique<re2::RE2>(*translated, re2_options());
  if (!re->ok()) {
    if (error != nullptr) *error = re->error();
    return std::nullopt;
  }
  Regex out;
  out.impl_ = std::make_unique<Impl>();
  out.impl_->pattern = std::string(pattern);
  out.impl_->translated = std::move(*translated);
  out.impl_->groups = static_cast<std::size_t>(re->NumberOfCapturingGroups()) + 1;
  out.impl_->re = std::move(re);
  return out;
}

Regex Regex::fixed(std::string_view pattern) {
  std::string error;
  std::optional<Regex> re = compile(pattern, &error);
  if (!re) throw std::logic_error("built-in pattern does not compile: " + error + ": " + std::string(pattern));
  return std::move(*re);
}

Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

const std::string& Regex::pattern() const { return impl_->pattern; }
const re2::RE2& Regex::re2() const { return *impl_->re; }
std::size_t Regex::group_count() const { return impl_->groups; }

int Regex::group_index(std::string_view name) const {
  const auto& names = impl_->re->NamedCapturingGroups();
  auto it = names.find(std::string(name));
  return it == names.end() ? -1 : it->second;
}

bool Regex::is_match(std::string_view text) const {
  return impl_->re->Match(piece(text), 0, text.size(), re2::RE2::UNANCHORED, nullptr, 0);
}

std::optional<ByteRange> Regex::find(std::string_view text, std::size_t from) const {
  if (from > text.size()) return std::nullopt;
  const re2::StringPiece subject = piece(text);
  re2::StringPiece whole;
  if (!impl_->re->Match(subject, from, text.size(), re2::RE2::UNANCHORED, &whole, 1)) return std::nullopt;
  const auto start = static_cast<std::size_t>(whole.data() - subject.data());
  return ByteRange{start, start + whole.size()};
}

bool Regex::find(std::string_view text, std::size_t from, Groups& groups) const {
  return find(text, from, groups, impl_->groups);
}

std::size_t Regex::match_memory(std::size_t wanted) const {
  const std::size_t groups = std::clamp<std::size_t>(wanted, 1, impl_->groups);
  const auto states = static_cast<std::size_t>(std::max(impl_->re->ProgramSize(), 1));
  // Start and end of each group, for each state.
  return states * groups * 2 * sizeof(const char*);
}

bool Regex::find(std::string_view text, std::size_t from, Groups& groups, std::size_t wanted) const {
  if (from > text.size()) return false;
  const re2::StringPiece subject = piece(text);
  const std::size_t n = std::clamp<std::size_t>(wanted, 1, impl_->groups);
  std::array<re2::StringPiece, 16> small;
  std::vector<re2::StringPiece> large;
  re2::StringPiece* sub = small.data();
  if (n > small.size()) {
    large.resize(n);
    sub = large.data();
  }
  if (!impl_->re->Match(subject, from, text.size(), re2::RE2::UNANCHORED, sub, static_cast<int>(n))) return false;
  groups.text_ = text;
  groups.ranges_.resize(n);
  for (std::size_t g = 0; g < n; ++g) {
    if (sub[g].data() == nullptr) {
      groups.ranges_[g] = ByteRange{Groups::kNone, Groups::kNone};
    } else {
      const auto start = static_cast<std::size_t>(sub[g].data() - subject.data());
      groups.ranges_[g] = ByteRange{start, start + sub[g].size()};
    }
  }
  return true;
}

bool Regex::next_match(std::string_view text, std::size_t& pos, std::size_t& last_end, Groups& groups,
                       std::size_t wanted) const {
  while (pos <= text.size()) {
    if (!find(text, pos, groups, wanted)) return false;
    const ByteRange m = groups.ranges_[0];
    if (m.start == m.end && m.end == last_end) {
      // An empty match right where the previous match ended: pass it over.
      if (m.end >= text.size()) return false;
      pos = m.end + char_length_at(text, m.end);
      continue;
    }
    last_end = m.end;
    pos = m.end;
    return true;
  }
  return false;
}

std::vector<ByteRange> Regex::find_all(std::string_view text) const {
  std::vector<ByteRange> out;
  for_each(text, [&out](const Groups& g) { out.push_back(g.whole()); });
  return out;
}

// ---------------------------------------------------------------------------

struct RegexSet::Impl {
  re2::RE2::Set set{re2_options(), re2::RE2::UNANCHORED};
  std::vector<std::string> patterns;
  std::unique_ptr<std::once_flag[]> once;
  mutable std::vector<std::optional<Regex>> singles;
};

std::optional<RegexSet> RegexSet::compile(const std::vector<std::string>& patterns, std::string* error) {
  auto impl = std::make_unique<Impl>();
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    std::string message;
    std::optional<std::string> translated = to_re2(patterns[i], &message);
    if (translated && impl->set.Add(*translated, &message) == static_cast<int>(i)) continue;
    if (error != nullptr) *error = "pattern " + std::to_string(i) + ": " + message;
    return std::nullopt;
  }
  if (!patterns.empty() && !impl->set.Compile()) {
    if (error != nullptr) *error = "the pattern set exceeds the memory budget";
    return std::nullopt;
  }
  impl->patterns = patterns;
  impl->once = std::make_unique<std::once_flag[]>(patterns.size());
  impl->singles.resize(patterns.size());
  RegexSet out;
  out.impl_ = std::move(impl);
  return out;
}

RegexSet::RegexSet(RegexSet&&) noexcept = default;
RegexSet& RegexSet::operator=(RegexSet&&) noexcept = default;
RegexSet::~RegexSet() = default;

std::size_t RegexSet::size() const { return impl_->patterns.size(); }

const Regex& RegexSet::regex(std::size_t i) const {
  if (i >= size()) throw std::out_of_range("pattern number out of range");
  std::call_once(impl_->once[i], [this, i] {
    // Each pattern compiled once already, inside the set.
    impl_->singles[i] = Regex::fixed(impl_->patterns[i]);
  });
  return *impl_->singles[i];
}

std::vector<int> RegexSet::matching(std::string_view text) const {
  std::vector<int> hits;
  if (size() == 0) return hits;
  re2::RE2::Set::ErrorInfo info{};
  if (impl_->set.Match(piece(text), &hits, &info)) {
    std::sort(hits.begin(), hits.end());
    return hits;
  }
  hits.clear();
  if (info.kind == re2::RE2::Set::kNoError) return hits;  // nothing matched
  // The set could not answer (its automaton ran out of memory): one by one.
  for (std::size_t i = 0; i < size(); ++i) {
    if (regex(i).is_match(text)) hits.push_back(static_cast<int>(i));
  }
  return hits;
}

// ---------------------------------------------------------------------------

std::size_t CharCounter::chars_before(std::size_t offset) {
  offset = std::min(offset, text_.size());
  if (offset < byte_) {
    byte_ = 0;
    chars_ = 0;
  }
  for (; byte_ < offset; ++byte_) chars_ += (static_cast<unsigned char>(text_[byte_]) & 0xC0) != 0x80;
  return chars_;
}

}  // namespace platform::regex

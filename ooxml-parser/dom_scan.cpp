// Our own XML scanner: builds the tree of a well-formed text in one pass, or
// declines the text.
//
// It checks everything a well-formed namespace-aware document needs for the
// forms it accepts: names, tag nesting, attribute syntax and uniqueness, bound
// prefixes, UTF-8 and XML characters, character references and the five
// predefined entities, CDATA sections, comments, processing instructions and
// the XML declaration. It builds the tree expat would: line ends read as one
// line feed, white space in attribute values read as spaces, character data
// outside the root element and the declaration dropped, CDATA merged into the
// text around it.
//
// Whatever it does not fully check it declines rather than guesses: a document
// type declaration or any other entity, a byte order mark, names outside ASCII,
// names with more than one colon, rebinding of the reserved prefixes, two
// attributes of one local name, very many attributes, nesting deeper than the
// reader allows, and every malformed text. The caller then hands the text to
// expat, which builds the same tree or names the fault as it always has.
#include <array>
#include <cstring>
#include <limits>

#include "ooxml-parser/dom_build.hpp"
#include "platform/text/utf8.hpp"

namespace ooxml_parser::dom::detail {
namespace {

using uc = unsigned char;

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

// Attributes, or namespace declarations, on one start tag past which the
// scanner declines (its duplicate check compares pairs).
constexpr std::size_t kMaxAttributes = 64;

// Bytes that end a plain run of character data: markup, references, carriage
// returns, a ']' that may start "]]>", control characters and non-ASCII bytes
// (checked as UTF-8).
constexpr std::array<uc, 256> make_text_stops() {
  std::array<uc, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['\t'] = 0;
  t['\n'] = 0;
  t['<'] = 1;
  t['&'] = 1;
  t[']'] = 1;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 1;
  return t;
}
constexpr auto kTextStops = make_text_stops();

// Bytes that end a plain run of an attribute value: both quotes, '<', '&',
// white space other than the space (it reads as a space), control characters
// and non-ASCII bytes.
constexpr std::array<uc, 256> make_value_stops() {
  std::array<uc, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 1;
  t['"'] = 1;
  t['\''] = 1;
  t['<'] = 1;
  t['&'] = 1;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 1;
  return t;
}
constexpr auto kValueStops = make_value_stops();

// 1: may start a name, 2: may continue one (ASCII only; ':' is handled apart).
constexpr std::array<uc, 256> make_name_chars() {
  std::array<uc, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] = 3;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = 3;
  t['_'] = 3;
  for (int c = '0'; c <= '9'; ++c) t[c] = 2;
  t['.'] = 2;
  t['-'] = 2;
  return t;
}
constexpr auto kNameChars = make_name_chars();

// Equality of two short names without a library call.
inline bool same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// Word-at-a-time tests over 8 bytes read little-endian. Each sets bit 7 of the
// bytes it finds; above a found byte it may also flag others, so only the
// lowest flagged byte is to be trusted.
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;
inline std::uint64_t bytes_equal(std::uint64_t v, uc c) {
  const std::uint64_t x = v ^ (kOnes * c);
  return (x - kOnes) & ~x & kHighs;
}
inline std::uint64_t bytes_below_space(std::uint64_t v) { return (v - kOnes * 0x20) & ~v & kHighs; }
inline std::uint64_t load_word(const uc* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
// The first byte from p on that is a control character, a non-ASCII byte or
// one of `a`, `b`, `c`, `d` (e if none): eight bytes at a time, then the table
// `stops`, which must stop at the same bytes.
inline const uc* find_stop(const uc* p, const uc* e, uc a, uc b, uc c, uc d, const std::array<uc, 256>& stops) {
  while (e - p >= 8) {
    const std::uint64_t v = load_word(p);
    const std::uint64_t found = bytes_equal(v, a) | bytes_equal(v, b) | bytes_equal(v, c) | bytes_equal(v, d) |
                                bytes_below_space(v) | (v & kHighs);
    if (found != 0) return p + (__builtin_ctzll(found) >> 3);
    p += 8;
  }
  while (p < e && stops[*p] == 0) ++p;
  return p;
}

bool is_space(uc c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Length of the well-formed UTF-8 sequence of an XML character at p (*p >= 0x80),
// or 0. U+FFFE and U+FFFF are not XML characters.
std::size_t utf8_char(const uc* p, const uc* e) {
  const uc c = p[0];
  const std::ptrdiff_t left = e - p;
  auto cont = [](uc b) { return (b & 0xC0) == 0x80; };
  if (c < 0xC2) return 0;
  if (c < 0xE0) return left >= 2 && cont(p[1]) ? 2 : 0;
  if (c < 0xF0) {
    if (left < 3 || !cont(p[1]) || !cont(p[2])) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;               // overlong
    if (c == 0xED && p[1] >= 0xA0) return 0;              // surrogate
    if (c == 0xEF && p[1] == 0xBF && p[2] >= 0xBE) return 0;  // U+FFFE, U+FFFF
    return 3;
  }
  if (c < 0xF5) {
    if (left < 4 || !cont(p[1]) || !cont(p[2]) || !cont(p[3])) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;  // overlong
    if (c == 0xF4 && p[1] >= 0x90) return 0;  // past U+10FFFF
    return 4;
  }
  return 0;
}

bool is_xml_char(std::uint32_t v) {
  return v == 0x9 || v == 0xA || v == 0xD || (v >= 0x20 && v <= 0xD7FF) ||
         (v >= 0xE000 && v <= 0xFFFD) || (v >= 0x10000 && v <= 0x10FFFF);
}

// A qualified name as it stands in the text.
struct QName {
  const uc* begin = nullptr;
  std::uint32_t len = 0;
  std::uint32_t colon = 0;  // offset of the colon, 0 when none (a name never starts with one)

  std::string_view whole() const { return {reinterpret_cast<const char*>(begin), len}; }
  std::string_view prefix() const {
    return {reinterpret_cast<const char*>(begin), colon};
  }
  std::string_view local() const {
    const std::uint32_t skip = colon == 0 ? 0 : colon + 1;
    return {reinterpret_cast<const char*>(begin) + skip, len - skip};
  }
};

// One attribute of the start tag being read.
struct RawAttribute {
  QName name;
  const uc* value = nullptr;  // between the quotes, as written
  std::uint32_t value_len = 0;
  bool plain = false;  // the value reads as written (no reference, no white space to turn)
};

class Scanner {
 public:
  explicit Scanner(std::string_view text)
      : begin_(reinterpret_cast<const uc*>(text.data())), p_(begin_), end_(begin_ + text.size()) {}

  std::optional<Document> run();

 private:
  // A prefix in scope and the namespace it names (Ns::None: the default
  // namespace undeclared).
  struct Binding {
    std::string_view prefix;
    Ns ns;
  };
  struct OpenElement {
    std::uint32_t node;
    QName name;
    std::uint32_t bindings_before;
  };

  std::vector<Node>& nodes() { return DocumentWriter::nodes(doc_); }
  std::vector<Attr>& attrs() { return DocumentWriter::attrs(doc_); }
  std::string& arena() { return DocumentWriter::arena(doc_); }

  bool prolog();
  bool xml_declaration();
  bool content();
  bool epilog();
  bool misc_markup();  // a comment or processing instruction outside the root
  bool skip_space() {
    const uc* s = p_;
    while (p_ < end_ && is_space(*p_)) ++p_;
    return p_ != s;
  }
  bool at(std::string_view s) const {
    return static_cast<std::size_t>(end_ - p_) >= s.size() && std::memcmp(p_, s.data(), s.size()) == 0;
  }
  bool qname(QName& out);
  bool start_tag();
  bool end_tag();
  bool attribute_value(RawAttribute& a);
  bool comment();
  bool processing_instruction();
  bool cdata();
  bool char_data();
  bool reference(std::string& out);
  void decode_value(const RawAttribute& a, std::string& out);
  bool checked_chars(const uc* from, const uc* to, bool text);
  void append_text(const uc* from, const uc* to) { append_text(reinterpret_cast<const char*>(from), to - from); }
  void append_text(const char* s, std::ptrdiff_t n);
  bool add_node(NodeType type, std::uint32_t& idx);
  bool resolve(const QName& name, bool is_attribute, Ns& ns);
  bool bind(std::string_view prefix, const RawAttribute& a);

  const uc* begin_;
  const uc* p_;
  const uc* end_;
  Document doc_;
  std::vector<OpenElement> open_;
  std::vector<Binding> bindings_;
  std::vector<RawAttribute> raw_;
  std::string scratch_;
  std::uint32_t text_node_ = kNone;  // the text node character data extends
  // What the names met lately resolved to, by their spelling: a Word part uses
  // a few dozen names over and over. An entry holds while the bindings it was
  // resolved under hold (`generation` changes with every change of bindings).
  struct CachedName {
    const uc* name = nullptr;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint32_t len = 0;
    std::uint32_t generation = 0;
    Ns ns = Ns::None;
    Tag tag = Tag::Other;  // of an element
    bool kept = false;     // of an attribute
    bool recent = false;   // filled after the other entry of its bucket
  };
  static constexpr std::size_t kCacheSlots = 256;
  std::array<CachedName, kCacheSlots> element_names_{};
  std::array<CachedName, kCacheSlots> attribute_names_{};
  std::uint32_t generation_ = 1;
  // The cache entry of `name`, resolved now if need be; nullptr for an unbound prefix.
  template <bool kAttribute>
  const CachedName* lookup(const QName& name);
};

bool Scanner::add_node(NodeType type, std::uint32_t& idx) {
  auto& ns = nodes();
  if (ns.size() >= kNone - 1) return false;
  idx = static_cast<std::uint32_t>(ns.size());
  Node& n = ns.emplace_back();
  n.type = type;
  n.parent = open_.empty() ? 0 : open_.back().node;
  n.subtree_end = idx + 1;
  return true;
}

void Scanner::append_text(const char* s, std::ptrdiff_t n) {
  if (n <= 0) return;
  std::string& a = arena();
  if (text_node_ == kNone) {
    // The node count is checked against the limit when the text ends (see content()).
    const auto idx = static_cast<std::uint32_t>(nodes().size());
    Node& t = nodes().emplace_back();
    t.type = NodeType::Text;
    t.parent = open_.back().node;
    t.subtree_end = idx + 1;
    t.str_off = static_cast<std::uint32_t>(a.size());
    text_node_ = idx;
  }
  a.append(s, static_cast<std::size_t>(n));
  nodes()[text_node_].str_len += static_cast<std::uint32_t>(n);
}

// A name of ASCII letters, digits and "_.-" with at most one inner colon.
bool Scanner::qname(QName& out) {
  const uc* s = p_;
  if (p_ >= end_ || (kNameChars[*p_] & 1) == 0) return false;
  ++p_;
  while (p_ < end_ && kNameChars[*p_] != 0) ++p_;
  std::uint32_t colon = 0;
  if (p_ < end_ && *p_ == ':') {
    colon = static_cast<std::uint32_t>(p_ - s);
    ++p_;
    if (p_ >= end_ || (kNameChars[*p_] & 1) == 0) return false;
    ++p_;
    while (p_ < end_ && kNameChars[*p_] != 0) ++p_;
    if (p_ < end_ && *p_ == ':') return false;
  }
  // A non-ASCII byte right after the name may continue it: declined.
  if (p_ < end_ && *p_ >= 0x80) return false;
  out.begin = s;
  out.len = static_cast<std::uint32_t>(p_ - s);
  out.colon = colon;
  return true;
}

// p_ at '&': appends the character it stands for to `out`.
bool Scanner::reference(std::string& out) {
  ++p_;
  if (p_ < end_ && *p_ == '#') {
    ++p_;
    const bool hex = p_ < end_ && *p_ == 'x';
    if (hex) ++p_;
    std::uint32_t v = 0;
    const uc* digits = p_;
    while (p_ < end_ && *p_ != ';') {
      const uc c = *p_;
      std::uint32_t d;
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (hex && c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
      } else if (hex && c >= 'A' && c <= 'F') {
        d = c - 'A' + 10;
      } else {
        return false;
      }
      v = v * (hex ? 16 : 10) + d;
      if (v > 0x10FFFF) return false;
      ++p_;
    }
    if (p_ == digits || p_ >= end_ || !is_xml_char(v)) return false;
    ++p_;
    platform::text::append_utf8(out, v);
    return true;
  }
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
  for (const auto& [name, c] : kEntities) {
    if (at(name)) {
      p_ += name.size();
      out += c;
      return true;
    }
  }
  return false;
}

// Checks [from, to) holds only XML characters (any text of a comment or
// processing instruction; `text`: also no ']]>' of character data).
bool Scanner::checked_chars(const uc* from, const uc* to, bool text) {
  for (const uc* q = from; q < to;) {
    const uc c = *q;
    if (c >= 0x80) {
      const std::size_t n = utf8_char(q, to);
      if (n == 0) return false;
      q += n;
    } else {
      if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
      if (text && c == ']' && to - q >= 3 && q[1] == ']' && q[2] == '>') return false;
      ++q;
    }
  }
  return true;
}

// Character data inside the root element, up to the next '<'.
bool Scanner::char_data() {
  const uc* run = p_;
  for (;;) {
    p_ = find_stop(p_, end_, '<', '&', ']', ']', kTextStops);
    if (p_ >= end_) return false;  // the root element is never closed
    const uc c = *p_;
    if (c == '\t' || c == '\n') {
      ++p_;
    } else if (c == '<') {
      append_text(run, p_);
      return true;
    } else if (c >= 0x80) {
      // Non-ASCII characters tend to come in runs (Japanese text).
      do {
        const std::size_t n = utf8_char(p_, end_);
        if (n == 0) return false;
        p_ += n;
      } while (p_ < end_ && *p_ >= 0x80);
    } else if (c == '&') {
      append_text(run, p_);
      scratch_.clear();
      if (!reference(scratch_)) return false;
      append_text(scratch_.data(), static_cast<std::ptrdiff_t>(scratch_.size()));
      run = p_;
    } else if (c == '\r') {
      append_text(run, p_);
      append_text("\n", 1);
      ++p_;
      if (p_ < end_ && *p_ == '\n') ++p_;
      run = p_;
    } else if (c == ']') {
      if (end_ - p_ >= 3 && p_[1] == ']' && p_[2] == '>') return false;
      ++p_;
    } else {
      return false;  // a control character
    }
  }
}

// p_ after "<![CDATA[": the section's characters join the text around it.
bool Scanner::cdata() {
  const uc* from = p_;
  const void* found = nullptr;
  for (const uc* q = p_; q < end_;) {
    found = std::memchr(q, ']', static_cast<std::size_t>(end_ - q));
    if (found == nullptr) return false;
    q = static_cast<const uc*>(found);
    if (end_ - q >= 3 && q[1] == ']' && q[2] == '>') break;
    found = nullptr;
    ++q;
  }
  if (found == nullptr) return false;
  const uc* to = static_cast<const uc*>(found);
  if (!checked_chars(from, to, false)) return false;
  const uc* run = from;
  for (const uc* q = from; q < to; ++q) {
    if (*q != '\r') continue;
    append_text(run, q);
    append_text("\n", 1);
    if (q + 1 < to && q[1] == '\n') ++q;
    run = q + 1;
  }
  append_text(run, to);
  p_ = to + 3;
  return true;
}

// p_ after "<!--".
bool Scanner::comment() {
  const uc* from = p_;
  const uc* q = p_;
  for (;;) {
    const void* dash = std::memchr(q, '-', static_cast<std::size_t>(end_ - q));
    if (dash == nullptr) return false;
    q = static_cast<const uc*>(dash);
    if (end_ - q >= 2 && q[1] == '-') break;
    ++q;
  }
  // "--" may only close the comment.
  if (end_ - q < 3 || q[2] != '>') return false;
  if (!checked_chars(from, q, false)) return false;
  std::uint32_t idx;
  if (!add_node(NodeType::Comment, idx)) return false;
  std::string& a = arena();
  Node& n = nodes()[idx];
  n.str_off = static_cast<std::uint32_t>(a.size());
  const uc* run = from;
  for (const uc* k = from; k < q; ++k) {
    if (*k != '\r') continue;
    a.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(k - run));
    a += '\n';
    if (k + 1 < q && k[1] == '\n') ++k;
    run = k + 1;
  }
  a.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(q - run));
  n.str_len = static_cast<std::uint32_t>(a.size() - n.str_off);
  text_node_ = kNone;
  p_ = q + 3;
  return true;
}

// p_ after "<?".
bool Scanner::processing_instruction() {
  QName target;
  if (!qname(target) || target.colon != 0) return false;
  if (target.len >= 3 && (target.begin[0] | 0x20) == 'x' && (target.begin[1] | 0x20) == 'm' &&
      (target.begin[2] | 0x20) == 'l') {
    return false;  // reserved names, the declaration among them
  }
  const uc* data = p_;
  if (!at("?>")) {
    if (!skip_space()) return false;
    data = p_;
  }
  const uc* q = data;
  for (;;) {
    const void* mark = std::memchr(q, '?', static_cast<std::size_t>(end_ - q));
    if (mark == nullptr) return false;
    q = static_cast<const uc*>(mark);
    if (end_ - q >= 2 && q[1] == '>') break;
    ++q;
  }
  if (!checked_chars(data, q, false)) return false;
  std::uint32_t idx;
  if (!add_node(NodeType::Pi, idx)) return false;
  text_node_ = kNone;
  p_ = q + 2;
  return true;
}

// p_ at an opening quote. Checks the value and moves past the closing quote.
bool Scanner::attribute_value(RawAttribute& a) {
  const uc quote = *p_++;
  a.value = p_;
  bool plain = true;
  for (;;) {
    p_ = find_stop(p_, end_, '"', '\'', '<', '&', kValueStops);
    if (p_ >= end_) return false;
    const uc c = *p_;
    if (c == quote) break;
    if (c >= 0x80) {
      const std::size_t n = utf8_char(p_, end_);
      if (n == 0) return false;
      p_ += n;
    } else if (c == '"' || c == '\'') {
      ++p_;
    } else if (c == '&') {
      scratch_.clear();
      if (!reference(scratch_)) return false;
      plain = false;
    } else if (c == '\t' || c == '\n' || c == '\r') {
      ++p_;
      plain = false;
    } else {
      return false;  // '<' or a control character
    }
  }
  a.value_len = static_cast<std::uint32_t>(p_ - a.value);
  a.plain = plain;
  ++p_;
  return true;
}

// The value of a checked attribute as it reads: references replaced, each line
// end and each other white space character a space.
void Scanner::decode_value(const RawAttribute& a, std::string& out) {
  if (a.plain) {
    out.append(reinterpret_cast<const char*>(a.value), a.value_len);
    return;
  }
  const uc* saved = p_;
  const uc* end = a.value + a.value_len;
  p_ = a.value;
  while (p_ < end) {
    const uc c = *p_;
    if (c == '&') {
      reference(out);
    } else if (c == '\r') {
      out += ' ';
      ++p_;
      if (p_ < end && *p_ == '\n') ++p_;
    } else if (c == '\t' || c == '\n') {
      out += ' ';
      ++p_;
    } else {
      const uc* s = p_;
      while (p_ < end && *p_ != '&' && *p_ != '\r' && *p_ != '\t' && *p_ != '\n') ++p_;
      out.append(reinterpret_cast<const char*>(s), static_cast<std::size_t>(p_ - s));
    }
  }
  p_ = saved;
}

bool Scanner::bind(std::string_view prefix, const RawAttribute& a) {
  scratch_.clear();
  decode_value(a, scratch_);
  if (scratch_ == kXmlNamespace || scratch_ == kXmlnsNamespace) return false;
  if (!prefix.empty()) {
    if (scratch_.empty()) return false;  // a prefix cannot be undeclared
    if (prefix == "xml" || prefix == "xmlns") return false;
  }
  bindings_.push_back({prefix, scratch_.empty() ? Ns::None : ns_of(scratch_)});
  ++generation_;
  return true;
}

bool Scanner::resolve(const QName& name, bool is_attribute, Ns& ns) {
  const std::string_view prefix = name.prefix();
  if (name.colon == 0) {
    if (is_attribute) {
      ns = Ns::None;
      return true;
    }
  } else if (same(prefix, "xml")) {
    ns = Ns::Xml;
    return true;
  }
  for (std::size_t i = bindings_.size(); i-- > 0;) {
    if (same(bindings_[i].prefix, prefix)) {
      ns = bindings_[i].ns;
      return true;
    }
  }
  if (!prefix.empty()) return false;  // an unbound prefix
  ns = Ns::None;
  return true;
}

template <bool kAttribute>
const Scanner::CachedName* Scanner::lookup(const QName& name) {
  // A name of up to 16 bytes is known by its length and two words: its first
  // and its last 8 bytes (fewer, zero-padded, for a short name).
  auto load = [](const uc* q) {
    std::uint64_t v;
    std::memcpy(&v, q, 8);
    return v;
  };
  std::uint64_t first = 0, last = 0;
  if (name.len >= 8) {
    first = load(name.begin);
    last = load(name.begin + name.len - 8);
  } else if (end_ - name.begin >= 8) {
    first = load(name.begin) & ((std::uint64_t{1} << (8 * name.len)) - 1);
  } else {
    std::memcpy(&first, name.begin, name.len);
  }
  std::uint64_t h = (first * 0x9E3779B97F4A7C15ull) ^ (last * 0xC2B2AE3D27D4EB4Full) ^ name.len;
  h ^= h >> 32;
  // Two entries per bucket, so that two names that share a bucket do not keep
  // evicting each other.
  CachedName* bucket = &(kAttribute ? attribute_names_ : element_names_)[(h >> 57) * 2];
  auto hit = [&](const CachedName& slot) {
    return slot.generation == generation_ && slot.len == name.len && slot.first == first && slot.last == last &&
           (name.len <= 16 || std::memcmp(slot.name, name.begin, name.len) == 0);
  };
  if (hit(bucket[0])) return &bucket[0];
  if (hit(bucket[1])) return &bucket[1];
  // Replace the entry of an older generation, else the one not filled last.
  CachedName& slot = bucket[0].generation != generation_ ? bucket[0]
                     : bucket[1].generation != generation_ ? bucket[1]
                     : bucket[bucket[0].recent ? 1 : 0];
  bucket[0].recent = &slot == &bucket[0];
  bucket[1].recent = &slot == &bucket[1];
  Ns ns;
  if (!resolve(name, kAttribute, ns)) return nullptr;
  slot.name = name.begin;
  slot.first = first;
  slot.last = last;
  slot.len = name.len;
  slot.generation = generation_;
  slot.ns = ns;
  if (kAttribute) {
    slot.kept = kept_attribute(name.local());
  } else {
    slot.tag = tag_of(ns, name.local());
  }
  return &slot;
}

// p_ at '<' of a start tag.
bool Scanner::start_tag() {
  const uc* lt = p_;
  ++p_;
  QName name;
  if (!qname(name)) return false;
  raw_.clear();
  const auto bindings_before = static_cast<std::uint32_t>(bindings_.size());
  std::size_t declarations = 0;
  bool empty = false;
  for (;;) {
    const bool spaced = skip_space();
    if (p_ >= end_) return false;
    if (*p_ == '>') {
      ++p_;
      break;
    }
    if (*p_ == '/') {
      if (end_ - p_ < 2 || p_[1] != '>') return false;
      p_ += 2;
      empty = true;
      break;
    }
    if (!spaced) return false;
    RawAttribute a;
    if (!qname(a.name)) return false;
    skip_space();
    if (p_ >= end_ || *p_ != '=') return false;
    ++p_;
    skip_space();
    if (p_ >= end_ || (*p_ != '"' && *p_ != '\'')) return false;
    if (!attribute_value(a)) return false;
    const std::string_view whole = a.name.whole();
    if (whole == "xmlns" || (a.name.colon == 5 && a.name.prefix() == "xmlns")) {
      const std::string_view prefix = a.name.colon == 0 ? std::string_view() : a.name.local();
      if (++declarations > kMaxAttributes) return false;
      for (std::size_t i = bindings_before; i < bindings_.size(); ++i) {
        if (bindings_[i].prefix == prefix) return false;  // declared twice
      }
      if (!bind(prefix, a)) return false;
      continue;
    }
    if (raw_.size() >= kMaxAttributes) return false;
    // Two attributes of one local name are either the same attribute twice or
    // may name the same one through two prefixes: declined either way.
    const std::string_view local = a.name.local();
    for (const auto& other : raw_) {
      if (same(other.name.local(), local)) return false;
    }
    raw_.push_back(a);
  }

  // expat counts the document as one open element.
  if (open_.size() + 1 > kMaxDepth) return false;
  std::uint32_t idx;
  if (!add_node(NodeType::Element, idx)) return false;
  const CachedName* element = lookup<false>(name);
  if (element == nullptr) return false;
  const Ns element_ns = element->ns;
  const Tag element_tag = element->tag;
  auto& all = attrs();
  const auto attr_begin = static_cast<std::uint32_t>(all.size());
  std::string& a = arena();
  for (const auto& r : raw_) {
    const CachedName* attribute = lookup<true>(r.name);
    if (attribute == nullptr) return false;
    if (!attribute->kept) continue;
    const std::string_view local = r.name.local();
    Attr at;
    at.ns = attribute->ns;
    at.name_off = static_cast<std::uint32_t>(a.size());
    at.name_len = static_cast<std::uint32_t>(local.size());
    a.append(local);
    at.value_off = static_cast<std::uint32_t>(a.size());
    decode_value(r, a);
    at.value_len = static_cast<std::uint32_t>(a.size() - at.value_off);
    all.push_back(at);
  }
  Node& n = nodes()[idx];
  n.ns = element_ns;
  n.tag = element_tag;
  n.src_begin = static_cast<std::uint32_t>(lt - begin_);
  n.src_end = static_cast<std::uint32_t>(p_ - begin_);
  n.attr_begin = attr_begin;
  n.attr_count = static_cast<std::uint32_t>(all.size()) - attr_begin;
  text_node_ = kNone;
  if (empty) {
    if (bindings_.size() != bindings_before) {
      bindings_.resize(bindings_before);
      ++generation_;
    }
  } else {
    open_.push_back({idx, name, bindings_before});
  }
  return true;
}

// p_ at "</".
bool Scanner::end_tag() {
  p_ += 2;
  const OpenElement& top = open_.back();
  if (static_cast<std::size_t>(end_ - p_) < top.name.len ||
      std::memcmp(p_, top.name.begin, top.name.len) != 0) {
    return false;
  }
  p_ += top.name.len;
  if (p_ < end_ && (kNameChars[*p_] != 0 || *p_ == ':' || *p_ >= 0x80)) return false;
  skip_space();
  if (p_ >= end_ || *p_ != '>') return false;
  ++p_;
  Node& n = nodes()[top.node];
  n.subtree_end = static_cast<std::uint32_t>(nodes().size());
  n.src_end = static_cast<std::uint32_t>(p_ - begin_);
  if (bindings_.size() != top.bindings_before) {
    bindings_.resize(top.bindings_before);
    ++generation_;
  }
  open_.pop_back();
  text_node_ = kNone;
  return true;
}

// `<?xml version="1.0" encoding="..." standalone="..."?>` in its plain forms.
bool Scanner::xml_declaration() {
  p_ += 5;  // "<?xml"
  enum class Found { Absent, Read, Malformed };
  // ` name = "value"`; Absent leaves p_ where it was.
  auto pseudo_attribute = [&](std::string_view name, std::string_view& value) {
    const uc* s = p_;
    if (!skip_space() || !at(name)) {
      p_ = s;
      return Found::Absent;
    }
    p_ += name.size();
    skip_space();
    if (p_ >= end_ || *p_ != '=') return Found::Malformed;
    ++p_;
    skip_space();
    if (p_ >= end_ || (*p_ != '"' && *p_ != '\'')) return Found::Malformed;
    const uc quote = *p_++;
    const uc* v = p_;
    while (p_ < end_ && *p_ != quote && *p_ != '<' && *p_ != '>') ++p_;
    if (p_ >= end_ || *p_ != quote) return Found::Malformed;
    value = {reinterpret_cast<const char*>(v), static_cast<std::size_t>(p_ - v)};
    ++p_;
    return Found::Read;
  };
  std::string_view version, encoding, standalone;
  if (pseudo_attribute("version", version) != Found::Read || version != "1.0") return false;
  switch (pseudo_attribute("encoding", encoding)) {
    case Found::Malformed:
      return false;
    case Found::Read:
      // The text is read as UTF-8 whatever it declares; only the plain spelling is accepted here.
      if (encoding != "UTF-8" && encoding != "utf-8") return false;
      break;
    case Found::Absent:
      break;
  }
  switch (pseudo_attribute("standalone", standalone)) {
    case Found::Malformed:
      return false;
    case Found::Read:
      if (standalone != "yes" && standalone != "no") return false;
      break;
    case Found::Absent:
      break;
  }
  skip_space();
  if (!at("?>")) return false;
  p_ += 2;
  return true;
}

// A comment or processing instruction before or after the root element.
bool Scanner::misc_markup() {
  if (at("<!--")) {
    p_ += 4;
    return comment();
  }
  if (at("<?")) {
    p_ += 2;
    return processing_instruction();
  }
  return false;
}

bool Scanner::prolog() {
  if (at("<?xml") && end_ - p_ > 5 && is_space(p_[5])) {
    if (!xml_declaration()) return false;
  }
  for (;;) {
    skip_space();
    if (end_ - p_ < 2 || *p_ != '<') return false;
    if ((kNameChars[p_[1]] & 1) != 0) return true;  // the root element
    if (!misc_markup()) return false;
  }
}

bool Scanner::content() {
  if (!start_tag()) return false;
  while (!open_.empty()) {
    if (p_ >= end_) return false;
    if (*p_ != '<') {
      if (!char_data()) return false;
      if (nodes().size() >= kNone - 1) return false;
      continue;
    }
    if (end_ - p_ < 2) return false;
    switch (p_[1]) {
      case '/':
        if (!end_tag()) return false;
        break;
      case '?':
        p_ += 2;
        if (!processing_instruction()) return false;
        break;
      case '!':
        if (at("<!--")) {
          p_ += 4;
          if (!comment()) return false;
        } else if (at("<![CDATA[")) {
          p_ += 9;
          if (!cdata()) return false;
          if (nodes().size() >= kNone - 1) return false;
        } else {
          return false;
        }
        break;
      default:
        if (!start_tag()) return false;
        break;
    }
  }
  return true;
}

bool Scanner::epilog() {
  for (;;) {
    skip_space();
    if (p_ >= end_) return true;
    if (!misc_markup()) return false;
  }
}

std::optional<Document> Scanner::run() {
  // Offsets and lengths of the tree are 32-bit in places.
  if (static_cast<std::size_t>(end_ - begin_) >= std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  nodes().reserve(static_cast<std::size_t>(end_ - begin_) / 24 + 16);
  attrs().reserve(static_cast<std::size_t>(end_ - begin_) / 48 + 16);
  arena().reserve(static_cast<std::size_t>(end_ - begin_) / 2 + 16);
  Node& root = nodes().emplace_back();
  root.type = NodeType::Document;
  root.parent = kNone;
  if (!prolog() || !content() || !epilog()) return std::nullopt;
  nodes()[0].subtree_end = static_cast<std::uint32_t>(nodes().size());
  DocumentWriter::finish(doc_);
  return std::move(doc_);
}

}  // namespace

std::optional<Document> scan(std::string_view text) { return Scanner(text).run(); }

}  // namespace ooxml_parser::dom::detail

/*
 * Reads the words around a law title and, where they define an abbreviation, writes its name, kind
 * and scope into the caller's LawTitleMatch. Each of the three parsers does its checks before its
 * first write, so a refused text leaves the record alone. The bracketed form also parses scope
 * text: scope_list splits it into places and scope_of reads each one, calling scope_list again for
 * the exclusions in parentheses. Item and article definitions take the scope All. The article form
 * searches backward either by scanning or through a BackwardIndex, and both ways must agree.
 */
#include "law-links/engine/abbreviation_definitions.hpp"

#include <array>

#include "law-links/engine/law_title_parser.hpp"
#include "law-links/engine/string_util.hpp"
#include "platform/log/log.hpp"
#include "platform/regex/re2_dialect.hpp"
#include "platform/text/char_class.hpp"
#include "platform/text/debug.hpp"

namespace law_links::parser {

namespace text_util = numerals::text_util;
namespace string_util = utils::string_util;
using text_util::CharText;

std::string_view name_of(ScopeType v) {
  // Indexed by the enumerator's value, so the order must follow the declaration of ScopeType; a
  // value past the last, such as 5, gives "?".
  static constexpr std::array<std::string_view, 5> n{"All", "From", "Single", "Multiple", "None"};
  const auto i = static_cast<std::size_t>(v);
  return i < n.size() ? n[i] : std::string_view("?");
}

namespace {

void put(std::string& o, std::string_view key, std::string_view value, bool first = false) {
  if (!first) o += ", ";
  o += key;
  o += ": ";
  o += value;
}

// Texts are quoted while level names go through put bare, so an empty text prints as "" beside an
// unquoted None.
void put_text(std::string& o, std::string_view key, const std::string& value, bool first = false) {
  put(o, key, platform::text::debug_quote(value), first);
}

// Declared ahead because a Scope holds a list of Scopes: the two functions call each other down
// the exclusions.
void append_scope(std::string& o, const Scope& s);

void append_scopes(std::string& o, const std::vector<Scope>& list) {
  o += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) o += ", ";
    append_scope(o, list[i]);
  }
  o += ']';
}

void append_scope(std::string& o, const Scope& s) {
  o += "Scope { ";
  put_text(o, "scope_text", s.scope_text, true);
  put_text(o, "scope_text_from", s.scope_text_from);
  put_text(o, "scope_text_to", s.scope_text_to);
  put_text(o, "pos", s.pos);
  put_text(o, "pos_from", s.pos_from);
  put_text(o, "pos_to", s.pos_to);
  // The keys of the level fields differ from the field names. The debug text test compares the
  // whole string, so renaming a field must not change its key.
  put(o, "jkg_level", name_of(s.provision_level));
  put(o, "hss_level", name_of(s.heading_level));
  put(o, "jkg_level_from", name_of(s.provision_level_from));
  put(o, "jkg_level_to", name_of(s.provision_level_to));
  put(o, "hss_level_from", name_of(s.heading_level_from));
  put(o, "hss_level_to", name_of(s.heading_level_to));
  o += ", exclude_list: ";
  append_scopes(o, s.exclude_list);
  o += " }";
}

}  // namespace

std::string debug_text(const Scope& scope) {
  std::string o;
  append_scope(o, scope);
  return o;
}

std::string debug_text(const ScopeInfo& info) {
  std::string o = "ScopeInfo { ";
  put(o, "scope_type", name_of(info.scope_type), true);
  o += ", scope_list: ";
  append_scopes(o, info.scope_list);
  put_text(o, "error_message", info.error_message);
  o += " }";
  return o;
}

namespace abbreviation_definitions {

namespace {

constexpr std::string_view kTarget = "tarn_core::parser::ryaku_nm_def_parser";

// The bound comes first because substr throws when `at` lies past the end. At the end itself the
// rest is empty and no non-empty word matches.
bool starts_at(std::u32string_view text, std::size_t at, std::u32string_view word) {
  return at <= text.size() && text.substr(at).starts_with(word);
}

bool is_white(char32_t c) { return platform::text::char_class(c) == platform::text::CharClass::Space; }

// Characters [from, to) trimmed of white space (U+3000 included).
std::pair<std::size_t, std::size_t> trimmed(const CharText& t, std::size_t from, std::size_t to) {
  while (from < to && is_white(t[from])) ++from;
  while (to > from && is_white(t[to - 1])) --to;
  // A range of white space alone ends with from == to, which scope_of_definition takes as no scope
  // text.
  return {from, to};
}

// The first group is greedy, so the split falls at the last から that still leaves a character
// before まで: 第一条から第二条から第三条まで gives 第一条から第二条 and 第三条.
const platform::regex::Regex& range_pattern() {
  static const auto re = platform::regex::Regex::fixed("^(.+)から(.+)まで");
  return re;
}

// Greedy up to the last まで, with at least one character before it: 第一条まで第二条まで gives 第一条まで第二条.
const platform::regex::Regex& range_end_pattern() {
  static const auto re = platform::regex::Regex::fixed("(.+)まで");
  return re;
}

std::vector<Scope> scope_list(std::string_view text, std::size_t depth);

// Takes the exclusions off first and then reads what is left. Were the range sought first,
// 前条からこの条まで（第二項から第四項までを除く。） would split at the から inside the parentheses.
Scope scope_of(std::string_view segment, std::size_t depth) {
  Scope scope;
  // UTF-8 is searched byte-wise here: a character's bytes never occur
  // inside another character.
  const std::size_t open = segment.find("（");
  // The last ） is paired with the first （, so nested pairs stay whole for the next level down.
  const std::size_t close = segment.rfind("）");
  // A segment that begins with （ has no place to attach exclusions to and stays plain text. The
  // close > open test also keeps the unsigned length below from wrapping on text such as 第二章）第十条（.
  if (depth < kMaxScopeDepth && open != std::string_view::npos && close != std::string_view::npos && open > 0 &&
      close > open) {
    // Offsets are bytes here, and （ takes three of them in UTF-8.
    scope.exclude_list = scope_list(segment.substr(open + 3, close - open - 3), depth + 1);
    // Whatever follows the ） is dropped with the parentheses: 第二章（…）後 leaves 第二章.
    segment = segment.substr(0, open);
  }
  // Both forms need まで; most places have none and skip the expressions.
  platform::regex::Groups groups;
  if (segment.find("まで") == std::string_view::npos) {
    scope.scope_text = segment;
  } else if (range_pattern().find(segment, 0, groups)) {
    scope.scope_text_from = groups.text(1);
    scope.scope_text_to = groups.text(2);
  } else if (range_end_pattern().find(segment, 0, groups)) {
    scope.scope_text_to = groups.text(1);
  } else {
    // Reached when まで has nothing before it, as in まで alone, which then counts as an ordinary
    // place.
    scope.scope_text = segment;
  }
  return scope;
}

std::vector<Scope> scope_list(std::string_view text, std::size_t depth) {
  // No separator is the beginning of another, so their order does not affect the split.
  static constexpr std::array<std::string_view, 6> kSeparators{"、", "及び", "および", "並びに", "ならびに", ","};
  // The walk is over bytes, a whole character at a time; the separators and
  // parentheses are whole characters, so byte comparisons find them exactly.
  const std::size_t n = text.size();
  // Half-open byte ranges; p is where the current segment starts and i is the reading position.
  std::vector<std::pair<std::size_t, std::size_t>> segments;
  std::size_t p = 0;
  std::size_t i = 0;
  while (i < n) {
    const std::string_view rest = text.substr(i);
    if (rest.starts_with("（")) {
      const std::size_t close = text.find("）", i);
      if (close == std::string_view::npos) break;  // unclosed: the rest stays in the last segment
      i = close + 3;
      continue;
    }
    bool split = false;
    for (const std::string_view sep : kSeparators) {
      if (rest.starts_with(sep)) {
        segments.emplace_back(p, i);
        i += sep.size();
        p = i;
        split = true;
        break;
      }
    }
    if (!split) i += text_util::char_at(text, i).len;
  }
  // p moves only past a separator, so zero means none was found and the whole text is one segment,
  // even an empty one. This keeps the result non-empty, which scope_of_definition relies on when
  // it calls front().
  if (p == 0) {
    segments.assign(1, {0, n});
  } else if (i > p) {
    // A separator at the very end leaves i == p and adds nothing, while a doubled one has already
    // added an empty segment in the loop. The range ends at n, not i, so that an unclosed
    // parenthesis stays with its place; one that directly follows a separator has i == p and is
    // dropped, as in 第一条、（第二項.
    segments.emplace_back(p, n);
  }
  std::vector<Scope> out;
  out.reserve(segments.size());
  // Places side by side share a depth; only the step into an exclusion list adds one.
  for (const auto& [from, to] : segments) out.push_back(scope_of(text.substr(from, to - from), depth));
  return out;
}

ScopeInfo all_scope() { return ScopeInfo{ScopeType::All, {}, {}}; }

// The scope that characters [s, scope_end) of `t` give a definition (see
// scope_of_definition below).
ScopeInfo scope_of_definition(const CharText& t, std::size_t s, std::size_t scope_end) {
  ScopeInfo info;  // From, no places, no message
  const std::u32string_view chars = t.chars;
  const auto [from, to] = trimmed(t, s, scope_end);
  if (from < to) {
    // Cutting at `to` keeps the match inside the trimmed range, and starting at `from` keeps `at`
    // an index into the whole text.
    const std::size_t at = chars.substr(0, to).find(U"において", from);
    if (at != std::u32string_view::npos) {
      // Not trimmed again, so a space before において stays in the place text.
      const std::string_view before = t.slice(from, at);
      info.scope_list = parse_scope_list(before);
      if (info.scope_list.size() >= 2) {
        info.scope_type = ScopeType::Multiple;
      } else {
        // A lone entry with an empty scope_text is a range, an end, or the empty place that a bare
        // において yields; all three count as Multiple.
        info.scope_type = info.scope_list.front().scope_text.empty() ? ScopeType::Multiple : ScopeType::Single;
      }
      if (platform::log::enabled(platform::log::Level::Trace, kTarget))
        platform::log::event(platform::log::Level::Trace, kTarget,
                             "text: " + std::string(before) + ", scope_list: " + debug_text(info));
    } else {
      // The scope type stays From, so the message is the sign that the scope text was not
      // understood.
      info.error_message = "法令名略称の適用範囲の終わりを示す文字列が無い[" + std::string(t.slice(from, to)) + "]";
    }
  }
  return info;
}

}  // namespace

// Depth starts at 1 and scope_of descends only below the limit, so lists nest at most
// kMaxScopeDepth deep.
std::vector<Scope> parse_scope_list(std::string_view text) { return scope_list(text, 1); }

// Narrows the text from both ends. In 以下この条において「甲」という。 s becomes 2 and e goes from 16 to 15 to 12;
// the 」 at 11 pairs with the 「 at 9, so the name is character 10 and the scope text is characters
// 2 to 8, この条において.
void parse_bracketed_definition(std::string_view text, LawTitleMatch& match) {
  if (text.empty()) return;
  const CharText t(text);
  const std::u32string_view chars = t.chars;
  std::size_t s = 0;
  if (chars.starts_with(U"以下")) s = chars.starts_with(U"以下、") ? 3 : 2;
  std::size_t e = t.size();
  if (chars.back() == U'。') --e;
  if (!chars.substr(0, e).ends_with(U"という")) return;
  e -= 3;
  // という with nothing before it names nothing, and chars[e - 1] below needs a character.
  if (e == 0) return;
  const char32_t c = chars[e - 1];
  // Without a closing 」 these values stand: the scope text is empty and everything after 以下 is the
  // name, as in 以下法という.
  std::size_t scope_end = s;
  std::size_t name_from = s;
  std::size_t name_to = e;
  if (c == U'」') {
    const std::size_t open = chars.find(U'「', s);
    if (open == std::u32string_view::npos || open >= e - 1) return;
    scope_end = open;
    name_from = open + 1;
    name_to = e - 1;
  }
  // An empty name is still recorded: 「」 gives an empty abbreviation of kind 1.
  match.abbreviation = t.slice(name_from, name_to);
  match.abbreviation_definition_kind = 1;
  match.scope_info = scope_of_definition(t, s, scope_end);
}

ScopeInfo scope_of_definition(std::string_view text) {
  const CharText t(text);
  return scope_of_definition(t, 0, t.size());
}

ScopeInfo scope_of_later_uses(std::string_view places) {
  // The early return matters: において alone would be read as one empty place and give Multiple
  // instead of From.
  if (places.empty()) return ScopeInfo{};
  std::string scope(places);
  scope += "において";
  return scope_of_definition(scope);
}

void parse_item_definition(const CharText& text, std::size_t title_start, std::size_t title_end, LawTitleMatch& match) {
  const std::u32string_view chars = text.chars;
  if (title_start > title_end || title_end > chars.size()) return;
  const std::u32string_view rest = chars.substr(title_end);
  // The title must end the text or be followed by exactly をいう。; a further sentence such as a
  // proviso refuses the item.
  if (!rest.empty() && rest != U"をいう。") return;
  const std::u32string_view before = chars.substr(0, title_start);

  // The nearest `c` before index q, or npos.
  auto nearest_before = [&](std::size_t q, char32_t c) {
    return q == 0 ? std::u32string_view::npos : chars.substr(0, q).rfind(c);
  };
  std::size_t from = 0;
  std::size_t to = 0;
  if (before.ends_with(U"　")) {
    const std::size_t q = title_start - 1;
    if (const std::size_t j = nearest_before(q, U'　'); j != std::u32string_view::npos) from = j + 1, to = q;
  }
  if (from >= to && before.ends_with(U"とは、")) {
    const std::size_t q = title_start - 3;
    if (const std::size_t j = nearest_before(q, U'　'); j != std::u32string_view::npos) from = j + 1, to = q;
  }
  if (from >= to && before.ends_with(U"」とは")) {
    const std::size_t q = title_start - 3;
    // The space and 「 must be adjacent, hence the step of 2 past both to the name's first
    // character.
    const std::int32_t j = string_util::rfind_until(chars, U"　「", static_cast<std::int32_t>(q) - 1);
    if (j >= 0) from = static_cast<std::size_t>(j) + 2, to = q;
  }
  if (from >= to) return;
  // A name in quotation marks is what stands inside them: 「法」 of
  // この規則において「法」とは、…
  if (chars[to - 1] == U'」') {
    const std::size_t open = chars.substr(from, to - 1 - from).rfind(U'「');
    if (open == std::u32string_view::npos) return;
    // `open` counts from the start of the name, so it is added to `from`.
    from += open + 1;
    --to;
    if (from >= to) return;
  }
  match.abbreviation = text.slice(from, to);
  match.abbreviation_definition_kind = 2;
  match.scope_info = all_scope();
}

// One pass carries the latest start of each word forward, updating before storing so that a word
// starting at i counts for i. For 甲、乙とは the 、 row is -1, 1, 1, 1, 1 and the とは row is -1, -1, -1,
// 3, 3.
BackwardIndex::BackwardIndex(std::u32string_view text)
    : means_word_(text.size()), ideographic_comma_(text.size()), comma_(text.size()), within_word_(text.size()) {
  std::int32_t means_word = -1, ideographic_comma = -1, comma = -1, within_word = -1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto at = static_cast<std::int32_t>(i);
    if (starts_at(text, i, U"とは")) means_word = at;
    if (text[i] == U'、') ideographic_comma = at;
    if (text[i] == U',') comma = at;
    if (starts_at(text, i, U"において")) within_word = at;
    means_word_[i] = means_word;
    ideographic_comma_[i] = ideographic_comma;
    comma_[i] = comma;
    within_word_[i] = within_word;
  }
}

bool may_be_article_definition(const CharText& text, std::size_t title_end,
                               const std::vector<std::string>& kind_names) {
  const std::u32string_view chars = text.chars;
  if (kind_names.empty() || !starts_at(chars, title_end, U"を")) return false;
  // Only the first ideographic space counts, and この with the kind name must follow it directly.
  const std::size_t f = chars.find(U'　');
  if (f == std::u32string_view::npos) return false;
  for (const std::string& kind : kind_names) {
    const std::u32string word = U"この" + text_util::decode_chars(kind) + U"において";
    if (starts_at(chars, f + 1, word)) return true;
  }
  return false;
}

void parse_article_definition(const CharText& text, std::size_t title_start, std::size_t title_end,
                              const std::vector<std::string>& kind_names, LawTitleMatch& match,
                              const BackwardIndex* index) {
  const std::u32string_view chars = text.chars;
  // The cheap conditions first: every one of them must hold.
  if (title_start > title_end || !may_be_article_definition(text, title_end, kind_names)) return;
  std::int32_t found = -1;
  if (index != nullptr) {
    found = index->means_word(std::min(title_start, chars.size()));
  } else {
    for (std::size_t k = std::min(title_start, chars.size());; --k) {
      if (starts_at(chars, k, U"とは")) {
        found = static_cast<std::int32_t>(k);
        break;
      }
      // The exit test stands before the decrement because k is unsigned and would wrap below zero.
      if (k == 0) break;
    }
  }
  if (found < 0) return;
  const auto k = static_cast<std::size_t>(found);
  std::size_t t = k;
  const bool bracketed = k > 0 && chars[k - 1] == U'」';
  if (bracketed) t = k - 1;
  std::size_t start = std::u32string_view::npos;
  // The delimiters rank by kind, not by nearness: the last 、 wins, then the last comma, then において.
  // The 、 after とは lies beyond t and is not seen.
  if (index != nullptr) {
    if (const std::int32_t j = index->ideographic_comma(t); j >= 0) {
      start = static_cast<std::size_t>(j) + 1;
    } else if (const std::int32_t j = index->comma(t); j >= 0) {
      // において has four characters, so one that ends by t starts by t - 3, the same limit as in the
      // scan below; t >= 3 guards the subtraction.
      start = static_cast<std::size_t>(j) + 1;
    } else if (const std::int32_t j = t >= 3 ? index->within_word(t - 3) : -1; j >= 0) {
      start = static_cast<std::size_t>(j) + 4;
    }
  } else {
    const std::u32string_view head = chars.substr(0, t + 1);
    if (const std::size_t j = head.rfind(U'、'); j != std::u32string_view::npos) {
      start = j + 1;
    } else if (const std::size_t j = head.rfind(U','); j != std::u32string_view::npos) {
      start = j + 1;
    } else if (const std::int32_t j = string_util::rfind_until(chars, U"において", static_cast<std::int32_t>(t));
               j >= 0) {
      start = static_cast<std::size_t>(j) + 4;
    }
  }
  if (start == std::u32string_view::npos) return;
  if (bracketed) {
    // A closing 」 demands a 「 right after the delimiter, so において、法」とは is refused.
    if (start >= chars.size() || chars[start] != U'「') return;
    ++start;
  }
  // Testing start < t first keeps the unsigned difference from wrapping; 64 characters pass and 65
  // do not.
  if (start < t && t - start > kMaxArticleDefinitionChars) return;
  match.abbreviation = start < t ? std::string(text.slice(start, t)) : std::string();
  match.abbreviation_definition_kind = 3;
  match.scope_info = all_scope();
}

}  // namespace abbreviation_definitions
}  // namespace law_links::parser

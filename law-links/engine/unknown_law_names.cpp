#include "law-links/engine/unknown_law_names.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "law-links/engine/position.hpp"
#include "law-links/engine/string_util.hpp"
#include "law-links/engine/word_bounds.hpp"
#include "law-links/numerals/text_util.hpp"

namespace law_links::unknown_law_names {

namespace {

namespace text_util = numerals::text_util;
using text_util::CharText;

// The words a law's name ends in, by its kind: 法, 法律, the orders (政令,
// 省令, 府令, 施行令: 令), 規則, 細則, 条例 and 規程. The number of characters
// of the one that ends at `i` (inclusive), 0 when none does.
std::size_t ending_at(const CharText& t, std::size_t i) {
  const char32_t c = t[i];
  const char32_t before = i > 0 ? t[i - 1] : U'\0';
  switch (c) {
    case U'法':
    case U'令': return 1;
    case U'律': return before == U'法' ? 2 : 0;
    case U'則': return before == U'規' || before == U'細' ? 2 : 0;
    case U'例': return before == U'条' ? 2 : 0;
    case U'程': return before == U'規' ? 2 : 0;
    default: return 0;
  }
}

bool is_numeral(char32_t c) {
  constexpr std::u32string_view kKanji = U"〇一二三四五六七八九十百千";
  return (c >= U'0' && c <= U'9') || (c >= U'０' && c <= U'９') || kKanji.find(c) != std::u32string_view::npos;
}

// The end of the number of a reference (第二条の三第一項, 第十号) that begins
// at `at`, `at` when none does.
std::size_t reference_number_end(std::u32string_view t, std::size_t at) {
  if (at + 1 >= t.size() || t[at] != U'第' || !is_numeral(t[at + 1])) return at;
  constexpr std::u32string_view kLevels = U"編章節款目条項号";
  std::size_t j = at + 1;
  while (j < t.size()) {
    if (is_numeral(t[j]) || kLevels.find(t[j]) != std::u32string_view::npos) {
      ++j;
    } else if ((t[j] == U'の' || t[j] == U'第') && j + 1 < t.size() && is_numeral(t[j + 1])) {
      j += 2;
    } else {
      break;
    }
  }
  return j;
}

// A reference to a part of a law begins at `at`: 第 and a number, or the
// supplementary provisions or an annexed table.
bool reference_at(std::u32string_view t, std::size_t at) {
  if (at + 1 < t.size() && t[at] == U'第' && is_numeral(t[at + 1])) return true;
  const std::u32string_view rest = t.substr(std::min(at, t.size()));
  return rest.starts_with(U"附則") || rest.starts_with(U"付則") || rest.starts_with(U"別表");
}

// A law number begins at `at`: its era's name (昭和二十二年法律第六十七号).
bool law_number_at(std::u32string_view t, std::size_t at) {
  constexpr std::u32string_view kEras[] = {U"明治", U"大正", U"昭和", U"平成", U"令和"};
  const std::u32string_view rest = t.substr(std::min(at, t.size()));
  return std::any_of(std::begin(kEras), std::end(kEras), [&](std::u32string_view era) { return rest.starts_with(era); });
}

// The text's own law in its own words: この条例, 本条例, この規則, 本法 ….
bool names_own_law(const CharText& t, std::size_t word, std::size_t end, std::size_t ending) {
  const std::size_t length = end - word;
  if (length == ending) return std::u32string_view(t.chars).substr(0, word).ends_with(U"この");
  return length == ending + 1 && t[word] == U'本';
}

bool begins_with_same_law_word(std::string_view name, std::span<const config::SameLawWord> words) {
  return std::any_of(words.begin(), words.end(), [&](const config::SameLawWord& w) {
    return !w.linked_text.empty() && name.starts_with(w.linked_text);
  });
}

// Everyday words that end as a law's name does and name no law: a
// same-law word after them looks further back (方法 … 同法).
bool everyday_word(std::string_view name) {
  constexpr std::string_view kWords[] = {"方法", "手法", "工法", "用法", "技法", "療法", "寸法", "論法", "話法",
                                         "算法", "解法", "便法", "作法", "製法", "文法", "違法", "適法", "不法",
                                         "合法", "立法", "司法", "法令", "命令", "発令", "指令", "号令", "辞令"};
  return std::any_of(std::begin(kWords), std::end(kWords), [&](std::string_view w) { return name.ends_with(w); });
}

// A quick look at the UTF-8 text: a name's ending before 第, a bracket,
// 附則, 付則 or 別表, or the name of a regulation. Most paragraphs hold none,
// and are not decoded.
bool may_hold_a_name(std::string_view text) {
  constexpr std::string_view kEndings[] = {"法", "律", "令", "則", "例", "程"};
  constexpr std::string_view kAfter[] = {"第", "（", "(", "附則", "付則", "別表"};
  for (const std::string_view word : word_bounds::kRegulationsUnderALaw)
    if (text.find(word) != std::string_view::npos) return true;
  for (const std::string_view ending : kEndings) {
    for (std::size_t at = text.find(ending); at != std::string_view::npos; at = text.find(ending, at + ending.size())) {
      const std::string_view rest = text.substr(at + ending.size());
      if (std::any_of(std::begin(kAfter), std::end(kAfter), [&](std::string_view w) { return rest.starts_with(w); }))
        return true;
    }
  }
  return false;
}

}  // namespace

std::vector<Name> find(std::string_view text, std::span<const Link> links,
                       std::span<const config::SameLawWord> same_law_words) {
  std::vector<Name> found;
  // A name with nothing after it that makes it a citation still counts where
  // a same-law word may look back at it (建築基準法の規定及び同法第六条).
  const bool same_law_word_in_text = std::any_of(same_law_words.begin(), same_law_words.end(), [&](const auto& w) {
    return !w.linked_text.empty() && text.find(w.linked_text) != std::string_view::npos;
  });
  if (!same_law_word_in_text && !may_hold_a_name(text)) return found;
  const CharText t(text);
  const std::size_t n = t.size();

  // The spans of the links, by start.
  std::vector<std::pair<std::size_t, std::size_t>> held;
  held.reserve(links.size());
  for (const Link& l : links)
    if (l.length != 0 && l.offset < n) held.emplace_back(l.offset, std::min<std::size_t>(l.offset + l.length, n));
  std::sort(held.begin(), held.end());

  std::optional<utils::string_util::Brackets> brackets;
  const auto closing = [&](std::size_t open) {
    if (!brackets) brackets.emplace(t.chars);
    return brackets->match(open);
  };

  std::size_t h = 0;
  std::size_t covered_until = 0;
  std::size_t word = 0;
  for (std::size_t i = 0; i < n; ++i) {
    while (h < held.size() && held[h].first <= i) covered_until = std::max(covered_until, held[h++].second);
    if (i < covered_until) continue;
    // Nothing inside quotation marks is a citation.
    if (t[i] == U'「') {
      const std::int32_t j = closing(i);
      if (j < 0) break;
      i = static_cast<std::size_t>(j);
      continue;
    }
    // A name is a run of kanji, katakana and letters (the kana of a longer
    // name, as in まちづくり条例施行規則, are left out), beginning after a link
    // or after the number of a reference (第一条民法 is no name).
    if (const std::size_t j = reference_number_end(t.chars, i); j != i) {
      i = j - 1;
      word = j;
      continue;
    }
    if (i == 0 || i == covered_until || !word_bounds::continues_word(t[i - 1])) word = i;
    const std::size_t ending = ending_at(t, i);
    if (ending == 0 || ending > i + 1 - word) continue;
    const std::size_t end = i + 1;
    std::size_t link_end = 0;
    if (end + 1 < n && (t[end] == U'（' || t[end] == U'(') && law_number_at(t.chars, end + 1)) {
      if (const std::int32_t c = closing(end); c >= 0) link_end = static_cast<std::size_t>(c) + 1;
    }
    if (link_end == 0) {
      const std::string_view name = t.slice(word, end);
      const bool regulation = word_bounds::regulation_word_ending(name) != 0;
      const bool ends_here = end >= n || !word_bounds::continues_word(t[end]) || word_bounds::word_after_name_at(t, end);
      // A name by its ending alone: more than the ending, or the ending of
      // a title such as …に関する法律.
      const bool cited = same_law_word_in_text && ends_here && !everyday_word(name) &&
                         (end - word > ending || std::u32string_view(t.chars).substr(0, word).ends_with(U"関する"));
      if (reference_at(t.chars, end) || (regulation && ends_here) || cited) link_end = end;
    }
    if (link_end == 0) continue;
    if (names_own_law(t, word, end, ending) || begins_with_same_law_word(t.slice(word, end), same_law_words)) continue;
    found.push_back({word, link_end - word});
    i = link_end - 1;
    covered_until = link_end;
  }
  return found;
}

const std::shared_ptr<const Link>& name_link() {
  static const std::shared_ptr<const Link> kLink = [] {
    auto l = std::make_shared<Link>();
    l->link_type = LinkType::LawTitle;
    l->position_key_from = position::whole_law_key().to_text();
    l->marked_for_deletion = true;
    l->names_unknown_law = true;
    return std::shared_ptr<const Link>(std::move(l));
  }();
  return kLink;
}

void place_link(Link& link, std::size_t offset, std::size_t length, std::string_view token_text) {
  link.offset = offset;
  link.length = length;
  link.law_title = std::string(token_text.substr(0, std::min(token_text.find("（"), token_text.find('('))));
  // A title ending in 法律 names a law of that kind (…に関する法律 … 同法).
  constexpr std::string_view kLaw = "法律";
  if (std::string_view(link.law_title).ends_with(kLaw)) link.law_kind_name = kLaw;
}

}  // namespace law_links::unknown_law_names

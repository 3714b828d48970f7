#include "law-links/engine/unknown_law_names.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "law-links/engine/citation.hpp"
#include "law-links/engine/position.hpp"
#include "law-links/engine/string_util.hpp"
#include "law-links/engine/word_bounds.hpp"
#include "law-links/numerals/text_util.hpp"
#include "platform/text/utf8.hpp"

namespace law_links::unknown_law_names {

namespace {

namespace text_util = numerals::text_util;
using text_util::CharText;

// What a name names, by its ending: a law, an instrument, a document or a
// plan (word_bounds::NameKind), or a bill of a law (法案, 条例案, 地方自治法改正案).
enum class Kind : std::uint8_t { Law, Instrument, Term, Document, Bill };

Kind kind_of(word_bounds::NameKind k) {
  switch (k) {
    case word_bounds::NameKind::Law: return Kind::Law;
    case word_bounds::NameKind::Instrument: return Kind::Instrument;
    case word_bounds::NameKind::Term: return Kind::Term;
    case word_bounds::NameKind::Document: return Kind::Document;
  }
  return Kind::Law;
}

struct Ending {
  std::size_t length = 0;  // characters; 0: no name ends here
  Kind kind = Kind::Law;
};

// The ending of a name that ends at `i` (inclusive): one of
// word_bounds::kNameEndings, or 案 after a word that holds a law's ending
// (`law_in_word`: one ends in the word before `i`).
Ending ending_at(const CharText& t, std::size_t i, bool law_in_word) {
  if (t[i] == U'案') return law_in_word ? Ending{1, Kind::Bill} : Ending{};
  const word_bounds::NameEnding* e = word_bounds::name_ending_before(t.chars, i + 1);
  if (e == nullptr) return {};
  return {e->word.size(), kind_of(e->kind)};
}

// A law's ending ends at `i` (inclusive): its length in characters, 0 for none.
std::size_t law_ending_at(const CharText& t, std::size_t i) {
  const word_bounds::NameEnding* e = word_bounds::name_ending_before(t.chars, i + 1);
  return e != nullptr && e->kind == word_bounds::NameKind::Law ? e->word.size() : 0;
}

using word_bounds::reference_end;
using word_bounds::reference_number_end;

// A reference to a part of a law begins at `at`: 第 and a number (with or
// without its level), or the supplementary provisions or an annexed table.
bool reference_at(std::u32string_view t, std::size_t at) {
  return reference_number_end(t, at) != at || reference_end(t, at) != at;
}

// A law number begins at `at`: its era's name (昭和二十二年法律第六十七号).
bool law_number_at(std::u32string_view t, std::size_t at) {
  constexpr std::u32string_view kEras[] = {U"明治", U"大正", U"昭和", U"平成", U"令和"};
  const std::u32string_view rest = t.substr(std::min(at, t.size()));
  return std::any_of(std::begin(kEras), std::end(kEras), [&](std::u32string_view era) { return rest.starts_with(era); });
}

// Where the name of an instrument that ends at `end` ends with its number:
// a word that begins with an era and ends in an instrument's kind
// (平成十二年厚生省告示, 平成十九年内閣府令) is the instrument's number when
// 第…号 follows (平成十二年厚生省告示第百二十号), and that is the name. `end`
// when no number follows.
std::size_t with_its_number(std::u32string_view t, std::size_t word, std::size_t end) {
  if (!law_number_at(t, word) || end + 2 >= t.size() || t[end] != U'第') return end;
  std::size_t j = end + 1;
  while (j < t.size() && word_bounds::is_numeral(t[j])) ++j;
  return j > end + 1 && j < t.size() && t[j] == U'号' ? j + 1 : end;
}

// The brackets a note after a name may stand in: full-width and half-width
// parentheses, and the tortoise-shell and square brackets some texts use for
// a law number (水道法〔昭和三十二年法律第百七十七号〕).
bool is_bracket(char32_t c) { return c == U'（' || c == U'(' || c == U'〔' || c == U'［'; }

// Everyday words that end as a law's name does and name no law: a
// same-law word after them looks further back (方法 … 同法).
bool everyday_word(std::string_view name) {
  constexpr std::string_view kWords[] = {"方法", "手法", "工法", "用法", "技法", "療法", "寸法", "論法", "話法",
                                         "算法", "解法", "便法", "作法", "製法", "文法", "違法", "適法", "不法",
                                         "合法", "立法", "司法", "法令", "命令", "発令", "指令", "号令", "辞令"};
  return std::any_of(std::begin(kWords), std::end(kWords), [&](std::string_view w) { return name.ends_with(w); });
}

// A quick look at the UTF-8 text: a name's ending (a quoted one's too)
// before 第 (or の第), a bracket, 附則, 付則, 別表, the words of an
// amendment or をいう (a note defining a name), or the name of a regulation. Most
// paragraphs hold none, and are not decoded.
bool may_hold_a_name(std::string_view text) {
  // The last characters of a law's endings, the other endings whole
  // (word_bounds::kNameEndings: a character of 要項 or 規定 alone is
  // everywhere), 案 and the quotation marks.
  static const std::vector<std::string> kEndings = [] {
    std::vector<std::string> out = {"案", "」", "』"};
    for (const word_bounds::NameEnding& e : word_bounds::kNameEndings) {
      std::string utf8;
      if (e.kind == word_bounds::NameKind::Law) {
        platform::text::append_utf8(utf8, e.word.back());
      } else {
        for (const char32_t c : e.word) platform::text::append_utf8(utf8, c);
      }
      if (std::find(out.begin(), out.end(), utf8) == out.end()) out.push_back(std::move(utf8));
    }
    return out;
  }();
  constexpr std::string_view kAfter[] = {"第", "の第", "の一部を次のように改", "（", "(", "〔", "［", "附則", "付則", "別表", "をいう"};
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

// A character that no name in quotation marks holds: punctuation, brackets
// and spaces (a quotation holding them is a phrase, not a name).
bool breaks_a_quoted_name(char32_t c) {
  constexpr std::u32string_view kBreaks = U"、。，,．「」『』（）()〔〕［］｛｝ \u3000\t\n\r";
  return kBreaks.find(c) != std::u32string_view::npos;
}

// The work of one find: the text, decoded once, with its bracket matches and
// what its notes hold, both made when first asked.
class Finder {
 public:
  Finder(std::string_view text, std::span<const config::SameLawWord> same_law_words)
      : t_(text), same_law_words_(same_law_words) {}

  const CharText& text() const { return t_; }

  const utils::string_util::Brackets& brackets() {
    if (!brackets_) brackets_.emplace(t_.chars);
    return *brackets_;
  }
  std::int32_t closing(std::size_t open) { return brackets().match(open); }

  // Where a name that ends at `open` ends its citation when the note in
  // brackets there carries it on: at `open` before full-width brackets,
  // whose note the walk reads (what it holds refers back to the name), after
  // the closing bracket of half-width ones, which the walk does not read as
  // brackets. 0 when no note carries the citation on. What the name is
  // decides what follows the note: a reference after it is the name's
  // whatever the note says (消防法（第二条に規定するものをいう。）第一条,
  // 基準（桜台市景観形成基準（…）をいう。）第四条, 要綱（市長が別に定める要綱を
  // いう。）第二条); a reference in it carries the citation on
  // (word_bounds::note_carries_citation: 建築基準法（第六条を除く。）) unless the
  // word is often a term of the text (基準（第三条に規定する基準をいう。）), a
  // document's or a plan's (推進計画（第三条―第五条）, a heading's) or an act's
  // kind alone (規則（第五条を除く。）): `inside_counts` false.
  std::size_t end_before_note(std::size_t open, bool inside_counts) {
    if (open >= t_.size() || !is_bracket(t_[open])) return 0;
    const std::int32_t close = closing(open);
    if (close < 0) return 0;
    const auto c = static_cast<std::size_t>(close);
    const bool reference_after = reference_end(t_.chars, c + 1) != c + 1;
    if (!reference_after) {
      if (!inside_counts) return 0;
      if (!notes_) notes_.emplace(t_.chars);
      if (!word_bounds::note_carries_citation(t_.chars, open, c, *notes_, true)) return 0;
    }
    return t_[open] == U'（' ? open : c + 1;
  }

  // The note from `open` defines a term by the text's own articles
  // (条例（第二条に規定する条例をいう。）, 基本計画（第三条の規定により定めた計画を
  // いう。）): its references are the text's, only the article after the note
  // is the name's.
  bool term_by_own_articles(std::size_t open) {
    if (open >= t_.size() || t_[open] != U'（' || reference_end(t_.chars, open + 1) == open + 1) return false;
    const std::int32_t close = closing(open);
    if (close < 0) return false;
    if (!notes_) notes_.emplace(t_.chars);
    return notes_->defines_a_term(open + 1, static_cast<std::size_t>(close));
  }

  // A name that begins with a same-law word (同法施行令) is none.
  bool begins_with_same_law_word(std::string_view name) const {
    return std::any_of(same_law_words_.begin(), same_law_words_.end(), [&](const config::SameLawWord& w) {
      return !w.linked_text.empty() && name.starts_with(w.linked_text);
    });
  }

  // Where the citation of the name that ends at `end` ends, when what
  // follows makes the name a citation: its law number in brackets, a
  // reference after it or after の (水道法の第五条), the words that amend it
  // (手数料条例の一部を次のように改正する。第三条中…), or, with `note_counts`,
  // one note in brackets that carries the citation on: the article after it
  // and the references in it are the name's (建築基準法（第六条を除く。）,
  // 水道法（以下「法」という。）第五条). 0 when nothing does.
  std::size_t citation_end(std::size_t end, Kind kind, bool note_counts, bool bare = false) {
    const std::size_t n = t_.size();
    // Its law number, unless the note goes on to define the word by it
    // (告示（平成二十年国土交通省告示第八百号をいう。）: the number's instrument).
    if (end + 1 < n && is_bracket(t_[end]) && law_number_at(t_.chars, end + 1) &&
        !(t_[end] == U'（' && word_bounds::defined_by_note_after(t_, brackets(), end))) {
      if (const std::int32_t c = closing(end); c >= 0) return static_cast<std::size_t>(c) + 1;
    }
    if (end < n && (reference_at(t_.chars, end) || (t_[end] == U'の' && reference_at(t_.chars, end + 1)) ||
                    citation::amends(t_.utf8.substr(t_.byte_at[end]))))
      return end;
    return note_counts ? end_before_note(end, kind != Kind::Term && kind != Kind::Document && !bare) : 0;
  }

  // The end of the citation that the quotation from `open` to `close` (both
  // marks) makes when it holds a name whole and quotes no words
  // (word_bounds::QuotedWords): the name is read as it is without the marks
  // (「水道法」第四条, 『水道法』の第五条, 「要綱」（第五条を除く。）, and 「水道法」
  // alone in a text that holds a same-law word); 0 otherwise.
  std::size_t quoted_name_end(std::size_t open, std::size_t close, bool same_law_word_in_text) {
    const std::size_t from = open + 1;
    if (close <= from) return 0;
    bool law_in_word = false;
    Ending ending;
    for (std::size_t i = from; i < close; ++i) {
      if (breaks_a_quoted_name(t_[i])) return 0;
      ending = ending_at(t_, i, law_in_word);
      if (ending.kind == Kind::Law && ending.length != 0) law_in_word = true;
    }
    if (ending.length == 0 || ending.length > close - from) return 0;
    const std::string_view name = t_.slice(from, close);
    if (everyday_word(name) || begins_with_same_law_word(name)) return 0;
    // この条例, 本要綱: the text's own.
    const std::u32string_view chars = std::u32string_view(t_.chars).substr(from, close - from);
    const std::size_t word = chars.starts_with(U"この") ? from + 2 : from;
    if (ending.kind != Kind::Bill && word_bounds::names_the_text_itself(t_.chars, word, close, ending.length)) return 0;
    if (!quoted_words_) quoted_words_.emplace(t_, brackets());
    if (quoted_words_->quotes_words(open, close)) return 0;
    if (const std::size_t end = citation_end(close + 1, ending.kind, true); end != 0) return end;
    // A name by its ending alone, where a same-law word may look back at it.
    return same_law_word_in_text && ending.kind == Kind::Law && chars.size() > ending.length ? close + 1 : 0;
  }

 private:
  CharText t_;
  std::span<const config::SameLawWord> same_law_words_;
  std::optional<utils::string_util::Brackets> brackets_;
  std::optional<word_bounds::NoteContents> notes_;
  std::optional<word_bounds::QuotedWords> quoted_words_;
};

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
  Finder f(text, same_law_words);
  const CharText& t = f.text();
  const std::size_t n = t.size();

  // The spans of the links, by start.
  std::vector<std::pair<std::size_t, std::size_t>> held;
  held.reserve(links.size());
  for (const Link& l : links)
    if (l.length != 0 && l.offset < n) held.emplace_back(l.offset, std::min<std::size_t>(l.offset + l.length, n));
  std::sort(held.begin(), held.end());

  std::size_t h = 0;
  std::size_t covered_until = 0;
  std::size_t word = 0;
  bool law_in_word = false;  // a law's ending ends in the word before i
  for (std::size_t i = 0; i < n; ++i) {
    while (h < held.size() && held[h].first <= i) covered_until = std::max(covered_until, held[h++].second);
    if (i < covered_until) continue;
    // Nothing inside quotation marks is a citation, but a quoted name
    // directly cited (「水道法」第四条).
    const auto take_quoted_name = [&](std::size_t open, std::size_t close) {
      const std::size_t e = f.quoted_name_end(open, close, same_law_word_in_text);
      if (e == 0) return false;
      Name quoted;
      quoted.offset = open;
      quoted.length = e - open;
      found.push_back(quoted);
      covered_until = e;
      i = e - 1;
      return true;
    };
    // Both quotation marks: an unclosed 「 ends the search, an unclosed 『
    // is a character as any other.
    if (t[i] == U'「' || t[i] == U'『') {
      const std::int32_t j = f.closing(i);
      if (j >= 0) {
        if (!take_quoted_name(i, static_cast<std::size_t>(j))) i = static_cast<std::size_t>(j);
        continue;
      }
      if (t[i] == U'「') break;
    }
    // A name is a run of kanji, katakana and letters (the kana of a longer
    // name, as in まちづくり条例施行規則, are left out), beginning after a link
    // or after the number of a reference (第一条民法 is no name).
    if (const std::size_t j = reference_number_end(t.chars, i); j != i) {
      i = j - 1;
      word = j;
      law_in_word = false;
      continue;
    }
    if (i == 0 || i == covered_until || !word_bounds::continues_word(t[i - 1])) {
      word = i;
      // Right after a law's title, 案 or 改正案 names a bill of it
      // (地方自治法案 whose title the wording lists leave marked).
      law_in_word = i != 0 && i == covered_until && law_ending_at(t, i - 1) != 0;
    }
    const Ending ending = ending_at(t, i, law_in_word);
    if (ending.length == 0 || ending.length > i + 1 - word) continue;
    if (ending.kind == Kind::Law) law_in_word = true;
    const std::size_t end = with_its_number(t.chars, word, i + 1);
    const std::string_view name = t.slice(word, end);
    // More than the ending, or the ending of a title such as …に関する法律.
    const bool more_than_ending =
        end - word > ending.length || std::u32string_view(t.chars).substr(0, word).ends_with(U"関する");
    // A law's name needs more than an ending of one character (法（…）第三条
    // may be a term); the kind alone of an act, an instrument, a document or
    // a plan is a name before its note (規程（…）第二条, 要綱（…）第二条).
    const bool note_counts =
        (more_than_ending || ending.kind != Kind::Law || ending.length > 1) && !everyday_word(name);
    std::size_t link_end = f.citation_end(end, ending.kind, note_counts, ending.kind == Kind::Law && !more_than_ending);
    // A word whose note defines a term by the text's own articles keeps them
    // the text's (a law's name aside: 消防法（第二条に規定するものをいう。）第一条
    // cites its own): the name is the note's closing bracket, which the
    // article after it goes on.
    if (link_end != 0 && link_end == end && !(ending.kind == Kind::Law && more_than_ending) &&
        f.term_by_own_articles(end)) {
      const auto close = static_cast<std::size_t>(f.closing(end));
      found.push_back({close, 1, std::nullopt, 0, 0});
      i = close;
      covered_until = close + 1;
      continue;
    }
    // A name a note opens with, defining the word before the note as its
    // name (令（消防法施行令をいう。以下同じ。）第三条): the name is the word with
    // the note, and the references after it are that instrument's.
    std::size_t name_from = word;
    std::optional<word_bounds::NameDefinition> definition;
    if (!everyday_word(name)) {
      // After the name, or after its law number in brackets.
      const std::size_t name_end = link_end != 0 ? link_end : end;
      // The word before the note may be a name found already, the note then
      // read for what it holds (告示（平成二十年国土交通省告示第八百号をいう。）):
      // the definition takes its place.
      const bool after_word_found = !found.empty() && found.back().offset + found.back().length == covered_until &&
                                    covered_until < n && t[covered_until] == U'（' && !found.back().definition;
      definition = word_bounds::note_defines_word_before(t, f.brackets(), word, name_end,
                                                         after_word_found ? found.back().offset : covered_until);
      if (definition && after_word_found) {
        if (definition->word == found.back().offset) found.pop_back();
        else if (definition->word < covered_until) definition.reset();
      }
      if (definition) {
        name_from = definition->word;
        link_end = definition->close + 1;
      }
    }
    if (link_end == 0 && ending.kind == Kind::Law) {
      const bool regulation = word_bounds::regulation_word_ending(name) != 0;
      const bool ends_here = end >= n || !word_bounds::continues_word(t[end]) ||
                             (word_bounds::word_after_name_at(t, end) &&
                              !word_bounds::goes_on_into_another_instrument(t, end));
      // A name by its ending alone.
      const bool cited = same_law_word_in_text && ends_here && !everyday_word(name) && more_than_ending;
      if ((regulation && ends_here) || cited) link_end = end;
    }
    if (link_end == 0) continue;
    if (ending.kind != Kind::Bill && word_bounds::names_the_text_itself(t.chars, word, end, ending.length)) continue;
    // A same-law word's own name (同法施行令) is the walk's to read, unless a
    // note defines the word before it by the name (令（同法施行令をいう。）).
    if (name_from == word && f.begins_with_same_law_word(name)) continue;
    if (definition && definition->places_to > definition->places_from) {
      // The places of the note's scope (前条及び第五条において同じ) are the
      // text's own references: the name is the word with the note up to its
      // をいう, and the note's end from において on, which the references after
      // the note continue.
      const std::size_t head_end = definition->words + 3;
      found.push_back({name_from, head_end - name_from, definition, word, end});
      found.push_back({definition->places_to, link_end - definition->places_to, std::nullopt, 0, 0});
    } else {
      found.push_back({name_from, link_end - name_from, definition, definition ? word : 0, definition ? end : 0});
    }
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
  std::string_view title = token_text;
  if (title.starts_with("「") || title.starts_with("『")) {
    title.remove_prefix(std::string_view("「").size());
    title = title.substr(0, std::min(title.find("」"), title.find("』")));
  } else {
    title = title.substr(0, std::min({title.find("（"), title.find('('), title.find("〔"), title.find("［")}));
  }
  link.law_title = std::string(title);
  // A title ending in 法律 names a law of that kind (…に関する法律 … 同法).
  constexpr std::string_view kLaw = "法律";
  if (std::string_view(link.law_title).ends_with(kLaw)) link.law_kind_name = kLaw;
}

}  // namespace law_links::unknown_law_names

#include "law-links/engine/word_bounds.hpp"

#include <algorithm>

#include "law-links/engine/citation.hpp"

namespace law_links::word_bounds {

namespace {

bool is_digit(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'０' && c <= U'９'); }

bool is_hiragana(char32_t c) { return c >= 0x3041 && c <= 0x309F; }

// The levels a reference's number ends in.
constexpr std::u32string_view kLevels = U"編章節款目条項号";

// The hiragana that may stand right before a use of a name: a particle, the
// ending of a conjunction or of a verb that qualifies the name (市長は法,
// 及び法, 並びに法, 若しくは法, 規定する法, 定めた法). Others (新しい法, 新たな法,
// the kana of a longer title) leave the name part of another word.
constexpr std::u32string_view kParticlesBeforeUse = U"はがのをにへとでもやかるた";
// Endings of two kana, or of a kanji and its kana, that end a conjunction or
// a particle (及び法, かつ法, 規定により法, 第二条から法).
constexpr std::u32string_view kWordsBeforeUse[] = {U"及び", U"および", U"且つ", U"かつ", U"より", U"から"};

// Function words written in kanji that end before a use of a name
// (使用料その他法第二百三十一条の三).
constexpr std::u32string_view kKanjiWordsBeforeUse[] = {U"その他", U"その外"};

constexpr std::u32string_view kWordsAfterName[] = {
    U"第", U"施行", U"附則", U"付則", U"別表", U"別記", U"様式", U"本則", U"目次", U"前文",
    U"及び", U"又は", U"並びに", U"若しくは", U"以外", U"上", U"中",
};

}  // namespace

bool continues_word(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF) ||
         c == U'々' || c == U'〆' || c == U'ヶ' || (c >= 0x30A1 && c <= 0x30FA) || c == U'ー' ||
         (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF66 && c <= 0xFF9F) || (c >= U'A' && c <= U'Z') ||
         (c >= U'a' && c <= U'z') || (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A);
}

bool starts_a_word(const numerals::text_util::CharText& text, std::size_t at) {
  if (at == 0 || at >= text.size() || !continues_word(text[at])) return true;
  const char32_t before = text[at - 1];
  const std::u32string_view head = std::u32string_view(text.chars).substr(0, at);
  if (is_hiragana(before)) {
    if (kParticlesBeforeUse.find(before) != std::u32string_view::npos) return true;
    for (const std::u32string_view word : kWordsBeforeUse)
      if (head.ends_with(word)) return true;
    return false;
  }
  for (const std::u32string_view word : kKanjiWordsBeforeUse)
    if (head.ends_with(word)) return true;
  return !continues_word(before) && !is_digit(before);
}

bool word_after_name_at(const numerals::text_util::CharText& text, std::size_t at) {
  if (at >= text.size()) return false;
  const std::u32string_view rest = std::u32string_view(text.chars).substr(at);
  for (const std::u32string_view word : kWordsAfterName)
    if (rest.starts_with(word)) return true;
  return false;
}

bool goes_on_into_a_regulation(const numerals::text_util::CharText& text, std::size_t end) {
  if (end >= text.size() || text[end] != U'施') return false;
  const std::string_view rest = text.utf8.substr(text.byte_at[end]);
  for (const std::string_view word : kRegulationsUnderALaw)
    if (rest.starts_with(word)) return true;
  return false;
}

bool goes_on_into_another_instrument(const numerals::text_util::CharText& text, std::size_t end) {
  // A word longer than this is no name of an instrument: the search stops,
  // so that a long run of kanji costs no more than this per name.
  constexpr std::size_t kLongestWord = 24;
  const std::u32string_view t = text.chars;
  const auto word_ends_after = [&](std::size_t j) {
    return j + 1 >= t.size() || !continues_word(t[j + 1]) || word_after_name_at(text, j + 1);
  };
  for (std::size_t j = end; j < t.size() && j < end + kLongestWord && continues_word(t[j]); ++j) {
    if (reference_number_end(t, j) != j) return false;
    if (!word_ends_after(j)) continue;
    const NameEnding* ending = name_ending_before(t, j + 1);
    if (ending != nullptr && ending->kind != NameKind::Law && ending->word.size() <= j + 1 - end) return true;
  }
  return false;
}

namespace {

// The length of the act kind the text begins with (kNameEndings' words an
// act's title ends in, the longest), 0 for none.
std::size_t act_kind_at(std::u32string_view rest) {
  std::size_t longest = 0;
  for (const NameEnding& e : kNameEndings)
    if (e.ends_an_act && e.word.size() > longest && rest.starts_with(e.word)) longest = e.word.size();
  return longest;
}

// The words of an act's title right after the name of the law it is on,
// each followed by the act's kind: it amends the law, repeals it,
// implements it or makes exceptions to it.
constexpr std::u32string_view kActOnALaw[] = {
    U"の一部を改正する等の", U"の一部を改正する", U"の全部を改正する", U"を廃止する", U"の施行に関する",
    U"の一部の施行期日を定める", U"の施行期日を定める", U"の特例に関する", U"の特例を定める",
    U"の適用の特例に関する", U"の特例等に関する"};
// The same, written as one word with the name (景観法施行条例).
constexpr std::u32string_view kActOnALawInOneWord[] = {U"施行条例", U"施行法"};
// Words that go on to more words before the act's kind (…の施行に伴う関係条例の
// 整理に関する条例): the kind follows one of kActOnALawLastWords within the
// same phrase.
constexpr std::u32string_view kActOnALawOpening[] = {U"の施行に伴う", U"の施行等に伴う"};
constexpr std::u32string_view kActOnALawLastWords[] = {U"に関する", U"を定める"};

// The characters that end a phrase of a title.
bool ends_a_phrase(char32_t c) {
  constexpr std::u32string_view kBreaks = U"、。，,．「」『』（）()〔〕［］ \u3000\t\n\r";
  return kBreaks.find(c) != std::u32string_view::npos;
}

// Where the other laws an act names besides the one before `at` end
// (地方自治法等, 地方自治法及び地方財政法, 地方自治法、地方財政法及び地方公務員法等):
// each is joined by 及び, 並びに, 、 or ・ and is a word ending as a law's
// name does.
std::size_t after_laws_named_with(std::u32string_view t, std::size_t at) {
  constexpr std::size_t kMostLaws = 8;
  constexpr std::size_t kLongestName = 24;
  constexpr std::u32string_view kJoiners[] = {U"及び", U"並びに", U"、", U"・"};
  for (std::size_t n = 0; n < kMostLaws && at < t.size(); ++n) {
    if (t[at] == U'等') return at + 1;
    const auto joiner_at = [&](std::size_t i) {
      return std::find_if(std::begin(kJoiners), std::end(kJoiners),
                          [&](std::u32string_view j) { return t.substr(i).starts_with(j); });
    };
    const auto joiner = joiner_at(at);
    if (joiner == std::end(kJoiners)) break;
    // The next law's name runs to the next joiner, 等 or the end of the word.
    std::size_t word_end = at + joiner->size();
    while (word_end < t.size() && word_end < at + joiner->size() + kLongestName && continues_word(t[word_end]) &&
           t[word_end] != U'等' && joiner_at(word_end) == std::end(kJoiners))
      ++word_end;
    const std::u32string_view word = t.substr(at + joiner->size(), word_end - at - joiner->size());
    const NameEnding* e = name_ending_before(word, word.size());
    const bool law = e != nullptr && e->kind == NameKind::Law && word.size() > e->word.size();
    if (!law) break;
    at = word_end;
  }
  return at;
}

}  // namespace

bool goes_on_into_a_longer_title(const numerals::text_util::CharText& text, std::size_t end) {
  const std::u32string_view t = text.chars;
  if (end >= t.size()) return false;
  // Most names go on with a particle or a reference: nothing to read.
  const char32_t next = t[end];
  if (next != U'の' && next != U'を' && next != U'施' && next != U'等' && next != U'及' && next != U'並' &&
      next != U'、' && next != U'・')
    return false;
  for (const std::u32string_view word : kActOnALawInOneWord) {
    if (!t.substr(end).starts_with(word)) continue;
    const std::size_t after = end + word.size();
    if (after >= t.size() || !continues_word(t[after]) || word_after_name_at(text, after)) return true;
  }
  const std::size_t at = after_laws_named_with(t, end);
  const std::u32string_view rest = t.substr(at);
  for (const std::u32string_view words : kActOnALaw)
    if (rest.starts_with(words) && act_kind_at(rest.substr(words.size())) != 0) return true;
  for (const std::u32string_view words : kActOnALawOpening) {
    if (!rest.starts_with(words)) continue;
    // The phrase up to its act's kind, at most this long.
    constexpr std::size_t kLongestPhrase = 48;
    for (std::size_t i = words.size(); i < rest.size() && i < kLongestPhrase && !ends_a_phrase(rest[i]); ++i) {
      for (const std::u32string_view last : kActOnALawLastWords)
        if (rest.substr(i).starts_with(last) && act_kind_at(rest.substr(i + last.size())) != 0) return true;
    }
  }
  return false;
}

bool goes_on_into_another_name(const numerals::text_util::CharText& text, std::size_t end) {
  return goes_on_into_a_regulation(text, end) || goes_on_into_another_instrument(text, end) ||
         goes_on_into_a_longer_title(text, end);
}

bool is_numeral(char32_t c) {
  constexpr std::u32string_view kKanji = U"〇一二三四五六七八九十百千";
  return is_digit(c) || kKanji.find(c) != std::u32string_view::npos;
}

std::size_t reference_number_end(std::u32string_view t, std::size_t at) {
  if (at + 1 >= t.size() || t[at] != U'第' || !is_numeral(t[at + 1])) return at;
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

std::size_t reference_end(std::u32string_view t, std::size_t at) {
  if (const std::size_t j = reference_number_end(t, at); j != at) {
    // The number ends in its level, or in a branch number after one
    // (第二条の三).
    for (std::size_t k = j; k > at; --k) {
      if (kLevels.find(t[k - 1]) != std::u32string_view::npos) return j;
      if (!is_numeral(t[k - 1]) && t[k - 1] != U'の') break;
    }
    return at;
  }
  const std::u32string_view rest = t.substr(std::min(at, t.size()));
  if (rest.starts_with(U"附則") || rest.starts_with(U"付則") || rest.starts_with(U"別表")) return at + 2;
  return at;
}

std::size_t regulation_word_ending(std::string_view name) {
  for (const std::string_view word : kRegulationsUnderALaw)
    if (name.ends_with(word)) return word.size();
  return 0;
}

const NameEnding* name_ending_before(std::u32string_view text, std::size_t end, bool whole_kinds) {
  end = std::min(end, text.size());
  // Most characters end no name: the last characters of the endings, once.
  static const std::u32string kLastCharacters = [] {
    std::u32string out;
    for (const NameEnding& e : kNameEndings)
      if (out.find(e.word.back()) == std::u32string::npos) out.push_back(e.word.back());
    return out;
  }();
  if (end == 0 || kLastCharacters.find(text[end - 1]) == std::u32string::npos) return nullptr;
  const std::u32string_view head = text.substr(0, end);
  const NameEnding* found = nullptr;
  for (const NameEnding& e : kNameEndings) {
    if (found != nullptr && e.word.size() <= found->word.size()) continue;
    if (!head.ends_with(e.word)) continue;
    // A word of an act's kind only, read as the ending 令 it ends in.
    if (!whole_kinds && e.kind == NameKind::Law && e.word.size() > 1 && e.word.back() == U'令') continue;
    found = &e;
  }
  return found;
}

namespace {

// The words that make what follows them the text's own: この (a word of its
// own before the name: この条例, この条) and 本 (one word with it: 本条例, 本章).
constexpr std::u32string_view kThis = U"この";
constexpr std::u32string_view kThisInOneWord = U"本";

}  // namespace

bool names_the_text_itself(std::u32string_view text, std::size_t word, std::size_t end, std::size_t ending) {
  if (end > text.size() || word > end) return false;
  const std::size_t length = end - word;
  if (length == ending) return text.substr(0, word).ends_with(kThis);
  return length == ending + kThisInOneWord.size() && text.substr(word).starts_with(kThisInOneWord);
}

std::size_t own_prefix_length(std::string_view text) {
  const std::u32string chars = numerals::text_util::decode_chars(text.substr(0, std::min<std::size_t>(text.size(), 6)));
  const std::u32string_view head = chars;
  if (head.starts_with(kThis)) return kThis.size();
  if (head.starts_with(kThisInOneWord)) return kThisInOneWord.size();
  return 0;
}

NoteContents::NoteContents(std::u32string_view t) : references_(t.size() + 1, 0), definitions_(t.size() + 1, 0) {
  constexpr std::u32string_view kDefines = U"をいう";
  std::uint32_t references = 0;
  std::uint32_t definitions = 0;
  // A number is read once from its first character: the numbers inside it
  // (第二条第一項) are passed over with it.
  std::size_t number_end = 0;
  for (std::size_t i = 0; i < t.size(); ++i) {
    references_[i] = references;
    definitions_[i] = definitions;
    if (i >= number_end) {
      number_end = reference_number_end(t, i);
      if (reference_end(t, i) != i) ++references;
    }
    if (t.substr(i, kDefines.size()) == kDefines) ++definitions;
  }
  references_[t.size()] = references;
  definitions_[t.size()] = definitions;
}

std::uint32_t NoteContents::count(const std::vector<std::uint32_t>& before, std::size_t from, std::size_t to) {
  if (before.empty()) return 0;
  const std::size_t last = before.size() - 1;
  from = std::min(from, last);
  to = std::min(std::max(to, from), last);
  return before[to] - before[from];
}

bool note_carries_citation(std::u32string_view text, std::size_t open, std::size_t close, const NoteContents& notes,
                           bool inside_counts) {
  if (close <= open || close >= text.size() || notes.defines_a_term(open + 1, close)) return false;
  if (reference_end(text, close + 1) != close + 1) return true;
  return inside_counts && notes.holds_reference(open + 1, close);
}

std::optional<NameDefinition> defines_name(std::string_view words) {
  constexpr std::string_view kMeans = "をいう";
  constexpr std::string_view kStop = "。";
  constexpr std::string_view kBelow = "以下";
  constexpr std::string_view kSame = "同じ";
  constexpr std::string_view kIn = "において";
  if (!words.starts_with(kMeans)) return std::nullopt;
  words.remove_prefix(kMeans.size());
  if (words.starts_with(kStop)) words.remove_prefix(kStop.size());
  if (words.empty()) return NameDefinition{};
  // 以下同じ and 以下…において同じ name the rest of the text or places after
  // the note; …において同じ alone names places wherever they stand (次条, 第七条
  // から第八条まで).
  const bool below = words.starts_with(kBelow);
  if (below) words.remove_prefix(kBelow.size());
  if (words.starts_with("、")) words.remove_prefix(std::string_view("、").size());
  if (words.ends_with(kStop)) words.remove_suffix(kStop.size());
  if (!words.ends_with(kSame)) return std::nullopt;
  words.remove_suffix(kSame.size());
  NameDefinition d;
  d.later = true;
  if (words.empty()) return below ? std::optional(d) : std::nullopt;
  if (!words.ends_with(kIn) || words.size() == kIn.size()) return std::nullopt;
  words.remove_suffix(kIn.size());
  d.places = words;
  return d;
}

std::optional<NameDefinition> note_defines_word_before(const numerals::text_util::CharText& text,
                                                       const utils::string_util::Brackets& brackets,
                                                       std::size_t from, std::size_t to, std::size_t not_before) {
  // A word longer than this is no name defined, and no longer name holds
  // more words before the one found.
  constexpr std::size_t kLongestWord = 24;
  constexpr std::size_t kLongestNameBefore = 32;
  if (to <= from) return std::nullopt;
  // The note opens right before the name, or before the longer name it ends:
  // a town's name before a title (桜台市まちづくり条例), the words of a title
  // before its kind (金融商品取引業等に関する内閣府令).
  // Those words hold no reference and no provision's words (…第五条に規定する
  // 要領をいう defines a term).
  std::size_t start = from;
  while (start > not_before && from - start < kLongestNameBefore &&
         (continues_word(text[start - 1]) || is_hiragana(text[start - 1])))
    --start;
  if (start != from) {
    const std::u32string_view before = std::u32string_view(text.chars).substr(start, from - start);
    for (std::size_t i = 0; i < before.size(); ++i)
      if (reference_number_end(before, i) != i) return std::nullopt;
    if (before.find(U"規定") != std::u32string_view::npos || before.find(U"定める") != std::u32string_view::npos)
      return std::nullopt;
  }
  if (start < 2 || text[start - 1] != U'（' || !continues_word(text[start - 2])) return std::nullopt;
  const std::size_t open = start - 1;
  std::size_t word = open;
  while (word > not_before && open - word < kLongestWord && continues_word(text[word - 1])) --word;
  if (word > 0 && continues_word(text[word - 1])) return std::nullopt;
  if (!starts_a_word(text, word)) return std::nullopt;
  const std::int32_t close = brackets.match(open);
  if (close < 0 || static_cast<std::size_t>(close) < to) return std::nullopt;
  auto d = defines_name(text.slice(to, static_cast<std::size_t>(close)));
  if (!d) return std::nullopt;
  d->word = word;
  d->open = open;
  d->close = static_cast<std::size_t>(close);
  d->words = to;
  if (!d->places.empty()) {
    const auto char_at = [&](std::size_t byte) {
      return static_cast<std::size_t>(std::lower_bound(text.byte_at.begin(), text.byte_at.end(), byte) -
                                      text.byte_at.begin());
    };
    const auto from_byte = static_cast<std::size_t>(d->places.data() - text.utf8.data());
    d->places_from = char_at(from_byte);
    d->places_to = char_at(from_byte + d->places.size());
  }
  return d;
}

bool defined_by_note_after(const numerals::text_util::CharText& text, const utils::string_util::Brackets& brackets,
                           std::size_t end) {
  if (end >= text.size() || text[end] != U'（') return false;
  const std::int32_t close = brackets.match(end);
  if (close < 0) return false;
  // The words of a definition after its をいう are few: only the note's last
  // characters are read, so that nested notes cost no more than the text.
  constexpr std::size_t kLongestDefinitionEnd = 64;
  const auto c = static_cast<std::size_t>(close);
  const std::size_t from = std::max(end + 1, c > kLongestDefinitionEnd ? c - kLongestDefinitionEnd : 0);
  const std::string_view tail = text.slice(from, c);
  constexpr std::string_view kMeans = "をいう";
  for (std::size_t at = tail.find(kMeans); at != std::string_view::npos; at = tail.find(kMeans, at + kMeans.size()))
    if (defines_name(tail.substr(at))) return true;
  return false;
}

bool QuotedWords::quotes_words(std::size_t open, std::size_t close) {
  if (open >= list_from_ && close <= list_to_) return words_;
  constexpr std::size_t kLongestJoiner = 4;  // 若しくは
  const auto is_mark = [](char32_t c) { return c == U'「' || c == U'『'; };
  // The quotations joined to this one.
  std::size_t last = close;
  for (;;) {
    std::size_t next = last + 1;
    while (next < t_.size() && next <= last + kLongestJoiner && !is_mark(t_[next])) ++next;
    if (next >= t_.size() || !is_mark(t_[next]) || !citation::joins_items(t_.slice(last + 1, next))) break;
    const std::int32_t c = brackets_.match(next);
    if (c < 0) break;
    last = static_cast<std::size_t>(c);
  }
  const std::u32string_view after = std::u32string_view(t_.chars).substr(last + 1);
  list_from_ = open;
  list_to_ = last;
  words_ = (open > 0 && t_[open - 1] == U'中') || after.starts_with(U"を") || after.starts_with(U"と") ||
           after.starts_with(U"に改");
  return words_;
}

}  // namespace law_links::word_bounds

// Where the words of a Japanese law text begin and end, as the law-name
// readers need it: a name inside a longer word (民法 holding 法, 地方自治法
// holding 自治法) is no use of that name, and a law's name going on into the
// name of a regulation made under it (地方自治法施行令, 法施行規則) or of an
// outline, a standard or a guideline under it (地方自治法施行要綱) names that
// instrument, not the law.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "law-links/engine/string_util.hpp"
#include "law-links/numerals/text_util.hpp"

namespace law_links::word_bounds {

// A character that continues a word written in kanji, katakana or Latin
// letters: a name followed by one is the start of another word (法人, 法令),
// a name after one the end of another word (民法, 方法, 地方自治法).
bool continues_word(char32_t c);

// A use of a name at `at` starts where a word starts: at the start of the
// text; after punctuation, a bracket, a space or another sign; or after a
// particle, a conjunction or a verb ending (市長は法, 及び法, 規定する法). A
// kanji, katakana, Latin letter, digit or other hiragana before it makes it
// the end of a longer word (民法, 同法, 地方自治法, PFI法, 三法, 3法, 新たな法).
// A name that does not begin with a word character starts a word anywhere.
bool starts_a_word(const numerals::text_util::CharText& text, std::size_t at);

// Whether the text at `at` begins with a word that may follow a name although it begins with
// kanji: an article or part of the law named (法第二条, 法附則, 法別表), its
// enforcement (法施行の日) and the conjunctions.
bool word_after_name_at(const numerals::text_util::CharText& text, std::size_t at);

// The regulations made under a law are named by the law's name and one of
// these words.
inline constexpr std::string_view kRegulationsUnderALaw[] = {"施行規則", "施行令", "施行細則", "施行規程"};

// A name that ends at `end` goes on there into the name of a regulation
// made under its law (地方自治法施行令, 法施行規則). 施行 followed by anything
// else is no regulation (まちづくり条例施行の日).
bool goes_on_into_a_regulation(const numerals::text_util::CharText& text, std::size_t end);

// The number of bytes of the regulation word that ends the name, 0 when the
// name ends otherwise.
std::size_t regulation_word_ending(std::string_view name);

// What a word that ends a name names, by its kind. Every question of what a
// name's last word makes it (whether a word ends a name, what an article
// after it and its note belong to, the kinds an act's title ends in) is
// answered from kNameEndings.
enum class NameKind : std::uint8_t {
  Law,         // a law, an order, rules, an ordinance (法, 法律, 令, 規則, 細則, 条例, 規程)
  Instrument,  // another instrument with articles: an outline (要綱, 要項), a procedure (要領), model rules
               // (準則), a notice (告示, 公示), a circular (通達), a treaty (条約), a body's articles or its own
               // rules (定款, 規約, 内規), a policy (方針)
  Term,        // an instrument whose word is often a term of the text as well: an agreement (協定), a
               // notification (通知), a standard (基準), a guideline (指針)
  Document,    // a document or a plan (契約書, 協定書, 覚書, 計画): another instrument, never the text
};

struct NameEnding {
  std::u32string_view word;
  NameKind kind;
  // An act's title ends in it (…の一部を改正する条例, …に関する告示).
  bool ends_an_act = false;
};

// The words that end a name, a longer word before one it ends (協定書 before
// 協定 is no question: 書 ends it; 内閣府令 before 府令 and 令). The words of
// an act's kind only (政令, 省令, 訓令) end a name as 令 does.
inline constexpr NameEnding kNameEndings[] = {
    {U"法律", NameKind::Law, true},
    {U"法", NameKind::Law},
    {U"内閣府令", NameKind::Law, true},
    {U"府令", NameKind::Law, true},
    {U"省令", NameKind::Law, true},
    {U"政令", NameKind::Law, true},
    {U"訓令", NameKind::Law, true},
    {U"令", NameKind::Law},
    {U"規則", NameKind::Law, true},
    {U"細則", NameKind::Law},
    {U"条例", NameKind::Law, true},
    {U"規程", NameKind::Law, true},
    {U"要綱", NameKind::Instrument},
    {U"要項", NameKind::Instrument},
    {U"要領", NameKind::Instrument},
    {U"準則", NameKind::Instrument},
    {U"告示", NameKind::Instrument, true},
    {U"公示", NameKind::Instrument},
    {U"通達", NameKind::Instrument},
    {U"条約", NameKind::Instrument},
    {U"定款", NameKind::Instrument},
    {U"規約", NameKind::Instrument},
    {U"内規", NameKind::Instrument},
    {U"方針", NameKind::Instrument},
    {U"協定", NameKind::Term},
    {U"通知", NameKind::Term},
    {U"基準", NameKind::Term},
    {U"指針", NameKind::Term},
    {U"契約書", NameKind::Document},
    {U"協定書", NameKind::Document},
    {U"覚書", NameKind::Document},
    {U"計画書", NameKind::Document},
    {U"仕様書", NameKind::Document},
    {U"計画", NameKind::Document},
};

// The ending of kNameEndings that the first `end` characters of `text` end
// in, the longest; none when they end in none. A word of an act's kind only
// (政令, 訓令) is read as the law's ending 令 it ends in, unless `whole_kinds`.
const NameEnding* name_ending_before(std::u32string_view text, std::size_t end, bool whole_kinds = false);

// The text's own law or instrument in its own words: the name is only the
// ending of `ending` characters after この (この条例, この要綱), or after 本
// (本条例, 本規則); `name` is characters [word, end) of `text`.
bool names_the_text_itself(std::u32string_view text, std::size_t word, std::size_t end, std::size_t ending);

// The length in characters of the words that make what follows the text's
// own (この, 本) at the start of `text`, 0 for none.
std::size_t own_prefix_length(std::string_view text);

// A name that ends at `end` goes on there into one word that names an
// instrument of kNameEndings (まちづくり条例施行要綱, 地方自治法運用基準,
// 法施行要領). The word must end there (基準日 is another word), and a
// reference in it ends the search (地方自治法第二条の基準 cites the law). A
// bill (地方自治法案) is left to the configuration's wording lists, which
// judge the word after a title.
bool goes_on_into_another_instrument(const numerals::text_util::CharText& text, std::size_t end);

// A name that ends at `end` is the start of the title of another act: one
// that amends it, repeals it, implements it or makes exceptions to it
// (地方自治法の一部を改正する法律, まちづくり条例を廃止する条例, 景観法の施行に関する
// 条例, 景観法施行条例, 地方税法の特例に関する条例, 地方自治法の施行に伴う関係条例の
// 整理に関する条例), also where the act names more laws than this one
// (地方自治法等の一部を改正する法律, 地方自治法及び地方財政法の一部を改正する法律).
// The words must end in the kind of an act (法律, 政令, 条例, 規則 …): an
// amending sentence (地方自治法の一部を次のように改正する) or a clause on the
// law's enforcement (地方自治法の施行に関し必要な事項) cites the law itself.
bool goes_on_into_a_longer_title(const numerals::text_util::CharText& text, std::size_t end);

// A name that ends at `end` goes on into the name of another instrument: a
// regulation made under its law, an instrument under it, or the title of an
// act on it (the three above). Nothing of such a name is the shorter name's.
bool goes_on_into_another_name(const numerals::text_util::CharText& text, std::size_t end);

// A digit or a kanji numeral (〇 to 九, 十, 百, 千).
bool is_numeral(char32_t c);

// The end of the number of a reference (第二条の三第一項, 第十号, but also
// the 第三 of 第三者) that begins at `at`, `at` when none does.
std::size_t reference_number_end(std::u32string_view text, std::size_t at);

// The end of the reference to a part of a law that begins at `at`: 第, a
// number and a level (第三条, 第二条の三第一項, 第十号, 第一章), the
// supplementary provisions (附則, 付則) or an annexed table (別表); `at`
// when none begins there (第三者 is no reference).
std::size_t reference_end(std::u32string_view text, std::size_t at);

// What the notes in brackets of one text hold, each question answered
// without reading the note again (one pass over the text at creation), so
// that nested notes cost no more than the text.
class NoteContents {
 public:
  explicit NoteContents(std::u32string_view text);
  // A reference (reference_end) begins in characters [from, to).
  bool holds_reference(std::size_t from, std::size_t to) const { return count(references_, from, to) != 0; }
  // Characters [from, to) define a term (…に規定する基準をいう。): the word
  // before such a note is a term of the text, not a name.
  bool defines_a_term(std::size_t from, std::size_t to) const { return count(definitions_, from, to) != 0; }

 private:
  static std::uint32_t count(const std::vector<std::uint32_t>& before, std::size_t from, std::size_t to);
  // Per character, how many references (definitions) begin before it.
  std::vector<std::uint32_t> references_;
  std::vector<std::uint32_t> definitions_;
};

// A citation of the name before the note in brackets from `open` to `close`
// (both brackets) goes on past the note: a reference follows the closing
// bracket, or, with `inside_counts`, the note holds one (建築基準法（第六条を
// 除く。）). A note that defines a term carries none.
bool note_carries_citation(std::u32string_view text, std::size_t open, std::size_t close, const NoteContents& notes,
                           bool inside_counts);

// What a note that opens with an instrument's name defines: the word before
// the note is a name of that instrument (令（消防法施行令をいう。以下同じ。）,
// 自治法（地方自治法（昭和二十二年法律第六十七号）をいう。）第二条).
struct NameDefinition {
  // Characters [word, close] of the text: the word defined (characters
  // [word, open)), and the note from its opening bracket at `open` up to its
  // closing bracket.
  std::size_t word = 0;
  std::size_t open = 0;
  std::size_t close = 0;
  // 以下同じ, 以下…において同じ: the word names the instrument after the
  // note too; without, in the reference the note stands in only.
  bool later = false;
  // The places of 以下…において同じ (この条, 第三章から第五章まで); empty for
  // the rest of the text.
  std::string_view places;
  // Where the note's words after the instrument's name begin (its をいう),
  // and characters [places_from, places_to) of the places, empty without
  // them (note_defines_word_before fills these).
  std::size_t words = 0;
  std::size_t places_from = 0;
  std::size_t places_to = 0;
};

// The words of a note after the instrument's name it opens with, up to its
// closing bracket, make it a definition of the word before it: をいう (and
// its 。) alone, or with 以下同じ。, 以下…において同じ。 or …において同じ。 (the
// places named wherever they stand: 次条において同じ, 第七条から第八条までに
// おいて同じ). None for any other
// words: the name followed by a reference, or qualified (…をいい、…を含む),
// is the note's own citation, and a note that defines a term by a law's
// provision (消防組織法第十九条に規定する消防団員をいう。) leaves the word the
// text's own term. Only `later` and `places` are filled.
std::optional<NameDefinition> defines_name(std::string_view words);

// The name in characters [from, to) of `text` opens a note in full-width
// brackets right after a whole word of kanji, katakana or letters, or ends
// a longer name that opens it (a town's name before a title: 基本条例（桜台市
// まちづくり条例（…）をいう。）; a title's words before its kind: 府令（…に関す
// る内閣府令（…）をいう。）), and the
// note's words after the name define that word as a name of the instrument
// (defines_name: 令（消防法施行令をいう。以下同じ。）): the word, the note's
// closing bracket and what the note defines. The word begins at or after
// `not_before` (where the text before it is not already another find's).
// None otherwise.
std::optional<NameDefinition> note_defines_word_before(const numerals::text_util::CharText& text,
                                                       const utils::string_util::Brackets& brackets,
                                                       std::size_t from, std::size_t to, std::size_t not_before = 0);

// The word that ends at `end` of `text` is defined by the note in
// full-width brackets right after it (法（消防組織法をいう。以下同じ。）, 団員（消防
// 団員をいう。）): the note's words end in a definition (defines_name) at one
// of its をいう. Such a word is given its meaning there: it is no use of a
// name it had before.
bool defined_by_note_after(const numerals::text_util::CharText& text, const utils::string_util::Brackets& brackets,
                           std::size_t end);

// Which quotations of one text quote words rather than cite what they hold:
// the words an amendment replaces, deletes or puts in (第三条中「甲」を「乙」に
// 改める, 「甲」を削る), those a reading puts in their place (「甲」とあるのは
// 「乙」と) and a term defined (以下「法」という, 「法」とは). Such a quotation
// follows 中, or is followed by を, と or に改, past the quotations joined to
// it (「甲」及び「乙」を削る): the quotations of one list share one answer. Any
// other quotation that holds a name whole cites it as the name does without
// the marks. Asked in text order (as the readers of names go), each list is
// read once.
class QuotedWords {
 public:
  QuotedWords(const numerals::text_util::CharText& text, const utils::string_util::Brackets& brackets)
      : t_(text), brackets_(brackets) {}

  // The quotation from `open` to `close` (both marks) quotes words.
  bool quotes_words(std::size_t open, std::size_t close);

 private:
  const numerals::text_util::CharText& t_;
  const utils::string_util::Brackets& brackets_;
  // The last list read: its first opening and last closing mark, and its answer.
  std::size_t list_from_ = 1;
  std::size_t list_to_ = 0;
  bool words_ = false;
};

}  // namespace law_links::word_bounds

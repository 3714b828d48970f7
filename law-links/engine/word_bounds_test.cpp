#include "law-links/engine/word_bounds.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "law-links/numerals/text_util.hpp"

namespace law_links {
namespace {

using numerals::text_util::CharText;

// The character position of the first `mark` in the text.
std::size_t at(const CharText& t, char32_t mark) { return std::u32string_view(t.chars).find(mark); }

// A text, where a word or name in it ends, and what a question about what
// follows the end answers.
struct AtEnd {
  std::string text;
  std::size_t end;
  bool answer;
};
void expect_at_ends(const std::vector<AtEnd>& cases, bool (*question)(const CharText&, std::size_t)) {
  for (const AtEnd& c : cases) EXPECT_EQ(question(CharText(c.text), c.end), c.answer) << c.text;
}

TEST(WordBounds, ANameGoingOnIntoAnotherInstrument) {
  expect_at_ends({
      // Outlines, procedures, standards and guidelines under the name.
      {"まちづくり条例施行要綱第三条", 7, true},
      {"法施行要領", 1, true},
      {"地方自治法運用基準", 5, true},
      {"地方自治法関係指針。", 5, true},
      // Bills (left to the wording lists), other words, references and the
      // end of the text.
      {"地方自治法案第三条", 5, false},
      {"地方自治法基準日", 5, false},
      {"建築基準法", 2, false},
      {"地方自治法第二条の基準", 5, false},
      {"地方自治法の基準", 5, false},
      {"地方自治法施行令", 5, false},
      {"地方自治法", 5, false},
  }, word_bounds::goes_on_into_another_instrument);
}

// The title of an act on a law begins with the law's name: such a name is
// that act's, not the law's. The law cited itself goes on otherwise.
TEST(WordBounds, ANameGoingOnIntoTheTitleOfAnActOnIt) {
  expect_at_ends({
      // Amending, repealing, implementing acts and exceptions, of each kind.
      {"地方自治法の一部を改正する法律（令和五年法律第十九号）附則第二条", 5, true},
      {"地方自治法の一部を改正する法律の規定による。", 5, true},
      {"まちづくり条例の一部を改正する条例", 7, true},
      {"地方自治法施行令の一部を改正する政令", 8, true},
      {"まちづくり条例施行規則の一部を改正する規則", 11, true},
      {"地方自治法の一部を改正する等の法律", 5, true},
      {"地方自治法の全部を改正する法律", 5, true},
      {"まちづくり条例を廃止する条例", 7, true},
      {"景観法の施行に関する条例", 3, true},
      {"地方自治法の一部の施行期日を定める政令", 5, true},
      {"地方税法の特例に関する条例", 4, true},
      {"地方税法の特例を定める条例", 4, true},
      {"地方税法の適用の特例に関する条例", 4, true},
      {"地方自治法の施行に伴う関係条例の整理に関する条例", 5, true},
      {"景観法施行条例第三条", 3, true},
      {"民法施行法", 2, true},
      // An act that names more laws than this one.
      {"地方自治法等の一部を改正する法律", 5, true},
      {"地方自治法及び地方財政法の一部を改正する法律", 5, true},
      {"地方自治法、地方財政法及び地方公務員法等の一部を改正する法律", 5, true},
      // The law cited itself: an amending sentence, its enforcement, its
      // provisions, a list of laws, an act's words without its kind.
      {"地方自治法の一部を次のように改正する。", 5, false},
      {"地方自治法の施行に関し必要な事項は、規則で定める。", 5, false},
      {"地方自治法の施行について規則で定める。", 5, false},
      {"地方自治法の施行に伴い必要な事項", 5, false},
      {"地方自治法の規定による。", 5, false},
      {"地方自治法及び地方財政法の規定による。", 5, false},
      {"地方自治法及び第三条の規定による。", 5, false},
      {"地方自治法の一部を改正する。", 5, false},
      {"地方自治法の施行に伴う経過措置は、規則で定める条例の例による。", 5, false},
      {"地方自治法施行の日", 5, false},
      {"地方自治法", 5, false},
  }, word_bounds::goes_on_into_a_longer_title);
  // One question for the three kinds of longer name.
  for (const auto& [text, end] : std::vector<std::pair<std::string, std::size_t>>{
           {"地方自治法施行令", 5}, {"地方自治法運用基準", 5}, {"地方自治法の一部を改正する法律", 5}})
    EXPECT_TRUE(word_bounds::goes_on_into_another_name(CharText(text), end)) << text;
  EXPECT_FALSE(word_bounds::goes_on_into_another_name(CharText("地方自治法第二条"), 5));
}

// Which words after the name a note opens with make it define the word
// before the note, and for how far.
TEST(WordBounds, WhatANoteDefines) {
  struct Case {
    std::string_view words;
    bool defines;
    bool later;
    std::string_view places;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"をいう。", true, false, ""},
           {"をいう", true, false, ""},
           {"をいう。以下同じ。", true, true, ""},
           {"をいう。以下、同じ。", true, true, ""},
           {"をいう。以下同じ", true, true, ""},
           {"をいう。以下この条において同じ。", true, true, "この条"},
           {"をいう。以下第三条から第五条までにおいて同じ。", true, true, "第三条から第五条まで"},
           // Places named without 以下, wherever they stand.
           {"をいう。次条において同じ。", true, true, "次条"},
           {"をいう。第七条から第八条までにおいて同じ。", true, true, "第七条から第八条まで"},
           {"をいう。同じ。", false, false, ""},
           {"をいう。において同じ。", false, false, ""},
           // A reference after the name, a qualified meaning, a term named,
           // words that end otherwise.
           {"第十九条に規定する消防団員をいう。", false, false, ""},
           {"をいい、同法に基づく命令を含む。以下同じ。", false, false, ""},
           {"をいう。以下「法」という。", false, false, ""},
           {"をいう。以下において同じ。", false, false, ""},
           {"をいう。ただし、第三条を除く。", false, false, ""},
           {"の規定をいう。", false, false, ""},
           {"", false, false, ""}}) {
    const auto d = word_bounds::defines_name(c.words);
    ASSERT_EQ(d.has_value(), c.defines) << c.words;
    if (!d) continue;
    EXPECT_EQ(d->later, c.later) << c.words;
    EXPECT_EQ(d->places, c.places) << c.words;
  }
}

// A word the note after it defines anew, by a name or a term.
TEST(WordBounds, AWordDefinedByTheNoteAfterIt) {
  expect_at_ends({
      {"自治法（消防組織法をいう。以下同じ。）第三条", 3, true},
      {"自治法（消防法施行令（昭和三十六年政令第三十七号）をいう。）", 3, true},
      {"団員（消防組織法第十九条に規定する消防団員をいう。）", 2, true},
      {"法（以下同じ。）第三条", 1, false},
      {"法（第二条を除く。）", 1, false},
      {"法（地方自治法をいい、同法施行令を含む。）", 1, false},
      {"法（地方自治法をいう。", 1, false},
      {"法第三条", 1, false},
  }, [](const CharText& t, std::size_t end) {
    return word_bounds::defined_by_note_after(t, utils::string_util::Brackets(t.chars), end);
  });
  // Only the end of a long note is read for its definition.
  const std::string long_text = "法（" + std::string(300, 'a') + "をいう。以下同じ。）";
  const CharText long_note(long_text);  // borrows the text
  EXPECT_TRUE(word_bounds::defined_by_note_after(long_note, utils::string_util::Brackets(long_note.chars), 1));
}

// The word a note defines by the name [from, to) it opens with, or by a
// longer name that name ends (a town's name before a title, a title's words
// before its kind); not across a reference or a provision's words, nor past
// `not_before`.
TEST(WordBounds, TheWordANoteDefinesByALongerName) {
  struct Case {
    std::string text;
    std::string name;  // the first place of it in the text is [from, to)
    std::string word;  // the word defined, empty for none
    std::size_t not_before = 0;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"令（消防法施行令をいう。以下同じ。）", "消防法施行令", "令"},
           {"基本条例（桜台市まちづくり条例（令和三年桜台市条例第三十五号）をいう。以下同じ。）",
            "まちづくり条例（令和三年桜台市条例第三十五号）", "基本条例"},
           {"府令（金融商品取引業等に関する内閣府令（平成十九年内閣府令第五十二号）をいう。）",
            "内閣府令（平成十九年内閣府令第五十二号）", "府令"},
           {"実施要領（第五条に規定する要領をいう。）", "要領", ""},
           {"施設（市長が規定する地方自治法をいう。）", "地方自治法", ""},
           {"基本条例（桜台市まちづくり条例をいう。）", "まちづくり条例", "", 6},
           {"桜台市まちづくり条例をいう。", "まちづくり条例", ""},
       }) {
    const CharText t(c.text);
    const std::size_t from = std::u32string_view(t.chars).find(CharText(c.name).chars);
    ASSERT_NE(from, std::u32string_view::npos) << c.text;
    const auto d = word_bounds::note_defines_word_before(t, utils::string_util::Brackets(t.chars), from,
                                                         from + CharText(c.name).size(), c.not_before);
    EXPECT_EQ(d ? std::string(t.slice(d->word, d->open)) : std::string(), c.word) << c.text;
  }
}

// Each quotation of a text, in text order: whether it quotes words. The
// quotations of one list share one answer (that of its first: 中「甲」及び「乙」).
TEST(WordBounds, QuotationsThatQuoteWords) {
  struct Case {
    std::string text;
    std::vector<bool> words;  // per quotation (「 or 『), in text order
  };
  const std::vector<Case> cases = {
      {"第三条中「市長」を「町長」に改める。", {true, true}},
      {"「甲」、「乙」及び『丙』を削る。", {true, true, true}},
      {"第三条中「甲」及び「乙」の規定", {true, true}},
      {"「甲」とあるのは「乙」と読み替える。以下「法」という。「法」とは", {true, true, true, true}},
      {"「甲」の下に「乙」を加える。", {false, true}},
      {"「地方自治法」の規定、『水道法』第四条、「法」に規定する", {false, false, false}},
      {"「甲」及び「乙」の規定並びに「丙」を", {false, false, true}},
      {"「甲」「乙」を", {false, true}},  // not joined
      {"「甲」、及び", {false}},
      {"「甲", {}},
  };
  for (const Case& c : cases) {
    const CharText t(c.text);
    const utils::string_util::Brackets brackets(t.chars);
    std::vector<std::pair<std::size_t, std::size_t>> quotes;
    for (std::size_t i = 0; i < t.size(); ++i)
      if ((t[i] == U'「' || t[i] == U'『') && brackets.match(i) >= 0) quotes.emplace_back(i, brackets.match(i));
    ASSERT_EQ(quotes.size(), c.words.size()) << c.text;
    word_bounds::QuotedWords forward(t, brackets);
    for (std::size_t k = 0; k < quotes.size(); ++k)
      EXPECT_EQ(forward.quotes_words(quotes[k].first, quotes[k].second), c.words[k]) << c.text << " #" << k;
  }
}

TEST(WordBounds, TheEndOfAReference) {
  struct Case {
    std::string text;
    std::size_t end;
  };
  const std::vector<Case> cases = {
      {"第三条の規定", 3},    {"第二条の三第一項", 8}, {"第十号", 3},  {"第一章", 3}, {"附則第二項", 2},
      {"別表第一", 2},        {"第三者", 0},           {"第一", 0},    {"第", 0},     {"三条", 0},
  };
  for (const Case& c : cases) {
    const CharText t(c.text);
    EXPECT_EQ(word_bounds::reference_end(t.chars, 0), c.end) << c.text;
  }
}

TEST(WordBounds, ANoteCarriesTheCitationOn) {
  struct Case {
    std::string text;  // a name, then a note opening at the first （ or (
    bool inside_counts;
    bool carries;
  };
  const std::vector<Case> cases = {
      {"水道法（以下「法」という。）第五条", false, true},
      {"水道法(以下同じ。)第五条", false, true},
      {"水道法（以下「法」という。（注））附則第二項", false, true},
      {"建築基準法（第六条を除く。）の規定", true, true},
      {"建築基準法（第六条を除く。）の規定", false, false},
      {"要綱（別表第一を除く。）の規定", true, true},
      // No reference after the note or in it; a second note; a definition
      // of a term.
      {"水道法（以下「法」という。）の規定", true, false},
      {"民法（第三者を除く。）の規定", true, false},
      {"水道法（以下「法」という。）（注）第五条", true, false},
      {"認定基準（第五条に規定する基準をいう。）第五条", true, false},
  };
  for (const Case& c : cases) {
    const CharText t(c.text);
    const word_bounds::NoteContents notes(t.chars);
    std::size_t open = std::min(at(t, U'（'), at(t, U'('));
    const char32_t close_mark = t[open] == U'（' ? U'）' : U')';
    // The closing bracket of the note: the last one before the text after
    // it, nested notes aside.
    std::size_t close = open;
    for (std::size_t depth = 0, i = open; i < t.size(); ++i) {
      if (t[i] == t[open]) ++depth;
      if (t[i] == close_mark && --depth == 0) {
        close = i;
        break;
      }
    }
    EXPECT_EQ(word_bounds::note_carries_citation(t.chars, open, close, notes, c.inside_counts), c.carries) << c.text;
  }
}

}  // namespace
}  // namespace law_links

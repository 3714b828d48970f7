#include "law-links/engine/law_title_parser.hpp"

#include <gtest/gtest.h>

#include "law-links/engine/test_laws.hpp"
#include "law-links/numerals/text_util.hpp"

namespace law_links::parser {
namespace {

using numerals::position_key::PositionKey;
using test_laws::law;

// Municipality 131000 with its laws (two share a title, older first), and
// 132000 with a law of its own and citation-system code "2".
config::Config make_config() {
  config::Config c;
  c.municipality_code = "131000";
  config::Municipality own;
  own.municipality_code = "131000";
  own.law_kinds = {{"法律", "10000"}, {"条例", "12345"}};
  own.citation_words.same_law_words = {{"同規則", {"規則"}, {"規則"}}, {"同条例", {"条例"}, {"条例"}}};
  test_laws::set_laws(own, {
      law("H322100000067", 3220417, "地方自治法"),
      law("H410123450005", 4100320, "まちづくり条例"),
      law("H503123450035", 5031224, "まちづくり条例"),
      law("H430123450012", 4300301, "旧景観条例", 5020331),
      law("H504123450007", 5040601, "まちづくり条例の一部を改正する条例", 0, true),
      law("H520123450001", 5200101, "未来条例", 5300101),
      law("H401123450003", 4010301, "都市計画、景観条例"),
  });
  config::Municipality other;
  other.municipality_code = "132000";
  other.citation_style = "2";
  other.law_kinds = {{"条例", "12345"}};
  test_laws::set_laws(other, {law("H502123450010", 5020310, "緑化条例")});
  c.municipality_list = {std::move(own), std::move(other)};
  return c;
}

struct Found {
  LinkType type;
  std::string text;  // the characters the find covers
  std::string law_code = "-";
  std::string error_code = "";
  std::string abbreviation = "";
  std::uint8_t kind = 0;
};

std::vector<Found> run(LawTitleParser& p, const std::string& text, const PositionKey* key = nullptr) {
  std::vector<Found> out;
  const numerals::text_util::CharText chars(text);
  for (const LawTitleMatch& m : law_title_parser::parse(p, text, key)) {
    out.push_back(Found{m.link_type, std::string(chars.slice(m.offset, m.offset + m.length)),
                        m.law_code.value_or("-"), m.error_info ? m.error_info->error_code : "", m.abbreviation,
                        m.abbreviation_definition_kind});
  }
  return out;
}

void expect_found(const std::vector<Found>& got, const std::vector<Found>& want, const std::string& where) {
  ASSERT_EQ(got.size(), want.size()) << where;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].type, want[i].type) << where << " #" << i << " " << name_of(got[i].type);
    EXPECT_EQ(got[i].text, want[i].text) << where << " #" << i;
    EXPECT_EQ(got[i].law_code, want[i].law_code) << where << " #" << i;
    EXPECT_EQ(got[i].error_code, want[i].error_code) << where << " #" << i;
    EXPECT_EQ(got[i].abbreviation, want[i].abbreviation) << where << " #" << i;
    EXPECT_EQ(got[i].kind, want[i].kind) << where << " #" << i;
  }
}

// Texts and what the parser finds in each, a paragraph of まちづくり条例
// today.
struct TextCase {
  std::string text;
  std::vector<Found> want;
};
void expect_cases(const config::Config& c, const std::vector<TextCase>& cases) {
  for (const TextCase& k : cases) {
    LawTitleParser p(c);
    p.prepare("H503123450035", 5060501);
    expect_found(run(p, k.text), k.want, k.text);
  }
}

TEST(LawTitleParser, Recognises) {
  const config::Config c = make_config();
  struct Case {
    std::string text;
    std::optional<std::string> law_code;  // of the request
    std::uint64_t era_date;
    std::vector<Found> want;
  };
  using enum LinkType;
  const std::string local_autonomy_law_code = "H322100000067";
  const std::vector<Case> cases = {
      {"地方自治法（昭和二十二年法律第六十七号。以下「法」という。）の規定", std::nullopt, 5060501,
       {{LawTitleWithStatement, "地方自治法（昭和二十二年法律第六十七号。以下「法」という。）", local_autonomy_law_code, "", "法", 1}}},
      {"地方自治法（昭和二十二年法律第六十七号）", std::nullopt, 5060501,
       {{LawTitleWithStatement, "地方自治法（昭和二十二年法律第六十七号）", local_autonomy_law_code}}},
      // The second citation takes the kind of the first and needs no number.
      {"地方自治法の規定及び地方自治法の規定", std::nullopt, 5060501,
       {{LawTitle, "地方自治法", local_autonomy_law_code, "9505"}, {LawTitle, "地方自治法", local_autonomy_law_code}}},
      {"地方自治法（昭和二十二年法律第六十七号）及び地方自治法", std::nullopt, 5060501,
       {{LawTitleWithStatement, "地方自治法（昭和二十二年法律第六十七号）", local_autonomy_law_code}, {LawTitle, "地方自治法", local_autonomy_law_code}}},
      // The law under parse needs no number.
      {"まちづくり条例の規定", "H503123450035", 5060501, {{LawTitle, "まちづくり条例", "H503123450035"}}},
      // Laws sharing a title: the latest promulgated by the content date, or
      // the request's own law.
      {"まちづくり条例の規定", std::nullopt, 5060501, {{LawTitle, "まちづくり条例", "H503123450035", "9505"}}},
      {"まちづくり条例の規定", std::nullopt, 4200101, {{LawTitle, "まちづくり条例", "H410123450005", "9505"}}},
      {"まちづくり条例の規定", "H410123450005", 5060501, {{LawTitle, "まちづくり条例", "H410123450005"}}},
      // By the law record and the date.
      {"まちづくり条例の一部を改正する条例の規定", std::nullopt, 5060501,
       {{AmendingLaw, "まちづくり条例の一部を改正する条例", "H504123450007"}}},
      {"旧景観条例の規定", std::nullopt, 5060501, {{RepealedLaw, "旧景観条例", "H430123450012"}}},
      {"未来条例の規定", std::nullopt, 5060501, {{LawTitle, "未来条例", "H520123450001", "9505"}}},
      {"未来条例の規定", std::nullopt, 5300101, {{RepealedLaw, "未来条例", "H520123450001"}}},
      // Another municipality: its citation-system code "2" needs no number.
      {"緑化条例の規定", std::nullopt, 5060501, {{LawTitle, "緑化条例", "H502123450010"}}},
      // A number registered under another title, and one not registered.
      {"地方自治法（令和三年十二月二十四日条例第三十五号）", std::nullopt, 5060501,
       {{LawTitle, "地方自治法（令和三年十二月二十四日条例第三十五号）", "H503123450035", "9213"}}},
      {"地方自治法（令和三年十二月二十四日条例第九十九号）", std::nullopt, 5060501,
       {{LawTitle, "地方自治法（令和三年十二月二十四日条例第九十九号）", "H503123450099", "9500"}}},
      // A number with no title before it.
      {"（令和三年十二月二十四日条例第三十五号）", std::nullopt, 5060501,
       {{PromulgationStatement, "（令和三年十二月二十四日条例第三十五号）", "H503123450035", "9210"}}},
      {"同日（令和三年十二月二十四日条例第三十五号。以下「条例」という。）", std::nullopt, 5060501,
       {{PromulgationStatement, "（令和三年十二月二十四日条例第三十五号。以下「条例」という。）", "H503123450035", "9210", "条例", 1}}},
      // A statement standing alone, and a title followed by one.
      {"令和三年十二月二十四日条例第三十五号の規定", std::nullopt, 5060501,
       {{PromulgationStatement, "令和三年十二月二十四日条例第三十五号"}}},
      // A title followed by its number without brackets is one find, as with
      // the number in brackets.
      {"地方自治法昭和二十二年法律第六十七号", std::nullopt, 5060501,
       {{LawTitleWithStatement, "地方自治法昭和二十二年法律第六十七号", local_autonomy_law_code}}},
      {"地方自治法令和三年十二月二十四日条例第三十五号", std::nullopt, 5060501,
       {{LawTitle, "地方自治法令和三年十二月二十四日条例第三十五号", "H503123450035", "9213"}}},
      // An abbreviation without a number, and a note that is no statement.
      {"地方自治法（以下「法」という。）", std::nullopt, 5060501,
       {{LawTitle, "地方自治法（以下「法」という。）", local_autonomy_law_code, "9505", "法", 1}}},
      {"地方自治法（昭和の法律）の規定", std::nullopt, 5060501, {{LawTitle, "地方自治法", local_autonomy_law_code, "9505"}}},
      {"地方自治法（昭和二十二年第六十七号）", std::nullopt, 5060501,
       {{LawTitle, "地方自治法（昭和二十二年第六十七号）", local_autonomy_law_code, "9505"}}},
      // A title inside the definition part leaves the note as it is.
      {"地方自治法（昭和二十二年法律第六十七号。以下緑化条例という。）", std::nullopt, 5060501,
       {{LawTitleWithStatement, "地方自治法（昭和二十二年法律第六十七号。", local_autonomy_law_code}, {LawTitle, "緑化条例", "H502123450010"}}},
      // Quoted words are not searched (but see QuotedTitlesAndHalfWidthNotes);
      // an unclosed quotation ends the search.
      {"第一条中「地方自治法」を「地方自治法の規定」に改め、地方自治法", std::nullopt, 5060501,
       {{LawTitle, "地方自治法", local_autonomy_law_code, "9505"}}},
      {"緑化条例「地方自治法", std::nullopt, 5060501, {{LawTitle, "緑化条例", "H502123450010"}}},
      {"「地方自治法", std::nullopt, 5060501, {}},
      {"「」", std::nullopt, 5060501, {}},
      // Commas in titles: the configured title is written with 、.
      {"都市計画，景観条例及び都市計画,景観条例", std::nullopt, 5060501,
       {{LawTitle, "都市計画，景観条例", "H401123450003", "9505"}, {LawTitle, "都市計画,景観条例", "H401123450003"}}},
      {"", std::nullopt, 5060501, {}},
      {"地方", std::nullopt, 5060501, {}},
  };
  for (const Case& k : cases) {
    LawTitleParser p(c);
    p.prepare(k.law_code, k.era_date);
    expect_found(run(p, k.text), k.want, k.text);
  }
}

// A title that goes on into the title of a regulation made under it names
// that regulation: the title is no citation, registered or not the longer
// title may be (its kind excluded, it is not among the titles searched).
TEST(LawTitleParser, ATitleGoingOnIntoARegulation) {
  config::Config c = make_config();
  std::vector<config::Law> laws = *c.municipality_list[0].law_list;
  laws.push_back(law("H322200000016", 3220529, "地方自治法施行規則"));
  test_laws::set_laws(c.municipality_list[0], std::move(laws));
  using enum LinkType;
  const std::string local_autonomy_law_code = "H322100000067";
  const std::vector<TextCase> cases = {
      {"まちづくり条例施行規則第五条", {}},
      {"まちづくり条例施行規則で定める", {}},
      {"地方自治法施行令第五条", {}},
      {"まちづくり条例施行細則及びまちづくり条例施行規程", {}},
      {"緑化条例施行規則第二条", {}},
      // Nothing inside the longer title is sought; what follows it is.
      {"地方自治法施行令（昭和二十二年政令第十六号）及び地方自治法",
       {{LawTitle, "地方自治法", local_autonomy_law_code, "9505"}}},
      // The registered longer title is the longest match.
      {"地方自治法施行規則第一条", {{LawTitle, "地方自治法施行規則", "H322200000016", "9505"}}},
      // 施行 followed by anything else: the title stays a citation.
      {"まちづくり条例施行の日", {{LawTitle, "まちづくり条例", "H503123450035"}}},
      {"まちづくり条例施行前", {{LawTitle, "まちづくり条例", "H503123450035"}}},
      {"地方自治法施行", {{LawTitle, "地方自治法", local_autonomy_law_code, "9505"}}},
      {"地方自治法施行規", {{LawTitle, "地方自治法", local_autonomy_law_code, "9505"}}},
      {"地方自治法施", {{LawTitle, "地方自治法", local_autonomy_law_code, "9505"}}},
      // An outline, a procedure, a standard or a guideline under a law is
      // no citation of it either; a word that only holds such an ending, or
      // a reference before it, leaves the title one.
      {"地方自治法施行要綱第三条、まちづくり条例運用基準及び緑化条例関係指針", {}},
      {"地方自治法基準日", {{LawTitle, "地方自治法", local_autonomy_law_code, "9505"}}},
      {"地方自治法第二条の基準", {{LawTitle, "地方自治法", local_autonomy_law_code, "9505"}}},
  };
  expect_cases(c, cases);
}

// A title that begins the title of an act on its law (amending, repealing,
// implementing it or making exceptions to it) names that act: the title is
// no citation. A registered act's title is the longest match; the law cited
// itself in an amending sentence or a clause on its enforcement stays one.
TEST(LawTitleParser, ATitleGoingOnIntoTheTitleOfAnActOnIt) {
  using enum LinkType;
  const std::string code = "H322100000067";
  const std::vector<TextCase> cases = {
      {"地方自治法の一部を改正する法律の規定による。", {}},
      {"地方自治法の一部を改正する法律附則第二条", {}},
      {"地方自治法等の一部を改正する法律及び地方自治法の規定", {{LawTitle, "地方自治法", code, "9505"}}},
      {"地方自治法及び緑化条例の一部を改正する条例", {}},
      {"まちづくり条例を廃止する条例", {}},
      {"地方自治法の施行に伴う関係条例の整理に関する条例第三条", {}},
      {"緑化条例の特例に関する条例", {}},
      // Its law number is a statement of its own, with no title registered.
      {"地方自治法の一部を改正する法律（令和五年法律第十九号）",
       {{PromulgationStatement, "（令和五年法律第十九号）", "H505100000019", "9210"}}},
      {"まちづくり条例の一部を改正する条例（令和四年条例第七号）",
       {{AmendingLaw, "まちづくり条例の一部を改正する条例（令和四年条例第七号）", "H504123450007"}}},
      {"地方自治法の一部を次のように改正する。", {{LawTitle, "地方自治法", code, "9505"}}},
      {"地方自治法の施行に関し必要な事項は、規則で定める。", {{LawTitle, "地方自治法", code, "9505"}}},
  };
  expect_cases(make_config(), cases);
}

// A note that opens with a title and defines the word before it as the
// title's name from there on (以下同じ, 以下…において同じ) makes the word an
// abbreviation of the title's law, kind 1, in the places the note names; a
// note for its own reference only, or any other note, defines none.
TEST(LawTitleParser, ANoteDefiningTheWordBeforeIt) {
  struct Case {
    std::string text;
    std::string abbreviation;  // of the first find
    ScopeType scope = ScopeType::From;
    std::vector<std::string> places = {};
  };
  const std::vector<Case> cases = {
      {"府法（地方自治法をいう。以下同じ。）第二条", "府法"},
      {"市長は、府法（地方自治法（昭和二十二年法律第六十七号）をいう。以下同じ。）第二条", "府法"},
      {"府法（地方自治法をいう。以下この条において同じ。）", "府法", ScopeType::Single, {"この条"}},
      {"府法（地方自治法をいう。以下この章及び次章において同じ。）", "府法", ScopeType::Multiple, {"この章", "次章"}},
      {"府法（地方自治法をいう。）第二条", ""},
      {"府法（地方自治法第二条をいう。以下同じ。）", ""},
      {"府法（地方自治法をいい、同法施行令を含む。以下同じ。）", ""},
      {"市長は（地方自治法をいう。以下同じ。）", ""},
      {"まち条例（まちづくり条例をいう。以下同じ。）", ""},
      {"府法　（地方自治法をいう。以下同じ。）", ""},
  };
  const config::Config c = make_config();
  for (const Case& k : cases) {
    LawTitleParser p(c);
    p.prepare("H503123450035", 5060501);
    const std::vector<LawTitleMatch> found = law_title_parser::parse(p, k.text, nullptr);
    ASSERT_FALSE(found.empty()) << k.text;
    const LawTitleMatch& m = found.front();
    EXPECT_EQ(m.abbreviation, k.abbreviation) << k.text;
    EXPECT_EQ(m.abbreviation_definition_kind, k.abbreviation.empty() ? 0 : 1) << k.text;
    if (k.abbreviation.empty()) continue;
    EXPECT_EQ(m.scope_info.scope_type, k.scope) << k.text;
    std::vector<std::string> places;
    for (const Scope& s : m.scope_info.scope_list) places.push_back(s.scope_text);
    EXPECT_EQ(places, k.places) << k.text;
  }
  // The find is the word with its note, as a title's is the title with its
  // note; a note that defines nothing leaves the title's find alone.
  using enum LinkType;
  expect_cases(c, {
      {"府法（地方自治法をいう。）第二条", {{LawTitle, "府法（地方自治法をいう。）", "H322100000067", "9505"}}},
      {"市長は、府法（地方自治法（昭和二十二年法律第六十七号）をいう。以下同じ。）第二条",
       {{LawTitleWithStatement, "府法（地方自治法（昭和二十二年法律第六十七号）をいう。以下同じ。）", "H322100000067", "", "府法", 1}}},
      {"府法（地方自治法第二条をいう。）", {{LawTitle, "地方自治法", "H322100000067", "9505"}}},
      {"地方自治法及び府法（地方自治法をいう。）",
       {{LawTitle, "地方自治法", "H322100000067", "9505"}, {LawTitle, "府法（地方自治法をいう。）", "H322100000067"}}},
  });
}

// A title's own law number names its law whatever body the number names
// as its issuer: the era, year, kind and number say which of the title's
// laws it is. Another number with a body's name names that body's
// instrument.
TEST(LawTitleParser, ATitlesOwnNumberWithABodysName) {
  using enum LinkType;
  const std::vector<TextCase> cases = {
      {"まちづくり条例（令和三年桜台市条例第三十五号）第五条",
       {{LawTitleWithStatement, "まちづくり条例（令和三年桜台市条例第三十五号）", "H503123450035"}}},
      {"まちづくり条例（令和三年市条例第三十五号）第五条",
       {{LawTitleWithStatement, "まちづくり条例（令和三年市条例第三十五号）", "H503123450035"}}},
      {"まちづくり条例（令和三年十二月二十四日桜台市条例第三十五号）",
       {{LawTitleWithStatement, "まちづくり条例（令和三年十二月二十四日桜台市条例第三十五号）", "H503123450035"}}},
      {"まちづくり条例（令和３年桜台市条例第３５号）",
       {{LawTitleWithStatement, "まちづくり条例（令和３年桜台市条例第３５号）", "H503123450035"}}},
      // A longer name that ends in the title, with the town's name and the
      // law's own number: the law; with another number: another body's.
      {"若葉市まちづくり条例（令和三年若葉市条例第三十五号。以下「条例」という。）第十八条",
       {{LawTitleWithStatement, "まちづくり条例（令和三年若葉市条例第三十五号。以下「条例」という。）", "H503123450035", "",
         "条例", 1}}},
      {"桜台町まちづくり条例（平成三十年桜台町条例第十二号）第三条", {}},
      // The older of the title's two laws.
      {"まちづくり条例（平成十年桜台市条例第五号）",
       {{LawTitleWithStatement, "まちづくり条例（平成十年桜台市条例第五号）", "H410123450005"}}},
      {"まちづくり条例（令和三年桜台市条例第三十五号。以下「市条例」という。）",
       {{LawTitleWithStatement, "まちづくり条例（令和三年桜台市条例第三十五号。以下「市条例」という。）", "H503123450035", "",
         "市条例", 1}}},
      // Another year, number or kind of law: another body's instrument (its
      // find hidden: ANumberOfAnotherInstrumentNamesIt).
      {"まちづくり条例（令和四年桜台市条例第三十五号）", {{LawTitle, "まちづくり条例（令和四年桜台市条例第三十五号）", "H503123450035"}}},
      {"まちづくり条例（令和三年桜台市条例第三十六号）", {{LawTitle, "まちづくり条例（令和三年桜台市条例第三十六号）", "H503123450035"}}},
      {"地方自治法（昭和二十二年桜台市条例第六十七号）", {{LawTitle, "地方自治法（昭和二十二年桜台市条例第六十七号）", "H322100000067"}}},
  };
  expect_cases(make_config(), cases);
}

// A title that quotation marks hold whole is a citation of it, read as the
// title is without the marks, unless the quotation quotes words: the words
// an amendment replaces, deletes or puts in, those a reading puts in their
// place, a term defined. A note in half-width brackets that carries the
// citation on after a title belongs to the find.
TEST(LawTitleParser, QuotedTitlesAndHalfWidthNotes) {
  const config::Config c = make_config();
  using enum LinkType;
  const std::string code = "H322100000067";
  const std::vector<TextCase> cases = {
      {"「地方自治法」第二条第三項", {{LawTitle, "「地方自治法」", code, "9505"}}},
      {"「地方自治法」（以下「法」という。）第二条", {{LawTitle, "「地方自治法」（以下「法」という。）", code, "9505", "法", 1}}},
      {"「地方自治法」（第四条を除く。）の規定", {{LawTitle, "「地方自治法」", code, "9505"}}},
      {"「地方自治法」(昭和二十二年法律第六十七号)附則第二項",
       {{LawTitleWithStatement, "「地方自治法」(昭和二十二年法律第六十七号)", code}}},
      // Whatever follows: no article, a note with no reference, a word.
      {"「地方自治法」の規定", {{LawTitle, "「地方自治法」", code, "9505"}}},
      {"『地方自治法』の規定", {{LawTitle, "『地方自治法』", code, "9505"}}},
      {"「地方自治法」（以下同じ。）の規定", {{LawTitle, "「地方自治法」", code, "9505"}}},
      {"『地方自治法』（以下「法」という。）の規定", {{LawTitle, "『地方自治法』（以下「法」という。）", code, "9505", "法", 1}}},
      {"『まちづくり条例』の一部を次のように改正する。", {{LawTitle, "『まちづくり条例』", "H503123450035"}}},
      {"「地方自治法」に規定する", {{LawTitle, "「地方自治法」", code, "9505"}}},
      {"「地方自治法」第三者", {{LawTitle, "「地方自治法」", code, "9505"}}},
      {"『地方自治法』", {{LawTitle, "『地方自治法』", code, "9505"}}},
      {"「地方自治法」及び地方自治法", {{LawTitle, "「地方自治法」", code, "9505"}, {LawTitle, "地方自治法", code}}},
      // Not cited: a title that is only part of the quotation, quoted words.
      {"「地方自治法施行令」第二条及び「改正後の地方自治法」第三条", {}},
      {"第三条中「地方自治法」の下に「等」を加える。", {}},
      {"「地方自治法」を「地方公務員法」に改める。", {}},
      {"「地方自治法」を削る。", {}},
      {"「緑化条例」、「地方自治法」及び『まちづくり条例』を削る。", {}},
      {"第二条中「緑化条例」を「地方自治法」に改める。", {}},
      {"「緑化条例」とあるのは「地方自治法」と読み替える。", {}},
      {"以下「地方自治法」という。", {}},
      {"「地方自治法」とは、", {}},
      // Half-width notes.
      {"地方自治法(以下同じ。)第二条", {{LawTitle, "地方自治法(以下同じ。)", code, "9505"}}},
      {"地方自治法(第六条を除く。)の規定", {{LawTitle, "地方自治法(第六条を除く。)", code, "9505"}}},
      {"地方自治法(以下同じ。)の規定", {{LawTitle, "地方自治法", code, "9505"}}},
      {"地方自治法(以下「法」という。)第二条", {{LawTitle, "地方自治法(以下「法」という。)", code, "9505", "法", 1}}},
  };
  expect_cases(c, cases);
}

// A title whose law number is none of its laws' names another instrument:
// a registered number of another law or none registered (with its error), a
// number that names another body as its issuer (another town's, which no
// reader reads), or a longer name that ends in the title before such a
// number. The name is remembered for the request: cited again without a
// number, in the paragraph or a later one, quoted or not, the title names
// that instrument, and its link is not shown. A number of the title's own
// law says whose it is. A number no reader reads that names no issuer
// leaves the title the configured one.
TEST(LawTitleParser, ANumberOfAnotherInstrumentNamesIt) {
  const config::Config c = make_config();
  struct Named {
    std::string text;
    bool another;
    bool hidden;
  };
  struct Case {
    std::string name;
    std::vector<std::string> paragraphs;
    std::vector<Named> want;  // the finds of the last paragraph
  };
  const std::vector<Case> cases = {
      {"a number of another law", {"地方自治法（令和三年十二月二十四日条例第三十五号）第二条"},
       {{"地方自治法（令和三年十二月二十四日条例第三十五号）", true, false}}},
      {"a number of another law without brackets", {"地方自治法令和三年十二月二十四日条例第三十五号の規定"},
       {{"地方自治法令和三年十二月二十四日条例第三十五号", true, false}}},
      {"another town's number", {"まちづくり条例（平成三十年桜台町条例第十二号）第三条"},
       {{"まちづくり条例（平成三十年桜台町条例第十二号）", true, true}}},
      {"another town's number with a date and a definition",
       {"まちづくり条例（令和二年四月一日梢原町条例第五号。以下「町条例」という。）"},
       {{"まちづくり条例（令和二年四月一日梢原町条例第五号。以下「町条例」という。）", true, true}}},
      {"another town's number after a quoted title", {"『まちづくり条例』（令和二年梢原町条例第五号）第四条"},
       {{"『まちづくり条例』（令和二年梢原町条例第五号）", true, true}}},
      {"another town's number in half-width brackets", {"地方自治法(平成三十年桜台町条例第十二号)第三条"},
       {{"地方自治法(平成三十年桜台町条例第十二号)", true, true}}},
      {"the title again in the paragraph",
       {"まちづくり条例（平成三十年桜台町条例第十二号）第三条及びまちづくり条例第四条並びに「まちづくり条例」の規定"},
       {{"まちづくり条例（平成三十年桜台町条例第十二号）", true, true},
        {"まちづくり条例", true, true},
        {"「まちづくり条例」", true, true}}},
      {"the title again in a later paragraph",
       {"まちづくり条例（平成三十年桜台町条例第十二号）第三条", "まちづくり条例第四条"}, {{"まちづくり条例", true, true}}},
      // A number of the configuration's that is none of the title's laws'
      // is a fault of that citation alone.
      {"the title again after another law's number",
       {"まちづくり条例（令和二年条例第五号）第三条", "まちづくり条例第四条及び地方自治法令和三年十二月二十四日条例第三十五号",
        "地方自治法第二条"},
       {{"地方自治法", false, false}}},
      {"a longer name again", {"桜台町まちづくり条例（平成三十年桜台町条例第十二号）", "桜台町まちづくり条例第四条"},
       {{"まちづくり条例", true, true}}},
      {"the title's own number says whose it is",
       {"まちづくり条例（平成三十年桜台町条例第十二号）第三条", "まちづくり条例（令和三年十二月二十四日条例第三十五号）第四条"},
       {{"まちづくり条例（令和三年十二月二十四日条例第三十五号）", false, false}}},
      {"the title's own number with a town's name", {"まちづくり条例（令和三年桜台市条例第三十五号）第三条"},
       {{"まちづくり条例（令和三年桜台市条例第三十五号）", false, false}}},
      {"the title again after its own number with a town's name",
       {"まちづくり条例（令和三年桜台市条例第三十五号）第三条", "まちづくり条例第四条"}, {{"まちづくり条例", false, false}}},
      {"another number with a town's name", {"まちづくり条例（令和三年桜台市条例第三十六号）第三条"},
       {{"まちづくり条例（令和三年桜台市条例第三十六号）", true, true}}},
      {"a number that names no issuer", {"地方自治法（昭和二十二年第六十七号）"},
       {{"地方自治法（昭和二十二年第六十七号）", false, false}}},
      {"another law's title is not another instrument", {"まちづくり条例（平成三十年桜台町条例第十二号）", "地方自治法第二条"},
       {{"地方自治法", false, false}}},
  };
  for (const Case& k : cases) {
    LawTitleParser p(c);
    p.start_request();
    std::vector<LawTitleMatch> found;
    for (const std::string& paragraph : k.paragraphs) {
      p.prepare("H503123450035", 5060501);
      found = law_title_parser::parse(p, paragraph, nullptr);
    }
    const numerals::text_util::CharText chars(k.paragraphs.back());
    ASSERT_EQ(found.size(), k.want.size()) << k.name;
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(chars.slice(found[i].offset, found[i].offset + found[i].length), k.want[i].text) << k.name << " #" << i;
      EXPECT_EQ(found[i].number_of_another_instrument, k.want[i].another) << k.name << " #" << i;
      EXPECT_EQ(found[i].link_hidden, k.want[i].hidden) << k.name << " #" << i;
    }
  }
}

TEST(LawTitleParser, FirstCitationsArePerParagraph) {
  const config::Config c = make_config();
  LawTitleParser p(c);
  p.prepare(std::nullopt, 5060501);
  expect_found(run(p, "地方自治法（昭和二十二年法律第六十七号）"),
               {{LinkType::LawTitleWithStatement, "地方自治法（昭和二十二年法律第六十七号）", "H322100000067"}}, "first");
  EXPECT_TRUE(p.first_citations().contains("地方自治法"));
  p.prepare(std::nullopt, 5060501);
  EXPECT_TRUE(p.first_citations().empty());
  expect_found(run(p, "地方自治法"), {{LinkType::LawTitle, "地方自治法", "H322100000067", "9505"}}, "next paragraph");
}

TEST(LawTitleParser, RegisterKeepsTheGreaterLawCode) {
  const config::Config c = make_config();
  LawTitleParser p(c);
  p.prepare(std::nullopt, 5060501);
  LawTitleMatch m;
  m.link_type = LinkType::LawTitle;
  m.municipality_code = "131000";
  m.law_ref = config::LawRef{2, 0};
  m.law_code = "H503123450035";
  p.register_first_citation(m);
  LawTitleMatch older = m;
  older.law_ref = config::LawRef{1, 0};
  older.law_code = "H410123450005";
  p.register_first_citation(older);
  EXPECT_EQ(p.first_citations().at("まちづくり条例").law_code, "H503123450035");
  LawTitleMatch none = m;
  none.law_code.reset();
  none.law_ref = config::LawRef{1, 0};
  p.register_first_citation(none);  // without a code the new one is stored
  EXPECT_EQ(p.first_citations().at("まちづくり条例").law_ref, (config::LawRef{1, 0}));
  LawTitleMatch statement = m;
  statement.link_type = LinkType::PromulgationStatement;
  statement.law_ref = config::LawRef{0, 0};
  p.register_first_citation(statement);
  LawTitleMatch missing = m;
  missing.law_ref = config::LawRef{99, 0};
  p.register_first_citation(missing);
  EXPECT_EQ(p.first_citations().size(), 1u);
}

TEST(LawTitleParser, DefinitionsInItemsAndArticles) {
  const config::Config c = make_config();
  LawTitleParser p(c);
  const PositionKey item = PositionKey::from_text("h:hL30:::2:2.0.0.0-1.0-1.0.0-0-0-0-0");
  const PositionKey article = PositionKey::from_text("h:hL20:::2:2.0.0.0-0.0-0.0.0-0-0-0-0");
  const PositionKey heading = PositionKey::from_text("h:hK20:::1:0.0.0-1.0.0-0.0.0-0.0-0.0");
  p.prepare(std::nullopt, 5060501);
  expect_found(run(p, "一　法　地方自治法をいう。", &item),
               {{LinkType::LawTitle, "地方自治法", "H322100000067", "9505", "法", 2}}, "kind 2");
  p.prepare(std::nullopt, 5060501);
  expect_found(run(p, "一　法　地方自治法をいう。", &article),
               {{LinkType::LawTitle, "地方自治法", "H322100000067", "9505", "法", 2}}, "kind 2 in an article");
  p.prepare(std::nullopt, 5060501);
  expect_found(run(p, "一　法　地方自治法をいう。", &heading),
               {{LinkType::LawTitle, "地方自治法", "H322100000067", "9505"}}, "no definitions in a heading");
  p.prepare(std::nullopt, 5060501);
  expect_found(run(p, "第二条　この条例において「法」とは地方自治法をいう。", &article),
               {{LinkType::LawTitle, "地方自治法", "H322100000067", "9505", "法", 3}}, "kind 3 in an article");
  p.prepare(std::nullopt, 5060501);
  expect_found(run(p, "第二条　この条例において「法」とは、地方自治法をいう。", nullptr),
               {{LinkType::LawTitle, "地方自治法", "H322100000067", "9505", "法", 3}}, "kind 3 without a key");
  p.prepare(std::nullopt, 5060501);
  expect_found(run(p, "第二条　この条例において「法」とは地方自治法をいう。", &item),
               {{LinkType::LawTitle, "地方自治法", "H322100000067", "9505", "法", 3}}, "kind 3");
  // In an item the item form is tried first; the name is what stands in
  // the quotation marks.
  p.prepare(std::nullopt, 5060501);
  expect_found(run(p, "第二条　この条例において「法」とは、地方自治法をいう。", &item),
               {{LinkType::LawTitle, "地方自治法", "H322100000067", "9505", "法", 2}}, "kind 2 first");
  p.prepare(std::nullopt, 5060501);
  expect_found(run(p, "第二条　この規程において「法」とは地方自治法をいう。", &item),
               {{LinkType::LawTitle, "地方自治法", "H322100000067", "9505"}}, "規程 is no kind name");
}

TEST(LawTitleParser, HasEraAt) {
  const config::Config c = make_config();
  const LawTitleParser p(c);
  const numerals::text_util::CharText t("（昭和の令和");
  EXPECT_FALSE(law_title_parser::has_era_at(p, t, 0));
  EXPECT_TRUE(law_title_parser::has_era_at(p, t, 1));
  EXPECT_TRUE(law_title_parser::has_era_at(p, t, 4));
  EXPECT_FALSE(law_title_parser::has_era_at(p, t, 6));
}

// Inputs made to be slow or deep are answered.
TEST(LawTitleParser, HostileTexts) {
  const config::Config c = make_config();
  LawTitleParser p(c);
  p.prepare(std::nullopt, 5060501);
  std::string quotes;
  for (int i = 0; i < 100000; ++i) quotes += "「";
  EXPECT_TRUE(run(p, quotes + "地方自治法").empty());

  std::string notes;
  for (int i = 0; i < 20000; ++i) notes += "地方自治法（昭和";
  EXPECT_EQ(run(p, notes).size(), 20000u);

  std::string nested = "地方自治法（以下";
  for (int i = 0; i < 10000; ++i) nested += "第一条（";
  nested += "第二条";
  for (int i = 0; i < 10000; ++i) nested += "）";
  nested += "において「法」という。）";
  const auto found = law_title_parser::parse(p, nested, nullptr);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].abbreviation, "法");
  EXPECT_EQ(found[0].scope_info.scope_type, ScopeType::Single);

  // Many titles in one defining item: the backward searches are answered
  // from one index of the text.
  std::string item_text = "一　この条例において";
  for (int i = 0; i < 40000; ++i) item_text += "とは地方自治法を";
  const PositionKey item = PositionKey::from_text("h:hL30:::2:2.0.0.0-1.0-1.0.0-0-0-0-0");
  const auto defined = law_title_parser::parse(p, item_text, &item);
  ASSERT_EQ(defined.size(), 40000u);
  EXPECT_EQ(defined.front().abbreviation_definition_kind, 3);
  EXPECT_EQ(defined.front().abbreviation, "");
  EXPECT_EQ(defined[1].abbreviation, "とは地方自治法を");
  EXPECT_EQ(defined.back().abbreviation_definition_kind, 0);  // the text back to において is too long for a name

  std::string eras;
  while (eras.size() < (1u << 20)) eras += "昭和元年十二月三日の地方自治法、";
  EXPECT_EQ(run(p, eras).size(), eras.size() / std::string("昭和元年十二月三日の地方自治法、").size());
}

}  // namespace
}  // namespace law_links::parser

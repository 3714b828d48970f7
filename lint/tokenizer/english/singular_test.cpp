/*
 * Pins down singular_form by example: tables of input and expected words go through check_all,
 * which compares the results byte for byte. Look-alike words with different endings are listed
 * together or in neighbouring tables, so a change to one suffix rule shows up in the words it must
 * leave alone. The last test reads its pairs from contract_nouns() and derives the cased variants
 * itself, so a word added to that list is covered without new code here. The tests share no state
 * and need no order.
 */
#include "lint/tokenizer/english/singular.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <string_view>
#include <vector>

#include "lint/tokenizer/english/english_test_data.hpp"

namespace tokenizer_english::singular {
namespace {

// Both views point at string literals, which live as long as the program, so a table can be passed
// on without copying text.
struct Case {
  std::string_view input;
  std::string_view expected;
};

// Uses EXPECT, not ASSERT, so one wrong word does not hide the rest of its table. The input is
// printed because a failure is reported at the same source line for each case.
void check_all(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(singular_form(c.input), c.expected) << "input: " << c.input;
  }
}

// The same last letters need different cuts: "cases" loses only its "s", "addresses" loses "es",
// and "analyses" changes "es" to "is". In the last entry the letter before the "s" is two bytes
// long and must come through whole.
TEST(SingularForm, RegularSuffixes) {
  check_all({
      {"agreements", "agreement"},
      {"buyers", "buyer"},
      {"fees", "fee"},
      {"employees", "employee"},
      {"shoes", "shoe"},
      {"archives", "archive"},
      {"representatives", "representative"},
      {"cases", "case"},
      {"clauses", "clause"},
      {"licenses", "license"},
      {"revenues", "revenue"},
      {"companies", "company"},
      {"liabilities", "liability"},
      {"parties", "party"},
      {"attorneys", "attorney"},
      {"days", "day"},
      {"addresses", "address"},
      {"processes", "process"},
      {"wishes", "wish"},
      {"branches", "branch"},
      {"breaches", "breach"},
      {"boxes", "box"},
      {"taxes", "tax"},
      {"annexes", "annex"},
      {"buzzes", "buzz"},
      {"prizes", "prize"},
      {"analyses", "analysis"},
      {"hypotheses", "hypothesis"},
      {"diagnoses", "diagnosis"},
      {"bureaux", "bureau"},
      {"chairmen", "chairman"},
      {"businesswomen", "businesswoman"},
      {"salespeople", "salesperson"},
      {"grandchildren", "grandchild"},
      {"housewives", "housewife"},
      {"1990s", "1990"},
      {"caf\xc3\xa9s", "caf\xc3\xa9"},
  });
}

// These break the general suffix rules or sit next to words that do: "halves" gives "half" and
// "knives" gives "knife", but "olives" only drops its "s"; "caches" keeps the "e" that "branches"
// loses.
TEST(SingularForm, IrregularNouns) {
  check_all({
      {"people", "person"}, {"men", "man"},         {"women", "woman"},       {"children", "child"},
      {"feet", "foot"},     {"teeth", "tooth"},     {"mice", "mouse"},        {"geese", "goose"},
      {"oxen", "ox"},       {"criteria", "criterion"}, {"phenomena", "phenomenon"},
      {"memoranda", "memorandum"}, {"consortia", "consortium"}, {"indices", "index"},
      {"appendices", "appendix"},  {"matrices", "matrix"},     {"crises", "crisis"},
      {"alumni", "alumnus"},       {"formulae", "formula"},    {"leaves", "leaf"},
      {"knives", "knife"},         {"wives", "wife"},          {"lives", "life"},
      {"halves", "half"},          {"olives", "olive"},        {"heroes", "hero"},
      {"potatoes", "potato"},      {"buses", "bus"},           {"statuses", "status"},
      {"bonuses", "bonus"},        {"quizzes", "quiz"},        {"gases", "gas"},
      {"movies", "movie"},         {"ties", "tie"},            {"caches", "cache"},
      {"headaches", "headache"},   {"menus", "menu"},          {"taxis", "taxi"},
      {"monies", "money"},         {"embargoes", "embargo"},   {"abuses", "abuse"},
      {"noses", "nose"},           {"gentlemen", "gentleman"}, {"appendixes", "appendix"},
  });
}

// A suffix rule would damage many of these: cutting "ies" to "y" would make "specy" of "species",
// and the rule behind "chairmen" would turn "specimen" into "speciman". A lone "s" must not shrink
// to nothing, and empty input gives empty output.
TEST(SingularForm, UncountableAndSingularWordsStay) {
  check_all({
      {"news", "news"},         {"series", "series"},   {"species", "species"},
      {"equipment", "equipment"}, {"information", "information"}, {"software", "software"},
      {"sheep", "sheep"},       {"premises", "premises"}, {"proceeds", "proceeds"},
      {"mathematics", "mathematics"}, {"data", "data"}, {"specimen", "specimen"},
      {"business", "business"}, {"status", "status"}, {"basis", "basis"},
      {"analysis", "analysis"}, {"whereas", "whereas"}, {"this", "this"},
      {"its", "its"},           {"was", "was"},         {"as", "as"},
      {"goods", "goods"},       {"arrears", "arrears"}, {"mrs", "mrs"},
      {"https", "https"},       {"thus", "thus"},       {"various", "various"},
      {"us", "us"},             {"s", "s"},             {"the", "the"},
      {"agreement", "agreement"}, {"", ""},
  });
}

// The tokenizer asks for the singular form of punctuation, numbers and Japanese runs as well, so
// these have to pass through untouched.
TEST(SingularForm, NonWordsComeBackUnchanged) {
  check_all({
      {",", ","},
      {"'", "'"},
      {"2024", "2024"},
      {"\xe5\xa5\x91\xe7\xb4\x84\xe6\x9b\xb8", "\xe5\xa5\x91\xe7\xb4\x84\xe6\x9b\xb8"},  // 契約書
  });
}

// Matters where a rule writes new letters and does not just cut: "COMPANIES" loses "IES" and gains
// a capital "Y", while "People" keeps its capital and gets the rest in small letters.
TEST(SingularForm, CaseFollowsTheWord) {
  check_all({
      {"Agreements", "Agreement"},
      {"AGREEMENTS", "AGREEMENT"},
      {"Companies", "Company"},
      {"COMPANIES", "COMPANY"},
      {"People", "Person"},
      {"CHILDREN", "CHILD"},
      {"THE", "THE"},
      {"News", "News"},
  });
}

// In "sales  people" the first word keeps its "s" and both spaces stay, since only the last word
// is looked at. A text of blanks has no last word and comes back as it is.
TEST(SingularForm, PhrasesChangeTheirLastWord) {
  check_all({
      {"purchase agreements", "purchase agreement"},
      {"the buyers", "the buyer"},
      {"sales  people", "sales  person"},
      {"confidential information", "confidential information"},
      {"third parties", "third party"},
      {"news agencies", "news agency"},
      {"trade\xc2\xa0secrets", "trade\xc2\xa0secret"},  // no-break space separates words
      {" agreements\t", " agreement\t"},
      {"  ", "  "},
  });
}


// "natural gas" shows that the protected words are matched against the last word, not the whole
// phrase. The opposite direction, "gases" to "gas", is checked among the irregular nouns.
TEST(SingularForm, SingularWordsInSStay) {
  check_all({
      {"gas", "gas"},         {"lens", "lens"},       {"bias", "bias"},     {"alias", "alias"},
      {"atlas", "atlas"},     {"canvas", "canvas"},   {"summons", "summons"}, {"laches", "laches"},
      {"molasses", "molasses"}, {"madras", "madras"},
      {"Gas", "Gas"},         {"LENS", "LENS"},       {"natural gas", "natural gas"},
  });
}

// The letter case decides here: in "APIs" a small "s" follows capitals, so it goes before the word
// rules matter. Once lower-cased, "apis" carries no such sign, and "mous" must still lose its "s"
// although "various" keeps it.
TEST(SingularForm, AcronymPluralsLoseTheirS) {
  check_all({
      {"APIs", "API"},   {"KPIs", "KPI"},     {"RFIs", "RFI"},   {"MOUs", "MOU"},
      {"SLAs", "SLA"},   {"B2Bs", "B2B"},     {"the APIs", "the API"},
      // All capitals, or one capital: not an acronym plural.
      {"US", "US"},      {"AS", "AS"},        {"IS", "IS"},      {"As", "As"},
      {"Us", "Us"},      {"AGREEMENTS", "AGREEMENT"},
      // The service lower-cases first.
      {"apis", "api"},   {"kpis", "kpi"},     {"mous", "mou"},
  });
}

// The ending alone cannot settle these. "tranches" and "branches" both end in "anches", yet only
// the first keeps its "e"; "waltzes" loses "es", "prizes" only "s", and "quizzes" also one "z".
TEST(SingularForm, StemsDecideTheSuffixRules) {
  check_all({
      {"bureaus", "bureau"},     {"plateaus", "plateau"},   {"Bureaus", "Bureau"},
      {"tranches", "tranche"},   {"Tranches", "Tranche"},   {"branches", "branch"},
      {"teaches", "teach"},      {"niches", "niche"},
      {"waltzes", "waltz"},      {"blitzes", "blitz"},      {"buzzes", "buzz"},
      {"quizzes", "quiz"},       {"prizes", "prize"},       {"sizes", "size"},
      {"veggies", "veggie"},     {"sorties", "sortie"},     {"VEGGIES", "VEGGIE"},
      {"parties", "party"},      {"strategies", "strategy"}, {"ties", "tie"},
  });
}

// Every singular and plural of the contract word list gives the singular, in
// lower case, with a leading capital and in capitals; a singular form is its
// own singular form.
TEST(SingularForm, ContractNounList) {
  // Each line holds a singular and a plural separated by the first space, or one word that serves
  // as both. Empty lines and lines starting with # are skipped.
  std::string_view text = tokenizer_english_test_data::contract_nouns();
  std::size_t pairs = 0;
  // Changes ASCII letters only ('a' is 97, less 32 is 65, 'A'); the bytes of longer UTF-8
  // characters stay as they are.
  auto upper = [](std::string s) {
    for (char& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    return s;
  };
  auto capital = [](std::string s) {
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 32);
    return s;
  };
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // The last line may lack a newline. Without this test npos + 1 would wrap to 0, substr would
    // return the same text again and the loop would not end.
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t sp = line.find(' ');
    const std::string singular(line.substr(0, sp));
    const std::string plural(sp == std::string_view::npos ? singular : std::string(line.substr(sp + 1)));
    ++pairs;
    // A word that contains capitals is checked only as written: turning "APIs" into "APIS" would
    // remove the small "s" by which an acronym plural is known.
    const bool lower_case = std::none_of(singular.begin(), singular.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
    // The second pair feeds the singular back in, which catches a rule that cuts a word twice.
    std::vector<std::pair<std::string, std::string>> forms = {{plural, singular}, {singular, singular}};
    if (lower_case) {
      forms.push_back({capital(plural), capital(singular)});
      forms.push_back({upper(plural), upper(singular)});
      forms.push_back({upper(singular), upper(singular)});
    }
    for (const auto& [in, want] : forms) {
      EXPECT_EQ(singular_form(in), want) << "input: " << in;
    }
  }
  // With an empty list the loop would check nothing and the test would still pass.
  EXPECT_GT(pairs, 0u);
}

}  // namespace
}  // namespace tokenizer_english::singular

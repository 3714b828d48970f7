#include "lint/tokenizer/english/singular.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tokenizer_english::singular {
namespace {

struct Case {
  std::string_view input;
  std::string_view expected;
};

void check_all(std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(singular_form(c.input), c.expected) << "input: " << c.input;
  }
}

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

TEST(SingularForm, NonWordsComeBackUnchanged) {
  check_all({
      {",", ","},
      {"'", "'"},
      {"2024", "2024"},
      {"\xe5\xa5\x91\xe7\xb4\x84\xe6\x9b\xb8", "\xe5\xa5\x91\xe7\xb4\x84\xe6\x9b\xb8"},  // 契約書
  });
}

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

}  // namespace
}  // namespace tokenizer_english::singular

/*
 * Pins down which JSON texts the configuration records accept and the exact error text for those
 * they refuse. Small templates decode one record in configuration mode, either returning the value
 * or comparing the refusal with an expected string. Each test pairs accepted object and array
 * forms with refusals of the same record, working up from settings to law tables, municipalities
 * and the start-up parameters. The last two go through their own `from_json`, so those entry
 * points are covered as well. Error texts are compared whole, so a reworded message, a renamed
 * record or a changed field count breaks tests here.
 */
#include "law-links/engine/config.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace law_links::config {
namespace {

namespace json = platform::json;

// Goes straight to the reader so that records without a `from_json` of their own can be tested;
// the mode must be Config, the one these records are meant for.
template <class T>
platform::Result<T, json::Error> decode(std::string_view text) {
  return json::from_text<T>(text, json::Reader::Mode::Config);
}

// Columns count bytes from 1 and name the last byte read. In `{"daimei_prv":"旧"}` the value opens
// at column 15, its character takes three bytes, and the closing quote is column 19, the number
// expected.
struct Refused {
  std::string input;
  std::string error;  // path, message and position
};

// A wrongly accepted input ends this helper through ASSERT_FALSE, so later cases of the list are
// not tried, but the calling test goes on. A differing message is recorded and the loop continues.
template <class T>
void expect_refused(const std::vector<Refused>& cases) {
  for (const auto& c : cases) {
    auto r = decode<T>(c.input);
    ASSERT_FALSE(r.ok()) << "accepted: " << c.input;
    EXPECT_EQ(r.error().text(), c.error) << c.input;
  }
}

// Returns a value, so it cannot use the ASSERT macros, which need a void function. It records the
// failure and hands back a default T; callers therefore check sizes or presence before indexing.
template <class T>
T accepted(std::string_view text) {
  auto r = decode<T>(text);
  if (!r) ADD_FAILURE() << text << ": " << r.error().text();
  return r.ok() ? std::move(r).value() : T{};
}

TEST(ParserSettingDecoding, ObjectAndArrayForms) {
  const auto empty = accepted<ParserSetting>("{}");
  EXPECT_FALSE(empty.law_part_list || empty.provision_level || empty.heading_level || empty.suffix_list);
  EXPECT_FALSE(empty.suffix_joins_link || empty.recognise_current_references);

  // The unknown key `x` holds nested lists, an object and a null, so skipping has to pass over a
  // whole value and not just one token.
  const auto full = accepted<ParserSetting>(
      R"({"jkg_level":"KOU","suffix_list":["の表"],"curr_parsed":true,"x":{"a":[[{"b":null}]]}})");
  EXPECT_EQ(full.provision_level, "KOU");
  EXPECT_EQ(full.suffix_list, TextList{"の表"});
  EXPECT_TRUE(full.recognise_current_references);

  // The trailing space in the level survives: texts are stored as given, without trimming.
  const auto ten = accepted<ParserSetting>(R"([null,null,"JOU ",null,null,true,false,null,null,null])");
  EXPECT_EQ(ten.provision_level, "JOU ");
  EXPECT_TRUE(ten.suffix_joins_link);

  // Besides lengths and types, the list fixes where an error is placed: a wrong value at its last
  // byte, a repeated key at the end of its second occurrence (column 29), even though the first
  // value was null.
  expect_refused<ParserSetting>({
      {"[null,null,null,null,null]", "invalid length 7, expected struct ParserSetting with 10 elements at line 1 "
                                     "column 26"},
      {"[null,null,null,null,null,false,false,null,null]",
       "invalid length 9, expected struct ParserSetting with 10 elements at line 1 column 48"},
      {"[null,null,null,null,null,false,false,null,null,null,null]", "trailing characters at line 1 column 54"},
      {R"({"curr_suffix":null})", "curr_suffix: invalid type: null, expected a boolean at line 1 column 19"},
      {R"({"curr_suffix":"true"})", "curr_suffix: invalid type: string \"true\", expected a boolean at line 1 column 21"},
      {R"({"curr_parsed":1})", "curr_parsed: invalid type: integer `1`, expected a boolean at line 1 column 16"},
      {R"({"jkg_level":null,"jkg_level":"KOU"})", "duplicate field `jkg_level` at line 1 column 29"},
      {"null", "invalid type: null, expected struct ParserSetting at line 1 column 4"},
      {R"("x")", "invalid type: string \"x\", expected struct ParserSetting at line 1 column 3"},
      {"{} x", "trailing characters at line 1 column 4"},
  });
  // Only white space may follow the value.
  EXPECT_TRUE(decode<ParserSetting>("{} \t\r\n ").ok());
}

TEST(SettingsDecoding, CitationWordsAndTheirWords) {
  // Of several missing keys the first in declared order is reported, at the closing brace: `{}`
  // names `setuzokugo` at column 2. Errors inside a list carry the path to the entry, as in
  // `douhou[0].format`.
  expect_refused<CitationWords>({
      {"{}", "missing field `setuzokugo` at line 1 column 2"},
      {R"({"setuzokugo":[]})", "missing field `douhou` at line 1 column 17"},
      {R"({"setsuzokugo":[],"douhou":[]})", "missing field `setuzokugo` at line 1 column 30"},
      {R"({"setuzokugo":[{"group":"a"}],"douhou":[]})", "setuzokugo[0]: missing field `setsuzokugo` at line 1 column 28"},
      {R"({"setuzokugo":[],"douhou":[{"linked_text":"同法","format":"法律","title":[]}]})",
       "douhou[0].format: invalid type: string \"法律\", expected a sequence at line 1 column 68"},
  });
  // Mixes both forms within one list: the first conjunction is an object with two keys left out,
  // the second an array with null for the attribute, and both end with that member unset.
  const auto words = accepted<CitationWords>(
      R"({"setuzokugo":[{"setsuzokugo":"及び"},["又は","g",null]],"douhou":[["同法",[],["法"]]]})");
  ASSERT_EQ(words.conjunctions.size(), 2u);
  EXPECT_EQ(words.conjunctions[0], (ConjunctionWord{"及び", std::nullopt, std::nullopt}));
  EXPECT_EQ(words.conjunctions[1], (ConjunctionWord{"又は", "g", std::nullopt}));
  EXPECT_EQ(words.same_law_words[0], (SameLawWord{"同法", {}, {"法"}}));
  const auto none = accepted<CitationWords>(R"({"setuzokugo":[],"douhou":[]})");
  EXPECT_TRUE(none.conjunctions.empty() && none.same_law_words.empty());

  const auto kind = accepted<LawKindName>(R"(["A","1"])");
  EXPECT_EQ(kind.kind_name, "A");
  EXPECT_EQ(kind.kind_code, "1");
  expect_refused<LawKindName>({{R"({"sbt_string":"A","sbt_code":1})",
                           "sbt_code: invalid type: integer `1`, expected a string at line 1 column 30"}});

  const auto f = accepted<UnsuitableWording>(R"({"daimei_direct":["**"],"ryaku_nxt":[[]],"etc_prv_nxt":[["a","b","c","H1"]]})");
  EXPECT_EQ(f.title_patterns, TextList{"**"});
  ASSERT_TRUE(f.abbreviation_following_words.has_value());
  EXPECT_TRUE((*f.abbreviation_following_words)[0].empty());  // decoded; dropped when the engine is built
  // The empty array fails at once with length 0, since the first member is Optional and an array
  // must spell it out.
  expect_refused<UnsuitableWording>({
      {R"({"daimei_prv":"旧"})", "daimei_prv: invalid type: string \"旧\", expected a sequence at line 1 column 19"},
      {R"({"ryaku_prv":["a"]})", "ryaku_prv[0]: invalid type: string \"a\", expected a sequence at line 1 column 17"},
      {"[]", "invalid length 0, expected struct Futekikaku with 11 elements at line 1 column 2"},
  });
}

TEST(LawTableDecoding, LawTitleAndOutsideAbbreviation) {
  const auto law = accepted<Law>(R"({"hou_cd":"H1","sti_kof_ymd":1,"sti_sko_ymd":2,"skk_ymd":0,"hou_name_list":null})");
  EXPECT_FALSE(law.amending);
  EXPECT_FALSE(law.title_list.has_value());
  // The largest 64-bit value must arrive exactly; a detour through floating point would round it.
  const auto max = accepted<Law>(R"(["H",18446744073709551615,0,0,false,[]])");
  EXPECT_EQ(max.first_promulgation_date, 18446744073709551615u);

  const auto seven = accepted<LawTitle>(R"(["H",0,1,2,3,"名",null])");
  EXPECT_FALSE(seven.former_prefix || seven.excerpt_suffix || seven.matching_titles);
  const auto eight = accepted<LawTitle>(R"(["H",0,1,2,3,"名",["a"],true])");
  EXPECT_TRUE(eight.former_prefix);

  // Eleven values are the fewest accepted, leaving only the deletion flag to its default.
  const auto g = accepted<OutsideAbbreviation>(R"(["m","T","略","名","発","H","J",0,0,null,null])");
  EXPECT_EQ(g.start_date, 0u);
  EXPECT_FALSE(g.marked_for_deletion);

  // The refusal depends on how the number was read: `-1` is an integer with an invalid value,
  // while 18446744073709551616, one past the maximum, has become floating point and is an invalid
  // type.
  expect_refused<Law>({
      {R"(["H",1,2,3])", "invalid length 5, expected struct Hourei with 6 elements at line 1 column 11"},
      {R"(["H",1,2,3,false])", "invalid length 5, expected struct Hourei with 6 elements at line 1 column 17"},
      {R"({"hou_cd":"H","sti_kof_ymd":1,"sti_sko_ymd":2})", "missing field `skk_ymd` at line 1 column 46"},
      {R"({"hou_cd":"H","sti_kof_ymd":-1})", "sti_kof_ymd: invalid value: integer `-1`, expected u64 at line 1 column 30"},
      {R"({"hou_cd":"H","sti_kof_ymd":18446744073709551616})",
       "sti_kof_ymd: invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 48"},
      {R"({"hou_cd":"H","sti_kof_ymd":"1"})", "sti_kof_ymd: invalid type: string \"1\", expected u64 at line 1 column 31"},
      {R"({"hou_cd":"H","sti_kof_ymd":1.0})",
       "sti_kof_ymd: invalid type: floating point `1.0`, expected u64 at line 1 column 31"},
      {R"({"hou_cd":1})", "hou_cd: invalid type: integer `1`, expected a string at line 1 column 11"},
      {R"({"hou_cd":"H","hou_cd":"H"})", "duplicate field `hou_cd` at line 1 column 22"},
  });
  // In the array form the path names the place instead of the key, counted from 0: `[1]` is the
  // amendment count.
  expect_refused<LawTitle>({
      {R"(["H",-1,1,2,3,"名",null])", "[1]: invalid value: integer `-1`, expected u64 at line 1 column 7"},
      {R"(["H",0,1.5,2,3,"名",null])", "[2]: invalid type: floating point `1.5`, expected u64 at line 1 column 10"},
      {R"(["H",0,"1",2,3,"名",null])", "[2]: invalid type: string \"1\", expected u64 at line 1 column 10"},
      {R"(["H",0,1,2,3,"名"])", "invalid length 6, expected struct HouName with 9 elements at line 1 column 19"},
  });
  expect_refused<OutsideAbbreviation>({
      {R"(["m","T","略","名","発","H","J"])",
       "invalid length 9, expected struct GaibuRyaku with 12 elements at line 1 column 35"},
  });
}

TEST(MunicipalityDecoding, ConfigAndMunicipality) {
  // The required members other than `jtt_cd`, without outer braces, so each case can put its own
  // keys in front.
  const std::string settings = R"("inyou_keisyou":{"setuzokugo":[],"douhou":[]},"hou_sbt_list":[],"parser_setting":{})";
  const auto minimal = accepted<Municipality>(R"({"jtt_cd":"1",)" + settings + "}");
  EXPECT_FALSE(minimal.law_list || minimal.outside_abbreviation_list || minimal.exclude_word_list || minimal.unsuitable_wording);
  EXPECT_TRUE(minimal.law_index_by_code.empty() && minimal.outside_abbreviations_by_code.empty());
  const auto null_laws = accepted<Municipality>(R"({"jtt_cd":"1","hourei_list":null,)" + settings + "}");
  EXPECT_FALSE(null_laws.law_list.has_value());

  // Left without its closing bracket so that it serves twice: closed as it stands, it is the
  // shortest accepted array, and with more values appended it reaches the style and both maps.
  const std::string nine = R"(["1",null,{"setuzokugo":[],"douhou":[]},null,null,[],{},null,null)";
  const auto arr = accepted<Municipality>(nine + "]");
  EXPECT_FALSE(arr.citation_style.has_value());
  const auto maps = accepted<Municipality>(nine + R"(,"2",{"H1":3,"H1":4},{"T":[5]}])");
  EXPECT_EQ(maps.citation_style, "2");
  EXPECT_EQ(maps.law_index_by_code.at("H1"), 4u);
  EXPECT_EQ(maps.outside_abbreviations_by_code.at("T"), std::vector<std::uint64_t>{5});

  // A bad value is reported as soon as it is read, before missing keys are looked for. Inside a
  // map the path goes on with the map's key, as in `hou_cd_hourei_map.H`.
  expect_refused<Municipality>({
      {R"({"jtt_cd":"1","hou_cd_hourei_map":null,)" + settings + "}",
       "hou_cd_hourei_map: invalid type: null, expected a map at line 1 column 38"},
      {R"({)" + settings + "}", "missing field `jtt_cd` at line 1 column 85"},
      {R"(["1",null,{"setuzokugo":[],"douhou":[]},null,null,[],{},null])",
       "invalid length 8, expected struct Jititai with 12 elements at line 1 column 61"},
      {R"({"jtt_cd":"1","hou_cd_hourei_map":{"H":-1},)" + settings + "}",
       "hou_cd_hourei_map.H: invalid value: integer `-1`, expected u64 at line 1 column 41"},
  });

  // The codes are "a", "A", "A" and the configuration's own is "A": index 1 is expected, which
  // shows that case matters and that the first of two equal codes wins.
  const auto config = Config::from_json(R"({"jtt_cd":"A","jititai_list":[{"jtt_cd":"a",)" + settings +
                                        R"(},{"jtt_cd":"A",)" + settings + R"(},{"jtt_cd":"A",)" + settings + "}]}");
  ASSERT_TRUE(config.ok());
  const Config& c = config.value();
  EXPECT_EQ(c.active(), &c.municipality_list[1]);
  EXPECT_EQ(c.municipality("a"), &c.municipality_list[0]);
  EXPECT_EQ(c.municipality("A "), nullptr);

  auto missing = Config::from_json(R"({"jititai_list":[]})");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "missing field `jtt_cd` at line 1 column 19");
  auto wrong = Config::from_json(R"(["A"])");
  EXPECT_EQ(wrong.error().text(), "invalid length 1, expected struct Config with 2 elements at line 1 column 5");
}

TEST(Nesting, SkippedValuesTakeNoLevel) {
  // Ends at the value of an unknown key, so whatever is appended is skipped rather than decoded.
  const std::string head = R"({"hou_cd":"H","sti_kof_ymd":1,"sti_sko_ymd":2,"skk_ymd":0,"x":)";
  EXPECT_TRUE((decode<Law>(head + std::string(200'000, '[') + std::string(200'000, ']') + "}")).ok());
  // The first brace opens the skipped object and the second stands where a key is due, so the
  // error is about the key and not about depth or the end of the input.
  auto unclosed = decode<Law>(head + std::string(200'000, '{'));
  ASSERT_FALSE(unclosed.ok());
  EXPECT_EQ(unclosed.error().message, "key must be a string");
}

TEST(InitParamDecoding, FileRecords) {
  // Covers arrays inside an object, an unknown key and trailing white space in one input.
  auto ok = StartupParameters::from_json(R"({"config":"x","jititai_list":[["1",[["f","y"]]]],"z":1} )");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.value().municipality_list[0].law_files[0].json, "y");
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"jititai_list":[]})", "missing field `config` at line 1 column 19"},
      {R"({"config":"x","config":"y","jititai_list":[]})", "duplicate field `config` at line 1 column 22"},
      {R"({"config":"x","jititai_list":[{"hourei_json_list":[]}]})",
       "jititai_list[0]: missing field `jtt_cd` at line 1 column 53"},
      {R"({"config":"x","jititai_list":[]}x)", "trailing characters at line 1 column 33"},
      {R"({"config":1,"jititai_list":[]})", "config: invalid type: integer `1`, expected a string at line 1 column 11"},
  };
  // Goes through `StartupParameters::from_json` itself, so the shared refusal helper, which calls
  // the reader directly, does not fit here.
  for (const auto& c : cases) {
    auto r = StartupParameters::from_json(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().text(), c.error);
  }
}

}  // namespace
}  // namespace law_links::config

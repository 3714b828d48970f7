/*
 * Checks the linking engine through its public calls: configurations are written as JSON text,
 * packed, handed to init, and then read back through config() or used to link small documents with
 * parse. The builders nest by plain string joining, from a name into a law, a law into a
 * municipality and a municipality into a configuration, so each one expects raw JSON fragments
 * from the one below. Tests that read the log share a single sink for the whole process; they have
 * to call capture() before init, which empties it, and look at its lines after the engine has
 * finished.
 */
#include "law-links/front/link_engine.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>

#include "law-links/engine/paragraph.hpp"
#include "law-links/test-support/config_builder.hpp"
#include "platform/log/log.hpp"
#include "platform/text/base64.hpp"

namespace law_links::front {
namespace {

namespace cfg = law_links::config;
using law_links::test_config::pack;

// Every event the engine logs, for the tests that read them.
struct Capture : platform::log::Sink {
  // Guards `lines`, which on_event fills and the tests read. It is not recursive, so a test takes
  // it after its last engine call: an event logged by the same thread while the lock is held would
  // block in on_event.
  std::mutex mu;
  std::vector<std::string> lines;
  void on_event(const platform::log::EventRecord& e) override {
    std::lock_guard lock(mu);
    // Flattens an event to level, target, message and then each field as name=value, separated by
    // single blanks. The expected strings of the tests depend on this exact layout, as in "WARN
    // tarn_multi configuration entry dropped jtt_cd=A list=exclude_word_list entry=0 reason=empty
    // word".
    std::string line = std::string(platform::log::level_name(e.level)) + " " + std::string(e.target) + " " +
                       std::string(e.message);
    for (const auto& f : e.fields) line += " " + f.name + "=" + f.value;
    lines.push_back(std::move(line));
  }
  void on_span_end(const platform::log::SpanData&) override {}
};

// The sink is created and registered in the initializer of a static, so it is added once however
// many tests ask for it; a second registration would double the lines and upset the counts. Later
// calls just empty it, which means lines of an earlier test are gone as soon as the next one calls
// this.
std::shared_ptr<Capture> capture() {
  static std::shared_ptr<Capture> sink = [] {
    auto s = std::make_shared<Capture>();
    platform::log::add_sink(s);
    // The level has to be as low as debug, because the tests compare the DEBUG lines that report
    // the length of each law list.
    platform::log::install(*platform::log::Filter::parse("debug"));
    return s;
  }();
  std::lock_guard lock(sink->mu);
  sink->lines.clear();
  return sink;
}

// The closing members of every municipality built here. There is no comma at the end, so whatever
// is added must stand before it.
const std::string kSettings =
    R"("inyou_keisyou":{"setuzokugo":[],"douhou":[]},"hou_sbt_list":[],"parser_setting":{})";

// `extra` is spliced in unchanged between the code and kSettings, so it has to be empty or a run
// of JSON members ending in a comma, such as "hourei_list":[...], with that last comma included.
std::string municipality(std::string_view code, std::string_view extra = "") {
  return R"({"jtt_cd":")" + std::string(code) + "\"," + std::string(extra) + kSettings + "}";
}

// `own` is written independently of the codes in the list, which lets a test name a municipality
// that is not there. The comma goes in front of each entry but the first, so an empty vector still
// gives a valid empty array.
std::string config(std::string_view own, const std::vector<std::string>& municipalities) {
  std::string out = R"({"jtt_cd":")" + std::string(own) + R"(","jititai_list":[)";
  for (std::size_t i = 0; i < municipalities.size(); ++i) out += (i ? "," : "") + municipalities[i];
  return out + "]}";
}

// `names` is the inside of the array without its brackets; a law with several names gets them
// joined by commas by the caller. The date is written as a bare number, not as a string.
std::string law(std::string_view code, std::uint64_t first_promulgation_date, std::string_view names) {
  return R"({"hou_cd":")" + std::string(code) + R"(","sti_kof_ymd":)" + std::to_string(first_promulgation_date) +
         R"(,"sti_sko_ymd":0,"skk_ymd":0,"hou_name_list":[)" + std::string(names) + "]}";
}

// `matching` is raw JSON, so the default is the JSON null and a list is passed with its brackets
// and quotes. `nm` is put between quotes without escaping and must not contain a quote or
// backslash.
std::string name(std::string_view nm, std::string_view matching = "null") {
  return R"({"hou_cd":"H","kaisei_cnt":0,"kof_ymd":0,"sko_ymd":0,"skk_ymd":0,"hou_nm":")" + std::string(nm) +
         R"(","hou_nm_matching_list":)" + std::string(matching) + "}";
}

LinkEngine init_ok(const std::string& config_json, const std::vector<StartupMunicipality>& tables = {}) {
  LinkEngine engine;
  // EXPECT is used since ASSERT returns without a value and cannot stand in a function that
  // returns an engine. The streamed `*error` is evaluated only when the check fails, which is
  // exactly when there is an error to read.
  auto error = engine.init(pack(config_json), tables);
  EXPECT_FALSE(error.has_value()) << *error;
  return engine;
}

// Gives the places stored under a whole title, as pairs of a law's place in law_list and a name's
// place within that law. A key that is not in the tree gives an empty list, so absence can be
// checked with empty().
std::vector<cfg::LawRef> refs(const cfg::Municipality& j, std::string_view key) {
  const auto* v = j.title_tree.find(key);
  return v ? *v : std::vector<cfg::LawRef>{};
}

TEST(LinkEngineInit, RealisticConfiguration) {
  auto log = capture();
  auto parsed = cfg::StartupParameters::from_json(law_links::test_config::realistic_trk_config());
  ASSERT_TRUE(parsed.ok());
  const auto& param = parsed.value();
  LinkEngine engine;
  ASSERT_FALSE(engine.init(param.config, param.municipality_list).has_value());
  const cfg::Config& c = engine.config();
  ASSERT_EQ(c.municipality_list.size(), 2u);
  const cfg::Municipality& a = *c.active();
  EXPECT_EQ(a.municipality_code, "131000");
  ASSERT_TRUE(a.law_list.has_value());
  EXPECT_EQ(a.law_list->size(), 5u);  // two tables joined in order
  EXPECT_EQ(a.law_index_by_code.at("H504123450007"), 2u);
  EXPECT_EQ(a.law_index_by_code.at("H501123460003"), 3u);  // a 規則: found by code
  EXPECT_TRUE(refs(a, "まちづくり条例施行規則").empty());     // but not by name
  // The tree does not merge equal places: the same name of the same law is entered once for its
  // matching list and once for its title, and a change that removed duplicates would show up here.
  EXPECT_EQ(refs(a, "まちづくり条例"), (std::vector<cfg::LawRef>{{0, 0}, {0, 0}}));  // variant and title
  EXPECT_EQ(refs(a, "街づくり条例"), (std::vector<cfg::LawRef>{{0, 0}}));
  EXPECT_EQ(a.outside_abbreviations_by_code.at("H503123450035"), std::vector<std::uint64_t>{0});
  const cfg::Municipality& b = c.municipality_list[1];
  EXPECT_EQ(refs(b, "緑化条例"), (std::vector<cfg::LawRef>{{0, 0}}));
  EXPECT_EQ(b.title_tree.size(), 1u);  // empty texts are no keys

  std::lock_guard lock(log->mu);
  std::vector<std::string> debug;
  // rfind with position 0 is a test for the prefix. Keeping only the DEBUG lines of this target
  // lets the list below be compared whole, in municipality order, without being disturbed by other
  // events.
  for (const auto& l : log->lines)
    if (l.rfind("DEBUG tarn_multi ", 0) == 0) debug.push_back(l);
  EXPECT_EQ(debug, (std::vector<std::string>{"DEBUG tarn_multi jtt_cd: 131000 hourei_list.len: Some(5)",
                                             "DEBUG tarn_multi jtt_cd: 132000 hourei_list.len: Some(1)"}));
}

TEST(LinkEngineInit, IndexesFromLawTables) {
  // Four laws whose places matter below: 0 and 1 share a code, 2 has a code of five characters,
  // and 3 has blanks around its code. The second name of law 1 has an empty title and an empty
  // matching word beside 丙.
  const std::string laws = "[" + law("H503123450001", 1, name("甲条例", R"(["甲条例","甲"])")) + "," +
                           law("H503123450001", 2, name("乙条例") + "," + name("", R"(["","丙"])")) + "," +
                           law("H5031", 3, name("短")) + "," + law(" H50312346 ", 4, name("除外")) + "]";
  // The excluded kind is compared with the five characters after the first four of a law code:
  // H50312346 holds 12346 there and is left out of the title tree, while H503123450001 holds 12345
  // and stays.
  const std::string with_laws = R"("ex_hou_sbt_list":["12346"],"hourei_list":)" + laws + ",";
  LinkEngine engine = init_ok(config("A", {municipality("A", with_laws), municipality("B")}));
  const cfg::Municipality& a = engine.config().municipality_list[0];
  EXPECT_EQ(a.law_index_by_code.at("H503123450001"), 1u);  // the last law of a code wins
  // Law 0 has lost its code to law 1 in law_index_by_code, yet its names still lead to it. The two
  // indexes are filled independently, so a law can be reachable by name and not by code.
  EXPECT_EQ(refs(a, "甲条例"), (std::vector<cfg::LawRef>{{0, 0}, {0, 0}}));
  EXPECT_EQ(refs(a, "甲"), (std::vector<cfg::LawRef>{{0, 0}}));
  EXPECT_EQ(refs(a, "乙条例"), (std::vector<cfg::LawRef>{{1, 0}}));
  // The pair is law 1 and its name number 1. The empty title and the empty matching word of that
  // name add no keys, but the name keeps its place in the list.
  EXPECT_EQ(refs(a, "丙"), (std::vector<cfg::LawRef>{{1, 1}}));
  EXPECT_EQ(refs(a, "短"), (std::vector<cfg::LawRef>{{2, 0}}));  // too short to carry a kind: never excluded
  EXPECT_TRUE(refs(a, "除外").empty());                          // kind 12346 after trimming
  // Trimming serves the comparison of kinds alone. The code index keeps the code as written,
  // blanks included, and also holds laws whose kind is excluded from the title tree.
  EXPECT_EQ(a.law_index_by_code.count(" H50312346 "), 1u);
  std::size_t len = 0;
  // Both 甲 and 甲条例 are keys and both begin this text; the longer one has to win. `len` counts
  // bytes, so the three characters give 9.
  EXPECT_NE(a.title_tree.longest_prefix("甲条例第二条", len), nullptr);
  EXPECT_EQ(len, std::string_view("甲条例").size());

  const cfg::Municipality& b = engine.config().municipality_list[1];
  // A municipality without a hourei_list and without tables keeps an absent list, which is
  // distinct from an empty one, and its indexes are simply empty.
  EXPECT_FALSE(b.law_list.has_value());
  EXPECT_TRUE(b.law_index_by_code.empty() && b.title_tree.empty());
}

TEST(LinkEngineInit, LawTablesJoinOntoTheirMunicipality) {
  auto log = capture();
  // All three municipalities start with the same law G, so afterwards the presence or absence of G
  // shows whether the tables replaced the configuration's list.
  const std::string given = R"("hourei_list":[)" + law("G", 1, name("与")) + "],";
  const std::string conf = config("A", {municipality("A", given), municipality("B", given), municipality("C", given)});
  std::vector<StartupMunicipality> tables{
      {"a", {{"x", pack("[" + law("L", 1, name("小文字")) + "]")}}},  // case counts
      {"B", {}},                                                     // empty list replaces
      {"A", {{"1", pack("[" + law("L1", 1, name("一")) + "]")}, {"2", pack("[" + law("L2", 1, name("二")) + "]")}}},
      {"A", {{"bad", "not base64!"}}},  // a second entry of one code is never unpacked
  };
  // The text "not base64!" would make init fail if it were unpacked, so success here already shows
  // that the second entry for A is skipped. The entry for the lower-case code matches no
  // municipality and is no error either.
  LinkEngine engine = init_ok(conf, tables);
  const auto& list = engine.config().municipality_list;
  // Both tables of the first entry for A are joined in their order, L1 and then L2, and G is gone:
  // tables replace the configured list and are not appended to it.
  ASSERT_EQ(list[0].law_list->size(), 2u);
  EXPECT_EQ((*list[0].law_list)[1].law_code, "L2");
  ASSERT_TRUE(list[1].law_list.has_value());
  EXPECT_TRUE(list[1].law_list->empty());
  EXPECT_EQ((*list[2].law_list)[0].law_code, "G");  // no tables: keeps the configuration's
  std::lock_guard lock(log->mu);
  EXPECT_NE(std::find(log->lines.begin(), log->lines.end(), "DEBUG tarn_multi jtt_cd: B hourei_list.len: Some(0)"),
            log->lines.end());
}

TEST(LinkEngineInit, GivenPositionsAndUnusableWords) {
  auto log = capture();
  // Six abbreviations alternate between two law codes, so T0 owns places 0, 2 and 4 and T1 owns 1,
  // 3 and 5. Entry 3 alone has an empty ryaku_nm.
  std::string outside_abbreviation = R"("gaibu_ryaku_list":[)";
  for (int k = 0; k < 6; ++k) {
    outside_abbreviation += std::string(k ? "," : "") + R"({"memo":"","tekiyou_hou_cd":"T)" + std::to_string(k % 2) +
             R"(","ryaku_nm":")" + (k == 3 ? "" : "略") + R"(","hou_nm":"","hatsurei":"","hou_cd":"","jtt_cd":""})";
  }
  // Given places are checked against the lists: with six abbreviations 5 is valid and 9 is not,
  // and with one law 0 is valid and 7 is not. Place 5 is kept under T0 although entry 5 itself
  // names T1, because only the place is checked and not its owner.
  outside_abbreviation += R"(],"hou_cd_gaibu_map":{"T0":[5,9],"T1":[3]},"hou_cd_hourei_map":{"X":7,"L":0},)";
  // The two word-context lists need different lengths. A pair is enough for ryaku_nxt, where
  // ["","等"] survives despite its empty first word and [] does not; the pair in daimei_prv_nxt is
  // too short and is dropped.
  const std::string words =
      R"("exclude_word_list":["","法人"],"futekikaku":{"ryaku_nxt":[[],["","等"]],"daimei_prv_nxt":[["a","b"]]},)"
      R"("hourei_list":[)" + law("M", 1, name("名")) + "],";
  const std::string settings =
      R"("inyou_keisyou":{"setuzokugo":[{"setsuzokugo":""},{"setsuzokugo":"及び"}],"douhou":[)"
      R"({"linked_text":" \t","format":[],"title":[]},{"linked_text":"同法","format":[],"title":[]}]},)"
      R"("hou_sbt_list":[],"parser_setting":{"suffix_list":["","の表"]}})";
  LinkEngine engine = init_ok(config("A", {R"({"jtt_cd":"A",)" + outside_abbreviation + words + settings}));
  const cfg::Municipality& a = engine.config().municipality_list[0];
  EXPECT_EQ(a.outside_abbreviations_by_code.at("T0"), (std::vector<std::uint64_t>{5, 0, 2, 4}));  // given first, then computed
  // Entry 3 was given for T1 and would also be computed for it, but it is unusable and goes from
  // both, leaving 1 and 5. Its removal accounts for one warning, not one per place that mentioned
  // it.
  EXPECT_TRUE(a.outside_abbreviations_by_code.at("T1").size() == 2 && a.outside_abbreviations_by_code.at("T1")[0] == 1);  // 3 has no name
  EXPECT_EQ(a.law_index_by_code.count("X"), 0u);
  EXPECT_EQ(a.law_index_by_code.at("M"), 0u);
  EXPECT_EQ(*a.exclude_word_list, cfg::TextList{"法人"});
  EXPECT_EQ(*a.parser_setting.suffix_list, cfg::TextList{"の表"});
  ASSERT_EQ(a.citation_words.conjunctions.size(), 1u);
  // The word made of a blank and a tab counts as empty, so only 同法 is left.
  ASSERT_EQ(a.citation_words.same_law_words.size(), 1u);
  EXPECT_EQ(a.unsuitable_wording->abbreviation_following_words->size(), 1u);
  EXPECT_TRUE(a.unsuitable_wording->title_surrounding_words->empty());

  std::lock_guard lock(log->mu);
  std::size_t warns = 0;
  for (const auto& l : log->lines) warns += l.rfind("WARN tarn_multi ", 0) == 0;
  EXPECT_EQ(warns, 9u);  // 9 of T0, 7 of X, abbreviation 3, four empty words, two short rules
  EXPECT_NE(std::find(log->lines.begin(), log->lines.end(),
                      "WARN tarn_multi configuration entry dropped jtt_cd=A list=exclude_word_list entry=0 "
                      "reason=empty word"),
            log->lines.end());
}

TEST(LinkEngineInit, FailuresKeepTheEngine) {
  const std::string good = config("A", {municipality("A")});
  // Takes the padding off the packed text to show that init accepts base64 without it. When the
  // packed length needs no padding the loop removes nothing.
  std::string no_padding = pack(good);
  while (no_padding.back() == '=') no_padding.pop_back();
  LinkEngine engine;
  ASSERT_FALSE(engine.init(no_padding, {}).has_value());
  // Each case fails at a later stage of unpacking than a plain typo would suggest: the newline is
  // inserted at byte 8 and reported there, an archive whose first entry is a directory is read as
  // an empty text even though a good entry follows, and the law without its date is reported at
  // column 15, the closing brace of [{"hou_cd":"H"}].
  struct Case {
    std::string name;
    std::string packed;
    std::vector<StartupMunicipality> tables;
    std::string error;
  } cases[] = {
      {"line break", pack(good).insert(8, "\n"), {}, "config: invalid base64: invalid byte 0x0a at offset 8"},
      {"not a zip", "aGVsbG8=", {}, "config: cannot read the archive: Not a zip archive"},
      {"byte-order mark", pack("\xEF\xBB\xBF" + good), {}, "config: expected value at line 1 column 1"},
      {"no municipality", pack(config("a", {municipality("A")})), {}, "config: jtt_cd `a` names no municipality of jititai_list"},
      {"directory first",
       platform::text::encode_base64(law_links::test_config::zip({{"d/", "", law_links::test_config::Method::Store, true}, {"c.json", good}})),
       {},
       "config: EOF while parsing a value at line 1 column 0"},
      {"bad law table", pack(good), {{"A", {{"t.json", pack(R"([{"hou_cd":"H"}])")}}}},
       "law table `t.json` of jtt_cd `A`: [0]: missing field `sti_kof_ymd` at line 1 column 15"},
  };
  // All cases run against the same engine, so the configuration loaded first has to survive every
  // failure in turn. The case whose own code is `a` would leave that code behind if init stored
  // the configuration before checking it.
  for (const auto& c : cases) {
    auto error = engine.init(c.packed, c.tables);
    ASSERT_TRUE(error.has_value()) << c.name;
    EXPECT_EQ(*error, c.error) << c.name;
    EXPECT_EQ(engine.config().municipality_code, "A") << c.name;  // still the first configuration
  }
}

}  // namespace
}  // namespace law_links::front

namespace law_links::front {
namespace {

using law_links::TextParagraph;

// Besides collecting the texts it checks that the paragraphs are untouched: no position key, no
// links, offset 0. A paragraph of another kind makes std::get throw, which fails the test.
std::vector<std::string> texts_of(const std::vector<law_links::LinkParagraph>& ps) {
  std::vector<std::string> out;
  for (const auto& p : ps) {
    const auto& t = std::get<TextParagraph>(p);
    EXPECT_TRUE(t.position_key.empty());
    EXPECT_TRUE(t.link_info_list.empty());
    EXPECT_EQ(t.offset, 0u);
    out.push_back(t.text);
  }
  return out;
}

// Only the line feed separates paragraphs, and only empty lines are dropped. A carriage return
// stays in the text, so the blank line of a CRLF document is not empty and becomes a paragraph
// holding "\r".
TEST(LinkEngineSplit, NonEmptyLinesInOrder) {
  struct Case {
    std::string text;
    std::vector<std::string> paragraphs;
  } cases[] = {
      {"", {}},
      {"\n\n", {}},
      {"a\n\nb", {"a", "b"}},
      {"a\r\nb", {"a\r", "b"}},
      {"\nfirst\n", {"first"}},
      {"第一条　目的\r\n\r\n第二条", {"第一条　目的\r", "\r", "第二条"}},
  };
  for (const auto& c : cases) EXPECT_EQ(texts_of(LinkEngine::split_paragraphs(c.text)), c.paragraphs) << c.text;
}

// The date's length is counted in characters: seven full-width digits take 21 bytes and are still
// refused as seven characters that are no number. Six or eight characters are never read as a
// number and pass. The style only has to be present, so an empty or unknown one is accepted.
TEST(LinkEngineOptions, StyleAndDate) {
  struct Case {
    std::optional<std::string> style;
    std::optional<std::string> date;
    std::string refusal;  // empty: accepted
  } cases[] = {
      {"horizontal", "5060501", ""},
      {"Horizontal", "+123456", ""},
      {"", "123456", ""},
      {"x", "", ""},
      {"x", std::nullopt, ""},
      {"x", "12345678", ""},
      {std::nullopt, "5060501", "jkgStyle is required"},
      {"x", "R030101", "naiyoGzYmd of seven characters must be a number, got \"R030101\""},
      {"x", "５０６０５０１", "naiyoGzYmd of seven characters must be a number, got \"５０６０５０１\""},
      {"x", "++12345", "naiyoGzYmd of seven characters must be a number, got \"++12345\""},
      {"x", "-123456", "naiyoGzYmd of seven characters must be a number, got \"-123456\""},
      {"x", "12 3456", "naiyoGzYmd of seven characters must be a number, got \"12 3456\""},
  };
  for (const auto& c : cases) {
    auto refusal = check_parse_options(c.style, c.date);
    EXPECT_EQ(refusal.value_or(""), c.refusal) << c.date.value_or("(none)");
  }
  // The number is era digit, then two digits each for era year, month and day: 5060501 is era 5,
  // year 6, 1 May.
  EXPECT_EQ(era_date_of(std::string("5060501")), 5060501u);
  EXPECT_EQ(era_date_of(std::string("+123456")), 123456u);
  EXPECT_EQ(era_date_of(std::string("0000000")), 0u);
  // Anything but seven characters is today, which lies in 令和 (era 5).
  for (const auto& other : {std::optional<std::string>{}, std::optional<std::string>{""},
                            std::optional<std::string>{"123456"}}) {
    const std::uint64_t today = era_date_of(other);
    EXPECT_GE(today, 5000000u);
    EXPECT_LT(today, 6000000u);
  }
  EXPECT_EQ(law_links::numbering_style_from_text("horizontal"), law_links::NumberingStyle::Horizontal);
  EXPECT_EQ(law_links::numbering_style_from_text("none-vertical"), law_links::NumberingStyle::NoneVertical);
  EXPECT_EQ(law_links::numbering_style_from_text("none-horizontal"), law_links::NumberingStyle::NoneHorizontal);
  // Style names are compared with their case, and an unknown one maps to Other instead of being an
  // error, in line with check_parse_options accepting it above.
  EXPECT_EQ(law_links::numbering_style_from_text("Horizontal"), law_links::NumberingStyle::Other);
  EXPECT_EQ(law_links::numbering_style_from_text(""), law_links::NumberingStyle::Other);
}

TEST(LinkEngineParse, DocumentsByIndex) {
  LinkEngine engine = init_ok(config("A", {municipality("A")}));
  std::vector<std::vector<law_links::LinkParagraph>> docs{LinkEngine::split_paragraphs("a\nb"),
                                                          LinkEngine::split_paragraphs(""),
                                                          LinkEngine::split_paragraphs("c")};
  // Results follow the index list and not the documents, and an index may come twice: document 2
  // is linked for the first and the last result, so its paragraphs must still be there after the
  // first use.
  auto result = engine.parse(docs, "horizontal", std::string("H1"), "5060501", {2, 0, 1, 2});
  ASSERT_TRUE(std::holds_alternative<std::vector<LinkedDocument>>(result));
  const auto& out = std::get<std::vector<LinkedDocument>>(result);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(texts_of(out[0].paragraphs), std::vector<std::string>{"c"});
  EXPECT_EQ(texts_of(out[1].paragraphs), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(out[2].paragraphs.empty());
  EXPECT_EQ(texts_of(out[3].paragraphs), std::vector<std::string>{"c"});

  auto refused = engine.parse(docs, std::nullopt, std::nullopt, std::nullopt, {0});
  ASSERT_TRUE(std::holds_alternative<std::string>(refused));
  EXPECT_EQ(std::get<std::string>(refused), "jkgStyle is required");
  // Three documents have the indexes 0 to 2, so 3 is the first one outside. The options are valid
  // here, since a refusal would return before any index is looked at.
  EXPECT_THROW(engine.parse(docs, "", std::nullopt, std::nullopt, {3}), std::out_of_range);
}


std::vector<std::string> keys_of(const std::vector<law_links::LinkParagraph>& list) {
  std::vector<std::string> out;
  for (const auto& p : list) out.push_back(law_links::position_key_of(p));
  return out;
}

TEST(LinkEngineParse, PositionKeysForATextOfANamedLaw) {
  LinkEngine engine = init_ok(config("A", {municipality("A")}));
  // Builds the documents afresh for each call, so every parse starts from paragraphs without keys
  // or offsets.
  auto documents = [] {
    return std::vector<std::vector<law_links::LinkParagraph>>{LinkEngine::split_paragraphs("第一条　甲\n乙"),
                                                              LinkEngine::split_paragraphs("（見出し）\n第二条　丙")};
  };
  auto keyed = engine.parse(documents(), "", std::string("H503123450035"), "5060501", {0, 1});
  ASSERT_TRUE(std::holds_alternative<std::vector<LinkedDocument>>(keyed));
  const auto& out = std::get<std::vector<LinkedDocument>>(keyed);
  // Each document is a text of its own: the second starts before its first article again.
  EXPECT_EQ(keys_of(out[0].paragraphs), (std::vector<std::string>{"h:hL20:::2:1.0.0.0-1.0-0.0.0-0-0-0-0:1",
                                                                   "h:hL20:::2:1.0.0.0-1.0-0.0.0-0-0-0-0:2"}));
  // The heading stands before 第二条 but already carries article 2 in its key, so keys depend on what
  // follows a paragraph and not just on what came before it.
  EXPECT_EQ(keys_of(out[1].paragraphs), (std::vector<std::string>{"h:hL10:::2:2.0.0.0-0.0-0.0.0-0-0-0-0:1",
                                                                   "h:hL20:::2:2.0.0.0-1.0-0.0.0-0-0-0-0:1"}));
  // The offset counts characters: 第一条 is three of them, where bytes would give 9.
  EXPECT_EQ(std::get<law_links::TextParagraph>(out[0].paragraphs[0]).offset, 3u);

  // A missing law code and an empty one have to behave alike: no keys are given and the offsets
  // stay at 0.
  for (const std::optional<std::string>& no_law : {std::optional<std::string>(), std::optional<std::string>("")}) {
    auto plain = engine.parse(documents(), "", no_law, "5060501", {0, 1});
    ASSERT_TRUE(std::holds_alternative<std::vector<LinkedDocument>>(plain));
    for (const auto& doc : std::get<std::vector<LinkedDocument>>(plain)) {
      EXPECT_EQ(keys_of(doc.paragraphs), (std::vector<std::string>{"", ""}));
      EXPECT_EQ(std::get<law_links::TextParagraph>(doc.paragraphs[0]).offset, 0u);
    }
  }
}

}  // namespace
}  // namespace law_links::front

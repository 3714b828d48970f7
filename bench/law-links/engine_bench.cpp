// Start-up decoding and indexing of a generated configuration of 10,000 laws
// (two municipalities, three titles a law), and one /tarn/parse of a text of
// 2,000 paragraphs: split, both passes and the JSON reply. Generated
// ordinances of about 3,000 paragraphs, plain and citing laws or articles,
// single paragraphs of up to 1 MiB dense with references, and the memory one
// paragraph of references to a missing article holds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "bench/law-links/ordinance.hpp"
#include "law-links/engine/config.hpp"
#include "law-links/engine/packed_value.hpp"
#include "law-links/engine/paragraph_parser.hpp"
#include "law-links/front/link_engine.hpp"
#include "law-links/test-support/config_builder.hpp"
#include "nima-server/records/law_links.hpp"
#include "platform/memory/memory.hpp"

namespace {

namespace cfg = law_links::config;

std::string law(int k) {
  const std::string code = "H5" + std::to_string(10 + k % 89) + "12345" + std::to_string(10000 + k).substr(1);
  std::string names;
  for (int n = 0; n < 3; ++n) {
    const std::string title = "第" + std::to_string(k) + "号まちづくり条例" + std::string(n, 'X');
    names += std::string(n ? "," : "") + R"({"hou_cd":")" + code +
             R"(","kaisei_cnt":0,"kof_ymd":5010101,"sko_ymd":5010101,"skk_ymd":0,"hou_nm":")" + title +
             R"(","hou_nm_matching_list":[")" + title + R"(","旧)" + title + R"("]})";
  }
  return R"({"hou_cd":")" + code + R"(","sti_kof_ymd":5010101,"sti_sko_ymd":5010101,"skk_ymd":0,"hou_name_list":[)" +
         names + "]}";
}

std::string laws(int from, int to) {
  std::string out = "[";
  for (int k = from; k < to; ++k) out += (k > from ? "," : "") + law(k);
  return out + "]";
}

const cfg::StartupParameters& generated() {
  static const cfg::StartupParameters param = [] {
    const std::string settings =
        R"("inyou_keisyou":{"setuzokugo":[{"setsuzokugo":"及び"}],"douhou":[{"linked_text":"同法","format":["法律"],"title":["法"]}]},)"
        R"("hou_sbt_list":[{"sbt_string":"条例","sbt_code":"12345"}],"parser_setting":{})";
    const std::string config = R"({"jtt_cd":"A","jititai_list":[{"jtt_cd":"A",)" + settings + R"(},{"jtt_cd":"B",)" +
                               settings + "}]}";
    const std::string file = law_links::test_config::trk_config_text(
        law_links::test_config::pack(config), {{"A", {{"a1", law_links::test_config::pack(laws(0, 4000))},
                                            {"a2", law_links::test_config::pack(laws(4000, 8000))}}},
                                     {"B", {{"b", law_links::test_config::pack(laws(8000, 10000))}}}});
    return cfg::StartupParameters::from_json(file).value();
  }();
  return param;
}

void BM_StartUp(benchmark::State& state) {
  const cfg::StartupParameters& param = generated();
  for (auto _ : state) {
    law_links::front::LinkEngine engine;
    auto error = engine.init(param.config, param.municipality_list);
    if (error) state.SkipWithError(error->c_str());
    benchmark::DoNotOptimize(engine.config().municipality_list.size());
  }
  state.SetLabel("10,000 laws, 30,000 titles");
}
BENCHMARK(BM_StartUp)->Unit(benchmark::kMillisecond);

// Peer: the same packed values unpacked and parsed by nlohmann::json into a
// generic tree, with no record checks and no indexes.
void BM_StartUpPeer_GenericJson(benchmark::State& state) {
  const cfg::StartupParameters& param = generated();
  for (auto _ : state) {
    std::string error;
    std::size_t values = 0;
    auto config = law_links::utils::packed_value::unpack(param.config, error);
    values += nlohmann::json::parse(*config).size();
    for (const auto& municipality : param.municipality_list)
      for (const auto& law : municipality.law_files)
        values += nlohmann::json::parse(*law_links::utils::packed_value::unpack(law.json, error)).size();
    benchmark::DoNotOptimize(values);
  }
}
BENCHMARK(BM_StartUpPeer_GenericJson)->Unit(benchmark::kMillisecond);

void BM_Parse2000Paragraphs(benchmark::State& state) {
  const cfg::StartupParameters& param = generated();
  law_links::front::LinkEngine engine;
  if (auto error = engine.init(param.config, param.municipality_list)) state.SkipWithError(error->c_str());
  std::string text;
  for (int k = 0; k < 2000; ++k)
    text += "第" + std::to_string(k + 1) + "条　この条例は、第" + std::to_string(k) + "号まちづくり条例の規定による。\n";
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::vector<std::vector<law_links::LinkParagraph>> docs;
    docs.push_back(law_links::front::LinkEngine::split_paragraphs(text));
    auto result = engine.parse(std::move(docs), "horizontal", std::string("H503123450035"), "5060501", {0});
    std::string json;
    nima_server::records::write_linked_documents(json, std::get<0>(result));
    bytes = json.size();
    benchmark::DoNotOptimize(json.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Parse2000Paragraphs)->Unit(benchmark::kMillisecond);

// Peer: the same 2,000 paragraphs written by nlohmann::json in the reply's shape.
void BM_ParsePeer_GenericJsonWrite(benchmark::State& state) {
  std::vector<std::string> lines;
  for (int k = 0; k < 2000; ++k)
    lines.push_back("第" + std::to_string(k + 1) + "条　この条例は、第" + std::to_string(k) + "号まちづくり条例の規定による。");
  for (auto _ : state) {
    nlohmann::json paragraphs = nlohmann::json::array();
    for (const auto& line : lines)
      paragraphs.push_back({{"Text", {{"poskey", ""}, {"text", line}, {"link_info_list", nlohmann::json::array()}, {"offset", 0}}}});
    std::string json = nlohmann::json::array({{{"paragraphs", std::move(paragraphs)}}}).dump();
    benchmark::DoNotOptimize(json.data());
  }
}
BENCHMARK(BM_ParsePeer_GenericJsonWrite)->Unit(benchmark::kMillisecond);

// The position keys of a generated ordinance of about 3,000 paragraphs: the
// paragraph pass alone, then the whole parse (split, keys, both passes, the
// JSON reply) with the law code and, beside it, without.
void BM_PositionKeysOrdinance(benchmark::State& state) {
  const cfg::StartupParameters& param = generated();
  law_links::front::LinkEngine engine;
  if (auto error = engine.init(param.config, param.municipality_list)) state.SkipWithError(error->c_str());
  const auto paragraphs = law_links::front::LinkEngine::split_paragraphs(law_links_bench::ordinance_text(30));
  auto parser = law_links::parser::ParagraphParser::create(engine.config(), law_links::NumberingStyle::Other);
  for (auto _ : state) {
    auto list = paragraphs;
    parser->assign_position_keys(list);
    benchmark::DoNotOptimize(list.data());
  }
  state.counters["paragraphs/s"] = benchmark::Counter(
      static_cast<double>(paragraphs.size()) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PositionKeysOrdinance)->Unit(benchmark::kMillisecond);

void parse_ordinance(benchmark::State& state, std::optional<std::string> law_code) {
  const cfg::StartupParameters& param = generated();
  law_links::front::LinkEngine engine;
  if (auto error = engine.init(param.config, param.municipality_list)) state.SkipWithError(error->c_str());
  const std::string text = law_links_bench::ordinance_text(30);
  std::size_t count = 0;
  for (auto _ : state) {
    std::vector<std::vector<law_links::LinkParagraph>> docs;
    docs.push_back(law_links::front::LinkEngine::split_paragraphs(text));
    count = docs[0].size();
    auto result = engine.parse(std::move(docs), "", law_code, "5060501", {0});
    std::string json;
    nima_server::records::write_linked_documents(json, std::get<0>(result));
    benchmark::DoNotOptimize(json.data());
  }
  state.counters["paragraphs/s"] =
      benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ParseOrdinance_WithLawCode(benchmark::State& state) { parse_ordinance(state, "H503123450035"); }
BENCHMARK(BM_ParseOrdinance_WithLawCode)->Unit(benchmark::kMillisecond);

void BM_ParseOrdinance_WithoutLawCode(benchmark::State& state) { parse_ordinance(state, std::nullopt); }
BENCHMARK(BM_ParseOrdinance_WithoutLawCode)->Unit(benchmark::kMillisecond);

// An engine over the test configuration, whose laws the citing ordinances cite.
const law_links::front::LinkEngine& fixture_engine(benchmark::State& state) {
  static const auto engine = [] {
    auto out = std::make_unique<law_links::front::LinkEngine>();
    const auto param = cfg::StartupParameters::from_json(law_links::test_config::realistic_trk_config()).value();
    if (auto error = out->init(param.config, param.municipality_list)) out.reset();
    return out;
  }();
  if (!engine) state.SkipWithError("the test configuration does not load");
  return *engine;
}

// One parse of `text` as the fixture's ordinance H503123450035 (position keys,
// both passes, the JSON reply); the paragraphs and links of the reply.
std::pair<std::size_t, std::size_t> parse_fixture_text(const law_links::front::LinkEngine& engine, const std::string& text) {
  std::vector<std::vector<law_links::LinkParagraph>> docs;
  docs.push_back(law_links::front::LinkEngine::split_paragraphs(text));
  const std::size_t count = docs[0].size();
  auto result = engine.parse(std::move(docs), "", std::string("H503123450035"), "5060501", {0});
  std::size_t links = 0;
  for (const auto& p : std::get<0>(result)[0].paragraphs)
    if (const auto* t = std::get_if<law_links::TextParagraph>(&p)) links += t->link_info_list.size();
  std::string json;
  nima_server::records::write_linked_documents(json, std::get<0>(result));
  benchmark::DoNotOptimize(json.data());
  return {count, links};
}

void parse_citing_ordinance(benchmark::State& state, law_links_bench::Citing citing) {
  const law_links::front::LinkEngine& engine = fixture_engine(state);
  const std::string text = law_links_bench::ordinance_text(30, citing);
  std::pair<std::size_t, std::size_t> counted;
  for (auto _ : state) counted = parse_fixture_text(engine, text);
  state.counters["paragraphs/s"] = benchmark::Counter(
      static_cast<double>(counted.first) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["paragraphs"] = static_cast<double>(counted.first);
  state.counters["links"] = static_cast<double>(counted.second);
}

// The ordinance citing laws in every article: both passes find titles,
// numbers and abbreviations.
void BM_ParseOrdinance_CitingLaws(benchmark::State& state) { parse_citing_ordinance(state, law_links_bench::Citing::Laws); }
BENCHMARK(BM_ParseOrdinance_CitingLaws)->Unit(benchmark::kMillisecond);

// The ordinance citing articles, paragraphs, items and annexes in almost every
// line (about 3,000 paragraphs): the article-text pass at work on every one.
void BM_ParseOrdinance_CitingArticles(benchmark::State& state) {
  parse_citing_ordinance(state, law_links_bench::Citing::Articles);
}
BENCHMARK(BM_ParseOrdinance_CitingArticles)->Unit(benchmark::kMillisecond);

// One paragraph of the given size in KiB dense with references, the 1 MiB one
// included: how the article-text pass grows with the length of a paragraph.
void BM_ParseOneParagraph(benchmark::State& state) {
  const law_links::front::LinkEngine& engine = fixture_engine(state);
  const std::string text = law_links_bench::reference_dense_paragraph(static_cast<std::size_t>(state.range(0)) * 1024);
  std::pair<std::size_t, std::size_t> counted;
  for (auto _ : state) counted = parse_fixture_text(engine, text);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["links"] = static_cast<double>(counted.second);
}
BENCHMARK(BM_ParseOneParagraph)->Arg(16)->Arg(64)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

// N articles, each defining an abbreviation for itself (以下この条において) and
// one for the supplementary provisions (以下附則において), then N paragraphs
// of supplementary provisions using them: paragraphs per second stays level
// as N grows when the scoped definitions cost linear work. Peer: the same
// text with definitions for all that follows (以下「…」という), which are
// never judged by place.
std::string scoped_definitions_text(int articles, bool scoped) {
  std::string text;
  for (int n = 1; n <= articles; ++n) {
    const std::string k = std::to_string(n);
    text += "第" + k + "条　地方自治法（以下" + (scoped ? "この条において" : "") + "「甲" + k +
            "」という。）及び地方自治法（以下" + (scoped ? "附則において" : "") + "「乙" + k + "」という。）甲" + k + "\n";
  }
  text += "附　則\n";
  for (int n = 1; n <= articles; ++n) text += "乙" + std::to_string(n) + "及び甲" + std::to_string(n) + "\n";
  return text;
}

void parse_definitions(benchmark::State& state, bool scoped) {
  const law_links::front::LinkEngine& engine = fixture_engine(state);
  const std::string text = scoped_definitions_text(static_cast<int>(state.range(0)), scoped);
  std::pair<std::size_t, std::size_t> counted;
  for (auto _ : state) counted = parse_fixture_text(engine, text);
  state.counters["paragraphs/s"] = benchmark::Counter(
      static_cast<double>(counted.first) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["links"] = static_cast<double>(counted.second);
}
void BM_ParseScopedDefinitions(benchmark::State& state) { parse_definitions(state, true); }
BENCHMARK(BM_ParseScopedDefinitions)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
void BM_ParseDefinitionsPeer_ForAllThatFollows(benchmark::State& state) { parse_definitions(state, false); }
BENCHMARK(BM_ParseDefinitionsPeer_ForAllThatFollows)->Arg(500)->Arg(4000)->Unit(benchmark::kMillisecond);

// Chapters of ten articles of two paragraphs; each article defines one
// abbreviation for its chapter (以下この章において) and one for itself and
// the two articles after it (以下第N条から第N+2条までにおいて), and both
// paragraphs use them: 2 × N definitions whose scopes are judged by range
// and heading, over 2 × N paragraphs. Work per paragraph stays level as N
// grows when such scopes cost linear work. Peer: the same text without the
// definitions (the notes left out).
std::string range_and_chapter_definitions_text(int articles, bool defined) {
  std::string text;
  for (int n = 1; n <= articles; ++n) {
    const std::string k = law_links_bench::kanji(n);
    if (n % 10 == 1) text += "第" + law_links_bench::kanji(n / 10 + 1) + "章　第" + law_links_bench::kanji(n / 10 + 1) + "の事項\n";
    const std::string chapter_note = defined ? "（以下この章において「甲" + k + "」という。）" : "";
    const std::string range_note =
        defined ? "（以下第" + k + "条から第" + law_links_bench::kanji(n + 2) + "条までにおいて「乙" + k + "」という。）" : "";
    text += "第" + k + "条　地方自治法" + chapter_note + "及び地方自治法" + range_note + "の規定により、甲" + k + "及び乙" + k +
            "の事項を定める。\n";
    text += "２　前項の事項は、甲" + k + "及び乙" + k + "の例による。\n";
  }
  return text;
}

void parse_range_and_chapter_definitions(benchmark::State& state, bool defined) {
  const law_links::front::LinkEngine& engine = fixture_engine(state);
  const std::string text = range_and_chapter_definitions_text(static_cast<int>(state.range(0)), defined);
  std::pair<std::size_t, std::size_t> counted;
  for (auto _ : state) counted = parse_fixture_text(engine, text);
  state.counters["paragraphs/s"] = benchmark::Counter(
      static_cast<double>(counted.first) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["links"] = static_cast<double>(counted.second);
}
void BM_ParseRangeAndChapterDefinitions(benchmark::State& state) { parse_range_and_chapter_definitions(state, true); }
BENCHMARK(BM_ParseRangeAndChapterDefinitions)
    ->Arg(1250)
    ->Arg(2500)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond);
void BM_ParseRangeAndChapterPeer_NoDefinitions(benchmark::State& state) {
  parse_range_and_chapter_definitions(state, false);
}
BENCHMARK(BM_ParseRangeAndChapterPeer_NoDefinitions)->Arg(1250)->Arg(5000)->Unit(benchmark::kMillisecond);

// N articles, each defining the one name 法 for itself (以下この条において)
// and citing 法第一条 twice: a use finds the name's definition in force among
// all started so far. Peer: the same text without the notes.
std::string one_name_per_article_text(int articles, bool defined) {
  std::string text;
  for (int n = 1; n <= articles; ++n)
    text += "第" + law_links_bench::kanji(n) + "条　地方自治法" + (defined ? "（以下この条において「法」という。）" : "") +
            "法第一条及び法第二条の規定による。\n";
  return text;
}

void parse_one_name_per_article(benchmark::State& state, bool defined) {
  const law_links::front::LinkEngine& engine = fixture_engine(state);
  const std::string text = one_name_per_article_text(static_cast<int>(state.range(0)), defined);
  std::pair<std::size_t, std::size_t> counted;
  for (auto _ : state) counted = parse_fixture_text(engine, text);
  state.counters["paragraphs/s"] = benchmark::Counter(
      static_cast<double>(counted.first) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["links"] = static_cast<double>(counted.second);
}
void BM_ParseOneNameDefinedPerArticle(benchmark::State& state) { parse_one_name_per_article(state, true); }
BENCHMARK(BM_ParseOneNameDefinedPerArticle)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond);
void BM_ParseOneNamePeer_NoDefinitions(benchmark::State& state) { parse_one_name_per_article(state, false); }
BENCHMARK(BM_ParseOneNamePeer_NoDefinitions)->Arg(2500)->Arg(10000)->Unit(benchmark::kMillisecond);

// A field of this process's status in KiB ("VmRSS", "VmHWM").
long own_status_kb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  return -1;
}

// Parses `text` as one paragraph of the fixture's ordinance; counters: the
// growth of the process's peak resident memory during the parse (its
// high-water mark lowered to the present first, after the allocator gave
// back what it held free) in MiB, and that growth per byte of text.
void parse_measuring_peak(benchmark::State& state, const std::string& text) {
  const law_links::front::LinkEngine& engine = fixture_engine(state);
  parse_fixture_text(engine, "第一条　第一条");  // what every parse builds once is not the text's
  long grown_kb = 0;
  std::pair<std::size_t, std::size_t> counted;
  for (auto _ : state) {
    state.PauseTiming();
    platform::memory::release_free_memory();  // what earlier work freed leaves the resident set
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = own_status_kb("VmRSS");
    state.ResumeTiming();
    counted = parse_fixture_text(engine, text);
    grown_kb = std::max(grown_kb, own_status_kb("VmHWM") - before);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["peak_grew_MiB"] = static_cast<double>(grown_kb) / 1024.0;
  state.counters["peak_per_text_byte"] = static_cast<double>(grown_kb) * 1024.0 / static_cast<double>(text.size());
  state.counters["links"] = static_cast<double>(counted.second);
}

std::string repeated(std::string_view unit, std::size_t times) {
  std::string text = "第一条　";
  for (std::size_t k = 0; k < times; ++k) text += unit;
  return text;
}

// One paragraph of 200,000 references to an article the text does not hold
// (3.5 MB): every link goes, the reply is the text. What the parse holds on
// the way is the figure.
void BM_ParseMissingArticleReferences(benchmark::State& state) {
  parse_measuring_peak(state, repeated("第九十九条、", 200000));
}
BENCHMARK(BM_ParseMissingArticleReferences)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same references with a 同条 at the end, which looks back over every
// link before it: of the links leaving the walk early, the last of each kind
// stays within its reach.
void BM_ParseMissingArticleReferencesThenSameArticle(benchmark::State& state) {
  parse_measuring_peak(state, repeated("第九十九条、", 200000) + "同条");
}
BENCHMARK(BM_ParseMissingArticleReferencesThenSameArticle)->Unit(benchmark::kMillisecond)->Iterations(3);

// Peer: a paragraph of the same length without references.
void BM_ParsePlainTextPeer_SameLength(benchmark::State& state) {
  parse_measuring_peak(state, repeated("あいうえお、", 200000));
}
BENCHMARK(BM_ParsePlainTextPeer_SameLength)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

namespace {

// One paragraph dense with words that look back over the links before them
// (同法, 同条, 同項, 同号) or grow the link of the token before them
// (別表第一第三条), `units` of them. Linear work keeps the bytes per second
// level from 1× to 4× the units.
enum class LookBack { SameLaw, SameLawSameProvision, SameProvision, AnnexArticle };

std::string look_back_paragraph(LookBack shape, std::size_t units) {
  // An article paragraph: its head, then the unit over and over.
  const auto article = [](std::string_view head, std::string_view unit, std::size_t times) {
    return std::string("第一条　") + std::string(head) + repeated(unit, times).substr(std::strlen("第一条　"));
  };
  switch (shape) {
    case LookBack::SameLaw:
      // Every 同法 finds 地方自治法 at the front of the paragraph.
      return article("地方自治法第一条、", "同法第二条、", units);
    case LookBack::SameLawSameProvision:
      // No law before them: every 同法 and every 同条 finds nothing.
      return repeated("同法同条、", units);
    case LookBack::SameProvision: return article("第二条第三項第四号、", "同条、同項、同号、第五条、", units / 4);
    case LookBack::AnnexArticle: return repeated("別表第一第三条、", units) + "同条";
  }
  return {};
}

void parse_look_back(benchmark::State& state, LookBack shape) {
  const law_links::front::LinkEngine& engine = fixture_engine(state);
  const std::string text = look_back_paragraph(shape, static_cast<std::size_t>(state.range(0)));
  std::pair<std::size_t, std::size_t> counted;
  for (auto _ : state) counted = parse_fixture_text(engine, text);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["links"] = static_cast<double>(counted.second);
}

void BM_ParseLookBack_SameLaw(benchmark::State& state) { parse_look_back(state, LookBack::SameLaw); }
BENCHMARK(BM_ParseLookBack_SameLaw)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
void BM_ParseLookBack_SameLawSameProvision(benchmark::State& state) {
  parse_look_back(state, LookBack::SameLawSameProvision);
}
BENCHMARK(BM_ParseLookBack_SameLawSameProvision)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
void BM_ParseLookBack_SameProvision(benchmark::State& state) { parse_look_back(state, LookBack::SameProvision); }
BENCHMARK(BM_ParseLookBack_SameProvision)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);
void BM_ParseLookBack_AnnexArticle(benchmark::State& state) { parse_look_back(state, LookBack::AnnexArticle); }
BENCHMARK(BM_ParseLookBack_AnnexArticle)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Peer: a paragraph of plain text as long as the 同法 one.
void BM_ParseLookBackPeer_PlainText(benchmark::State& state) {
  const law_links::front::LinkEngine& engine = fixture_engine(state);
  const std::size_t bytes = look_back_paragraph(LookBack::SameLaw, static_cast<std::size_t>(state.range(0))).size();
  const std::string text = repeated("あいうえお、", bytes / 18);
  for (auto _ : state) parse_fixture_text(engine, text);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseLookBackPeer_PlainText)->Arg(5000)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// Brackets nested `depth` deep, each opened after a reference and closed
// before a paragraph number that refers back to it (第二条（…）第二項): each
// such number finds the link of the reference before its bracket past every
// link inside, and the link of each open bracket's reference is held until
// its bracket closes. Linear work keeps the bytes per second level from 1×
// to 16×; the peak's growth per byte of text stays level too.
void BM_ParseNestedBracketsOfReferences(benchmark::State& state) {
  const auto depth = static_cast<std::size_t>(state.range(0));
  parse_measuring_peak(state, repeated("第二条（", depth) + "第三条" + repeated("）第二項", depth).substr(std::strlen("第一条　")));
}
BENCHMARK(BM_ParseNestedBracketsOfReferences)->Arg(12500)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

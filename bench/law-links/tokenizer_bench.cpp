// The article-text tokenizer walking paragraphs as the article-text parser
// does (one merged token after another): the lines of a generated ordinance,
// and single long paragraphs dense with notations. The peer reads every
// notation candidate whole, as the notation reader would without being given
// prefixes of it: the cost the prefixes save on long runs without kana.
#include <benchmark/benchmark.h>

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bench/law-links/ordinance.hpp"
#include "law-links/engine/article_text_helpers.hpp"
#include "law-links/engine/article_text_parser.hpp"
#include "law-links/engine/article_text_tokenizer.hpp"
#include "law-links/engine/string_util.hpp"
#include "law-links/numerals/text_util.hpp"

namespace {

using namespace law_links;

// A config with one municipality, whose code matches the config's own. 同法, 及び, 又は and ただし書 occur
// in the generated ordinance, so a walk meets configured words; 前段, 後段 and この限りでない do not occur in
// it.
config::Config bench_config() {
  config::Config c;
  c.municipality_code = "A";
  config::Municipality j;
  j.municipality_code = "A";
  j.citation_words.same_law_words = {{"同法", {"法律"}, {"法"}}};
  j.citation_words.conjunctions = {{"及び", "A", "and"}, {"又は", "B", "or"}};
  j.parser_setting.suffix_list = config::TextList{"ただし書", "前段", "後段"};
  j.parser_setting.recognise_current_references = true;
  j.exclude_word_list = config::TextList{"この限りでない"};
  c.municipality_list.push_back(std::move(j));
  return c;
}

// Members are initialised in the order declared, and the parser's initialiser names the ones above
// it, so it has to stay last.
struct Engine {
  config::Config config = bench_config();
  std::optional<std::string> law_code;
  NumberingStyle style = NumberingStyle::Other;
  std::vector<numerals::position_key::PositionKey> free_text_keys;
  std::vector<ParagraphInfo> paragraphs;
  target_checker::TargetChecker checker;
  article_text_parser::ArticleTextParser parser{config, law_code, style, free_text_keys, paragraphs, checker};
};

// Tokens of one walk over the text.
std::size_t walk(Engine& e, std::string_view text, std::span<const Link> links = {}) {
  const LinkedText source{text, links};
  // One engine serves many texts, so the parser is prepared for this one before its first token is
  // asked for.
  e.parser.prepare_paragraph(source, e.style);
  const auto offsets = article_text_helpers::offset_table(text);
  std::size_t tokens = 0;
  // p counts characters, and the table has a closing entry for the end of the text: three kanji
  // give 0, 3, 6, 9 and p stops after 2. Adding to p, not subtracting from the size, keeps an
  // empty table from wrapping round.
  for (std::size_t p = 0; p + 1 < offsets.size();) {
    const auto t = article_text_tokenizer::next_token_merged(e.parser, source, p, offsets);
    if (!t) break;
    ++tokens;
    // The token's length is in characters too, and is all that moves the walk on.
    p += t->length;
  }
  return tokens;
}

// Kinds of long paragraph.
enum Kind { kSentences, kKanjiRun, kOrdinalMarkRun };

// The last two kinds repeat a unit without kana, so the paragraph is one unbroken run. Units are
// added whole: 64 KiB of 第 is 21,846 marks, or 65,538 bytes.
std::string long_paragraph(Kind kind, std::size_t bytes) {
  if (kind == kSentences) return law_links_bench::reference_dense_paragraph(bytes);
  std::string out;
  while (out.size() < bytes) out += kind == kKanjiRun ? "第一条第二項規定" : "第";
  return out;
}

void BM_WalkOrdinance(benchmark::State& state) {
  const std::vector<std::string> lines = law_links_bench::ordinance_lines(30, law_links_bench::Citing::Articles);
  std::size_t bytes = 0;
  for (const auto& l : lines) bytes += l.size();
  // Built once outside the timed loop, so the measurement covers walking the lines, not setting up
  // the parser.
  Engine e;
  for (auto _ : state) {
    std::size_t tokens = 0;
    for (const auto& l : lines) tokens += walk(e, l);
    benchmark::DoNotOptimize(tokens);
  }
  state.counters["paragraphs"] = static_cast<double>(lines.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WalkOrdinance)->Unit(benchmark::kMillisecond);

void BM_WalkLongParagraph(benchmark::State& state) {
  // The kind travels as a plain integer argument, so the enum's order decides the number shown in
  // the benchmark's name.
  const auto kind = static_cast<Kind>(state.range(0));
  const std::string text = long_paragraph(kind, static_cast<std::size_t>(state.range(1)));
  Engine e;
  for (auto _ : state) benchmark::DoNotOptimize(walk(e, text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WalkLongParagraph)
    ->ArgsProduct({{kSentences, kKanjiRun, kOrdinalMarkRun}, {64 << 10, 1 << 20}})
    ->Unit(benchmark::kMillisecond);

// The dense paragraph with a law link every 200 characters, as the first
// pass leaves them: each position looks through the paragraph's links.
void BM_WalkLongParagraphWithLinks(benchmark::State& state) {
  const std::string text = long_paragraph(kSentences, static_cast<std::size_t>(state.range(0)));
  const std::size_t chars = numerals::text_util::char_count(text);
  std::vector<Link> links;
  // Links are placed by count, not where a law title stands in the text; they are in ascending
  // order and never overlap. The bound keeps each inside the text: 64 KiB gives 21,964 characters
  // and 110 links, the last at 21,900.
  for (std::size_t at = 100; at + 5 < chars; at += 200) {
    Link l;
    l.link_type = LinkType::LawTitle;
    l.offset = at;
    l.length = 5;
    links.push_back(l);
  }
  Engine e;
  for (auto _ : state) benchmark::DoNotOptimize(walk(e, text, links));
  state.counters["links"] = static_cast<double>(links.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WalkLongParagraphWithLinks)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// The peer: at every 第 the whole run of kanji-like characters is read.
void BM_WholeCandidatePeer(benchmark::State& state) {
  const auto kind = static_cast<Kind>(state.range(0));
  const std::string text = long_paragraph(kind, static_cast<std::size_t>(state.range(1)));
  // The table is made once here, whereas walk builds its own on each call, inside the timed loop;
  // keep that in mind when comparing the two.
  const auto offsets = article_text_helpers::offset_table(text);
  article_notation::NotationReader reader;
  for (auto _ : state) {
    std::size_t found = 0;
    for (std::size_t p = 0; p + 1 < offsets.size();) {
      if (!article_text_helpers::is_ordinal_mark_at(text, offsets, p)) {
        ++p;
        continue;
      }
      std::size_t run = p;
      while (run + 1 < offsets.size()) {
        const char32_t c = numerals::text_util::char_at(text, offsets[run]).cp;
        // の and ノ carry the run on whatever class kana_class gives them; any other character needs
        // class 2.
        if (c != U'の' && c != U'ノ' && utils::string_util::kana_class(c) != 2) break;
        ++run;
      }
      const std::string_view candidate = std::string_view(text).substr(offsets[p], offsets[run] - offsets[p]);
      // Only a match starting at the mark itself counts, and the walk then jumps past it.
      // Otherwise it moves one character, so a later mark in the same run is read again as a
      // candidate of its own.
      if (reader.parse(candidate, ProvisionLevel::None, HeadingLevel::None) && reader.match_start == 0 &&
          reader.match_length > 0) {
        ++found;
        p += reader.match_length;
      } else {
        ++p;
      }
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
// When marks in one long run fail to match, each rescans the rest of it, so the work can grow with
// the square of the size: four times the bytes, up to sixteen times the reading. The 64 KiB size
// is the one shared with BM_WalkLongParagraph.
BENCHMARK(BM_WholeCandidatePeer)
    ->ArgsProduct({{kSentences, kKanjiRun, kOrdinalMarkRun}, {16 << 10, 64 << 10}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

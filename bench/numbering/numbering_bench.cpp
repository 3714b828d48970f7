// Paragraphs per second of the /find-numberings work (references,
// classifications and own numbers) over a generated contract, on one thread
// and on all threads of the data-parallel pool.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "numbering-matcher/entry.hpp"
#include "platform/runtime/parallel.hpp"

namespace {

using namespace numbering_matcher;

// Builds made-up Japanese and English contracts as lists of paragraphs, each with its text and the
// numbering it stands under, and times number_paragraph over them. Each contract benchmark keeps
// its contract in a static local and passes it to one_thread or all_threads, which send each
// paragraph through run and store the result at the paragraph's own index. BM_LongParagraph skips
// the generators and grows a single paragraph instead, to show how the cost rises with length.
struct Paragraph {
  std::string id;
  std::string text;
  // Headings and English body paragraphs fill in the article only; Japanese body paragraphs add
  // the paragraph level.
  Numbering context;
};

// The number is not parsed from the label, so callers must pass a matching pair, such as "第3条"
// with 3.
NumberingBranch level(std::string text, std::int32_t num, bool is_article) {
  return NumberingBranch{{std::move(text), num}, std::nullopt, is_article};
}

// A Japanese service agreement: article headings, numbered paragraphs and
// items, with direct, relative, listed and external references and plain
// sentences.
std::vector<Paragraph> japanese_contract() {
  static const char* const kTitles[] = {"目的", "定義", "業務の委託", "委託料", "支払条件", "報告", "再委託",
                                        "秘密保持", "個人情報", "知的財産権", "損害賠償", "契約解除"};
  std::vector<Paragraph> out;
  const int articles = 45;
  for (int a = 1; a <= articles; ++a) {
    Numbering heading;
    heading.article = level("第" + std::to_string(a) + "条", a, true);
    out.push_back({"p" + std::to_string(out.size()),
                   "第" + std::to_string(a) + "条（" + kTitles[a % 12] + "）", heading});
    // Gives 3, 4 or 5 paragraphs in turn, so 45 articles make 180 body paragraphs and 45 headings,
    // 225 entries in all.
    const int paragraphs = 3 + a % 3;
    for (int k = 1; k <= paragraphs; ++k) {
      // Starts from a fresh copy of the heading, so one paragraph's level never reaches the next
      // and the copy can be moved from below.
      Numbering ctx = heading;
      ctx.paragraph = level("第" + std::to_string(k) + "項", k, false);
      // Stays within 1 to 45, so the reference names an article that exists: a = 1, k = 1 gives 9.
      // It can also name its own article, as a = 7, k = 2 gives 7.
      const int other = (a * 7 + k) % articles + 1;
      std::string text;
      switch ((a + k) % 6) {
        case 0:
          text = "甲は、第" + std::to_string(other) + "条第2項に定める義務を履行し、乙に対しその結果を書面により報告するものとする。";
          break;
        case 1:
          text = "前条の規定にかかわらず、乙は、本条第1項及び第3項に従い、甲の事前の書面による承諾を得なければならない。";
          break;
        case 2:
          // Relative references mixed with one into an attachment. Article 1 takes this text for
          // its first paragraph, where 前項 has no earlier paragraph to point to.
          text = "前項第2号の場合には、同条第1項を準用する。ただし、別紙第1条に定める事項についてはこの限りでない。";
          break;
        case 3:
          text = "本契約の当事者は、本契約に定めのない事項又は本契約の解釈に疑義が生じた事項については、誠実に協議の上解決する。";
          break;
        case 4:
          // Opens with an item label of its own, although the context already holds paragraph k,
          // and ends with a reference to a statute rather than to this contract.
          text = "(" + std::to_string(k) + ") 第" + std::to_string(other) + "条第1項第3号、第4号及び第5号に掲げる事項並びに法律第12条に基づく届出";
          break;
        default:
          text = "委託料は、毎月末日締め翌月末日払いとし、乙の指定する銀行口座に振り込む方法により支払う。振込手数料は甲の負担とする。";
          break;
      }
      out.push_back({"p" + std::to_string(out.size()), std::move(text), std::move(ctx)});
    }
  }
  return out;
}

std::vector<Paragraph> english_contract() {
  std::vector<Paragraph> out;
  for (int a = 1; a <= 40; ++a) {
    Numbering heading;
    heading.article = level("Section " + std::to_string(a), a, true);
    out.push_back({"e" + std::to_string(out.size()), "Section " + std::to_string(a) + " Obligations", heading});
    for (int k = 1; k <= 5; ++k) {
      std::string text;
      // Five consecutive values of k reach each case exactly once per section, so the mix of texts
      // is the same in all 40 sections.
      switch ((a + k) % 5) {
        case 0:
          text = "Subject to Sections " + std::to_string(a % 9 + 1) + ".1, " + std::to_string(a % 9 + 1) +
                 ".3 and 4.2(b), the Supplier shall deliver the Goods in accordance with Exhibit A.";
          break;
        case 1:
          text = "Notwithstanding the preceding Section, nothing in Section 5 of the Securities Act shall limit this Section.";
          break;
        case 2:
          text = "The Buyer shall pay all undisputed invoices within thirty days after receipt thereof.";
          break;
        case 3:
          text = "(a) as provided in clause (b) of Section 7 and Article IV of the Supply Agreement;";
          break;
        default:
          text = "Each party shall keep the Confidential Information strictly confidential and shall not disclose it.";
          break;
      }
      out.push_back({"e" + std::to_string(out.size()), std::move(text), heading});
    }
  }
  return out;
}

// The input points into p, so p must outlive the call. The third argument is false here but true
// in BM_LongParagraph, so the two sets of times do not measure the same work.
ParagraphNumberings run(const Paragraph& p, Locale locale) {
  ParagraphInput in{.id = p.id, .text = p.text, .context = &p.context, .parse_branch = true};
  return number_paragraph(in, locale, false, true, nullptr);
}

void one_thread(benchmark::State& state, const std::vector<Paragraph>& paragraphs, Locale locale) {
  // Sized once outside the timed loop; later rounds overwrite the same slots, so replacing the
  // previous results is part of the time.
  std::vector<ParagraphNumberings> results(paragraphs.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < paragraphs.size(); ++i) results[i] = run(paragraphs[i], locale);
    benchmark::DoNotOptimize(results.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * paragraphs.size()));
  state.counters["paragraphs"] = static_cast<double>(paragraphs.size());
}

void all_threads(benchmark::State& state, const std::vector<Paragraph>& paragraphs, Locale locale) {
  std::vector<ParagraphNumberings> results(paragraphs.size());
  for (auto _ : state) {
    // Each index writes only its own slot and the vector is never resized, so no lock is needed.
    // This relies on parallel_for returning only after every index is done, since the lambda
    // captures locals by reference.
    platform::runtime::parallel_for(paragraphs.size(), [&](std::size_t i) { results[i] = run(paragraphs[i], locale); });
    benchmark::DoNotOptimize(results.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * paragraphs.size()));
}

void BM_JapaneseContract_OneThread(benchmark::State& state) {
  // Static because the library may call this function several times while it settles the iteration
  // count; the contract is then built only once, outside the timed loop.
  static const auto paragraphs = japanese_contract();
  one_thread(state, paragraphs, Locale::Auto);
}

void BM_JapaneseContract_AllThreads(benchmark::State& state) {
  static const auto paragraphs = japanese_contract();
  all_threads(state, paragraphs, Locale::Auto);
}

void BM_EnglishContract_OneThread(benchmark::State& state) {
  static const auto paragraphs = english_contract();
  one_thread(state, paragraphs, Locale::Auto);
}

void BM_EnglishContract_AllThreads(benchmark::State& state) {
  static const auto paragraphs = english_contract();
  all_threads(state, paragraphs, Locale::Auto);
}

// One paragraph made of a unit repeated range(0) times, with references,
// strict filtering, classifications and its own number asked for. Every
// finder and exclusion step is linear in the paragraph's length, so the time
// per unit stays flat as the paragraph grows (the reported complexity is N).
void BM_LongParagraph(benchmark::State& state, std::string_view unit) {
  std::string text;
  const auto n = static_cast<std::size_t>(state.range(0));
  text.reserve(unit.size() * n);
  for (std::size_t i = 0; i < n; ++i) text += unit;
  Numbering context;
  // The same context serves the Japanese units too, so only the text differs between the captured
  // cases.
  context.article = level("Section 1", 1, true);
  context.paragraph = level("1", 1, false);
  const ParagraphInput in{.id = "p", .text = text, .context = &context, .parse_branch = true};
  for (auto _ : state) {
    auto result = number_paragraph(in, Locale::Auto, true, true, nullptr);
    benchmark::DoNotOptimize(result);
  }
  // Gives the library the N against which Complexity() fits the measured times.
  state.SetComplexityN(state.range(0));
  state.counters["units"] = static_cast<double>(n);
}

}  // namespace

// At 7 bytes a unit, 8,000 units make a paragraph of 56,000 bytes.
BENCHMARK_CAPTURE(BM_LongParagraph, ja_article_marks, std::string_view("第1条"))
    ->RangeMultiplier(2)->Range(1000, 8000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK_CAPTURE(BM_LongParagraph, ja_listed_paragraphs, std::string_view("第1条第1項及び第2項、同条第3項"))
    ->RangeMultiplier(2)->Range(1000, 8000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK_CAPTURE(BM_LongParagraph, en_sections, std::string_view("Section 1 "))
    ->RangeMultiplier(2)->Range(1000, 8000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK_CAPTURE(BM_LongParagraph, en_sections_same, std::string_view("Sections 1 and 2 of the same Section "))
    ->RangeMultiplier(2)->Range(1000, 8000)->Unit(benchmark::kMillisecond)->Complexity();
// No parenthesis is ever closed, so a search for the closing one that ran to the end from each
// opening would show up here as quadratic time.
BENCHMARK_CAPTURE(BM_LongParagraph, en_open_parentheses, std::string_view("Section 1 ("))
    ->RangeMultiplier(2)->Range(1000, 8000)->Unit(benchmark::kMillisecond)->Complexity();

BENCHMARK(BM_JapaneseContract_OneThread)->Unit(benchmark::kMillisecond);
// Real time is needed because the default clock counts the calling thread's processor time and
// would miss work done on the pool's other threads.
BENCHMARK(BM_JapaneseContract_AllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EnglishContract_OneThread)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnglishContract_AllThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

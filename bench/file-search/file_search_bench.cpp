// File search throughput over a generated tree of office and text files,
// on one thread and on all threads of the data-parallel pool.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "file-search/search.hpp"
#include "platform/runtime/parallel.hpp"
#include "platform/zip/archive.hpp"

namespace {

namespace fs = std::filesystem;
using namespace file_search;

// Measures file search at three levels: whole searches over a generated tree, the folder walk
// alone, and the matcher or keyword filter on text in memory. The tree is built on first use from
// fixed seeds, shared by the benchmarks that need files, and deleted when the program ends. The
// in-memory benchmarks make their own text and never touch the disk. The searched term is not
// among the filler words, so it occurs only where the generator plants it.
constexpr int kFolders = 40;
constexpr int kFilesPerFolder = 75;  // 3000 files

// No entry contains a character of 損害賠償, so joining entries at random cannot form the searched
// term by accident. Adding a word with those characters would disturb both the hit counts and the
// no-match benchmark.
const char* const kWords[] = {"契約", "甲", "乙", "本契約", "第一条", "当事者", "の", "は", "を", "に", "agreement",
                              "party", "shall", "terms", "payment", "notice", "、", "。", "及び", "又は"};

// Joins randomly drawn entries with no spaces between them. The generator comes by reference, so
// each call continues its sequence and sentences differ.
std::string sentence(std::mt19937& rng, int words) {
  std::string s;
  // Both bounds are inclusive, hence the minus one.
  std::uniform_int_distribution<int> pick(0, std::size(kWords) - 1);
  for (int i = 0; i < words; ++i) s += kWords[pick(rng)];
  return s;
}

// Writes the named parts as one archive, which is all the office formats need here. A failure
// throws, so the benchmarks don't run on an incomplete tree.
void write_zip(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& parts) {
  std::vector<platform::zip::NewEntry> entries;
  for (const auto& [name, data] : parts) entries.push_back({name, data});
  const auto written = platform::zip::write_archive_file(path, entries);
  if (!written) throw std::runtime_error(written.error());
}

// One tree for the whole program, removed at exit.
struct Tree {
  fs::path root;
  std::uint64_t bytes = 0;
  int files = 0;

  Tree() {
    // mkdtemp replaces the trailing X characters in place, so it needs a writable string; the
    // unique name keeps concurrent runs apart.
    std::string templ = (fs::temp_directory_path() / "file-search-bench-XXXXXX").string();
    root = ::mkdtemp(templ.data());
    // The fixed seed gives the same choices in every run, so results can be compared.
    std::mt19937 rng(7);
    for (int f = 0; f < kFolders; ++f) {
      const fs::path folder = root / ("folder" + std::to_string(f));
      fs::create_directories(folder);
      for (int i = 0; i < kFilesPerFolder; ++i) {
        // Yields 40 to 119 paragraphs, so file sizes vary.
        const int paragraphs = 40 + static_cast<int>(rng() % 80);
        // Grouping by four keeps the flag independent of i % 4, which picks the file kind: it is
        // true for i from 0 to 3, false from 4 to 11, and true again from 12 to 15.
        const bool hit = (i / 4) % 3 == 0;  // every kind of file has hits
        fs::path file;
        switch (i % 4) {
          case 0: {
            std::string xml = "<w:document xmlns:w=\"w\"><w:body>";
            for (int p = 0; p < paragraphs; ++p) {
              // Each paragraph has two runs. The term goes at the end of the second run of the
              // middle paragraph, so a search has to read about half of the document to reach it.
              xml += "<w:p><w:r><w:t>" + sentence(rng, 12) + "</w:t></w:r><w:r><w:t>" + sentence(rng, 8) +
                     (hit && p == paragraphs / 2 ? "損害賠償" : "") + "</w:t></w:r></w:p>";
            }
            xml += "</w:body></w:document>";
            file = folder / ("doc" + std::to_string(i) + ".docx");
            write_zip(file, {{"word/document.xml", xml}});
            break;
          }
          case 1: {
            std::string sst = "<sst>";
            for (int p = 0; p < paragraphs; ++p) sst += "<si><t>" + sentence(rng, 6) + "</t></si>";
            // A line break splits the term here, unlike in the other kinds of file.
            if (hit) sst += "<si><t>損害\n賠償</t></si>";
            sst += "</sst>";
            std::string sheet = "<worksheet><sheetData>";
            // A cell of type s holds an index into the shared strings, counted from zero, so row r
            // shows the string written r-th.
            for (int r = 0; r < paragraphs; ++r) sheet += "<row><c t=\"s\"><v>" + std::to_string(r) + "</v></c></row>";
            sheet += "</sheetData></worksheet>";
            file = folder / ("book" + std::to_string(i) + ".xlsx");
            write_zip(file, {{"xl/sharedStrings.xml", sst}, {"xl/worksheets/sheet1.xml", sheet}});
            break;
          }
          case 2: {
            std::vector<std::pair<std::string, std::string>> parts;
            // The paragraphs are shared among four slides with the remainder dropped: 41 gives 10
            // per slide, 40 in all.
            for (int s = 0; s < 4; ++s) {
              std::string xml = "<p:sld xmlns:p=\"p\" xmlns:a=\"a\"><p:txBody>";
              for (int p = 0; p < paragraphs / 4; ++p) xml += "<a:p><a:r><a:t>" + sentence(rng, 10) + "</a:t></a:r></a:p>";
              xml += "</p:txBody></p:sld>";
              parts.emplace_back("ppt/slides/slide" + std::to_string(s + 1) + ".xml", std::move(xml));
            }
            file = folder / ("deck" + std::to_string(i) + ".pptx");
            write_zip(file, parts);
            break;
          }
          default: {
            std::string text;
            for (int p = 0; p < paragraphs; ++p) text += sentence(rng, 20) + "\r\n";
            if (hit) text += "損害賠償\r\n";
            file = folder / ("note" + std::to_string(i) + ".txt");
            // The stream is a temporary, closed at the end of this statement, so the size taken
            // below covers everything written. Binary mode keeps the \r\n as it is.
            std::ofstream(file, std::ios::binary) << text;
          }
        }
        // Counts the size on disk, which for office files is that of the archive rather than of
        // the XML inside it. Search rates are based on this figure.
        bytes += fs::file_size(file);
        ++files;
      }
    }
  }
  ~Tree() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, which a destructor must not do.
    fs::remove_all(root, ec);
  }
};

const Tree& tree() {
  static const Tree t;
  return t;
}

// Arg: threads (0 = the caller and all of the process's pool).
void BM_SearchTree(benchmark::State& state) {
  const Tree& t = tree();
  platform::runtime::ParallelPool& shared = platform::runtime::ParallelPool::shared();
  std::optional<platform::runtime::ParallelPool> own;
  // The calling thread takes part in the work, so a pool holds one worker fewer than the threads
  // asked for: an argument of 1 gives a pool with none. An argument of 0 leaves the optional empty
  // and uses the shared pool.
  if (state.range(0) != 0) own.emplace(static_cast<std::size_t>(state.range(0) - 1));
  platform::runtime::ParallelPool& pool = own ? *own : shared;
  // Adds the caller back, so the counter shows the threads at work.
  const auto threads = static_cast<double>(pool.thread_count() + 1);
  const std::vector<std::string> roots{t.root.string()};
  SearchOptions options;
  options.max_depth = 2;
  options.case_insensitive = state.range(1) != 0;
  const CancelCheck never = [] { return false; };
  std::size_t hits = 0;
  for (auto _ : state) {
    auto outcome = search_files("損害賠償", roots, options, never, {}, pool);
    const SearchOutput& out = *outcome;
    // Reset on each pass, so the counter reports the hits of one search and not a total that grows
    // with the iterations.
    hits = 0;
    for (const auto& r : out.results) hits += r.first_match.has_value();
    benchmark::DoNotOptimize(hits);
  }
  state.counters["threads"] = threads;
  state.counters["hits"] = static_cast<double>(hits);
  // The file count is for one pass; this flag multiplies it by the iterations before dividing by
  // the time.
  state.counters["files/s"] = benchmark::Counter(t.files, benchmark::Counter::kIsIterationInvariantRate);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.bytes));
}
// Arguments are threads and case folding. Real time is used because the main thread's processor
// time would leave out the work done on the pool.
BENCHMARK(BM_SearchTree)->Args({1, 0})->Args({0, 0})->Args({0, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

// The folder walk alone (serial), for the share of the run it takes.
void BM_CollectFiles(benchmark::State& state) {
  const Tree& t = tree();
  const std::vector<std::string> roots{t.root.string()};
  const std::vector<std::string> include{"**/*.docx", "**/*.xlsx", "**/*.pptx", "**/*.txt"};
  // Patterns for temporary and lock files. The tree has none, so they cost matching time without
  // removing anything.
  const std::vector<std::string> exclude{"**/~$*", "**/.~*"};
  const CancelCheck never = [] { return false; };
  for (auto _ : state) benchmark::DoNotOptimize(collect_files(roots, include, exclude, 2, true, never));
  state.counters["files/s"] = benchmark::Counter(t.files, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CollectFiles)->Unit(benchmark::kMillisecond);

// The matcher alone over a text without a match: 8 MiB, and 100 kB (a
// typical file, which stays in the processor's cache once read).
void BM_FindNoMatch(benchmark::State& state) {
  std::mt19937 rng(3);
  std::string text;
  while (text.size() < static_cast<std::size_t>(state.range(1))) text += sentence(rng, 20) + "\n\n";
  // Compiled before the loop, so only the search is timed.
  auto compiled = SearchPattern::compile("損害賠償", state.range(0) != 0);
  const SearchPattern& pattern = *compiled;
  for (auto _ : state) benchmark::DoNotOptimize(find_first_match(text, pattern));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FindNoMatch)->Args({0, 8 << 20})->Args({1, 8 << 20})->Args({0, 100000})->Unit(benchmark::kMillisecond);

// A long pattern of one repeated word over a text of that word: partial
// matches are alive at every byte. Arg: pattern length in characters; the
// rate should not fall as it grows.
void BM_FindLongRepetitivePattern(benchmark::State& state) {
  std::string text;
  while (text.size() < (4u << 20)) text += "契約";
  std::string search;
  // Each repeat adds two characters, so an argument of 10 gives five repeats, and the closing
  // character below makes 11 in all.
  for (std::int64_t i = 0; i < state.range(0) / 2; ++i) search += "契約";
  // This character never occurs in the text, so the pattern fails only at its last step and the
  // whole text is scanned.
  search += "書";
  auto compiled = SearchPattern::compile(search, false);
  const SearchPattern& pattern = *compiled;
  for (auto _ : state) benchmark::DoNotOptimize(find_first_match(text, pattern));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FindLongRepetitivePattern)->Arg(10)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond);

// Keyword exclusion with case folding: lower-cases the whole text once.
void BM_KeywordsCaseInsensitive(benchmark::State& state) {
  std::mt19937 rng(5);
  std::string text;
  while (text.size() < (8u << 20)) text += sentence(rng, 20) + "\n";
  // Neither keyword occurs in the generated text, so the filter cannot stop early at a hit.
  const std::vector<std::string> keywords{"CONFIDENTIAL", "社外秘"};
  const KeywordFilter filter(keywords, true);
  for (auto _ : state) benchmark::DoNotOptimize(filter.excludes(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_KeywordsCaseInsensitive)->Unit(benchmark::kMillisecond);

}  // namespace

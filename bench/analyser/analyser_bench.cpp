// Throughput of the Japanese analyser on several MB of non-repeating
// contract-like text (line by line, and as one two-million-character line),
// beside `wc -m` over the same file as the floor of a byte scan; and the cost
// of unpacking and loading the embedded dictionary.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../lint/contract.hpp"
#include "../rate_reporter.hpp"
#include "lint/tokenizer/lattice/japanese_tokenizer.hpp"
#include "japanese-analyser/binary.hpp"
#include "japanese-analyser/embedded.hpp"
#include "japanese-analyser/lattice.hpp"
#include "japanese-analyser/native.hpp"

namespace {

constexpr std::size_t kProseBytes = std::size_t{6} << 20;
constexpr std::size_t kLongLineChars = 2000000;

// Several MB of contract-like prose in which no line repeats.
const std::vector<std::string>& lines() {
  static const std::vector<std::string> out = bench_lint::generate_prose(kProseBytes, 1);
  return out;
}

// The same prose as one line of two million characters.
const std::string& long_line() {
  static const std::string line = [] {
    std::string joined;
    std::size_t chars = 0;
    for (const std::string& l : lines()) {
      for (char c : l) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && chars++ == kLongLineChars) return joined;
        joined.push_back(c);
      }
    }
    return joined;
  }();
  return line;
}

const japanese_analyser::UnpackedDictionary& unpacked() {
  static const japanese_analyser::UnpackedDictionary u = [] {
    auto r = japanese_analyser::unpack_embedded_dictionary();
    if (!r) std::abort();
    return std::move(r).value();
  }();
  return u;
}

NativeTokenizer* shared_tokenizer() {
  static NativeTokenizer* t = native_tokenizer_new_from_borrowed_bytes(unpacked().bytes.get(), unpacked().size);
  return t;
}

// Runs `per_line` over every line of the prose in each iteration; the rate
// is in bytes of the prose.
template <class PerLine>
void over_every_line(benchmark::State& state, PerLine per_line) {
  const auto& text = lines();
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& l : text) {
      per_line(l);
      bytes += l.size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_NativeTokenize(benchmark::State& state) {
  NativeWorker* w = native_worker_new(shared_tokenizer());
  over_every_line(state, [&](const std::string& l) {
    if (native_worker_tokenize(w, l.data(), l.size()) != 0) state.SkipWithError(native_last_error());
    benchmark::DoNotOptimize(native_worker_token_count(w));
  });
  native_worker_free(w);
}
BENCHMARK(BM_NativeTokenize)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NativeBestPath(benchmark::State& state) {
  NativeWorker* w = native_worker_new(shared_tokenizer());
  over_every_line(state, [&](const std::string& l) {
    benchmark::DoNotOptimize(native_worker_best_path(w, l.data(), l.size()));
  });
  native_worker_free(w);
}
BENCHMARK(BM_NativeBestPath)->Unit(benchmark::kMillisecond)->UseRealTime();

// The service's Japanese tokenizer over the unpacked dictionary read in
// place; null, with the benchmark skipped, when the dictionary is refused.
std::unique_ptr<tokenizer_lattice::JapaneseTokenizer> japanese_tokenizer(benchmark::State& state) {
  auto t = tokenizer_lattice::JapaneseTokenizer::from_borrowed_dictionary_bytes(unpacked().view());
  if (!t.ok()) {
    state.SkipWithError("dictionary rejected");
    return nullptr;
  }
  return std::move(t).value();
}

void BM_JapaneseTokenizer(benchmark::State& state) {
  const auto t = japanese_tokenizer(state);
  if (!t) return;
  over_every_line(state, [&](const std::string& l) {
    auto r = t->tokenize(l);
    benchmark::DoNotOptimize(r);
  });
}
BENCHMARK(BM_JapaneseTokenizer)->Unit(benchmark::kMillisecond)->UseRealTime();

// One line of two million characters: must run at the rate of ordinary lines.
void BM_JapaneseTokenizerLongLine(benchmark::State& state) {
  const std::string& line = long_line();
  const auto t = japanese_tokenizer(state);
  if (!t) return;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto r = t->tokenize(line);
    if (!r.ok()) state.SkipWithError("tokenization failed");
    benchmark::DoNotOptimize(r);
    bytes += line.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_JapaneseTokenizerLongLine)->Unit(benchmark::kMillisecond)->UseRealTime();

// The native lattice over the long line, compacted as the service does it
// (argument 1) and kept whole as before compaction existed (argument 0).
void BM_NativeLongLine(benchmark::State& state) {
  static const japanese_analyser::Dictionary dictionary = [] {
    auto d = japanese_analyser::decode_binary_dictionary(unpacked().bytes.get(), unpacked().size, false);
    if (!d) std::abort();
    return std::move(d).value();
  }();
  const std::string& line = long_line();
  japanese_analyser::NativeWorker w(dictionary);
  if (state.range(0) == 0) w.set_compaction_threshold(~std::size_t{0});
  std::size_t bytes = 0;
  for (auto _ : state) {
    if (!w.tokenize(line.data(), line.size())) state.SkipWithError("tokenization failed");
    benchmark::DoNotOptimize(w.tokens().data());
    bytes += line.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_NativeLongLine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer floor: `wc -m` counting the characters of the same text in a file.
void BM_PeerWcChars(benchmark::State& state) {
  const std::string path = "/tmp/analyser_bench_prose." + std::to_string(::getpid()) + ".txt";
  std::size_t file_bytes = 0;
  {
    std::ofstream out(path, std::ios::binary);
    for (const std::string& l : lines()) {
      out << l << '\n';
      file_bytes += l.size() + 1;
    }
  }
  const std::string command = "wc -m < " + path;
  std::size_t bytes = 0;
  for (auto _ : state) {
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) {
      state.SkipWithError("cannot run wc");
      break;
    }
    char buf[64] = {};
    benchmark::DoNotOptimize(std::fgets(buf, sizeof buf, p));
    if (::pclose(p) != 0) state.SkipWithError("wc failed");
    bytes += file_bytes;
  }
  std::remove(path.c_str());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_PeerWcChars)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_UnpackEmbedded(benchmark::State& state) {
  for (auto _ : state) {
    auto r = japanese_analyser::unpack_embedded_dictionary();
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_UnpackEmbedded)->Unit(benchmark::kMillisecond)->Iterations(3);

// Loading a native tokenizer from the unpacked dictionary with `load`
// (copying the bytes or reading them in place), and freeing it.
void load_native(benchmark::State& state, NativeTokenizer* (*load)(const unsigned char*, std::uint64_t)) {
  for (auto _ : state) {
    NativeTokenizer* t = load(unpacked().bytes.get(), unpacked().size);
    if (!t) state.SkipWithError(native_last_error());
    native_tokenizer_free(t);
  }
}

void BM_LoadCopy(benchmark::State& state) { load_native(state, native_tokenizer_new_from_bytes); }
BENCHMARK(BM_LoadCopy)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadBorrowed(benchmark::State& state) { load_native(state, native_tokenizer_new_from_borrowed_bytes); }
BENCHMARK(BM_LoadBorrowed)->Unit(benchmark::kMillisecond)->Iterations(3);

// What the service does once at start: unpack, then build a Japanese
// tokenizer with `load` (copying the dictionary or reading it in place).
template <class Load>
void unpack_and_load(benchmark::State& state, Load load) {
  for (auto _ : state) {
    auto r = japanese_analyser::unpack_embedded_dictionary();
    auto t = load(r->view());
    benchmark::DoNotOptimize(t);
  }
}

void BM_UnpackAndLoadTokenizer(benchmark::State& state) {
  unpack_and_load(state, tokenizer_lattice::JapaneseTokenizer::from_dictionary_bytes);
}
BENCHMARK(BM_UnpackAndLoadTokenizer)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_UnpackAndLoadBorrowedTokenizer(benchmark::State& state) {
  unpack_and_load(state, tokenizer_lattice::JapaneseTokenizer::from_borrowed_dictionary_bytes);
}
BENCHMARK(BM_UnpackAndLoadBorrowedTokenizer)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

namespace {

// Each tokenization rate against `wc -m` over the same text in the same run.
void print_ratios(const nima_bench::RateReporter& reporter) {
  const double peer = reporter.rate("BM_PeerWcChars", "real_time");
  if (peer == 0) return;
  for (const char* name : {"BM_NativeTokenize", "BM_NativeBestPath", "BM_JapaneseTokenizer", "BM_JapaneseTokenizerLongLine"}) {
    const double ours = reporter.rate(name, "real_time");
    if (ours == 0) continue;
    std::printf("%-28s %6.1f MB/s  wc -m %6.1f MB/s  (ratio %.2fx)\n", name + 3, ours / 1e6, peer / 1e6, ours / peer);
  }
}

}  // namespace

int main(int argc, char** argv) { return nima_bench::run_and_print(argc, argv, print_ratios); }

// Throughput of the Japanese analyser on contract text, and the cost of
// unpacking and loading the embedded dictionary.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "lint/tokenizer/lattice/native.hpp"
#include "native-tokenizer/embedded.hpp"
#include "native-tokenizer/native.hpp"

namespace {

// Lines of an ordinary service contract.
const char* const kContract[] = {
    "業務委託契約書",
    "株式会社甲野商事（以下「甲」という。）と株式会社乙山システムズ（以下「乙」という。）は、次のとおり業務委託契約（以下「本契約」という。）を締結する。",
    "第1条（目的）",
    "甲は、乙に対し、別紙に定めるソフトウェア開発業務（以下「本業務」という。）を委託し、乙はこれを受託する。",
    "第2条（委託料）",
    "甲は、乙に対し、本業務の対価として、月額金五十万円（消費税別途）を支払うものとする。",
    "前項の委託料は、毎月末日締めとし、翌月末日までに乙の指定する銀行口座に振り込む方法により支払う。なお、振込手数料は甲の負担とする。",
    "第3条（秘密保持）",
    "甲及び乙は、本契約の履行に関して知り得た相手方の技術上又は営業上の情報を、相手方の書面による事前の承諾なく第三者に開示し、又は漏洩してはならない。",
    "前項の規定は、次の各号のいずれかに該当する情報には適用しない。",
    "（1）開示を受けた時点で既に公知であった情報",
    "（2）開示を受けた後に自己の責めに帰すべき事由によらず公知となった情報",
    "（3）正当な権限を有する第三者から秘密保持義務を負うことなく適法に取得した情報",
    "第4条（再委託）",
    "乙は、甲の事前の書面による承諾を得た場合に限り、本業務の全部又は一部を第三者に再委託することができる。この場合において、乙は再委託先に対し本契約と同等の義務を負わせるものとする。",
    "第5条（知的財産権）",
    "本業務の遂行により生じた著作権（著作権法第27条及び第28条に定める権利を含む。）その他の知的財産権は、委託料の支払が完了した時点で乙から甲に移転する。",
    "第6条（損害賠償）",
    "甲又は乙は、本契約に違反して相手方に損害を与えたときは、その損害を賠償する責任を負う。ただし、その額は直近十二か月間に支払われた委託料の総額を上限とする。",
    "第7条（契約期間）",
    "本契約の有効期間は、2024年4月1日から2025年3月31日までとする。ただし、期間満了の一か月前までにいずれの当事者からも書面による別段の申出がないときは、同一条件でさらに一年間更新されるものとし、以後も同様とする。",
    "第8条（解除）",
    "甲又は乙は、相手方が次の各号のいずれかに該当したときは、何らの催告を要せず、直ちに本契約の全部又は一部を解除することができる。",
    "本契約の成立を証するため、本書2通を作成し、甲乙記名押印の上、各1通を保有する。",
};

std::vector<std::string> lines() {
  std::vector<std::string> out;
  for (int i = 0; i < 40; ++i) {
    for (const char* l : kContract) out.emplace_back(l);
  }
  return out;
}

const native_tokenizer::UnpackedDictionary& unpacked() {
  static const native_tokenizer::UnpackedDictionary u = [] {
    auto r = native_tokenizer::unpack_embedded_dictionary();
    if (r.index() != 0) std::abort();
    return std::move(std::get<0>(r));
  }();
  return u;
}

NativeTokenizer* shared_tokenizer() {
  static NativeTokenizer* t = native_tokenizer_new_from_borrowed_bytes(unpacked().bytes.get(), unpacked().size);
  return t;
}

void BM_NativeTokenize(benchmark::State& state) {
  const auto text = lines();
  NativeWorker* w = native_worker_new(shared_tokenizer());
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& l : text) {
      if (native_worker_tokenize(w, l.data(), l.size()) != 0) state.SkipWithError(native_last_error());
      benchmark::DoNotOptimize(native_worker_token_count(w));
      bytes += l.size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  native_worker_free(w);
}
BENCHMARK(BM_NativeTokenize)->Unit(benchmark::kMillisecond);

void BM_NativeBestPath(benchmark::State& state) {
  const auto text = lines();
  NativeWorker* w = native_worker_new(shared_tokenizer());
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& l : text) {
      benchmark::DoNotOptimize(native_worker_best_path(w, l.data(), l.size()));
      bytes += l.size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  native_worker_free(w);
}
BENCHMARK(BM_NativeBestPath)->Unit(benchmark::kMillisecond);

void BM_MecabTokenizer(benchmark::State& state) {
  const auto text = lines();
  auto t = tokenizer_lattice::native::MecabTokenizer::from_dictionary_bytes(unpacked().view());
  if (!t.ok()) {
    state.SkipWithError("dictionary rejected");
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& l : text) {
      auto r = t.value()->tokenize(l);
      benchmark::DoNotOptimize(r);
      bytes += l.size();
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_MecabTokenizer)->Unit(benchmark::kMillisecond);

void BM_UnpackEmbedded(benchmark::State& state) {
  for (auto _ : state) {
    auto r = native_tokenizer::unpack_embedded_dictionary();
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_UnpackEmbedded)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadCopy(benchmark::State& state) {
  for (auto _ : state) {
    NativeTokenizer* t = native_tokenizer_new_from_bytes(unpacked().bytes.get(), unpacked().size);
    if (!t) state.SkipWithError(native_last_error());
    native_tokenizer_free(t);
  }
}
BENCHMARK(BM_LoadCopy)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadBorrowed(benchmark::State& state) {
  for (auto _ : state) {
    NativeTokenizer* t = native_tokenizer_new_from_borrowed_bytes(unpacked().bytes.get(), unpacked().size);
    if (!t) state.SkipWithError(native_last_error());
    native_tokenizer_free(t);
  }
}
BENCHMARK(BM_LoadBorrowed)->Unit(benchmark::kMillisecond)->Iterations(3);

// What the service does once at start: unpack, then build a Japanese tokenizer.
void BM_UnpackAndLoadTokenizer(benchmark::State& state) {
  for (auto _ : state) {
    auto r = native_tokenizer::unpack_embedded_dictionary();
    auto t = tokenizer_lattice::native::MecabTokenizer::from_dictionary_bytes(std::get<0>(r).view());
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_UnpackAndLoadTokenizer)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

namespace {

// The same with the tokenizer reading the unpacked bytes in place.
void BM_UnpackAndLoadBorrowedTokenizer(benchmark::State& state) {
  for (auto _ : state) {
    auto r = native_tokenizer::unpack_embedded_dictionary();
    auto t = tokenizer_lattice::native::MecabTokenizer::from_borrowed_dictionary_bytes(std::get<0>(r).view());
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_UnpackAndLoadBorrowedTokenizer)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

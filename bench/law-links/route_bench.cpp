// /tarn/parse over loopback against the real nima-server, one request at a
// time, on a generated ordinance of about 3,000 paragraphs sent with its law
// code, so that every paragraph gets its position key: plain, citing laws, and
// citing articles in almost every line; and one paragraph of 1 MiB dense with
// references. Reports paragraphs per second. Beside it: the same text without
// a law code (no keys), and, as the floor, POST /health with the same body
// (the HTTP exchange and the body transfer alone). The ordinance citing
// articles also runs from one and from four clients at once, each against
// /health from as many clients: paragraphs per second in total.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "bench/law-links/ordinance.hpp"
#include "law-links/test-support/config_builder.hpp"
#include "tests/harness/harness.hpp"
#include "tests/law-links/install.hpp"

namespace {

constexpr int kChapters = 30;

struct Service {
  law_links_e2e::Install install{law_links::test_config::realistic_trk_config()};
  std::unique_ptr<nima_test::ServerProcess> server = install.start({{"NIMA_SERVER_LOG", "warn"}});
};

Service& service() {
  static Service s;
  return s;
}

std::string body(bool with_law_code, law_links_bench::Citing citing = law_links_bench::Citing::Nothing) {
  nlohmann::json b{{"parseText", law_links_bench::ordinance_text(kChapters, citing)}, {"jkgStyle", ""},
                   {"naiyoGzYmd", "5060501"}};
  if (with_law_code) b["houCd"] = "H503123450035";
  return b.dump();
}

// Posts the body of the ordinance citing as given; paragraphs per second
// counts the ordinance's paragraphs.
void post(benchmark::State& state, const std::string& path, bool with_law_code,
          law_links_bench::Citing citing = law_links_bench::Citing::Nothing) {
  const std::string request = body(with_law_code, citing);
  const auto paragraphs = static_cast<double>(law_links_bench::ordinance_lines(kChapters, citing).size());
  Service& s = service();
  std::size_t reply_bytes = 0;
  for (auto _ : state) {
    auto r = nima_test::post_json(*s.server, path, request);
    if (r.status != 200 || r.body.find("\"status\":\"error\"") != std::string::npos) {
      state.SkipWithError(("/tarn/parse failed: " + r.error + r.body.substr(0, 200)).c_str());
      break;
    }
    reply_bytes = r.body.size();
  }
  state.counters["paragraphs"] = benchmark::Counter(paragraphs, benchmark::Counter::kAvgThreads);
  state.counters["paragraphs/s"] = benchmark::Counter(paragraphs * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
  state.counters["reply_bytes"] = benchmark::Counter(static_cast<double>(reply_bytes), benchmark::Counter::kAvgThreads);
}

void BM_LawLinksParse_WithLawCode(benchmark::State& state) { post(state, "/tarn/parse", true); }
BENCHMARK(BM_LawLinksParse_WithLawCode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LawLinksParse_WithoutLawCode(benchmark::State& state) { post(state, "/tarn/parse", false); }
BENCHMARK(BM_LawLinksParse_WithoutLawCode)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same ordinance citing laws in every article: titles, law numbers,
// abbreviations, statements and unsuitable wording, with their links.
void BM_LawLinksParse_CitingLaws(benchmark::State& state) {
  post(state, "/tarn/parse", true, law_links_bench::Citing::Laws);
}
BENCHMARK(BM_LawLinksParse_CitingLaws)->Unit(benchmark::kMillisecond)->UseRealTime();

// The ordinance citing articles, paragraphs, items and annexes in almost
// every line, with their links.
void BM_LawLinksParse_CitingArticles(benchmark::State& state) {
  post(state, "/tarn/parse", true, law_links_bench::Citing::Articles);
}
BENCHMARK(BM_LawLinksParse_CitingArticles)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(4);

// Peer: the HTTP floor for the body of the ordinance citing articles.
void BM_HealthPeer_CitingArticlesBody(benchmark::State& state) {
  post(state, "/health", true, law_links_bench::Citing::Articles);
}
BENCHMARK(BM_HealthPeer_CitingArticlesBody)->Unit(benchmark::kMillisecond)->UseRealTime()->Threads(1)->Threads(4);

// Peer: the HTTP floor for the larger body of the citing ordinance.
void BM_HealthPeer_CitingBody(benchmark::State& state) { post(state, "/health", true, law_links_bench::Citing::Laws); }
BENCHMARK(BM_HealthPeer_CitingBody)->Unit(benchmark::kMillisecond)->UseRealTime();

// Peer: the HTTP floor, the same body posted to /health.
void BM_HealthPeer_SameBody(benchmark::State& state) { post(state, "/health", true); }
BENCHMARK(BM_HealthPeer_SameBody)->Unit(benchmark::kMillisecond)->UseRealTime();

// One paragraph of 1 MiB dense with references, as the route answers it.
void BM_LawLinksParse_OneMegabyteParagraph(benchmark::State& state) {
  nlohmann::json b{{"parseText", law_links_bench::reference_dense_paragraph(1024 * 1024)}, {"jkgStyle", ""},
                   {"naiyoGzYmd", "5060501"}, {"houCd", "H503123450035"}};
  const std::string request = b.dump();
  Service& s = service();
  for (auto _ : state) {
    auto r = nima_test::post_json(*s.server, "/tarn/parse", request);
    if (r.status != 200 || r.body.find("\"status\":\"error\"") != std::string::npos) {
      state.SkipWithError(("/tarn/parse failed: " + r.error + r.body.substr(0, 200)).c_str());
      break;
    }
  }
}
BENCHMARK(BM_LawLinksParse_OneMegabyteParagraph)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

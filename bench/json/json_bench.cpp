// Request body reading: a 10 MB /lint/check body of many texts, read into
// LintCheckRequest by our reader, beside nlohmann-json parsing the same body
// (into its value, and on into the same record).
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "nima-server/records/requests.hpp"

namespace {

const std::string& lint_check_body() {
  static const std::string body = [] {
    const std::vector<std::string> sentences = {
        "\xE7\x94\xB2\xE3\x81\xAF\xE3\x80\x81\xE6\x9C\xAC\xE5\xA5\x91\xE7\xB4\x84\xE3\x81\xAB\xE5\x9F\xBA\xE3\x81"
        "\xA5\xE3\x81\x8F\xE5\x82\xB5\xE5\x8B\x99\xE3\x82\x92\xE5\xB1\xA5\xE8\xA1\x8C\xE3\x81\x99\xE3\x82\x8B\xE3"
        "\x82\x82\xE3\x81\xAE\xE3\x81\xA8\xE3\x81\x99\xE3\x82\x8B\xE3\x80\x82",
        "The Licensee shall not assign any of its rights under this Agreement without prior written consent.",
        "\xE7\xAC\xAC\xEF\xBC\x93\xE6\x9D\xA1\xEF\xBC\x88\xE7\xA7\x98\xE5\xAF\x86\xE4\xBF\x9D\xE6\x8C\x81\xEF\xBC"
        "\x89\\n\xE4\xB9\x99\xE3\x81\xAF\xE3\x80\x81\\\"\xE7\xA7\x98\xE5\xAF\x86\xE6\x83\x85\xE5\xA0\xB1\\\"\xE3"
        "\x82\x92\xE7\xAC\xAC\xE4\xB8\x89\xE8\x80\x85\xE3\x81\xAB\xE9\x96\x8B\xE7\xA4\xBA\xE3\x81\x97\xE3\x81\xAA"
        "\xE3\x81\x84\xE3\x80\x82",
        "Section 4.2 (Termination)\\tEither party may terminate this Agreement upon thirty (30) days' notice.",
    };
    std::string s = R"({"lintId":"bench-0001","texts":[)";
    const std::size_t target = 10u * 1024 * 1024;
    for (std::size_t k = 0; s.size() < target; ++k) {
      if (k) s += ',';
      s += '"';
      s += sentences[k % sentences.size()];
      s += sentences[(k * 7 + 1) % sentences.size()];
      s += '"';
    }
    s += "]}";
    return s;
  }();
  return body;
}

void BM_ReaderLintCheckRequest(benchmark::State& state) {
  const std::string& body = lint_check_body();
  for (auto _ : state) {
    auto result = platform::json::from_text<nima_server::records::LintCheckRequest>(body);
    if (!std::holds_alternative<nima_server::records::LintCheckRequest>(result)) {
      state.SkipWithError("body refused");
      break;
    }
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ReaderLintCheckRequest)->Unit(benchmark::kMillisecond);

void BM_NlohmannParseValue(benchmark::State& state) {
  const std::string& body = lint_check_body();
  for (auto _ : state) {
    auto value = nlohmann::json::parse(body);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_NlohmannParseValue)->Unit(benchmark::kMillisecond);

void BM_NlohmannParseIntoRecord(benchmark::State& state) {
  const std::string& body = lint_check_body();
  for (auto _ : state) {
    auto value = nlohmann::json::parse(body);
    nima_server::records::LintCheckRequest request;
    request.lint_id = value.at("lintId").get<std::string>();
    request.texts = value.at("texts").get<std::vector<std::string>>();
    benchmark::DoNotOptimize(request);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_NlohmannParseIntoRecord)->Unit(benchmark::kMillisecond);

}  // namespace

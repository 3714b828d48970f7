// Writing the /lint/check reply: the findings of the general linter over a
// generated 250-article contract (with the document's tokens, the largest
// reply the route gives) written as JSON text, beside nlohmann-json writing
// the same reply from its in-memory value in the same run.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "contract.hpp"
#include "lint/linter/json.hpp"
#include "lint/linter/linter.hpp"
#include "nima-server/lint_state.hpp"

namespace {

const linter::CheckOutput& contract_output() {
  static const linter::CheckOutput output = [] {
    linter::LinterConfig config = nima_server::lint_state::general_config();
    config.output_document = true;
    linter::Linter linter = nima_server::lint_state::create_linter(config);
    auto out = linter::check(linter, bench_lint::generate_contract(250, 7), std::nullopt);
    if (!out.ok()) return linter::CheckOutput{};
    return std::move(out.value());
  }();
  return output;
}

void BM_LintReplyText(benchmark::State& state) {
  const linter::CheckOutput& output = contract_output();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string reply = linter::to_json_text(output);
    bytes += reply.size();
    benchmark::DoNotOptimize(reply);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_LintReplyText)->Unit(benchmark::kMillisecond);

// The peer: the same reply, held as nlohmann-json's value, written by it.
void BM_LintReplyNlohmannDump(benchmark::State& state) {
  const nlohmann::json value = nlohmann::json::parse(linter::to_json_text(contract_output()));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string reply = value.dump();
    bytes += reply.size();
    benchmark::DoNotOptimize(reply);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_LintReplyNlohmannDump)->Unit(benchmark::kMillisecond);

}  // namespace

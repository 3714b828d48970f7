// /prh/initialize and /prh/check through the service's own blocking functions:
// a generated file of 1,000 rules (literal patterns, expressions, and rules
// with only an `expected` text) over a generated 100-page contract. The check
// with an empty rule file is the engine alone (tokenizing, language
// detection), the figure to set the rules' cost against in the same run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "contract.hpp"
#include "nima-server/lint_state.hpp"

namespace {

constexpr int kArticles = 250;  // about 100 pages

// 1,000 rules, a third of each kind; a few of each kind match the contract.
std::string rule_file(int count) {
  static constexpr const char* kTerms[] = {"遂行", "承諾", "開示", "通知", "委託料", "損害", "書面", "仕様"};
  nlohmann::json rules = nlohmann::json::array();
  for (int i = 0; i < count; ++i) {
    const std::string term = kTerms[i % 8];
    nlohmann::json rule;
    switch (i % 3) {
      case 0:  // literal: an article reference, or a term with a number
        rule["pattern"] = i < 300 ? "第" + std::to_string(i) + "条" : term + std::to_string(i) + "件";
        rule["expected"] = "第" + std::to_string(i) + "条";
        break;
      case 1:  // expression with groups
        rule["pattern"] = "/(" + term + ")(し|する)(?:ない|た)?" + std::to_string(i % 50 == 1 ? 0 : i) + "?/";
        rule["expected"] = "$1" + std::to_string(i);
        rule["message"] = "rule " + std::to_string(i);
        break;
      default:  // expected only: every case and width of a Latin term
        rule["expected"] = "Term" + std::to_string(i) + "-PDF";
        break;
    }
    rules.push_back(std::move(rule));
  }
  return nlohmann::json{{"rules", rules}}.dump();
}

class RuleFile {
 public:
  explicit RuleFile(int count) {
    char tmpl[] = "/tmp/prh-bench-XXXXXX";
    const int fd = ::mkstemp(tmpl);
    ::close(fd);
    path_ = tmpl;
    std::ofstream(path_, std::ios::binary) << rule_file(count);
  }
  ~RuleFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::shared_ptr<nima_server::LintState> bare_state() {
  // The prh slot alone: no general or word-usage linter is built.
  return std::make_shared<nima_server::LintState>(std::make_shared<nima_server::KeptBudget>(), nullptr, nullptr);
}

void BM_PrhInitialize(benchmark::State& state) {
  RuleFile file(static_cast<int>(state.range(0)));
  auto lint = bare_state();
  for (auto _ : state) {
    auto failure = nima_server::lint_state::init_prh(*lint, file.path());
    if (failure) state.SkipWithError(failure->c_str());
  }
  state.counters["rules"] = static_cast<double>(state.range(0));
}

void BM_PrhCheck(benchmark::State& state) {
  RuleFile file(static_cast<int>(state.range(0)));
  auto lint = bare_state();
  if (auto failure = nima_server::lint_state::init_prh(*lint, file.path())) {
    state.SkipWithError(failure->c_str());
    return;
  }
  const std::vector<std::string> texts = bench_lint::generate_contract(kArticles, 1);
  std::size_t bytes = 0;
  for (const auto& t : texts) bytes += t.size();
  nima_server::CancelFlag flag = nima_server::CancelFlag::make();
  std::size_t reply = 0;
  for (auto _ : state) {
    auto out = nima_server::lint_state::run_prh_check(*lint, texts, flag);
    if (!out) {
      state.SkipWithError(out.error().text.c_str());
      break;
    }
    reply = out.value().size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["rules"] = static_cast<double>(state.range(0));
  state.counters["reply_bytes"] = static_cast<double>(reply);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
}

}  // namespace

BENCHMARK(BM_PrhInitialize)->ArgName("rules")->Arg(1000)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrhCheck)->ArgName("rules")->Arg(1000)->Arg(0)->Unit(benchmark::kMillisecond);


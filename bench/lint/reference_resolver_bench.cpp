// Hostile requests to the reference resolvers, through a linter with only the
// two resolvers turned on (tokenizers included). Each input at two sizes:
// equal MB/s at both shows the resolvers stay linear in the request.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "checks.hpp"
#include "lint/linter/linter.hpp"
#include "nima-server/lint_state.hpp"

namespace {

linter::Linter resolver_linter() {
  linter::LinterConfig config = nima_server::lint_state::general_config();
  config.placeholders = config.consistent_notation = false;
  config.missed_corrections_ja = config.missed_corrections_en = false;
  return nima_server::lint_state::create_linter(config);
}

std::vector<std::string> hostile_texts(int kind, int n) {
  std::string text;
  switch (kind) {
    case 0:  // party letters without a closing とし: exponential for a backtracking engine
      for (int i = 0; i < n; ++i) text += "を甲";
      text += "xとし";
      break;
    case 1:  // one party assignment with n letters
      for (int i = 0; i < n; ++i) text += "売主を甲、";
      text += "買主を乙とし";
      break;
    case 2:  // nested corner brackets in a definition parenthesis
      text = "売買契約（以下";
      for (int i = 0; i < n; ++i) text += "「";
      text += "本契約」という。）";
      break;
    case 3:  // n terms defined one by one over n segments
      for (int i = 0; i < n; ++i) text += "物" + std::to_string(i) + "、";
      text += "（以下それぞれ";
      for (int i = 0; i < n; ++i) text += "「語" + std::to_string(i) + "」、";
      text += "という。）";
      break;
    case 4:  // n definitions, one per line, each used once
      for (int i = 0; i < n; ++i) text += "「用語" + std::to_string(i) + "」とは、物" + std::to_string(i) + "をいう。\n";
      for (int i = 0; i < n; ++i) text += "用語" + std::to_string(i) + "を用いる。\n";
      break;
    default:  // n English definitions, each used once
      for (int i = 0; i < n; ++i) text += "Item (the \"Term" + std::to_string(i) + "\") applies.\n";
      for (int i = 0; i < n; ++i) text += "The Term" + std::to_string(i) + "s apply.\n";
      break;
  }
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return {text};
}

const char* const kKinds[] = {"letters-no-toshi", "letters-one-assignment", "nested-brackets", "sorezore-terms",
                              "ja-definitions", "en-definitions"};

void BM_ResolverHostile(benchmark::State& state) {
  linter::Linter linter = resolver_linter();
  const std::vector<std::string> texts = hostile_texts(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  // Two requests in turn, so that the linter's remembered check never answers;
  // the tokenized lines come from the parse cache after the first round.
  const std::vector<std::string> other = {texts[0] + "。"};
  bench_lint::check_in_turn(state, linter, texts, other);
  state.SetLabel(kKinds[state.range(0)]);
  state.SetBytesProcessed(static_cast<std::int64_t>(texts[0].size()) * state.iterations());
}

BENCHMARK(BM_ResolverHostile)
    ->ArgsProduct({{0, 1, 2, 3}, {5000, 50000}})
    ->ArgsProduct({{4, 5}, {1000, 10000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

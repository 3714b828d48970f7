// Steps the lint benchmarks share around linter::check.
#pragma once

#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <vector>

#include "lint/linter/linter.hpp"

namespace bench_lint {

// Checks `first` and `second` in turn, one a benchmark iteration, so that
// the linter's remembered previous check never answers; a failed check
// skips the benchmark with its error.
inline void check_in_turn(benchmark::State& state, linter::Linter& linter, const std::vector<std::string>& first,
                          const std::vector<std::string>& second) {
  bool take_second = false;
  for (auto _ : state) {
    auto out = linter::check(linter, take_second ? second : first, std::nullopt);
    take_second = !take_second;
    if (!out.ok()) state.SkipWithError(out.error().to_string().c_str());
    benchmark::DoNotOptimize(out);
  }
}

}  // namespace bench_lint

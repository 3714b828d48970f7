// What a linter keeps of the contract it checked last, for its next check:
// the document with its tokens, the rules' summaries and tables, and its
// texts and findings, against the text's UTF-8 size.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/lint/contract.hpp"
#include "lint/core/parse.hpp"
#include "lint/core/tokenizer.hpp"
#include "lint/linter/linter.hpp"
#include "nima-server/lint_state.hpp"
#include "platform/memory/memory.hpp"
#include "tests/harness/harness.hpp"

namespace {

namespace lint_state = nima_server::lint_state;

void reset_shared_caches() {
  lint_core::parse::reset_block_cache();
  lint_core::reset_tokenize_cache();
}

TEST(KeptDocument, AContractKeptCostsAtMostItsStatedMultipleOfItsText) {
  NIMA_TEST_MEASURES_MEMORY();
  struct Case {
    std::size_t bytes;
    double most;  // times the text, as counted and as the allocator measures it
  };
  // The rules' tables weigh more beside a short contract.
  const Case cases[] = {{100'000, 14}, {1'000'000, 12}, {3'000'000, 12}};
  std::uint32_t seed = 900;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::vector<std::string> texts = bench_lint::generate_prose(c.bytes, seed++);
    std::size_t text_bytes = 0;
    for (const std::string& t : texts) text_bytes += t.size();
    // What a first check builds for the process (the words the dictionary
    // meets for the first time, tables made on first use) is not the
    // document's: another linter checks it first.
    {
      linter::Linter first = lint_state::create_linter(lint_state::general_config());
      ASSERT_TRUE(linter::check(first, texts, std::nullopt).ok());
    }
    auto kept = std::make_unique<linter::Linter>(lint_state::create_linter(lint_state::general_config()));
    reset_shared_caches();
    const platform::memory::Meter meter;
    ASSERT_TRUE(linter::check_shared(*kept, texts, std::nullopt, lint_core::NeverCancelled{}).ok());
    // Only what the linter keeps is left.
    reset_shared_caches();
    const std::optional<std::size_t> measured = meter.bytes();
    const auto limit = static_cast<std::size_t>(c.most * static_cast<double>(text_bytes));
    EXPECT_LE(kept->remembered_bytes(), limit);
    ASSERT_TRUE(measured.has_value());
    EXPECT_LE(*measured, limit);
    // And it is the document itself: at least its text.
    EXPECT_GE(*measured, text_bytes);
  }
}

}  // namespace

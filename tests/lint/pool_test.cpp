// The service's linter pools: concurrent checks each on a linter of their own,
// with the same answers as one linter checking the same texts alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lint/linter/linter.hpp"
#include "nima-server/lint_state.hpp"
#include "platform/memory/memory.hpp"
#include "test-support/temp-dir/temp_dir.hpp"

namespace {

namespace lint_state = nima_server::lint_state;
using nima_server::CancelFlag;
using nima_server::KeptBudget;
using nima_server::LinterPool;
using nima_server::LintRunError;
using linter::CheckOutput;

// Documents with findings of several families: notation that varies within a
// document, a term defined and used, English and Japanese mixed, words the
// word-usage rules and the NG-word list know.
std::vector<std::vector<std::string>> documents() {
  return {
      {"第1条（目的）", "甲は、乙に対し、本件業務（以下「本件業務」という。）を委託し、乙はこれを受託する。",
       "乙は、本件業務の成果物を引渡し、甲は検収の上これを受け取る。", "甲は、成果物を引き渡した後、受取りを拒むことができない。"},
      {"第2条（秘密保持）", "乙は、秘密情報を第三者に開示してはならない。但し、甲の事前の承諾を得た場合はこの限りではない。",
       "The Licensee shall keep the Confidential Information in confidence.",
       "甲及び乙は、本契約に関し、お互いに協力するものとする。"},
      {"第3条（支払）", "甲は、委託料を翌月末日までに支払うものとする。尚、振込手数料は甲の負担とする。",
       "乙は、甲の指示に従い、速やかに報告を行うものとする。\n乙は甲の指示に従い速やかに報告を行う。"},
      {"The Agreement shall be governed by the laws of Japan.", "Each party shall bear its own costs.",
       "本契約の成立を証するため、本書2通を作成し、甲乙記名押印の上、各1通を保有する。"},
  };
}

LintRunError::Kind kind_of(const nima_server::LintRunResult& result) {
  return result.error().kind;
}

class LinterPoolTest : public ::testing::Test {
 protected:
  // Pools of two linters for four threads at once.
  static void SetUpTestSuite() {
    auto budget = std::make_shared<KeptBudget>();
    state_ = new nima_server::LintState(budget, lint_state::create_pool(budget, lint_state::general_config(), 2),
                                        lint_state::create_pool(budget, lint_state::word_usage_config(), 2));
  }
  static void TearDownTestSuite() { delete state_; }
  static nima_server::LintState* state_;
};
nima_server::LintState* LinterPoolTest::state_ = nullptr;

// Every document checked by four requests at once, repeatedly, on both
// routes: each answer equals what a linter of its own gives alone, and the
// pools build no more than their two linters.
TEST_F(LinterPoolTest, ConcurrentChecksAnswerAsOneLinterAlone) {
  struct Route {
    linter::LinterConfig config;
    nima_server::LintRunResult (*run)(nima_server::LintState&, const std::vector<std::string>&, const CancelFlag&);
  };
  const Route routes[] = {{lint_state::general_config(), lint_state::run_lint_check},
                          {lint_state::word_usage_config(), lint_state::run_word_usage_check}};
  const auto docs = documents();
  for (const Route& route : routes) {
    linter::Linter alone = lint_state::create_linter(route.config);
    std::vector<CheckOutput> expected;
    for (const auto& doc : docs) {
      auto out = linter::check(alone, doc, std::nullopt);
      ASSERT_TRUE(out.ok());
      expected.push_back(std::move(out).value());
    }
    // Most documents hold findings, so equal answers say something.
    EXPECT_GE(std::count_if(expected.begin(), expected.end(), [](const CheckOutput& o) { return o != CheckOutput{}; }),
              2);

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 4; ++t) {
      threads.emplace_back([&, t] {
        for (int round = 0; round < 6; ++round) {
          // Each thread walks the documents from its own start, so one
          // linter meets changing documents and the same one again.
          const std::size_t d = (t + static_cast<std::size_t>(round) / 2) % docs.size();
          auto result = route.run(*state_, docs[d], CancelFlag::make());
          if (!result.ok() || *result.value() != expected[d]) ++mismatches;
        }
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
  }
  EXPECT_LE(state_->general().size(), 2u);
  EXPECT_LE(state_->word_usage().size(), 2u);
}

// Prh checks run at the same time, each on an engine of its own, while the
// rules are initialised again and again: every answer equals the answer of
// one check alone (the rules stay the same), and a check never waits for an
// initialisation or an initialisation for the checks.
TEST_F(LinterPoolTest, ConcurrentPrhChecksAnswerAsOneCheckAlone) {
  const nima_test::TempDir dir("prh-pool");
  const std::string path =
      dir.write("rules.json", R"({"rules":[{"expected":"ただし","pattern":"但し"},{"expected":"なお","pattern":"尚"},)"
                              R"({"expected":"受け取","pattern":"受取"},{"expected":"Licensee","pattern":"/licen[cs]ee/i"}]})");
  ASSERT_EQ(lint_state::init_prh(*state_, path), std::nullopt);
  const auto docs = documents();
  std::vector<std::string> expected;
  for (const auto& doc : docs) {
    auto reply = lint_state::run_prh_check(*state_, doc, CancelFlag::make());
    ASSERT_TRUE(reply.ok());
    expected.push_back(reply.value());
  }
  // Findings in three of the documents, so equal answers say something.
  EXPECT_NE(expected[0].find("\"word\":\"受取\""), std::string::npos);
  EXPECT_NE(expected[1].find("\"word\":\"但し\""), std::string::npos);
  EXPECT_NE(expected[2].find("\"word\":\"尚\""), std::string::npos);

  std::atomic<int> mismatches{0};
  std::atomic<bool> checking{true};
  std::thread initialiser([&] {
    while (checking.load()) {
      if (lint_state::init_prh(*state_, path) != std::nullopt) ++mismatches;
    }
  });
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 12; ++round) {
        const std::size_t d = (t + static_cast<std::size_t>(round)) % docs.size();
        auto reply = lint_state::run_prh_check(*state_, docs[d], CancelFlag::make());
        if (!reply.ok() || reply.value() != expected[d]) ++mismatches;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  checking = false;
  initialiser.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(LinterPool, GrowsToItsCapacityAndHandsBackTheLastReturned) {
  std::atomic<int> built{0};
  LinterPool pool(
      std::make_shared<KeptBudget>(),
      [&built] {
        ++built;
        return std::make_unique<linter::Linter>(lint_state::create_linter(lint_state::passive_voice_config()));
      },
      2);
  // The pool's first linter, and one built before it that made what every
  // linter shares and is gone.
  EXPECT_EQ(built.load(), 2);
  EXPECT_EQ(pool.size(), 1u);
  auto first = pool.acquire();
  ASSERT_TRUE(first);
  EXPECT_EQ(built.load(), 2);
  auto second = pool.acquire();
  ASSERT_TRUE(second);
  EXPECT_EQ(built.load(), 3);
  EXPECT_EQ(pool.size(), 2u);
  // Full: a waiting check that is cancelled gets nothing, and nothing is built.
  EXPECT_FALSE(pool.acquire([] { return true; }));
  EXPECT_EQ(pool.size(), 2u);

  linter::Linter* second_linter = &second->engine();
  second.reset();
  auto again = pool.acquire();
  ASSERT_TRUE(again);
  EXPECT_EQ(&again->engine(), second_linter);

  // A waiting check gets the linter returned while it waits.
  linter::Linter* first_linter = &first->engine();
  std::thread giver([&first] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    first.reset();
  });
  auto waited = pool.acquire();
  giver.join();
  ASSERT_TRUE(waited);
  EXPECT_EQ(&waited->engine(), first_linter);
  EXPECT_EQ(built.load(), 3);
}

TEST(LinterPool, AFailedBuildLeavesThePoolServingWithWhatItHas) {
  std::atomic<bool> failing{false};
  LinterPool pool(
      std::make_shared<KeptBudget>(),
      [&failing]() -> std::unique_ptr<linter::Linter> {
        if (failing) throw std::runtime_error("Failed to create linter: no memory");
        return std::make_unique<linter::Linter>(lint_state::create_linter(lint_state::passive_voice_config()));
      },
      3);
  auto first = pool.acquire();
  ASSERT_TRUE(first);
  // No second linter can be made: the check waits for the first (and is
  // cancelled here while it waits).
  failing = true;
  EXPECT_FALSE(pool.acquire([] { return true; }));
  EXPECT_EQ(pool.size(), 1u);
  EXPECT_EQ(pool.capacity(), 3u);
  first.reset();
  EXPECT_TRUE(pool.acquire());
  // Once linters can be made again, concurrent checks get linters of their own.
  failing = false;
  auto again = pool.acquire();
  auto second = pool.acquire([] { return true; });
  ASSERT_TRUE(again && second);
  EXPECT_EQ(pool.size(), 2u);
}

// A pool whose linters were all dropped under the budget and that cannot
// build another fails the check with the build's message (nothing to wait for).
TEST(LinterPool, AFailedBuildWithNoLinterLeftFailsTheCheck) {
  auto budget = std::make_shared<KeptBudget>(0);
  int builds = 0;
  nima_server::LintState state(
      budget,
      std::make_unique<LinterPool>(
          budget,
          [&builds]() -> std::unique_ptr<linter::Linter> {
            // The pool's first linter and the one built before it.
            if (builds++ > 1) throw std::runtime_error("Failed to create linter: no memory");
            return std::make_unique<linter::Linter>(lint_state::create_linter(lint_state::passive_voice_config()));
          },
          2),
      lint_state::create_pool(budget, lint_state::passive_voice_config(), 1));
  ASSERT_TRUE(lint_state::run_lint_check(state, {"本文。"}, CancelFlag::make()).ok());
  ASSERT_TRUE(lint_state::run_word_usage_check(state, {"本文。"}, CancelFlag::make()).ok());
  ASSERT_EQ(state.general().size(), 0u) << "dropped for the other pool's linter";
  const auto result = lint_state::run_lint_check(state, {"本文。"}, CancelFlag::make());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(kind_of(result), LintRunError::Kind::Failed);
  EXPECT_EQ(result.error().text, "Failed to create linter: no memory");
}

// The idle linters of all pools under one budget together hold at most it,
// each with what it keeps and what a linter of its pool is made of: when one
// is returned, those returned longest ago, of whichever pool, are dropped
// first, and the one just returned stays with its check whatever its size.
// A later check builds a linter again, which answers as the dropped one did.
TEST(LinterPool, IdleLintersBeyondTheBudgetAreDroppedOldestFirstAcrossPools) {
  struct Case {
    const char* name;
    // The budget in idle linters that remember the document.
    double budget_in_linters;
    // The order in which the three linters are returned (0 and 1 of one
    // pool, 2 of the other).
    std::array<std::size_t, 3> returns;
    // Which of the three stay in their pools.
    std::array<bool, 3> kept;
  };
  const Case cases[] = {
      {"within the budget all stay", 3.5, {0, 1, 2}, {true, true, true}},
      {"the one returned longest ago goes first", 2.5, {0, 1, 2}, {false, true, true}},
      {"return order decides, not build order or pool", 2.5, {2, 0, 1}, {true, true, false}},
      {"all but the last returned go", 1.5, {0, 1, 2}, {false, false, true}},
      {"another pool's linter goes for this pool's", 1.5, {0, 2, 1}, {false, true, false}},
      {"the last returned stays above the budget", 0.5, {1, 2, 0}, {true, false, false}},
      {"no budget at all", 0, {2, 1, 0}, {true, false, false}},
  };
  const std::vector<std::string> doc = documents()[0];
  linter::Linter alone = lint_state::create_linter(lint_state::general_config());
  auto expected = linter::check(alone, doc, std::nullopt);
  ASSERT_TRUE(expected.ok());
  ASSERT_NE(expected.value(), CheckOutput{});
  const std::size_t check_bytes = alone.remembered_bytes();
  ASSERT_GT(check_bytes, 0u);
  // What a linter is made of, where the allocator counts it (the process's
  // shared tables exist by now).
  const platform::memory::Meter meter;
  const linter::Linter another = lint_state::create_linter(lint_state::general_config());
  const std::size_t linter_bytes = meter.bytes().value_or(0);
  const auto build = [] { return std::make_unique<linter::Linter>(lint_state::create_linter(lint_state::general_config())); };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto budget = std::make_shared<KeptBudget>(
        static_cast<std::size_t>(c.budget_in_linters * static_cast<double>(check_bytes + linter_bytes)));
    LinterPool first_pool(budget, build, 2);
    LinterPool second_pool(budget, build, 2);
    // The second pool's first linter stays in use throughout, so that the
    // linter it lends next is built (and measured) as the first pool's second is.
    auto aside = second_pool.acquire();
    ASSERT_TRUE(aside);
    LinterPool* const pool_of[3] = {&first_pool, &first_pool, &second_pool};
    std::vector<std::optional<LinterPool::Lease>> leases;
    std::vector<const linter::Linter*> linters;
    for (LinterPool* pool : pool_of) {
      leases.push_back(pool->acquire());
      ASSERT_TRUE(leases.back());
      linters.push_back(&leases.back()->engine());
      auto out = linter::check(leases.back()->engine(), doc, std::nullopt);
      ASSERT_TRUE(out.ok());
      // Measured as it was built, so within a few per cent of the same check alone.
      ASSERT_NEAR(static_cast<double>(leases.back()->engine().remembered_bytes()), static_cast<double>(check_bytes),
                  0.05 * static_cast<double>(check_bytes));
    }
    for (std::size_t i : c.returns) leases[i].reset();
    const auto staying = static_cast<std::size_t>(std::count(c.kept.begin(), c.kept.end(), true));
    EXPECT_EQ(budget->idle(), staying);
    EXPECT_EQ(first_pool.size() + second_pool.size() - 1, staying);
    // Each pool's idle ones, handed out last returned first: the ones that
    // stayed, each still remembering its check, then new ones that remember nothing.
    std::vector<std::optional<LinterPool::Lease>> again;
    for (LinterPool* pool : pool_of) {
      again.push_back(pool->acquire());
      ASSERT_TRUE(again.back());
    }
    for (std::size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      // The leases of the same pool as linter i, and how many of its linters stayed.
      std::size_t stayed_in_pool = 0;
      bool stayed = false;
      for (std::size_t j = 0; j < 3; ++j) {
        if (pool_of[j] == pool_of[i] && c.kept[j]) ++stayed_in_pool;
      }
      std::size_t nth = 0;
      for (std::size_t j = 0; j < 3; ++j) {
        if (pool_of[j] != pool_of[i]) continue;
        if (nth++ < stayed_in_pool && &again[j]->engine() == linters[i]) stayed = true;
      }
      EXPECT_EQ(stayed, c.kept[i]);
    }
    std::size_t remembering = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      linter::Linter& linter = again[i]->engine();
      remembering += linter.last_key().has_value();
      // Each answers the document as before, and remembers it again.
      auto out = linter::check(linter, doc, std::nullopt);
      ASSERT_TRUE(out.ok());
      EXPECT_EQ(out.value(), expected.value());
      EXPECT_NEAR(static_cast<double>(linter.remembered_bytes()), static_cast<double>(check_bytes),
                  0.05 * static_cast<double>(check_bytes));
    }
    EXPECT_EQ(remembering, staying);
  }
}

// The prh engines fall under the same budget as the linters, and a rule set
// replaced by another takes its engines out of it: those idle at once, one
// still checking as its check ends. The next check of a set whose engine was
// dropped builds one again and answers as before.
TEST(LinterPool, PrhEnginesShareTheBudgetAndLeaveItWithTheirRules) {
  const nima_test::TempDir dir("prh-budget");
  const std::string path = dir.write("rules.json", R"({"rules":[{"expected":"ただし","pattern":"但し"}]})");
  const std::vector<std::string> doc = documents()[1];
  {
    SCOPED_TRACE("no budget: only the engine returned last stays, of whichever pool");
    auto budget = std::make_shared<KeptBudget>(0);
    nima_server::LintState state(budget, lint_state::create_pool(budget, lint_state::general_config(), 1), nullptr);
    ASSERT_EQ(lint_state::init_prh(state, path), std::nullopt);
    ASSERT_TRUE(lint_state::run_lint_check(state, doc, CancelFlag::make()).ok());
    EXPECT_EQ(budget->idle(), 1u);
    EXPECT_EQ(state.prh().engines->size(), 0u);
    const auto answer = lint_state::run_prh_check(state, doc, CancelFlag::make());
    ASSERT_TRUE(answer.ok());
    ASSERT_NE(answer.value().find("\"word\":\"但し\""), std::string::npos);
    EXPECT_EQ(budget->idle(), 1u);
    EXPECT_EQ(state.general().size(), 0u);
    EXPECT_EQ(state.prh().engines->size(), 1u);
    EXPECT_GT(budget->held(), 0u) << "a prh engine keeps its last document";
    ASSERT_TRUE(lint_state::run_lint_check(state, doc, CancelFlag::make()).ok());
    EXPECT_EQ(budget->idle(), 1u);
    EXPECT_EQ(state.general().size(), 1u);
    EXPECT_EQ(state.prh().engines->size(), 0u);
    EXPECT_EQ(lint_state::run_prh_check(state, doc, CancelFlag::make()).value(), answer.value());
  }
  {
    SCOPED_TRACE("a new rule set");
    auto budget = std::make_shared<KeptBudget>(std::size_t{1} << 40);
    nima_server::LintState state(budget, nullptr, nullptr);
    ASSERT_EQ(lint_state::init_prh(state, path), std::nullopt);
    const auto answer = lint_state::run_prh_check(state, doc, CancelFlag::make());
    ASSERT_TRUE(answer.ok());
    const std::shared_ptr<nima_server::PrhEngines> old = state.prh().engines;
    // One engine idle with the document, one checking.
    auto checking = old->acquire();
    ASSERT_TRUE(checking);
    auto busy = old->acquire();
    ASSERT_TRUE(busy);
    checking.reset();
    ASSERT_EQ(budget->idle(), 1u);
    const std::size_t kept = budget->held();
    ASSERT_GT(kept, 0u);
    ASSERT_EQ(lint_state::init_prh(state, path), std::nullopt);
    EXPECT_NE(state.prh().engines, old);
    EXPECT_EQ(budget->idle(), 1u) << "the new set's first engine only";
    EXPECT_LT(budget->held(), kept);
    EXPECT_EQ(old->size(), 1u);
    busy.reset();
    EXPECT_EQ(old->size(), 0u);
    EXPECT_EQ(budget->idle(), 1u);
    EXPECT_EQ(lint_state::run_prh_check(state, doc, CancelFlag::make()).value(), answer.value());
  }
}

// A prh check that took a rule set and waits for one of its engines (all
// checking) when /prh/initialize replaces the set checks with the new rules,
// as a check arriving after the exchange does; the replaced set builds no
// engine for it, and those still checking finish on their own rules.
TEST(LinterPool, APrhCheckWaitingWhenItsRulesAreReplacedChecksWithTheNewOnes) {
  const nima_test::TempDir dir("prh-replaced");
  const std::string before = dir.write("before.json", R"({"rules":[{"expected":"ただし","pattern":"但し"}]})");
  const std::string after = dir.write("after.json", R"({"rules":[{"expected":"なお","pattern":"尚"}]})");
  const std::vector<std::string> doc = {"但し、尚書きの場合はこの限りではない。"};
  auto budget = std::make_shared<KeptBudget>();
  nima_server::LintState state(budget, nullptr, nullptr);
  ASSERT_EQ(lint_state::init_prh(state, after), std::nullopt);
  const auto answer_after = lint_state::run_prh_check(state, doc, CancelFlag::make());
  ASSERT_TRUE(answer_after.ok());
  ASSERT_NE(answer_after.value().find("\"word\":\"尚\""), std::string::npos);
  ASSERT_EQ(answer_after.value().find("但し"), std::string::npos);
  ASSERT_EQ(lint_state::init_prh(state, before), std::nullopt);

  const std::shared_ptr<nima_server::PrhEngines> old = state.prh().engines;
  std::vector<nima_server::PrhEngines::Lease> checking;
  while (checking.size() < old->capacity()) {
    auto lease = old->acquire();
    ASSERT_TRUE(lease);
    checking.push_back(std::move(*lease));
  }
  auto waiting = std::async(std::launch::async,
                            [&state, &doc] { return lint_state::run_prh_check(state, doc, CancelFlag::make()); });
  ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  ASSERT_EQ(lint_state::init_prh(state, after), std::nullopt);
  // Ended by the exchange, with every engine of the old set still checking
  // (should it wait for one instead, it is given one after a while).
  const bool ended = waiting.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  checking.clear();
  EXPECT_TRUE(ended);
  const auto answer = waiting.get();
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.value(), answer_after.value());
  EXPECT_EQ(old->size(), 0u);
}

TEST(LinterPool, ARequestCancelledWhileWaitingForALinterEndsCancelled) {
  auto budget = std::make_shared<KeptBudget>();
  nima_server::LintState state(budget, lint_state::create_pool(budget, lint_state::passive_voice_config(), 1),
                               lint_state::create_pool(budget, lint_state::passive_voice_config(), 1));
  auto held = state.general().acquire();
  ASSERT_TRUE(held);
  CancelFlag flag = CancelFlag::make();
  std::thread canceller([&flag] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    flag.cancel();
  });
  auto result = lint_state::run_lint_check(state, {"本文。"}, flag);
  canceller.join();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(kind_of(result), LintRunError::Kind::Cancelled);
}

}  // namespace

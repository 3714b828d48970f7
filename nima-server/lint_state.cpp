/*
 * Runs text checks on pooled engines and turns each outcome into a result or a failure value. A
 * check leases an engine, makes the lease's arena the current one, runs, and maps cancellation and
 * errors to the failure it returns. The general and word-usage pools are built at start, the
 * passive-voice pool on first request and the prh pool when a rule file is loaded; the four share
 * one budget and one unpacked dictionary. The prh pool sits in a mutex-guarded slot, swapped by
 * init_prh and copied out by run_prh_check, so that loading rules and checking can overlap.
 */
#include "nima-server/lint_state.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "lint/linter/json.hpp"
#include "lint/prh-lint/prh_lint.hpp"
#include "lint/tokenizer/english/tokenizer.hpp"
#include "lint/tokenizer/lattice/japanese_tokenizer.hpp"
#include "japanese-analyser/embedded.hpp"
#include "nima-server/app.hpp"
#include "nima-server/text_file.hpp"
#include "platform/json/write.hpp"
#include "platform/log/log.hpp"

namespace prh_lint {

// A finding of the proofreading rules as the /prh/check reply writes it: the
// keys of a lint finding, in byte order (the correction is not written).
constexpr auto record_fields(std::type_identity<PrhLintResult>) {
  using platform::json::field;
  // A new key goes in at its sorted place, not at the end: "offset", for instance, would stand
  // between "name" and "span".
  return platform::json::fields("PrhLintResult",
                                field<"level">([](const PrhLintResult& r) { return lint_core::level_name(r.level); }),
                                field<"message">(&PrhLintResult::message), field<"name">(&PrhLintResult::name),
                                field<"span">(&PrhLintResult::span), field<"word">(&PrhLintResult::word));
}

}  // namespace prh_lint

namespace nima_server {

namespace log = platform::log;

namespace {

constexpr std::string_view kTarget = kLintStateLogTarget;

// Clears each switch explicitly, so that the configurations below turn on just what they name,
// whatever the defaults of LinterConfig are. A switch added to LinterConfig needs a line here as
// well, or its default reaches all three configurations.
linter::LinterConfig all_off() {
  linter::LinterConfig c{};
  c.output_document = false;
  c.placeholders = false;
  c.consistent_notation = false;
  c.missed_corrections_ja = false;
  c.missed_corrections_en = false;
  c.reference_resolver_ja = false;
  c.reference_resolver_en = false;
  c.word_usage = false;
  c.notation_unify_ja = false;
  c.notation_unify_en = false;
  c.passive_voice = false;
  c.passive_voice_aggressive = false;
  c.active_voice = false;
  return c;
}

// Adapts the request's cancel flag to the interface the engines poll. It keeps a reference, so the
// flag must outlive the check; the callers here make it on the stack of the function that was
// handed the flag.
struct FlagCheck final : lint_core::CancelCheck {
  explicit FlagCheck(const CancelFlag& f) : flag(f) {}
  bool is_cancelled() const override { return flag.is_cancelled(); }
  const CancelFlag& flag;
};

// Appends to `out`, which lets run_prh_check build the whole array in one string. The keys come
// from prh_lint::record_fields above.
void write_prh_result(std::string& out, const prh_lint::PrhLintResult& r) { platform::json::encode(out, r); }

// The common path of the general and word-usage checks. Waiting for a linter can end in three
// ways: a lease, an exception (reported as Failed with its text), or neither, which means that the
// flag was set during the wait. The lease is declared outside the try block because the engine and
// its arena must stay held until the check has ended.
LintRunResult run_cancellable(LinterPool& pool, const std::vector<std::string>& texts, const CancelFlag& flag) {
  // A request cancelled while it waits for a linter ends as it would at the
  // check's first cancellation point.
  std::optional<LinterPool::Lease> lease;
  try {
    lease = pool.acquire([&flag] { return flag.is_cancelled(); });
  } catch (const std::exception& e) {
    return platform::Failure(LintRunError{LintRunError::Kind::Failed, e.what()});
  }
  if (!lease) return platform::Failure(LintRunError{LintRunError::Kind::Cancelled, {}});
  FlagCheck check(flag);
  // Declared after the lease and so destroyed before it: the arena stops being the current one
  // before the engine goes back to the pool.
  const platform::memory::Arena::Use use(lease->arena());
  auto result = linter::check_shared(lease->engine(), texts, std::nullopt, check);
  if (result) return std::move(result).value();
  const auto& error = result.error();
  if (error.is_cancelled()) return platform::Failure(LintRunError{LintRunError::Kind::Cancelled, {}});
  return platform::Failure(LintRunError{LintRunError::Kind::Failed, error.to_string()});
}

}  // namespace

// The header declares both pools `extern template`, so their code is generated here once and other
// units link to it.
template class EnginePool<linter::Linter>;
template class EnginePool<lint_core::LintEngine>;

namespace lint_state {

// Leaves word_usage and passive_voice off, since those two rules run in pools of their own, and
// leaves the notation_unify pair and output_document off too.
linter::LinterConfig general_config() {
  auto c = all_off();
  c.placeholders = true;
  c.consistent_notation = true;
  c.missed_corrections_ja = true;
  c.missed_corrections_en = true;
  c.reference_resolver_ja = true;
  c.reference_resolver_en = true;
  return c;
}

linter::LinterConfig word_usage_config() {
  auto c = all_off();
  c.word_usage = true;
  return c;
}

// Only the plain rule is turned on; passive_voice_aggressive and active_voice stay off.
linter::LinterConfig passive_voice_config() {
  auto c = all_off();
  c.passive_voice = true;
  return c;
}

// The unpacking runs in the initialiser of a function-local static, so simultaneous first callers
// wait for a single unpacking and later calls only take a view. A failure is neither returned nor
// thrown: it stops the process, with the detail added after ": " when there is one, so callers
// have nothing to check.
std::span<const unsigned char> japanese_dictionary() {
  static const japanese_analyser::UnpackedDictionary dictionary = [] {
    auto unpacked = japanese_analyser::unpack_embedded_dictionary();
    if (!unpacked) {
      const japanese_analyser::UnpackError& error = unpacked.error();
      stop(error.detail.empty() ? error.message : error.message + ": " + error.detail);
    }
    return std::move(unpacked).value();
  }();
  return dictionary.view();
}

// Failures are thrown, not returned, so that they can pass out of a pool's factory to the try
// blocks around building a pool and leasing from it. Both tokenizers are moved into the linter,
// which therefore shares neither with another linter; only the dictionary bytes are common.
linter::Linter create_linter(const linter::LinterConfig& config) {
  // The unpacked dictionary lives for the whole process, so every tokenizer
  // reads its tables in place instead of keeping a copy of its own.
  auto ja = tokenizer_lattice::JapaneseTokenizer::from_borrowed_dictionary_bytes(japanese_dictionary());
  if (!ja) throw std::runtime_error("Failed to load MeCab tokenizer: " + ja.error().display());
  auto en = std::make_unique<tokenizer_english::EnglishTokenizer>(/*lowercase=*/true);
  auto linter = linter::create(config, std::move(ja).value(), std::move(en));
  if (!linter) throw std::runtime_error("Failed to create linter: " + linter.error().to_string());
  return std::move(linter).value();
}

LintRunResult run_lint_check(LintState& state, const std::vector<std::string>& texts, const CancelFlag& flag) {
  return run_cancellable(state.general(), texts, flag);
}

LintRunResult run_word_usage_check(LintState& state, const std::vector<std::string>& texts, const CancelFlag& flag) {
  return run_cancellable(state.word_usage(), texts, flag);
}

std::unique_ptr<LinterPool> create_pool(std::shared_ptr<KeptBudget> budget, const linter::LinterConfig& config,
                                        std::size_t capacity) {
  // The dictionary every linter reads is the process's, not the first linter's.
  (void)japanese_dictionary();
  // The factory captures `config` by value because the pool keeps it and may build further linters
  // after this call has returned and the caller's object is gone.
  return std::make_unique<LinterPool>(
      std::move(budget), [config] { return std::make_unique<linter::Linter>(create_linter(config)); }, capacity);
}

// Takes no cancel flag: the lease is requested without a stop condition, and the check runs
// without a FlagCheck. The output is returned by value, unlike the shared output of the
// cancellable checks.
platform::Result<linter::CheckOutput, std::string> run_passive_voice_check(LintState& state,
                                                                          const std::vector<std::string>& texts) {
  std::optional<LinterPool::Lease> lease;
  try {
    // Either call can throw: passive_voice() builds the pool on its first use, and acquire() may
    // fail to provide a linter. Both failures come back as plain text.
    lease = state.passive_voice().acquire();
  } catch (const std::exception& e) {
    return platform::Failure(std::string(e.what()));
  }
  const platform::memory::Arena::Use use(lease->arena());
  auto result = linter::check(lease->engine(), texts, std::nullopt);
  if (result) return std::move(result).value();
  return platform::Failure(result.error().to_string());
}

// Puts the prefix in front of the error text in place and passes the same result on, so a
// successful read is returned unchanged.
platform::Result<std::string, std::string> read_rule_file(const std::string& path) {
  auto file = read_text_file(path, kMaxRuleFileBytes);
  if (!file) file.error().insert(0, "Failed to read file: ");
  return file;
}

// Reads, decodes, compiles and builds a first engine before touching the slot. A failure at one of
// these steps returns its text while the rules loaded earlier go on serving checks.
std::optional<std::string> init_prh(LintState& state, const std::string& path) {
  auto file = read_rule_file(path);
  if (!file) return std::move(file).error();
  auto rules = prh_lint::decode_rules(file.value());
  if (!rules) return "Failed to parse rules from " + path;
  auto lint = prh_lint::PrhLint::create(std::move(*rules));
  if (!lint) return "Failed to compile rules from " + path + ": " + lint.error().to_string();
  // The compiled rule, copied into every engine built for the set.
  std::shared_ptr<const prh_lint::PrhLint> compiled = std::move(lint).value();
  // The pool keeps this function and may call it after init_prh has returned, so it holds the
  // compiled rule through a shared pointer of its own. It reports failures by throwing, as
  // create_linter does.
  auto build = [compiled]() -> std::unique_ptr<lint_core::LintEngine> {
    auto ja = tokenizer_lattice::JapaneseTokenizer::from_borrowed_dictionary_bytes(japanese_dictionary());
    if (!ja) throw std::runtime_error("Failed to load tokenizer: " + ja.error().display());
    auto en = std::make_unique<tokenizer_english::EnglishTokenizer>(/*lowercase=*/true);
    auto engine = std::make_unique<lint_core::LintEngine>(std::move(ja).value(), std::move(en),
                                                          /*keep_document=*/false);
    auto added = engine->add_rule(compiled->another(), lint_core::Language::Ja);
    if (!added) throw std::runtime_error("Failed to register prh lint: " + added.error().to_string());
    return engine;
  };
  std::shared_ptr<PrhEngines> engines;
  // Making the pool can run the factory, so rules for which no engine can be built are turned away
  // here, before the exchange.
  try {
    engines = std::make_shared<PrhEngines>(state.budget(), std::move(build), PrhEngines::default_capacity());
  } catch (const std::exception& e) {
    return e.what();
  }
  // Declared outside the locked block, so that retiring the old set, and freeing it if this was
  // the last reference, happens without holding the slot's mutex. It is null on the first
  // initialisation.
  std::shared_ptr<PrhEngines> previous;
  {
    std::lock_guard lock(state.prh().mutex);
    previous = std::exchange(state.prh().engines, std::move(engines));
  }
  // The old set's engines leave the budget now; those still checking are
  // freed as their checks end.
  if (previous) previous->retire();
  log::info(kTarget, "prh linter initialized from " + path);
  return std::nullopt;
}

// Works on its own shared pointer to the set, taken under the lock, so a set replaced in the
// meantime stays alive until this check lets go of it.
PrhRunResult run_prh_check(LintState& state, const std::vector<std::string>& texts, const CancelFlag& flag) {
  PrhSlot& slot = state.prh();
  std::shared_ptr<PrhEngines> engines;
  {
    std::lock_guard lock(slot.mutex);
    engines = slot.engines;
  }
  if (!engines) {
    return platform::Failure(
        LintRunError{LintRunError::Kind::Failed, "Prh linter not initialized. Call /prh/initialize first."});
  }
  // A request cancelled while it waits for an engine ends as it would at the
  // check's first cancellation point; one whose set was replaced while it
  // waited checks with the set that replaced it.
  std::optional<PrhEngines::Lease> lease;
  // Leaves the loop with a lease, or without one when the set is still current, which means
  // cancellation. Suppose a check waits on set A while init_prh puts in B: acquire on A gives no
  // lease, A is retired, so the slot is read again and the wait starts over on B. The reread needs
  // no null check, because init_prh only stores a set it has built.
  for (;;) {
    try {
      lease = engines->acquire([&flag] { return flag.is_cancelled(); });
    } catch (const std::exception& e) {
      return platform::Failure(LintRunError{LintRunError::Kind::Failed, e.what()});
    }
    if (lease || !engines->retired()) break;
    std::lock_guard lock(slot.mutex);
    engines = slot.engines;
  }
  if (!lease) return platform::Failure(LintRunError{LintRunError::Kind::Cancelled, {}});
  FlagCheck check(flag);
  // An optional, so that the result can be created inside the arena's scope and still be read
  // after that scope has closed.
  std::optional<lint_core::LintResult<std::vector<lint_core::LanguageRun>>> ran;
  {
    const platform::memory::Arena::Use use(lease->arena());
    ran.emplace(lease->engine().run(texts, std::nullopt, check));
  }
  // The engine goes back before the reply is written, so another request can use it while this one
  // is still building its JSON. From here on, only `ran` may be used, not the engine.
  lease.reset();
  auto& runs = *ran;
  if (!runs) {
    if (runs.error().is_cancelled()) return platform::Failure(LintRunError{LintRunError::Kind::Cancelled, {}});
    return platform::Failure(LintRunError{LintRunError::Kind::Failed, runs.error().to_string()});
  }
  // Stays null when there was no language run or no output is stored under kName, and the reply is
  // then {"lints":[]}. The pointer form of any_cast also gives null, where the reference form
  // would throw, if the stored type differs.
  const prh_lint::PrhLintOutput* found = nullptr;
  if (!runs->empty()) {
    const auto& outputs = runs->front().output.outputs;
    if (auto it = outputs.find(prh_lint::kName); it != outputs.end()) {
      found = std::any_cast<prh_lint::PrhLintOutput>(&it->second);
    }
  }
  std::string out = "{\"lints\":[";
  if (found != nullptr) {
    for (std::size_t i = 0; i < found->size(); ++i) {
      if (i > 0) out += ',';
      write_prh_result(out, (*found)[i]);
    }
  }
  out += "]}";
  return out;
}

}  // namespace lint_state

// The budget comes first because both pools are charged to it. An exception on the way ends in
// stop, which does not return, so the caller never receives a null state.
std::shared_ptr<LintState> LintState::create() {
  try {
    log::info(kTarget, "initializing vorn linter...");
    // Lets a test drive the start-up failure path without a broken dictionary.
    if (test_fault("lint_state")) throw std::runtime_error("Failed to create linter: injected by a test");
    auto budget = std::make_shared<KeptBudget>();
    auto general = lint_state::create_pool(budget, lint_state::general_config());
    log::info(kTarget, "initializing youjiyougo linter...");
    auto word_usage = lint_state::create_pool(budget, lint_state::word_usage_config());
    log::info(kTarget, "linters initialized");
    return std::make_shared<LintState>(std::move(budget), std::move(general), std::move(word_usage));
  } catch (const std::exception& e) {
    stop(e.what());
  }
}

// The mutex is held through the whole build, so simultaneous first callers get one pool, not
// several. The member is assigned only after the build succeeds, and is not replaced afterwards,
// so the returned reference stays good for the life of the state.
LinterPool& LintState::passive_voice() {
  std::lock_guard lock(passive_voice_init_);
  if (!passive_voice_) {
    log::info(kTarget, "initializing passive-voice (debug) linter...");
    passive_voice_ = lint_state::create_pool(budget_, lint_state::passive_voice_config());
  }
  return *passive_voice_;
}

}  // namespace nima_server

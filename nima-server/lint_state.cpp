#include "nima-server/lint_state.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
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
  return platform::json::fields("PrhLintResult",
                                field<"level">([](const PrhLintResult& r) { return lint_core::level_name(r.level); }),
                                field<"message">(&PrhLintResult::message), field<"name">(&PrhLintResult::name),
                                field<"span">(&PrhLintResult::span), field<"word">(&PrhLintResult::word));
}

}  // namespace prh_lint

namespace nima_server {

namespace log = platform::log;

namespace {

constexpr std::string_view kTarget = "nima_server::lint_state";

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

struct FlagCheck final : lint_core::CancelCheck {
  explicit FlagCheck(const CancelFlag& f) : flag(f) {}
  bool is_cancelled() const override { return flag.is_cancelled(); }
  const CancelFlag& flag;
};

void write_prh_result(std::string& out, const prh_lint::PrhLintResult& r) { platform::json::encode(out, r); }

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
  const platform::memory::Arena::Use use(lease->arena());
  auto result = linter::check_shared(lease->engine(), texts, std::nullopt, check);
  if (result) return std::move(result).value();
  const auto& error = result.error();
  if (error.is_cancelled()) return platform::Failure(LintRunError{LintRunError::Kind::Cancelled, {}});
  return platform::Failure(LintRunError{LintRunError::Kind::Failed, error.to_string()});
}

// What an idle engine keeps of its last check.
std::size_t kept_bytes(const linter::Linter& linter) { return linter.remembered_bytes(); }
std::size_t kept_bytes(const lint_core::LintEngine& engine) { return engine.kept_bytes(); }
// What the log calls an engine.
std::string_view engine_name(std::type_identity<linter::Linter>) { return "linter"; }
std::string_view engine_name(std::type_identity<lint_core::LintEngine>) { return "prh engine"; }

}  // namespace

std::size_t KeptBudget::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

std::size_t KeptBudget::idle() const {
  std::lock_guard lock(mutex_);
  return idle_;
}

std::vector<std::shared_ptr<void>> KeptBudget::trim() {
  std::vector<std::shared_ptr<void>> dropped;
  while (held_ > bytes_ && idle_ > 1) {
    Member* oldest = nullptr;
    std::uint64_t when = 0;
    for (Member* member : members_) {
      const std::optional<std::uint64_t> returned = member->oldest_return();
      if (returned && (oldest == nullptr || *returned < when)) {
        oldest = member;
        when = *returned;
      }
    }
    dropped.push_back(oldest->take_oldest());
  }
  return dropped;
}

template <class Engine>
EnginePool<Engine>::EnginePool(std::shared_ptr<KeptBudget> budget, Build build, std::size_t capacity)
    : budget_(std::move(budget)), build_(std::move(build)), made_(1), capacity_(std::max<std::size_t>(capacity, 1)) {
  Slot first = build_slot().first;
  std::lock_guard lock(budget_->mutex_);
  first.returned = budget_->returns_++;
  first.bytes = kept_bytes(*first.engine);
  budget_->held_ += first.bytes;
  ++budget_->idle_;
  idle_.push_back(std::move(first));
  budget_->members_.push_back(this);
}

template <class Engine>
EnginePool<Engine>::~EnginePool() {
  std::deque<Slot> idle;
  {
    std::lock_guard lock(budget_->mutex_);
    std::erase(budget_->members_, this);
    for (const Slot& slot : idle_) budget_->held_ -= slot.bytes;
    budget_->idle_ -= idle_.size();
    idle = std::move(idle_);
  }
}

template <class Engine>
std::pair<typename EnginePool<Engine>::Slot, std::size_t> EnginePool<Engine>::build_slot() const {
  std::pair<Slot, std::size_t> built;
  const platform::memory::Arena::Use use(built.first.arena);
  const platform::memory::Meter meter;
  built.first.engine = build_();
  built.second = meter.bytes().value_or(0);
  return built;
}

template <class Engine>
std::size_t EnginePool<Engine>::default_capacity() {
  return std::max(1u, std::thread::hardware_concurrency());
}

template <class Engine>
std::size_t EnginePool<Engine>::size() const {
  std::lock_guard lock(budget_->mutex_);
  return made_;
}

template <class Engine>
std::size_t EnginePool<Engine>::capacity() const {
  std::lock_guard lock(budget_->mutex_);
  return capacity_;
}

template <class Engine>
std::optional<std::uint64_t> EnginePool<Engine>::oldest_return() const {
  if (idle_.empty()) return std::nullopt;
  return idle_.front().returned;
}

template <class Engine>
std::shared_ptr<void> EnginePool<Engine>::take_oldest() {
  auto slot = std::make_shared<Slot>(std::move(idle_.front()));
  idle_.pop_front();
  budget_->held_ -= slot->bytes;
  --budget_->idle_;
  --made_;
  return slot;
}

template <class Engine>
std::optional<typename EnginePool<Engine>::Lease> EnginePool<Engine>::acquire(
    const std::function<bool()>& cancelled) {
  {
    std::unique_lock lock(budget_->mutex_);
    while (idle_.empty() && made_ >= capacity_) {
      if (cancelled && cancelled()) return std::nullopt;
      returned_.wait_for(lock, std::chrono::milliseconds(20));
    }
    if (!idle_.empty()) {
      Slot slot = std::move(idle_.back());
      idle_.pop_back();
      budget_->held_ -= slot.bytes;
      --budget_->idle_;
      return Lease(this, std::move(slot));
    }
    ++made_;  // the place of the engine built below, outside the lock
  }
  try {
    auto [slot, bytes] = build_slot();
    {
      std::lock_guard lock(budget_->mutex_);
      engine_bytes_ = bytes;
    }
    log::info(kTarget, "another " + std::string(engine_name(std::type_identity<Engine>{})) +
                           " built for concurrent checks");
    return Lease(this, std::move(slot));
  } catch (const std::exception& e) {
    // The pool keeps serving with the engines it has; with none left (all
    // dropped under the budget) the check fails as the build did.
    bool none = false;
    {
      std::lock_guard lock(budget_->mutex_);
      --made_;
      none = made_ == 0;
      capacity_ = std::max<std::size_t>(made_, 1);
    }
    if (none) throw;
    log::warn(kTarget, "no further " + std::string(engine_name(std::type_identity<Engine>{})) +
                           " for concurrent checks: " + e.what());
    return acquire(cancelled);
  }
}

template <class Engine>
void EnginePool<Engine>::retire() {
  std::deque<Slot> idle;
  {
    std::lock_guard lock(budget_->mutex_);
    retired_ = true;
    for (const Slot& slot : idle_) budget_->held_ -= slot.bytes;
    budget_->idle_ -= idle_.size();
    made_ -= idle_.size();
    idle = std::move(idle_);
    idle_.clear();
  }
}

template <class Engine>
void EnginePool<Engine>::give_back(Slot slot) {
  // Taken out of the pools under the lock and freed after it.
  std::vector<std::shared_ptr<void>> dropped;
  {
    std::lock_guard lock(budget_->mutex_);
    if (retired_) {
      --made_;
      dropped.push_back(std::make_shared<Slot>(std::move(slot)));
    } else {
      slot.returned = budget_->returns_++;
      slot.bytes = engine_bytes_ + kept_bytes(*slot.engine);
      budget_->held_ += slot.bytes;
      ++budget_->idle_;
      idle_.push_back(std::move(slot));
      dropped = budget_->trim();
    }
  }
  returned_.notify_one();
}

template <class Engine>
typename EnginePool<Engine>::Lease& EnginePool<Engine>::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    if (pool_ != nullptr && slot_.engine) pool_->give_back(std::move(slot_));
    pool_ = std::exchange(other.pool_, nullptr);
    slot_ = std::move(other.slot_);
  }
  return *this;
}

template <class Engine>
EnginePool<Engine>::Lease::~Lease() {
  if (pool_ != nullptr && slot_.engine) pool_->give_back(std::move(slot_));
}

template class EnginePool<linter::Linter>;
template class EnginePool<lint_core::LintEngine>;

namespace lint_state {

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

linter::LinterConfig passive_voice_config() {
  auto c = all_off();
  c.passive_voice = true;
  return c;
}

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
  return std::make_unique<LinterPool>(
      std::move(budget), [config] { return std::make_unique<linter::Linter>(create_linter(config)); }, capacity);
}

platform::Result<linter::CheckOutput, std::string> run_passive_voice_check(LintState& state,
                                                                          const std::vector<std::string>& texts) {
  std::optional<LinterPool::Lease> lease;
  try {
    lease = state.passive_voice().acquire();
  } catch (const std::exception& e) {
    return platform::Failure(std::string(e.what()));
  }
  const platform::memory::Arena::Use use(lease->arena());
  auto result = linter::check(lease->engine(), texts, std::nullopt);
  if (result) return std::move(result).value();
  return platform::Failure(result.error().to_string());
}

platform::Result<std::string, std::string> read_rule_file(const std::string& path) {
  auto file = read_text_file(path, kMaxRuleFileBytes);
  if (!file) file.error().insert(0, "Failed to read file: ");
  return file;
}

std::optional<std::string> init_prh(LintState& state, const std::string& path) {
  auto file = read_rule_file(path);
  if (!file) return std::move(file).error();
  auto rules = prh_lint::decode_rules(file.value());
  if (!rules) return "Failed to parse rules from " + path;
  auto lint = prh_lint::PrhLint::create(std::move(*rules));
  if (!lint) return "Failed to compile rules from " + path + ": " + lint.error().to_string();
  // The compiled rule, copied into every engine built for the set.
  std::shared_ptr<const prh_lint::PrhLint> compiled = std::move(lint).value();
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
  try {
    engines = std::make_shared<PrhEngines>(state.budget(), std::move(build), PrhEngines::default_capacity());
  } catch (const std::exception& e) {
    return e.what();
  }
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
  // check's first cancellation point.
  std::optional<PrhEngines::Lease> lease;
  try {
    lease = engines->acquire([&flag] { return flag.is_cancelled(); });
  } catch (const std::exception& e) {
    return platform::Failure(LintRunError{LintRunError::Kind::Failed, e.what()});
  }
  if (!lease) return platform::Failure(LintRunError{LintRunError::Kind::Cancelled, {}});
  FlagCheck check(flag);
  std::optional<lint_core::LintResult<std::vector<lint_core::LanguageRun>>> ran;
  {
    const platform::memory::Arena::Use use(lease->arena());
    ran.emplace(lease->engine().run(texts, std::nullopt, check));
  }
  lease.reset();
  auto& runs = *ran;
  if (!runs) {
    if (runs.error().is_cancelled()) return platform::Failure(LintRunError{LintRunError::Kind::Cancelled, {}});
    return platform::Failure(LintRunError{LintRunError::Kind::Failed, runs.error().to_string()});
  }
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

std::shared_ptr<LintState> LintState::create() {
  try {
    log::info(kTarget, "initializing vorn linter...");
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

LinterPool& LintState::passive_voice() {
  std::lock_guard lock(passive_voice_init_);
  if (!passive_voice_) {
    log::info(kTarget, "initializing passive-voice (debug) linter...");
    passive_voice_ = lint_state::create_pool(budget_, lint_state::passive_voice_config());
  }
  return *passive_voice_;
}

}  // namespace nima_server

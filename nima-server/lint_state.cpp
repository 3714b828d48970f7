#include "nima-server/lint_state.hpp"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "lint/tokenizer/english/tokenizer.hpp"
#include "nima-server/app.hpp"
#include "lint/tokenizer/lattice/native.hpp"
#include "native-tokenizer/embedded.hpp"
#include "platform/log/log.hpp"

namespace nima_server {

namespace log = platform::log;

namespace {

constexpr std::string_view kTarget = "nima_server::lint_state";

vorn_lint::LinterConfig all_off() {
  vorn_lint::LinterConfig c{};
  c.output_document = false;
  c.ng_word = false;
  c.unamiously = false;
  c.oversight_ja = false;
  c.oversight_en = false;
  c.reference_resolver_ja = false;
  c.reference_resolver_en = false;
  c.youjiyougo = false;
  c.notation_unify_ja = false;
  c.notation_unify_en = false;
  c.passive_voice = false;
  c.passive_voice_aggressive = false;
  c.active_voice = false;
  return c;
}

LintRunResult run_cancellable(GuardedLinter& g, const std::vector<std::string>& texts, const CancelFlag& flag) {
  std::lock_guard lock(g.mutex);
  struct FlagCheck final : vorn_lint_core::CancelCheck {
    explicit FlagCheck(const CancelFlag& f) : flag(f) {}
    bool is_cancelled() const override { return flag.is_cancelled(); }
    const CancelFlag& flag;
  } check(flag);
  auto result = vorn_lint::check_with_cancel(g.linter, texts, std::nullopt, check);
  if (result) return std::move(result).value();
  const auto& error = result.error();
  if (error.is_cancelled()) return LintRunError{LintRunError::Kind::Cancelled, {}};
  return LintRunError{LintRunError::Kind::Failed, error.to_string()};
}

}  // namespace

namespace lint_state {

vorn_lint::LinterConfig general_config() {
  auto c = all_off();
  c.ng_word = true;
  c.unamiously = true;
  c.oversight_ja = true;
  c.oversight_en = true;
  c.reference_resolver_ja = true;
  c.reference_resolver_en = true;
  return c;
}

vorn_lint::LinterConfig youjiyougo_config() {
  auto c = all_off();
  c.youjiyougo = true;
  return c;
}

vorn_lint::LinterConfig passive_voice_config() {
  auto c = all_off();
  c.passive_voice = true;
  return c;
}

std::span<const unsigned char> mecab_dictionary() {
  static const native_tokenizer::UnpackedDictionary dictionary = [] {
    auto unpacked = native_tokenizer::unpack_embedded_dictionary();
    if (auto* error = std::get_if<native_tokenizer::UnpackError>(&unpacked)) {
      stop(error->detail.empty() ? error->message : error->message + ": " + error->detail);
    }
    return std::move(std::get<native_tokenizer::UnpackedDictionary>(unpacked));
  }();
  return dictionary.view();
}

vorn_lint::Linter create_linter(const vorn_lint::LinterConfig& config) {
  // The unpacked dictionary lives for the whole process, so every tokenizer
  // reads its tables in place instead of keeping a copy of its own.
  auto ja = tokenizer_lattice::native::MecabTokenizer::from_borrowed_dictionary_bytes(mecab_dictionary());
  if (!ja) throw std::runtime_error("Failed to load MeCab tokenizer: " + ja.error().display());
  auto en = std::make_unique<tokenizer_english::EnglishTokenizer>(/*lowercase=*/true);
  auto linter = vorn_lint::create(config, std::move(ja).value(), std::move(en));
  if (!linter) throw std::runtime_error("Failed to create linter: " + linter.error().to_string());
  return std::move(linter).value();
}

LintRunResult run_lint_check(LintState& state, const std::vector<std::string>& texts, const CancelFlag& flag) {
  return run_cancellable(state.general(), texts, flag);
}

LintRunResult run_youjiyougo_check(LintState& state, const std::vector<std::string>& texts, const CancelFlag& flag) {
  return run_cancellable(state.youjiyougo(), texts, flag);
}

std::variant<vorn_lint::CheckOutput, std::string> run_passive_voice_check(LintState& state,
                                                                          const std::vector<std::string>& texts) {
  GuardedLinter& g = state.passive_voice();
  std::lock_guard lock(g.mutex);
  auto result = vorn_lint::check(g.linter, texts, std::nullopt);
  if (result) return std::move(result).value();
  return result.error().to_string();
}

}  // namespace lint_state

std::shared_ptr<LintState> LintState::create() {
  try {
    log::info(kTarget, "initializing vorn linter...");
    if (test_fault("lint_state")) throw std::runtime_error("Failed to create linter: injected by a test");
    auto general = std::make_unique<GuardedLinter>(lint_state::create_linter(lint_state::general_config()));
    log::info(kTarget, "initializing youjiyougo linter...");
    auto youjiyougo = std::make_unique<GuardedLinter>(lint_state::create_linter(lint_state::youjiyougo_config()));
    log::info(kTarget, "linters initialized");
    return std::make_shared<LintState>(std::move(general), std::move(youjiyougo));
  } catch (const std::exception& e) {
    stop(e.what());
  }
}

GuardedLinter& LintState::passive_voice() {
  std::lock_guard lock(passive_voice_init_);
  if (!passive_voice_) {
    log::info(kTarget, "initializing passive-voice (debug) linter...");
    passive_voice_ = std::make_unique<GuardedLinter>(lint_state::create_linter(lint_state::passive_voice_config()));
  }
  return *passive_voice_;
}

}  // namespace nima_server

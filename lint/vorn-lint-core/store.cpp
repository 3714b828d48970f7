/*
 * Holds the rules for one language and drives them over parsed texts. Adding a rule puts its index
 * into one list for each hook it wants; a run then resets the rules, parses the texts and walks
 * blocks, lines and tokens, calling the listed rules at each level. They share one context, which
 * tracks the current position and whose outputs become the result. A failing hook or a cancel
 * request ends the run with an error and no partial output.
 */
#include "lint/vorn-lint-core/store.hpp"

#include <algorithm>
#include <optional>

#include "lint/vorn-lint-core/parse.hpp"
#include "platform/log/log.hpp"

namespace vorn_lint_core {

namespace {

constexpr std::string_view kStoreTarget = "vorn_lint_core::store";

// Calls one hook on each rule of its list, inside a trace span when tracing is on.
template <class Call>
LintStatus dispatch(const std::vector<std::unique_ptr<LintRule>>& rules, const std::vector<std::size_t>& list,
                    Hook hook, bool trace, Call&& call) {
  // entered is declared after span, so it is destroyed first and the span is left before it goes
  // away, also on an early return.
  std::optional<platform::log::Span> span;
  std::optional<platform::log::Span::Entered> entered;
  if (trace) {
    span.emplace(hook_name(hook), platform::log::Level::Info, kStoreTarget, std::vector<platform::log::Field>{});
    entered.emplace(span->enter());
  }
  // Rules run in list order, and the first failure keeps the later ones from being called.
  for (std::size_t index : list) {
    LintStatus status = call(*rules[index]);
    if (!status.ok()) return status;
  }
  return {};
}

}  // namespace

std::string_view hook_name(Hook hook) {
  static constexpr std::array<std::string_view, kHookCount> kNames = {
      "check_document", "check_document_end", "check_text_block", "check_text_block_end",
      "check_line",     "check_line_end",     "check_token",      "check_token_end",
  };
  // The hook's value is the index, so the names must stay in the order of the Hook enumerators.
  return kNames[static_cast<std::size_t>(hook)];
}

LintStore::LintStore(std::unique_ptr<Tokenizer> tokenizer, Language language, bool keep_document)
    : tokenizer_(std::move(tokenizer)), language_(language), keep_document_(keep_document) {}

// A rule with a name already held takes over the old rule's slot, so the indexes of the other
// rules in the hook lists stay valid.
void LintStore::add(std::unique_ptr<LintRule> rule) {
  const std::string name(rule->name());
  for (std::size_t i = 0; i < rules_.size(); ++i) {
    if (rules_[i]->name() != name) continue;
    // The new rule may want other hooks than the old one, so the index leaves all lists before it
    // is registered again. Replacing rule 0 in a list {0, 1, 2} gives {1, 2, 0}: the new rule now
    // runs last there.
    for (auto& list : hooks_) list.erase(std::remove(list.begin(), list.end(), i), list.end());
    rules_[i] = std::move(rule);
    register_hooks(i);
    return;
  }
  rules_.push_back(std::move(rule));
  register_hooks(rules_.size() - 1);
}

void LintStore::register_hooks(std::size_t index) {
  const LintRule& rule = *rules_[index];
  // The order must match the Hook enumerators, because h below picks the list in hooks_.
  const bool wants[kHookCount] = {
      rule.wants_document(), rule.wants_document_end(), rule.wants_text_block(), rule.wants_text_block_end(),
      rule.wants_line(),     rule.wants_line_end(),     rule.wants_token(),      rule.wants_token_end(),
  };
  for (std::size_t h = 0; h < kHookCount; ++h) {
    if (wants[h]) hooks_[h].push_back(index);
  }
}

LintResult<StoreOutput> LintStore::run(std::span<const std::string> texts, std::span<const std::uint8_t> masks,
                                       bool mixed, const CancelCheck& cancel) {
  const std::vector<parse::TextIdentity> identities =
      parse::identify_all(texts.first(std::min(texts.size(), masks.size())));
  return run(texts, identities, masks, mixed, cancel);
}

LintResult<StoreOutput> LintStore::run(std::span<const std::string> texts,
                                       std::span<const parse::TextIdentity> identities,
                                       std::span<const std::uint8_t> masks, bool mixed, const CancelCheck& cancel) {
  // Rule objects live on between runs, so what an earlier run left in them must be cleared before
  // the first hook.
  for (auto& rule : rules_) rule->reset();

  LintContext context;
  context.language = language_;
  context.mixed = mixed;

  auto parsed = parse::parse_blocks(texts, identities, masks, *tokenizer_, language_, mixed, cancel);
  if (!parsed.ok()) return Err(std::move(parsed).error());
  // This refers into parsed, which must stay alive and unmoved until the output has been built.
  const Document& document = parsed.value();

  if (cancel.is_cancelled()) return Err(LintError::cancelled());

  const bool trace = platform::log::enabled(platform::log::Level::Info, kStoreTarget);
  const auto& list = [this](Hook hook) -> const std::vector<std::size_t>& { return hook_rules(hook); };

  // A mixed run may hold other-language blocks without tokens, so the whole-document hook is left
  // out there. The document end hook below is called either way.
  if (!list(Hook::Document).empty() && !mixed) {
    auto status = dispatch(rules_, list(Hook::Document), Hook::Document, trace,
                           [&](LintRule& r) { return r.check_document(context, document); });
    if (!status.ok()) return Err(std::move(status).error());
  }

  const std::uint8_t own_bit = language_bit(language_);
  for (const auto& block_ptr : document.blocks) {
    if (cancel.is_cancelled()) return Err(LintError::cancelled());
    const Block& block = *block_ptr;
    // A skipped block still counts towards the position, so that later blocks keep their place in
    // the whole input. An English block of 3 lines in a mixed Japanese run moves line_index on by
    // 3 and block_index by 1.
    if (mixed && block.language != 0 && (block.language & own_bit) == 0) {
      context.line_index += block.lines.size();
      ++context.block_index;
      continue;
    }
    // Offsets start again in each block, whereas line_index runs on through the document.
    context.char_offset = 0;
    if (!list(Hook::TextBlock).empty()) {
      auto status = dispatch(rules_, list(Hook::TextBlock), Hook::TextBlock, trace,
                             [&](LintRule& r) { return r.check_text_block(context, block); });
      if (!status.ok()) return Err(std::move(status).error());
    }
    for (const Line& line : block.lines) {
      if (cancel.is_cancelled()) return Err(LintError::cancelled());
      if (!list(Hook::Line).empty()) {
        auto status = dispatch(rules_, list(Hook::Line), Hook::Line, trace,
                               [&](LintRule& r) { return r.check_line(context, line); });
        if (!status.ok()) return Err(std::move(status).error());
      }
      if (!line.tokens.empty()) {
        const bool token_rules = !list(Hook::Token).empty();
        const bool token_end_rules = !list(Hook::TokenEnd).empty();
        if (token_rules || token_end_rules) {
          for (const Token& token : line.tokens) {
            if (token_rules) {
              auto status = dispatch(rules_, list(Hook::Token), Hook::Token, trace,
                                     [&](LintRule& r) { return r.check_token(context, token); });
              if (!status.ok()) return Err(std::move(status).error());
            }
            if (token_end_rules) {
              auto status = dispatch(rules_, list(Hook::TokenEnd), Hook::TokenEnd, trace,
                                     [&](LintRule& r) { return r.check_token_end(context); });
              if (!status.ok()) return Err(std::move(status).error());
            }
          }
        }
      }
      if (!list(Hook::LineEnd).empty()) {
        auto status = dispatch(rules_, list(Hook::LineEnd), Hook::LineEnd, trace,
                               [&](LintRule& r) { return r.check_line_end(context); });
        if (!status.ok()) return Err(std::move(status).error());
      }
      ++context.line_index;
      // The 1 stands for the line break. After lines of 3 and 5 characters the third starts at 4 +
      // 6 = 10; a "\r\n" also counts as 1, since the parser has removed the '\r'.
      context.char_offset += lint::char_count(line.text) + 1;
    }
    // By now line_index and char_offset have moved past the block's last line, while block_index
    // still names this block.
    if (!list(Hook::TextBlockEnd).empty()) {
      auto status = dispatch(rules_, list(Hook::TextBlockEnd), Hook::TextBlockEnd, trace,
                             [&](LintRule& r) { return r.check_text_block_end(context); });
      if (!status.ok()) return Err(std::move(status).error());
    }
    ++context.block_index;
  }

  if (!list(Hook::DocumentEnd).empty()) {
    auto status = dispatch(rules_, list(Hook::DocumentEnd), Hook::DocumentEnd, trace,
                           [&](LintRule& r) { return r.check_document_end(context); });
    if (!status.ok()) return Err(std::move(status).error());
  }

  StoreOutput output;
  // The end hooks may still add outputs, so they are taken from the context only after the last
  // hook.
  output.outputs = std::move(context.outputs);
  if (keep_document_) output.document = to_output(document);
  return output;
}

}  // namespace vorn_lint_core

// Steps shared by the passive-voice and the active-voice rule: token tests
// over the Japanese feature columns, the end of a verb phrase, sentence
// starts, phrase texts, and handing a finding to the run's output.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lint/core/lint.hpp"
#include "lint/core/outputs.hpp"
#include "lint/core/store.hpp"

namespace voice_lint::detect {

using lint_core::LintContext;
using lint_core::LintStatus;
using lint_core::Token;

// 動詞 / 接尾 with base form れる or られる.
bool is_passive_auxiliary(const Token& token);
// 動詞 / 自立.
bool is_independent_verb(const Token& token);
// 動詞 with base form する.
bool is_suru_verb(const Token& token);
// 名詞 / サ変接続.
bool is_suru_noun(const Token& token);
// 助詞.
bool is_particle(const Token& token);
// 記号 / 句点, or one of the surfaces 。．！？!?
bool is_sentence_end(const Token& token);

// The index of the last token after t[k] that still belongs to the verb
// phrase (non-independent or suffix verbs, conjunctive particles, auxiliary
// verbs); k itself when none follows.
std::size_t extend(std::span<const Token> tokens, std::size_t k);

// Sentence bookkeeping of one line, computed once so that every candidate of
// the line costs constant time: sentence starts and counts of particles.
class LineIndex {
 public:
  explicit LineIndex(std::span<const Token> tokens);
  // The index just after the nearest sentence end before t[k], or 0.
  std::size_t sentence_start(std::size_t k) const { return sentence_start_[k]; }
  // Some t[m], a <= m < b, is the particle により, による or によって.
  bool has_agent(std::size_t a, std::size_t b) const { return agents_[b] > agents_[a]; }
  // Some t[m], a <= m < b, is the particle を.
  bool has_object_marker(std::size_t a, std::size_t b) const { return objects_[b] > objects_[a]; }

 private:
  std::vector<std::uint32_t> sentence_start_;  // n + 1 entries
  std::vector<std::uint32_t> agents_;          // prefix counts, n + 1 entries
  std::vector<std::uint32_t> objects_;         // prefix counts, n + 1 entries
};

// The surfaces of t[a..b] joined, with its character range in the line.
struct Phrase {
  std::string text;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};
Phrase phrase(std::span<const Token> tokens, std::size_t a, std::size_t b);

// Appends an Info finding of `rule` over `phrase` (moved into the line's block
// span) to the VoiceLintOutput under the rule's name, creating it on first
// use. Fails with "Failed to downcast VoiceLintOutput" when another record
// type sits under that name.
LintStatus report(LintContext& context, std::string_view rule, Phrase phrase, std::string message);

}  // namespace voice_lint::detect

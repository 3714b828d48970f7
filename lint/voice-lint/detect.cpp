/*
 * Turns a line's tokens into yes/no tests, phrase ranges and stored findings for the voice rules.
 * The token tests read feature columns, and a few also look at the surface. A rule picks a
 * candidate with them, uses LineIndex to ask what came earlier in the same sentence, then builds a
 * Phrase and passes it to report, which adds it to the context's outputs.
 */
#include "lint/voice-lint/detect.hpp"

namespace voice_lint::detect {

namespace {

const std::vector<std::string>* features(const Token& token) { return token.features().get(); }

// The column `i` of the token's features, or null when the list is shorter.
const std::string* column(const Token& token, std::size_t i) {
  const auto* f = features(token);
  return f && f->size() > i ? &(*f)[i] : nullptr;
}

// A missing column equals no value, so a token without features fails such a test instead of being
// read out of range.
bool column_is(const Token& token, std::size_t i, std::string_view value) {
  const std::string* c = column(token, i);
  return c && *c == value;
}

}  // namespace

bool is_passive_auxiliary(const Token& token) {
  const std::string* base = column(token, 6);
  return base && column_is(token, 0, "動詞") && column_is(token, 1, "接尾") && (*base == "れる" || *base == "られる");
}

bool is_independent_verb(const Token& token) { return column_is(token, 0, "動詞") && column_is(token, 1, "自立"); }

bool is_suru_verb(const Token& token) {
  return column(token, 6) && column_is(token, 0, "動詞") && column_is(token, 6, "する");
}

bool is_suru_noun(const Token& token) { return column_is(token, 0, "名詞") && column_is(token, 1, "サ変接続"); }

bool is_particle(const Token& token) { return column_is(token, 0, "助詞"); }

bool is_sentence_end(const Token& token) {
  if (column_is(token, 0, "記号") && column_is(token, 1, "句点")) return true;
  // The surface is checked as well, so a mark whose features are missing or say something else
  // still ends the sentence.
  const std::string_view s = token.surface_text();
  return s == "。" || s == "．" || s == "！" || s == "？" || s == "!" || s == "?";
}

std::size_t extend(std::span<const Token> tokens, std::size_t k) {
  std::size_t last = k;
  for (std::size_t j = k + 1; j < tokens.size(); ++j) {
    const Token& t = tokens[j];
    const bool verb_part = column_is(t, 0, "動詞") && (column_is(t, 1, "非自立") || column_is(t, 1, "接尾"));
    const bool conjunctive = is_particle(t) && column_is(t, 1, "接続助詞");
    if (!verb_part && !conjunctive && !column_is(t, 0, "助動詞")) break;
    last = j;
  }
  return last;
}

// Entry k describes the tokens before t[k], so a range count is a difference of two entries. For 甲
// により 。 書か れる the starts are 0,0,0,3,3,3 and the agent counts 0,0,1,1,1,1; has_agent(3, 3) is
// false for 書か.
LineIndex::LineIndex(std::span<const Token> tokens)
    : sentence_start_(tokens.size() + 1, 0), agents_(tokens.size() + 1, 0), objects_(tokens.size() + 1, 0) {
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    const Token& t = tokens[k];
    sentence_start_[k + 1] = is_sentence_end(t) ? static_cast<std::uint32_t>(k + 1) : sentence_start_[k];
    const bool particle = is_particle(t);
    const std::string_view s = t.surface_text();
    agents_[k + 1] = agents_[k] + (particle && (s == "により" || s == "による" || s == "によって"));
    objects_[k + 1] = objects_[k] + (particle && s == "を");
  }
}

Phrase phrase(std::span<const Token> tokens, std::size_t a, std::size_t b) {
  Phrase out;
  for (std::size_t k = a; k <= b; ++k) out.text.append(tokens[k].surface_text());
  out.start = tokens[a].char_start;
  // The length comes from the joined surfaces, so text lying between two tokens is not counted in
  // the end.
  out.end = out.start + lint_core::char_count(out.text);
  return out;
}

LintStatus report(LintContext& context, std::string_view rule, Phrase phrase, std::string message) {
  auto it = context.outputs.find(rule);
  if (it == context.outputs.end()) {
    it = context.outputs.emplace(std::string(rule), lint_core::VoiceLintOutput{}).first;
  }
  // The pointer form of any_cast gives null on a type mismatch instead of throwing.
  auto* output = std::any_cast<lint_core::VoiceLintOutput>(&it->second);
  if (!output) return platform::Failure(lint_core::LintError::check_error("Failed to downcast VoiceLintOutput"));
  output->lints.push_back(lint_core::Lint{
      std::string(rule),
      lint_core::Span{context.block_index, context.char_offset + phrase.start, context.char_offset + phrase.end},
      lint_core::Level::Info, std::move(message), std::move(phrase.text)});
  return {};
}

}  // namespace voice_lint::detect

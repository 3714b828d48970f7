#include "lint/reference-resolver/ja_resolver.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace reference_resolver::ja {

namespace {

using vorn_lint_core::LintContext;
using vorn_lint_core::LintError;
using vorn_lint_core::LintStatus;

enum class HeadClass : std::uint8_t { None, Single, Compound, Prefix };

bool is_general_noun(const std::vector<std::string>& features) {
  return features.size() >= 2 && features[0] == "名詞" && features[1] == "一般";
}

HeadClass classify_term_head(const Token& token) {
  const std::string_view surface = token.surface_text();
  const std::vector<std::string>& features = token.feature_list();
  if (surface == "当事者" || surface == "甲" || surface == "乙" || surface == "丙") {
    return is_general_noun(features) ? HeadClass::Single : HeadClass::None;
  }
  if (surface == "本件" || surface == "当社") return is_general_noun(features) ? HeadClass::Compound : HeadClass::None;
  if (surface == "本" || surface == "当") {
    return !features.empty() && features[0] == "接頭詞" ? HeadClass::Prefix : HeadClass::None;
  }
  return HeadClass::None;
}

bool is_compound_break(const Token& token) {
  const std::vector<std::string>& features = token.feature_list();
  if (features.empty() || features[0] != "名詞") return true;
  if (features.size() >= 2 && features[1] == "数") return true;
  static constexpr std::string_view kBreakers[] = {"以外", "内外", "終了", "等", "上", "時", "中", "後"};
  const std::string_view surface = token.surface_text();
  return std::find(std::begin(kBreakers), std::end(kBreakers), surface) != std::end(kBreakers);
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

std::optional<std::uint64_t> char_position(const std::vector<TokenOffset>& offsets, std::uint64_t position) {
  auto it = std::upper_bound(offsets.begin(), offsets.end(), position,
                             [](std::uint64_t at, const TokenOffset& t) { return at < t.byte_start; });
  if (it == offsets.begin()) return std::nullopt;
  const TokenOffset& t = *std::prev(it);
  if (position == t.byte_start) return t.char_start;
  if (position == t.byte_end) return t.char_start + t.char_len;
  const std::uint64_t distance = position - t.byte_start;
  // 甲 and 乙 take three bytes each.
  if (t.splittable && position < t.byte_end && distance % 3 == 0) return t.char_start + distance / 3;
  return std::nullopt;
}

std::vector<UndefinedReferrer> term_like_words(const Line& line, std::uint64_t block, std::uint64_t line_offset) {
  std::vector<UndefinedReferrer> words;
  const std::vector<Token>& tokens = line.tokens;
  const std::size_t n = tokens.size();
  const auto emit = [&](std::string word, std::size_t first, std::size_t last) {
    const Token& end = tokens[last];
    words.push_back(UndefinedReferrer{
        std::move(word), Span{block, line_offset + tokens[first].char_start,
                              line_offset + end.char_start + vorn_lint_core::lint::char_count(end.surface_text())}});
  };
  std::size_t i = 0;
  while (i < n) {
    const HeadClass head = classify_term_head(tokens[i]);
    if (head == HeadClass::None) {
      ++i;
      continue;
    }
    if (head == HeadClass::Single) {
      emit(std::string(tokens[i].surface_text()), i, i);
      ++i;
      continue;
    }
    const std::size_t first = i;
    std::string word(tokens[i].surface_text());
    std::size_t j = i + 1;
    if (head == HeadClass::Prefix) {
      if (j >= n) break;
      if (is_compound_break(tokens[j])) {
        i = j;
        continue;
      }
      word.append(tokens[j].surface_text());
      if (tokens[j].surface_text() == "契約") {
        emit(std::move(word), first, j);
        i = j + 1;
        continue;
      }
      ++j;
    }
    // Extend while the tokens go on as nouns; a word ends right after 契約.
    std::size_t last = j - 1;
    while (j < n && !is_compound_break(tokens[j])) {
      word.append(tokens[j].surface_text());
      last = j++;
      if (tokens[last].surface_text() == "契約") break;
    }
    emit(std::move(word), first, last);
    i = j;
  }
  return words;
}

JaReferenceResolverLint::JaReferenceResolverLint() = default;

void JaReferenceResolverLint::reset() {
  definitions_.clear();
  undefined_referrers_.clear();
  referrer_index_.clear();
  line_items_.clear();
  pending_lines_.clear();
  pending_term_.reset();
  in_definition_block_ = false;
  automaton_.reset();
  table_ = PatternTable{};
  needs_rebuild_ = true;
}

LintStatus JaReferenceResolverLint::check_line(LintContext& context, const Line& line) {
  const std::string_view text = line.text;
  const std::uint64_t block = context.block_index;
  const std::uint64_t offset = context.char_offset;
  const std::size_t base = definitions_.size();
  std::vector<Definition>& candidates = candidates_;
  candidates.clear();

  if (contains(text, "以下")) referrer_first::find_definitions(line, block, offset, candidates);
  if (contains(text, "とは")) simaltaneously::find_definitions(line, block, offset, candidates);
  if (contains(text, "をいう") || contains(text, "をいいます")) {
    referee_first::find_definitions(line, block, offset, candidates);
    definition_block::find_definitions(line, block, offset, candidates);
  }

  if (offset == 0) {
    in_definition_block_ = contains(text, "次に掲げる用語は") && contains(text, "次に定義する意味を有する") &&
                           definition_block::is_block_header(line);
  } else if (in_definition_block_) {
    std::optional<TermText> meaning;
    if (pending_term_) meaning = definition_block::find_definition_text(line, block, offset);
    if (meaning) {
      Definition d;
      d.referrer = Referrer{std::move(pending_term_->text), pending_term_->span};
      d.referee = Referee{std::move(meaning->text), meaning->span};
      candidates.push_back(std::move(d));
      pending_term_.reset();
    } else {
      pending_term_ = definition_block::find_term(line, block, offset);
    }
  }

  if (contains(text, "を") && (contains(text, "とし") || contains(text, "とする")) &&
      (contains(text, "甲") || contains(text, "乙") || contains(text, "丙") || contains(text, "丁"))) {
    special_referrer::find_definitions(line, block, offset, candidates);
  }

  normalize_candidates(candidates);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    referrer_index_.insert_or_assign(candidates[i].referrer.text, base + i);
    line_items_.push_back(LineItem::site(candidates[i].referrer.span));
  }
  if (!candidates.empty()) {
    needs_rebuild_ = true;
    std::move(candidates.begin(), candidates.end(), std::back_inserter(definitions_));
    candidates.clear();
  }

  for (UndefinedReferrer& word : term_like_words(line, block, offset)) {
    if (!referrer_index_.contains(word.text)) line_items_.push_back(LineItem::undefined(std::move(word.text), word.span));
  }

  PendingLine pending;
  pending.text = line.text;
  pending.token_offsets.reserve(line.tokens.size());
  for (const Token& token : line.tokens) {
    const std::string_view surface = token.surface_text();
    pending.token_offsets.push_back(TokenOffset{token.byte_start, token.byte_end, token.char_start,
                                                vorn_lint_core::lint::char_count(surface), surface == "甲乙"});
  }
  pending.items = std::move(line_items_);
  line_items_.clear();
  pending.block = block;
  pending.line_offset = offset;
  pending.definitions_seen = definitions_.size();
  pending_lines_.push_back(std::move(pending));
  return {};
}

LintStatus JaReferenceResolverLint::check_text_block_end(LintContext&) {
  in_definition_block_ = false;
  pending_term_.reset();
  return {};
}

void JaReferenceResolverLint::add_pattern(PatternTable& table, const std::string& text, std::size_t definition,
                                          std::uint8_t kind) {
  if (text.empty()) return;
  auto [it, inserted] = table.numbers.try_emplace(text, static_cast<std::uint32_t>(table.referrers.size()));
  if (inserted) {
    table.referrers.emplace_back();
    table.referees.emplace_back();
  }
  (kind == 0 ? table.referrers : table.referees)[it->second].push_back(definition);
}

LintStatus JaReferenceResolverLint::check_document_end(LintContext& context) {
  if (needs_rebuild_) {
    needs_rebuild_ = false;
    table_ = PatternTable{};
    for (std::size_t d = 0; d < definitions_.size(); ++d) {
      add_pattern(table_, definitions_[d].referrer.text, d, 0);
      add_pattern(table_, definitions_[d].referee.text, d, 1);
    }
    if (table_.referrers.empty()) {
      automaton_.reset();
    } else {
      std::vector<std::string_view> patterns(table_.referrers.size());
      for (const auto& [text, number] : table_.numbers) patterns[number] = text;
      std::string error;
      automaton_ = platform::automaton::Automaton::build(patterns, platform::automaton::MatchKind::Overlapping, &error);
      if (!automaton_) return vorn_lint_core::Err(LintError::check_error(std::move(error)));
    }
  }

  // The number of the next definition of the same referrer text: a definition
  // is in force from its own line until that one is registered.
  std::vector<std::size_t> redefined_by(definitions_.size(), std::numeric_limits<std::size_t>::max());
  {
    std::unordered_map<std::string_view, std::size_t> latest;
    for (std::size_t d = 0; d < definitions_.size(); ++d) {
      auto [it, inserted] = latest.try_emplace(definitions_[d].referrer.text, d);
      if (!inserted) {
        redefined_by[it->second] = d;
        it->second = d;
      }
    }
  }

  std::vector<PendingLine> lines = std::move(pending_lines_);
  pending_lines_.clear();
  std::vector<RefereeSweep> sweeps(table_.referees.size());
  for (PendingLine& line : lines) resolve_pending_line(line, redefined_by, sweeps);

  ReferenceResolverOutput output{std::move(definitions_), std::move(undefined_referrers_)};
  definitions_.clear();
  undefined_referrers_.clear();
  context.outputs.insert_or_assign(std::string(kOutputName), std::move(output));
  return {};
}

void JaReferenceResolverLint::resolve_pending_line(PendingLine& line, const std::vector<std::size_t>& redefined_by,
                                                   std::vector<RefereeSweep>& sweeps) {
  line_items_ = std::move(line.items);
  if (automaton_) {
    const std::size_t seen = line.definitions_seen;
    automaton_->for_each_overlapping(line.text, [&](const platform::automaton::Match& m) {
      const std::optional<std::uint64_t> start_char = char_position(line.token_offsets, m.start);
      if (!start_char) return;
      const std::optional<std::uint64_t> end_char = char_position(line.token_offsets, m.end);
      if (!end_char) return;
      const std::uint64_t start = line.line_offset + *start_char;
      const std::uint64_t end = line.line_offset + *end_char;
      // A use of a referee text, for every definition of it in force here.
      RefereeSweep& sweep = sweeps[m.pattern];
      const std::vector<std::size_t>& referees = table_.referees[m.pattern];
      while (sweep.added < referees.size() && referees[sweep.added] < seen) {
        sweep.in_force.push_back(referees[sweep.added++]);
      }
      std::erase_if(sweep.in_force, [&](std::size_t d) { return redefined_by[d] < seen; });
      for (const std::size_t d : sweep.in_force) {
        Definition& def = definitions_[d];
        const std::uint64_t latest_end = std::max(def.referrer.span.end, def.referee.span.end);
        if (line.block > def.referee.span.block || (line.block == def.referee.span.block && start > latest_end)) {
          def.referee_occurrence.push_back(Span{line.block, start, end});
        }
      }
      // A use of a referrer text: only its latest definition so far is in force.
      const std::vector<std::size_t>& referrers = table_.referrers[m.pattern];
      auto after = std::lower_bound(referrers.begin(), referrers.end(), seen);
      if (after == referrers.begin()) return;
      const std::size_t d = *std::prev(after);
      const Definition& def = definitions_[d];
      const Span& referrer = def.referrer.span;
      const Span& referee = def.referee.span;
      if (line.block > referrer.block || (line.block == referrer.block && start > std::max(referrer.end, referee.end))) {
        line_items_.push_back(LineItem::occurrence(d, Span{line.block, start, end}));
      } else if (line.block < referrer.block || start < std::min(referrer.start, referee.start)) {
        line_items_.push_back(LineItem::undefined(def.referrer.text, Span{line.block, start, end}));
      }
    });
  }
  resolve_line_items(line_items_, definitions_, undefined_referrers_);
}

}  // namespace reference_resolver::ja

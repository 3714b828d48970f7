#include "lint/reference-resolver/ja_resolver.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace reference_resolver::ja {

namespace {

using lint_core::LintContext;
using lint_core::LintError;
using lint_core::LintStatus;

enum class HeadClass : std::uint8_t { None, Single, Compound, Prefix };

bool is_general_noun(const std::vector<std::string>& features) {
  return features.size() >= 2 && features[0] == "名詞" && features[1] == "一般";
}

bool is_party_letter(std::string_view surface) { return surface == "甲" || surface == "乙" || surface == "丙"; }

HeadClass classify_term_head(const Token& token) {
  const std::string_view surface = token.surface_text();
  const std::vector<std::string>& features = token.feature_list();
  // A party letter is a general noun; right after は the analyser takes 乙
  // for an adjectival-noun stem, which is the same word.
  if (is_party_letter(surface)) {
    const bool noun = features.size() >= 2 && features[0] == "名詞" &&
                      (features[1] == "一般" || features[1] == "形容動詞語幹");
    return noun ? HeadClass::Single : HeadClass::None;
  }
  if (surface == "当事者") return is_general_noun(features) ? HeadClass::Single : HeadClass::None;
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

// Nouns naming the kind of document a term stands for: a term-like word ends
// right after one (本契約締結 is 本契約, 本覚書締結 is 本覚書).
bool is_document_noun(std::string_view surface) {
  static constexpr std::string_view kDocuments[] = {"契約", "覚書", "合意書", "協定", "協定書",
                                                    "確認書", "念書", "規約", "約款", "規程"};
  return std::find(std::begin(kDocuments), std::end(kDocuments), surface) != std::end(kDocuments);
}

// Nouns that, after the prefix 本, name a part of the very text they stand in
// (本条, 本項, 本別紙): no term to define.
bool is_text_part(std::string_view surface) {
  static constexpr std::string_view kParts[] = {"条", "項", "号", "章", "節", "款", "別紙", "別表", "附則"};
  return std::find(std::begin(kParts), std::end(kParts), surface) != std::end(kParts);
}

// Whether the token directly follows the one before it, without white space
// or any other untokenised text between them.
bool follows_directly(const Token& before, const Token& token) { return before.byte_end == token.byte_start; }

bool is_party_word(std::string_view text) { return is_party_letter(text) || text == "当事者"; }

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
                              line_offset + end.char_start + lint_core::lint::char_count(end.surface_text())}});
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
      if (is_compound_break(tokens[j]) || !follows_directly(tokens[i], tokens[j]) ||
          is_text_part(tokens[j].surface_text())) {
        i = j;
        continue;
      }
      word.append(tokens[j].surface_text());
      if (is_document_noun(tokens[j].surface_text())) {
        emit(std::move(word), first, j);
        i = j + 1;
        continue;
      }
      ++j;
    }
    // Extend while the tokens go on as nouns without a space between; a word
    // ends right after a document noun such as 契約.
    std::size_t last = j - 1;
    while (j < n && !is_compound_break(tokens[j]) && follows_directly(tokens[last], tokens[j])) {
      word.append(tokens[j].surface_text());
      last = j++;
      if (is_document_noun(tokens[last].surface_text())) break;
    }
    emit(std::move(word), first, last);
    i = j;
  }
  return words;
}

JaReferenceResolverLint::JaReferenceResolverLint() = default;

struct JaReferenceResolverLint::BlockFindings final : lint_core::BlockSummary {
  std::vector<LineFindings> lines;
};

bool JaReferenceResolverLint::starts_with_defined_term(std::string_view word) const {
  // Proper prefixes, ending on a character boundary, from the longest.
  for (std::size_t end = word.size(); end > 0;) {
    --end;
    while (end > 0 && (static_cast<unsigned char>(word[end]) & 0xC0) == 0x80) --end;
    if (end == 0) break;
    if (referrer_index_.contains(std::string(word.substr(0, end)))) return true;
  }
  return false;
}

void JaReferenceResolverLint::reset() {
  referee_texts_.clear();
  definitions_.clear();
  undefined_referrers_.clear();
  referrer_index_.clear();
  line_items_.clear();
  pending_lines_.clear();
}

lint_core::LintResult<std::unique_ptr<lint_core::BlockSummary>> JaReferenceResolverLint::summarize(
    const lint_core::Block& block) {
  auto findings = std::make_unique<BlockFindings>();
  findings->lines.resize(block.lines.size());
  // The numbered definition list pairs a term with the text of a later line
  // of the same text block.
  bool in_definition_list = false;
  std::optional<TermText> pending_term;
  std::size_t pending_term_line = 0;
  std::uint64_t offset = 0;
  for (std::size_t i = 0; i < block.lines.size(); ++i) {
    const Line& line = block.lines[i];
    const std::string_view text = line.text;
    LineFindings& out = findings->lines[i];
    out.line_offset = offset;
    std::vector<Definition>& candidates = out.definitions;

    if (contains(text, "以下")) hereinafter::find_definitions(line, 0, offset, candidates);
    if (contains(text, "とは")) term_means::find_definitions(line, 0, offset, candidates);
    if (contains(text, "をいう") || contains(text, "をいいます")) {
      meaning_in_parentheses::find_definitions(line, 0, offset, candidates);
      definition_list::find_definitions(line, 0, offset, candidates);
    }

    // The lead sentence opens the list also under an article heading in the
    // same text block (第2条（定義）, then the lead sentence).
    const bool header = contains(text, "次に掲げる用語は") && contains(text, "次に定義する意味を有する") &&
                        definition_list::is_list_lead(line);
    if (offset == 0 || header) {
      in_definition_list = header;
      pending_term.reset();
    } else if (in_definition_list) {
      std::optional<TermText> meaning;
      if (pending_term) meaning = definition_list::find_definition_text(line, 0, offset);
      if (meaning) {
        // The term at its own place in the list is its definition site.
        const Span site = pending_term->span;
        std::erase_if(findings->lines[pending_term_line].words, [&](const UndefinedReferrer& w) {
          return w.span.start >= site.start && w.span.end <= site.end;
        });
        Definition d;
        d.referrer = Referrer{std::move(pending_term->text), pending_term->span};
        d.referee = Referee{std::move(meaning->text), meaning->span};
        candidates.push_back(std::move(d));
        pending_term.reset();
      } else {
        pending_term = definition_list::find_term(line, 0, offset);
        pending_term_line = i;
      }
    }

    if (contains(text, "を") && (contains(text, "とし") || contains(text, "とする")) &&
        (contains(text, "甲") || contains(text, "乙") || contains(text, "丙") || contains(text, "丁"))) {
      party_letters::find_definitions(line, 0, offset, candidates);
    }
    normalize_candidates(candidates);
    out.words = term_like_words(line, 0, offset);
    // A document word inside the meaning a definition of this line gives is
    // part of that meaning (「本契約」とは、本売買契約をいう。), not a use.
    std::erase_if(out.words, [&](const UndefinedReferrer& w) {
      if (is_party_word(w.text)) return false;
      return std::any_of(candidates.begin(), candidates.end(), [&](const Definition& d) {
        return w.span.start >= d.referee.span.start && w.span.end <= d.referee.span.end;
      });
    });
    offset = lint_core::lint::next_line_offset(line, offset);
  }
  return std::unique_ptr<lint_core::BlockSummary>(std::move(findings));
}

LintStatus JaReferenceResolverLint::check_summaries(LintContext& context,
                                                    std::span<const lint_core::SummarizedBlock> blocks) {
  reset();
  for (const auto& block : blocks) {
    auto& findings = static_cast<BlockFindings&>(*block.summary);
    for (std::size_t i = 0; i < findings.lines.size(); ++i) {
      LineFindings& line = findings.lines[i];
      const std::size_t base = definitions_.size();
      for (std::size_t k = 0; k < line.definitions.size(); ++k) {
        Definition& d = definitions_.emplace_back(line.definitions[k]);
        d.referrer.span.block = block.index;
        d.referee.span.block = block.index;
        referrer_index_.insert_or_assign(d.referrer.text, base + k);
        if (!d.referee.text.empty()) referee_texts_.insert(d.referee.text);
        line_items_.push_back(LineItem::site(d.referrer.span));
      }
      for (const UndefinedReferrer& word : line.words) {
        if (referrer_index_.contains(word.text)) continue;
        // The meaning of a definition written out again, and a defined term
        // run on into the next noun (本製品引渡 after 「本製品」), are no
        // undefined terms.
        if (!is_party_word(word.text) && (referee_texts_.contains(word.text) || starts_with_defined_term(word.text))) {
          continue;
        }
        line_items_.push_back(LineItem::undefined(word.text, Span{block.index, word.span.start, word.span.end}));
      }
      pending_lines_.push_back(
          PendingLine{&block.block->lines[i], &line, block.index, std::move(line_items_), definitions_.size()});
      line_items_.clear();
    }
  }

  auto built = build_patterns();
  if (!built.ok()) return built;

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

  std::vector<RefereeSweep> sweeps(table_.referees.size());
  for (PendingLine& line : pending_lines_) resolve_pending_line(line, redefined_by, sweeps);
  pending_lines_.clear();

  ReferenceResolverOutput output{std::move(definitions_), std::move(undefined_referrers_)};
  definitions_.clear();
  undefined_referrers_.clear();
  context.outputs.insert_or_assign(std::string(kOutputName), std::move(output));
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

LintStatus JaReferenceResolverLint::build_patterns() {
  table_ = PatternTable{};
  for (std::size_t d = 0; d < definitions_.size(); ++d) {
    add_pattern(table_, definitions_[d].referrer.text, d, 0);
    add_pattern(table_, definitions_[d].referee.text, d, 1);
  }
  std::vector<std::string> patterns(table_.referrers.size());
  for (const auto& [text, number] : table_.numbers) patterns[number] = text;
  if (automaton_ && patterns == automaton_patterns_) return {};
  automaton_.reset();
  automaton_patterns_.clear();
  ++generation_;
  if (patterns.empty()) return {};
  std::vector<std::string_view> views(patterns.begin(), patterns.end());
  std::string error;
  automaton_ = platform::automaton::Automaton::build(views, platform::automaton::MatchKind::Overlapping, &error);
  if (!automaton_) return lint_core::Err(LintError::check_error(std::move(error)));
  automaton_patterns_ = std::move(patterns);
  return {};
}

void JaReferenceResolverLint::resolve_pending_line(PendingLine& line, const std::vector<std::size_t>& redefined_by,
                                                   std::vector<RefereeSweep>& sweeps) {
  line_items_ = std::move(line.items);
  LineFindings& findings = *line.findings;
  if (automaton_ && findings.uses_generation != generation_) {
    // The defined texts changed since this line was last searched.
    findings.uses.clear();
    token_offsets_.clear();
    for (const Token& token : line.line->tokens) {
      const std::string_view surface = token.surface_text();
      token_offsets_.push_back(TokenOffset{token.byte_start, token.byte_end, token.char_start,
                                           lint_core::lint::char_count(surface), surface == "甲乙"});
    }
    automaton_->for_each_overlapping(line.line->text, [&](const platform::automaton::Match& m) {
      const std::optional<std::uint64_t> start_char = char_position(token_offsets_, m.start);
      if (!start_char) return;
      const std::optional<std::uint64_t> end_char = char_position(token_offsets_, m.end);
      if (!end_char) return;
      findings.uses.push_back(Use{static_cast<std::uint32_t>(m.pattern), *start_char, *end_char});
    });
    findings.uses_generation = generation_;
  }
  if (automaton_) {
    const std::size_t seen = line.definitions_seen;
    for (const Use& use : findings.uses) {
      const std::uint64_t start = findings.line_offset + use.start;
      const std::uint64_t end = findings.line_offset + use.end;
      // A use of a referee text, for every definition of it in force here.
      RefereeSweep& sweep = sweeps[use.pattern];
      const std::vector<std::size_t>& referees = table_.referees[use.pattern];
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
      const std::vector<std::size_t>& referrers = table_.referrers[use.pattern];
      auto after = std::lower_bound(referrers.begin(), referrers.end(), seen);
      if (after == referrers.begin()) continue;
      const std::size_t d = *std::prev(after);
      const Definition& def = definitions_[d];
      const Span& referrer = def.referrer.span;
      const Span& referee = def.referee.span;
      if (line.block > referrer.block || (line.block == referrer.block && start > std::max(referrer.end, referee.end))) {
        line_items_.push_back(LineItem::occurrence(d, Span{line.block, start, end}));
      } else if (line.block < referrer.block || start < std::min(referrer.start, referee.start)) {
        line_items_.push_back(LineItem::undefined(def.referrer.text, Span{line.block, start, end}));
      }
    }
  }
  resolve_line_items(line_items_, definitions_, undefined_referrers_);
}

}  // namespace reference_resolver::ja

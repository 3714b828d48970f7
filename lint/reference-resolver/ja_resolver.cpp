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

// Whether the prefix 当 is the first character of the demonstrative 当該
// ("the said"), which the analyser cuts off where it does not know the word
// after it (当|該月, while 当該|年度 and 当該|期間 come whole): 当該 names
// whatever the text spoke of last and takes no definition.
bool starts_demonstrative(const Token& prefix, const Token& next) {
  return prefix.surface_text() == "当" && next.surface_text().starts_with("該");
}

// Whether the token directly follows the one before it, without white space
// or any other untokenised text between them.
bool follows_directly(const Token& before, const Token& token) { return before.byte_end == token.byte_start; }

bool is_party_word(std::string_view text) { return is_party_letter(text) || text == "当事者"; }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

void mark_use_boundaries(const Line& line, std::vector<std::uint64_t>& bits, std::uint64_t first) {
  const std::uint64_t last = first + line.text.size();
  if (bits.size() <= last / 64) bits.resize(last / 64 + 1, 0);
  const auto mark = [&](std::uint64_t position) {
    const std::uint64_t bit = first + position;
    bits[bit / 64] |= std::uint64_t{1} << (bit % 64);
  };
  for (const Token& token : line.tokens) {
    mark(token.byte_start);
    mark(token.byte_end);
    // 甲 and 乙 take three bytes each.
    if (token.surface_text() == "甲乙") mark(token.byte_start + 3);
  }
}

std::optional<std::uint64_t> UseBoundaries::char_position(std::uint64_t position) {
  if (position > text_.size()) return std::nullopt;
  const std::uint64_t bit = first_ + position;
  if ((bits_[bit / 64] >> (bit % 64) & 1) == 0) return std::nullopt;
  const auto lead = [&](std::uint64_t at) { return (static_cast<unsigned char>(text_[at]) & 0xC0) != 0x80; };
  for (; byte_ < position; ++byte_) chars_ += lead(byte_);
  for (; byte_ > position; --byte_) chars_ -= lead(byte_ - 1);
  return chars_;
}

std::vector<UndefinedReferrer> term_like_words(const Line& line, std::uint64_t block, std::uint64_t line_offset) {
  std::vector<UndefinedReferrer> words;
  const std::vector<Token>& tokens = line.tokens;
  const std::size_t n = tokens.size();
  const auto emit = [&](std::string word, std::size_t first, std::size_t last) {
    const Token& end = tokens[last];
    words.push_back(UndefinedReferrer{
        std::move(word), Span{block, line_offset + tokens[first].char_start,
                              line_offset + end.char_start + lint_core::char_count(end.surface_text())}});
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
          is_text_part(tokens[j].surface_text()) || starts_demonstrative(tokens[i], tokens[j])) {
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
  std::vector<Definition> definitions;
  std::vector<std::string> word_texts;  // distinct
  std::vector<Word> words;
  // Per line (its text's bytes and one more, in line order), the places a
  // use may start or end (see mark_use_boundaries).
  std::vector<std::uint64_t> use_boundaries;
  // The uses of the defined texts of automaton `uses_generation` (0: none yet).
  std::uint64_t uses_generation = 0;
  std::vector<Use> uses;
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
  ResolverRule::reset();
  referee_texts_.clear();
  definitions_.clear();
  undefined_referrers_.clear();
  list_state_ = ListState{};
}

lint_core::LintResult<std::unique_ptr<lint_core::BlockSummary>> JaReferenceResolverLint::summarize(
    const lint_core::Block& block) {
  auto findings = std::make_unique<BlockFindings>();
  findings->lines.reserve(block.lines.size());
  // The numbered definition list pairs a term with the text of a later line
  // of the same text (a later part of a long text takes up where the part
  // before it ended).
  if (block.char_start == 0 || list_state_.findings == nullptr) list_state_ = ListState{};
  bool in_definition_list = list_state_.in_list;
  std::optional<TermText> pending_term = std::move(list_state_.pending_term);
  BlockFindings* pending_term_findings = list_state_.findings;
  std::unordered_map<std::string, std::uint32_t> word_numbers;
  std::uint64_t offset = block.char_start;
  std::uint64_t first_bit = 0;
  for (const Line& line : block.lines) {
    const std::string_view text = line.text;
    std::vector<Definition>& candidates = findings->definitions;
    const std::size_t line_definitions = candidates.size();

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
        // The term at its own place in the list is its definition site: it
        // is no term-like word of its line (the line before this one, the
        // last of its summary).
        const Span site = pending_term->span;
        std::vector<Word>& words = pending_term_findings->words;
        const std::size_t from = pending_term_findings->lines.size() < 2
                                     ? 0
                                     : pending_term_findings->lines[pending_term_findings->lines.size() - 2].words_end;
        words.erase(std::remove_if(words.begin() + static_cast<std::ptrdiff_t>(from), words.end(),
                                   [&](const Word& w) { return w.start >= site.start && w.end <= site.end; }),
                    words.end());
        pending_term_findings->lines.back().words_end = static_cast<std::uint32_t>(words.size());
        Definition d;
        d.referrer = Referrer{std::move(pending_term->text), pending_term->span};
        d.referee = Referee{std::move(meaning->text), meaning->span};
        candidates.push_back(std::move(d));
        pending_term.reset();
      } else {
        pending_term = definition_list::find_term(line, 0, offset);
        pending_term_findings = findings.get();
      }
    }

    if (contains(text, "を") && (contains(text, "とし") || contains(text, "とする")) &&
        (contains(text, "甲") || contains(text, "乙") || contains(text, "丙") || contains(text, "丁"))) {
      party_letters::find_definitions(line, 0, offset, candidates);
    }
    std::vector<Definition> line_candidates(std::make_move_iterator(candidates.begin() + static_cast<std::ptrdiff_t>(line_definitions)),
                                            std::make_move_iterator(candidates.end()));
    candidates.resize(line_definitions);
    normalize_candidates(line_candidates);
    for (UndefinedReferrer& word : term_like_words(line, 0, offset)) {
      // A document word inside the meaning a definition of this line gives is
      // part of that meaning (「本契約」とは、本売買契約をいう。), not a use.
      if (!is_party_word(word.text) &&
          std::any_of(line_candidates.begin(), line_candidates.end(), [&](const Definition& d) {
            return word.span.start >= d.referee.span.start && word.span.end <= d.referee.span.end;
          })) {
        continue;
      }
      auto [number, fresh] =
          word_numbers.try_emplace(word.text, static_cast<std::uint32_t>(findings->word_texts.size()));
      if (fresh) findings->word_texts.push_back(std::move(word.text));
      findings->words.push_back(
          Word{number->second, static_cast<std::uint32_t>(word.span.start), static_cast<std::uint32_t>(word.span.end)});
    }
    candidates.insert(candidates.end(), std::make_move_iterator(line_candidates.begin()),
                      std::make_move_iterator(line_candidates.end()));
    mark_use_boundaries(line, findings->use_boundaries, first_bit);
    first_bit += line.text.size() + 1;
    findings->lines.push_back(LineFindings{SummaryLine::of(line, offset, candidates.size()),
                                           static_cast<std::uint32_t>(findings->words.size()), 0});
    offset = lint_core::next_line_offset(line, offset);
  }
  findings->definitions.shrink_to_fit();
  findings->words.shrink_to_fit();
  list_state_ = ListState{in_definition_list, std::move(pending_term),
                          findings->lines.empty() ? pending_term_findings : findings.get()};
  return std::unique_ptr<lint_core::BlockSummary>(std::move(findings));
}

LintStatus JaReferenceResolverLint::check_summaries(LintContext& context,
                                                    std::span<const lint_core::SummarizedBlock> blocks) {
  reset();
  // First the definitions alone, for the automaton of the defined texts and
  // for when each is redefined.
  for (const auto& block : blocks) {
    for (const Definition& found : static_cast<const BlockFindings&>(*block.summary).definitions) {
      add_in_block(definitions_, found, block.index);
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

  // Then line by line in document order: the definitions registered so far,
  // the term-like words none of them covers, and the uses.
  std::vector<RefereeSweep> sweeps(table_.referees.size());
  std::size_t seen = 0;
  for (const auto& block : blocks) {
    auto& findings = static_cast<BlockFindings&>(*block.summary);
    // The defined texts changed since this block was last searched.
    const bool search = automaton_ && findings.uses_generation != generation_;
    const std::size_t uses_capacity = findings.uses.capacity();
    if (search) findings.uses.clear();
    std::size_t definitions_begin = 0;
    std::size_t words_begin = 0;
    std::size_t uses_begin = 0;
    std::uint64_t first_bit = 0;
    for (LineFindings& line : findings.lines) {
      for (std::size_t k = definitions_begin; k < line.definitions_end; ++k, ++seen) {
        const Definition& d = definitions_[seen];
        register_definition(d, seen);
        if (!d.referee.text.empty()) referee_texts_.insert(d.referee.text);
      }
      for (std::size_t k = words_begin; k < line.words_end; ++k) {
        const Word& word = findings.words[k];
        const std::string& text = findings.word_texts[word.text];
        if (referrer_index_.contains(text)) continue;
        // The meaning of a definition written out again, and a defined term
        // run on into the next noun (本製品引渡 after 「本製品」), are no
        // undefined terms.
        if (!is_party_word(text) && (referee_texts_.contains(text) || starts_with_defined_term(text))) continue;
        line_items_.push_back(LineItem::undefined(text, Span{block.index, word.start, word.end}));
      }
      resolve_line(block.index, findings, line, line.text_in(block.text), first_bit, uses_begin, search, seen,
                   redefined_by, sweeps);
      definitions_begin = line.definitions_end;
      words_begin = line.words_end;
      uses_begin = line.uses_end;
      first_bit += std::uint64_t{line.text_size} + 1;
    }
    if (search) {
      findings.uses_generation = generation_;
      findings.uses.shrink_to_fit();
      account_growth(findings, uses_capacity * sizeof(Use), findings.uses.capacity() * sizeof(Use));
    }
  }

  hand_over(context, {std::exchange(definitions_, {}), std::exchange(undefined_referrers_, {})});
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
  if (!automaton_) return platform::Failure(LintError::check_error(std::move(error)));
  automaton_patterns_ = std::move(patterns);
  return {};
}

void JaReferenceResolverLint::resolve_line(std::uint64_t block, BlockFindings& findings, LineFindings& line,
                                           std::string_view text, std::uint64_t first_bit, std::size_t uses_begin,
                                           bool search, std::size_t seen, const std::vector<std::size_t>& redefined_by,
                                           std::vector<RefereeSweep>& sweeps) {
  if (search) {
    UseBoundaries boundaries(text, findings.use_boundaries, first_bit);
    automaton_->for_each_overlapping(text, [&](const platform::automaton::Match& m) {
      const std::optional<std::uint64_t> start_char = boundaries.char_position(m.start);
      if (!start_char) return;
      const std::optional<std::uint64_t> end_char = boundaries.char_position(m.end);
      if (!end_char) return;
      findings.uses.push_back(Use{static_cast<std::uint32_t>(m.pattern), static_cast<std::uint32_t>(*start_char),
                                    static_cast<std::uint32_t>(*end_char)});
    });
    line.uses_end = static_cast<std::uint32_t>(findings.uses.size());
  }
  if (automaton_) {
    for (std::size_t u = uses_begin; u < line.uses_end; ++u) {
      const Use& use = findings.uses[u];
      const std::uint64_t start = std::uint64_t{line.line_offset} + use.start;
      const std::uint64_t end = std::uint64_t{line.line_offset} + use.end;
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
        if (block > def.referee.span.block || (block == def.referee.span.block && start > latest_end)) {
          def.referee_occurrence.push_back(Span{block, start, end});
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
      if (block > referrer.block || (block == referrer.block && start > std::max(referrer.end, referee.end))) {
        line_items_.push_back(LineItem::occurrence(d, Span{block, start, end}));
      } else if (block < referrer.block || start < std::min(referrer.start, referee.start)) {
        line_items_.push_back(LineItem::undefined(def.referrer.text, Span{block, start, end}));
      }
    }
  }
  resolve_line_items(line_items_, definitions_, undefined_referrers_);
}

}  // namespace reference_resolver::ja

#include "lint/reference-resolver/ja_resolver.hpp"

#include <algorithm>
#include <cstring>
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

void mark_use_boundaries(const Line& line, std::vector<std::uint8_t>& bits, std::uint64_t first) {
  const std::vector<Token>& tokens = line.tokens;
  if (tokens.empty()) return;
  const std::string_view text = line.text;
  // A token ends where the next one starts, or after its own characters.
  const auto end_of = [&](std::size_t i) {
    const Token& token = tokens[i];
    if (i + 1 < tokens.size() && tokens[i + 1].byte_start == token.byte_end) return std::uint64_t{tokens[i + 1].char_start};
    std::uint64_t end = token.char_start;
    for (std::uint64_t at = token.byte_start; at < token.byte_end; ++at) {
      end += (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
    }
    return end;
  };
  const std::uint64_t last = first + end_of(tokens.size() - 1);
  if (bits.size() <= last / 8) bits.resize(last / 8 + 1, 0);
  const auto mark = [&](std::uint64_t place) {
    const std::uint64_t bit = first + place;
    bits[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
  };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& token = tokens[i];
    mark(token.char_start);
    mark(end_of(i));
    if (token.surface_text() == "甲乙") mark(token.char_start + 1);
  }
}

std::optional<std::uint64_t> UseBoundaries::char_position(std::uint64_t position) {
  const auto lead = [&](std::uint64_t at) { return (static_cast<unsigned char>(text_[at]) & 0xC0) != 0x80; };
  // Past the line, or inside a character: no token starts or ends there.
  if (position > text_.size() || (position < text_.size() && !lead(position))) return std::nullopt;
  for (; byte_ < position; ++byte_) chars_ += lead(byte_);
  for (; byte_ > position; --byte_) chars_ -= lead(byte_ - 1);
  const std::uint64_t bit = first_ + chars_;
  if (bit / 8 >= bits_.size() || (bits_[bit / 8] >> (bit % 8) & 1) == 0) return std::nullopt;
  return chars_;
}

namespace {

// The term-like words of a line's tokens, each as `emit(first, last)`: its
// first and last token. The tokens of a word follow one another directly.
template <class Emit>
void scan_term_like_words(const std::vector<Token>& tokens, Emit emit) {
  const std::size_t n = tokens.size();
  std::size_t i = 0;
  while (i < n) {
    const HeadClass head = classify_term_head(tokens[i]);
    if (head == HeadClass::None) {
      ++i;
      continue;
    }
    if (head == HeadClass::Single) {
      emit(i, i);
      ++i;
      continue;
    }
    const std::size_t first = i;
    std::size_t j = i + 1;
    if (head == HeadClass::Prefix) {
      if (j >= n) break;
      if (is_compound_break(tokens[j]) || !follows_directly(tokens[i], tokens[j]) ||
          is_text_part(tokens[j].surface_text()) || starts_demonstrative(tokens[i], tokens[j])) {
        i = j;
        continue;
      }
      if (is_document_noun(tokens[j].surface_text())) {
        emit(first, j);
        i = j + 1;
        continue;
      }
      ++j;
    }
    // Extend while the tokens go on as nouns without a space between; a word
    // ends right after a document noun such as 契約.
    std::size_t last = j - 1;
    while (j < n && !is_compound_break(tokens[j]) && follows_directly(tokens[last], tokens[j])) {
      last = j++;
      if (is_document_noun(tokens[last].surface_text())) break;
    }
    emit(first, last);
    i = j;
  }
}

// The span of the tokens `first` to `last` of a line, `line_offset`
// characters into `block`.
Span tokens_span(const std::vector<Token>& tokens, std::size_t first, std::size_t last, std::uint64_t block,
                 std::uint64_t line_offset) {
  const Token& end = tokens[last];
  return Span{block, line_offset + tokens[first].char_start,
              line_offset + end.char_start + lint_core::char_count(end.surface_text())};
}

// The text of the tokens `first` to `last` of a line, which follow one another directly.
std::string_view tokens_text(const Line& line, std::size_t first, std::size_t last) {
  const std::vector<Token>& tokens = line.tokens;
  return std::string_view(line.text).substr(tokens[first].byte_start, tokens[last].byte_end - tokens[first].byte_start);
}

}  // namespace

std::vector<UndefinedReferrer> term_like_words(const Line& line, std::uint64_t block, std::uint64_t line_offset) {
  std::vector<UndefinedReferrer> words;
  scan_term_like_words(line.tokens, [&](std::size_t first, std::size_t last) {
    words.push_back(UndefinedReferrer{std::string(tokens_text(line, first, last)),
                                      tokens_span(line.tokens, first, last, block, line_offset)});
  });
  return words;
}


JaReferenceResolverLint::JaReferenceResolverLint() = default;

// Behind its definitions and lines, a summary holds per line (its characters
// and one more, in line order) the places a use may start or end (see
// mark_use_boundaries), then the term-like words, each line's after the
// previous line's and up to its words_end.
struct JaReferenceResolverLint::BlockFindings final : PackedFindings<BlockFindings, LineFindings> {
  static std::unique_ptr<BlockFindings> make(std::vector<Definition>& definitions, std::span<const LineFindings> lines,
                                             std::span<const std::uint8_t> boundaries, std::span<const Word> words) {
    const std::size_t start = extra_offset_for(definitions.size(), lines.size());
    const std::size_t end = aligned_for<Word>(start + boundaries.size()) + words.size() * sizeof(Word);
    std::unique_ptr<BlockFindings> made = PackedFindings::make(definitions, lines, end - start);
    made->boundary_bytes_ = static_cast<std::uint32_t>(boundaries.size());
    made->word_count_ = static_cast<std::uint32_t>(words.size());
    if (!boundaries.empty()) std::memcpy(made->memory() + start, boundaries.data(), boundaries.size());
    if (!words.empty()) std::memcpy(made->words_data(), words.data(), words.size() * sizeof(Word));
    return made;
  }

  std::span<const std::uint8_t> use_boundaries() const { return {memory() + extra_offset(), boundary_bytes_}; }
  std::span<const Word> words() const { return {words_data(), word_count_}; }
  // Drops the term-like words of the last line that lie inside `site`.
  void drop_words_inside(const Span& site) {
    word_count_ = JaReferenceResolverLint::drop_words_inside(lines(), {words_data(), word_count_}, site);
  }

  // The uses of the defined texts of one automaton's generation.
  RefreshedRecords<Use> uses;

 private:
  Word* words_data() const {
    return reinterpret_cast<Word*>(memory() + aligned_for<Word>(extra_offset() + boundary_bytes_));
  }

  std::uint32_t boundary_bytes_ = 0;
  std::uint32_t word_count_ = 0;
};

std::uint32_t JaReferenceResolverLint::drop_words_inside(std::span<LineFindings> lines, std::span<Word> words,
                                                         const Span& site) {
  const std::size_t from = lines.size() < 2 ? 0 : lines[lines.size() - 2].words_end;
  const auto kept = std::remove_if(words.begin() + static_cast<std::ptrdiff_t>(from), words.end(),
                                   [&](const Word& w) { return w.start >= site.start && w.end <= site.end; });
  const auto count = static_cast<std::uint32_t>(kept - words.begin());
  lines.back().words_end = count;
  return count;
}

bool JaReferenceResolverLint::starts_with_defined_term(std::string_view word) const {
  // Proper prefixes, ending on a character boundary, from the longest.
  for (std::size_t end = word.size(); end > 0;) {
    --end;
    while (end > 0 && (static_cast<unsigned char>(word[end]) & 0xC0) == 0x80) --end;
    if (end == 0) break;
    if (is_referrer_text(word.substr(0, end))) return true;
  }
  return false;
}

void JaReferenceResolverLint::reset() {
  ResolverRule::reset();
  referee_texts_.clear();
  referee_sieve_.clear();
  definitions_.clear();
  undefined_referrers_.clear();
  list_state_ = ListState{};
}

lint_core::LintResult<std::unique_ptr<lint_core::BlockSummary>> JaReferenceResolverLint::summarize(
    const lint_core::Block& block) {
  std::vector<Definition> definitions;
  std::vector<LineFindings> lines;
  lines.reserve(block.lines.size());
  std::vector<Word> words;
  std::vector<std::uint8_t> boundaries;
  // The numbered definition list pairs a term with the text of a later line
  // of the same text (a later part of a long text takes up where the part
  // before it ended).
  if (block.char_start == 0 || list_state_.findings == nullptr) list_state_ = ListState{};
  bool in_definition_list = list_state_.in_list;
  std::optional<TermText> pending_term = std::move(list_state_.pending_term);
  // The summary of the pending term's line when an earlier part ended with
  // it; null when it is a line of this block.
  BlockFindings* pending_term_findings = list_state_.findings;
  std::uint64_t offset = block.char_start;
  std::uint64_t first_bit = 0;
  for (const Line& line : block.lines) {
    const std::string_view text = line.text;
    std::vector<Definition>& candidates = definitions;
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
        if (pending_term_findings != nullptr) {
          pending_term_findings->drop_words_inside(site);
        } else {
          words.resize(drop_words_inside(lines, words, site));
        }
        Definition d;
        d.referrer = Referrer{std::move(pending_term->text), pending_term->span};
        d.referee = Referee{std::move(meaning->text), meaning->span};
        candidates.push_back(std::move(d));
        pending_term.reset();
      } else {
        pending_term = definition_list::find_term(line, 0, offset);
        pending_term_findings = nullptr;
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
    scan_term_like_words(line.tokens, [&](std::size_t first, std::size_t last) {
      const std::string_view word = tokens_text(line, first, last);
      const Span span = tokens_span(line.tokens, first, last, 0, offset);
      // A document word inside the meaning a definition of this line gives is
      // part of that meaning (「本契約」とは、本売買契約をいう。), not a use.
      if (!is_party_word(word) && std::any_of(line_candidates.begin(), line_candidates.end(), [&](const Definition& d) {
            return span.start >= d.referee.span.start && span.end <= d.referee.span.end;
          })) {
        return;
      }
      words.push_back(Word{static_cast<std::uint32_t>(span.start), static_cast<std::uint32_t>(span.end),
                           static_cast<std::uint32_t>(line.text_start + (word.data() - text.data())),
                           static_cast<std::uint32_t>(word.size())});
    });
    candidates.insert(candidates.end(), std::make_move_iterator(line_candidates.begin()),
                      std::make_move_iterator(line_candidates.end()));
    mark_use_boundaries(line, boundaries, first_bit);
    const std::uint64_t chars = lint_core::char_count(text);
    first_bit += chars + 1;
    lines.push_back(LineFindings{SummaryLine::of(line, offset, candidates.size()),
                                 static_cast<std::uint32_t>(words.size()), 0});
    offset += chars + line.chars_after;
  }
  std::unique_ptr<BlockFindings> findings = BlockFindings::make(definitions, lines, boundaries, words);
  list_state_ = ListState{in_definition_list, std::move(pending_term),
                          lines.empty() ? pending_term_findings : findings.get()};
  return std::unique_ptr<lint_core::BlockSummary>(std::move(findings));
}

LintStatus JaReferenceResolverLint::check_summaries(LintContext& context,
                                                    std::span<const lint_core::SummarizedBlock> blocks) {
  reset();
  // First the definitions alone, for the automaton of the defined texts and
  // for when each is redefined.
  for (const auto& block : blocks) {
    for (const Definition& found : static_cast<const BlockFindings&>(*block.summary).definitions()) {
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
  std::vector<Use> found;
  std::size_t seen = 0;
  for (const auto& block : blocks) {
    auto& findings = static_cast<BlockFindings&>(*block.summary);
    // The defined texts changed since this block was last searched.
    const bool search = automaton_ && findings.uses.generation() != generation_;
    found.clear();
    const std::span<const Word> words = findings.words();
    std::size_t definitions_begin = 0;
    std::size_t words_begin = 0;
    std::size_t uses_begin = 0;
    std::uint64_t first_bit = 0;
    for (LineFindings& line : findings.lines()) {
      for (std::size_t k = definitions_begin; k < line.definitions_end; ++k, ++seen) {
        const Definition& d = definitions_[seen];
        register_definition(d, seen);
        if (!d.referee.text.empty()) {
          referee_texts_.insert(d.referee.text);
          referee_sieve_.add(d.referee.text);
        }
      }
      for (std::size_t k = words_begin; k < line.words_end; ++k) {
        const Word& word = words[k];
        const std::string_view text = word.text_in(block.text);
        if (is_referrer_text(text)) continue;
        // The meaning of a definition written out again, and a defined term
        // run on into the next noun (本製品引渡 after 「本製品」), are no
        // undefined terms.
        if (!is_party_word(text) &&
            ((referee_sieve_.may_hold(text) && referee_texts_.contains(text)) || starts_with_defined_term(text))) {
          continue;
        }
        line_items_.push_back(LineItem::undefined(std::string(text), Span{block.index, word.start, word.end}));
      }
      const std::string_view text = line.text_in(block.text);
      resolve_line(block.index, findings, line, text, first_bit, uses_begin, search, found, seen, redefined_by,
                   sweeps);
      definitions_begin = line.definitions_end;
      words_begin = line.words_end;
      uses_begin = line.uses_end;
      if (search) first_bit += lint_core::char_count(text) + 1;
    }
    if (search) findings.uses.replace(found, generation_, findings);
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

void JaReferenceResolverLint::resolve_line(std::uint64_t block, const BlockFindings& findings, LineFindings& line,
                                           std::string_view text, std::uint64_t first_bit, std::size_t uses_begin,
                                           bool search, std::vector<Use>& found, std::size_t seen,
                                           const std::vector<std::size_t>& redefined_by,
                                           std::vector<RefereeSweep>& sweeps) {
  if (search) {
    UseBoundaries boundaries(text, findings.use_boundaries(), first_bit);
    automaton_->for_each_overlapping(text, [&](const platform::automaton::Match& m) {
      const std::optional<std::uint64_t> start_char = boundaries.char_position(m.start);
      if (!start_char) return;
      const std::optional<std::uint64_t> end_char = boundaries.char_position(m.end);
      if (!end_char) return;
      found.push_back(Use{static_cast<std::uint32_t>(m.pattern), static_cast<std::uint32_t>(*start_char),
                          static_cast<std::uint32_t>(*end_char)});
    });
    line.uses_end = static_cast<std::uint32_t>(found.size());
  }
  const std::span<const Use> uses = search ? std::span<const Use>(found) : findings.uses.items();
  if (automaton_) {
    for (std::size_t u = uses_begin; u < line.uses_end; ++u) {
      const Use& use = uses[u];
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

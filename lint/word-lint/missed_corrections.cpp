#include "lint/word-lint/missed_corrections.hpp"

#include <algorithm>
#include <unordered_map>
#include <variant>

#include "lint/word-lint/flat_summary.hpp"
#include "lint/word-lint/missed_correction_lists.hpp"
#include "lint/word-lint/word_use.hpp"
#include "platform/log/log.hpp"
#include "platform/text/ascii.hpp"

namespace word_lint::missed_corrections {

namespace {

using platform::automaton::Automaton;
using platform::automaton::Match;
using platform::automaton::MatchKind;

bool has_ascii_capital(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Copies `text` into `out` with A to Z turned into a to z; byte offsets stay.
void ascii_lowercase_into(std::string& out, std::string_view text) {
  out.assign(text);
  for (char& c : out) c = platform::text::ascii_lower(c);
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The digit that ends just before `pos` / starts at `pos` (ASCII or full-width).
bool digit_before(std::string_view text, std::size_t pos) {
  if (pos >= 1 && text[pos - 1] >= '0' && text[pos - 1] <= '9') return true;
  // ０ to ９ are EF BC 90 to EF BC 99.
  return pos >= 3 && static_cast<unsigned char>(text[pos - 3]) == 0xEF &&
         static_cast<unsigned char>(text[pos - 2]) == 0xBC && static_cast<unsigned char>(text[pos - 1]) >= 0x90 &&
         static_cast<unsigned char>(text[pos - 1]) <= 0x99;
}
bool digit_after(std::string_view text, std::size_t pos) {
  if (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') return true;
  return pos + 3 <= text.size() && static_cast<unsigned char>(text[pos]) == 0xEF &&
         static_cast<unsigned char>(text[pos + 1]) == 0xBC && static_cast<unsigned char>(text[pos + 2]) >= 0x90 &&
         static_cast<unsigned char>(text[pos + 2]) <= 0x99;
}

bool is_separator(std::string_view word) { return word == "," || word == "，" || word == "．"; }

// An opening parenthesis starts at `pos` (ASCII or full-width).
bool opening_paren_after(std::string_view text, std::size_t pos) {
  return (pos < text.size() && text[pos] == '(') || text.substr(pos, 3) == "（";
}

// The character at `pos` may stand in English text: ASCII other than control
// characters, the no-break space, curly quotes, dashes and the ellipsis.
std::size_t english_char_length(std::string_view text, std::size_t pos) {
  const auto b = static_cast<unsigned char>(text[pos]);
  if (b == '\t' || (b >= 0x20 && b < 0x7F)) return 1;
  if (text.substr(pos, 2) == "\u00A0") return 2;
  for (std::string_view mark : {"\u2018", "\u2019", "\u201C", "\u201D", "\u2013", "\u2014", "\u2026"}) {
    if (text.substr(pos, mark.size()) == mark) return mark.size();
  }
  return 0;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether byte `pos` of the line is the start or the end of some token. The
// tokens are in text order, so both lists are sorted.
bool on_token_boundary(const std::vector<Token>& tokens, std::uint64_t pos) {
  auto start = std::lower_bound(tokens.begin(), tokens.end(), pos,
                                [](const Token& t, std::uint64_t p) { return t.byte_start < p; });
  if (start != tokens.end() && start->byte_start == pos) return true;
  auto end = std::lower_bound(tokens.begin(), tokens.end(), pos,
                              [](const Token& t, std::uint64_t p) { return t.byte_end < p; });
  return end != tokens.end() && end->byte_end == pos;
}

// The token that starts at byte `pos`, or nullptr.
const Token* token_at(const std::vector<Token>& tokens, std::uint64_t pos) {
  auto it = std::lower_bound(tokens.begin(), tokens.end(), pos,
                             [](const Token& t, std::uint64_t p) { return t.byte_start < p; });
  return it != tokens.end() && it->byte_start == pos ? &*it : nullptr;
}

// How the text at bytes [start, end) of a line is used: as a form of a verb
// or as anything else. The token after it decides first (申出が is a noun,
// 申し出た a verb); otherwise a verb among its tokens makes it one
// (取り扱い、又は; 明渡す).
std::uint8_t use_at(const std::vector<Token>& tokens, std::uint64_t start, std::uint64_t end) {
  switch (what_next_word_says(token_at(tokens, end))) {
    case NextWordSays::Verb:
      return kVerbUse;
    case NextWordSays::Noun:
      return kOtherUse;
    case NextWordSays::Nothing:
      break;
  }
  auto it = std::lower_bound(tokens.begin(), tokens.end(), start,
                             [](const Token& t, std::uint64_t p) { return t.byte_start < p; });
  for (; it != tokens.end() && it->byte_start < end; ++it) {
    const std::vector<std::string>& features = it->feature_list();
    if (!features.empty() && features[0] == "動詞") return kVerbUse;
  }
  return kOtherUse;
}

// Whether the text at bytes [start, end) of a line is one token that the
// analyser tags as a noun suffix with a noun directly before and after it:
// a piece of a compound noun (会議|事|録 of 取締役会議事録), not the word a
// variant stands for (事 of 提供する事はできない, 頃 of ３時頃に).
bool inside_compound_noun(const std::vector<Token>& tokens, std::uint64_t start, std::uint64_t end) {
  auto it = std::lower_bound(tokens.begin(), tokens.end(), start,
                             [](const Token& t, std::uint64_t p) { return t.byte_start < p; });
  if (it == tokens.end() || it->byte_start != start || it->byte_end != end) return false;
  if (it == tokens.begin() || it + 1 == tokens.end()) return false;
  const auto is_noun = [](const Token& t) {
    const std::vector<std::string>& f = t.feature_list();
    return !f.empty() && f[0] == "名詞";
  };
  const std::vector<std::string>& f = it->feature_list();
  const Token& before = *(it - 1);
  const Token& after = *(it + 1);
  return f.size() >= 2 && f[0] == "名詞" && f[1] == "接尾" && before.byte_end == start && is_noun(before) &&
         after.byte_start == end && is_noun(after);
}

// Whether a word holds a kanji (U+4E00 to U+9FFF, lead bytes E4 to E9): the
// words whose noun and verb forms differ in their okurigana. Pairs of kana
// endings (ない。/ありません。) compare whatever part of speech they are.
bool has_kanji(std::string_view word) {
  return std::any_of(word.begin(), word.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b >= 0xE4 && b <= 0xE9;
  });
}

// Character offsets of byte offsets in one line. Matches come roughly in
// text order, so the cursor moves a short way per query and a whole line
// costs time linear in its length.
class CharCursor {
 public:
  explicit CharCursor(std::string_view text) : text_(text) {}
  std::uint64_t at(std::size_t byte) {
    while (byte_ < byte) {
      if (!is_continuation(static_cast<unsigned char>(text_[byte_]))) ++chars_;
      ++byte_;
    }
    while (byte_ > byte) {
      --byte_;
      if (!is_continuation(static_cast<unsigned char>(text_[byte_]))) --chars_;
    }
    return chars_;
  }

 private:
  std::string_view text_;
  std::size_t byte_ = 0;
  std::uint64_t chars_ = 0;
};

LintResult<std::vector<VariantEntry>> read_dictionary(std::string_view json) {
  auto pairs = platform::json::from_text<std::vector<VariantEntry>>(json);
  if (!pairs) {
    return platform::Failure(lint_core::LintError::from_json_error(std::move(pairs).error()));
  }
  return std::move(pairs).value();
}

lint_core::LintError key_error() { return lint_core::LintError::check_error("Oversight key error"); }

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> english_runs(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  // Two words of two letters need four letters.
  if (std::count_if(text.begin(), text.end(), is_ascii_letter) < 4) return runs;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t len = english_char_length(text, i);
    if (len == 0) {
      ++i;
      while (i < text.size() && is_continuation(static_cast<unsigned char>(text[i]))) ++i;
      continue;
    }
    const std::size_t start = i;
    int words = 0;
    std::size_t letters = 0;
    while (i < text.size() && (len = english_char_length(text, i)) != 0) {
      if (len == 1 && is_ascii_letter(text[i])) {
        ++letters;
      } else {
        if (letters >= 2) ++words;
        letters = 0;
      }
      i += len;
    }
    if (letters >= 2) ++words;
    if (words >= 2) runs.emplace_back(start, i);
  }
  return runs;
}

LintResult<VariantMatcher> VariantMatcher::build(std::vector<VariantEntry> pairs, MatchKind kind) {
  VariantMatcher m;
  if (pairs.empty()) return m;
  std::unordered_map<std::string_view, std::uint32_t> values;
  m.entries_.reserve(pairs.size());
  for (auto& pair : pairs) m.entries_.push_back(Entry{std::move(pair), {}, {}});
  // Views into entries_ stay valid from here: the entries no longer move.
  for (std::uint32_t i = 0; i < m.entries_.size(); ++i) {
    Entry& entry = m.entries_[i];
    const auto& words = entry.pair.words;
    for (std::uint32_t j = 0; j < words.size(); ++j) {
      const std::string& word = words[j];
      std::uint32_t slot = 0;
      while (slot < entry.distinct.size() && words[entry.distinct[slot]] != word) ++slot;
      if (slot == entry.distinct.size()) {
        entry.distinct.push_back(j);
        entry.occurrences.emplace_back();
        m.slots_.emplace_back(i, slot);
      }
      auto [it, fresh] = values.try_emplace(word, static_cast<std::uint32_t>(m.patterns_.size()));
      if (fresh) {
        m.patterns_.push_back(word);
        m.word_owners_.emplace_back();
      }
      Owner owner{i, j, slot, static_cast<std::uint32_t>(m.slots_.size() - entry.distinct.size() + slot), {}};
      // Longer words of the entry that contain this one, at each offset.
      for (std::uint32_t w = 0; w < words.size(); ++w) {
        if (w == j || words[w].size() <= word.size() || word.empty()) continue;
        for (std::size_t k = words[w].find(word); k != std::string::npos; k = words[w].find(word, k + 1)) {
          owner.containers.push_back(Container{w, static_cast<std::uint32_t>(k)});
        }
      }
      m.word_owners_[it->second].push_back(std::move(owner));
    }
  }
  std::string error;
  m.automaton_ = Automaton::build(m.patterns_, kind, &error);
  if (!m.automaton_) {
    platform::log::error_event("word_lint::oversight", "Failed to build DAAC for oversight lint: " + error);
    return platform::Failure(lint_core::LintError::check_error(std::move(error)));
  }
  return m;
}

bool VariantMatcher::has_slot(const Owner& owner) const {
  return owner.pair < entries_.size() && owner.slot < entries_[owner.pair].occurrences.size();
}

void VariantMatcher::count_reported(std::span<const lint_core::SummarizedBlock> blocks,
                                    std::span<const VariantHit> (*hits)(const lint_core::BlockSummary&)) {
  // Which slots occur at all, then which entries have two or more of them.
  // Per word and use: whether it occurs; per entry and use: how many words do.
  std::vector<std::uint8_t> seen(slots_.size() * 2, 0);
  std::vector<std::uint8_t> reported(entries_.size() * 2, 0);
  std::vector<std::uint32_t> distinct(entries_.size() * 2, 0);
  bool any = false;
  for (const auto& block : blocks) {
    for (const VariantHit& hit : hits(*block.summary)) {
      std::uint8_t& slot = seen[hit.word * 2 + hit.use];
      if (slot != 0) continue;
      slot = 1;
      const std::uint32_t pair = slots_[hit.word].first;
      if (++distinct[pair * 2 + hit.use] == 2) {
        reported[pair * 2 + hit.use] = 1;
        any = true;
      }
    }
  }
  if (!any) return;
  for (const auto& block : blocks) {
    for (const VariantHit& hit : hits(*block.summary)) {
      const auto [pair, slot] = slots_[hit.word];
      if (reported[pair * 2 + hit.use] == 0) continue;
      WordOccurrences& occ = entries_[pair].occurrences[slot];
      ++occ.count;
      occ.spans.push_back(Span{block.index, hit.start, std::uint64_t{hit.start} + hit.length});
    }
  }
}

void VariantMatcher::reset() {
  for (Entry& entry : entries_) {
    for (WordOccurrences& occ : entry.occurrences) {
      occ.count = 0;
      occ.spans.clear();
    }
  }
}

void VariantMatcher::collect(std::vector<lint_core::Inconsistency>& out) const {
  for (const Entry& entry : entries_) {
    std::size_t used = 0;
    for (const WordOccurrences& occ : entry.occurrences) used += occ.count > 0 ? 1 : 0;
    if (used < 2) continue;
    lint_core::Inconsistency& inconsistency = out.emplace_back();
    inconsistency.key = entry.pair.key;
    inconsistency.items.reserve(used);
    for (std::size_t slot = 0; slot < entry.occurrences.size(); ++slot) {
      const WordOccurrences& occ = entry.occurrences[slot];
      if (occ.count == 0) continue;
      inconsistency.items.push_back(
          lint_core::InconsistentItem{entry.pair.words[entry.distinct[slot]], occ.spans, occ.count});
    }
  }
}

LintResult<std::unique_ptr<MissedCorrectionLint>> MissedCorrectionLint::create(bool english) {
  if (english) {
    return from_dictionaries(true, missed_correction_lists::missed_corrections_en_hyphenation(),
                             missed_correction_lists::missed_corrections_en_spelling());
  }
  return from_dictionaries(false, missed_correction_lists::missed_corrections_ja(), "[]");
}

LintResult<std::unique_ptr<MissedCorrectionLint>> MissedCorrectionLint::from_dictionaries(bool english,
                                                                                          std::string_view line_json,
                                                                                          std::string_view token_json) {
  auto line_pairs = read_dictionary(line_json);
  if (!line_pairs) return platform::Failure(std::move(line_pairs).error());
  auto token_pairs = read_dictionary(token_json);
  if (!token_pairs) return platform::Failure(std::move(token_pairs).error());
  const MatchKind kind = english ? MatchKind::LeftmostLongest : MatchKind::Overlapping;
  auto token_matcher = VariantMatcher::build(std::move(token_pairs).value(), kind);
  if (!token_matcher) return platform::Failure(std::move(token_matcher).error());
  auto line_matcher = VariantMatcher::build(std::move(line_pairs).value(), kind);
  if (!line_matcher) return platform::Failure(std::move(line_matcher).error());
  return std::unique_ptr<MissedCorrectionLint>(
      new MissedCorrectionLint(std::move(token_matcher).value(), std::move(line_matcher).value(), english));
}

void MissedCorrectionLint::reset() {
  token_matcher_.reset();
  line_matcher_.reset();
}

namespace {

// A block's hits: those of its lines (as many as its mark says), then those
// of its tokens.
using VariantFindings = FlatSummary<VariantHit>;

std::span<const VariantHit> line_hits(const lint_core::BlockSummary& summary) {
  const auto& findings = static_cast<const VariantFindings&>(summary);
  return findings.entries().first(findings.mark());
}
std::span<const VariantHit> token_hits(const lint_core::BlockSummary& summary) {
  const auto& findings = static_cast<const VariantFindings&>(summary);
  return findings.entries().subspan(findings.mark());
}

}  // namespace

LintResult<std::unique_ptr<lint_core::BlockSummary>> MissedCorrectionLint::summarize(const lint_core::Block& block) {
  std::vector<VariantHit> hits;
  std::uint64_t char_offset = block.char_start;
  for (const Line& line : block.lines) {
    auto status = find_in_line(line, char_offset, hits);
    if (!status.ok()) return platform::Failure(std::move(status).error());
    char_offset = lint_core::next_line_offset(line, char_offset);
  }
  const auto line_count = static_cast<std::uint32_t>(hits.size());
  char_offset = block.char_start;
  for (const Line& line : block.lines) {
    for (const Token& token : line.tokens) {
      auto status = find_in_token(token, char_offset, hits);
      if (!status.ok()) return platform::Failure(std::move(status).error());
    }
    char_offset = lint_core::next_line_offset(line, char_offset);
  }
  return std::unique_ptr<lint_core::BlockSummary>(VariantFindings::make(hits, line_count));
}

LintStatus MissedCorrectionLint::check_summaries(LintContext& context,
                                                 std::span<const lint_core::SummarizedBlock> blocks) {
  token_matcher_.reset();
  line_matcher_.reset();
  token_matcher_.count_reported(blocks, &token_hits);
  line_matcher_.count_reported(blocks, &line_hits);
  lint_core::InconsistencyOutput output;
  token_matcher_.collect(output.inconsisitencies);
  line_matcher_.collect(output.inconsisitencies);
  context.outputs.insert_or_assign(std::string(name()), std::move(output));
  return {};
}

LintStatus MissedCorrectionLint::find_in_line(const Line& line, std::uint64_t char_offset,
                                              std::vector<VariantHit>& hits) {
  const Automaton* automaton = line_matcher_.automaton();
  if (line_matcher_.empty() || !automaton || line.tokens.empty()) return {};
  const std::string_view text = line.text;
  std::size_t h = line.heading_number ? static_cast<std::size_t>(line.heading_number->second) : 0;
  if (h > text.size()) h = text.size();
  std::string_view scanned = text.substr(h);
  if (english_) {
    ascii_lowercase_into(line_buffer_, scanned);
    scanned = line_buffer_;
  }
  CharCursor chars{text};
  std::optional<lint_core::LintError> failure;
  // Runs of English text in a Japanese line (a translation beside the
  // original): their punctuation and words are not Japanese notation.
  // Found on the first match, as most lines have none.
  std::optional<std::vector<std::pair<std::size_t, std::size_t>>> english;
  automaton->for_each(scanned, [&](const Match& m) {
    if (!on_token_boundary(line.tokens, m.start + h) || !on_token_boundary(line.tokens, m.end + h)) return true;
    if (!english_) {
      if (!english) english = english_runs(scanned);
      if (std::any_of(english->begin(), english->end(),
                      [&](const auto& run) { return run.first <= m.start && m.end <= run.second; })) {
        return true;
      }
    }
    const std::string_view word = line_matcher_.pattern(m.pattern);
    if (!english_ && has_kanji(word) && inside_compound_noun(line.tokens, m.start + h, m.end + h)) return true;
    const std::uint8_t use = english_ || !has_kanji(word) ? kOtherUse : use_at(line.tokens, m.start + h, m.end + h);
    for (const VariantMatcher::Owner& owner : line_matcher_.owners(m.pattern)) {
      // An occurrence inside a longer variant of the entry belongs to it.
      bool inside_longer = false;
      const auto& words = line_matcher_.entries()[owner.pair].pair.words;
      for (const VariantMatcher::Container& c : owner.containers) {
        if (m.start < c.offset) continue;
        const std::size_t p = m.start - c.offset;
        const std::string& longer = words[c.word];
        if (p + longer.size() > scanned.size()) continue;
        if (p < scanned.size() && is_continuation(static_cast<unsigned char>(scanned[p]))) continue;
        if (scanned.compare(p, longer.size(), longer) != 0) continue;
        if (on_token_boundary(line.tokens, p + h) && on_token_boundary(line.tokens, p + h + longer.size())) {
          inside_longer = true;
          break;
        }
      }
      if (inside_longer) continue;
      // A separator inside a number (1,000, １．５) is no choice of notation,
      // nor is the period between the numbers of a clause reference (３．（１）).
      if (is_separator(word) && m.start > 0 && m.end < scanned.size() && digit_before(scanned, m.start) &&
          (digit_after(scanned, m.end) || (word == "．" && opening_paren_after(scanned, m.end)))) {
        continue;
      }
      if (!line_matcher_.has_slot(owner)) {
        failure = key_error();
        return false;
      }
      const std::uint64_t start = chars.at(m.start + h);
      hits.push_back(VariantHit{owner.number, static_cast<std::uint32_t>(char_offset + start),
                                static_cast<std::uint16_t>(chars.at(m.end + h) - start), use});
    }
    return true;
  });
  if (failure) return platform::Failure(std::move(*failure));
  return {};
}

LintStatus MissedCorrectionLint::find_in_token(const Token& token, std::uint64_t char_offset,
                                       std::vector<VariantHit>& hits) {
  const Automaton* automaton = token_matcher_.automaton();
  if (token_matcher_.empty() || !automaton) return {};
  std::string_view scanned = token.surface_text();
  if (has_ascii_capital(scanned)) {
    ascii_lowercase_into(token_buffer_, scanned);
    scanned = token_buffer_;
  }
  std::optional<lint_core::LintError> failure;
  automaton->for_each(scanned, [&](const Match& m) {
    // Only a word that begins the token counts; one match at the start is
    // enough (a later match of the same word would count the token twice).
    if (m.start != 0) return automaton->kind() == MatchKind::Overlapping;
    if (scanned.size() > m.end + 3) return true;
    const auto start = static_cast<std::uint32_t>(char_offset + token.char_start);
    const auto length = static_cast<std::uint16_t>(lint_core::char_count(token.surface_text()));
    for (const VariantMatcher::Owner& owner : token_matcher_.owners(m.pattern)) {
      if (!token_matcher_.has_slot(owner)) {
        failure = key_error();
        return false;
      }
      hits.push_back(VariantHit{owner.number, start, length, kOtherUse});
    }
    return true;
  });
  if (failure) return platform::Failure(std::move(*failure));
  return {};
}

}  // namespace word_lint::missed_corrections

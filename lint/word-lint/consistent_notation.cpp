#include "lint/word-lint/consistent_notation.hpp"

#include <algorithm>
#include <functional>

#include "lint/word-lint/embedded_lists.hpp"
#include "lint/word-lint/flat_summary.hpp"
#include "lint/word-lint/word_use.hpp"

namespace word_lint::consistent_notation {

namespace {

constexpr std::string_view kNoun = "名詞";
constexpr std::string_view kPrefix = "接頭詞";
constexpr std::string_view kNounConnection = "名詞接続";
constexpr std::string_view kVerb = "動詞";
constexpr std::string_view kStemForm = "連用形";

void mix(std::size_t& seed, const std::optional<std::string>& field) {
  const std::size_t h = field ? std::hash<std::string>{}(*field) : 0x51ed27u;
  seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

WordKey WordKey::from_features(const std::vector<std::string>& f) {
  return WordKey{f[7], f[0], f[1], f[4], f[5]};
}

std::size_t WordKeyHash::operator()(const WordKey& key) const noexcept {
  std::size_t seed = 0;
  mix(seed, key.reading);
  mix(seed, key.pos);
  mix(seed, key.pos1);
  mix(seed, key.conjugated_type);
  mix(seed, key.conjugated_form);
  return seed;
}

LintResult<std::unique_ptr<ConsistentNotationLint>> ConsistentNotationLint::create(
    std::vector<IgnoreTextRule> ignore_text_rules) {
  return from_rule_text(embedded::word_key_mappings(), std::move(ignore_text_rules));
}

LintResult<std::unique_ptr<ConsistentNotationLint>> ConsistentNotationLint::from_rule_text(
    std::string_view rule_json, std::vector<IgnoreTextRule> ignore_text_rules) {
  auto rules = platform::json::from_text<std::vector<WordKeyMapping>>(rule_json);
  if (!rules) {
    return platform::Failure(lint_core::LintError::from_json_error(std::move(rules).error()));
  }
  return std::unique_ptr<ConsistentNotationLint>(new ConsistentNotationLint(
      std::move(rules).value(), std::move(ignore_text_rules)));
}

namespace {

// A long text has a word for most of its tokens: each occurrence is the
// number of its word (its key and surface, interned by the rule) and its
// start (a character of one checked text, which the body limit keeps far
// below 2^32); its end follows from its word.
struct Occurrence {
  std::uint32_t pair = 0;
  std::uint32_t start = 0;
};

// A block's occurrences, in token order, are kept four bytes each: the
// word's number above eight bits, and below them how many characters its
// start lies after the one before (the first after the block's start).
// An occurrence that does not fit is kLongEntry followed by its number
// and its start (a step is at most kLongestStep, so an entry equal to
// kLongEntry is that mark).
constexpr std::uint32_t kLongEntry = 0xFF;
constexpr std::uint32_t kLongestStep = kLongEntry - 1;
constexpr std::uint32_t kShortWords = std::uint32_t{1} << 24;
using Words = FlatSummary<std::uint32_t>;

// Appends `o` to a block's entries; `last` is the start of the occurrence
// before it (0 for the first), and becomes o's.
void append(std::vector<std::uint32_t>& out, std::uint32_t& last, const Occurrence& o) {
  const std::uint32_t step = o.start - last;
  if (o.start >= last && step <= kLongestStep && o.pair < kShortWords) {
    out.push_back((o.pair << 8) | step);
  } else {
    out.push_back(kLongEntry);
    out.push_back(o.pair);
    out.push_back(o.start);
  }
  last = o.start;
}

// A summary's mark is where its last occurrence of a word not met before in
// the block ends (in entries): the occurrences after it only repeat words
// the block has already shown.
std::uint32_t first_words_end(std::vector<std::pair<std::uint32_t, std::uint32_t>>& words_and_ends) {
  std::sort(words_and_ends.begin(), words_and_ends.end());
  std::uint32_t end = 0;
  for (std::size_t i = 0; i < words_and_ends.size(); ++i) {
    if (i == 0 || words_and_ends[i].first != words_and_ends[i - 1].first) end = std::max(end, words_and_ends[i].second);
  }
  return end;
}

// Calls f with the word of each occurrence kept in `words` that is the
// first of its word in the block, in order, and with some of the repeats
// after it, until f returns false (their starts are not worked out);
// whether f never did.
template <class F>
bool each_word(const Words& words, F&& f) {
  const std::span<const std::uint32_t> entries = words.entries();
  const std::uint32_t* entry = entries.data();
  const std::uint32_t* const end = entry + words.mark();
  while (entry != end) {
    std::uint32_t pair = 0;
    if (*entry == kLongEntry) {
      pair = entry[1];
      entry += 3;
    } else {
      pair = *entry >> 8;
      ++entry;
    }
    if (!f(pair)) return false;
  }
  return true;
}

// Calls f with each occurrence kept in `words`, in order.
template <class F>
void for_each_occurrence(const Words& words, F&& f) {
  const std::span<const std::uint32_t> entries = words.entries();
  std::uint32_t last = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Occurrence o;
    if (entries[i] == kLongEntry) {
      o.pair = entries[i + 1];
      o.start = entries[i + 2];
      i += 2;
    } else {
      o.pair = entries[i] >> 8;
      o.start = last + (entries[i] & 0xFF);
    }
    last = o.start;
    f(o);
  }
}

struct Occurrences {
  std::uint64_t count = 0;
  std::vector<Span> spans;
};

}  // namespace

void ConsistentNotationLint::reset() { feature_cache_.clear(); }

bool ConsistentNotationLint::keeps_summaries() {
  if (keys_.size() + surfaces_.size() + pairs_.size() <= kInternedLimit) return true;
  forget();
  return false;
}

void ConsistentNotationLint::forget() {
  decltype(keys_)().swap(keys_);
  decltype(key_indices_)().swap(key_indices_);
  decltype(surfaces_)().swap(surfaces_);
  decltype(surface_indices_)().swap(surface_indices_);
  decltype(pairs_)().swap(pairs_);
  decltype(pair_indices_)().swap(pair_indices_);
  decltype(feature_cache_)().swap(feature_cache_);
  decltype(first_surface_)().swap(first_surface_);
  decltype(inconsistent_)().swap(inconsistent_);
}

std::size_t ConsistentNotationLint::kept_bytes() const {
  // Each key and surface is held twice (the list and the index's node, with
  // its links and hash), each of its texts on the heap when it is long.
  constexpr std::size_t kNode = 32;
  const auto text = [](const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; };
  std::size_t bytes = (keys_.capacity() + key_indices_.size()) * sizeof(WordKey) +
                      key_indices_.size() * kNode + key_indices_.bucket_count() * sizeof(void*) +
                      (surfaces_.capacity() + surface_indices_.size()) * sizeof(std::string) +
                      surface_indices_.size() * kNode + surface_indices_.bucket_count() * sizeof(void*);
  for (const WordKey& key : keys_) {
    for (const auto* field : {&key.reading, &key.pos, &key.pos1, &key.conjugated_type, &key.conjugated_form}) {
      if (*field) bytes += 2 * text(**field);
    }
  }
  for (const std::string& surface : surfaces_) bytes += 2 * text(surface);
  bytes += pairs_.capacity() * sizeof(WordPair) +
           pair_indices_.size() * (kNode + sizeof(std::pair<std::uint64_t, std::uint32_t>)) +
           pair_indices_.bucket_count() * sizeof(void*);
  return bytes + first_surface_.capacity() * sizeof(std::uint32_t) + inconsistent_.capacity();
}

bool ConsistentNotationLint::is_ignored(std::uint64_t block, std::uint64_t start, std::uint64_t end,
                                        std::string_view surface) const {
  const std::pair<std::uint64_t, std::uint64_t> first{block, start};
  const std::pair<std::uint64_t, std::uint64_t> last{block, end};
  for (const IgnoreTextRule& rule : ignore_text_rules_) {
    if (rule.from <= first && last <= rule.to && rule.text == surface) return true;
  }
  return false;
}

bool ConsistentNotationLint::may_ignore_in(std::uint64_t block) const {
  for (const IgnoreTextRule& rule : ignore_text_rules_) {
    if (rule.from.first <= block && block <= rule.to.first) return true;
  }
  return false;
}

std::uint32_t ConsistentNotationLint::key_index(const Token::Features& list) {
  const std::vector<std::string>& features = *list;
  // Only a dictionary's lists outlive the run, so only their addresses name
  // them: a list made for its tokens may be freed with a part of a long text
  // and its address given to another list later in the run.
  const bool lasting = !list.is_counted();
  const FeaturesIdentity identity{&features, features.size()};
  if (lasting) {
    if (auto hit = feature_cache_.find(identity); hit != feature_cache_.end()) return hit->second;
  }
  WordKey key = WordKey::from_features(features);
  for (const WordKeyMapping& rule : rules_) {
    if (rule.from == key) {
      key = rule.to;
      break;
    }
  }
  std::uint32_t index;
  if (auto known = key_indices_.find(key); known != key_indices_.end()) {
    index = known->second;
  } else {
    index = static_cast<std::uint32_t>(keys_.size());
    keys_.push_back(key);
    key_indices_.emplace(std::move(key), index);
  }
  if (lasting) feature_cache_.emplace(identity, index);
  return index;
}

std::uint32_t ConsistentNotationLint::surface_index(std::string_view surface) {
  if (auto known = surface_indices_.find(surface); known != surface_indices_.end()) return known->second;
  const auto index = static_cast<std::uint32_t>(surfaces_.size());
  surfaces_.emplace_back(surface);
  surface_indices_.emplace(std::string(surface), index);
  return index;
}

std::uint32_t ConsistentNotationLint::pair_index(std::uint32_t key, std::uint32_t surface) {
  const std::uint64_t id = (std::uint64_t{key} << 32) | surface;
  auto [known, fresh] = pair_indices_.try_emplace(id, static_cast<std::uint32_t>(pairs_.size()));
  if (fresh) {
    pairs_.push_back(WordPair{key, surface, static_cast<std::uint32_t>(lint_core::char_count(surfaces_[surface]))});
  }
  return known->second;
}

LintResult<std::unique_ptr<lint_core::BlockSummary>> ConsistentNotationLint::summarize(const lint_core::Block& block) {
  std::vector<std::uint32_t> entries;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> words_and_ends;
  std::uint32_t last = 0;
  std::uint64_t char_offset = block.char_start;
  for (const lint_core::Line& line : block.lines) {
    for (std::size_t t = 0; t < line.tokens.size(); ++t) {
      const Token& token = line.tokens[t];
      const Token::Features& features = token.features();
      if (!features) continue;
      const std::vector<std::string>& f = *features;
      if (f.empty() || f[0] == kNoun) continue;
      // The stem of a verb standing as a noun (申出がない) is a noun too.
      if (f[0] == kVerb && f.size() > 5 && f[5] == kStemForm && t + 1 < line.tokens.size() &&
          what_next_word_says(&line.tokens[t + 1]) == NextWordSays::Noun) {
        continue;
      }
      if (f[0] == kPrefix && f.size() >= 2 && f[1] == kNounConnection) continue;
      if (f.size() < 8 || f[7] == "*") continue;
      const std::string_view surface = token.surface_text();
      const auto start = static_cast<std::uint32_t>(char_offset + token.char_start);
      const std::uint32_t word = pair_index(key_index(features), surface_index(surface));
      append(entries, last, Occurrence{word, start});
      words_and_ends.emplace_back(word, static_cast<std::uint32_t>(entries.size()));
    }
    char_offset = lint_core::next_line_offset(line, char_offset);
  }
  return std::unique_ptr<lint_core::BlockSummary>(Words::make(entries, first_words_end(words_and_ends)));
}

LintStatus ConsistentNotationLint::check_summaries(LintContext& context,
                                                   std::span<const lint_core::SummarizedBlock> blocks) {
  first_surface_.resize(keys_.size(), kNone);
  inconsistent_.resize(keys_.size(), 0);
  // A block's occurrences, each but those an ignore rule drops.
  const auto each_occurrence = [&](const lint_core::SummarizedBlock& block, auto&& f) {
    const bool may_ignore = !ignore_text_rules_.empty() && may_ignore_in(block.index);
    for_each_occurrence(static_cast<const Words&>(*block.summary), [&](const Occurrence& occurrence) {
      if (may_ignore) {
        const WordPair& pair = pairs_[occurrence.pair];
        if (is_ignored(block.index, occurrence.start, occurrence.start + pair.chars, surfaces_[pair.surface])) return;
      }
      f(occurrence);
    });
  };

  // First which keys come with two surfaces, and the order in which the keys
  // are first met: each word once, at its first occurrence.
  std::vector<std::uint8_t> met_list(pairs_.size(), 0);
  std::uint8_t* const met = met_list.data();
  std::vector<std::uint32_t> order;
  bool any = false;
  const auto meet = [&](std::uint32_t number) {
    if (met[number] != 0) [[likely]] return true;
    met[number] = 1;
    const WordPair& pair = pairs_[number];
    std::uint32_t& first = first_surface_[pair.key];
    if (first == kNone) {
      first = pair.surface;
      order.push_back(pair.key);
    } else if (first != pair.surface && inconsistent_[pair.key] == 0) {
      inconsistent_[pair.key] = 1;
      any = true;
    }
    return true;
  };
  for (const auto& block : blocks) {
    // Where no ignore rule reaches, the words alone.
    if (ignore_text_rules_.empty() || !may_ignore_in(block.index)) {
      each_word(static_cast<const Words&>(*block.summary), meet);
    } else {
      each_occurrence(block, [&](const Occurrence& occurrence) { meet(occurrence.pair); });
    }
  }
  // The words of those keys.
  for (std::size_t p = 0; any && p < pairs_.size(); ++p) met[p] = met[p] != 0 && inconsistent_[pairs_[p].key] != 0;

  // Then the occurrences of those keys: per key its surfaces in the order
  // first met, each with its spans in document order.
  struct Item {
    std::uint32_t surface;
    Occurrences occurrences;
  };
  std::unordered_map<std::uint32_t, std::vector<Item>> groups;
  for (std::size_t b = 0; any && b < blocks.size(); ++b) {
    // Only a block with a word of those keys is read whole.
    if (each_word(static_cast<const Words&>(*blocks[b].summary), [&](std::uint32_t number) { return met[number] == 0; })) {
      continue;
    }
    each_occurrence(blocks[b], [&](const Occurrence& occurrence) {
      if (met[occurrence.pair] == 0) return;
      const WordPair& pair = pairs_[occurrence.pair];
      std::vector<Item>& items = groups[pair.key];
      auto item = std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.surface == pair.surface; });
      if (item == items.end()) item = items.insert(items.end(), Item{pair.surface, {}});
      item->occurrences.spans.push_back(Span{blocks[b].index, occurrence.start, occurrence.start + pair.chars});
      ++item->occurrences.count;
    });
  }

  lint_core::InconsistencyOutput output;
  for (const std::uint32_t key : order) {
    if (inconsistent_[key] != 0) {
      // Items in the order of a map filled in the order the surfaces were met.
      std::unordered_map<std::string, Occurrences, SurfaceHash, std::equal_to<>> items;
      for (Item& item : groups[key]) items.emplace(surfaces_[item.surface], std::move(item.occurrences));
      lint_core::Inconsistency& inconsistency = output.inconsisitencies.emplace_back();
      inconsistency.key = keys_[key].reading.value_or(std::string());
      inconsistency.items.reserve(items.size());
      for (auto& [surface, occurrences] : items) {
        inconsistency.items.push_back(
            lint_core::InconsistentItem{surface, std::move(occurrences.spans), occurrences.count});
      }
    }
    first_surface_[key] = kNone;
    inconsistent_[key] = 0;
  }
  context.outputs.insert_or_assign(std::string(name()), std::move(output));
  return {};
}

}  // namespace word_lint::consistent_notation

/*
 * Finds words that a text writes in more than one way, by grouping tokens that share a reading,
 * part of speech and conjugation and reporting the groups with several surfaces. check_token turns
 * a token's features into a key, has key_index map it to a small number, and files the surface and
 * its span in the group at that number. check_document_end then hands the groups over and empties
 * them, while keys and cached indices live on until reset.
 */
#include "lint/word-lint/unamious.hpp"

#include <functional>

#include "lint/word-lint/embedded_lists.hpp"

namespace word_lint::unamious {

namespace {

constexpr std::string_view kNoun = "名詞";
constexpr std::string_view kPrefix = "接頭詞";
constexpr std::string_view kNounConnection = "名詞接続";

// An absent field mixes in a fixed value, so it still moves the seed and the fields after it.
void mix(std::size_t& seed, const std::optional<std::string>& field) {
  const std::size_t h = field ? std::hash<std::string>{}(*field) : 0x51ed27u;
  seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

// Reads up to f[7], so the list needs at least eight entries; check_token drops shorter ones
// first.
UnamiousKey UnamiousKey::from_features(const std::vector<std::string>& f) {
  return UnamiousKey{f[7], f[0], f[1], f[4], f[5]};
}

std::size_t UnamiousKeyHash::operator()(const UnamiousKey& key) const noexcept {
  std::size_t seed = 0;
  mix(seed, key.reading);
  mix(seed, key.pos);
  mix(seed, key.pos1);
  mix(seed, key.conjugated_type);
  mix(seed, key.conjugated_form);
  return seed;
}

LintResult<std::unique_ptr<UnamiousLint>> UnamiousLint::create(std::vector<IgnoreTextRule> ignore_text_rules) {
  return from_rule_text(embedded::unamious_rules(), std::move(ignore_text_rules));
}

LintResult<std::unique_ptr<UnamiousLint>> UnamiousLint::from_rule_text(std::string_view rule_json,
                                                                      std::vector<IgnoreTextRule> ignore_text_rules) {
  auto rules = platform::json::from_text<std::vector<UnamiousRule>>(rule_json);
  if (auto* error = std::get_if<platform::json::Error>(&rules)) {
    return vorn_lint_core::Err(vorn_lint_core::LintError::from_json_error(std::move(*error)));
  }
  return std::unique_ptr<UnamiousLint>(
      new UnamiousLint(std::move(std::get<std::vector<UnamiousRule>>(rules)), std::move(ignore_text_rules)));
}

// An index in feature_cache_ or key_indices_ points into both keys_ and groups_, so the four are
// cleared together; a leftover index would reach past the emptied vectors.
void UnamiousLint::reset() {
  groups_.clear();
  keys_.clear();
  key_indices_.clear();
  feature_cache_.clear();
}

// Positions compare by block first, then by character, and both ends are inclusive: a rule from
// {0,4} to {0,6} covers a token at 4 to 6 but not one at 5 to 7.
bool UnamiousLint::is_ignored(std::uint64_t block, std::uint64_t start, std::uint64_t end,
                              std::string_view surface) const {
  const std::pair<std::uint64_t, std::uint64_t> first{block, start};
  const std::pair<std::uint64_t, std::uint64_t> last{block, end};
  for (const IgnoreTextRule& rule : ignore_text_rules_) {
    if (rule.from <= first && last <= rule.to && rule.text == surface) return true;
  }
  return false;
}

std::uint32_t UnamiousLint::key_index(const std::vector<std::string>& features) {
  // Built from the list's address and length, so the features must stay alive and unchanged until
  // reset.
  const FeaturesIdentity identity{&features, features.size()};
  if (auto hit = feature_cache_.find(identity); hit != feature_cache_.end()) return hit->second;
  UnamiousKey key = UnamiousKey::from_features(features);
  for (const UnamiousRule& rule : rules_) {
    // The first matching rule rewrites the key once; with rules A to B and B to C, A ends as B.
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
    groups_.emplace_back();
  }
  feature_cache_.emplace(identity, index);
  return index;
}

LintStatus UnamiousLint::check_token(LintContext& context, const Token& token) {
  if (!token.features) return {};
  const std::vector<std::string>& f = *token.features;
  if (f.empty() || f[0] == kNoun) return {};
  if (f[0] == kPrefix && f.size() >= 2 && f[1] == kNounConnection) return {};
  if (f.size() < 8 || f[7] == "*") return {};
  const std::string_view surface = token.surface_text();
  const std::uint64_t start = context.char_offset + token.char_start;
  const std::uint64_t end = start + vorn_lint_core::lint::char_count(surface);
  if (!ignore_text_rules_.empty() && is_ignored(context.block_index, start, end, surface)) return {};

  const Span span{context.block_index, start, end};
  Group& group = groups_[key_index(f)];
  // A group goes from empty to Single to Multiple, the last step only when a second surface turns
  // up.
  if (auto* single = std::get_if<Single>(&group)) {
    if (single->surface == surface) {
      single->occurrences.spans.push_back(span);
      ++single->occurrences.count;
      return {};
    }
    // Filled before the assignment to group, which destroys the Single that is being moved from.
    Multiple multiple;
    multiple.emplace(std::move(single->surface), std::move(single->occurrences));
    multiple.emplace(std::string(surface), Occurrences{1, {span}});
    group = std::move(multiple);
    return {};
  }
  if (auto* multiple = std::get_if<Multiple>(&group)) {
    auto entry = multiple->find(surface);
    if (entry == multiple->end()) entry = multiple->emplace(std::string(surface), Occurrences{}).first;
    entry->second.spans.push_back(span);
    ++entry->second.count;
    return {};
  }
  group = Single{std::string(surface), Occurrences{1, {span}}};
  return {};
}

LintStatus UnamiousLint::check_document_end(LintContext& context) {
  auto groups = std::move(groups_);
  // Keys stay known until the next reset: keep a slot for each.
  groups_.clear();
  // Cached indices may be used again for the next document.
  groups_.resize(keys_.size());
  vorn_lint_core::InconsistencyOutput output;
  for (std::size_t index = 0; index < groups.size(); ++index) {
    auto* multiple = std::get_if<Multiple>(&groups[index]);
    if (!multiple) continue;
    vorn_lint_core::Inconsistency& inconsistency = output.inconsisitencies.emplace_back();
    // Only the reading is reported, so groups differing in part of speech can show the same key.
    inconsistency.key = keys_[index].reading.value_or(std::string());
    inconsistency.items.reserve(multiple->size());
    for (auto& [surface, occurrences] : *multiple) {
      inconsistency.items.push_back(
          vorn_lint_core::InconsistentItem{surface, std::move(occurrences.spans), occurrences.count});
    }
  }
  // Stored even when nothing was found, replacing any earlier result.
  context.outputs.insert_or_assign(std::string(name()), std::move(output));
  return {};
}

}  // namespace word_lint::unamious

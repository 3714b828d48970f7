#include "lint/word-usage/matcher/preprocess.hpp"

#include <algorithm>
#include <array>
#include <bit>

namespace word_usage::matcher {

using platform::Failure;

namespace {

class ConvertLayer final : public Parser {
 public:
  ConvertLayer(AttributeMap attributes, Id parser) : attributes_(std::move(attributes)), parser_(parser) {}
  ParserKind kind() const override { return ParserKind::ConvertLayer; }
  std::string debug() const override {
    const std::string attributes = debug_map(attributes_, [](const AttributeValue& value) {
      return (value.kind == AttributeValue::Kind::Literal ? "Literal(" : "Derived(") + debug_string(value.text) + ")";
    });
    return "ConvertLayer { attributes: " + attributes + ", parser: " + parser_.debug() + " }";
  }

  ParseResult parse(Tokens tokens, std::size_t p, ParseContext& context) const override {
    const ParserPtr* inner = context.arena->get(parser_);
    if (inner == nullptr) return Failure(ParseError::mode_wrapper_not_found(parser_));
    ParseResult r = parse_direct(context, **inner, tokens, p);
    if (!r.ok() || !context.preprocess || !r->matched) return r;

    auto assigned = std::make_shared<Attributes>();
    Attributes& map = *assigned;
    map.reserve(attributes_.size() + r->capture->assignments().size());
    // A derived value reads the token the match merges into; where it
    // merges into none, there is nothing to read.
    const bool mergeable = merges_into_token(*r->capture, tokens);
    for (const auto& [name, value] : attributes_) {
      std::optional<std::size_t> index = feature_index(name);
      if (!index) return Failure(ParseError::invalid_feature_name(name));
      if (value.kind == AttributeValue::Kind::Literal) {
        map.set(*index, value.text);
        continue;
      }
      if (!mergeable) continue;
      const std::optional<std::size_t> read = feature_index(value.text);
      std::optional<std::string> v = read ? merged_field(*r->capture, tokens, *read) : std::nullopt;
      if (!v) return Failure(ParseError::invalid_feature_name(value.text));
      map.set(*index, std::move(*v));
    }
    const Capture& c = *r->capture;
    if (c.kind == Capture::Kind::Attributed) {
      for (const auto& [index, text] : c.assignments()) map.add(index, text);  // this block's entries win
    }
    return ParseOutput{capture_attributed(AttributesPtr(std::move(assigned)), c.positions), r->end, true};
  }

  FirstSet first_set(const ParserArena& arena, FirstSetMemo& memo) const override {
    return first_set_by_id(arena, memo, parser_);
  }

  // The assignments are made only where the inner parser matched.
  FirstTests first_tests(const ParserArena& arena, FirstTestsMemo& memo, MatchMode mode,
                         std::uint32_t depth) const override {
    if (!arena.contains(parser_)) return FirstTests::anything();
    return first_tests_by_id(arena, memo, parser_, mode, depth + 1);
  }

  // The block's assignments can fail only where the inner parser matched.
  StartNeeds start_needs(const ParserArena& arena, StartNeedsMemo& memo, MatchMode mode) const override {
    if (!arena.contains(parser_)) return StartNeeds::unknown();
    const StartNeeds inner = start_needs_by_id(arena, memo, parser_, mode);
    StartNeeds out{inner.match, TokenNeeds::nothing()};
    out.error.add(inner.error);
    out.error.add(inner.match);
    out.match.deeper(2);
    out.error.deeper(2);
    return out;
  }

  std::vector<Id> parts() const override { return {parser_}; }

 private:
  AttributeMap attributes_;
  Id parser_;
};

// The token range a capture covers: [start, end).
struct Span {
  std::size_t start;
  std::size_t end;
};

std::optional<Span> span_of(const Capture& capture) {
  const Positions& p = capture.positions;
  if (capture.kind == Capture::Kind::None || p.empty()) return std::nullopt;
  if (capture.kind == Capture::Kind::Attributed && !p.is_run()) {
    auto [lo, hi] = std::minmax_element(p.begin(), p.end());
    return Span{*lo, *hi + 1};
  }
  return Span{p.front(), p.back() + 1};
}

}  // namespace

ParserPtr make_convert_layer(AttributeMap attributes, Id parser) {
  return std::make_shared<const ConvertLayer>(std::move(attributes), parser);
}

bool merges_into_token(const Capture& capture, Tokens tokens) {
  const Positions& positions = capture.positions;
  return capture.kind != Capture::Kind::None && !positions.empty() && positions[0] < tokens.size();
}

std::optional<std::string> merged_field(const Capture& capture, Tokens tokens, std::size_t field) {
  if (!merges_into_token(capture, tokens)) return std::nullopt;
  const Positions& positions = capture.positions;
  const Token& first = tokens[positions[0]];
  const std::size_t feature_count = first.feature_list().size();
  if (field != kSurfaceFeature && field >= feature_count) return std::nullopt;
  // An assignment of the capture takes the place of what the tokens give.
  if (capture.kind == Capture::Kind::Attributed) {
    const Attributes& assigned = capture.assignments();
    if (auto it = assigned.find(field); it != assigned.end()) return it->second;
  }
  const bool joined = field == kSurfaceFeature || (field >= 6 && field <= 8);
  auto part = [field](const Token& t) -> std::string_view {
    if (field == kSurfaceFeature) return t.surface_text();
    const std::vector<std::string>& f = t.feature_list();
    return field < f.size() ? std::string_view(f[field]) : std::string_view();
  };
  std::string out(part(first));
  if (!joined) return out;
  for (std::size_t k = 1; k < positions.size(); ++k) {
    if (positions[k] < tokens.size()) out += part(tokens[positions[k]]);
  }
  return out;
}

std::optional<Token> merge_tokens(const Capture& capture, Tokens tokens) {
  const Positions& positions = capture.positions;
  if (!merges_into_token(capture, tokens)) return std::nullopt;
  Token merged = tokens[positions[0]];
  std::string surface(merged.surface_text());
  std::vector<std::string> features = merged.feature_list();
  for (std::size_t k = 1; k < positions.size(); ++k) {
    if (positions[k] >= tokens.size()) continue;
    const Token& t = tokens[positions[k]];
    surface += t.surface_text();
    const std::vector<std::string>& tf = t.feature_list();
    // Base form, reading and pronunciation run together; a list too short
    // for one of them keeps its length.
    for (std::size_t i = 6; i <= 8 && i < features.size(); ++i) {
      if (i < tf.size()) features[i] += tf[i];
    }
  }
  if (capture.kind == Capture::Kind::Attributed) {
    for (const auto& [index, text] : capture.assignments()) {
      if (index == kSurfaceFeature) {
        surface = text;
      } else if (index < features.size()) {
        features[index] = text;
      }
    }
  }
  merged.word = Token::make_word(surface, Token::make_features(std::move(features)));
  return merged;
}

void MergeRuleStarts::set(Bits& bits, std::size_t rule) const {
  if (bits.size() < words_) bits.resize(words_, 0);
  bits[rule / 64] |= std::uint64_t{1} << (rule % 64);
}

MergeRuleStarts::MergeRuleStarts(std::size_t rules, std::span<const FirstSet> starts,
                                 std::span<const FirstTests> first_tests)
    : rules_(rules), words_((rules + 63) / 64) {
  const bool filtered = starts.size() == rules;
  const bool tested = first_tests.size() == rules;
  anywhere_.assign(words_, 0);
  at_line_head_.assign(words_, 0);
  untested_.assign(words_, 0);
  for (std::size_t i = 0; i < rules; ++i) {
    // Only where a match cannot start is a rule not tried: a rule that may
    // match without a token, or may start anywhere, is always tried.
    if (!filtered || starts[i].unrestricted || starts[i].nullable) {
      set(anywhere_, i);
    } else {
      if (starts[i].line_head) set(at_line_head_, i);
      for (const std::string& word : starts[i].words) set(by_surface_[word], i);
    }
    if (!tested || first_tests[i].any) {
      set(untested_, i);
      continue;
    }
    for (const std::pair<const TokenTest*, MatchMode>& listed : first_tests[i].tests) {
      auto same = std::find_if(tests_.begin(), tests_.end(), [&](const Test& t) {
        return t.test == listed.first && t.mode == listed.second;
      });
      if (same == tests_.end()) same = tests_.insert(tests_.end(), Test{listed.first, listed.second, Bits(words_, 0)});
      set(same->rules, i);
    }
  }
}

void MergeRuleStarts::starting_at(const Token& token, std::size_t position, Bits& tried) const {
  tried.assign(anywhere_.begin(), anywhere_.end());
  if (position == 0) {
    for (std::size_t w = 0; w < words_; ++w) tried[w] |= at_line_head_[w];
  }
  if (!by_surface_.empty()) {
    if (auto it = by_surface_.find(token.surface_text()); it != by_surface_.end()) {
      for (std::size_t w = 0; w < words_; ++w) tried[w] |= it->second[w];
    }
  }
  // Of those, the rules that know no first test or whose tests the token
  // passes (kept on the stack for up to 256 rules).
  std::array<std::uint64_t, 4> small{};
  Bits large;
  std::uint64_t* passed = small.data();
  if (words_ > small.size()) {
    large.assign(words_, 0);
    passed = large.data();
  }
  std::copy(untested_.begin(), untested_.end(), passed);
  for (const Test& t : tests_) {
    bool wanted = false;
    for (std::size_t w = 0; w < words_ && !wanted; ++w) wanted = (tried[w] & t.rules[w] & ~passed[w]) != 0;
    if (!wanted || !t.test->matches(token, t.mode)) continue;
    for (std::size_t w = 0; w < words_; ++w) passed[w] |= t.rules[w];
  }
  for (std::size_t w = 0; w < words_; ++w) tried[w] &= passed[w];
}

std::vector<FirstTests> merge_rule_first_tests(std::span<const Id> merge_rules, const ParserArena& arena) {
  std::vector<FirstTests> tests;
  tests.reserve(merge_rules.size());
  FirstTestsMemo memo;
  // The pass runs the rules in the exact mode.
  for (Id rule : merge_rules) tests.push_back(first_tests_by_id(arena, memo, rule, MatchMode::Exact));
  return tests;
}

std::vector<FirstSet> merge_rule_starts(std::span<const Id> merge_rules, const ParserArena& arena) {
  std::vector<FirstSet> starts;
  starts.reserve(merge_rules.size());
  for (Id rule : merge_rules) {
    FirstSetMemo memo;
    starts.push_back(first_set_by_id(arena, memo, rule));
  }
  return starts;
}

platform::Result<std::vector<Token>, ParseError> preprocess(std::span<const Id> merge_rules, Tokens tokens,
                                                                 ParseContext& context,
                                                                 const PosConverter& converter,
                                                                 std::span<const FirstSet> starts,
                                                                 std::span<const FirstTests> first_tests,
                                                                 const MergeRuleStarts* given,
                                                                 ConvertedWords* converted) {
  context.preprocess = true;
  context.memo.clear();
  std::optional<MergeRuleStarts> own;
  if (given == nullptr || given->rules() != merge_rules.size()) {
    own.emplace(merge_rules.size(), starts, first_tests);
    given = &*own;
  }
  const MergeRuleStarts& rule_starts = *given;

  struct Entry {
    std::size_t rule;
    Span span;
    CapturePtr capture;
  };
  // Every rule scans the line on its own, left to right, going on after the
  // end of each of its matches; the scans advance together position by
  // position, so that the memo can forget what lies behind all of them.
  // A rule's scan is at a token when `next` has not passed it (never
  // behind it: a scan moves on by one token or past its match).
  std::vector<std::size_t> next(merge_rules.size(), 0);
  std::vector<Entry> entries;  // every rule's matches, in the order found
  std::vector<std::uint64_t> tried;
  for (std::size_t j = 0; j < tokens.size(); ++j) {
    rule_starts.starting_at(tokens[j], j, tried);
    for (std::size_t w = 0; w < tried.size(); ++w) {
      for (std::uint64_t bits = tried[w]; bits != 0; bits &= bits - 1) {
        const std::size_t i = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
        if (next[i] > j) continue;  // still inside its own match
        ParseResult r = parse_by_id(context, tokens, merge_rules[i], j);
        if (!r.ok()) return Failure(std::move(r).error());
        if (!r->matched) continue;
        if (std::optional<Span> span = span_of(*r->capture)) entries.push_back({i, *span, r->capture});
        // A match that took no token still moves the scan on.
        next[i] = std::max(r->end, j + 1);
      }
    }
    context.memo.forget_before(j + 1);
  }
  // Rule by rule, each rule's matches left to right (as found).
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.rule < b.rule; });
  // Ascending start; among equal starts the one collected last first.
  std::reverse(entries.begin(), entries.end());
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.span.start < b.span.start; });

  std::vector<Token> out;
  out.reserve(tokens.size());
  std::size_t index = 0;
  for (const Entry& e : entries) {
    if (e.span.start < index) continue;  // overlaps an accepted match
    for (std::size_t k = index; k < e.span.start; ++k) out.push_back(converter.convert(tokens[k], converted));
    std::optional<Token> merged = merge_tokens(*e.capture, tokens);
    if (!merged) return Failure(ParseError::other("Failed to merge tokens in preprocess step"));
    out.push_back(converter.convert(std::move(*merged)));
    // Never step back, also for positions listed out of order.
    index = std::max(e.span.end, e.span.start + 1);
  }
  for (std::size_t k = index; k < tokens.size(); ++k) out.push_back(converter.convert(tokens[k], converted));
  return out;
}

void PosNode::insert(const std::vector<std::string>& path, std::string new_code) {
  PosNode* n = this;
  while (n->depth < path.size()) {
    std::unique_ptr<PosNode>& child = n->children[path[n->depth]];
    if (!child) {
      child = std::make_unique<PosNode>();
      child->depth = n->depth + 1;
    }
    n = child.get();
  }
  n->code = std::move(new_code);
}

Token PosConverter::convert(Token token, ConvertedWords* kept) const {
  // A counted word may be freed and its address reused: only lasting words
  // are looked up.
  const lint_core::TokenWord* lasting = kept != nullptr && token.word && !token.word.is_counted() ? token.word.get()
                                                                                                 : nullptr;
  if (lasting != nullptr) {
    if (auto it = kept->words_.find(lasting); it != kept->words_.end()) {
      token.word = it->second;
      return token;
    }
  }
  const Token converted = convert_word(std::move(token));
  if (lasting != nullptr) {
    if (kept->words_.size() >= kConvertedWordsKept) kept->words_.clear();
    kept->words_.emplace(lasting, converted.word);
  }
  return converted;
}

Token PosConverter::convert_word(Token token) const {
  const std::vector<std::string>& features = token.feature_list();
  const PosNode* n = &root_;
  if (n->depth >= features.size()) return token;
  while (!n->children.empty()) {
    auto it = n->children.find(features[n->depth]);
    if (it == n->children.end()) break;
    n = it->second.get();
    if (n->depth >= features.size()) return token;
  }
  if (!n->code) return token;
  std::vector<std::string> copy = features;
  copy[0] = *n->code;
  token.set_features(Token::make_features(std::move(copy)));
  return token;
}

}  // namespace word_usage::matcher

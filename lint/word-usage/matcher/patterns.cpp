/*
 * Runs parsers over a line of tokens by their ids, and works out beforehand which tokens a parser
 * can start on. An arena holds the parsers; once they are in place, plan_runs sorts them by cost,
 * and adding or replacing one drops that plan. parse_by_id follows the plan: small parsers are
 * parsed afresh, conditions on one token are answered from a flat node table, and the rest go
 * through the Memo. ParseContext carries arena, memo, mode and nesting depth through nested
 * parses. The start analyses fill memos of their own, seeded with a know-nothing answer so that
 * parsers reaching themselves come to an end.
 */
#include "lint/word-usage/matcher/patterns.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <type_traits>

#include "platform/text/debug.hpp"

namespace word_usage::matcher {

using platform::Failure;

// The arena id is left out, so ids from two arenas with the same index print alike.
std::string Id::debug() const { return "Id { idx: " + std::to_string(idx) + " }"; }

std::string_view mode_name(MatchMode mode) {
  switch (mode) {
    case MatchMode::Exact: return "Exact";
    case MatchMode::Partial: return "Partial";
    case MatchMode::Complemental: return "Complemental";
  }
  // Reached when the value is none of the enumerators. Having no default label lets the compiler
  // warn when a new mode is not handled above.
  return "Exact";
}

// Hands every caller the same pointer to one static object, so a parse without a capture allocates
// nothing. The object is declared before the pointer and is therefore destroyed after it.
const CapturePtr& capture_none() {
  static const Capture none{Capture::Kind::None, {}, {}, 0, true};
  static const CapturePtr shared(&none);
  return shared;
}

CapturePtr capture_index(std::size_t position) {
  return CapturePtr(new Capture{Capture::Kind::Index, {position}, {}});
}

CapturePtr capture_indices(Positions positions) {
  return CapturePtr(new Capture{Capture::Kind::Indices, std::move(positions), {}});
}

CapturePtr capture_attributed(Attributes attributes, Positions positions) {
  // The attributes move into a shared block and the other overload builds the capture, so captures
  // made from one AttributesPtr can share a single list.
  return capture_attributed(std::make_shared<const Attributes>(std::move(attributes)), std::move(positions));
}

CapturePtr capture_attributed(AttributesPtr attributes, Positions positions) {
  return CapturePtr(new Capture{Capture::Kind::Attributed, std::move(positions), std::move(attributes)});
}

const Attributes& Capture::no_assignments() {
  static const Attributes none;
  return none;
}

// The id is used for the two "not found" kinds and the text for InvalidFeatureName and Other; the
// remaining kinds print a fixed message.
std::string ParseError::display() const {
  switch (kind) {
    case Kind::ParserNotFound: return "Parser with ID " + id.debug() + " not found in arena";
    case Kind::DummyParserUsed: return "Dummy parser should be replaced by a real parser";
    case Kind::ModeWrapperNotFound: return "Mode wrapper parser with ID " + id.debug() + " not found";
    case Kind::InvalidConfiguration: return "Invalid parser configuration";
    case Kind::InvalidFeatureName: return "Invalid feature name: " + text;
    case Kind::Other: return "Other parse error: " + text;
    case Kind::Cancelled: return "Cancelled";
  }
  return {};
}

std::optional<std::size_t> feature_index(std::string_view name) {
  // The array size has to equal the number of entries. A larger size would leave empty names with
  // index 0 at the end, and an empty query would then match one of them.
  static constexpr std::array<std::pair<std::string_view, std::size_t>, 22> kNames{{
      {"pos", 0},      {"pos0", 0},     {"品詞", 0},   {"品詞0", 0},    {"pos1", 1},      {"品詞1", 1},
      {"pos2", 2},     {"品詞2", 2},    {"pos3", 3},   {"品詞3", 3},    {"inf_type", 4},  {"活用型", 4},
      {"inf_form", 5}, {"活用形", 5},   {"lemma", 6},  {"原形", 6},     {"kana", 7},      {"読み", 7},
      {"pron", 8},     {"発音", 8},     {"surface", 9}, {"表層形", 9},
  }};
  for (const auto& [n, i] : kNames) {
    if (n == name) return i;
  }
  return std::nullopt;
}

std::optional<std::string_view> token_feature(const Token& token, std::string_view name) {
  std::optional<std::size_t> index = feature_index(name);
  if (!index) return std::nullopt;
  // The surface is not read from the feature list, so it is answered before the length check
  // below.
  if (*index == kSurfaceFeature) return token.surface_text();
  const std::vector<std::string>& features = token.feature_list();
  // Tokens may carry fewer features than there are names: with a two-element list, "pos1" (index
  // 1) is found and "pos2" (index 2) gives nullopt. The returned view does not own its text.
  if (*index < features.size()) return std::string_view(features[*index]);
  return std::nullopt;
}

Id ParserArena::add(ParserPtr parser) {
  parsers_.push_back(std::move(parser));
  // The plan describes a fixed set of parsers, and a new or replaced one can change the cost of
  // those that contain it, so plan_runs has to run again afterwards.
  runs_.clear();
  return Id{parsers_.size() - 1, arena_id_};
}

bool ParserArena::replace(Id id, ParserPtr parser) {
  if (!contains(id)) return false;
  parsers_[id.idx] = std::move(parser);
  runs_.clear();
  return true;
}

namespace {

// A condition of a planned arena as a token test (for first tests).
class ConditionTest final : public TokenTest {
 public:
  // Sharing ownership of the node table keeps this test usable after the arena has built a new
  // plan.
  ConditionTest(std::shared_ptr<const ParserArena::Conditions> conditions, std::uint32_t node, std::string debug)
      : conditions_(std::move(conditions)), node_(node), debug_(std::move(debug)) {}
  std::string debug() const override { return "Condition(" + debug_ + ")"; }
  bool matches(const Token& token, MatchMode mode) const override { return conditions_->met(node_, token, mode); }
  // The widest answers are given here and in surface_needs, so a filter built on them skips no
  // token that the condition might accept.
  FirstSet first_set() const override { return FirstSet::any(); }
  TokenNeeds surface_needs(MatchMode) const override { return TokenNeeds::anything(); }

 private:
  std::shared_ptr<const ParserArena::Conditions> conditions_;
  std::uint32_t node_;
  std::string debug_;
};

}  // namespace

// Works in three passes: count the cost of each parser, turn the conditions on one token into
// nodes, then make a token test for each entry that runs as a condition. The costs come first
// because the condition pass relies on them to rule out cycles.
void ParserArena::plan_runs() {
  // Zero can mean unknown because a finished cost is at least 1. The two other markers are huge,
  // so a plain comparison with kMaxUnrememberedParsers rejects them as well.
  constexpr std::size_t kUnknown = 0;
  constexpr std::size_t kInProgress = static_cast<std::size_t>(-1);
  constexpr std::size_t kTooMany = static_cast<std::size_t>(-2);
  // Per entry: how many parsers one run of it makes at a position (itself
  // included; a repetition counted as one round), or too many (a parser that
  // reaches itself, a placeholder, more than kMaxUnrememberedParsers).
  std::vector<std::size_t> cost(parsers_.size(), kUnknown);
  // An explicit stack replaces recursion here, since the parsers may be nested deeply or in a
  // cycle. Each entry is visited twice: first to push its parts, then to add up their costs.
  std::vector<std::pair<std::uint64_t, bool>> stack;  // entry, its parts already pushed
  for (std::uint64_t root = 0; root < parsers_.size(); ++root) {
    if (cost[root] != kUnknown) continue;
    stack.push_back({root, false});
    while (!stack.empty()) {
      // A copy, not a reference: the pushes and pops below would invalidate a reference into the
      // stack.
      auto [idx, expanded] = stack.back();
      const Parser& parser = *parsers_[idx];
      const ParserKind kind = parser.kind();
      const bool combines = kind == ParserKind::Sequence || kind == ParserKind::Choice ||
                            kind == ParserKind::LogicalAnd || kind == ParserKind::LogicalNot ||
                            kind == ParserKind::ModeWrapper || kind == ParserKind::Repeat ||
                            kind == ParserKind::ConvertLayer;
      if (!expanded) {
        if (cost[idx] != kUnknown) {  // reached again through another parent
          stack.pop_back();
          continue;
        }
        if (kind == ParserKind::Symbol || kind == ParserKind::Head || kind == ParserKind::Tail) {
          cost[idx] = 1;
          stack.pop_back();
          continue;
        }
        if (!combines) {
          cost[idx] = kTooMany;
          stack.pop_back();
          continue;
        }
        cost[idx] = kInProgress;
        // Marked before the parts are pushed, while this entry is still on top, so that it is
        // summed when they are done.
        stack.back().second = true;
        for (const Id& part : parser.parts()) {
          if (!contains(part)) continue;  // judged below
          if (cost[part.idx] == kUnknown) stack.push_back({part.idx, false});
        }
        continue;
      }
      stack.pop_back();
      std::size_t total = 1;
      for (const Id& part : parser.parts()) {
        // A part outside this arena makes the whole parser too costly. In a cycle A to B to A, B
        // finds A in progress and becomes kTooMany, and A then takes that over from B.
        const std::size_t c = contains(part) ? cost[part.idx] : kTooMany;
        // A part still in progress is this parser reached again.
        if (c == kInProgress || c == kTooMany || c == kUnknown) {
          total = kTooMany;
          break;
        }
        // A sequence of two symbols comes to 1 + 1 + 1 = 3. Checking the bound after each part
        // also keeps the sum from overflowing.
        total += c;
        if (total > kMaxUnrememberedParsers) {
          total = kTooMany;
          break;
        }
      }
      cost[idx] = total;
    }
  }
  // Remembered is what remains for entries that no rule below claims. A zero in condition_of_ is
  // also a real node number, so it means something only for entries found to be conditions.
  runs_.assign(parsers_.size(), Run::Remembered);
  condition_of_.assign(parsers_.size(), 0);
  auto conditions = std::make_shared<Conditions>();
  using ConditionNode = Conditions::Node;
  // Per entry: whether it is a condition on one token (worked out for
  // entries that never reach themselves, parts first).
  enum class Condition : std::uint8_t { Unknown, Yes, No };
  std::vector<Condition> condition(parsers_.size(), Condition::Unknown);
  auto is_condition = [&](auto& self, std::uint64_t idx) -> bool {
    if (condition[idx] != Condition::Unknown) return condition[idx] == Condition::Yes;
    // Set to No first, so that each early return below leaves a final answer behind.
    condition[idx] = Condition::No;
    // An entry within the bound cannot reach itself, so the recursion below ends and is no deeper
    // than the bound.
    if (cost[idx] > kMaxUnrememberedParsers) return false;
    const Parser& parser = *parsers_[idx];
    ConditionNode node;
    switch (parser.kind()) {
      case ParserKind::Symbol:
        if (parser.token_test() == nullptr) return false;
        node.op = ConditionNode::Op::Test;
        node.test = parser.token_test();
        break;
      case ParserKind::LogicalNot: node.op = ConditionNode::Op::Not; break;
      case ParserKind::LogicalAnd: node.op = ConditionNode::Op::All; break;
      case ParserKind::Choice: node.op = ConditionNode::Op::Any; break;
      case ParserKind::ModeWrapper:
        // Without a mode to switch to, there is nothing to store in the node.
        if (!parser.switched_mode()) return false;
        node.op = ConditionNode::Op::Mode;
        node.mode = *parser.switched_mode();
        break;
      default: return false;
    }
    const std::vector<Id> parts = parser.parts();
    // An empty conjunction or choice matches (or not) without taking the token.
    if (node.op != ConditionNode::Op::Test && parts.empty()) return false;
    for (const Id& part : parts) {
      if (!contains(part) || !self(self, part.idx)) return false;
    }
    // Taken only after the loop above, because the nested calls append to the same list. From here
    // on nothing else does, so the parts of this node lie side by side. For a negation of one
    // symbol, the symbol becomes node 0, and the negation becomes node 1 with first 0 and count 1.
    node.first = static_cast<std::uint32_t>(conditions->parts.size());
    node.count = static_cast<std::uint32_t>(parts.size());
    for (const Id& part : parts) conditions->parts.push_back(condition_of_[part.idx]);
    condition_of_[idx] = static_cast<std::uint32_t>(conditions->nodes.size());
    conditions->nodes.push_back(node);
    condition[idx] = Condition::Yes;
    return true;
  };
  for (std::uint64_t idx = 0; idx < parsers_.size(); ++idx) {
    const ParserKind kind = parsers_[idx]->kind();
    if (kind == ParserKind::Symbol) {
      // A symbol runs directly even when it is a condition; the call below gives it a node, which
      // condition_run_end can use too.
      runs_[idx] = Run::Direct;
      is_condition(is_condition, idx);  // a part of conditions
    } else if (kind == ParserKind::Head || kind == ParserKind::Tail) {
      // Kept out of the conditions because the answer depends on the position and not on the
      // token.
      runs_[idx] = Run::Direct;  // a comparison of the position
    } else if (is_condition(is_condition, idx)) {
      // Tested before the cost, since a condition is within the cost bound too and would otherwise
      // be run as Guarded.
      runs_[idx] = Run::Condition;
    } else if (cost[idx] <= kMaxUnrememberedParsers) {
      runs_[idx] = Run::Guarded;
    }
  }
  conditions_ = std::move(conditions);
  // Filled after conditions_ has been stored, as each test takes a share of it. Entries with any
  // other run keep a null test.
  condition_tests_.assign(parsers_.size(), nullptr);
  for (std::uint64_t idx = 0; idx < parsers_.size(); ++idx) {
    if (runs_[idx] == Run::Condition) {
      condition_tests_[idx] =
          std::make_shared<const ConditionTest>(conditions_, condition_of_[idx], parsers_[idx]->debug());
    }
  }
}

// The entry must be a planned condition, and the position must lie inside the tokens: neither is
// checked here. Answers are remembered per node, position and mode, so the same token is tested
// once for all parsers that share the node.
bool ParserArena::condition_met(std::uint64_t idx, Tokens tokens, std::size_t position, MatchMode mode,
                                Memo& memo) const {
  const std::uint32_t node = condition_of_[idx];
  if (std::optional<bool> known = memo.condition(node, position, mode)) return *known;
  const bool met = conditions_->met(node, tokens[position], mode);
  memo.remember_condition(node, position, mode, met);
  return met;
}

// Walks down from a node to its parts, which were numbered before it, so the recursion ends. All
// and Any stop at the first part that decides the answer.
bool ParserArena::Conditions::met(std::uint32_t at, const Token& token, MatchMode mode) const {
  const Node& node = nodes[at];
  const std::uint32_t* part = parts.data() + node.first;
  switch (node.op) {
    case Node::Op::Test: return node.test->matches(token, mode);
    case Node::Op::Not: return !met(part[0], token, mode);
    case Node::Op::All:
      for (std::uint32_t k = 0; k < node.count; ++k) {
        if (!met(part[k], token, mode)) return false;
      }
      return true;
    case Node::Op::Any:
      for (std::uint32_t k = 0; k < node.count; ++k) {
        if (met(part[k], token, mode)) return true;
      }
      return false;
    // The stored mode replaces the caller's for everything below this node.
    case Node::Op::Mode: return met(part[0], token, node.mode);
  }
  return false;
}

namespace {
constexpr std::size_t kMemoMinSlots = 256;
// A table grown past this by a long line is not kept for the next one.
constexpr std::size_t kMemoKeptSlots = std::size_t{1} << 15;
}  // namespace

// Empties the memo for a new line mostly by moving on the stamps, which makes old slots count as
// free without touching them. Counting it as a rebuild tells parse_by_id that its slot pointers
// are out of date.
void Memo::clear() {
  ++rebuilds_;
  // Stamp 0 stands for an empty slot. When the counter wraps round, old stamps could match again,
  // so they are all reset and counting restarts at 1.
  if (++line_ == 0) {
    for (ConditionSlot& slot : conditions_) slot.stamp = 0;
    line_ = 1;
  }
  if (slots_.size() > kMemoKeptSlots) {
    slots_ = {};
    spare_ = {};
    per_position_ = {};
  } else if (++generation_ == 0) {
    for (Slot& slot : slots_) slot.stamp = 0;
    generation_ = 1;
  }
  per_position_.clear();
  taken_ = 0;
  size_ = 0;
  first_live_ = 0;
  for (std::vector<std::uint32_t>& ends : run_ends_) {
    if (ends.size() > kMemoKeptSlots) {
      ends = {};
    } else {
      // Clearing keeps the allocation, and the later resize in run_ends fills it with zeros,
      // meaning "end not known".
      ends.clear();
    }
  }
}

std::vector<std::uint32_t>& Memo::run_ends(std::uint32_t node, MatchMode mode, std::size_t positions) {
  // Each node has three neighbouring places, one per mode: node 2 with a mode numbered 1 gives 2 *
  // 3 + 1 = 7. The stored place is the index plus one, so 0 means that no list exists yet.
  const std::size_t key = std::size_t{node} * 3 + static_cast<std::size_t>(mode);
  if (key >= run_ends_place_.size()) run_ends_place_.resize(key + 1, 0);
  if (run_ends_place_[key] == 0) {
    run_ends_.emplace_back();
    run_ends_place_[key] = static_cast<std::uint32_t>(run_ends_.size());
  }
  std::vector<std::uint32_t>& ends = run_ends_[run_ends_place_[key] - 1];
  if (ends.size() < positions) ends.resize(positions, 0);
  return ends;
}

const ParseOutput* Memo::find(const MemoKey& key) const {
  if (key.position < first_live_ || slots_.empty()) return nullptr;
  const std::size_t mask = slots_.size() - 1;
  // Probes one slot after another, wrapping at the end. It stops at the first free slot, which
  // exists because try_emplace keeps at most half of the slots taken. An erased slot does not stop
  // it, since the key may have been placed further on.
  for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (!taken(slot)) return nullptr;
    if (!slot.erased && slot.key == key) return &slot.value;
  }
}

// The capacity must be a power of two, because the mask replaces a division. Any pointer to a
// stored value is out of date afterwards.
void Memo::rebuild(std::size_t capacity) {
  ++rebuilds_;
  std::vector<Slot> old = std::move(slots_);
  if (spare_.size() == capacity) {
    slots_ = std::move(spare_);
    for (Slot& slot : slots_) {
      slot.stamp = 0;
      slot.value = ParseOutput{};
    }
  } else {
    slots_ = std::vector<Slot>(capacity);
  }
  spare_ = {};
  taken_ = 0;
  const std::size_t mask = capacity - 1;
  for (Slot& from : old) {
    // Erased and forgotten entries are left behind here, which is how the slots they held become
    // free.
    if (!taken(from) || from.erased || from.key.position < first_live_) continue;
    std::size_t i = hash(from.key) & mask;
    while (taken(slots_[i])) i = (i + 1) & mask;
    slots_[i].key = from.key;
    slots_[i].stamp = generation_;
    slots_[i].value = std::move(from.value);
    ++taken_;
  }
  // Kept for the next rebuild of the same size.
  if (old.size() == capacity) spare_ = std::move(old);
}

// Returns the value for the key and whether it was newly made. The pointer is good until the next
// rebuild or clear.
std::pair<ParseOutput*, bool> Memo::try_emplace(const MemoKey& key) {
  if (key.position < first_live_) {
    // A caller that goes back to a forgotten position makes it live again,
    // empty: what was forgotten goes first.
    rebuild(std::max(slots_.size(), kMemoMinSlots));
    // Lowered only now, because the rebuild above needs the old bound to tell which entries were
    // forgotten.
    first_live_ = key.position;
  }
  if (ParseOutput* found = find(key)) return {found, false};
  // taken_ also counts erased and forgotten slots, while size_ counts live ones. With 256 slots,
  // the insertion after 128 taken ones rebuilds: if all 128 are live, 129 * 4 = 516 leads to 1024
  // slots; if 50 are, 51 * 4 = 204 fits and the size stays.
  if ((taken_ + 1) * 2 > slots_.size()) {
    std::size_t capacity = std::max(slots_.size(), kMemoMinSlots);
    while ((size_ + 1) * 4 > capacity) capacity *= 2;
    rebuild(capacity);
  }
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = hash(key) & mask;
  while (taken(slots_[i])) i = (i + 1) & mask;
  Slot& slot = slots_[i];
  slot.key = key;
  slot.stamp = generation_;
  slot.erased = false;
  slot.value = ParseOutput{};
  ++taken_;
  ++size_;
  if (key.position >= per_position_.size()) per_position_.resize(key.position + 1, 0);
  ++per_position_[key.position];
  return {&slot.value, true};
}

// The slot stays taken and is only marked, since freeing it would cut off keys that were placed
// after it in the same probe. An absent key changes nothing.
void Memo::erase(const MemoKey& key) {
  if (key.position < first_live_ || slots_.empty()) return;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash(key) & mask; taken(slots_[i]); i = (i + 1) & mask) {
    Slot& slot = slots_[i];
    if (slot.erased || !(slot.key == key)) continue;
    slot.erased = true;
    slot.value = ParseOutput{};
    --size_;
    --per_position_[key.position];
    return;
  }
}

// Adjusts the counts and the bound but leaves the slots for the next rebuild. With counts 3, 2, 4
// and a call for position 2, size_ drops by 5 and lookups before 2 find nothing.
void Memo::forget_before(std::size_t position) {
  const std::size_t end = std::min(position, per_position_.size());
  for (std::size_t p = first_live_; p < end; ++p) {
    size_ -= per_position_[p];
    per_position_[p] = 0;
  }
  first_live_ = std::max(first_live_, position);
}

// Captures for early positions are made on first use and then shared; from kSharedIndexCaptures
// on, each call makes a new one, which bounds the size of the list.
CapturePtr ParseContext::index_capture(std::size_t position) {
  if (position >= kSharedIndexCaptures) return capture_index(position);
  if (position >= index_captures_.size()) index_captures_.resize(position + 1);
  CapturePtr& shared = index_captures_[position];
  if (!shared) shared = capture_index(position);
  return shared;
}

namespace {

// Counts one nested parse for as long as it lives.
class DepthGuard {
 public:
  // The outermost guard records its stack address, and nested ones measure their distance from it.
  // The difference is taken in either direction, so it does not matter which way the stack grows.
  explicit DepthGuard(ParseContext& context) : context_(context) {
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    if (context_.depth++ == 0) context_.stack_base = here;
    const char* base = context_.stack_base;
    used_ = base > here ? static_cast<std::size_t>(base - here) : static_cast<std::size_t>(here - base);
  }
  ~DepthGuard() { --context_.depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  // The byte limit is needed beside the depth limit because frames differ in size, and a few large
  // ones can use as much stack as many small ones.
  bool exceeded() const { return context_.depth > kMaxParseDepth || used_ > kMaxParseStackBytes; }

 private:
  ParseContext& context_;
  std::size_t used_ = 0;
};

ParseError recursion_limit() { return ParseError::other("recursion limit exceeded"); }

}  // namespace

// For a parser at hand without an id: it gets the nesting limits, but no memo entry and no
// protection against reaching itself other than those limits.
ParseResult parse_direct(ParseContext& context, const Parser& parser, Tokens tokens, std::size_t position) {
  DepthGuard guard(context);
  if (guard.exceeded()) return Failure(recursion_limit());
  return parser.parse(tokens, position, context);
}

// Finds the first position at or after the given one whose token does not meet the condition, or
// the line length. The end is written to every position scanned, so repeated calls from inside a
// run do not scan it again.
platform::Result<std::size_t, ParseError> condition_run_end(ParseContext& context, Tokens tokens, std::uint64_t idx,
                                                            std::size_t position) {
  const ParserArena& arena = *context.arena;
  const MatchMode mode = context.mode;
  const std::size_t n = tokens.size();
  // Ends are kept as 32-bit numbers plus one; a line too long for them is
  // scanned afresh every time.
  if (n >= std::numeric_limits<std::uint32_t>::max()) {
    std::size_t q = position;
    for (; q < n; ++q) {
      if (!context.count_parse()) return Failure(ParseError::cancelled());
      if (!arena.condition_met(idx, tokens, q, mode, context.memo)) break;
    }
    return q;
  }
  std::vector<std::uint32_t>& ends = context.memo.run_ends(arena.condition_node(idx), mode, n);
  // Up to the first position whose end is known, or whose token does not
  // meet the condition (the run ends there).
  std::size_t q = position;
  while (q < n && ends[q] == 0) {
    // On cancellation the positions passed so far stay at 0, so no unfinished end is recorded.
    if (!context.count_parse()) return Failure(ParseError::cancelled());
    if (!arena.condition_met(idx, tokens, q, mode, context.memo)) {
      ends[q] = static_cast<std::uint32_t>(q + 1);
      break;
    }
    ++q;
  }
  // If tokens 1 and 2 meet the condition and 3 does not, a scan from 1 stores 4 at 3, takes 4 - 1
  // = 3 as the end and stores 4 at 1 and 2. A later call at 2 returns 3 at once.
  const std::size_t end = q < n ? ends[q] - std::size_t{1} : n;
  for (std::size_t k = position; k < q; ++k) ends[k] = static_cast<std::uint32_t>(end + 1);
  return end;
}

ParseResult parse_by_id(ParseContext& context, Tokens tokens, Id id, std::size_t position) {
  // Every nested parse by id passes here, which makes it the place where a long parse can be
  // cancelled.
  if (!context.count_parse()) return Failure(ParseError::cancelled());
  const ParserPtr* parser = context.arena ? context.arena->get(id) : nullptr;
  if (parser == nullptr) return Failure(ParseError::parser_not_found(id));
  // A one-token test, or a small parser made of a few (`plan_runs`), costs
  // less than a memo entry and answers the same every time: it is not
  // remembered.
  switch (context.arena->run_of(id.idx)) {
    case ParserArena::Run::Direct: return (*parser)->parse(tokens, position, context);
    case ParserArena::Run::Condition:
      // Past the last token there is nothing to test, so the parser itself decides, under the
      // depth guard.
      if (position < tokens.size()) {
        const bool met = context.arena->condition_met(id.idx, tokens, position, context.mode, context.memo);
        // An unmet condition is a normal result and not a failure: it keeps the position and says
        // "not matched".
        return ParseOutput{context.index_capture(position), met ? position + 1 : position, met};
      }
      [[fallthrough]];
    case ParserArena::Run::Guarded: {
      DepthGuard guard(context);
      if (guard.exceeded()) return Failure(recursion_limit());
      return (*parser)->parse(tokens, position, context);
    }
    case ParserArena::Run::Remembered:
      // Without a plan no entry is marked as Direct, so symbols are recognised here and still skip
      // the memo.
      if (!context.arena->planned() && (*parser)->kind() == ParserKind::Symbol) {
        return (*parser)->parse(tokens, position, context);
      }
      break;
  }
  // The mode is part of the key because the same parser can answer differently under another mode.
  const MemoKey key{id.idx, id.arena_id, context.mode, position};
  auto [slot, inserted] = context.memo.try_emplace(key);
  if (!inserted) return *slot;
  DepthGuard guard(context);
  if (guard.exceeded()) {
    // The entry was made just above and holds no answer yet; left in place, it would be taken for
    // a result by the next lookup.
    context.memo.erase(key);
    return Failure(recursion_limit());
  }
  // While this parse is in progress, the same key answers "not matched". The
  // nested parses may move the entry (when they make the table rebuilt): it
  // is looked up again then.
  *slot = ParseOutput{capture_none(), position, false};
  const std::uint64_t rebuilds = context.memo.rebuilds();
  ParseResult result = (*parser)->parse(tokens, position, context);
  if (result.ok()) {
    // An unchanged count proves that slot still points at the entry. Otherwise it is looked up
    // again, and if a nested parse has forgotten this position, the result is returned without
    // being stored.
    if (context.memo.rebuilds() == rebuilds) {
      *slot = result.value();
    } else if (ParseOutput* entry = context.memo.find(key)) {
      *entry = result.value();
    }
  } else {
    // Failures are not remembered, and the "not matched" placeholder must not outlive the parse it
    // stood for.
    context.memo.erase(key);
  }
  return result;
}

FirstSet first_set_by_id(const ParserArena& arena, FirstSetMemo& memo, Id id) {
  if (auto it = memo.find(id); it != memo.end()) return it->second;
  // A rule that reaches itself again sees the default set.
  memo.emplace(id, FirstSet::any());
  const ParserPtr* parser = arena.get(id);
  if (parser == nullptr) return FirstSet::any();
  FirstSet set = (*parser)->first_set(arena, memo);
  // Looked up by key again, since the nested call may have added entries to the memo.
  memo[id] = set;
  return set;
}

TokenNeeds TokenNeeds::surface_equals(std::set<std::string> words) {
  // An empty surface is not looked for; a need of it is no need.
  if (words.contains(std::string())) return anything();
  return {false, std::move(words), {}, false, 0};
}

TokenNeeds TokenNeeds::surface_contains(std::set<std::string> words) {
  // The empty text occurs in every surface.
  if (words.contains(std::string())) return anything();
  return {false, {}, std::move(words), false, 0};
}

// One satisfied need is enough: the line head, an equal surface, or a surface containing one of
// the texts. With nothing listed, no token meets it.
bool TokenNeeds::met_by(std::string_view surface, bool at_line_head) const {
  if (any || (line_head && at_line_head)) return true;
  if (exact.contains(std::string(surface))) return true;
  for (const std::string& w : contains) {
    if (surface.find(w) != std::string_view::npos) return true;
  }
  return false;
}

// Forms the union, so a token that meets either side meets the result. Anything on one side takes
// over the whole.
void TokenNeeds::add(const TokenNeeds& other) {
  if (any) return;
  if (other.any) {
    *this = anything();
    return;
  }
  exact.insert(other.exact.begin(), other.exact.end());
  contains.insert(other.contains.begin(), other.contains.end());
  line_head = line_head || other.line_head;
  depth = std::max(depth, other.depth);
}

TokenNeeds& TokenNeeds::deeper(std::uint32_t levels) {
  if (!any) {
    depth += levels;
    // The bound makes needs that keep growing through nesting settle on "anything", which excludes
    // no token.
    if (depth > kMaxNeedsDepth) *this = anything();
  }
  return *this;
}

std::size_t TokenNeeds::width() const {
  // The largest number ranks an unlimited need behind any listed one when widths are compared.
  if (any) return static_cast<std::size_t>(-1);
  return exact.size() + contains.size() + (line_head ? 1 : 0);
}

StartNeeds Parser::start_needs(const ParserArena&, StartNeedsMemo&, MatchMode) const { return StartNeeds::unknown(); }

StartNeeds start_needs_by_id(const ParserArena& arena, StartNeedsMemo& memo, Id id, MatchMode mode) {
  // The key has no arena id, so a memo must not be shared between arenas.
  const ParserModeKey key{id.idx, mode};
  if (auto it = memo.find(key); it != memo.end()) return it->second;
  // A parser that reaches itself again (at this position or a later one)
  // knows nothing of itself there.
  memo.emplace(key, StartNeeds::unknown());
  const ParserPtr* parser = arena.get(id);
  if (parser == nullptr) return StartNeeds::unknown();
  StartNeeds needs = (*parser)->start_needs(arena, memo, mode);
  memo[key] = needs;
  return needs;
}

void FirstTests::add(const FirstTests& other) {
  if (any) return;
  if (other.any) {
    *this = anything();
    return;
  }
  // A test already listed (the same word list or class in the same mode,
  // reached along another path) is not listed again.
  for (const auto& test : other.tests) {
    if (std::find(tests.begin(), tests.end(), test) != tests.end()) continue;
    // Checked after the duplicate test, so a repeated test cannot push a full list over the limit.
    // Tests already added are dropped along with the rest, as a partial list would wrongly exclude
    // tokens.
    if (tests.size() == kMaxFirstTests) {
      *this = anything();
      return;
    }
    tests.push_back(test);
  }
}

FirstTests Parser::first_tests(const ParserArena&, FirstTestsMemo&, MatchMode, std::uint32_t) const {
  return FirstTests::anything();
}

FirstTests first_tests_by_id(const ParserArena& arena, FirstTestsMemo& memo, Id id, MatchMode mode,
                             std::uint32_t depth) {
  // Giving up with "anything" is allowed at every point, because it rules out no token.
  if (depth > kMaxFirstTestsDepth) return FirstTests::anything();
  const ParserPtr* parser = arena.get(id);
  if (parser == nullptr) return FirstTests::anything();
  // A condition on one token matches exactly where it holds.
  if (const TokenTest* condition = arena.condition_test(id.idx); condition != nullptr) return {false, {{condition, mode}}};
  const ParserModeKey key{id.idx, mode};
  if (auto it = memo.find(key); it != memo.end()) {
    // Still being worked out: it reaches itself.
    return it->second ? *it->second : FirstTests::anything();
  }
  // An empty optional marks work in progress, which the lookup above tells apart from a finished
  // answer.
  memo.emplace(key, std::nullopt);
  // An answer cut short by the depth bound, or by a parser reaching itself,
  // only knows less: it holds for every caller.
  FirstTests tests = (*parser)->first_tests(arena, memo, mode, depth);
  memo[key] = tests;
  return tests;
}

std::string debug_string(std::string_view text) { return platform::text::debug_quote(text); }

// Ids 0 and 2 give "[Id { idx: 0 }, Id { idx: 2 }]", and an empty span gives "[]".
std::string debug_ids(std::span<const Id> ids) {
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ", ";
    out += ids[i].debug();
  }
  out += ']';
  return out;
}

}  // namespace word_usage::matcher

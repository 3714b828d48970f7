// Combinator matcher of the word-usage rule language.
//
// Compiled rules are graphs of small parsers held in a `ParserArena` and
// addressed by `Id`. A parser runs over the morphological tokens of one line
// with packrat/PEG semantics: ordered choice, greedy repetition that never
// gives back, and a memo of results per (parser, position, match mode) kept
// in the `ParseContext`.
//
// Building a rule set (what the rule compiler does):
//
//   auto arena = std::make_shared<ParserArena>(next_arena_id);
//   Id a   = arena->add(make_symbol(make_enum({"で"})));
//   Id b   = arena->add(make_symbol(make_enum({"の"})));
//   Id seq = arena->add(make_sequence({a, b}));
//   Id fwd = arena->add(make_dummy());        // a name used before its definition
//   ...
//   arena->replace(fwd, arena->get(seq));     // the definition fills the slot
//
// The arena is then shared read-only (`std::shared_ptr<const ParserArena>`)
// by every `ParseContext` that runs over it; `parse_by_id` is the entry point.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "lint/core/cancel.hpp"
#include "platform/result/result.hpp"
#include "lint/core/tokenizer.hpp"

namespace word_usage::matcher {

using lint_core::Token;
using Tokens = std::span<const Token>;

// Identity of one arena entry: its index and the arena that issued it.
struct Id {
  std::uint64_t idx = 0;
  std::uint32_t arena_id = 0;
  bool operator==(const Id&) const = default;
  // "Id { idx: 3 }" (the arena identity is not shown).
  std::string debug() const;
};

struct IdHash {
  std::size_t operator()(const Id& id) const noexcept {
    return std::hash<std::uint64_t>{}(id.idx * 0x9E3779B97F4A7C15ull ^ id.arena_id);
  }
};

// How a word list compares a token's surface with its words.
enum class MatchMode : std::uint8_t { Exact = 0, Partial = 1, Complemental = 2 };
std::string_view mode_name(MatchMode mode);

// The positions of the tokens a match took, in the order met: a list, or a
// run of consecutive positions (first, first + 1, …) kept as its bounds, so
// that what a long repetition took costs no more to hold, share or extend
// than one token does.
class Positions {
 public:
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::size_t;
    const_iterator() = default;
    const_iterator(const Positions* of, std::size_t k) : of_(of), k_(k) {}
    std::size_t operator*() const { return (*of_)[k_]; }
    const_iterator& operator++() {
      ++k_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator was = *this;
      ++k_;
      return was;
    }
    bool operator==(const const_iterator& other) const { return k_ == other.k_; }

   private:
    const Positions* of_ = nullptr;
    std::size_t k_ = 0;
  };
  using iterator = const_iterator;
  using value_type = std::size_t;

  Positions() = default;
  Positions(std::vector<std::size_t> list) : list_(std::move(list)) {}  // NOLINT: a list is positions
  Positions(std::initializer_list<std::size_t> list) : list_(list) {}
  // first, first + 1, …, first + count - 1.
  static Positions run(std::size_t first, std::size_t count) {
    Positions p;
    p.first_ = first;
    p.count_ = count;
    p.is_run_ = true;
    return p;
  }

  bool is_run() const { return is_run_; }
  std::size_t size() const { return is_run_ ? count_ : list_.size(); }
  bool empty() const { return size() == 0; }
  std::size_t operator[](std::size_t k) const { return is_run_ ? first_ + k : list_[k]; }
  std::size_t front() const { return (*this)[0]; }
  std::size_t back() const { return (*this)[size() - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }
  std::vector<std::size_t> to_vector() const {
    if (!is_run_) return list_;
    std::vector<std::size_t> out(count_);
    for (std::size_t k = 0; k < count_; ++k) out[k] = first_ + k;
    return out;
  }
  // The same positions in the same order, however they are kept.
  friend bool operator==(const Positions& a, const Positions& b) {
    if (!a.is_run_ && !b.is_run_) return a.list_ == b.list_;
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
      if (a[k] != b[k]) return false;
    }
    return true;
  }

 private:
  std::vector<std::size_t> list_;
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  bool is_run_ = false;
};

// Feature index -> text: assignments for the token a capture's positions
// merge into. Kept in index order in one list (a block assigns a few).
class Attributes {
 public:
  using value_type = std::pair<std::size_t, std::string>;
  using const_iterator = std::vector<value_type>::const_iterator;
  using iterator = const_iterator;

  Attributes() = default;
  // The first text given for an index counts.
  Attributes(std::initializer_list<value_type> entries) {
    for (const value_type& e : entries) add(e.first, e.second);
  }

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void reserve(std::size_t n) { entries_.reserve(n); }
  const_iterator find(std::size_t index) const {
    auto it = lower_bound(index);
    return it != entries_.end() && it->first == index ? it : entries_.end();
  }
  // Gives `index` this text, in place of any it had.
  void set(std::size_t index, std::string text) {
    auto it = lower_bound(index);
    if (it != entries_.end() && it->first == index) {
      it->second = std::move(text);
    } else {
      entries_.insert(it, {index, std::move(text)});
    }
  }
  // Gives `index` this text unless it has one.
  void add(std::size_t index, std::string text) {
    auto it = lower_bound(index);
    if (it == entries_.end() || it->first != index) entries_.insert(it, {index, std::move(text)});
  }
  friend bool operator==(const Attributes&, const Attributes&) = default;

 private:
  std::vector<value_type>::iterator lower_bound(std::size_t index) {
    return std::lower_bound(entries_.begin(), entries_.end(), index,
                            [](const value_type& e, std::size_t i) { return e.first < i; });
  }
  const_iterator lower_bound(std::size_t index) const {
    return std::lower_bound(entries_.begin(), entries_.end(), index,
                            [](const value_type& e, std::size_t i) { return e.first < i; });
  }
  std::vector<value_type> entries_;  // ascending index, each index once
};
using AttributesPtr = std::shared_ptr<const Attributes>;

// What a match took. Shared immutably between results.
struct Capture {
  enum class Kind : std::uint8_t { None, Indices, Index, Attributed };
  Kind kind = Kind::None;
  // Positions of the tokens taken, in the order met (one entry for Index).
  Positions positions;
  // For Attributed only; shared by the captures that carry the same
  // assignments (a sequence with one attributed part carries its part's).
  AttributesPtr attributes;
  // The assignments (none when not Attributed).
  const Attributes& assignments() const { return attributes ? *attributes : no_assignments(); }
  static const Attributes& no_assignments();

  // Holders of this capture (CapturePtr); the count of the one shared empty
  // capture is never touched.
  mutable std::uint32_t holders = 0;
  bool lives_forever = false;
};

// A counted reference to a capture. The count is not atomic: the captures of
// a line are made, shared and released by the one thread that matches the
// line (the shared empty capture, used by every thread, is never counted).
class CapturePtr {
 public:
  CapturePtr() = default;
  // Takes a capture made with `new`.
  explicit CapturePtr(const Capture* made) : capture_(made) { hold(); }
  CapturePtr(const CapturePtr& other) : capture_(other.capture_) { hold(); }
  CapturePtr(CapturePtr&& other) noexcept : capture_(other.capture_) { other.capture_ = nullptr; }
  CapturePtr& operator=(const CapturePtr& other) {
    if (capture_ != other.capture_) {
      CapturePtr copy(other);
      swap(copy);
    }
    return *this;
  }
  CapturePtr& operator=(CapturePtr&& other) noexcept {
    if (this != &other) {
      release();
      capture_ = other.capture_;
      other.capture_ = nullptr;
    }
    return *this;
  }
  ~CapturePtr() { release(); }

  const Capture& operator*() const { return *capture_; }
  const Capture* operator->() const { return capture_; }
  const Capture* get() const { return capture_; }
  explicit operator bool() const { return capture_ != nullptr; }
  void swap(CapturePtr& other) noexcept { std::swap(capture_, other.capture_); }
  friend bool operator==(const CapturePtr& a, const CapturePtr& b) { return a.capture_ == b.capture_; }

 private:
  void hold() const {
    if (capture_ != nullptr && !capture_->lives_forever) ++capture_->holders;
  }
  void release() {
    if (capture_ != nullptr && !capture_->lives_forever && --capture_->holders == 0) delete capture_;
    capture_ = nullptr;
  }
  const Capture* capture_ = nullptr;
};

// The one shared empty capture.
const CapturePtr& capture_none();
CapturePtr capture_index(std::size_t position);
CapturePtr capture_indices(Positions positions);
CapturePtr capture_attributed(Attributes attributes, Positions positions);
CapturePtr capture_attributed(AttributesPtr attributes, Positions positions);

// A successful parse; matched = false means "no match here" (end is then the
// starting position unless a combinator says otherwise).
struct ParseOutput {
  CapturePtr capture;
  std::size_t end = 0;
  bool matched = false;
};

// A failed parse: ends the run over the whole line.
struct ParseError {
  enum class Kind : std::uint8_t {
    ParserNotFound,
    DummyParserUsed,
    ModeWrapperNotFound,
    InvalidConfiguration,
    InvalidFeatureName,
    Other,
    Cancelled,  // the context's cancellation answered yes
  };
  Kind kind = Kind::Other;
  Id id;             // ParserNotFound, ModeWrapperNotFound
  std::string text;  // InvalidFeatureName, Other

  static ParseError parser_not_found(Id id) { return {Kind::ParserNotFound, id, {}}; }
  static ParseError dummy_parser_used() { return {Kind::DummyParserUsed, {}, {}}; }
  static ParseError mode_wrapper_not_found(Id id) { return {Kind::ModeWrapperNotFound, id, {}}; }
  static ParseError invalid_configuration() { return {Kind::InvalidConfiguration, {}, {}}; }
  static ParseError invalid_feature_name(std::string name) { return {Kind::InvalidFeatureName, {}, std::move(name)}; }
  static ParseError other(std::string text) { return {Kind::Other, {}, std::move(text)}; }
  static ParseError cancelled() { return {Kind::Cancelled, {}, {}}; }

  // "Parser with ID Id { idx: 3 } not found in arena", "Other parse error: …", …
  std::string display() const;
  bool operator==(const ParseError&) const = default;
};

using ParseResult = platform::Result<ParseOutput, ParseError>;

// Where a match of a parser can start.
struct FirstSet {
  std::unordered_set<std::string> words;  // a surface it can start at
  bool unrestricted = true;               // may start at any token
  bool line_head = false;                 // may start at position 0 whatever the words
  bool nullable = false;                  // may match without taking a token

  // {no words, unrestricted, not line-head, not nullable}
  static FirstSet any() { return {}; }
  static FirstSet empty(bool nullable) { return {{}, false, false, nullable}; }
};
using FirstSetMemo = std::unordered_map<Id, FirstSet, IdHash>;

// A condition on the token at a position: its surface equals one of `exact`
// or contains one of `contains`, or (`line_head`) the position is 0. With
// `any` set every token meets it.
struct TokenNeeds {
  bool any = true;
  std::set<std::string> exact;
  std::set<std::string> contains;
  bool line_head = false;
  // Nested parses that a parse goes through, at most, at a token that does
  // not meet the condition (unused with `any`).
  std::uint32_t depth = 0;

  static TokenNeeds anything() { return {}; }
  // Met by no token.
  static TokenNeeds nothing(std::uint32_t depth = 0) { return {false, {}, {}, false, depth}; }
  static TokenNeeds surface_equals(std::set<std::string> words);
  static TokenNeeds surface_contains(std::set<std::string> words);
  static TokenNeeds at_line_head() { return {false, {}, {}, true, 0}; }

  bool met_by(std::string_view surface, bool at_line_head) const;
  // Met where this or `other` is met.
  void add(const TokenNeeds& other);
  // Nested one parse deeper (`levels` more).
  TokenNeeds& deeper(std::uint32_t levels = 1);
  // How many texts (and the line head) it lets through; the largest value with `any`.
  std::size_t width() const;
  bool operator==(const TokenNeeds&) const = default;
};

// What a parser needs of the token at the position it runs at (a position
// before the end of the line) in one match mode, read off the parser without
// running it: at a token that does not meet `match` the parse answers "not
// matched" and fails with no error; at a token that does not meet `error` it
// fails with no error (matched or not).
struct StartNeeds {
  TokenNeeds match;
  TokenNeeds error;
  // Nothing known: it may match, and fail, anywhere.
  static StartNeeds unknown() { return {}; }
};
// A parser run in one mode: the key of the memos of what parsers need.
struct ParserModeKey {
  std::uint64_t idx;
  MatchMode mode;
  bool operator==(const ParserModeKey&) const = default;
};
struct ParserModeKeyHash {
  std::size_t operator()(const ParserModeKey& k) const noexcept {
    return std::hash<std::uint64_t>{}((k.idx << 2 | static_cast<std::uint64_t>(k.mode)) * 0x9E3779B97F4A7C15ull);
  }
};
using StartNeedsMemo = std::unordered_map<ParserModeKey, StartNeeds, ParserModeKeyHash>;

// Feature names: "pos"/"品詞" … 0 to 8 read features[i], "surface"/"表層形" is 9.
inline constexpr std::size_t kSurfaceFeature = 9;
std::optional<std::size_t> feature_index(std::string_view name);
// The field a valid name reads; nothing for an invalid name or a feature the
// token does not have.
std::optional<std::string_view> token_feature(const Token& token, std::string_view name);

// A test of one token.
class TokenTest {
 public:
  virtual ~TokenTest() = default;
  virtual std::string debug() const = 0;
  virtual bool matches(const Token& token, MatchMode mode) const = 0;
  virtual FirstSet first_set() const = 0;
  // What `matches` needs of the token's surface in `mode` (a test never
  // fails with an error).
  virtual TokenNeeds surface_needs(MatchMode mode) const = 0;
};
using TokenTestPtr = std::shared_ptr<const TokenTest>;

// A word list. One word, up to 32 words, or more than 32 (searched with an
// automaton built on first use; repeated words are dropped when built).
TokenTestPtr make_enum(std::vector<std::string> words);
// Feature values by name (ascending name order); a name outside the feature
// table makes the class match nothing.
TokenTestPtr make_class(std::map<std::string, std::string> source);

class ParserArena;
class Memo;
struct ParseContext;

// Token tests one of which the token at a position passes wherever a parser
// matches there; where the token passes none, the parser fails there
// without an error and whatever evaluated it, in any context. With `any` set
// nothing is known.
struct FirstTests {
  bool any = true;
  std::vector<std::pair<const TokenTest*, MatchMode>> tests;

  bool met_by(const Token& token) const {
    if (any) return true;
    for (const auto& [test, mode] : tests) {
      if (test->matches(token, mode)) return true;
    }
    return false;
  }
  static FirstTests anything() { return {}; }
  // Met where this or `other` is met.
  void add(const FirstTests& other);
};
// Per (parser, mode): its tests, or nothing while they are being worked out.
using FirstTestsMemo = std::unordered_map<ParserModeKey, std::optional<FirstTests>, ParserModeKeyHash>;
// Lists longer than this, and chains deeper than this, are "nothing known".
inline constexpr std::size_t kMaxFirstTests = 24;
inline constexpr std::uint32_t kMaxFirstTestsDepth = 32;

enum class ParserKind : std::uint8_t {
  Sequence,
  Choice,
  Symbol,
  Repeat,
  LogicalAnd,
  LogicalNot,
  ModeWrapper,
  ConvertLayer,
  Head,
  Tail,
  DummyParser,
};

class Parser {
 public:
  virtual ~Parser() = default;
  virtual ParserKind kind() const = 0;
  virtual std::string debug() const = 0;
  virtual ParseResult parse(Tokens tokens, std::size_t position, ParseContext& context) const = 0;
  virtual FirstSet first_set(const ParserArena& arena, FirstSetMemo& memo) const = 0;
  // Children are read through `start_needs_by_id`. Nothing known unless a
  // parser says more.
  virtual StartNeeds start_needs(const ParserArena& arena, StartNeedsMemo& memo, MatchMode mode) const;
  // Children are read through `first_tests_by_id`. Nothing known unless a
  // parser says more.
  virtual FirstTests first_tests(const ParserArena& arena, FirstTestsMemo& memo, MatchMode mode,
                                 std::uint32_t depth) const;
  // For `x?` and `x*` (a repetition without a minimum), the id of x.
  virtual std::optional<Id> optional_part() const { return std::nullopt; }
  // The parsers it runs, in any order; nothing for a parser that reads the
  // tokens itself (a token test, the line head and tail, the placeholder).
  virtual std::vector<Id> parts() const { return {}; }
  // A token test's test.
  virtual const TokenTest* token_test() const { return nullptr; }
  // A mode switch's mode.
  virtual std::optional<MatchMode> switched_mode() const { return std::nullopt; }
};
using ParserPtr = std::shared_ptr<const Parser>;

// Right-hand side of an attribute assignment: a text, or a feature of the
// tokens the inner match took (merged).
struct AttributeValue {
  enum class Kind : std::uint8_t { Literal, Derived };
  Kind kind = Kind::Literal;
  std::string text;  // the literal, or the feature name
  static AttributeValue literal(std::string t) { return {Kind::Literal, std::move(t)}; }
  static AttributeValue derived(std::string name) { return {Kind::Derived, std::move(name)}; }
  bool operator==(const AttributeValue&) const = default;
};
using AttributeMap = std::map<std::string, AttributeValue>;

ParserPtr make_sequence(std::vector<Id> children);
ParserPtr make_choice(std::vector<Id> alternatives);
ParserPtr make_symbol(TokenTestPtr test);
// `*` is (0, none), `+` (1, none), `?` (0, 1).
ParserPtr make_repeat(Id parser, std::uint64_t min, std::optional<std::uint64_t> max);
ParserPtr make_logical_and(std::vector<Id> children);
ParserPtr make_logical_not(Id parser);
ParserPtr make_mode_wrapper(Id parser, MatchMode mode);
// An attribute block: in the preprocess run a match of `parser` carries the
// assignments for the token it merges into; elsewhere it is `parser` itself.
ParserPtr make_convert_layer(AttributeMap attributes, Id parser);
ParserPtr make_head();
ParserPtr make_tail();
// The slot of a name used before its definition; parsing it is an error.
ParserPtr make_dummy();

// Owns the parsers of one compiled rule source. Entries are only appended;
// an entry may be made to hold another entry's parser (placeholder filling).
class ParserArena {
 public:
  explicit ParserArena(std::uint32_t arena_id) : arena_id_(arena_id) {}

  std::uint32_t arena_id() const { return arena_id_; }
  std::size_t size() const { return parsers_.size(); }

  Id add(ParserPtr parser);
  // True when `id` was issued by this arena and is below its length.
  bool contains(Id id) const { return id.arena_id == arena_id_ && id.idx < parsers_.size(); }
  // Null when `id` is not valid here.
  const ParserPtr* get(Id id) const { return contains(id) ? &parsers_[id.idx] : nullptr; }
  // Makes slot `id` hold `parser`; false (nothing changed) when `id` is not valid.
  bool replace(Id id, ParserPtr parser);

  // How `parse_by_id` runs an entry.
  enum class Run : std::uint8_t {
    Remembered,  // through the memo
    Direct,      // a token test, the line head or tail: run as it is, every time
    Guarded,     // a small parser that never reaches itself: run every time, within the depth bound
    Condition,   // a condition on one token: evaluated at once before the end of the line
  };
  // Decides, once the arena is complete, how each entry is run: the token
  // tests and the small parsers that never reach themselves cost less to run
  // again than to remember, and the conditions on one token (token tests
  // joined by and, or, not and mode switches) are evaluated as one formula
  // over the token. Each gives the result its parser gives (before the end
  // of the line a condition matches, taking the token, or does not, and
  // captures the token either way), so the matches are the same; only the
  // memo holds fewer entries and fewer nested parses are made. Adding or
  // replacing an entry afterwards undoes the plan (every entry but the token
  // tests is remembered again).
  void plan_runs();
  Run run_of(std::uint64_t idx) const { return idx < runs_.size() ? runs_[idx] : Run::Remembered; }
  bool planned() const { return !runs_.empty(); }
  // Whether the token meets the condition of entry `idx` (run `Condition`)
  // in `mode`.
  bool condition_met(std::uint64_t idx, const Token& token, MatchMode mode) const {
    return conditions_->met(condition_of_[idx], token, mode);
  }
  // The same at `position` of the line, answered from and kept in `memo`.
  bool condition_met(std::uint64_t idx, Tokens tokens, std::size_t position, MatchMode mode, Memo& memo) const;
  // The node of entry `idx` (run `Condition`) in the conditions.
  std::uint32_t condition_node(std::uint64_t idx) const { return condition_of_[idx]; }
  // The condition of entry `idx` as a token test (run `Condition`; null for
  // other entries): a parser that matches only where it holds. It stays
  // valid while the arena lives and is not planned again.
  const TokenTest* condition_test(std::uint64_t idx) const {
    return planned() && idx < condition_tests_.size() ? condition_tests_[idx].get() : nullptr;
  }

  // The conditions of a planned arena: token tests joined by and, or, not
  // and mode switches.
  struct Conditions {
    struct Node {
      enum class Op : std::uint8_t { Test, Not, All, Any, Mode };
      Op op = Op::Test;
      MatchMode mode = MatchMode::Exact;  // Mode: the mode of its part
      const TokenTest* test = nullptr;    // Test
      std::uint32_t first = 0;            // its parts: parts[first, first + count)
      std::uint32_t count = 0;
    };
    std::vector<Node> nodes;
    std::vector<std::uint32_t> parts;
    bool met(std::uint32_t node, const Token& token, MatchMode mode) const;
  };

 private:
  std::vector<ParserPtr> parsers_;
  std::vector<Run> runs_;  // empty until planned
  std::vector<std::uint32_t> condition_of_;  // per entry: its node (Condition entries)
  std::shared_ptr<const Conditions> conditions_;
  std::vector<TokenTestPtr> condition_tests_;  // per entry, for Condition entries
  std::uint32_t arena_id_;
};
// The largest number of parsers (counted with repeats) that a parser run
// again instead of remembered may run at one position.
inline constexpr std::size_t kMaxUnrememberedParsers = 64;
using ArenaPtr = std::shared_ptr<const ParserArena>;

struct MemoKey {
  std::uint64_t idx;
  std::uint32_t arena_id;
  MatchMode mode;
  std::size_t position;
  bool operator==(const MemoKey&) const = default;
};

// The remembered results of one line: one open-addressed table over every
// position, without an allocation per entry. Parses only move forward, so a
// run that has passed a position can forget what it holds (`forget_before`);
// forgotten entries make room the next time the table is rebuilt, which keeps
// a long line's memo as small as the part of the line still ahead.
class Memo {
 public:
  void clear();
  // Live entries (those of positions not forgotten).
  std::size_t size() const { return size_; }
  std::size_t count(const MemoKey& key) const { return find(key) != nullptr ? 1 : 0; }
  const ParseOutput* find(const MemoKey& key) const;
  ParseOutput* find(const MemoKey& key) {
    return const_cast<ParseOutput*>(static_cast<const Memo*>(this)->find(key));
  }
  // The entry of the key (made empty when new) and whether it is new. The
  // entry keeps its address until the table is rebuilt (`rebuilds` counts).
  std::pair<ParseOutput*, bool> try_emplace(const MemoKey& key);
  std::uint64_t rebuilds() const { return rebuilds_; }
  void erase(const MemoKey& key);
  // Forgets every entry of a position below `position`.
  void forget_before(std::size_t position);

  // Conditions on one token met or not at a position, in a mode: a small
  // table where a newer answer takes the place of an older one (by the
  // condition's node in its arena's conditions, the position and the mode).
  std::optional<bool> condition(std::uint32_t node, std::size_t position, MatchMode mode) const {
    const ConditionSlot& slot = conditions_[condition_slot(node, position, mode)];
    if (slot.stamp != line_ || slot.node != node || slot.position != position || slot.mode != mode) {
      return std::nullopt;
    }
    return slot.met;
  }
  void remember_condition(std::uint32_t node, std::size_t position, MatchMode mode, bool met) {
    conditions_[condition_slot(node, position, mode)] = ConditionSlot{position, node, line_, mode, met};
  }

  // Where the runs of tokens that meet a condition on one token end, for
  // `condition_run_end`: by position, the first position from there whose
  // token does not meet the condition (node `node` of its arena's
  // conditions, in `mode`), or the end of the line, plus one; 0 where not
  // known yet. Sized for `positions` positions; emptied by `clear`.
  std::vector<std::uint32_t>& run_ends(std::uint32_t node, MatchMode mode, std::size_t positions);

 private:
  struct Slot {
    MemoKey key{};
    std::uint32_t stamp = 0;  // taken in the current generation when equal to it
    bool erased = false;
    ParseOutput value;
  };
  static std::size_t hash(const MemoKey& key) {
    std::uint64_t h = (key.idx << 2 | static_cast<std::uint64_t>(key.mode)) * 0x9E3779B97F4A7C15ull;
    h ^= (static_cast<std::uint64_t>(key.position) + (static_cast<std::uint64_t>(key.arena_id) << 40)) *
         0xC2B2AE3D27D4EB4Full;
    return static_cast<std::size_t>(h ^ (h >> 31));
  }
  bool taken(const Slot& slot) const { return slot.stamp == generation_; }
  // Moves the live entries into a table of `capacity` slots.
  void rebuild(std::size_t capacity);

  std::vector<Slot> slots_;  // a power of two in size, or empty
  std::vector<Slot> spare_;  // the table before the last rebuild, when of the same size
  std::uint32_t generation_ = 1;
  std::size_t taken_ = 0;      // slots taken in this generation (live, erased or forgotten)
  std::size_t size_ = 0;       // live entries
  std::size_t first_live_ = 0;  // positions below hold nothing
  std::vector<std::uint32_t> per_position_;  // live entries by position
  std::uint64_t rebuilds_ = 0;

  struct ConditionSlot {
    std::size_t position = 0;
    std::uint32_t node = 0;
    std::uint32_t stamp = 0;  // the line it was written in (`line_`)
    MatchMode mode = MatchMode::Exact;
    bool met = false;
  };
  static constexpr std::size_t kConditionSlots = 1024;
  static std::size_t condition_slot(std::uint32_t node, std::size_t position, MatchMode mode) {
    const std::uint64_t h = (static_cast<std::uint64_t>(node) * 3 + static_cast<std::uint64_t>(mode)) *
                                0x9E3779B97F4A7C15ull +
                            static_cast<std::uint64_t>(position) * 0xC2B2AE3D27D4EB4Full;
    return static_cast<std::size_t>(h >> 54);  // 10 bits
  }
  std::vector<ConditionSlot> conditions_ = std::vector<ConditionSlot>(kConditionSlots);
  std::uint32_t line_ = 1;  // counts `clear`

  // Per condition node and mode (node * 3 + mode): 1 + its place in
  // `run_ends_`, or 0 when it has none yet.
  std::vector<std::uint32_t> run_ends_place_;
  std::vector<std::vector<std::uint32_t>> run_ends_;
};

// Nested parses deeper than this, or using more stack than this, fail with
// "recursion limit exceeded", so no line can overflow the stack of the thread
// that checks it (8 MiB on the blocking pool; frames are far larger in
// instrumented builds, hence the byte budget beside the count).
inline constexpr std::size_t kMaxParseDepth = 3000;
inline constexpr std::size_t kMaxParseStackBytes = 2 * 1024 * 1024;

inline constexpr std::uint32_t kCancelInterval = 1024;

// The state of one kind of run over one arena.
struct ParseContext {
  explicit ParseContext(ArenaPtr a) : arena(std::move(a)) {}

  ArenaPtr arena;
  Memo memo;                          // cleared by the owner per line
  bool preprocess = false;            // attribute blocks build their assignments
  MatchMode mode = MatchMode::Exact;  // changed only by mode wrappers
  std::size_t depth = 0;              // nested parses in progress
  const char* stack_base = nullptr;   // frame address of the outermost parse in progress
  // Asked every kCancelInterval parses; a yes fails the parse in progress
  // (and so the line) with ParseError::cancelled().
  const lint_core::CancelCheck* cancel = nullptr;
  std::uint32_t parses_until_cancel_check = 0;

  // Counts one parse; false when the cancellation, asked at this one,
  // answers yes.
  bool count_parse() {
    if (cancel != nullptr && parses_until_cancel_check-- == 0) {
      parses_until_cancel_check = kCancelInterval;
      if (cancel->is_cancelled()) return false;
    }
    return true;
  }

  // The capture Index(position), shared by every parse of the context that
  // needs it (made once per position for lines of up to
  // kSharedIndexCaptures tokens, afresh beyond).
  CapturePtr index_capture(std::size_t position);

 private:
  std::vector<CapturePtr> index_captures_;
};
inline constexpr std::size_t kSharedIndexCaptures = 4096;

// The memoised entry point. A parser that reaches itself again at the same
// position and mode before it has answered (left recursion) sees "not matched".
ParseResult parse_by_id(ParseContext& context, Tokens tokens, Id id, std::size_t position);
// Runs `parser` at `position` directly (not memoised), within the depth bound.
ParseResult parse_direct(ParseContext& context, const Parser& parser, Tokens tokens, std::size_t position);
// How far a repetition of the condition on one token of entry `idx` (run
// `Condition`) reaches from `position`, before the end of the line, in the
// context's mode: the first position from there whose token does not meet
// the condition, or the end of the line. Each token is tested once per line
// however many repetitions start before it (the memo keeps the ends of the
// runs scanned); each test counts as a parse.
platform::Result<std::size_t, ParseError> condition_run_end(ParseContext& context, Tokens tokens, std::uint64_t idx,
                                                            std::size_t position);

FirstSet first_set_by_id(const ParserArena& arena, FirstSetMemo& memo, Id id);
// The needs of the parser `id` run in `mode` (called through `parse_by_id`).
// A parser that reaches itself again, an id not valid in the arena and
// needs deeper than kMaxNeedsDepth are "nothing known". The memo may be kept
// across calls over one arena.
StartNeeds start_needs_by_id(const ParserArena& arena, StartNeedsMemo& memo, Id id, MatchMode mode);
inline constexpr std::uint32_t kMaxNeedsDepth = 64;
// The first tests of the parser `id` run in `mode`, `depth` levels below
// the parser first asked. A parser that reaches itself
// again, an id not valid in the arena and anything deeper than
// kMaxFirstTestsDepth are "nothing known".
FirstTests first_tests_by_id(const ParserArena& arena, FirstTestsMemo& memo, Id id, MatchMode mode,
                             std::uint32_t depth = 0);

// Debug text of a string / list of ids as the standard debug form writes them.
std::string debug_string(std::string_view text);
std::string debug_ids(std::span<const Id> ids);

// Debug text of a map from text: `{"key": value, …}`, each value written by
// `value_text`.
template <class Map, class ValueText>
std::string debug_map(const Map& map, ValueText value_text) {
  std::string out = "{";
  bool first = true;
  for (const auto& [name, value] : map) {
    if (!first) out += ", ";
    first = false;
    out += debug_string(name) + ": " + value_text(value);
  }
  return out + "}";
}

}  // namespace word_usage::matcher

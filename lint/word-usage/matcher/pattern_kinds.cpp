// The combinators: sequence, choice, token test, repetition, and/not
// look-alikes, mode switch, line head and tail, and the placeholder.
#include <algorithm>

#include "lint/word-usage/matcher/patterns.hpp"

namespace word_usage::matcher {

using platform::Failure;

namespace {

// Needs met where any of `parts` is met, one parse deeper.
TokenNeeds union_of(std::initializer_list<const TokenNeeds*> parts) {
  TokenNeeds out = TokenNeeds::nothing();
  for (const TokenNeeds* part : parts) out.add(*part);
  return out.deeper();
}

// The narrower of two needs (the first when equally wide).
TokenNeeds narrower(TokenNeeds a, TokenNeeds b) { return b.width() < a.width() ? std::move(b) : std::move(a); }

// Collects what successive matches took (sequence and repetition).
// Positions that follow on from one another are kept as a run, which a
// match over a long stretch of the line extends without copying; the list
// is written out only when a position breaks the run (a sequence that takes
// the tokens in line order, as nearly all do, never writes it).
class Gather {
 public:
  void add(const Capture& capture) {
    switch (capture.kind) {
      case Capture::Kind::None: return;
      case Capture::Kind::Attributed: add_assignments(capture.attributes); [[fallthrough]];
      case Capture::Kind::Indices:
      case Capture::Kind::Index: add(capture.positions);
    }
  }
  void add(const Positions& positions) {
    if (positions.is_run()) {
      if (!positions.empty()) add_run(positions.front(), positions.size());
      return;
    }
    for (std::size_t k = 0; k < positions.size(); ++k) add_run(positions[k], 1);
  }
  // What `count` matches of one token each, from `first` on, took.
  void add_run(std::size_t first, std::size_t count) {
    if (count == 0) return;
    if (!listed_) {
      if (run_count_ == 0) {
        run_first_ = first;
        run_count_ = count;
        return;
      }
      if (first == run_first_ + run_count_) {
        run_count_ += count;
        return;
      }
      list_.reserve(run_count_ + count + 8);
      for (std::size_t k = 0; k < run_count_; ++k) list_.push_back(run_first_ + k);
      listed_ = true;
    }
    for (std::size_t k = 0; k < count; ++k) list_.push_back(first + k);
  }
  // Later assignments take the place of earlier ones to the same index. The
  // first capture's are shared as they are until a second one comes.
  void add_assignments(const AttributesPtr& assigned) {
    attributed_ = true;
    if (!assigned) return;
    if (!attributes_) {
      attributes_ = assigned;
      return;
    }
    if (!own_) {
      own_ = std::make_shared<Attributes>(*attributes_);
      attributes_ = own_;
    }
    for (const auto& [index, text] : *assigned) own_->set(index, text);
  }
  bool attributed() const { return attributed_; }
  std::size_t size() const { return listed_ ? list_.size() : run_count_; }
  std::size_t operator[](std::size_t k) const { return listed_ ? list_[k] : run_first_ + k; }
  Positions take_positions() {
    if (listed_) return Positions(std::move(list_));
    return Positions::run(run_first_, run_count_);
  }
  CapturePtr take_attributed() {
    if (!attributes_) attributes_ = std::make_shared<const Attributes>();
    return capture_attributed(std::move(attributes_), take_positions());
  }

 private:
  bool attributed_ = false;
  bool listed_ = false;
  std::size_t run_first_ = 0;
  std::size_t run_count_ = 0;
  std::vector<std::size_t> list_;
  AttributesPtr attributes_;              // the assignments gathered
  std::shared_ptr<Attributes> own_;       // attributes_ once made here
};

bool is_line_head(const ParserArena& arena, Id id) {
  const ParserPtr* parser = arena.get(id);
  return parser != nullptr && (*parser)->kind() == ParserKind::Head;
}

class Sequence final : public Parser {
 public:
  explicit Sequence(std::vector<Id> children) : children_(std::move(children)) {}
  ParserKind kind() const override { return ParserKind::Sequence; }
  std::string debug() const override { return "Sequence(" + debug_ids(children_) + ")"; }

  ParseResult parse(Tokens tokens, std::size_t p, ParseContext& context) const override {
    std::size_t q = p;
    Gather gather;
    for (Id child : children_) {
      ParseResult r = parse_by_id(context, tokens, child, q);
      if (!r.ok()) return r;
      if (!r->matched) return ParseOutput{std::move(r->capture), p, false};
      gather.add(*r->capture);
      q = r->end;
    }
    if (gather.attributed()) return ParseOutput{gather.take_attributed(), q, true};
    return ParseOutput{capture_indices(gather.take_positions()), q, true};
  }

  FirstSet first_set(const ParserArena& arena, FirstSetMemo& memo) const override {
    FirstSet set = FirstSet::empty(true);
    for (Id child : children_) {
      if (!set.nullable) break;
      FirstSet c = first_set_by_id(arena, memo, child);
      set.words.insert(c.words.begin(), c.words.end());
      set.unrestricted = set.unrestricted || c.unrestricted;
      set.line_head = set.line_head || c.line_head;
      set.nullable = c.nullable;
    }
    return set;
  }

  // The first child runs at the position; the others run after it (at the
  // same position only behind a line head, which takes no token), and only
  // where it matched.
  StartNeeds start_needs(const ParserArena& arena, StartNeedsMemo& memo, MatchMode mode) const override {
    if (children_.empty()) return {TokenNeeds::anything(), TokenNeeds::nothing(1)};
    const StartNeeds first = start_needs_by_id(arena, memo, children_.front(), mode);
    StartNeeds out{union_of({&first.match}), union_of({&first.error, &first.match})};
    if (children_.size() > 1 && is_line_head(arena, children_.front())) {
      const StartNeeds second = start_needs_by_id(arena, memo, children_[1], mode);
      out.match = narrower(std::move(out.match), union_of({&first.error, &second.match}));
    }
    return out;
  }

  // A match takes its first child's match at the position; where that
  // fails, nothing after it runs. A first child that may take nothing (`x?`,
  // `x*`) either matched x at the position or left it to the next child.
  FirstTests first_tests(const ParserArena& arena, FirstTestsMemo& memo, MatchMode mode,
                         std::uint32_t depth) const override {
    FirstTests out{false, {}};
    for (Id child : children_) {
      const ParserPtr* parser = arena.get(child);
      if (parser == nullptr) return FirstTests::anything();
      if (std::optional<Id> optional = (*parser)->optional_part()) {
        out.add(first_tests_by_id(arena, memo, *optional, mode, depth + 2));
        if (out.any) return out;
        continue;
      }
      out.add(first_tests_by_id(arena, memo, child, mode, depth + 1));
      return out;
    }
    return FirstTests::anything();
  }

  std::vector<Id> parts() const override { return children_; }

 private:
  std::vector<Id> children_;
};

class Choice final : public Parser {
 public:
  explicit Choice(std::vector<Id> alternatives) : alternatives_(std::move(alternatives)) {}
  ParserKind kind() const override { return ParserKind::Choice; }
  std::string debug() const override { return "Choice(" + debug_ids(alternatives_) + ")"; }

  ParseResult parse(Tokens tokens, std::size_t p, ParseContext& context) const override {
    CapturePtr first;
    for (Id alternative : alternatives_) {
      ParseResult r = parse_by_id(context, tokens, alternative, p);
      if (!r.ok() || r->matched) return r;
      if (!first) first = std::move(r->capture);
    }
    return ParseOutput{first ? std::move(first) : capture_none(), p, false};
  }

  FirstSet first_set(const ParserArena& arena, FirstSetMemo& memo) const override {
    FirstSet set = FirstSet::empty(false);
    for (Id alternative : alternatives_) {
      FirstSet c = first_set_by_id(arena, memo, alternative);
      set.words.insert(c.words.begin(), c.words.end());
      set.unrestricted = set.unrestricted || c.unrestricted;
      set.line_head = set.line_head || c.line_head;
      set.nullable = set.nullable || c.nullable;
    }
    return set;
  }

  StartNeeds start_needs(const ParserArena& arena, StartNeedsMemo& memo, MatchMode mode) const override {
    StartNeeds out{TokenNeeds::nothing(), TokenNeeds::nothing()};
    for (Id alternative : alternatives_) {
      const StartNeeds c = start_needs_by_id(arena, memo, alternative, mode);
      out.match.add(c.match);
      out.error.add(c.error);
    }
    out.match.deeper();
    out.error.deeper();
    return out;
  }

  FirstTests first_tests(const ParserArena& arena, FirstTestsMemo& memo, MatchMode mode,
                         std::uint32_t depth) const override {
    FirstTests out{false, {}};
    for (Id alternative : alternatives_) {
      out.add(first_tests_by_id(arena, memo, alternative, mode, depth + 1));
      if (out.any) break;
    }
    return out;
  }

  std::vector<Id> parts() const override { return alternatives_; }

 private:
  std::vector<Id> alternatives_;
};

class Symbol final : public Parser {
 public:
  explicit Symbol(TokenTestPtr test) : test_(std::move(test)) {}
  ParserKind kind() const override { return ParserKind::Symbol; }
  std::string debug() const override { return "Symbol(" + test_->debug() + ")"; }

  ParseResult parse(Tokens tokens, std::size_t p, ParseContext& context) const override {
    if (p >= tokens.size()) return ParseOutput{capture_none(), p, false};
    bool ok = test_->matches(tokens[p], context.mode);
    return ParseOutput{context.index_capture(p), ok ? p + 1 : p, ok};
  }

  FirstSet first_set(const ParserArena&, FirstSetMemo&) const override { return test_->first_set(); }
  StartNeeds start_needs(const ParserArena&, StartNeedsMemo&, MatchMode mode) const override {
    TokenNeeds match = test_->surface_needs(mode);
    return {std::move(match.deeper()), TokenNeeds::nothing(1)};
  }

  FirstTests first_tests(const ParserArena&, FirstTestsMemo&, MatchMode mode, std::uint32_t) const override {
    return {false, {{test_.get(), mode}}};
  }

  const TokenTest* token_test() const override { return test_.get(); }

 private:
  TokenTestPtr test_;
};

class Repeat final : public Parser {
 public:
  Repeat(Id parser, std::uint64_t min, std::optional<std::uint64_t> max) : parser_(parser), min_(min), max_(max) {}
  ParserKind kind() const override { return ParserKind::Repeat; }
  std::string debug() const override {
    std::string max = max_ ? "Some(" + std::to_string(*max_) + ")" : "None";
    return "Repeat(" + std::to_string(min_) + ", " + max + ", " + parser_.debug() + ")";
  }

  ParseResult parse(Tokens tokens, std::size_t p, ParseContext& context) const override {
    std::uint64_t count = 0;
    std::size_t q = p;
    Gather gather;
    const ParserArena& arena = *context.arena;
    const bool condition =
        arena.contains(parser_) && arena.run_of(parser_.idx) == ParserArena::Run::Condition;
    if (condition && p < tokens.size()) {
      // Each round of a condition on one token takes the token where the
      // token meets it and ends the repetition where not: the rounds take the
      // run of tokens that meet it, which the line's memo knows from any
      // position inside it once it has been scanned.
      platform::Result<std::size_t, ParseError> end = condition_run_end(context, tokens, parser_.idx, p);
      if (!end.ok()) return Failure(std::move(end).error());
      count = *end - p;
      // The bound is looked at after a round, so a repetition takes at least one.
      if (max_) count = std::min<std::uint64_t>(count, std::max<std::uint64_t>(*max_, 1));
      gather.add_run(p, count);
      q = p + count;
    }
    while (!condition && q < tokens.size()) {
      ParseResult r = parse_by_id(context, tokens, parser_, q);
      if (!r.ok()) return r;
      if (!r->matched) break;
      ++count;
      if (r->capture->kind == Capture::Kind::None) break;
      gather.add(*r->capture);
      if (r->end == q) break;
      q = r->end;
      if (max_ && count >= *max_) break;
    }
    const Gather& gathered = gather;
    if (count < min_) {
      // With a minimum above 1 the entry may not exist; nothing is captured then.
      if (count >= 1 && count - 1 < gathered.size()) return ParseOutput{context.index_capture(gathered[count - 1]), p, false};
      return ParseOutput{capture_none(), p, false};
    }
    if (gather.attributed()) return ParseOutput{gather.take_attributed(), q, true};
    if (gathered.size() >= 2) return ParseOutput{capture_indices(gather.take_positions()), q, true};
    if (gathered.size() == 1) return ParseOutput{context.index_capture(gathered[0]), q, true};
    return ParseOutput{capture_none(), q, true};
  }

  FirstSet first_set(const ParserArena& arena, FirstSetMemo& memo) const override {
    FirstSet set = first_set_by_id(arena, memo, parser_);
    if (min_ == 0) set.nullable = true;
    return set;
  }

  // The first round runs at the position; later rounds only after it matched.
  StartNeeds start_needs(const ParserArena& arena, StartNeedsMemo& memo, MatchMode mode) const override {
    const StartNeeds inner = start_needs_by_id(arena, memo, parser_, mode);
    StartNeeds out;
    if (min_ >= 1) out.match = union_of({&inner.match});
    if (!inner.error.any && inner.error.width() == 0) {
      out.error = union_of({&inner.error});
    } else {
      out.error = union_of({&inner.error, &inner.match});
    }
    return out;
  }

  std::optional<Id> optional_part() const override {
    if (min_ == 0) return parser_;
    return std::nullopt;
  }

  // With a minimum, the first round must match at the position.
  FirstTests first_tests(const ParserArena& arena, FirstTestsMemo& memo, MatchMode mode,
                         std::uint32_t depth) const override {
    if (min_ == 0) return FirstTests::anything();
    return first_tests_by_id(arena, memo, parser_, mode, depth + 1);
  }

  std::vector<Id> parts() const override { return {parser_}; }

 private:
  Id parser_;
  std::uint64_t min_;
  std::optional<std::uint64_t> max_;
};

class LogicalAnd final : public Parser {
 public:
  explicit LogicalAnd(std::vector<Id> children) : children_(std::move(children)) {}
  ParserKind kind() const override { return ParserKind::LogicalAnd; }
  std::string debug() const override { return "LogicalAnd(" + debug_ids(children_) + ")"; }

  ParseResult parse(Tokens tokens, std::size_t p, ParseContext& context) const override {
    std::size_t e = p;
    CapturePtr first;
    for (Id child : children_) {
      ParseResult r = parse_by_id(context, tokens, child, p);
      if (!r.ok()) return r;
      if (!r->matched) return ParseOutput{std::move(r->capture), p, false};
      if (!first) first = r->capture;
      if (e == p) e = r->end;
    }
    return ParseOutput{first ? std::move(first) : capture_none(), e, true};
  }

  // Every child runs at the position. A child that may match there without
  // taking a token (an optional line head, ^?) says nothing of the token;
  // the first one that must take it does. A plain line head first keeps the
  // rule to the line's start.
  FirstSet first_set(const ParserArena& arena, FirstSetMemo& memo) const override {
    if (children_.empty()) return FirstSet::empty(true);
    for (Id child : children_) {
      FirstSet c = first_set_by_id(arena, memo, child);
      if (!c.nullable || is_line_head(arena, child)) return c;
    }
    FirstSet any = FirstSet::any();
    any.nullable = true;
    return any;
  }

  // Every child runs at the position, in order, until one does not match:
  // where no earlier child fails, a child that does not match ends it.
  StartNeeds start_needs(const ParserArena& arena, StartNeedsMemo& memo, MatchMode mode) const override {
    if (children_.empty()) return {TokenNeeds::anything(), TokenNeeds::nothing(1)};
    const StartNeeds first = start_needs_by_id(arena, memo, children_.front(), mode);
    StartNeeds out{union_of({&first.match}), union_of({&first.error, &first.match})};
    TokenNeeds earlier_error = first.error;
    for (std::size_t k = 1; k < children_.size(); ++k) {
      const StartNeeds c = start_needs_by_id(arena, memo, children_[k], mode);
      out.match = narrower(std::move(out.match), union_of({&earlier_error, &c.match}));
      earlier_error.add(c.error);
    }
    // Where no child fails, neither does the conjunction.
    out.error = narrower(std::move(out.error), union_of({&earlier_error}));
    return out;
  }

  // Every child must match at the position: the first child's tests, or,
  // past children that may match there without a token (`^`, `x?`, `x*`)
  // and say nothing, those of the next child.
  FirstTests first_tests(const ParserArena& arena, FirstTestsMemo& memo, MatchMode mode,
                         std::uint32_t depth) const override {
    for (Id child : children_) {
      FirstTests tests = first_tests_by_id(arena, memo, child, mode, depth + 1);
      if (!tests.any) return tests;
      const ParserPtr* parser = arena.get(child);
      if (parser == nullptr || !((*parser)->optional_part() || (*parser)->kind() == ParserKind::Head)) break;
    }
    return FirstTests::anything();
  }

  std::vector<Id> parts() const override { return children_; }

 private:
  std::vector<Id> children_;
};

class LogicalNot final : public Parser {
 public:
  explicit LogicalNot(Id parser) : parser_(parser) {}
  ParserKind kind() const override { return ParserKind::LogicalNot; }
  std::string debug() const override { return "LogicalNot(" + parser_.debug() + ")"; }

  ParseResult parse(Tokens tokens, std::size_t p, ParseContext& context) const override {
    ParseResult r = parse_by_id(context, tokens, parser_, p);
    if (!r.ok()) return r;
    // The negation takes exactly one token when it matches.
    return ParseOutput{std::move(r->capture), r->matched ? p : p + 1, !r->matched};
  }

  FirstSet first_set(const ParserArena&, FirstSetMemo&) const override { return FirstSet::any(); }

  StartNeeds start_needs(const ParserArena& arena, StartNeedsMemo& memo, MatchMode mode) const override {
    const StartNeeds inner = start_needs_by_id(arena, memo, parser_, mode);
    return {TokenNeeds::anything(), union_of({&inner.error})};
  }

  std::vector<Id> parts() const override { return {parser_}; }

 private:
  Id parser_;
};

class ModeWrapper final : public Parser {
 public:
  ModeWrapper(Id parser, MatchMode mode) : parser_(parser), mode_(mode) {}
  ParserKind kind() const override { return ParserKind::ModeWrapper; }
  std::string debug() const override {
    return "ModeWrapper { parser: " + parser_.debug() + ", mode: " + std::string(mode_name(mode_)) + " }";
  }

  ParseResult parse(Tokens tokens, std::size_t p, ParseContext& context) const override {
    const ParserPtr* inner = context.arena->get(parser_);
    if (inner == nullptr) return Failure(ParseError::mode_wrapper_not_found(parser_));
    const MatchMode saved = context.mode;
    context.mode = mode_;
    ParseResult r = parse_direct(context, **inner, tokens, p);
    context.mode = saved;
    return r;
  }

  FirstSet first_set(const ParserArena&, FirstSetMemo&) const override { return FirstSet::any(); }

  // The inner parser runs in this wrapper's mode (called directly: one
  // level more).
  StartNeeds start_needs(const ParserArena& arena, StartNeedsMemo& memo, MatchMode) const override {
    if (!arena.contains(parser_)) return StartNeeds::unknown();
    StartNeeds inner = start_needs_by_id(arena, memo, parser_, mode_);
    inner.match.deeper(2);
    inner.error.deeper(2);
    return inner;
  }

  FirstTests first_tests(const ParserArena& arena, FirstTestsMemo& memo, MatchMode,
                         std::uint32_t depth) const override {
    if (!arena.contains(parser_)) return FirstTests::anything();
    return first_tests_by_id(arena, memo, parser_, mode_, depth + 1);
  }

  std::vector<Id> parts() const override { return {parser_}; }

  std::optional<MatchMode> switched_mode() const override { return mode_; }

 private:
  Id parser_;
  MatchMode mode_;
};

class Head final : public Parser {
 public:
  ParserKind kind() const override { return ParserKind::Head; }
  std::string debug() const override { return "Head"; }
  ParseResult parse(Tokens tokens, std::size_t p, ParseContext& context) const override {
    if (p == 0) return ParseOutput{capture_none(), 0, true};
    return ParseOutput{p < tokens.size() ? context.index_capture(p) : capture_none(), p, false};
  }
  FirstSet first_set(const ParserArena&, FirstSetMemo&) const override { return {{}, false, true, true}; }
  StartNeeds start_needs(const ParserArena&, StartNeedsMemo&, MatchMode) const override {
    return {TokenNeeds::at_line_head().deeper(), TokenNeeds::nothing(1)};
  }
};

class Tail final : public Parser {
 public:
  ParserKind kind() const override { return ParserKind::Tail; }
  std::string debug() const override { return "Tail"; }
  ParseResult parse(Tokens tokens, std::size_t p, ParseContext& context) const override {
    if (p == tokens.size()) return ParseOutput{capture_none(), p, true};
    return ParseOutput{p < tokens.size() ? context.index_capture(p) : capture_none(), p, false};
  }
  FirstSet first_set(const ParserArena&, FirstSetMemo&) const override { return {{}, true, false, true}; }
  // Before the end of the line it never matches.
  StartNeeds start_needs(const ParserArena&, StartNeedsMemo&, MatchMode) const override {
    return {TokenNeeds::nothing(1), TokenNeeds::nothing(1)};
  }
};

class DummyParser final : public Parser {
 public:
  ParserKind kind() const override { return ParserKind::DummyParser; }
  std::string debug() const override { return "DummyParser"; }
  ParseResult parse(Tokens, std::size_t, ParseContext&) const override {
    return Failure(ParseError::dummy_parser_used());
  }
  FirstSet first_set(const ParserArena&, FirstSetMemo&) const override { return FirstSet::any(); }
};

}  // namespace

ParserPtr make_sequence(std::vector<Id> children) { return std::make_shared<const Sequence>(std::move(children)); }
ParserPtr make_choice(std::vector<Id> alternatives) { return std::make_shared<const Choice>(std::move(alternatives)); }
ParserPtr make_symbol(TokenTestPtr test) { return std::make_shared<const Symbol>(std::move(test)); }
ParserPtr make_repeat(Id parser, std::uint64_t min, std::optional<std::uint64_t> max) {
  return std::make_shared<const Repeat>(parser, min, max);
}
ParserPtr make_logical_and(std::vector<Id> children) { return std::make_shared<const LogicalAnd>(std::move(children)); }
ParserPtr make_logical_not(Id parser) { return std::make_shared<const LogicalNot>(parser); }
ParserPtr make_mode_wrapper(Id parser, MatchMode mode) { return std::make_shared<const ModeWrapper>(parser, mode); }
ParserPtr make_head() { return std::make_shared<const Head>(); }
ParserPtr make_tail() { return std::make_shared<const Tail>(); }
ParserPtr make_dummy() { return std::make_shared<const DummyParser>(); }

}  // namespace word_usage::matcher

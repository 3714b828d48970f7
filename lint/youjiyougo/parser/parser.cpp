/*
 * Holds the machinery that compiled parsers share: captures, errors, the arena that owns parsers,
 * the memo of results, and the analyses of what a parser can start with. Parsers refer to each
 * other by Id, and parse_by_id looks the Id up in the arena, consults the memo and then runs the
 * parser. Since a phrase may reach itself, parsing and both analyses store a provisional answer
 * before they descend and replace it afterwards. Depth and stack use are bounded while parsing, so
 * deep nesting ends in an error.
 */
#include "lint/youjiyougo/parser/parser.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <type_traits>

#include "platform/text/debug.hpp"

namespace youjiyougo_parser {

using vorn_lint_core::Err;

std::string Id::debug() const { return "Id { idx: " + std::to_string(idx) + " }"; }

std::string_view mode_name(MatchMode mode) {
  switch (mode) {
    case MatchMode::Exact: return "Exact";
    case MatchMode::Partial: return "Partial";
    case MatchMode::Complemental: return "Complemental";
  }
  return "Exact";
}

const CapturePtr& capture_none() {
  // Shared by every parse on every thread, so it counts nothing: a counted
  // pointer would have all concurrent checks update one count at every step.
  static const Capture none_capture;
  // An aliasing pointer over an empty owner is non-null but has no count to update. It is valid
  // because none_capture is static too.
  static const CapturePtr none(std::shared_ptr<const void>(), &none_capture);
  return none;
}

CapturePtr capture_index(std::size_t position) {
  return std::make_shared<const Capture>(Capture{Capture::Kind::Index, {position}, {}});
}

CapturePtr capture_indices(std::vector<std::size_t> positions) {
  return std::make_shared<const Capture>(Capture{Capture::Kind::Indices, std::move(positions), {}});
}

CapturePtr capture_attributed(std::map<std::size_t, std::string> attributes, std::vector<std::size_t> positions) {
  return std::make_shared<const Capture>(
      Capture{Capture::Kind::Attributed, std::move(positions), std::move(attributes)});
}

std::string ParseError::display() const {
  switch (kind) {
    case Kind::ParserNotFound: return "Parser with ID " + id.debug() + " not found in arena";
    case Kind::DummyParserUsed: return "Dummy parser should be replaced by a real parser";
    case Kind::ModeWrapperNotFound: return "Mode wrapper parser with ID " + id.debug() + " not found";
    case Kind::InvalidConfiguration: return "Invalid parser configuration";
    case Kind::InvalidFeatureName: return "Invalid feature name: " + text;
    case Kind::Other: return "Other parse error: " + text;
  }
  return {};
}

// Several names lead to one index, for example "pos", "pos0" and "品詞" to 0. An unknown name gives
// no value.
std::optional<std::size_t> feature_index(std::string_view name) {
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

// The surface is read from the token itself, before the feature list is consulted. A list that is
// too short gives no value: "lemma" is index 6 and needs at least seven features.
std::optional<std::string_view> token_feature(const Token& token, std::string_view name) {
  std::optional<std::size_t> index = feature_index(name);
  if (!index) return std::nullopt;
  if (*index == kSurfaceFeature) return token.surface_text();
  const std::vector<std::string>& features = token.feature_list();
  if (*index < features.size()) return std::string_view(features[*index]);
  return std::nullopt;
}

Id ParserArena::add(ParserPtr parser) {
  parsers_.push_back(std::move(parser));
  return Id{parsers_.size() - 1, arena_id_};
}

// The id keeps its meaning while the parser behind it changes, so references made earlier,
// including a phrase's reference to itself, reach the new parser.
bool ParserArena::replace(Id id, ParserPtr parser) {
  if (!contains(id)) return false;
  parsers_[id.idx] = std::move(parser);
  return true;
}

// Entries keep their addresses when the list of tables grows.
static_assert(std::is_nothrow_move_constructible_v<std::unordered_map<int, ParseOutput>>);

void Memo::clear() {
  // Tables below first_live_ were already emptied by forget_before, so the sweep can start there.
  for (std::size_t p = first_live_; p < positions_.size(); ++p) positions_[p].clear();
  // A very long line's tables are not kept for the next one.
  if (positions_.size() > kSharedIndexCaptures) positions_ = {};
  first_live_ = 0;
  size_ = 0;
}

const ParseOutput* Memo::find(const MemoKey& key) const {
  if (key.position < first_live_ || key.position >= positions_.size()) return nullptr;
  const Table& table = positions_[key.position];
  auto it = table.find(slot_key(key));
  return it == table.end() ? nullptr : &it->second;
}

// A new entry holds a default output that the caller must fill in. The pointer stays valid while
// other entries are added, until this key is erased or its position is forgotten or cleared.
std::pair<ParseOutput*, bool> Memo::try_emplace(const MemoKey& key) {
  if (key.position >= positions_.size()) positions_.resize(key.position + 1);
  // A caller that goes back to a forgotten position makes it live again.
  if (key.position < first_live_) first_live_ = key.position;
  auto [it, inserted] = positions_[key.position].try_emplace(slot_key(key));
  if (inserted) ++size_;
  return {&it->second, inserted};
}

void Memo::erase(const MemoKey& key) {
  if (key.position >= positions_.size()) return;
  // Erasing gives 0 or 1, so the total stays right when the key was absent.
  size_ -= positions_[key.position].erase(slot_key(key));
}

void Memo::forget_before(std::size_t position) {
  const std::size_t end = std::min(position, positions_.size());
  for (std::size_t p = first_live_; p < end; ++p) {
    size_ -= positions_[p].size();
    // Swapping with an empty table also releases its buckets, which clear() would keep. On a long
    // line the memory in use then follows the current position instead of the whole length.
    Table().swap(positions_[p]);
  }
  first_live_ = std::max(first_live_, end);
}

// Reuses one capture per position to spare an allocation on each token match. Positions from
// kSharedIndexCaptures on get a new capture each time, which bounds the table.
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
  // The outermost parse records its frame address as the base, and nested ones measure their
  // distance from it. The distance is taken in either direction, so it does not matter which way
  // the stack grows.
  explicit DepthGuard(ParseContext& context) : context_(context) {
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    if (context_.depth++ == 0) context_.stack_base = here;
    const char* base = context_.stack_base;
    used_ = base > here ? static_cast<std::size_t>(base - here) : static_cast<std::size_t>(here - base);
  }
  // Also runs when the limit was exceeded, because the constructor has counted that level already.
  // After an error the depth is thus back at 0 for the next line.
  ~DepthGuard() { --context_.depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  // The count alone would not bound the stack, since frames of different parsers differ in size.
  bool exceeded() const { return context_.depth > kMaxParseDepth || used_ > kMaxParseStackBytes; }

 private:
  ParseContext& context_;
  std::size_t used_ = 0;
};

ParseError recursion_limit() { return ParseError::other("recursion limit exceeded"); }

}  // namespace

// Runs a parser that is at hand without an Id, so nothing is remembered, but the level still
// counts toward the limits.
ParseResult parse_direct(ParseContext& context, const Parser& parser, Tokens tokens, std::size_t position) {
  DepthGuard guard(context);
  if (guard.exceeded()) return Err(recursion_limit());
  return parser.parse(tokens, position, context);
}

ParseResult parse_by_id(ParseContext& context, Tokens tokens, Id id, std::size_t position) {
  const ParserPtr* parser = context.arena ? context.arena->get(id) : nullptr;
  if (parser == nullptr) return Err(ParseError::parser_not_found(id));
  // A one-token test costs less than a memo entry, and answers the same every
  // time: it is not remembered.
  if ((*parser)->kind() == ParserKind::Symbol) return (*parser)->parse(tokens, position, context);
  // The mode is part of the key because the same parser at the same position can answer
  // differently in another mode.
  const MemoKey key{id.idx, id.arena_id, context.mode, position};
  auto [slot, inserted] = context.memo.try_emplace(key);
  // Remembered answers come before the depth check, so they are available at any depth.
  if (!inserted) return *slot;
  DepthGuard guard(context);
  if (guard.exceeded()) {
    context.memo.erase(key);
    return Err(recursion_limit());
  }
  // While this parse is in progress, the same key answers "not matched". The
  // entry keeps its address while the memo grows.
  *slot = ParseOutput{capture_none(), position, false};
  ParseResult result = (*parser)->parse(tokens, position, context);
  if (result.ok()) {
    *slot = result.value();
  } else {
    // Without this the provisional "not matched" would stay behind and be taken for a real answer.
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
  // The entry is looked up again because the nested walk may have added others to the memo since
  // the default was stored.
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

// One satisfied need is enough. With "並" as an exact word and "「" as a contained one, the surface
// ".「" meets the needs through the second.
bool TokenNeeds::met_by(std::string_view surface, bool at_line_head) const {
  if (any || (line_head && at_line_head)) return true;
  if (exact.contains(std::string(surface))) return true;
  for (const std::string& w : contains) {
    if (surface.find(w) != std::string_view::npos) return true;
  }
  return false;
}

// Forms the union for alternatives: a token that meets either side meets the result. Once one side
// accepts anything, so does the whole.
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
    // Past the bound the needs are given up and accept anything, which loses precision but rules
    // no match out.
    if (depth > kMaxNeedsDepth) *this = anything();
  }
  return *this;
}

// Accepting anything counts as the largest possible number, so it compares wider than a real set.
// Two exact words and the line head give 3.
std::size_t TokenNeeds::width() const {
  if (any) return static_cast<std::size_t>(-1);
  return exact.size() + contains.size() + (line_head ? 1 : 0);
}

// The default for parsers without an analysis of their own.
StartNeeds Parser::start_needs(const ParserArena&, StartNeedsMemo&, MatchMode) const { return StartNeeds::unknown(); }

StartNeeds start_needs_by_id(const ParserArena& arena, StartNeedsMemo& memo, Id id, MatchMode mode) {
  // The key leaves out the arena id, so one memo must serve a single arena.
  const NeedsKey key{id.idx, mode};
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

std::string debug_string(std::string_view text) { return platform::text::debug_quote(text); }

// Two ids give "[Id { idx: 1 }, Id { idx: 2 }]" and an empty list gives "[]".
std::string debug_ids(std::span<const Id> ids) {
  std::string out = "[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) out += ", ";
    out += ids[i].debug();
  }
  out += ']';
  return out;
}

}  // namespace youjiyougo_parser

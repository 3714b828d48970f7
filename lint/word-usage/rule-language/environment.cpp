/*
 * Compiles parsed rule items into parsers held in one arena and addressed by Id, and collects
 * message rules, phrases, conversions and errors beside them. Items are walked once, in order, and
 * an include is loaded and walked at the place where it stands. Patterns and conditions are
 * compiled children first, with names looked up in the scope of the item being compiled. A name
 * used before its definition gets a placeholder slot in the arena, which the definition fills
 * later. A failed definition or include is recorded as an error and the walk goes on.
 */
#include "lint/word-usage/rule-language/environment.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/text/debug.hpp"

namespace word_usage::rule_language {

namespace {

// Only the distinctness of the numbers matters, not their order relative to other memory, so
// relaxed increments are enough.
std::atomic<std::uint32_t> g_next_arena_id{0};

// Includes nested deeper than this are refused, so a file that includes
// itself cannot recurse without end.
constexpr std::size_t kMaxIncludeDepth = 16;

// Returns a pointer into the item, valid only while the item lives. It is null for a ConvertItem,
// but define_item never gets that far with one, because compile_definition gives no id for it.
const std::string* item_name(const Item& item) {
  return std::visit(
      [](const auto& i) -> const std::string* {
        using T = std::decay_t<decltype(i)>;
        if constexpr (std::is_same_v<T, ConvertItem>) {
          return nullptr;
        } else {
          return &i.name;
        }
      },
      item);
}

// Any kind other than Literal becomes a derived value.
matcher::AttributeMap to_matcher_attributes(const AttributeMap& attributes) {
  matcher::AttributeMap out;
  for (const auto& [name, value] : attributes) {
    out.emplace(name, value.kind == AttributeValue::Kind::Literal ? matcher::AttributeValue::literal(value.text)
                                                                  : matcher::AttributeValue::derived(value.text));
  }
  return out;
}

}  // namespace

std::uint32_t next_arena_id() { return g_next_arena_id.fetch_add(1, std::memory_order_relaxed); }

std::string NameScope::debug() const {
  if (!local) return "Global";
  return "Local(" + std::to_string(*local) + ")";
}

std::string RuleLanguageError::display() const {
  switch (kind) {
    case Kind::FailedToParseFile: return "Failed to parse file: " + text;
    case Kind::ParentPath: return "Failed to get parent path";
    case Kind::NestedPartial: return "Cannot contain more than one partial symbol";
    case Kind::UndefinedVariables: {
      std::string out = "Following variables are not defined: [";
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        platform::text::append_debug_quoted(out, names[i]);
      }
      return out + "]";
    }
    case Kind::Io: return "IO error: " + text;
    case Kind::ParserFault: return "Parser error: " + parser_error.display();
    case Kind::EnvironmentFault: return "Environment error: " + text;
    case Kind::UnexpectedTokenFault: return "Unexpected token: " + found + ", expected " + expected;
  }
  // Reached only if kind holds a value outside the cases above.
  return {};
}

// ---- loading ----

std::vector<TopLevelItem> load_source_text(std::string_view text) { return RuleParser(text).parse_items(); }

// Only a failure to read the file is a Failure here. Syntax errors come back inside the list as
// ItemError entries.
platform::Result<std::vector<TopLevelItem>, RuleLanguageError> load_include(const std::string& path) {
  // Cleared first so that an error number left by an earlier call is not reported for this file.
  // If the open fails without setting one, ENOENT stands in.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int err = errno != 0 ? errno : ENOENT;
    return platform::Failure(
        RuleLanguageError{RuleLanguageError::Kind::Io,
                          std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")", {}, {}, {}, {}});
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    return platform::Failure(RuleLanguageError{RuleLanguageError::Kind::Io, std::strerror(EIO), {}, {}, {}, {}});
  }
  return load_source_text(text);
}

// ---- scopes ----

std::optional<Id> Scopes::resolve(const NameScope& scope, const std::string& name) const {
  // Placeholders are keyed by name alone and looked up first, so every use of a name still waiting
  // for its definition gets the same slot. After that a local name hides a global one.
  if (auto p = placeholders.find(name); p != placeholders.end()) return p->second.id;
  if (scope.local && *scope.local < local_scopes.size()) {
    const NameTable& table = local_scopes[*scope.local];
    if (auto it = table.find(name); it != table.end()) return it->second;
  }
  if (auto it = global_scope.find(name); it != global_scope.end()) return it->second;
  return std::nullopt;
}

// Reserves a dummy parser whose Id can be built into other parsers at once. The order number is
// never reused, even after a placeholder is erased, so sorting by it gives the order of first use.
Id Scopes::placeholder(const std::string& name, const SourceSpan& span) {
  const Id id = arena->add(matcher::make_dummy());
  placeholders.insert_or_assign(name, Placeholder{id, span, placeholders_made++});
  return id;
}

// Binds a name to an id, or to the slot that earlier uses already hold. If b was used as slot 5
// and its definition compiles to id 8, the parser of 8 is put in slot 5 and b is bound to 5, so
// earlier and later uses agree.
platform::Result<void, RuleLanguageError> Scopes::define(const NameScope& scope, const std::string& name, Id id) {
  Id bound = id;
  if (auto p = placeholders.find(name); p != placeholders.end()) {
    const Id slot = p->second.id;
    placeholders.erase(p);
    const matcher::ParserPtr* parser = arena->get(id);
    if (parser == nullptr || !arena->contains(slot)) {
      return platform::Failure(RuleLanguageError::environment("Parser not found in arena"));
    }
    // The slot takes the definition's parser. When the definition is itself
    // a name still waiting for its own definition, the slot forwards to it
    // instead, so it sees that definition once it comes.
    matcher::ParserPtr target = *parser;
    // Say a waits in slot 5 and is defined as just b, which waits in slot 7. Copying the dummy of
    // 7 would leave 5 a dummy after 7 is replaced; a choice of {7} follows it.
    if (target->kind() == matcher::ParserKind::DummyParser && slot != id) target = matcher::make_choice({id});
    // The two are equal when a name is defined as nothing but itself. A forward would then point
    // at its own slot, so the dummy is left in place.
    if (slot != id) arena->replace(slot, std::move(target));
    bound = slot;
  }
  NameTable* table = &global_scope;
  if (scope.local) {
    if (*scope.local >= local_scopes.size()) {
      return platform::Failure(RuleLanguageError::environment("Local scope index out of bounds"));
    }
    table = &local_scopes[*scope.local];
  }
  // Only the target table is checked, so a set may define a name that also exists globally. On a
  // clash the first binding stays.
  if (table->contains(name)) {
    std::string label = scope.debug();
    if (scope.local && local_scope_names[*scope.local]) label = *local_scope_names[*scope.local];
    return platform::Failure(RuleLanguageError::environment("Variable " + name + " already exists in " + label));
  }
  table->emplace(name, bound);
  return {};
}

// ---- environment ----

std::size_t Environment::ScopedNameHash::operator()(const ScopedName& k) const noexcept {
  // Global counts as 0 and Local(n) as n + 1, so that one name in Global and in Local(0) hashes
  // differently.
  const std::size_t s = k.scope.local ? static_cast<std::size_t>(*k.scope.local) + 1 : 0;
  return std::hash<std::string>{}(k.name) ^ (s * 0x9E3779B97F4A7C15ull);
}

Environment::Environment(std::string source_path) : source_path_(std::move(source_path)) {
  scopes_.arena = std::make_shared<ParserArena>(next_arena_id());
}

CompiledEnvironment Environment::compile(const std::string& source_path, const std::vector<TopLevelItem>& items) {
  Environment env(source_path);
  for (const auto& item : items) {
    if (const auto* e = std::get_if<ItemError>(&item)) {
      env.add_error(e->error.display(), SourceSpan{e->start, e->end, e->line, e->column});
    }
  }
  // One pass is enough, since a forward reference is settled by its placeholder once the
  // definition is reached.
  for (const auto& item : items) env.process(item, 0);

  // Names used and never defined, in the order of their first use.
  std::vector<const std::pair<const std::string, Placeholder>*> undefined;
  // define erases a placeholder when its name is defined, so whatever is left here never was.
  for (const auto& entry : env.scopes_.placeholders) undefined.push_back(&entry);
  std::sort(undefined.begin(), undefined.end(),
            [](const auto* a, const auto* b) { return a->second.order < b->second.order; });
  for (const auto* entry : undefined) {
    env.add_error("Variable '" + entry->first + "' is not defined", entry->second.span);
  }

  // The arena is complete: decide which parsers the memo keeps.
  env.scopes_.arena->plan_runs();
  // Slots of undefined names stay dummies in the arena, so the rules that use them still hold
  // valid Ids. The caller has to look at the errors to know.
  return CompiledEnvironment{std::move(env.scopes_), std::move(env.messages_), std::move(env.phrases_),
                             std::move(env.errors_), std::move(env.converter_)};
}

void Environment::process(const TopLevelItem& top, std::size_t include_depth) {
  if (const auto* plain = std::get_if<PlainItem>(&top)) {
    current_ = NameScope::global();
    define_item(plain->item, current_, plain->span);
  } else if (const auto* set = std::get_if<SetItem>(&top)) {
    // This number is the index into both vectors extended below, so the counter and the two pushes
    // must advance together.
    const NameScope local = NameScope::set(set_counter_++);
    current_ = local;
    scopes_.local_scopes.emplace_back();
    scopes_.local_scope_names.push_back(set->name);
    // Private items are bound first. An error in any item of the set is reported at the span of
    // the whole set.
    for (const Item& item : set->items) define_item(item, local, set->span);
    // current_ is still the local scope here, so public items can use the set's private names
    // although their own names go to the global table.
    for (const Item& item : set->pub_items) define_item(item, NameScope::global(), set->span);
    current_ = NameScope::global();
  } else if (const auto* inc = std::get_if<IncludeItem>(&top)) {
    include(*inc, include_depth);
  }
  // ItemError entries were recorded before the walk.
}

// Messages and conversions yield no id and so are never bound to a name; no pattern can refer to
// them.
void Environment::define_item(const Item& item, const NameScope& scope, const SourceSpan& error_span) {
  const std::optional<Id> id = compile_definition(item);
  if (!id) return;
  auto defined = scopes_.define(scope, *item_name(item), *id);
  if (!defined) add_error(defined.error().display(), error_span);
}

void Environment::include(const IncludeItem& item, std::size_t include_depth) {
  namespace fs = std::filesystem;
  const fs::path source(source_path_);
  // Without a source path there is no directory to resolve against. A bare file name is accepted:
  // its parent is empty, which leaves the include relative to the working directory.
  if (source_path_.empty() || source == source.root_path()) {
    add_error(RuleLanguageError{RuleLanguageError::Kind::ParentPath, {}, {}, {}, {}, {}}.display(), item.span);
    return;
  }
  fs::path path = source.parent_path() / item.path;
  if (!path.has_extension()) path.replace_extension("yy");
  // The top-level items have depth 0, so includes at depths 0 to 15 are loaded. A file that
  // includes itself is read 16 times before the error is recorded.
  if (include_depth >= kMaxIncludeDepth) {
    add_error(RuleLanguageError::environment("Includes nested more than " + std::to_string(kMaxIncludeDepth) +
                                    " deep at " + path.string())
                  .display(),
              item.span);
    return;
  }
  auto loaded = load_include(path.string());
  if (!loaded) {
    add_error(loaded.error().display(), item.span);
    return;
  }
  for (const auto& top : *loaded) {
    if (!std::holds_alternative<ItemError>(top)) process(top, include_depth + 1);
  }
}

// ---- compiling ----

std::optional<Id> Environment::compile_definition(const Item& item) {
  auto& arena = *scopes_.arena;
  if (const auto* e = std::get_if<EnumItem>(&item)) {
    // A single value goes through the literal cache, so it shares its Id with the same text
    // written in a pattern.
    if (e->values.size() == 1) return literal(e->values.front());
    return arena.add(matcher::make_symbol(matcher::make_enum(e->values)));
  }
  if (const auto* c = std::get_if<ClassItem>(&item)) return class_(c->attributes);
  if (const auto* c = std::get_if<ConditionItem>(&item)) return compile_condition(c->condition);
  if (const auto* p = std::get_if<PhraseItem>(&item)) {
    const Id id = compile_pattern(p->pattern);
    ScopedName key{current_, p->name};
    // A repeated key overwrites the id in place, so the positions of the other phrases do not
    // move. The key uses current_, which is the set's local scope even for its public phrases.
    if (auto it = phrase_index_.find(key); it != phrase_index_.end()) {
      phrases_[it->second] = id;
    } else {
      phrase_index_.emplace(std::move(key), phrases_.size());
      phrases_.push_back(id);
    }
    return id;
  }
  if (const auto* m = std::get_if<MessageItem>(&item)) {
    MessageRule rule{m->name, {}, compile_pattern(m->pattern)};
    rule.parts.reserve(m->parts.size());
    for (const auto& part : m->parts) rule.parts.push_back(part.text);
    ScopedName key{current_, m->name};
    // The later message of the same scope and name replaces the earlier one at its position,
    // without an error.
    if (auto it = message_index_.find(key); it != message_index_.end()) {
      messages_[it->second] = std::move(rule);
    } else {
      message_index_.emplace(std::move(key), messages_.size());
      messages_.push_back(std::move(rule));
    }
    return std::nullopt;
  }
  // ConvertItem is the one kind left. std::get throws if a new kind is added to Item without a
  // branch above.
  const auto& convert = std::get<ConvertItem>(item);
  converter_.root().insert(convert.pos, convert.code);
  return std::nullopt;
}

// Only the first use creates the placeholder and later ones resolve to it, so an undefined name is
// reported once, at the span of its first use.
Id Environment::reference(const std::string& name, const SourceSpan& span) {
  if (auto id = scopes_.resolve(current_, name)) return *id;
  return scopes_.placeholder(name, span);
}

Id Environment::compile_pattern(const PhrasePattern& p) {
  using K = PhrasePattern::Kind;
  auto& arena = *scopes_.arena;
  switch (p.kind) {
    case K::Literal: return literal(p.text);
    case K::Reference: return reference(p.text, p.span);
    case K::Head: return arena.add(matcher::make_head());
    case K::Tail: return arena.add(matcher::make_tail());
    case K::Repeat: {
      // Children are compiled before their parent because the parent is built from their Ids.
      // at(0) throws if the parser ever yields this kind without a child.
      const Id inner = compile_pattern(p.children.at(0));
      return arena.add(matcher::make_repeat(inner, p.min, p.max));
    }
    case K::Partial:
    case K::Complemental: {
      const Id inner = compile_pattern(p.children.at(0));
      return arena.add(matcher::make_mode_wrapper(
          inner, p.kind == K::Partial ? matcher::MatchMode::Partial : matcher::MatchMode::Complemental));
    }
    case K::Sequence:
    case K::Choice: {
      std::vector<Id> ids;
      ids.reserve(p.children.size());
      for (const auto& child : p.children) ids.push_back(compile_pattern(child));
      return arena.add(p.kind == K::Sequence ? matcher::make_sequence(std::move(ids))
                                             : matcher::make_choice(std::move(ids)));
    }
    case K::Attributed: {
      const Id inner = compile_pattern(p.children.at(0));
      return arena.add(matcher::make_convert_layer(to_matcher_attributes(p.attributes), inner));
    }
  }
  return arena.add(matcher::make_dummy());
}

// Same bottom-up scheme as compile_pattern, and Or likewise becomes a choice. Unlike there, a
// Partial or Complemental inside another is refused.
Id Environment::compile_condition(const ConditionExpr& c) {
  using K = ConditionExpr::Kind;
  auto& arena = *scopes_.arena;
  switch (c.kind) {
    case K::Literal: return literal(c.text);
    case K::Reference: return reference(c.text, c.span);
    case K::Not: {
      const Id inner = compile_condition(c.children.at(0));
      return arena.add(matcher::make_logical_not(inner));
    }
    case K::And:
    case K::Or: {
      std::vector<Id> ids;
      ids.reserve(c.children.size());
      for (const auto& child : c.children) ids.push_back(compile_condition(child));
      return arena.add(c.kind == K::And ? matcher::make_logical_and(std::move(ids))
                                        : matcher::make_choice(std::move(ids)));
    }
    case K::Partial:
    case K::Complemental: {
      // The flag covers one written expression: a referenced name is only looked up, not followed,
      // so a partial behind it is not seen here. The dummy lets the outer condition still be
      // built.
      if (!partial_allowed_) {
        add_error(RuleLanguageError{RuleLanguageError::Kind::NestedPartial, {}, {}, {}, {}, {}}.display(), c.span);
        return arena.add(matcher::make_dummy());
      }
      partial_allowed_ = false;
      const Id inner = compile_condition(c.children.at(0));
      // Set back so that a sibling further along, or the next condition, may have its own partial.
      partial_allowed_ = true;
      return arena.add(matcher::make_mode_wrapper(
          inner, c.kind == K::Partial ? matcher::MatchMode::Partial : matcher::MatchMode::Complemental));
    }
  }
  return arena.add(matcher::make_dummy());
}

// Equal texts share one parser. This works because define replaces only placeholder slots, so a
// shared Id is never overwritten through one of its names.
Id Environment::literal(const std::string& text) {
  if (auto it = literals_.find(text); it != literals_.end()) return it->second;
  const Id id = scopes_.arena->add(matcher::make_symbol(matcher::make_enum({text})));
  literals_.emplace(text, id);
  return id;
}

// The key is an ordered map, so the same attributes written in another order find the same Id.
Id Environment::class_(const std::map<std::string, std::string>& attributes) {
  if (auto it = classes_.find(attributes); it != classes_.end()) return it->second;
  const Id id = scopes_.arena->add(matcher::make_symbol(matcher::make_class(attributes)));
  classes_.emplace(attributes, id);
  return id;
}

}  // namespace word_usage::rule_language

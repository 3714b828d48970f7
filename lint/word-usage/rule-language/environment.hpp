// The rule environment: turns the syntax tree of one rule source into parsers
// of one arena. It keeps the name scopes (one global scope, one local scope
// per set), resolves references (also to names defined later), interns
// literals and classes, collects message rules, phrase ids and part-of-speech
// conversions, and records every problem in an error list instead of
// stopping.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lint/word-usage/matcher/patterns.hpp"
#include "lint/word-usage/matcher/preprocess.hpp"
#include "lint/word-usage/matcher/rule_runner.hpp"
#include "lint/word-usage/rule-language/parser.hpp"
#include "platform/result/result.hpp"

namespace word_usage::rule_language {

using word_usage::matcher::Id;
using word_usage::matcher::MessageRule;
using word_usage::matcher::ParserArena;
using word_usage::matcher::PosConverter;

// Global, or the local scope of the n-th set met (from 0).
struct NameScope {
  std::optional<std::uint64_t> local;
  static NameScope global() { return {}; }
  static NameScope set(std::uint64_t n) { return {n}; }
  // "Global" or "Local(3)"
  std::string debug() const;
  bool operator==(const NameScope&) const = default;
};

struct RuleLanguageError {
  enum class Kind : std::uint8_t {
    FailedToParseFile,     // text
    ParentPath,
    NestedPartial,
    UndefinedVariables,    // names
    Io,                    // text: the system's error text
    ParserFault,           // parser_error
    EnvironmentFault,      // text
    UnexpectedTokenFault,  // found, expected
  };
  Kind kind = Kind::EnvironmentFault;
  std::string text;
  std::vector<std::string> names;
  ParserError parser_error;
  std::string found;
  std::string expected;

  static RuleLanguageError environment(std::string text) {
    return {Kind::EnvironmentFault, std::move(text), {}, {}, {}, {}};
  }
  std::string display() const;
};

struct EnvironmentError {
  std::string message;
  SourceSpan span;
  std::uint8_t kind = 0;
};

using NameTable = std::unordered_map<std::string, Id>;

struct Placeholder {
  Id id;
  SourceSpan span;     // of the reference that made it
  std::uint64_t order;  // when it was made, for reporting in source order
};

struct Scopes {
  std::shared_ptr<ParserArena> arena;
  std::vector<NameTable> local_scopes;
  std::vector<std::optional<std::string>> local_scope_names;
  std::unordered_map<std::string, Placeholder> placeholders;
  NameTable global_scope;
  std::uint64_t placeholders_made = 0;

  // The placeholder of the name, else the local table of the scope, else the
  // global table.
  std::optional<Id> resolve(const NameScope& scope, const std::string& name) const;
  // Binds the name in the scope; a placeholder of the name is filled first.
  platform::Result<void, RuleLanguageError> define(const NameScope& scope, const std::string& name, Id id);
  // A fresh slot for a name used before any definition.
  Id placeholder(const std::string& name, const SourceSpan& span);
};

struct CompiledEnvironment {
  Scopes scopes;
  std::vector<MessageRule> message_rules;  // in definition order
  std::vector<Id> phrase_ids;              // in definition order
  std::vector<EnvironmentError> errors;
  PosConverter converter;
};

// Lexes and parses an in-memory rule text.
std::vector<TopLevelItem> load_source_text(std::string_view text);
// Reads a rule file (UTF-8) and parses it.
platform::Result<std::vector<TopLevelItem>, RuleLanguageError> load_include(const std::string& path);

// The next process-wide arena id (0, 1, 2, …).
std::uint32_t next_arena_id();

class Environment {
 public:
  // The whole build of one source; never fails as a whole. `source_path` may
  // be empty (then every include fails with "Failed to get parent path").
  static CompiledEnvironment compile(const std::string& source_path, const std::vector<TopLevelItem>& items);

  std::optional<Id> compile_definition(const Item& item);
  Id compile_pattern(const PhrasePattern& pattern);
  Id compile_condition(const ConditionExpr& condition);
  // Interned: one arena entry per distinct text / attribute map.
  Id literal(const std::string& text);
  Id class_(const std::map<std::string, std::string>& attributes);

 private:
  explicit Environment(std::string source_path);
  void process(const TopLevelItem& item, std::size_t include_depth);
  void define_item(const Item& item, const NameScope& scope, const SourceSpan& error_span);
  void include(const IncludeItem& item, std::size_t include_depth);
  Id reference(const std::string& name, const SourceSpan& span);
  void add_error(std::string message, const SourceSpan& span) { errors_.push_back({std::move(message), span, 0}); }

  struct ScopedName {
    NameScope scope;
    std::string name;
    bool operator==(const ScopedName&) const = default;
  };
  struct ScopedNameHash {
    std::size_t operator()(const ScopedName& k) const noexcept;
  };

  NameScope current_;
  std::string source_path_;
  Scopes scopes_;
  std::vector<EnvironmentError> errors_;
  PosConverter converter_;
  std::vector<MessageRule> messages_;
  std::unordered_map<ScopedName, std::size_t, ScopedNameHash> message_index_;
  std::vector<Id> phrases_;
  std::unordered_map<ScopedName, std::size_t, ScopedNameHash> phrase_index_;
  std::unordered_map<std::string, Id> literals_;
  std::map<std::map<std::string, std::string>, Id> classes_;
  std::uint64_t set_counter_ = 0;
  bool partial_allowed_ = true;
};

}  // namespace word_usage::rule_language

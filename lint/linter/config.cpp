/*
 * Renders a linter configuration and its user rules as one-line debug text. Each debug_text
 * overload chains calls on a temporary RecordWriter, and the order of the calls is the order of
 * the fields in the text. The configuration's rule lists come back through the overloads for
 * single rules, so nested records have the same form.
 */
#include "lint/linter/config.hpp"

#include "lint/core/tokenizer.hpp"

namespace linter {

namespace {

// Builds `Type { name: value, ... }` in one buffer: the constructor opens the record, each field
// call appends, and finish must come last, once.
class RecordWriter {
 public:
  explicit RecordWriter(std::string_view type) {
    out_.append(type);
    out_.append(" { ");
  }
  // Writes the separator before every field but the first, so no trailing comma needs removing: `{
  // from: (1, 2), to: (3, 4) }`.
  RecordWriter& field(std::string_view name) {
    if (!first_) out_.append(", ");
    first_ = false;
    out_.append(name);
    out_.append(": ");
    return *this;
  }
  RecordWriter& boolean(std::string_view name, bool value) {
    field(name);
    out_.append(value ? "true" : "false");
    return *this;
  }
  RecordWriter& text(std::string_view name, std::string_view value) {
    field(name);
    lint_core::detail::append_quoted(out_, value);
    return *this;
  }
  RecordWriter& pair(std::string_view name, const std::pair<std::uint64_t, std::uint64_t>& value) {
    field(name);
    out_ += "(" + std::to_string(value.first) + ", " + std::to_string(value.second) + ")";
    return *this;
  }
  // Needs a debug_text overload for T; an empty vector gives `[]`.
  template <class T>
  RecordWriter& list(std::string_view name, const std::vector<T>& values) {
    field(name);
    out_.push_back('[');
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i > 0) out_.append(", ");
      out_.append(debug_text(values[i]));
    }
    out_.push_back(']');
    return *this;
  }
  // Moves the buffer out, leaving the writer spent; the returned string outlives the temporary
  // writer.
  std::string finish() {
    out_.append(" }");
    return std::move(out_);
  }

 private:
  std::string out_;
  bool first_ = true;
};

}  // namespace

std::string debug_text(const IgnoreTextRule& rule) {
  return RecordWriter("IgnoreTextRule").pair("from", rule.from).pair("to", rule.to).text("text", rule.text).finish();
}

std::string debug_text(const NotationUnifyRule& rule) {
  return RecordWriter("NotationUnifyRule")
      .text("from", rule.from)
      .text("to", rule.to)
      .text("message", rule.message)
      .finish();
}

// Several labels differ from the member names, such as ng_word for placeholders and youjiyougo for
// word_usage, so renaming a member leaves the text unchanged. A new member appears only once it is
// added here.
std::string debug_text(const LinterConfig& c) {
  return RecordWriter("LinterConfig")
      .boolean("output_document", c.output_document)
      .boolean("ng_word", c.placeholders)
      .boolean("unamiously", c.consistent_notation)
      .list("ignore_text_rule", c.ignore_text_rule)
      .boolean("oversight_ja", c.missed_corrections_ja)
      .boolean("oversight_en", c.missed_corrections_en)
      .boolean("reference_resolver_ja", c.reference_resolver_ja)
      .boolean("reference_resolver_en", c.reference_resolver_en)
      .boolean("youjiyougo", c.word_usage)
      .boolean("notation_unify_ja", c.notation_unify_ja)
      .boolean("notation_unify_en", c.notation_unify_en)
      .list("notation_unify_rules_ja", c.notation_unify_rules_ja)
      .list("notation_unify_rules_en", c.notation_unify_rules_en)
      .boolean("passive_voice", c.passive_voice)
      .boolean("passive_voice_aggressive", c.passive_voice_aggressive)
      .boolean("active_voice", c.active_voice)
      .finish();
}

}  // namespace linter

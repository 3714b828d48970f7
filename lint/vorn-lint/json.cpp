/*
 * Turns lint results into JSON values, with one to_value overload per record type. The overload
 * for CheckOutput is the outermost: it calls those for the single outputs, which build their
 * nested arrays and objects through array_of and the overloads for smaller records. No state is
 * kept, and each call builds a new value.
 */
#include "lint/vorn-lint/json.hpp"

namespace vorn_lint {

namespace core = vorn_lint_core;
using nlohmann::json;

// Records that only appear nested inside the public ones.
json to_value(const core::InconsistentItem& item);
json to_value(const core::Inconsistency& entry);
json to_value(const core::Definition& d);
json to_value(const core::UndefinedReferrer& r);
json to_value(const core::NotationUnifyMatch& m);
json to_value(const core::OutputToken& token);
json to_value(const core::OutputLine& line);
json to_value(const core::OutputBlock& block);

namespace {

// The overloads live in vorn_lint but the item types in vorn_lint_core, so argument-dependent
// lookup does not find them. An overload used here must be declared above this template, which is
// why the nested records are declared first.
template <class T>
json array_of(const std::vector<T>& items) {
  // A default-made json is null; starting from json::array() makes an empty list come out as []
  // instead.
  json out = json::array();
  for (const T& item : items) out.push_back(to_value(item));
  return out;
}

json text_and_span(const std::string& text, const core::Span& span) {
  json out = json::object();
  out["text"] = text;
  out["span"] = to_value(span);
  return out;
}

}  // namespace

json to_value(const core::InconsistentItem& item) {
  json out = json::object();
  out["text"] = item.text;
  out["spans"] = array_of(item.spans);
  // The count is written as stored and not worked out from the spans.
  out["count"] = item.count;
  return out;
}

json to_value(const core::Inconsistency& entry) {
  json out = json::object();
  out["key"] = entry.key;
  out["items"] = array_of(entry.items);
  return out;
}

json to_value(const core::Definition& d) {
  json out = json::object();
  out["referrer"] = text_and_span(d.referrer.text, d.referrer.span);
  out["referee"] = text_and_span(d.referee.text, d.referee.span);
  out["referrer_occurrence"] = array_of(d.referrer_occurrence);
  out["referee_occurrence"] = array_of(d.referee_occurrence);
  return out;
}

json to_value(const core::UndefinedReferrer& r) { return text_and_span(r.text, r.span); }

json to_value(const core::NotationUnifyMatch& m) {
  json out = json::object();
  out["span"] = to_value(m.span);
  out["from"] = m.from;
  out["to"] = m.to;
  out["message"] = m.message;
  return out;
}

json to_value(const core::OutputToken& token) {
  json out = json::object();
  out["surface"] = token.surface;
  out["features"] = token.features;
  return out;
}

json to_value(const core::OutputLine& line) {
  json out = json::object();
  out["tokens"] = array_of(line.tokens);
  return out;
}

json to_value(const core::OutputBlock& block) {
  json out = json::object();
  out["lines"] = array_of(block.lines);
  return out;
}

namespace {

// Three outputs share this shape, so a change here alters the JSON of all of them.
json lints_object(const std::vector<core::Lint>& lints) {
  json out = json::object();
  out["lints"] = array_of(lints);
  return out;
}

template <class T>
json optional_value(const std::optional<T>& value) {
  // Null stands for an absent result only. A result that is present but found nothing still gives
  // an object with an empty list, so readers can tell the two apart.
  return value ? to_value(*value) : json(nullptr);
}

}  // namespace

json to_value(const core::Span& span) {
  // nlohmann::json sorts object keys by name, so the order of these assignments does not set the
  // printed order: block, end, start.
  json out = json::object();
  out["block"] = span.block;
  out["start"] = span.start;
  out["end"] = span.end;
  return out;
}

json to_value(const core::Lint& lint) {
  json out = json::object();
  out["name"] = lint.name;
  out["span"] = to_value(lint.span);
  // The level goes out as its name, so renaming a level changes the JSON.
  out["level"] = core::level_name(lint.level);
  out["message"] = lint.message;
  out["word"] = lint.word;
  return out;
}

json to_value(const core::OutputDocument& document) {
  json out = json::object();
  out["blocks"] = array_of(document.blocks);
  return out;
}

json to_value(const core::NgWordOutput& output) { return lints_object(output.lints); }
json to_value(const core::YoujiYougoOutput& output) { return lints_object(output.lints); }
json to_value(const core::VoiceLintOutput& output) { return lints_object(output.lints); }

json to_value(const core::InconsistencyOutput& output) {
  json out = json::object();
  out["inconsisitencies"] = array_of(output.inconsisitencies);
  return out;
}

json to_value(const core::ReferenceResolverOutput& output) {
  json out = json::object();
  out["definitions"] = array_of(output.definitions);
  out["undefined_referrers"] = array_of(output.undefined_referrers);
  return out;
}

json to_value(const core::NotationUnifyOutput& output) {
  json out = json::object();
  out["matches"] = array_of(output.matches);
  return out;
}

// The keys are written whether or not a result is present. With only ng_word set, the object still
// has nine keys, eight of them null.
json to_value(const CheckOutput& output) {
  json out = json::object();
  out["document"] = optional_value(output.document);
  out["ng_word"] = optional_value(output.ng_word);
  out["unamiously"] = optional_value(output.unamiously);
  out["oversight"] = optional_value(output.oversight);
  out["reference_resolver"] = optional_value(output.reference_resolver);
  out["youjiyougo"] = optional_value(output.youjiyougo);
  out["notation_unify"] = optional_value(output.notation_unify);
  out["passive_voice"] = optional_value(output.passive_voice);
  out["active_voice"] = optional_value(output.active_voice);
  return out;
}

}  // namespace vorn_lint

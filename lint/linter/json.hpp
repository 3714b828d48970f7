// The JSON form of check results, as the lint routes reply: every key always
// present (an absent output as null), the keys of every object in byte order.
// Each record declares its keys once below; platform::json::encode writes any
// of them.
#pragma once

#include <string>
#include <string_view>

#include "lint/core/lint.hpp"
#include "lint/core/outputs.hpp"
#include "lint/linter/linter.hpp"
#include "platform/json/fields.hpp"

namespace lint_core {

// Keys in byte order within every record.
constexpr auto record_fields(std::type_identity<Span>) {
  using platform::json::field;
  // The tag parameter carries a type and no value. Its template argument also makes the record's
  // namespace visible to argument-dependent lookup, which is why these overloads stand in
  // lint_core and the one for CheckOutput stands in linter.
  return platform::json::fields("Span", field<"block">(&Span::block), field<"end">(&Span::end),
                                field<"start">(&Span::start));
}

constexpr auto record_fields(std::type_identity<Lint>) {
  using platform::json::field;
  // The level goes through a function instead of a member pointer, so the reply holds its name,
  // such as "Warning", and not the enum's number.
  return platform::json::fields("Lint", field<"level">([](const Lint& l) { return level_name(l.level); }),
                                field<"message">(&Lint::message), field<"name">(&Lint::name),
                                field<"span">(&Lint::span), field<"word">(&Lint::word));
}

// A present output with no findings encodes as {"lints":[]}, which differs from the null of an
// absent one. The merging in gather_run leaves a field absent when its list is empty, so a check
// without placeholder findings replies null.
constexpr auto record_fields(std::type_identity<PlaceholderOutput>) {
  return platform::json::fields("PlaceholderOutput", platform::json::field<"lints">(&PlaceholderOutput::lints));
}
constexpr auto record_fields(std::type_identity<WordUsageOutput>) {
  return platform::json::fields("WordUsageOutput", platform::json::field<"lints">(&WordUsageOutput::lints));
}
// Used for both passive_voice and active_voice, so a key added here appears under both.
constexpr auto record_fields(std::type_identity<VoiceLintOutput>) {
  return platform::json::fields("VoiceLintOutput", platform::json::field<"lints">(&VoiceLintOutput::lints));
}

// The count is written as stored and is not derived from the spans: an item with count 2 and a
// single span keeps both values.
constexpr auto record_fields(std::type_identity<InconsistentItem>) {
  using platform::json::field;
  return platform::json::fields("InconsistentItem", field<"count">(&InconsistentItem::count),
                                field<"spans">(&InconsistentItem::spans), field<"text">(&InconsistentItem::text));
}
constexpr auto record_fields(std::type_identity<Inconsistency>) {
  using platform::json::field;
  return platform::json::fields("Inconsistency", field<"items">(&Inconsistency::items),
                                field<"key">(&Inconsistency::key));
}
constexpr auto record_fields(std::type_identity<InconsistencyOutput>) {
  // An empty list can occur here in a real reply: when every notation entry lies inside missed
  // corrections, the entries are dropped but the output itself stays present.
  return platform::json::fields("InconsistencyOutput",
                                platform::json::field<"inconsisitencies">(&InconsistencyOutput::inconsisitencies));
}

constexpr auto record_fields(std::type_identity<Referrer>) {
  using platform::json::field;
  return platform::json::fields("Referrer", field<"span">(&Referrer::span), field<"text">(&Referrer::text));
}
// Has the same two keys as Referrer, but overloads are chosen by exact type, so each record needs
// its own.
constexpr auto record_fields(std::type_identity<Referee>) {
  using platform::json::field;
  return platform::json::fields("Referee", field<"span">(&Referee::span), field<"text">(&Referee::text));
}
constexpr auto record_fields(std::type_identity<UndefinedReferrer>) {
  using platform::json::field;
  return platform::json::fields("UndefinedReferrer", field<"span">(&UndefinedReferrer::span),
                                field<"text">(&UndefinedReferrer::text));
}
constexpr auto record_fields(std::type_identity<Definition>) {
  using platform::json::field;
  // A key that is a prefix of another sorts first, so "referee" precedes "referee_occurrence".
  // Both precede "referrer" because their sixth letter is e rather than r. The order thus differs
  // from that of the members, where the referrer comes first.
  return platform::json::fields("Definition", field<"referee">(&Definition::referee),
                                field<"referee_occurrence">(&Definition::referee_occurrence),
                                field<"referrer">(&Definition::referrer),
                                field<"referrer_occurrence">(&Definition::referrer_occurrence));
}
constexpr auto record_fields(std::type_identity<ReferenceResolverOutput>) {
  using platform::json::field;
  return platform::json::fields("ReferenceResolverOutput", field<"definitions">(&ReferenceResolverOutput::definitions),
                                field<"undefined_referrers">(&ReferenceResolverOutput::undefined_referrers));
}

constexpr auto record_fields(std::type_identity<NotationUnifyMatch>) {
  using platform::json::field;
  // The span is the first member of the struct but the third key, since position here follows the
  // key text alone.
  return platform::json::fields("NotationUnifyMatch", field<"from">(&NotationUnifyMatch::from),
                                field<"message">(&NotationUnifyMatch::message), field<"span">(&NotationUnifyMatch::span),
                                field<"to">(&NotationUnifyMatch::to));
}
constexpr auto record_fields(std::type_identity<NotationUnifyOutput>) {
  return platform::json::fields("NotationUnifyOutput",
                                platform::json::field<"matches">(&NotationUnifyOutput::matches));
}

constexpr auto record_fields(std::type_identity<OutputToken>) {
  using platform::json::field;
  return platform::json::fields("OutputToken", field<"features">(&OutputToken::features),
                                field<"surface">(&OutputToken::surface));
}
// A line without tokens is still written, as {"tokens":[]}, so later lines keep their index within
// the block.
constexpr auto record_fields(std::type_identity<OutputLine>) {
  return platform::json::fields("OutputLine", platform::json::field<"tokens">(&OutputLine::tokens));
}
constexpr auto record_fields(std::type_identity<OutputBlock>) {
  return platform::json::fields("OutputBlock", platform::json::field<"lines">(&OutputBlock::lines));
}
constexpr auto record_fields(std::type_identity<OutputDocument>) {
  return platform::json::fields("OutputDocument", platform::json::field<"blocks">(&OutputDocument::blocks));
}

}  // namespace lint_core

namespace linter {

// Several keys differ from their members: placeholders becomes "ng_word", missed_corrections
// "oversight", consistent_notation "unamiously" and word_usage "youjiyougo". Sorting goes by the
// key, so a new output must be placed by its key and not by its member name. The size estimate in
// json.cpp lists the outputs separately and needs the new one too.
constexpr auto record_fields(std::type_identity<CheckOutput>) {
  using platform::json::field;
  return platform::json::fields(
      "CheckOutput", field<"active_voice">(&CheckOutput::active_voice), field<"document">(&CheckOutput::document),
      field<"ng_word">(&CheckOutput::placeholders), field<"notation_unify">(&CheckOutput::notation_unify),
      field<"oversight">(&CheckOutput::missed_corrections), field<"passive_voice">(&CheckOutput::passive_voice),
      field<"reference_resolver">(&CheckOutput::reference_resolver), field<"unamiously">(&CheckOutput::consistent_notation),
      field<"youjiyougo">(&CheckOutput::word_usage));
}

// The JSON text of a check's results, in one buffer reserved up front.
std::string to_json_text(const CheckOutput& output);
// Keeps the existing content of out and adds the reply behind it, so a caller can build a larger
// text around several replies.
void append_json_text(std::string& out, const CheckOutput& output);

}  // namespace linter

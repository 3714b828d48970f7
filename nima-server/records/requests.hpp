// Request records of the proofreading, prh, document, law-reference and
// search routes, with their JSON forms. Each is read by
// platform::json::read_body<Record>(content_type, body), which yields the
// record or the refusal (status and plain-text body) to answer with.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/json/body.hpp"
#include "platform/json/decode.hpp"

namespace nima_server::records {

// POST /lint/check and /lint/youjiyougo.
struct LintCheckRequest {
  std::string lint_id;
  std::vector<std::string> texts;
};

// POST /lint/passive-voice.
struct PassiveVoiceCheckRequest {
  std::vector<std::string> texts;
};

// POST /prh/initialize.
struct PrhInitializeRequest {
  std::string path;
};

// POST /prh/check. An absent, null or blank id makes the route pick one.
struct PrhCheckRequest {
  std::optional<std::string> lint_id;
  std::vector<std::string> texts;
};

// POST /parse-ooxml.
struct ParseRequest {
  std::string xml;
};

// POST /tarn/parse.
struct LawLinksParseRequest {
  std::string parse_text;
  std::optional<std::string> numbering_style;
  std::optional<std::string> law_code;
  std::optional<std::string> as_of_date;
};

// The JSON forms below name their fields and each field's presence through
// these.
using platform::json::field;
using enum platform::json::Presence;

namespace search {

// The file kinds searched when a request names none.
inline std::vector<std::string> default_extensions() { return {"docx", "xlsx", "pptx", "txt"}; }

// Options of POST /search. A key left out takes the value below; a request
// without `options` takes all of them.
struct SearchOptionRequest {
  bool case_insensitive = false;
  std::uint64_t max_depth = 1;
  std::vector<std::string> extensions = default_extensions();
  std::optional<std::int64_t> modified_after;
  std::vector<std::string> exclude_keywords;
  std::vector<std::string> exclude_folders;
  bool skip_hidden = true;
};

// POST /search.
struct SearchRequest {
  std::string search_id;
  std::string pattern;
  std::vector<std::string> paths;
  SearchOptionRequest options;
};

constexpr auto json_record(std::type_identity<SearchOptionRequest>) {
  using R = SearchOptionRequest;
  return platform::json::record("SearchOptionRequest",  //
                                field<&R::case_insensitive>("caseInsensitive", Default),
                                field<&R::max_depth>("maxDepth", Default),
                                field<&R::extensions>("extensions", Default),
                                field<&R::modified_after>("modifiedAfter", Optional),
                                field<&R::exclude_keywords>("excludeKeywords", Default),
                                field<&R::exclude_folders>("excludeFolders", Default),
                                field<&R::skip_hidden>("skipHidden", Default));
}

constexpr auto json_record(std::type_identity<SearchRequest>) {
  using R = SearchRequest;
  return platform::json::record("SearchRequest",  //
                                field<&R::search_id>("searchId", Required),
                                field<&R::pattern>("pattern", Required),
                                field<&R::paths>("paths", Required),
                                field<&R::options>("options", Default));
}

}  // namespace search

constexpr auto json_record(std::type_identity<LintCheckRequest>) {
  using R = LintCheckRequest;
  return platform::json::record("LintCheckRequest",  //
                                field<&R::lint_id>("lintId", Required),
                                field<&R::texts>("texts", Required));
}

constexpr auto json_record(std::type_identity<PassiveVoiceCheckRequest>) {
  return platform::json::record("PassiveVoiceCheckRequest",
                                field<&PassiveVoiceCheckRequest::texts>("texts", Required));
}

constexpr auto json_record(std::type_identity<PrhInitializeRequest>) {
  return platform::json::record("PrhInitializeRequest", field<&PrhInitializeRequest::path>("path", Required));
}

constexpr auto json_record(std::type_identity<PrhCheckRequest>) {
  using R = PrhCheckRequest;
  return platform::json::record("PrhCheckRequest",  //
                                field<&R::lint_id>("lintId", OptionalTrailing),
                                field<&R::texts>("texts", Required));
}

constexpr auto json_record(std::type_identity<ParseRequest>) {
  return platform::json::record("ParseRequest", field<&ParseRequest::xml>("xml", Required));
}

constexpr auto json_record(std::type_identity<LawLinksParseRequest>) {
  using R = LawLinksParseRequest;
  return platform::json::record("TarnParseRequest",  //
                                field<&R::parse_text>("parseText", Required),
                                field<&R::numbering_style>("jkgStyle", Optional),
                                field<&R::law_code>("houCd", Optional),
                                field<&R::as_of_date>("naiyoGzYmd", Optional));
}

}  // namespace nima_server::records

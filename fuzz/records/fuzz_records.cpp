// Every route request record read from arbitrary body bytes. The first byte
// picks the record (and, in one case, a content type that is not JSON).
// Reading yields the record or a refusal of the documented kinds; a record
// read back from its own JSON form is the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "nima-server/records/requests.hpp"
#include "platform/text/utf8.hpp"

namespace {

using namespace nima_server::records;
using nima_server::records::search::SearchRequest;
using nlohmann::json;
namespace pj = platform::json;

// Walks the string one decoded character at a time, stepping by the length the decoder reports,
// and aborts at the first position that does not decode. An empty string passes.
void check_text(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t cp = 0;
    std::size_t len = 0;
    if (!platform::text::decode_utf8(s, i, cp, len)) std::abort();  // records hold UTF-8 only
    i += len;
  }
}

void check_texts(const std::vector<std::string>& v) {
  for (const auto& s : v) check_text(s);
}

// These overloads write the keys that read_body is expected to accept, since read feeds their
// output straight back to it. A key renamed on one side only makes the second read fail or differ.
json to_json(const LintCheckRequest& r) { return {{"lintId", r.lint_id}, {"texts", r.texts}}; }
json to_json(const PassiveVoiceCheckRequest& r) { return {{"texts", r.texts}}; }
json to_json(const PrhInitializeRequest& r) { return {{"path", r.path}}; }
json to_json(const PrhCheckRequest& r) {
  json j = {{"texts", r.texts}};
  // An unset optional is left out rather than written as null, so the second read sees the field
  // as absent, as the first did.
  if (r.lint_id) j["lintId"] = *r.lint_id;
  return j;
}
json to_json(const ParseRequest& r) { return {{"xml", r.xml}}; }
json to_json(const LawLinksParseRequest& r) {
  json j = {{"parseText", r.parse_text}};
  if (r.numbering_style) j["jkgStyle"] = *r.numbering_style;
  if (r.law_code) j["houCd"] = *r.law_code;
  if (r.as_of_date) j["naiyoGzYmd"] = *r.as_of_date;
  return j;
}
json to_json(const SearchRequest& r) {
  const auto& o = r.options;
  json options = {{"caseInsensitive", o.case_insensitive}, {"maxDepth", o.max_depth},
                  {"extensions", o.extensions},            {"excludeKeywords", o.exclude_keywords},
                  {"excludeFolders", o.exclude_folders},   {"skipHidden", o.skip_hidden}};
  if (o.modified_after) options["modifiedAfter"] = *o.modified_after;
  return {{"searchId", r.search_id}, {"pattern", r.pattern}, {"paths", r.paths}, {"options", options}};
}

// One overload per record type, so the read template can pick the right one from T. A new record
// needs both a to_json and a check_strings here.
void check_strings(const LintCheckRequest& r) { check_text(r.lint_id), check_texts(r.texts); }
void check_strings(const PassiveVoiceCheckRequest& r) { check_texts(r.texts); }
void check_strings(const PrhInitializeRequest& r) { check_text(r.path); }
void check_strings(const PrhCheckRequest& r) {
  if (r.lint_id) check_text(*r.lint_id);
  check_texts(r.texts);
}
void check_strings(const ParseRequest& r) { check_text(r.xml); }
void check_strings(const LawLinksParseRequest& r) { check_text(r.parse_text); }
void check_strings(const SearchRequest& r) {
  check_text(r.search_id), check_text(r.pattern), check_texts(r.paths);
  check_texts(r.options.extensions), check_texts(r.options.exclude_keywords), check_texts(r.options.exclude_folders);
}

// Reads the body as a T and ends in one of two ways: a refusal whose status and text must agree,
// or a record that goes through check_strings and then a round trip via to_json.
template <class T>
void read(std::string_view content_type, std::string_view body) {
  auto result = pj::read_body<T>(content_type, body);
  if (!result) {
    const pj::Refusal* refusal = &result.error();
    const std::string_view text = refusal->body;
    // The 415 text must match in full, while 400 and 422 need only their prefix, as the rest may
    // vary. A body shorter than the prefix gives a shorter substr, which compares unequal and does
    // not throw.
    const bool known = (refusal->status == 415 && text == pj::kMissingJsonContentType) ||
                       (refusal->status == 400 && text.substr(0, pj::kSyntaxPrefix.size()) == pj::kSyntaxPrefix) ||
                       (refusal->status == 422 && text.substr(0, pj::kDataPrefix.size()) == pj::kDataPrefix);
    if (!known) std::abort();
    return;
  }
  const T& record = result.value();
  // Comes before dump(), which by default throws on invalid UTF-8.
  check_strings(record);
  // The record's own JSON form reads back to the same record.
  const std::string again = to_json(record).dump();
  auto reread = pj::read_body<T>("application/json", again);
  const T* same = reread.ok() ? &reread.value() : nullptr;
  // Records are compared through their JSON, so a field that to_json omits is not compared. The
  // null test comes first because a refused second read leaves nothing to dereference.
  if (same == nullptr || to_json(*same) != to_json(record)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The selector byte must exist, and size - 1 would wrap at zero. A single byte gives an empty
  // body, which is still read.
  if (size < 1) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
  // The remainder picks the case: byte 13 gives 5, a LawLinksParseRequest. Cases 1 and 3 also vary
  // the content type, with a parameter and a +json suffix.
  switch (data[0] % 8) {
    case 0: read<LintCheckRequest>("application/json", body); break;
    case 1: read<PassiveVoiceCheckRequest>("application/json; charset=utf-8", body); break;
    case 2: read<PrhInitializeRequest>("application/json", body); break;
    case 3: read<PrhCheckRequest>("application/problem+json", body); break;
    case 4: read<ParseRequest>("application/json", body); break;
    case 5: read<LawLinksParseRequest>("application/json", body); break;
    case 6: read<SearchRequest>("application/json", body); break;
    case 7: read<LintCheckRequest>("text/plain", body); break;
  }
  return 0;
}

// The general and word-usage linters of the service (real dictionary) over
// arbitrary texts, and the JSON form of what they find: the reply is JSON
// that a strict reader accepts, with every span inside the texts given.
// Layout: one byte for the language argument and the linter, then texts
// separated by NUL bytes. Texts arrive from JSON, so they are valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lint/linter/json.hpp"
#include "nima-server/lint_state.hpp"
#include "platform/json/write.hpp"
#include "platform/text/utf8.hpp"

namespace {

using nlohmann::json;

bool valid_utf8(std::string_view s, std::size_t& chars) {
  chars = 0;
  for (std::size_t i = 0; i < s.size(); ++chars) {
    char32_t cp = 0;
    std::size_t len = 0;
    if (!platform::text::decode_utf8(s, i, cp, len)) return false;
    i += len;
  }
  return true;
}

// Every object with "block", "start" and "end" is a span inside the texts.
void check_spans(const json& v, const std::vector<std::size_t>& chars) {
  if (v.is_object()) {
    if (v.contains("block") && v.contains("start") && v.contains("end")) {
      const auto block = v["block"].get<std::uint64_t>();
      const auto start = v["start"].get<std::uint64_t>();
      const auto end = v["end"].get<std::uint64_t>();
      if (block >= chars.size() || start > end || end > chars[block]) std::abort();
    }
    for (const auto& [key, item] : v.items()) check_spans(item, chars);
  } else if (v.is_array()) {
    for (const auto& item : v) check_spans(item, chars);
  }
}

// The characters [start, end) of a valid UTF-8 text.
std::string chars_between(std::string_view text, std::uint64_t start, std::uint64_t end) {
  std::string out;
  std::uint64_t index = 0;
  for (std::size_t i = 0; i < text.size(); ++index) {
    char32_t cp = 0;
    std::size_t len = 0;
    platform::text::decode_utf8(text, i, cp, len);
    if (index >= start && index < end) out.append(text.substr(i, len));
    i += len;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 4096) return 0;
  static linter::Linter general =
      nima_server::lint_state::create_linter(nima_server::lint_state::general_config());
  static linter::Linter word_usage =
      nima_server::lint_state::create_linter(nima_server::lint_state::word_usage_config());

  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::string> texts;
  std::vector<std::size_t> chars;
  for (std::size_t pos = 0;;) {
    const std::size_t nul = rest.find('\0', pos);
    const std::string_view text = rest.substr(pos, nul == std::string_view::npos ? std::string_view::npos : nul - pos);
    std::size_t n = 0;
    if (!valid_utf8(text, n)) return 0;
    texts.emplace_back(text);
    chars.push_back(n);
    if (nul == std::string_view::npos) break;
    pos = nul + 1;
  }
  std::optional<linter::Language> language;
  if ((data[0] & 3) == 1) language = linter::Language::Ja;
  if ((data[0] & 3) == 2) language = linter::Language::En;
  auto result = linter::check((data[0] & 4) ? word_usage : general, texts, language);
  if (!result) return 0;
  const std::string reply = linter::to_json_text(*result);
  const json parsed = json::parse(reply, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) std::abort();
  // Spans count characters over all lines of a text, one per line break.
  check_spans(parsed, chars);
  // An undefined term is reported with the text under its span.
  if (parsed.contains("reference_resolver") && parsed["reference_resolver"].is_object()) {
    for (const json& word : parsed["reference_resolver"]["undefined_referrers"]) {
      const json& s = word["span"];
      const std::string under = chars_between(texts[s["block"].get<std::size_t>()], s["start"].get<std::uint64_t>(),
                                              s["end"].get<std::uint64_t>());
      if (under != word["text"].get<std::string>()) std::abort();
    }
  }
  return 0;
}

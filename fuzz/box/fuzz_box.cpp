// Runs every whole-body entry point of the Box reply records, and the
// reading of OAuth token replies, over arbitrary bytes. A failure must be positioned inside the body; a record that decodes
// must write a text that decodes again to the same JSON (floating-point
// values within their last bits, as our reader is not always correctly
// rounded).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "box-client/api_error.hpp"
#include "box-client/file_version.hpp"
#include "box-client/item.hpp"
#include "box-client/json_body.hpp"
#include "box-client/oauth.hpp"
#include "box-client/pages.hpp"
#include "box-client/users.hpp"
#include "fuzz/json/checks.hpp"

namespace {

nlohmann::json as_value(std::string_view text) {
  auto value = box_client::json_value::from_bytes(text);
  if (!value) std::abort();
  return std::move(value).value();
}

template <class T>
void run(std::string_view body) {
  auto first = platform::json::from_text<T>(body);
  if (!first) {
    fz::check_error(first.error(), body);
    return;
  }
  std::string written;
  box_client::write_json(written, *first);
  auto second = platform::json::from_text<T>(written);
  if (!second) std::abort();
  std::string again;
  box_client::write_json(again, *second);
  if (again != written && !fz::same_value(as_value(written), as_value(again))) std::abort();
}

// A token reply under a few statuses and content types: tokens only from a
// non-empty 200 JSON reply, and every failure one of the OAuth texts.
void run_token_reply(std::string_view body) {
  static constexpr std::string_view kForms[] = {
      "Server returned error response: ",
      "Other error: server returned empty error response",
      "Failed to parse server response",
      "Other error: unexpected response Content-Type: ",
      "Other error: server returned empty response body",
  };
  struct Variant {
    std::uint16_t status;
    std::optional<std::string_view> content_type;
  };
  static constexpr Variant kVariants[] = {
      {200, std::nullopt}, {200, "application/json"}, {200, "text/html"}, {400, "application/json"}, {302, std::nullopt}};
  for (const auto& v : kVariants) {
    auto result = box_client::oauth::read_token_reply(v.status, v.content_type, body);
    if (result) {
      if (v.status != 200 || body.empty() || v.content_type == "text/html") std::abort();
      continue;
    }
    const auto* oauth = result.error().oauth();
    if (oauth == nullptr) std::abort();
    bool known = false;
    for (std::string_view form : kForms) known = known || std::string_view(oauth->text).starts_with(form);
    if (!known) std::abort();
  }
}

// The item read from the parsed body: errors unpositioned; whatever reads
// from the text reads the same from the value.
void run_from_value(std::string_view body, nlohmann::json value) {
  auto item = box_client::BoxItemEntry::decode_json_value(std::move(value));
  auto from_text = box_client::BoxItemEntry::from_json_bytes(body);
  if (!item) {
    if (item.error().line != 0 || item.error().message.empty() || from_text.ok()) std::abort();
    return;
  }
  if (from_text.ok() && !(*from_text == *item)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  run<box_client::BoxItemEntry>(body);
  run<box_client::BoxFolderItemsPage>(body);
  run<box_client::BoxSearchItemsPage>(body);
  run<box_client::BoxFileVersionsPage>(body);
  run<box_client::BoxUser>(body);
  run<box_client::BoxApiErrorResponse>(body);
  run_token_reply(body);
  auto value = box_client::json_value::from_bytes(body);
  if (!value) {
    fz::check_error(value.error(), body);
    return 0;
  }
  run_from_value(body, std::move(value).value());
  return 0;
}

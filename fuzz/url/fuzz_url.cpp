// Parses arbitrary bytes as a URL and as form-encoded text. Checks that a
// parsed URL reads back as itself (its serialisation is a fixed point), that
// its parts lie inside it, and that decoded form text is always UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/text/utf8.hpp"
#include "platform/text/utf8_check.hpp"
#include "platform/url/url.hpp"

namespace {
void check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  using platform::url::Url;

  auto url = Url::parse(input);
  if (url) {
    const std::string& text = url->as_string();
    auto again = Url::parse(text);
    check(again.ok());
    check(again->as_string() == text);
    check(again->host() == url->host());
    check(again->port() == url->port());
    check(again->path() == url->path());
    check(again->query() == url->query());
    check(again->fragment() == url->fragment());
    if (auto host = url->host()) check(text.find(*host) != std::string::npos);
    for (const auto& [name, value] : url->query_pairs()) {
      check(platform::text::is_valid_utf8(name));
      check(platform::text::is_valid_utf8(value));
    }
    url->append_query_pairs({{"k", std::string(input.substr(0, 16))}});
    check(Url::parse(url->as_string()).ok());
  } else {
    check(!url.error().message().empty());
  }

  for (const auto& [name, value] : platform::url::query_pairs(input)) {
    check(platform::text::is_valid_utf8(name));
    check(platform::text::is_valid_utf8(value));
  }
  const std::string decoded = platform::url::form_decode(input);
  check(platform::text::is_valid_utf8(decoded));
  check(platform::url::form_decode(platform::url::form_encode(decoded)) == decoded);
  std::string segment;
  platform::url::append_path_segment(segment, input);
  check(segment.find_first_of("/?#") == std::string::npos);
  const std::string lossy = platform::text::lossy_utf8(input);
  check(platform::text::is_valid_utf8(lossy));
  if (platform::text::is_valid_utf8(input)) check(lossy == input);
  return 0;
}

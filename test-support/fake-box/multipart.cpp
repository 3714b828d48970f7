/*
 * Splits a recorded upload body into its form parts and gives up on the whole body at the first
 * thing out of shape. multipart_parts gets the boundary from boundary_of, then walks the body with
 * a view whose front moves past each header line, content and delimiter. The Content-Disposition
 * of each part goes through read_disposition, which fills the part's name and filename. The views
 * look into the request passed in; the parts returned hold copies.
 */
#include "test-support/fake-box/multipart.hpp"

#include <cctype>
#include <string_view>

#include "platform/text/ascii.hpp"

namespace fake_box {

namespace {

// `form-data; name="a"; filename="b"`: quoted values without escapes.
bool read_disposition(std::string_view value, Part& part) {
  std::size_t semi = value.find(';');
  if (platform::text::trim_blanks(value.substr(0, semi)) != "form-data") return false;
  bool named = false;
  // Each turn takes one parameter. For `form-data; name="a"; filename="b"` the first turn sees
  // `name="a"; filename="b"` with eq 4 and close 7, so the text is the one character at 6; what is
  // left starts at the next ';'.
  while (semi != std::string_view::npos) {
    value.remove_prefix(semi + 1);
    value = platform::text::trim_blanks(value);
    std::size_t eq = value.find('=');
    if (eq == std::string_view::npos || eq + 1 >= value.size() || value[eq + 1] != '"') return false;
    std::string_view key = value.substr(0, eq);
    // The closing quote is looked for before the next ';', so a semicolon inside the quotes stays
    // part of the value.
    std::size_t close = value.find('"', eq + 2);
    if (close == std::string_view::npos) return false;
    std::string text(value.substr(eq + 2, close - eq - 2));
    if (key == "name" && !named) {
      part.name = std::move(text);
      named = true;
    } else if (key == "filename" && !part.filename) {
      part.filename = std::move(text);
    } else {
      // A second name or filename ends here too, as does any other key; keys are compared with
      // their case.
      return false;
    }
    value.remove_prefix(close + 1);
    semi = value.find(';');
    if (!platform::text::trim_blanks(value.substr(0, semi)).empty()) return false;
  }
  return named;
}

std::optional<std::string> boundary_of(const Seen& seen) {
  auto type = seen.header("Content-Type");
  if (!type) return std::nullopt;
  std::string_view t = *type;
  std::size_t semi = t.find(';');
  // Without a ';' there can be no boundary parameter, so the bare type is refused as well.
  if (semi == std::string_view::npos || !platform::text::iequals(platform::text::trim_blanks(t.substr(0, semi)), "multipart/form-data")) return std::nullopt;
  std::string_view params = platform::text::trim_blanks(t.substr(semi + 1));
  constexpr std::string_view kKey = "boundary=";
  // The boundary has to be the first parameter and at least one character long.
  if (params.size() <= kKey.size() || !platform::text::iequals(params.substr(0, kKey.size()), kKey)) return std::nullopt;
  std::string_view b = params.substr(kKey.size());
  if (b.size() >= 2 && b.front() == '"' && b.back() == '"') b = b.substr(1, b.size() - 2);
  // A space or ';' here also means that a further parameter follows, as in `boundary=abc;
  // charset=x`, which is refused.
  if (b.empty() || b.find_first_of(" ;\r\n") != std::string_view::npos) return std::nullopt;
  return std::string(b);
}

}  // namespace

std::optional<std::string> Part::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (platform::text::iequals(key, name)) return value;
  return std::nullopt;
}

std::optional<std::vector<Part>> multipart_parts(const Seen& seen) {
  auto boundary = boundary_of(seen);
  if (!boundary) return std::nullopt;
  const std::string opening = "--" + *boundary + "\r\n";
  // The line break before the boundary belongs to the delimiter, so it never ends up in a part's
  // content.
  const std::string delimiter = "\r\n--" + *boundary;
  std::string_view body = seen.body;
  // The body must open with the boundary line; text before it is not skipped.
  if (body.substr(0, opening.size()) != opening) return std::nullopt;
  body.remove_prefix(opening.size());
  std::vector<Part> parts;
  for (;;) {
    Part part;
    // Header lines up to an empty line.
    for (;;) {
      std::size_t eol = body.find("\r\n");
      if (eol == std::string_view::npos) return std::nullopt;
      std::string_view line = body.substr(0, eol);
      body.remove_prefix(eol + 2);
      if (line.empty()) break;
      std::size_t colon = line.find(':');
      // The line was cut at the first CR LF pair, so a CR or LF still in it stands alone.
      if (colon == std::string_view::npos || colon == 0 || line.find('\r') != std::string_view::npos ||
          line.find('\n') != std::string_view::npos)
        return std::nullopt;
      part.headers.emplace_back(std::string(line.substr(0, colon)), std::string(platform::text::trim_blanks(line.substr(colon + 1))));
    }
    auto disposition = part.header("Content-Disposition");
    if (!disposition || !read_disposition(*disposition, part)) return std::nullopt;
    // An empty part still needs this line break of its own after the empty line that ends its
    // headers.
    std::size_t end = body.find(delimiter);
    if (end == std::string_view::npos) return std::nullopt;
    part.body = std::string(body.substr(0, end));
    body.remove_prefix(end + delimiter.size());
    parts.push_back(std::move(part));
    if (body.substr(0, 2) == "\r\n") {
      body.remove_prefix(2);
      continue;
    }
    // Two dashes close the form, with or without a last line break; anything after them refuses
    // the body.
    if (body == "--\r\n" || body == "--") return parts;
    return std::nullopt;
  }
}

}  // namespace fake_box

#include "platform/json/body.hpp"

#include "platform/text/ascii.hpp"

namespace platform::json {

namespace {

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+':
    case '-': case '.': case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

std::size_t skip_blanks(std::string_view s, std::size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return i;
}

std::size_t token_end(std::string_view s, std::size_t i) {
  while (i < s.size() && is_token_char(s[i])) ++i;
  return i;
}

}  // namespace

bool is_json_content_type(std::string_view value) {
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    if (!(u == '\t' || (u >= 0x20 && u <= 0x7E))) return false;
  }
  // type "/" subtype *( OWS ";" OWS name "=" ( token / quoted-string ) ) OWS
  std::size_t i = skip_blanks(value, 0);
  std::size_t type_end = token_end(value, i);
  if (type_end == i || type_end >= value.size() || value[type_end] != '/') return false;
  std::string_view type = value.substr(i, type_end - i);
  std::size_t sub_start = type_end + 1;
  std::size_t sub_end = token_end(value, sub_start);
  if (sub_end == sub_start) return false;
  std::string_view subtype = value.substr(sub_start, sub_end - sub_start);
  i = sub_end;
  for (;;) {
    i = skip_blanks(value, i);
    if (i == value.size()) break;
    if (value[i] != ';') return false;
    i = skip_blanks(value, i + 1);
    if (i == value.size()) break;  // a lone trailing ";" is tolerated
    std::size_t name_end = token_end(value, i);
    if (name_end == i || name_end >= value.size() || value[name_end] != '=') return false;
    i = name_end + 1;
    if (i < value.size() && value[i] == '"') {
      ++i;
      while (i < value.size() && value[i] != '"') {
        if (value[i] == '\\') ++i;
        ++i;
      }
      if (i >= value.size()) return false;
      ++i;
    } else {
      std::size_t v_end = token_end(value, i);
      if (v_end == i) return false;
      i = v_end;
    }
  }
  if (!text::iequals(type, "application")) return false;
  if (text::iequals(subtype, "json")) return true;
  std::size_t plus = subtype.rfind('+');
  return plus != std::string_view::npos && text::iequals(subtype.substr(plus + 1), "json");
}

Refusal refusal_of(const Error& error) {
  if (error.is_data()) return Refusal{422, std::string(kDataPrefix) + error.text()};
  return Refusal{400, std::string(kSyntaxPrefix) + error.text()};
}

Refusal buffer_refusal(std::string_view transport_error) {
  std::string body = "Failed to buffer the request body: ";
  body += transport_error;
  return Refusal{400, std::move(body)};
}

}  // namespace platform::json

#include "platform/text/debug.hpp"

#include <charconv>
#include <cstdint>

#include <utf8proc.h>

namespace platform::text {

namespace {

// Unicode categories whose characters a debug-quoted string shows as \u{..}.
bool shown_escaped(std::uint32_t cp) {
  const utf8proc_property_t* p = utf8proc_get_property(static_cast<utf8proc_int32_t>(cp));
  if (p->boundclass == UTF8PROC_BOUNDCLASS_EXTEND && !(cp >= 0x1F3FB && cp <= 0x1F3FF)) return true;
  switch (p->category) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_CS:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return true;
    case UTF8PROC_CATEGORY_ZS:
      return cp != 0x20;
    default:
      return false;
  }
}

}  // namespace

void append_debug_quoted(std::string& out, std::string_view s) {
  out.push_back('"');
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
  while (left > 0) {
    utf8proc_int32_t cp = 0;
    utf8proc_ssize_t len = utf8proc_iterate(p, left, &cp);
    if (len <= 0) {  // not UTF-8: a replacement character per byte
      out += "\xEF\xBF\xBD";
      ++p;
      --left;
      continue;
    }
    switch (cp) {
      case 0: out += "\\0"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      default:
        if (cp >= 0x20 && cp < 0x7F) {
          out.push_back(static_cast<char>(cp));
        } else if (shown_escaped(static_cast<std::uint32_t>(cp))) {
          char buf[16];
          auto r = std::to_chars(buf, buf + sizeof buf, static_cast<unsigned>(cp), 16);
          out += "\\u{";
          out.append(buf, r.ptr);
          out += '}';
        } else {
          out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(len));
        }
    }
    p += len;
    left -= len;
  }
  out.push_back('"');
}


std::string debug_quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  append_debug_quoted(out, s);
  return out;
}

}  // namespace platform::text

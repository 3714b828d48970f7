#include "scour/text.hpp"

#include <cstdint>

#include <utf8proc.h>

#include "platform/text/case.hpp"
#include "platform/text/utf8.hpp"

namespace scour::search::text {

bool decode(std::string_view s, std::size_t& pos, char32_t& cp) {
  if (pos >= s.size()) return false;
  std::size_t len = 0;
  if (!platform::text::decode_utf8(s, pos, cp, len)) return false;
  pos += len;
  return true;
}

void append_utf8(std::string& out, char32_t cp) { platform::text::append_utf8(out, cp); }

void append_lossy(std::string& out, std::string_view bytes) { platform::text::append_lossy_utf8(out, bytes); }

std::string lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  append_lossy(out, bytes);
  return out;
}

std::string to_lower(std::string_view s) { return platform::text::to_lowercase(s); }

}  // namespace scour::search::text

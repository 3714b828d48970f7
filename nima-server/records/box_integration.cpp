#include "nima-server/records/box_integration.hpp"

#include <vector>

namespace nima_server::records::box_integration {

namespace {

constexpr std::string_view kQueryPrefix = "Failed to deserialize query string: ";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

platform::json::Refusal query_refusal(std::string_view error) {
  std::string body(kQueryPrefix);
  body += error;
  return platform::json::Refusal{400, std::move(body)};
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the valid UTF-8 prefix of the sequence starting at s[i] (lead
// byte >= 0x80), and whether that prefix is a whole character.
std::size_t utf8_prefix(std::string_view s, std::size_t i, bool& complete) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c = b(0);
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    complete = false;
    return 1;
  }
  std::size_t k = 1;
  for (; k < need && i + k < s.size(); ++k) {
    unsigned char x = b(k);
    unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (x < l || x > h) break;
  }
  complete = k == need;
  return k;
}

// application/x-www-form-urlencoded decoding: "+" is a space, "%XX" a byte
// (a "%" without two hex digits stays as it is); bytes that are not UTF-8
// become U+FFFD.
std::string form_decode(std::string_view s) {
  std::string bytes;
  bytes.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      out.push_back(bytes[i++]);
      continue;
    }
    bool complete = false;
    std::size_t len = utf8_prefix(bytes, i, complete);
    if (complete) {
      out.append(bytes, i, len);
    } else {
      out += kReplacement;
    }
    i += len;
  }
  return out;
}

// The decoded name=value pairs of a request target's query string.
std::vector<std::pair<std::string, std::string>> query_pairs(std::string_view target) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t q = target.find('?');
  if (q == std::string_view::npos) return pairs;
  std::string_view query = target.substr(q + 1);
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    std::string_view name = pair.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    pairs.emplace_back(form_decode(name), form_decode(value));
  }
  return pairs;
}

}  // namespace

std::variant<DownloadFileQuery, platform::json::Refusal> read_download_file_query(std::string_view target) {
  DownloadFileQuery query;
  for (auto& [name, value] : query_pairs(target)) {
    if (name != "version") continue;
    if (query.version) return query_refusal("duplicate field `version`");
    query.version = std::move(value);
  }
  return query;
}

std::variant<DeleteFolderQuery, platform::json::Refusal> read_delete_folder_query(std::string_view target) {
  DeleteFolderQuery query;
  bool seen = false;
  for (const auto& [name, value] : query_pairs(target)) {
    if (name != "recursive") continue;
    if (seen) return query_refusal("duplicate field `recursive`");
    seen = true;
    if (value == "true") {
      query.recursive = true;
    } else if (value == "false") {
      query.recursive = false;
    } else {
      return query_refusal("provided string was not `true` or `false`");
    }
  }
  return query;
}

}  // namespace nima_server::records::box_integration

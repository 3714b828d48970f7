#include "nima-server/auth.hpp"

#include <cstdint>

#include "platform/random/random.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/equal.hpp"
#include "platform/text/utf8.hpp"

namespace nima_server::auth {

std::optional<AuthNonce> generate_nonce() {
  std::uint8_t bytes[32];
  if (!platform::random::secure_random_bytes(bytes)) return std::nullopt;
  return std::make_shared<const std::string>(platform::text::to_lower_hex(bytes));
}

bool bearer_matches(const std::string* authorization, std::string_view nonce) {
  if (authorization == nullptr) return false;
  std::string_view v = *authorization;
  for (unsigned char c : v) {
    if (!((c >= 0x20 && c <= 0x7e) || c == '\t')) return false;
  }
  v = platform::text::trim_blanks(v);
  if (v.size() < 7 || (v.substr(0, 7) != "Bearer " && v.substr(0, 7) != "bearer ")) return false;
  return platform::text::constant_time_equal(v.substr(7), nonce);
}

}  // namespace nima_server::auth

// The one-time nonce every API call must present as a bearer token.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nima_server::auth {

using AuthNonce = std::shared_ptr<const std::string>;  // 64 lower-case hex digits

// 32 bytes from the operating system's secure random source, as hex. Returns
// nullopt when the source is unavailable.
std::optional<AuthNonce> generate_nonce();

// Whether the first `Authorization` value (null when the header is missing)
// carries "Bearer " or "bearer " and then exactly the nonce. The comparison
// runs over the whole length whatever the content.
bool bearer_matches(const std::string* authorization, std::string_view nonce);

inline constexpr std::string_view kRejectedMessage = "nima-server auth rejected (missing/invalid Bearer nonce)";
inline constexpr std::string_view kEntropyMessage = "getrandom: OS entropy source unavailable";

}  // namespace nima_server::auth

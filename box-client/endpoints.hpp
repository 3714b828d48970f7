// Where the Box client sends its requests: Box's published addresses, or
// loopback overrides read once from the environment (for tests that run a
// stand-in for Box on this machine).
//
//   NIMA_BOX_API_BASE_URL     api_base      https://api.box.com/2.0
//   NIMA_BOX_UPLOAD_BASE_URL  upload_base   https://upload.box.com/api/2.0
//   NIMA_BOX_AUTH_URL         auth_url      https://account.box.com/api/oauth2/authorize
//   NIMA_BOX_TOKEN_URL        token_url     https://api.box.com/oauth2/token
//   NIMA_BOX_REDIRECT_URL     redirect_url  http://localhost:8080/callback
//
// An override counts only as an absolute http or https URL whose host is
// 127.0.0.1, localhost or [::1], without user, password, query or fragment;
// it is then used as given (WARN "Box endpoint override in use"). Any other
// value is ignored and the default kept (WARN "ignoring Box endpoint
// override: not a loopback URL", without the value). Unset or empty means
// the default.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace box_client::endpoints {

inline constexpr std::string_view kDefaultApiBase = "https://api.box.com/2.0";
inline constexpr std::string_view kDefaultUploadBase = "https://upload.box.com/api/2.0";
inline constexpr std::string_view kDefaultAuthUrl = "https://account.box.com/api/oauth2/authorize";
inline constexpr std::string_view kDefaultTokenUrl = "https://api.box.com/oauth2/token";
inline constexpr std::string_view kDefaultRedirectUrl = "http://localhost:8080/callback";

struct Endpoints {
  std::string api_base{kDefaultApiBase};
  std::string upload_base{kDefaultUploadBase};
  std::string auth_url{kDefaultAuthUrl};
  std::string token_url{kDefaultTokenUrl};
  std::string redirect_url{kDefaultRedirectUrl};
  // True when api_base or upload_base is overridden: redirects of the REST
  // requests may then lead to plain http as well.
  bool rest_overridden = false;
  // NIMA_BOX_TEST_MAX_PAGES, NIMA_BOX_TEST_CONNECT_TIMEOUT_MS and
  // NIMA_BOX_TEST_STALL_TIMEOUT_MS (the upstream limits shortened), taken
  // only while rest_overridden.
  std::optional<std::uint32_t> max_pages;
  std::optional<std::chrono::milliseconds> connect_timeout;
  std::optional<std::chrono::milliseconds> stall_timeout;
};

// Reads a variable; nullopt when unset.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
std::optional<std::string> process_env(std::string_view name);

// Whether `value` may replace a Box endpoint.
bool acceptable_override(std::string_view value);

// Reads the five variables through `env`, logging one WARN per variable set.
Endpoints read(const EnvLookup& env);

// The endpoints of this process: read from the process environment on the
// first call, the same value ever after.
const Endpoints& current();

}  // namespace box_client::endpoints
